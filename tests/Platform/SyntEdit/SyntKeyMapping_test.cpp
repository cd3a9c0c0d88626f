/*
 * Tests a memo's key mapping at three levels: the default table row by row, the matching of typed
 * keys against it, and real key events that reach a focused editor. The first two need no widget
 * and read the shared default mapping. The editor tests build a window with three known lines of
 * text, send keys either through QTest or as events with a native scan code, and then read the
 * text, caret, selection mode or bookmarks to see which command ran. Keys that complete no mapped
 * keystroke show the other side: they end a sequence or go to the window's shortcuts.
 */
#include "Platform/SyntEdit/SyntKeyMapping.h"
#include "Platform/SyntEdit/SyntMemo.h"

#include <QAction>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The keystrokes of a command as text, "|" between keystrokes ("Ctrl+C|Ctrl+Ins").
QString KeysOf(const TSyntKeyCommand& item)
{
    // A command with two keystrokes gives two parts, and one with none gives an empty text. A
    // keystroke with no text of its own still takes its place, which is how the Indent row comes
    // to start with "|".
    QStringList strokes;
    for (const TSyntKeyStroke& stroke : item.KeyStrokes)
        strokes << KeyStrokeToText(stroke);
    return strokes.join(QLatin1Char('|'));
}

struct TExpectedRow
{
    // The numbers do not rise steadily: 20 stands before 17, for example, so the table's order
    // cannot be had by sorting them.
    int Command;
    const char* Category;
    const char* Name; // the caption, or the description where there is none
    // Alternatives are parted by "|" and the keys of one sequence by a comma: "Ctrl+K, B" is one
    // keystroke of two keys, while "Ctrl+C|Ctrl+Ins" is two keystrokes of one key.
    const char* Keys;
};

// The component's default table. "-" is a key value of -1 (no key).
const TExpectedRow kDefaultTable[] = {
    {1, "Navigation, no select", "&Left", "Left"},
    {2, "Navigation, no select", "&Right", "Right"},
    {3, "Navigation, no select", "&Up", "Up"},
    {4, "Navigation, no select", "&Down", "Down"},
    {5, "Navigation, no select", "Word Left", "Ctrl+Left"},
    {6, "Navigation, no select", "Word Right", "Ctrl+Right"},
    {7, "Navigation, no select", "Begin of Line", ""},
    {8, "Navigation, no select", "End of Line", ""},
    {9, "Navigation, no select", "Page Up", "PgUp"},
    {10, "Navigation, no select", "Page Down", "PgDn"},
    {11, "Navigation, no select", "Page Left", ""},
    {12, "Navigation, no select", "Page Right", ""},
    {13, "Navigation, no select", "Top of Page", "Ctrl+PgUp"},
    {14, "Navigation, no select", "Bottom of Page", "Ctrl+PgDn"},
    {15, "Navigation, no select", "Begin of Text", "Ctrl+Home"},
    {16, "Navigation, no select", "End of Text", "Ctrl+End"},
    {18, "Navigation, no select", "First Char", "Home"},
    {19, "Navigation, no select", "Last Char", "End"},
    {20, "Navigation, no select", "Left-up", ""},
    {17, "Navigation, no select", "Move cursor to specified position", "-"},
    {101, "Navigation, normal select", "Move cursor and select left one char", "Shift+Left"},
    {102, "Navigation, normal select", "Move cursor and select right one char", "Shift+Right"},
    {103, "Navigation, normal select", "Move cursor and select up one line", "Shift+Up"},
    {104, "Navigation, normal select", "Move cursor and select down one line", "Shift+Down"},
    {105, "Navigation, normal select", "Move cursor and select left one word", "Shift+Ctrl+Left"},
    {106, "Navigation, normal select", "Move cursor and select right one word", "Shift+Ctrl+Right"},
    {107, "Navigation, normal select", "Move cursor and select to beginning of line", ""},
    {108, "Navigation, normal select", "Move cursor and select to end of line", ""},
    {109, "Navigation, normal select", "Move cursor and select up one page", "Shift+PgUp"},
    {110, "Navigation, normal select", "Move cursor and select down one page", "Shift+PgDn"},
    {111, "Navigation, normal select", "Move cursor and select right one page", ""},
    {112, "Navigation, normal select", "Move cursor and select left one page", ""},
    {113, "Navigation, normal select", "Move cursor and select to top of page", "Shift+Ctrl+PgUp"},
    {114, "Navigation, normal select", "Move cursor and select to bottom of page",
     "Shift+Ctrl+PgDn"},
    {115, "Navigation, normal select", "Move cursor and select to absolute beginning",
     "Shift+Ctrl+Home"},
    {116, "Navigation, normal select", "Move cursor and select to absolute end", "Shift+Ctrl+End"},
    {118, "Navigation, normal select", "Move cursor and select to first char of line",
     "Shift+Home"},
    {119, "Navigation, normal select", "Move cursor and select to last char of line", "Shift+End"},
    {120, "Navigation, normal select", "Move cursor and select left-up", ""},
    {117, "Navigation, normal select", "Move cursor to specified position and select", "-"},
    {201, "Navigation, columnar select", "Move cursor and column select left one char",
     "Shift+Alt+Left"},
    {202, "Navigation, columnar select", "Move cursor and column select right one char",
     "Shift+Alt+Right"},
    {203, "Navigation, columnar select", "Move cursor and column select up one line",
     "Shift+Alt+Up"},
    {204, "Navigation, columnar select", "Move cursor and column select down one line",
     "Shift+Alt+Down"},
    {205, "Navigation, columnar select", "Move cursor and column select left one word",
     "Shift+Ctrl+Alt+Left"},
    {206, "Navigation, columnar select", "Move cursor and column select right one word",
     "Shift+Ctrl+Alt+Right"},
    {207, "Navigation, columnar select", "Move cursor and column select to beginning of line", ""},
    {208, "Navigation, columnar select", "Move cursor and column select to end of line", ""},
    {209, "Navigation, columnar select", "Move cursor and column select up one page",
     "Shift+Alt+PgUp"},
    {210, "Navigation, columnar select", "Move cursor and column select down one page",
     "Shift+Alt+PgDn"},
    {211, "Navigation, columnar select", "Move cursor and column select right one page", ""},
    {212, "Navigation, columnar select", "Move cursor and column select left one page", ""},
    {213, "Navigation, columnar select", "Move cursor and column select to top of page",
     "Shift+Ctrl+Alt+PgUp"},
    {214, "Navigation, columnar select", "Move cursor and column select to bottom of page",
     "Shift+Ctrl+Alt+PgDn"},
    {215, "Navigation, columnar select", "Move cursor and column select to absolute beginning",
     "Shift+Ctrl+Alt+Home"},
    {216, "Navigation, columnar select", "Move cursor and column select to absolute end",
     "Shift+Ctrl+Alt+End"},
    {218, "Navigation, columnar select", "Move cursor and column select to first char of line", ""},
    {219, "Navigation, columnar select", "Move cursor and column select to last char of line",
     "Shift+Alt+End"},
    {220, "Navigation, columnar select", "Move cursor and column select left-up", ""},
    {217, "Navigation, columnar select", "Move cursor to specified position and column select",
     "-"},
    {311, "Scrolling", "Scroll Up", "Ctrl+Up"},
    {312, "Scrolling", "Scroll Down", "Ctrl+Down"},
    {313, "Scrolling", "Scroll Left", ""},
    {314, "Scrolling", "Scroll Right", ""},
    {315, "Scrolling", "Scroll Page Up", ""},
    {316, "Scrolling", "Scroll Page Down", ""},
    {317, "Scrolling", "Scroll Page Left", ""},
    {318, "Scrolling", "Scroll Page Right", ""},
    {319, "Scrolling", "Scroll to begin", ""},
    {320, "Scrolling", "Scroll to end", ""},
    {321, "Scrolling", "Scroll to left", ""},
    {322, "Scrolling", "Scroll to right", ""},
    {301, "Standard actions", "&Copy", "Ctrl+C|Ctrl+Ins"},
    {302, "Standard actions", "Cu&t", "Ctrl+X|Shift+Del"},
    {303, "Standard actions", "&Paste", "Ctrl+V|Shift+Ins"},
    {304, "Standard actions", "&Undo", "Ctrl+Z|Alt+Bksp"},
    {305, "Standard actions", "&Redo", "Shift+Ctrl+Z"},
    {306, "Standard actions", "Select &All", "Ctrl+A"},
    {331, "Deleting text", "Back Delete Char", "Bksp"},
    {332, "Deleting text", "Delete Char", "Del"},
    {333, "Deleting text", "Delete Word", "Ctrl+Del"},
    {334, "Deleting text", "Back Delete Word", "Ctrl+Bksp"},
    {335, "Deleting text", "Delete to Line Begin", "Ctrl+B"},
    {336, "Deleting text", "Delete to Line End", ""},
    {337, "Deleting text", "Delete Line", "Ctrl+Y"},
    {338, "Deleting text", "Clear all", ""},
    {339, "Inserting text", "New Line", "Enter"},
    {340, "Inserting text", "Break line at current position, leave caret", "Ctrl+N"},
    {341, "Inserting text", "Insert a character at current position (Data = PChar)", "-"},
    {342, "Inserting text", "Insert a whole string (Data = PChar)", "-"},
    {350, "Indents and Tabs", "&Indent", "|Shift+Ctrl+I"},
    {351, "Indents and Tabs", "&Unindent", "Shift+Tab|Shift+Ctrl+U"},
    {352, "Indents and Tabs", "Tab key", "Tab"},
    {373, "Selection modes", "Toggle Insert Mode", "Ins"},
    {374, "Selection modes", "Normal Selection", "Ctrl+O, K"},
    {375, "Selection modes", "Column Selection", "Ctrl+O, C"},
    {376, "Selection modes", "Line Selection", "Ctrl+O, L"},
    {377, "Selection modes", "Mark Selection Start", "Ctrl+K, B"},
    {378, "Selection modes", "Mark Selection End", "Ctrl+K, K"},
    {360, "Change case", "Word Upper Case", ""},
    {361, "Change case", "Word Lower Case", ""},
    {362, "Change case", "Word Toggle Case", ""},
    {363, "Change case", "Word Title Case", ""},
    {365, "Change case", "Selection Upper Case", "Ctrl+K, N"},
    {366, "Change case", "Selection Lower Case", "Ctrl+K, O"},
    {367, "Change case", "Selection Toggle Case", ""},
    {368, "Change case", "Selection Title Case", ""},
    {520, "Text folding", "Toggle Collapse", ""},
    {521, "Text folding", "Collapse", ""},
    {522, "Text folding", "Expand", ""},
    {523, "Text folding", "Full Collapse", ""},
    {524, "Text folding", "Full Expand", ""},
    {525, "Text folding", "Collapse Selection", ""},
    {526, "Text folding", "Toggle Collapse Nearest", "Ctrl+="},
    {527, "Text folding", "Collapse in selection", ""},
    {528, "Text folding", "Expand in selection", ""},
    {532, "Text folding", "Toggle Folding", ""},
    {401, "Bookmarks", "Goto Bookmark 0", "Ctrl+0"},
    {402, "Bookmarks", "Goto Bookmark 1", "Ctrl+1"},
    {403, "Bookmarks", "Goto Bookmark 2", "Ctrl+2"},
    {404, "Bookmarks", "Goto Bookmark 3", "Ctrl+3"},
    {405, "Bookmarks", "Goto Bookmark 4", "Ctrl+4"},
    {406, "Bookmarks", "Goto Bookmark 5", "Ctrl+5"},
    {407, "Bookmarks", "Goto Bookmark 6", "Ctrl+6"},
    {408, "Bookmarks", "Goto Bookmark 7", "Ctrl+7"},
    {409, "Bookmarks", "Goto Bookmark 8", "Ctrl+8"},
    {410, "Bookmarks", "Goto Bookmark 9", "Ctrl+9"},
    {411, "Bookmarks", "Toggle Bookmark 0", "Shift+Ctrl+0"},
    {412, "Bookmarks", "Toggle Bookmark 1", "Shift+Ctrl+1"},
    {413, "Bookmarks", "Toggle Bookmark 2", "Shift+Ctrl+2"},
    {414, "Bookmarks", "Toggle Bookmark 3", "Shift+Ctrl+3"},
    {415, "Bookmarks", "Toggle Bookmark 4", "Shift+Ctrl+4"},
    {416, "Bookmarks", "Toggle Bookmark 5", "Shift+Ctrl+5"},
    {417, "Bookmarks", "Toggle Bookmark 6", "Shift+Ctrl+6"},
    {418, "Bookmarks", "Toggle Bookmark 7", "Shift+Ctrl+7"},
    {419, "Bookmarks", "Toggle Bookmark 8", "Shift+Ctrl+8"},
    {420, "Bookmarks", "Toggle Bookmark 9", "Shift+Ctrl+9"},
    {430, "Markers", "Drop marker", "Alt+Home"},
    {431, "Markers", "Collect marker", "Alt+End"},
    {432, "Markers", "Swap marker", "Shift+Alt+Home"},
    {433, "Markers", "Jump to matching bracket", "Ctrl+["},
    {573, "Macros", "Play macro", ""},
    {570, "Macros", "Start macro recording", ""},
    {571, "Macros", "Stop macro recording", ""},
    {572, "Macros", "Cancel macro recording", ""},
    {562, "Miscellaneous", "Ascending sort", ""},
    {563, "Miscellaneous", "Descending sort", ""},
    {566, "Miscellaneous", "Moves lines up", "Shift+Ctrl+Up"},
    {567, "Miscellaneous", "Moves lines down", "Shift+Ctrl+Down"},
    {568, "Miscellaneous", "Duplicate line", ""},
    {700, "Tools", "Auto completion", "Ctrl+Space"},
    {702, "Tools", "Code parameters", "Shift+Ctrl+Space"},
    {5000, "Tools", "Toggle Sync editing", "Shift+Ctrl+J"},
};

} // namespace

// Walks the table and the mapping side by side, so a missing, extra or misplaced command fails as
// well as a wrong key.
TEST(SyntKeyMapping, TheDefaultTableHoldsTheComponentsCommandsInOrderWithTheirKeys)
{
    const TSyntKeyMapping& mapping = TSyntKeyMapping::Default();
    const int expected = static_cast<int>(std::size(kDefaultTable));
    // A fatal check, because the loop below would otherwise ask Items for rows that are not there.
    ASSERT_EQ(mapping.Count(), expected);
    for (int i = 0; i < expected; ++i) {
        const TExpectedRow& row = kDefaultTable[i];
        const TSyntKeyCommand& item = mapping.Items(i);
        SCOPED_TRACE(row.Command);
        EXPECT_EQ(item.Command, row.Command);
        EXPECT_EQ(item.Category, row.Category);
        EXPECT_EQ(item.DisplayName(), row.Name);
        // The "-" rows are compared as key values instead of text: they must hold exactly one
        // keystroke made of the single key scNoKey, which is different from having no keystroke.
        const bool noKey = QLatin1String(row.Keys) == QLatin1String("-");
        if (noKey)
            EXPECT_EQ(item.KeyStrokes, QList<TSyntKeyStroke>({{scNoKey}}));
        else
            EXPECT_EQ(KeysOf(item), row.Keys);
    }
}

// Match is given the keys typed so far, and the cases cover three answers: the keys complete a
// command, they start a longer sequence, or they lead nowhere.
TEST(SyntKeyMapping, AnExactKeystrokeRunsItsCommandAndAStartedSequenceWaits)
{
    const TSyntKeyMapping& mapping = TSyntKeyMapping::Default();
    // Ctrl+K alone waits because sequences such as Ctrl+K, B begin with it; B then completes
    // command 377, while X fits no sequence. Ctrl+C and Ctrl+Ins are alternatives and both lead to
    // 301.
    const struct
    {
        TSyntKeyStroke Typed;
        TSyntKeyMapping::TMatch Match;
        // Compared for kmCommand only; the 0 in the other rows is a filler.
        int Command;
    } cases[] = {
        {{ShortCut('C', scCtrl)}, TSyntKeyMapping::kmCommand, 301},
        {{ShortCut(VK_INSERT, scCtrl)}, TSyntKeyMapping::kmCommand, 301},
        {{ShortCut('K', scCtrl)}, TSyntKeyMapping::kmPrefix, 0},
        {{ShortCut('K', scCtrl), ShortCut('B', 0)}, TSyntKeyMapping::kmCommand, 377},
        {{ShortCut('O', scCtrl), ShortCut('C', 0)}, TSyntKeyMapping::kmCommand, 375},
        {{ShortCut('K', scCtrl), ShortCut('X', 0)}, TSyntKeyMapping::kmNone, 0},
        {{ShortCut('Q', scCtrl)}, TSyntKeyMapping::kmNone, 0},
        // No key never matches.
        {{scNoKey}, TSyntKeyMapping::kmNone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(KeyStrokeToText(c.Typed).toStdString());
        // Reset for each case, so that a number left by the previous case cannot pass for an
        // answer.
        int command = 0;
        EXPECT_EQ(mapping.Match(c.Typed, command), c.Match);
        if (c.Match == TSyntKeyMapping::kmCommand) {
            EXPECT_EQ(command, c.Command);
        }
    }
}

namespace {

// Fixture with a focused editor in an active main window, so that key events, the editor's mapping
// and the window's shortcuts meet as they do in a running program.
class SyntMemoKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The main window takes ownership of its central widget, so the editor goes with the
        // window and the fixture has no delete for it.
        window.setCentralWidget(memo);
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus and activation both matter: shortcuts are looked up for the active window, and the
        // editor has to be the widget that gets the key first.
        memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        SetText();
    }

    void SetText()
    {
        memo->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        memo->InsertText(QStringLiteral("first line\nsecond (a, b)\nthird\n"));
    }

    // A key as the X11 platform delivers it: the layout's symbol as Qt's key and the evdev code
    // of the physical key (+8) as the native scan code.
    bool Press(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, int evdev)
    {
        // The physical key that carries 1 has evdev code 2, so its event gets scan code 10. The
        // virtual key and the native modifiers are 0 and no text is given, which leaves the Qt
        // key, its modifiers and the scan code to identify the key.
        QKeyEvent event(type, key, modifiers, quint32(evdev + 8), 0, 0);
        QApplication::sendEvent(memo, &event);
        // For a ShortcutOverride an accepted event means that the editor wants the key itself and
        // the window's shortcuts must not take it.
        return event.isAccepted();
    }

    QMainWindow window;
    TSyntMemo* memo = new TSyntMemo;
};

} // namespace

// The selection made at the start has to survive the first command, because the second one, Ctrl+K
// O, turns the same word back without selecting it again.
TEST_F(SyntMemoKeys, ATwoKeySequenceTypedIntoTheEditorRunsItsCommand)
{
    memo->SetSelectionXY({1, 2}, {7, 2});
    QTest::keyClick(memo, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(memo->PendingKeys(), TSyntKeyStroke({ShortCut('K', scCtrl)}));
    EXPECT_EQ(memo->LineText(2), "second (a, b)");
    QTest::keyClick(memo, Qt::Key_N);
    EXPECT_EQ(memo->LineText(2), "SECOND (a, b)");
    EXPECT_TRUE(memo->PendingKeys().isEmpty());
    QTest::keyClick(memo, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_O);
    EXPECT_EQ(memo->LineText(2), "second (a, b)");

    // Ctrl+O then L switches to line selection.
    QTest::keyClick(memo, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_L);
    EXPECT_EQ(memo->SelectMode(), msLine);

    // A key that does not continue the sequence ends it and counts as itself.
    memo->SetCaretXY({1, 3});
    QTest::keyClick(memo, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_X);
    EXPECT_EQ(memo->LineText(3), "xthird");
    EXPECT_TRUE(memo->PendingKeys().isEmpty());
}

TEST_F(SyntMemoKeys, AnInstalledKeyMappingReplacesTheDefaultKeys)
{
    // A copy, so the change below does not touch the default mapping that the other tests read.
    TSyntKeyMapping mapping = TSyntKeyMapping::Default();
    // Delete Line moves from Ctrl+Y to the sequence F5, F6.
    mapping.Find(337)->KeyStrokes = {{ShortCut(VK_F1 + 4, 0), ShortCut(VK_F1 + 5, 0)}};
    memo->SetKeyMapping(&mapping);
    memo->SetCaretXY({1, 1});
    QTest::keyClick(memo, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(memo->LineText(1), "first line");
    // VK_F1 + 4 and VK_F1 + 5 in the mapping are F5 and F6, as the function key codes follow one
    // another. The first key waits and the second deletes the line.
    QTest::keyClick(memo, Qt::Key_F5);
    QTest::keyClick(memo, Qt::Key_F6);
    EXPECT_EQ(memo->LineText(1), "second (a, b)");
    // The mapping is local and the memo outlives it, so the pointer is taken back before the test
    // ends.
    memo->SetKeyMapping(nullptr);
}

// Shifted keys arrive with the layout's symbol (Ctrl+Shift+1 as "!"); the native scan code
// keeps the key the mapping names.
TEST_F(SyntMemoKeys, ShiftedPunctuationKeysFromNativeScanCodesRunTheirCommands)
{
    const struct
    {
        const char* Name;
        // The symbol that the layout gives with Shift held, such as "!" for 1 or ")" for 0; it
        // does not match the digit named in the mapping.
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        // Code of the physical key, which stays the same with or without Shift: 2 for the key that
        // gives 1 or "!", 11 for the one that gives 0 or ")".
        int Evdev;
        std::function<bool()> Done;
    } cases[] = {
        {"Ctrl+Shift+1 toggles bookmark 1", Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier,
         2, [&] { return memo->BookmarkLine(1) == 2; }},
        {"Ctrl+Shift+0 toggles bookmark 0", Qt::Key_ParenRight,
         Qt::ControlModifier | Qt::ShiftModifier, 11, [&] { return memo->BookmarkLine(0) == 2; }},
        {"Ctrl+[ jumps to the matching bracket", Qt::Key_BracketLeft, Qt::ControlModifier, 26,
         [&] { return memo->CaretXY() == QPoint(13, 2); }},
        {"Ctrl+Shift+Up moves the line up", Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier,
         103, [&] { return memo->LineText(1) == "second (a, b)"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetText();
        memo->SetCaretXY({8, 2});
        // The editor claims the key from the window's shortcuts first.
        EXPECT_TRUE(Press(QEvent::ShortcutOverride, c.Key, c.Modifiers, c.Evdev));
        Press(QEvent::KeyPress, c.Key, c.Modifiers, c.Evdev);
        EXPECT_TRUE(c.Done());
    }
}

// Both directions are checked with one action: Ctrl+Q has no entry in the mapping and reaches the
// action, while Ctrl+Y belongs to Delete Line and must not.
TEST_F(SyntMemoKeys, KeysOutsideTheMappingAreLeftToTheWindowsShortcuts)
{
    int runs = 0;
    QAction action(&window);
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    window.addAction(&action);
    QObject::connect(&action, &QAction::triggered, [&runs] { ++runs; });
    QTest::keyClick(memo, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(memo->LineText(1), "first line");
    // Ctrl+Y is the editor's while it has focus.
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    memo->SetCaretXY({1, 1});
    QTest::keyClick(memo, Qt::Key_Y, Qt::ControlModifier);
    // The count stays at 1 from the Ctrl+Q press; the deleted first line below shows that the
    // editor took the key.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(memo->LineText(1), "second (a, b)");
}

// Ctrl+O C starts a column block that Shift+arrows grow; Ctrl+K N and Ctrl+K O then change the
// case inside the block only, not of the text between its corners.
TEST_F(SyntMemoKeys, CaseKeysOnAColumnBlockChangeOnlyTheBlock)
{
    const struct
    {
        const char* Text;
        Qt::Key CaseKey;
        const char* Expected;
    } cases[] = {
        {"abc\ndef\nghi\n", Qt::Key_N, "Abc\nDef\nghi\n"},
        {"ABC\nDEF\nGHI\n", Qt::Key_O, "aBC\ndEF\nGHI\n"},
        // Short lines inside the block keep their length.
        {"abc\nd\nghi\n", Qt::Key_N, "Abc\nD\nghi\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        memo->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        memo->InsertText(QString::fromLatin1(c.Text));
        memo->SetCaretXY({1, 1});
        QTest::keyClick(memo, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_C);
        // Fatal, because in normal mode the Shift+arrow keys would make an ordinary selection and
        // the later checks would say nothing about blocks.
        ASSERT_EQ(memo->SelectMode(), msColumn);
        QTest::keyClick(memo, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(memo, Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_TRUE(memo->SendScintilla(QsciScintillaBase::SCI_SELECTIONISRECTANGLE));
        EXPECT_EQ(memo->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS), 2);
        QTest::keyClick(memo, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(memo, c.CaseKey);
        EXPECT_EQ(memo->text(), QString::fromLatin1(c.Expected));
        // The block stays selected, and one undo takes the whole change back.
        EXPECT_EQ(memo->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS), 2);
        // Two lines have changed, yet a single undo has to restore both, so the command must group
        // its edits into one undo step.
        memo->undo();
        EXPECT_EQ(memo->text(), QString::fromLatin1(c.Text));
        // Ctrl+O, K returns to normal selection; the mode belongs to the editor and would
        // otherwise stay on column for the next case.
        QTest::keyClick(memo, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_K);
    }
}

// Ctrl+Shift+N sets bookmark N at the caret; Ctrl+N goes back to its line and column, or to the
// end of the line when the line has become shorter since.
TEST_F(SyntMemoKeys, ABookmarkTakesTheCaretBackToItsColumn)
{
    memo->SetCaretXY({8, 2});
    Press(QEvent::KeyPress, Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier, 3);
    ASSERT_EQ(memo->BookmarkLine(2), 2);
    // The caret leaves both the line and the column, so that coming back to (8, 2) has to be the
    // bookmark's doing.
    memo->SetCaretXY({1, 3});
    Press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier, 3);
    EXPECT_EQ(memo->CaretXY(), QPoint(8, 2));

    memo->SetSelectionXY({4, 2}, {14, 2});
    QTest::keyClick(memo, Qt::Key_Delete);
    ASSERT_EQ(memo->LineText(2), "sec");
    memo->SetCaretXY({1, 1});
    Press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier, 3);
    EXPECT_EQ(memo->CaretXY(), QPoint(4, 2));
}
