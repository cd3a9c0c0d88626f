/*
 * Lets the user edit keyboard schemes on a working copy, fFakeSchemes, and hands it to the
 * shortcut options only when the page is accepted. Choosing, cloning or deleting a scheme leads to
 * SchemeChanged, which rebuilds the command tree and replaces the editor for the scheme's key
 * mapping. Tree rows hold an index into the selected scheme's commands, so scheme and tree must
 * change together. While fPreviousScheme is null no scheme counts as loaded, and the row and key
 * methods do nothing. Validate must run before OnOK, because it sets the flag without which OnOK
 * stores nothing.
 */
#include "Dialogs/uFrameOpt_Keymaps.h"

#include "Platform/SyntEdit/SyntKeyMappingEditor.h"
#include "Platform/uClearButton.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uHotKeyEdit.h"
#include "Platform/uPrompts.h"
#include "Services/uAppOptions.h"
#include "Services/uShortcutManager.h"
#include "Utils/uCommonFunctions.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int CommandIndexRole = Qt::UserRole;

// Null when the options, or the shortcut part of them, do not exist; OnLoad and OnOK then skip
// reading and storing.
TShortcutOptions* RealOptions()
{
    return AppOptions ? AppOptions->ShortcutOptions() : nullptr;
}

// Lightness runs from 0 to 255. A white base gives 255 and so the dark orange; a grey of 32, 32,
// 32 gives 32 and so the light one.
QColor WarningColor(const QWidget* aWidget)
{
    // Readable on light and dark backgrounds alike.
    return aWidget->palette().color(QPalette::Base).lightness() < 128 ? QColor(0xFF, 0xA0, 0x50)
                                                                      : QColor(0xB0, 0x40, 0x00);
}

QIcon BlankIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

// A single arg call puts in both texts, so a percent sign and digit inside a command name are not
// taken for a placeholder.
QString EditorWinsText(TShortCut aKey, const TSyntKeyCommand& aCommand)
{
    return QStringLiteral("* Key <%1> is also the editor command <%2>: while an editor has the "
                          "focus, the editor command wins.")
        .arg(ShortCutToText(aKey), StripAmpersands(aCommand.DisplayName()));
}

} // namespace

// Takes the action list once; it serves to find the QAction of a command and to sanitise the
// schemes. Without MainActionList it stays empty.
TFrameOpt_Keymaps::TFrameOpt_Keymaps(QWidget* aParent)
    : TOptionFrame(aParent), fFakeSchemes(std::make_unique<TShortcutSchemes>())
{
    setObjectName(QStringLiteral("TFrameOpt_Keymaps"));
    if (MainActionList)
        fActList = MainActionList->Actions();
}

// fFakeSchemes is a member and is destroyed before the base class deletes the child widgets. The
// key mapping editor works on a mapping inside it, so it has to go first.
TFrameOpt_Keymaps::~TFrameOpt_Keymaps()
{
    CloseBuiltinDlg();
}

// Builds the page without data; OnLoad fills the combo and the tree. The editor tab gets just an
// empty layout, into which SchemeChanged puts an editor for the chosen scheme.
void TFrameOpt_Keymaps::BuildControls()
{
    auto* schemes = new QGroupBox(QStringLiteral(" Schemes "), this);
    cbxSchemes = new QComboBox(schemes);
    cbxSchemes->setObjectName(QStringLiteral("cbxSchemes"));
    cbxSchemes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbxSchemes->setMinimumWidth(160);
    auto* schemeLabel = new QLabel(QStringLiteral("Current scheme:"), schemes);
    schemeLabel->setBuddy(cbxSchemes);
    tbnCloneScheme = new QPushButton(QStringLiteral("Clone..."), schemes);
    tbnCloneScheme->setObjectName(QStringLiteral("tbnCloneScheme"));
    btnDelScheme = new QPushButton(QStringLiteral("Delete"), schemes);
    btnDelScheme->setObjectName(QStringLiteral("btnDelScheme"));
    auto* schemesLayout = new QHBoxLayout(schemes);
    schemesLayout->addWidget(schemeLabel);
    schemesLayout->addWidget(cbxSchemes);
    schemesLayout->addWidget(tbnCloneScheme);
    schemesLayout->addWidget(btnDelScheme);
    schemesLayout->addStretch();

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // Needs no parent here: addTab hands the page over to the tab widget.
    auto* application = new QWidget;
    application->setObjectName(QStringLiteral("tsApplication"));
    PageControl->addTab(application, QStringLiteral("Application shortcuts"));
    tsEditor = new QWidget;
    tsEditor->setObjectName(QStringLiteral("tsEditor"));
    auto* editorLayout = new QVBoxLayout(tsEditor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    PageControl->addTab(tsEditor, QStringLiteral("Editor Keymap"));

    editFilter = new QLineEdit(application);
    editFilter->setObjectName(QStringLiteral("editFilter"));
    AddClearButton(editFilter);
    auto* filterLabel = new QLabel(QStringLiteral("Filter: "), application);
    filterLabel->setBuddy(editFilter);
    vt = new QTreeWidget(application);
    vt->setObjectName(QStringLiteral("vt"));
    vt->setColumnCount(3);
    vt->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Shortcut"),
                         QStringLiteral("Secondary Shortcut")});
    vt->setRootIsDecorated(false);
    vt->setUniformRowHeights(true);
    vt->setAllColumnsShowFocus(true);
    vt->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    vt->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    vt->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Otherwise the last column would stretch too and take spare width from the command column.
    vt->header()->setStretchLastSection(false);
    fHotKey = new THotKeyEdit(application);
    fHotKey->setObjectName(QStringLiteral("fHotKey"));
    fHotKey2 = new THotKeyEdit(application);
    fHotKey2->setObjectName(QStringLiteral("fHotKey2"));
    btnAssign = new QPushButton(QStringLiteral("&Assign"), application);
    btnAssign->setObjectName(QStringLiteral("btnAssign"));
    lblConflict = new QLabel(application);
    lblConflict->setObjectName(QStringLiteral("lblConflict"));
    lblConflict->setWordWrap(true);
    lblEditorConflict = new QLabel(application);
    lblEditorConflict->setObjectName(QStringLiteral("lblEditorConflict"));
    lblEditorConflict->setWordWrap(true);
    QPalette warning = lblEditorConflict->palette();
    warning.setColor(QPalette::WindowText, WarningColor(this));
    lblEditorConflict->setPalette(warning);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(editFilter, 1);
    auto* keys = new QGridLayout;
    auto* hotKeyLabel = new QLabel(QStringLiteral("Shortcut:"), application);
    hotKeyLabel->setBuddy(fHotKey);
    auto* hotKey2Label = new QLabel(QStringLiteral("Shortcut 2:"), application);
    hotKey2Label->setBuddy(fHotKey2);
    keys->addWidget(hotKeyLabel, 0, 0);
    keys->addWidget(fHotKey, 0, 1);
    keys->addWidget(hotKey2Label, 0, 2);
    keys->addWidget(fHotKey2, 0, 3);
    keys->addWidget(btnAssign, 0, 4);
    keys->addWidget(lblConflict, 1, 0, 1, 5);
    keys->addWidget(lblEditorConflict, 2, 0, 1, 5);
    keys->setColumnStretch(1, 1);
    keys->setColumnStretch(3, 1);
    auto* applicationLayout = new QVBoxLayout(application);
    applicationLayout->addLayout(filterRow);
    applicationLayout->addWidget(vt, 1);
    applicationLayout->addLayout(keys);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(schemes);
    layout->addWidget(PageControl, 1);

    // The activated signal reports choices by the user but not setCurrentIndex, so code that
    // changes the index calls SchemeChanged itself.
    connect(cbxSchemes, &QComboBox::activated, this,
            GuardedSlot("choosing a keyboard scheme", [this] { SchemeChanged(); }));
    connect(tbnCloneScheme, &QPushButton::clicked, this,
            GuardedSlot("cloning a keyboard scheme", [this] { CloneScheme(); }));
    connect(btnDelScheme, &QPushButton::clicked, this,
            GuardedSlot("deleting a keyboard scheme", [this] { DeleteScheme(); }));
    connect(editFilter, &QLineEdit::textChanged, this,
            GuardedSlot("filtering the commands", [this] { ApplyFilter(); }));
    connect(vt, &QTreeWidget::currentItemChanged, this,
            GuardedSlot("choosing a command", [this] { RowClicked(); }));
    connect(fHotKey, &THotKeyEdit::HotKeyChanged, this, [this] { HotKeyChanged(fHotKey); });
    connect(fHotKey2, &THotKeyEdit::HotKeyChanged, this, [this] { HotKeyChanged(fHotKey2); });
    connect(btnAssign, &QPushButton::clicked, this,
            GuardedSlot("assigning a shortcut", [this] { Assign(); }));
}

// Fills the working copy and selects the scheme in use. If its name is not found, the first scheme
// is taken; with no schemes the index becomes -1, SchemeChanged is not called and the buttons end
// up disabled.
void TFrameOpt_Keymaps::OnLoad()
{
    if (TShortcutOptions* real = RealOptions())
        fFakeSchemes->Assign(real->Schemes());
    FillSchemeCombo();
    lblConflict->setText(
        QStringLiteral("* Key <%1> currently assigned to command <%2>").arg(QString(), QString()));
    int index = -1;
    if (TShortcutOptions* real = RealOptions(); real && real->CurrentScheme())
        for (int i = 0; i < cbxSchemes->count(); ++i)
            if (cbxSchemes->itemText(i).compare(real->CurrentScheme()->Name(),
                                                Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
    cbxSchemes->setCurrentIndex(index >= 0 ? index : (cbxSchemes->count() > 0 ? 0 : -1));
    if (cbxSchemes->currentIndex() >= 0)
        SchemeChanged();
    UpdateButtons();
}

void TFrameOpt_Keymaps::FillSchemeCombo()
{
    cbxSchemes->clear();
    for (int i = 0; i < fFakeSchemes->Count(); ++i)
        cbxSchemes->addItem(fFakeSchemes->GetScheme(i)->Name());
}

// Finds the scheme by the combo's text, not its index, and raises instead of returning null, so
// callers use the result unchecked. Code that must cope with no selection tests fPreviousScheme or
// the combo first.
TShortcutScheme* TFrameOpt_Keymaps::SelectedScheme() const
{
    TShortcutScheme* scheme = cbxSchemes && cbxSchemes->currentIndex() >= 0
                                  ? fFakeSchemes->FindByName(cbxSchemes->currentText())
                                  : nullptr;
    if (!scheme)
        throw Exception(QStringLiteral("There is no selected scheme!"));
    return scheme;
}

// Loads the selected scheme into the page. The tree and the key mapping editor both refer to the
// scheme, so both are renewed here, followed by the buttons and the conflict labels.
void TFrameOpt_Keymaps::SchemeChanged()
{
    // Runs on the way out even when an exception leaves the method, so fPreviousScheme matches the
    // combo afterwards or is null.
    const auto remember = qScopeGuard([this] {
        fPreviousScheme = cbxSchemes->currentIndex() >= 0
                              ? fFakeSchemes->FindByName(cbxSchemes->currentText())
                              : nullptr;
    });
    TShortcutScheme* scheme = SelectedScheme();
    // FillTree raises an internal error for a command without an action in fActList, so the
    // commands are first sanitised against that same list.
    scheme->GlobalCommands().SanitizeFor(fActList);
    FillTree();
    // The previous scheme's edits already stand in its key mapping.
    CloseBuiltinDlg();
    fBuiltinDlg = new TSyntKeyMappingEditor(scheme->EditorCommands().KeyMapping_(), tsEditor);
    fBuiltinDlg->setObjectName(QStringLiteral("BuiltinDlg"));
    tsEditor->layout()->addWidget(fBuiltinDlg);
    UpdateButtons();
    HotKeyChanged(fHotKey);
}

// Deletes at once and not through the event loop, because DeleteScheme frees the mapping right
// afterwards. Deleting null does nothing, so the method can be called repeatedly.
void TFrameOpt_Keymaps::CloseBuiltinDlg()
{
    delete fBuiltinDlg.data();
    fBuiltinDlg = nullptr;
}

// A category File and a caption Open give File.Open. The tree sorts and filters by this text.
QString TFrameOpt_Keymaps::CommandDisplayText(const QAction* aAction)
{
    const QString caption = StripAmpersands(aAction->text());
    const QString category = MainActionList ? MainActionList->Category(aAction) : QString();
    return category.isEmpty() ? caption : category + QLatin1Char('.') + caption;
}

// Ignores case and takes the first match. Null means no such action, which FillTree treats as an
// error while the message texts use a substitute.
QAction* TFrameOpt_Keymaps::ActionByCommandName(const QString& aName) const
{
    for (QAction* action : fActList)
        if (action->objectName().compare(aName, Qt::CaseInsensitive) == 0)
            return action;
    return nullptr;
}

// Reads the index FillTree stored in the row, so sorting does no harm: command 7 may stand in the
// first row and still gives 7. Null comes back for no row, no loaded scheme or an index out of
// range.
TIDECommand* TFrameOpt_Keymaps::CommandOfRow(const QTreeWidgetItem* aRow) const
{
    if (!aRow || !fPreviousScheme)
        return nullptr;
    const int index = aRow->data(0, CommandIndexRole).toInt();
    const TGlobalCommands& commands = SelectedScheme()->GlobalCommands();
    return index >= 0 && index < commands.Count() ? commands.GetCommand(index) : nullptr;
}

QTreeWidgetItem* TFrameOpt_Keymaps::RowOfAction(const QString& aActionName) const
{
    for (int i = 0; i < vt->topLevelItemCount(); ++i)
        if (const TIDECommand* command = CommandOfRow(vt->topLevelItem(i));
            command && command->ActionName.compare(aActionName, Qt::CaseInsensitive) == 0)
            return vt->topLevelItem(i);
    return nullptr;
}

// Makes and sorts the rows by display text first, then lets UpdateRows add keys and conflict
// marks. The filter comes last, because new rows start out visible.
void TFrameOpt_Keymaps::FillTree()
{
    vt->clear();
    const TGlobalCommands& commands = SelectedScheme()->GlobalCommands();
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < commands.Count(); ++i) {
        QAction* action = ActionByCommandName(commands.GetCommand(i)->ActionName);
        if (!action)
            RaiseInternalError(5103);
        auto* row = new QTreeWidgetItem;
        row->setData(0, CommandIndexRole, i);
        row->setText(0, CommandDisplayText(action));
        // Rows without a picture keep their text in line with the others.
        row->setIcon(0, action->icon().isNull() ? BlankIcon() : action->icon());
        rows << row;
    }
    std::sort(rows.begin(), rows.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return a->text(0).compare(b->text(0), Qt::CaseSensitive) < 0;
    });
    vt->addTopLevelItems(rows);
    // The rows exist before they are filled, so CommandOfRow sees the scheme.
    fPreviousScheme = SelectedScheme();
    UpdateRows();
    ApplyFilter();
}

// Writes both keys and warns when an editor command would take one of them. The two key columns
// share the notes: if just the secondary key clashes, both columns get the colour and the tooltip.
void TFrameOpt_Keymaps::UpdateRow(QTreeWidgetItem* aRow) const
{
    const TIDECommand* command = CommandOfRow(aRow);
    if (!command)
        return;
    aRow->setText(1, ShortCutToText(command->Shortcut));
    aRow->setText(2, ShortCutToText(command->Shortcut2));
    const TShortcutScheme& scheme = *SelectedScheme();
    QStringList notes;
    for (TShortCut key : {command->Shortcut, command->Shortcut2})
        if (key != scNone)
            if (const TSyntKeyCommand* editor = EditorCommandForKey(scheme, key))
                notes << EditorWinsText(key, *editor);
    for (int column : {1, 2}) {
        aRow->setToolTip(column, notes.join(QLatin1Char('\n')));
        // Set in either case, so the warning colour goes away once the clash is gone.
        aRow->setForeground(column, notes.isEmpty() ? vt->palette().brush(QPalette::Text)
                                                    : QBrush(WarningColor(vt)));
    }
}

void TFrameOpt_Keymaps::UpdateRows() const
{
    for (int i = 0; i < vt->topLevelItemCount(); ++i)
        UpdateRow(vt->topLevelItem(i));
}

// Matches anywhere in the command text, ignoring case: open keeps File.Open. An empty filter shows
// all rows.
void TFrameOpt_Keymaps::ApplyFilter()
{
    const QString filter = editFilter->text().toLower();
    for (int i = 0; i < vt->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = vt->topLevelItem(i);
        row->setHidden(!filter.isEmpty() && !row->text(0).toLower().contains(filter));
    }
}

// The explicit HotKeyChanged makes the labels describe the primary key. Without a current row the
// fields keep their contents and just the buttons are refreshed.
void TFrameOpt_Keymaps::RowClicked()
{
    if (const TIDECommand* command = CommandOfRow(vt->currentItem())) {
        fHotKey->SetHotKey(command->Shortcut);
        fHotKey2->SetHotKey(command->Shortcut2);
        HotKeyChanged(fHotKey);
    }
    UpdateButtons();
}

// Compares the first key of each stroke sequence, since that key already begins the editor
// command: a binding of Ctrl+K, B clashes with a shortcut Ctrl+K. The result points into the
// scheme's mapping, so use it before the mapping changes.
const TSyntKeyCommand* TFrameOpt_Keymaps::EditorCommandForKey(const TShortcutScheme& aScheme,
                                                              TShortCut aKey)
{
    const TSyntKeyMapping& mapping = aScheme.EditorCommands().KeyMapping_();
    for (int i = 0; i < mapping.Count(); ++i)
        for (const TSyntKeyStroke& stroke : mapping.Items(i).KeyStrokes)
            if (!stroke.isEmpty() && stroke.first() == aKey)
                return &mapping.Items(i);
    return nullptr;
}

// Fills one label with the application command that holds the key and the other with the editor
// command that wins over it. For no key both lookups are skipped and the second label is blank.
void TFrameOpt_Keymaps::HotKeyChanged(THotKeyEdit* aEdit)
{
    if (!fPreviousScheme)
        return;
    const TShortCut key = aEdit->HotKey();
    const TShortcutScheme& scheme = *SelectedScheme();
    const TIDECommand* user = key != scNone ? scheme.GlobalCommands().FindByShortcut(key) : nullptr;
    const QAction* action = user ? ActionByCommandName(user->ActionName) : nullptr;
    lblConflict->setText(
        QStringLiteral("* Key <%1> currently assigned to command <%2>")
            .arg(ShortCutToText(key), action ? CommandDisplayText(action) : QString()));
    const TSyntKeyCommand* editor = key != scNone ? EditorCommandForKey(scheme, key) : nullptr;
    lblEditorConflict->setText(editor ? EditorWinsText(key, *editor) : QString());
}

// Takes the primary key away from the command that holds it before giving it to the current row,
// so that Validate does not find two holders. The whole tree is updated, as the former holder's
// row changes too.
void TFrameOpt_Keymaps::Assign()
{
    TIDECommand* command = CommandOfRow(vt->currentItem());
    if (!command)
        return;
    const TShortCut key = fHotKey->HotKey();
    if (key != scNone)
        if (TIDECommand* holder = SelectedScheme()->GlobalCommands().FindByShortcut(key)) {
            holder->Shortcut = scNone;
            holder->Shortcut2 = scNone;
        }
    command->Shortcut = key;
    UpdateRows();
    RowClicked();
}

// Tells the user the reason itself, so the caller can simply stop on false. Names must be unique
// because schemes are found by name.
bool TFrameOpt_Keymaps::IsValidNewSchemeName(const QString& aName) const
{
    if (!IsValidFileName(aName)) {
        MessageDlg(QStringLiteral("Scheme name must be a valid filename!"), mtError, {mbOK});
        return false;
    }
    if (fFakeSchemes->FindByName(aName)) {
        MessageDlg(QStringLiteral("There is already scheme named \"%1\"").arg(aName), mtError,
                   {mbOK});
        return false;
    }
    return true;
}

void TFrameOpt_Keymaps::CloneScheme()
{
    const QString name =
        InputBox(QStringLiteral("Enter name"), QStringLiteral("Clone scheme as:"), QString());
    if (name.isEmpty() || !IsValidNewSchemeName(name))
        return;
    TShortcutScheme* source = SelectedScheme();
    TShortcutScheme* scheme = fFakeSchemes->Add();
    scheme->Assign(*source);
    // Set after Assign, so the new name stands whatever Assign copied.
    scheme->SetName(name);
    cbxSchemes->addItem(name);
    cbxSchemes->setCurrentIndex(cbxSchemes->count() - 1);
    SchemeChanged();
}

// The order matters: the name is noted for OnOK, the key mapping editor closed, the scheme
// deleted, and fPreviousScheme cleared so that it does not point to the deleted scheme while the
// combo is refilled.
void TFrameOpt_Keymaps::DeleteScheme()
{
    TShortcutScheme* scheme = SelectedScheme();
    // The last scheme stays: without one there would be no keys at all.
    if (scheme->Name() == TShortcutOptions::DefaultSchemeName || fFakeSchemes->Count() <= 1)
        return;
    if (MessageDlg(
            QStringLiteral("Are you sure to delete keyboard scheme '%1'?").arg(scheme->Name()),
            mtConfirmation, {mbYes, mbNo}) != mrYes)
        return;
    fDeletedSchemeNames << scheme->Name();
    // Its editor goes before the key mapping it edits.
    CloseBuiltinDlg();
    for (int i = 0; i < fFakeSchemes->Count(); ++i)
        if (fFakeSchemes->GetScheme(i) == scheme) {
            fFakeSchemes->Delete(i);
            break;
        }
    fPreviousScheme = nullptr;
    FillSchemeCombo();
    // Index 0 exists, because the method has returned early unless there were at least two
    // schemes.
    cbxSchemes->setCurrentIndex(0);
    SchemeChanged();
}

// Looks the scheme up itself, since SelectedScheme would raise and having no selection is a normal
// state here. Delete is enabled under the same conditions that DeleteScheme checks.
void TFrameOpt_Keymaps::UpdateButtons()
{
    const TShortcutScheme* scheme = cbxSchemes->currentIndex() >= 0
                                        ? fFakeSchemes->FindByName(cbxSchemes->currentText())
                                        : nullptr;
    btnDelScheme->setEnabled(scheme && scheme->Name() != TShortcutOptions::DefaultSchemeName &&
                             fFakeSchemes->Count() > 1);
    btnDelScheme->setToolTip(btnDelScheme->isEnabled()
                                 ? QString()
                                 : QStringLiteral("The scheme \"default\" and the last scheme "
                                                  "cannot be deleted"));
    tbnCloneScheme->setEnabled(scheme != nullptr);
    btnAssign->setEnabled(vt->currentItem() != nullptr);
}

// Raises when two commands share a key, comparing primary and secondary keys together: F5 as the
// primary of one and the secondary of another is an error. One command with F5 in both places
// passes, because the recorded holder is the command itself.
void TFrameOpt_Keymaps::Validate()
{
    fModified = true;
    if (!fPreviousScheme)
        return;
    const TGlobalCommands& commands = SelectedScheme()->GlobalCommands();
    QHash<TShortCut, const TIDECommand*> holders;
    for (int i = 0; i < commands.Count(); ++i) {
        const TIDECommand* command = commands.GetCommand(i);
        for (TShortCut key : {command->Shortcut, command->Shortcut2}) {
            if (key == scNone)
                continue;
            const TIDECommand* other = holders.value(key);
            if (other && other != command) {
                const QAction* a = ActionByCommandName(other->ActionName);
                const QAction* b = ActionByCommandName(command->ActionName);
                throw EOptionPageError(
                    QStringLiteral("Application shortcuts: the key <%1> is given to both <%2> "
                                   "and <%3>!")
                        .arg(ShortCutToText(key), a ? CommandDisplayText(a) : other->ActionName,
                             b ? CommandDisplayText(b) : command->ActionName));
            }
            holders.insert(key, command);
        }
    }
}

// Replaces the options' schemes with the working copy. The selection is carried over by name,
// because fPreviousScheme points into the working copy; if the name is not found the first scheme
// is used, or null when there are none.
void TFrameOpt_Keymaps::OnOK()
{
    TShortcutOptions* real = RealOptions();
    if (!fModified || !real)
        return;
    // Done before the working copy is assigned: a clone that reuses a deleted scheme's name would
    // otherwise be removed again.
    for (const QString& name : std::as_const(fDeletedSchemeNames))
        real->DeleteScheme(name);
    const QString selected = fPreviousScheme ? fPreviousScheme->Name() : QString();
    real->Schemes().Assign(*fFakeSchemes);
    TShortcutScheme* current = real->Schemes().FindByName(selected);
    if (!current && real->Schemes().Count() > 0)
        current = real->Schemes().GetScheme(0);
    real->SetCurrentScheme(current);
    CloseBuiltinDlg();
}

// Nothing has to be undone in the options, since the edits went to the working copy.
void TFrameOpt_Keymaps::DoCancel()
{
    CloseBuiltinDlg();
}
