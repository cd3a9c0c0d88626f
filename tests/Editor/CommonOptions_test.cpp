/*
 * Checks a set of editor options from two sides: as text loaded from and saved to an ini section,
 * and as settings that change a live editor control. Values and Loaded turn an option set into
 * lines and back, so a whole set can be compared with one list. The control tests load a set,
 * assign it to the control's TheOptions, then read Scintilla's state or the text that key events
 * leave.
 */
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Platform/TMemIniFile.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every option of the set as text, in the order of the settings file.
QStringList Values(const TceCommonOptions& o)
{
    // The section is read back from the same object that was written, so the result shows what
    // SaveToFile wrote and in which order.
    TMemIniFile ini;
    o.SaveToFile(ini);
    return ini.ReadSectionValues(TceCommonOptions::Section);
}

// Lists are compared whole, so a key that is added, renamed or saved in another place fails the
// comparison. This list and the one in the round trip test have to change together with the option
// set.
const QStringList kDefaults = {
    "MaxUndo=10000",
    "TabWidth=4",
    "BlockIndentSize=4",
    "RightEdge=80",
    "DefaultFont=Courier New",
    "DefaultFontSize=9",
    "DefaultColor=clWhite",
    "Gutter_Visible=1",
    "Gutter_ShowLineNumbers=1",
    "AutoIndent=1",
    "SmartTabs=1",
    "GroupUndo=0",
    "TabsToSpaces=1",
    "ScrollPastEol=0",
    "ScrollPastEof=0",
    "TrimTrailingSpaces=1",
    "ShowWhiteSpace=0",
    "SelectionMode=0",
    "BackgroundImage=",
    "HiliteCurrentLine=1",
    "HiliteCurrentBlock=0",
    "HiliteSelectionMatchingWords=1",
    "HiliteBracketsWhenInRange=1",
};

// Returns its own argument so that a call can stand inside Values(). An EConvertError from the
// load passes through to the caller, and the object then keeps what was loaded before and after
// the bad value.
TceCommonOptions* Loaded(TceCommonOptions& o, const QStringList& lines)
{
    TMemIniFile ini;
    ini.SetStrings(QStringList{"[editor.memooptions]"} + lines);
    o.LoadFromFile(ini);
    return &o;
}

} // namespace

TEST(CommonOptions, AnEmptySectionLoadsTheDefaultsAndANegativeTabWidthLoadsAsZero)
{
    TceCommonOptions o;
    EXPECT_EQ(Values(*Loaded(o, {})), kDefaults);
    // The first load left TabWidth at 4, so the 0 can only come from -3 being raised.
    Loaded(o, {"TabWidth=-3"});
    EXPECT_EQ(o.TabWidth(), 0);
}

TEST(CommonOptions, EveryKeySurvivesASaveAndALoad)
{
    // Each value differs from the one in kDefaults, so a key skipped by loading, saving or Assign
    // shows up as its default.
    const QStringList changed = {
        "MaxUndo=50",
        "TabWidth=2",
        "BlockIndentSize=3",
        "RightEdge=120",
        "DefaultFont=DejaVu Sans Mono",
        "DefaultFontSize=13",
        "DefaultColor=$00123456",
        "Gutter_Visible=0",
        "Gutter_ShowLineNumbers=0",
        "AutoIndent=0",
        "SmartTabs=0",
        "GroupUndo=1",
        "TabsToSpaces=0",
        "ScrollPastEol=1",
        "ScrollPastEof=1",
        "TrimTrailingSpaces=0",
        "ShowWhiteSpace=1",
        "SelectionMode=2",
        "BackgroundImage=/pictures/paper.png",
        "HiliteCurrentLine=0",
        "HiliteCurrentBlock=1",
        "HiliteSelectionMatchingWords=0",
        "HiliteBracketsWhenInRange=0",
    };
    TceCommonOptions first;
    EXPECT_EQ(Values(*Loaded(first, changed)), changed);
    TceCommonOptions copy;
    copy.Assign(first);
    EXPECT_EQ(Values(copy), changed);
}

TEST(CommonOptions, ABadValueKeepsItsDefaultIsReportedAndTheOtherKeysStillLoad)
{
    TceCommonOptions o;
    // The bad keys stand before good ones, so the load has to go on past them and throw at the
    // end, with one message that names all three.
    try {
        Loaded(o, {"TabWidth=wide", "DefaultColor=clPaleMauve", "AutoIndent=maybe", "RightEdge=100",
                   "ShowWhiteSpace=1"});
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        for (const char* key : {"TabWidth", "DefaultColor", "AutoIndent"})
            EXPECT_TRUE(e.Message().contains(key)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("clPaleMauve"));
    }
    EXPECT_EQ(o.TabWidth(), 4);
    EXPECT_EQ(o.DefaultColor(), clWhite);
    EXPECT_TRUE(o.AutoIndent());
    EXPECT_EQ(o.RightEdge(), 100);
    EXPECT_TRUE(o.ShowWhiteSpace());
}

TEST(CommonOptions, AssignedToAnEditorTheOptionsChangeTheControl)
{
    TCoreEditorControl memo;
    TceCommonOptions o;
    Loaded(o, {"TabWidth=2", "RightEdge=72", "ShowWhiteSpace=1", "Gutter_ShowLineNumbers=0",
               "SelectionMode=1", "BackgroundImage=/nowhere.png", "GroupUndo=1"});
    memo.TheOptions().Assign(o);
    EXPECT_EQ(memo.tabWidth(), 2);
    EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETEDGECOLUMN), 72);
    EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETVIEWWS),
              QsciScintillaBase::SCWS_VISIBLEALWAYS);
    EXPECT_EQ(memo.marginWidth(1), 0);
    EXPECT_EQ(memo.SelectMode(), msLine);
    EXPECT_TRUE(memo.GroupUndo());
    // The bound set reads the control; the picture is not kept.
    EXPECT_EQ(memo.TheOptions().TabWidth(), 2);
    EXPECT_EQ(memo.TheOptions().SelectionMode(), cesmLine);
    EXPECT_EQ(memo.TheOptions().BackgroundImage(), "");
    // A width of 0 would leave Scintilla at 8.
    Loaded(o, {"TabWidth=0"});
    memo.TheOptions().Assign(o);
    // Loading lets 0 stand, and it is raised to 1 on the way to the control.
    EXPECT_EQ(memo.tabWidth(), 1);
}

TEST(CommonOptions, TheTabKeyFollowsSmartTabsAndTabsToSpaces)
{
    // With a tab width of 3, the result tells the modes apart: a smart tab goes to column 4 below
    // "ab", plain spaces stop at 3. TabsToSpaces makes no difference while SmartTabs is on.
    const struct
    {
        const char* SmartTabs;
        const char* TabsToSpaces;
        TTabMode Mode;
        const char* Typed; // Tab on the second line, below "    ab cd"
    } cases[] = {
        {"1", "1", tmSmartTab, "    ab cd\n    "},
        {"1", "0", tmSmartTab, "    ab cd\n    "},
        {"0", "1", tmSpaces, "    ab cd\n   "},
        {"0", "0", tmTabChar, "    ab cd\n\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.SmartTabs) + c.TabsToSpaces);
        TCoreEditorControl memo;
        TceCommonOptions o;
        Loaded(o, {QString("SmartTabs=") + c.SmartTabs, QString("TabsToSpaces=") + c.TabsToSpaces,
                   "TabWidth=3"});
        memo.TheOptions().Assign(o);
        EXPECT_EQ(memo.TabMode(), c.Mode);
        memo.InsertText("    ab cd\n");
        QTest::keyClick(&memo, Qt::Key_Tab);
        EXPECT_EQ(memo.AllText(), c.Typed);
    }
}

TEST(CommonOptions, EnterTrimsTheLineItLeavesOnlyWhenTrimTrailingSpacesIsOn)
{
    for (const bool trim : {true, false}) {
        SCOPED_TRACE(trim);
        TCoreEditorControl memo;
        TceCommonOptions o;
        // AutoIndent is off so that the new line holds nothing but what Enter itself leaves there.
        Loaded(o, {QString("TrimTrailingSpaces=%1").arg(trim ? 1 : 0), "AutoIndent=0"});
        memo.TheOptions().Assign(o);
        QTest::keyClicks(&memo, "x = 1   ");
        QTest::keyClick(&memo, Qt::Key_Return);
        EXPECT_EQ(memo.AllText(), trim ? "x = 1\n" : "x = 1   \n");
    }
}

TEST(CommonOptions, WithoutGroupUndoEachTypedCharacterIsAnUndoStep)
{
    for (const bool group : {true, false}) {
        SCOPED_TRACE(group);
        TCoreEditorControl memo;
        TceCommonOptions o;
        Loaded(o, {QString("GroupUndo=%1").arg(group ? 1 : 0)});
        memo.TheOptions().Assign(o);
        QTest::keyClicks(&memo, "abc");
        // One undo takes back all of "abc" when typing is grouped, and only the "c" when it is
        // not.
        memo.ExecCommand(SyntCommand::Undo, nullptr);
        EXPECT_EQ(memo.AllText(), group ? "" : "ab");
    }
}
