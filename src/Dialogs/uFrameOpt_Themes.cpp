/*
 * Edits the program's themes in place: choosing a theme makes it current at once, and changing one
 * of its styles applies it again. A row change in the theme list runs ThemeSelectionChanged, which
 * moves fSelected to the new theme and fills the style list; the chosen style goes to the style
 * editor, whose changes come back through ApplySelectedTheme. Rows in both lists are used directly
 * as indexes into the theme collection and the theme's styles, so lists and data must keep the
 * same order. fUpdating silences the theme list's row signal while that list is being rebuilt.
 */
#include "Dialogs/uFrameOpt_Themes.h"

#include "Dialogs/uFrmThemeStyleEditor.h"
#include "Editor/ThemeStyle.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uPrompts.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uSvcGUI.h"
#include "Utils/uCommonFunctions.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString ThemeFileSuffix = QStringLiteral(".theme.json");

// Shows the wait cursor for the lifetime of the object, so early returns and exceptions restore it
// too. Qt stacks override cursors, so these may nest; copying is disabled because a copy would
// restore one cursor too many.
class TWaitCursor
{
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Without a GUI service the message is dropped, and callers simply go on to return.
void ShowError(const QString& aMessage)
{
    if (GUIService)
        GUIService->ExecuteErrorDialog(aMessage);
}

} // namespace

TFrameOpt_Themes::TFrameOpt_Themes(QWidget* aParent)
    : TOptionFrame(aParent), fCopiedStyle(std::make_unique<TceThemeStyle>())
{
    setObjectName(QStringLiteral("TFrameOpt_Themes"));
    // The name of the current theme is noted here, before the page makes other themes current. A
    // name, unlike a pointer, stays usable if that theme is deleted later.
    fThemes = IDEThemes();
    if (fThemes && fThemes->CurrentTheme())
        fInitiallySelected = fThemes->CurrentTheme()->DisplayName();
}

// Defined here because destroying the unique_ptr member needs the complete TceThemeStyle type.
TFrameOpt_Themes::~TFrameOpt_Themes() = default;

void TFrameOpt_Themes::BuildControls()
{
    lbThemes = new QListWidget(this);
    lbThemes->setObjectName(QStringLiteral("lbThemes"));
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    // The field only displays the name, yet RenameSelectedTheme reads it back, so its text must
    // belong to the theme in fSelected whenever that method runs.
    edtName->setEnabled(false);
    lbStyles = new QListWidget(this);
    lbStyles->setObjectName(QStringLiteral("lbStyles"));
    lbStyles->setContextMenuPolicy(Qt::CustomContextMenu);

    actNew = new QAction(QStringLiteral("New"), this);
    actNew->setObjectName(QStringLiteral("actNew"));
    actNew->setToolTip(QStringLiteral("Create a new theme (by cloning the selected theme)"));
    actNew->setIcon(QIcon::fromTheme(QStringLiteral("document-new")));
    actDelete = new QAction(QStringLiteral("Delete"), this);
    actDelete->setObjectName(QStringLiteral("actDelete"));
    actDelete->setToolTip(QStringLiteral("Delete the selected theme"));
    actDelete->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    btnNew = new QToolButton(this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    btnNew->setDefaultAction(actNew);
    btnNew->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnDelete = new QToolButton(this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setDefaultAction(actDelete);
    btnDelete->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    actCopyStyle = PopupMenu1->addAction(QStringLiteral("Copy Style (CTRL+CLICK)"));
    actCopyStyle->setObjectName(QStringLiteral("actCopyStyle"));
    actPasteStyle = PopupMenu1->addAction(QStringLiteral("Paste Style (SHIFT+CLICK)"));
    actPasteStyle->setObjectName(QStringLiteral("actPasteStyle"));

    lblNote = new QLabel(QStringLiteral("* Changes to themes will not cancel!"), this);
    lblNote->setObjectName(QStringLiteral("lblNote"));

    StyleEditorFrame = new TfrmThemeStyleEditor(this);
    StyleEditorFrame->setFixedWidth(287);
    // The style passed in is ignored: the editor works on a style of the selected theme, so the
    // whole theme is applied again.
    StyleEditorFrame->OnChange = [this](TceThemeStyle*) { ApplySelectedTheme(); };

    auto* themesLabel = new QLabel(QStringLiteral("Themes:"), this);
    themesLabel->setBuddy(lbThemes);
    auto* nameLabel = new QLabel(QStringLiteral("Theme Name:"), this);
    nameLabel->setBuddy(edtName);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnNew);
    buttons->addWidget(btnDelete);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(themesLabel);
    left->addWidget(lbThemes, 1);
    left->addLayout(buttons);
    auto* middle = new QVBoxLayout;
    middle->addWidget(nameLabel);
    middle->addWidget(edtName);
    middle->addWidget(lbStyles, 1);
    auto* columns = new QHBoxLayout;
    lbThemes->setMaximumWidth(170);
    columns->addLayout(left, 1);
    columns->addLayout(middle, 3);
    columns->addWidget(StyleEditorFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(columns, 1);
    layout->addWidget(lblNote);

    connect(lbThemes, &QListWidget::currentRowChanged, this,
            GuardedSlot("choosing a theme", [this] { ThemeSelectionChanged(); }));
    // Clicks are handled besides row changes because a click on the row that is already current
    // changes no row, yet may carry Ctrl or Shift for copy and paste.
    connect(lbStyles, &QListWidget::itemClicked, this,
            GuardedSlot("choosing a style", [this] { StyleClicked(); }));
    // Covers moves by keyboard as well. When the list is cleared no style is selected, so only the
    // actions are updated.
    connect(lbStyles, &QListWidget::currentRowChanged, this,
            GuardedSlot("choosing a style", [this] {
                if (TceThemeStyle* style = SelectedStyle())
                    StyleEditorFrame->SetStyle(style);
                UpdateActions();
            }));
    // The actions are refreshed first, so the menu opens with the right entries enabled. The
    // position is relative to the viewport, not to the list widget with its frame, so it is mapped
    // from there.
    connect(lbStyles, &QWidget::customContextMenuRequested, this, [this](const QPoint& aPos) {
        UpdateActions();
        PopupMenu1->popup(lbStyles->viewport()->mapToGlobal(aPos));
    });
    connect(actNew, &QAction::triggered, this,
            GuardedSlot("creating a theme", [this] { NewTheme(); }));
    connect(actDelete, &QAction::triggered, this,
            GuardedSlot("deleting a theme", [this] { DeleteTheme(); }));
    connect(actCopyStyle, &QAction::triggered, this,
            GuardedSlot("copying a style", [this] { CopyStyle(); }));
    connect(actPasteStyle, &QAction::triggered, this,
            GuardedSlot("pasting a style", [this] { PasteStyle(); }));
}

void TFrameOpt_Themes::OnLoad()
{
    SelectInitialTheme();
}

// Rebuilds the list without running the selection code, since clearing it can emit a row change.
// fSelected is left as it was; the caller has to select a row or clear it afterwards.
void TFrameOpt_Themes::FillThemeList()
{
    fUpdating = true;
    lbThemes->clear();
    if (fThemes)
        for (int i = 0; i < fThemes->Count(); ++i)
            lbThemes->addItem(fThemes->GetTheme(i)->DisplayName());
    fUpdating = false;
}

// Looks for the theme that was current when the page was made, ignoring case. If it is gone the
// first row is taken, and an empty list gives row -1, meaning no selection.
void TFrameOpt_Themes::SelectInitialTheme()
{
    FillThemeList();
    int index = -1;
    for (int i = 0; i < lbThemes->count(); ++i)
        if (lbThemes->item(i)->text().compare(fInitiallySelected, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    if (index < 0 && lbThemes->count() > 0)
        index = 0;
    // A changed row emits its signal within this call, so fSelected is normally set by the time
    // the next test runs.
    lbThemes->setCurrentRow(index);
    // The list may already have had that row.
    if (!fSelected && index >= 0)
        ThemeSelectionChanged();
    UpdateActions();
}

void TFrameOpt_Themes::ThemeSelectionChanged()
{
    if (fUpdating)
        return;
    const TWaitCursor wait;
    // Must come before fSelected moves on: the name field still shows the old theme's name, and in
    // the other order the newly chosen theme would be given that name.
    RenameSelectedTheme();
    UpdateSelectedTheme();
    ShowSelectedTheme();
    UpdateActions();
}

void TFrameOpt_Themes::RenameSelectedTheme()
{
    // The name field cannot be edited, so the name stays as it is.
    if (fSelected && fThemes && fThemes->IndexOf(fSelected) >= 0 &&
        fSelected->DisplayName() != edtName->text() && !edtName->text().isEmpty())
        fSelected->SetDisplayName(edtName->text());
}

void TFrameOpt_Themes::UpdateSelectedTheme()
{
    const int row = lbThemes->currentRow();
    // Without a collection, or with a row outside it, the selection becomes null, which the other
    // methods take as nothing to do.
    fSelected = fThemes && row >= 0 && row < fThemes->Count() ? fThemes->GetTheme(row) : nullptr;
    // The style editor never keeps a style of another theme.
    StyleEditorFrame->SetStyle(nullptr);
}

// Expects fSelected to be set already and the style editor to be empty. Without a selection it
// blanks the page and leaves the current theme alone.
void TFrameOpt_Themes::ShowSelectedTheme()
{
    lbStyles->clear();
    if (!fSelected) {
        edtName->clear();
        StyleEditorFrame->memoDesc->clear();
        return;
    }
    fUpdating = true;
    edtName->setText(fSelected->DisplayName());
    fUpdating = false;
    // Made current first: a theme that was only listed is read now. The current theme is
    // applied already, so showing it when the page opens restyles nothing.
    if (fThemes->CurrentTheme() != fSelected)
        fThemes->SetCurrentTheme(fSelected);
    if (fThemes->CurrentTheme() != fSelected) {
        // It could not be read and went; the list follows the collection.
        fSelected = nullptr;
        FillThemeList();
        edtName->clear();
        return;
    }
    // Added in index order, because SelectedStyle uses the row as the style's index.
    for (int i = 0; i < fSelected->StyleCount(); ++i)
        lbStyles->addItem(fSelected->GetStyle(i)->DisplayName());
    StyleEditorFrame->memoDesc->setPlainText(fSelected->Description());
}

void TFrameOpt_Themes::ApplySelectedTheme()
{
    if (!fSelected || !fThemes)
        return;
    const TWaitCursor wait;
    // Called although the theme is usually current already: its styles have changed, and this call
    // is what puts the changes into effect. ShowSelectedTheme, in contrast, skips it for a theme
    // that is current.
    fThemes->SetCurrentTheme(fSelected);
}

// Returns a style that belongs to the selected theme, not a copy, so edits through it change the
// theme. Null stands for no theme, no row, or a row beyond the theme's styles.
TceThemeStyle* TFrameOpt_Themes::SelectedStyle() const
{
    const int row = lbStyles ? lbStyles->currentRow() : -1;
    return fSelected && row >= 0 && row < fSelected->StyleCount() ? fSelected->GetStyle(row)
                                                                  : nullptr;
}

void TFrameOpt_Themes::StyleClicked()
{
    TceThemeStyle* style = SelectedStyle();
    if (!style)
        return;
    // The style is shown before the modifiers are looked at, so a plain click just selects it.
    // With Ctrl and Shift both held, Ctrl wins and the style is copied.
    StyleEditorFrame->SetStyle(style);
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        CopyStyle();
    else if (modifiers & Qt::ShiftModifier)
        PasteStyle();
}

void TFrameOpt_Themes::CopyStyle()
{
    TceThemeStyle* style = SelectedStyle();
    if (!style)
        return;
    // The name is put back after Assign so that only the look is taken over. The copy is an object
    // of the page itself, so it can still be pasted after another theme has been chosen.
    const QString name = fCopiedStyle->DisplayName();
    fCopiedStyle->Assign(*style);
    fCopiedStyle->SetDisplayName(name);
    fStyleCopied = true;
    UpdateActions();
}

void TFrameOpt_Themes::PasteStyle()
{
    TceThemeStyle* style = SelectedStyle();
    // Nothing copied yet: an empty style must not overwrite this one.
    if (!style || !fStyleCopied)
        return;
    // The target keeps its own name: pasting a copy of "Comment" onto "String" leaves a style
    // called "String" that looks like "Comment".
    const QString name = style->DisplayName();
    style->Assign(*fCopiedStyle);
    style->SetDisplayName(name);
    // Set again, although the editor already has this style, so that its controls show the pasted
    // values.
    StyleEditorFrame->SetStyle(style);
    ApplySelectedTheme();
}

void TFrameOpt_Themes::NewTheme()
{
    // A selection is needed as the source of the clone. It also implies that fThemes is set, since
    // fSelected is only ever taken from it.
    if (!fSelected)
        return;
    const QString name = InputBox(QStringLiteral("Enter name"),
                                  QStringLiteral("Enter the name of the new theme"), QString());
    if (name.isEmpty())
        return;
    // The name "Dark" gives "Dark.theme.json". Both the file and the collection are checked,
    // because a file may exist for a theme that is not listed. The path is joined without a
    // separator, so ThemesFolder has to end with one.
    const QString fileName = name + ThemeFileSuffix;
    if (QFileInfo::exists(AppPaths.ThemesFolder + fileName) || fThemes->FindTheme(name)) {
        ShowError(QStringLiteral("There is already theme named \"%1\"").arg(name));
        return;
    }
    if (!IsValidFileName(name) || !IsValidFileName(fileName)) {
        ShowError(QStringLiteral("Theme name must be a valid filename!"));
        return;
    }
    RenameSelectedTheme();
    TIDETheme* theme = fThemes->CreateNewTheme(name, fSelected);
    FillThemeList();
    // The row is looked up rather than assumed to be the last. Selecting it runs
    // ThemeSelectionChanged, which makes the new theme current.
    lbThemes->setCurrentRow(fThemes->IndexOf(theme));
}

void TFrameOpt_Themes::DeleteTheme()
{
    // The last theme cannot be deleted, so the page still has one to select afterwards. Without a
    // GUI service nobody can confirm, and nothing is deleted.
    if (!fSelected || lbThemes->count() <= 1 || !GUIService)
        return;
    if (GUIService->ExecuteYesNoDialog(QStringLiteral("Delete this theme?"),
                                       QStringLiteral("Delete!"), QStringLiteral("No"),
                                       true) != mrYes)
        return;
    // The index is taken while the theme is still in the collection, and the same number removes
    // its list row below. The file is deleted before the theme object, because that call needs the
    // object.
    const int index = fThemes->IndexOf(fSelected);
    // The style editor lets go of the theme's styles before they are freed.
    StyleEditorFrame->SetStyle(nullptr);
    fSelected->xxxDeleteFromDisk();
    fThemes->Delete(index);
    // Cleared before another row is selected, as RenameSelectedTheme would otherwise be given a
    // theme that no longer exists.
    fSelected = nullptr;
    fUpdating = true;
    // takeItem hands the item over to the caller, so it is deleted here. Qt may move the current
    // row to a neighbour; after deleting row 0 of 3 that can be row 0 again. Resetting to -1 makes
    // the later setCurrentRow(0) a real change, so its signal selects the theme.
    delete lbThemes->takeItem(index);
    lbThemes->setCurrentRow(-1);
    fUpdating = false;
    if (lbThemes->count() > 0)
        lbThemes->setCurrentRow(0);
    else
        ShowSelectedTheme();
    UpdateActions();
}

// Has to run after each change of theme, style row or copied style. Pasting needs both a target
// style and an earlier copy.
void TFrameOpt_Themes::UpdateActions()
{
    actNew->setEnabled(fSelected != nullptr);
    actDelete->setEnabled(fSelected != nullptr && lbThemes->count() > 1);
    const bool style = SelectedStyle() != nullptr;
    actCopyStyle->setEnabled(style);
    actPasteStyle->setEnabled(style && fStyleCopied);
}
