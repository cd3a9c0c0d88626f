/*
 * Two option pages edit one shared set of editor options, reached through SettingsEditorOptions.
 * On each page BuildControls must come first, because OnLoad, Validate and OnOK use the widgets it
 * creates; OnLoad copies the options into them, Validate checks the number fields without storing,
 * and OnOK writes the widgets back. The display page adds a sample memo that takes font, size and
 * margin changes at once through its own options, while the settings keep their old values until
 * OnOK.
 */
#include "Dialogs/uFrameOpt_Editor.h"

#include "Dialogs/uSampleCode.h"
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Services/uEditorThemes.h"
#include "Editor/uLanguageProfiles.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/uGuardedSlot.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Returns a reference to the settings' own object, so what OnOK sets through it changes the
// settings directly. Both pointers are tested here, which lets the display page's OnLoad use
// AppOptions->EditorOptions() without another test once this call has returned.
TceCommonOptions& SettingsEditorOptions()
{
    if (!AppOptions || !AppOptions->EditorOptions())
        throw Exception(QStringLiteral("The editor options are not loaded."));
    return *AppOptions->EditorOptions()->CommonMemoOptions();
}

namespace {

QCheckBox* NewCheckBox(QWidget* aParent, const char* aName, const QString& aCaption)
{
    auto* box = new QCheckBox(aCaption, aParent);
    box->setObjectName(QLatin1String(aName));
    return box;
}

// The range goes to the field at creation; the pages check the text against the same limits again
// in Validate and OnOK.
TIntEdit* NewIntEdit(QWidget* aParent, const char* aName, int aMinimum, int aMaximum)
{
    auto* edit = new TIntEdit(aMinimum, aMaximum, aParent);
    edit->setObjectName(QLatin1String(aName));
    return edit;
}

} // namespace

// ---- Editor page -------------------------------------------------------------------------------

TFrameOpt_Editor::TFrameOpt_Editor(QWidget* aParent) : TOptionFrame(aParent)
{
    setObjectName(QStringLiteral("TFrameOpt_Editor"));
}

// Each box is a child of its group and each group a child of the page, so Qt deletes them together
// with the page. Values are left to OnLoad.
void TFrameOpt_Editor::BuildControls()
{
    auto* behaviour = new QGroupBox(QStringLiteral("Behaviour"), this);
    cbAutoIndent = NewCheckBox(behaviour, "cbAutoIndent", QStringLiteral("Auto indent"));
    cbScrollPastEof = NewCheckBox(behaviour, "cbScrollPastEof", QStringLiteral("Scroll past EOF"));
    cbScrollPastEol = NewCheckBox(behaviour, "cbScrollPastEol", QStringLiteral("Scroll past EOL"));
    cbTrimTrailingSpaces =
        NewCheckBox(behaviour, "cbTrimTrailingSpaces", QStringLiteral("Trim trailing spaces"));
    cbGroupUndo = NewCheckBox(behaviour, "cbGroupUndo", QStringLiteral("Group undo"));
    auto* behaviourLayout = new QGridLayout(behaviour);
    behaviourLayout->addWidget(cbAutoIndent, 0, 0);
    behaviourLayout->addWidget(cbTrimTrailingSpaces, 0, 1);
    behaviourLayout->addWidget(cbScrollPastEof, 1, 0);
    behaviourLayout->addWidget(cbGroupUndo, 1, 1);
    behaviourLayout->addWidget(cbScrollPastEol, 2, 0);

    // A single ampersand in a group title would mark a keyboard mnemonic; the doubled one is shown
    // as a plain &.
    auto* tabs = new QGroupBox(QStringLiteral("Tabs && Indentation"), this);
    cbTabsToSpaces = NewCheckBox(tabs, "cbTabsToSpaces", QStringLiteral("Tabs to spaces"));
    cbSmartTabs = NewCheckBox(tabs, "cbSmartTabs", QStringLiteral("Smart tabs"));
    spinTabWidth = NewIntEdit(tabs, "spinTabWidth", 1, 100);
    spinBlockSize = NewIntEdit(tabs, "spinBlockSize", 1, 100);
    auto* tabsLayout = new QGridLayout(tabs);
    tabsLayout->addWidget(cbTabsToSpaces, 0, 0);
    tabsLayout->addWidget(cbSmartTabs, 1, 0);
    auto* tabWidthLabel = new QLabel(QStringLiteral("Tab width :"), tabs);
    tabWidthLabel->setBuddy(spinTabWidth);
    auto* blockLabel = new QLabel(QStringLiteral("Block indent width:"), tabs);
    blockLabel->setBuddy(spinBlockSize);
    tabsLayout->addWidget(tabWidthLabel, 0, 1);
    tabsLayout->addWidget(spinTabWidth, 0, 2);
    tabsLayout->addWidget(blockLabel, 1, 1);
    tabsLayout->addWidget(spinBlockSize, 1, 2);
    // The check box column takes the spare width, which keeps the labels and number fields at
    // their natural size.
    tabsLayout->setColumnStretch(0, 1);

    auto* hilite = new QGroupBox(QStringLiteral("Highlighting Behaviour"), this);
    cbHiliteCurrentLine =
        NewCheckBox(hilite, "cbHiliteCurrentLine", QStringLiteral("Highlight current line"));
    cbHiliteCurrentBlock = NewCheckBox(
        hilite, "cbHiliteCurrentBlock",
        QStringLiteral("Highlight current block (method, function, etc..) if possible"));
    cbHiliteSelectedMatches =
        NewCheckBox(hilite, "cbHiliteSelectedMatches",
                    QStringLiteral("Highlight all words matching selected word"));
    cbHiliteBracketsInRange = NewCheckBox(hilite, "cbHiliteBracketsInRange",
                                          QStringLiteral("Highlight brackets when in range"));
    auto* hiliteLayout = new QVBoxLayout(hilite);
    for (QCheckBox* box : {cbHiliteCurrentLine, cbHiliteCurrentBlock, cbHiliteSelectedMatches,
                           cbHiliteBracketsInRange})
        hiliteLayout->addWidget(box);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(behaviour);
    layout->addWidget(tabs);
    layout->addWidget(hilite);
    layout->addStretch();
}

// Counterpart of OnOK: an option needs a line in both methods, or it would be shown without being
// stored, or stored from a box that was never set.
void TFrameOpt_Editor::OnLoad()
{
    const TceCommonOptions& o = SettingsEditorOptions();
    cbAutoIndent->setChecked(o.AutoIndent());
    cbScrollPastEof->setChecked(o.ScrollPastEof());
    cbScrollPastEol->setChecked(o.ScrollPastEol());
    cbTabsToSpaces->setChecked(o.TabsToSpaces());
    cbTrimTrailingSpaces->setChecked(o.TrimTrailingSpaces());
    cbSmartTabs->setChecked(o.SmartTabs());
    cbGroupUndo->setChecked(o.GroupUndo());
    spinTabWidth->SetValue(o.TabWidth());
    spinBlockSize->SetValue(o.BlockIndentSize());
    cbHiliteCurrentLine->setChecked(o.HiliteCurrentLine);
    cbHiliteCurrentBlock->setChecked(o.HiliteCurrentBlock);
    cbHiliteSelectedMatches->setChecked(o.HiliteSelectionMatchingWords);
    cbHiliteBracketsInRange->setChecked(o.HiliteBracketsWhenInRange);
}

// Drops the numbers CheckIntField returns, since only the check counts here. The limits 1 and 100
// match those given to the fields in BuildControls and have to change together with them.
void TFrameOpt_Editor::Validate()
{
    CheckIntField(spinTabWidth->text(), QStringLiteral("Tab width"), 1, 100);
    CheckIntField(spinBlockSize->text(), QStringLiteral("Block indent width"), 1, 100);
}

// Expects Validate to have accepted the texts: seven options are already stored when the first
// number is converted.
void TFrameOpt_Editor::OnOK()
{
    TceCommonOptions& o = SettingsEditorOptions();
    o.SetAutoIndent(cbAutoIndent->isChecked());
    o.SetScrollPastEof(cbScrollPastEof->isChecked());
    o.SetScrollPastEol(cbScrollPastEol->isChecked());
    o.SetTabsToSpaces(cbTabsToSpaces->isChecked());
    o.SetTrimTrailingSpaces(cbTrimTrailingSpaces->isChecked());
    o.SetSmartTabs(cbSmartTabs->isChecked());
    o.SetGroupUndo(cbGroupUndo->isChecked());
    o.SetTabWidth(CheckIntField(spinTabWidth->text(), QStringLiteral("Tab width"), 1, 100));
    o.SetBlockIndentSize(
        CheckIntField(spinBlockSize->text(), QStringLiteral("Block indent width"), 1, 100));
    o.HiliteCurrentLine = cbHiliteCurrentLine->isChecked();
    o.HiliteCurrentBlock = cbHiliteCurrentBlock->isChecked();
    o.HiliteSelectionMatchingWords = cbHiliteSelectedMatches->isChecked();
    o.HiliteBracketsWhenInRange = cbHiliteBracketsInRange->isChecked();
}

// ---- Display page ------------------------------------------------------------------------------

namespace {
// Shared by the entry field, the live sample and the checks in Validate and OnOK, so that they
// agree on the range.
constexpr int MarginMinimum = 1;
constexpr int MarginMaximum = 1000;
const QString MarginField = QStringLiteral("Right margin");
} // namespace

TFrameOpt_Display::TFrameOpt_Display(QWidget* aParent) : TOptionFrame(aParent)
{
    setObjectName(QStringLiteral("TFrameOpt_Display"));
}

// Creates the controls and connects them to the sample. The memo itself is made in OnLoad, because
// it starts from the loaded options; until then only its container and layout exist.
void TFrameOpt_Display::BuildControls()
{
    AdvOfficeFontSelector1 = new QFontComboBox(this);
    AdvOfficeFontSelector1->setObjectName(QStringLiteral("AdvOfficeFontSelector1"));
    AdvOfficeFontSelector1->setFontFilters(QFontComboBox::AllFonts);
    AdvOfficeFontSelector1->setEditable(false);
    AdvOfficeFontSizeSelector1 = new QComboBox(this);
    AdvOfficeFontSizeSelector1->setObjectName(QStringLiteral("AdvOfficeFontSizeSelector1"));
    // The size is kept twice, as text to show and as a number in the item data; OnLoad's lookup
    // and SelectedSize work with the number.
    for (int size : QFontDatabase::standardSizes())
        AdvOfficeFontSizeSelector1->addItem(QString::number(size), size);
    spinMargin = new TIntEdit(MarginMinimum, MarginMaximum, this);
    spinMargin->setObjectName(QStringLiteral("spinMargin"));
    SampleEditorContainer = new QWidget(this);
    SampleEditorContainer->setObjectName(QStringLiteral("SampleEditorContainer"));
    auto* sampleLayout = new QVBoxLayout(SampleEditorContainer);
    sampleLayout->setContentsMargins(0, 0, 0, 0);

    auto* fontLabel = new QLabel(QStringLiteral("Default Font:"), this);
    fontLabel->setBuddy(AdvOfficeFontSelector1);
    auto* sizeLabel = new QLabel(QStringLiteral("Size:"), this);
    sizeLabel->setBuddy(AdvOfficeFontSizeSelector1);
    auto* marginLabel = new QLabel(QStringLiteral("Right margin:"), this);
    marginLabel->setBuddy(spinMargin);
    auto* row = new QHBoxLayout;
    row->addWidget(fontLabel);
    row->addWidget(AdvOfficeFontSelector1, 1);
    row->addWidget(sizeLabel);
    row->addWidget(AdvOfficeFontSizeSelector1);
    row->addSpacing(12);
    row->addWidget(marginLabel);
    row->addWidget(spinMargin);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(SampleEditorContainer, 1);

    // The flag records that the user picked a font. OnLoad blocks this signal while it fills the
    // selector, and OnOK stores a font name only when the flag is set.
    connect(AdvOfficeFontSelector1, &QFontComboBox::currentFontChanged, this,
            GuardedSlot("changing the sample's font", [this] {
                fFontChosen = true;
                FontChanged();
            }));
    connect(AdvOfficeFontSizeSelector1, &QComboBox::currentIndexChanged, this,
            GuardedSlot("changing the sample's font size", [this] { SizeChanged(); }));
    connect(spinMargin, &QLineEdit::textChanged, this,
            GuardedSlot("changing the sample's right margin", [this] { MarginChanged(); }));
}

// Creates the sample memo, fills the controls with their signals blocked, and hands the sample its
// margin, font and size directly, since no handler does so during loading.
void TFrameOpt_Display::OnLoad()
{
    const TceCommonOptions& o = SettingsEditorOptions();
    fMemo = AppOptions->EditorOptions()->GimmeANewMemoWithCurrentOptions(SampleEditorContainer);
    fMemo->setObjectName(QStringLiteral("fMemo"));
    SampleEditorContainer->layout()->addWidget(fMemo);
    fMemo->setText(SampleCode());
    // Each link is tested because the sample can be shown without an analyzer; the name x.py asks
    // for the one used for Python files.
    if (EditorService && EditorService->Languages() && EditorService->Languages()->SyntaxManager_)
        SetSyntaxAnalyzer(*fMemo, EditorService->Languages()->SyntaxManager_->AnalyzerForFile(
                                      QStringLiteral("x.py")));
    RegisterThemedMemo(fMemo);
    fMemo->setReadOnly(true);

    // Blocked until the end of the method. Otherwise filling the selector could set fFontChosen,
    // and OnOK would then replace the configured font name with the installed font the selector
    // fell back to.
    const QSignalBlocker fontBlocker(AdvOfficeFontSelector1);
    const QSignalBlocker sizeBlocker(AdvOfficeFontSizeSelector1);
    const QSignalBlocker marginBlocker(spinMargin);
    AdvOfficeFontSelector1->setCurrentFont(QFont(o.DefaultFontName()));
    int sizeIndex = AdvOfficeFontSizeSelector1->findData(o.DefaultFontSize());
    if (sizeIndex < 0) {
        // An odd size from the file is offered too, in order.
        sizeIndex = 0;
        // Stops at the first size that is not smaller: with 12 and 14 in the list, 13 is inserted
        // before 14. A size above the whole list runs to count() and is appended.
        while (sizeIndex < AdvOfficeFontSizeSelector1->count() &&
               AdvOfficeFontSizeSelector1->itemData(sizeIndex).toInt() < o.DefaultFontSize())
            ++sizeIndex;
        AdvOfficeFontSizeSelector1->insertItem(sizeIndex, QString::number(o.DefaultFontSize()),
                                               o.DefaultFontSize());
    }
    AdvOfficeFontSizeSelector1->setCurrentIndex(sizeIndex);
    spinMargin->SetValue(o.RightEdge());
    fMemo->TheOptions().SetRightEdge(o.RightEdge());
    // The font selector offers installed fonts only; the configured name stands until the
    // user picks another.
    fMemo->TheOptions().SetDefaultFontName(o.DefaultFontName());
    // Called by hand because the size signal was blocked; the current item now carries the
    // configured size.
    SizeChanged();
}

// Without a current item the data is an invalid variant and converts to 0, so callers test for a
// size above 0.
int TFrameOpt_Display::SelectedSize() const
{
    return AdvOfficeFontSizeSelector1->currentData().toInt();
}

void TFrameOpt_Display::FontChanged()
{
    if (fMemo)
        fMemo->TheOptions().SetDefaultFontName(AdvOfficeFontSelector1->currentFont().family());
}

void TFrameOpt_Display::SizeChanged()
{
    if (fMemo && SelectedSize() > 0)
        fMemo->TheOptions().SetDefaultFontSize(SelectedSize());
}

void TFrameOpt_Display::MarginChanged()
{
    // A text that is no margin keeps the sample's current one.
    const int value = IntFieldValue(spinMargin->text());
    // Both limits are included. Typing 120 passes through 1, 12 and 120, each of which moves the
    // sample's margin; a 0 is ignored.
    if (fMemo && value >= MarginMinimum && value <= MarginMaximum)
        fMemo->TheOptions().SetRightEdge(value);
}

void TFrameOpt_Display::Validate()
{
    CheckIntField(spinMargin->text(), MarginField, MarginMinimum, MarginMaximum);
}

// Leaves the font name alone unless the user picked one, so a configured font that is not
// installed survives an OK. The flag stays set after a choice, even if the user returns to the
// first font.
void TFrameOpt_Display::OnOK()
{
    TceCommonOptions& o = SettingsEditorOptions();
    if (fFontChosen)
        o.SetDefaultFontName(AdvOfficeFontSelector1->currentFont().family());
    if (SelectedSize() > 0)
        o.SetDefaultFontSize(SelectedSize());
    o.SetRightEdge(CheckIntField(spinMargin->text(), MarginField, MarginMinimum, MarginMaximum));
}
