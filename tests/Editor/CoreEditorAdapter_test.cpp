#include "Editor/BufferPageEx.h"
#include "Editor/CoreEditorAdapter.h"
#include "Editor/PageMasterView.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Platform/SyntEdit/SyntSyncEdit.h"

#include <QHelpEvent>
#include <QScopeGuard>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using SB = QsciScintillaBase;

// GoogleTest builds a new fixture for each test, so the text, the hooks and the log start afresh.
// What is registered on a class rather than on this editor does not, and each test or fixture that
// sets such a thing has to take it back.
class CoreEditorTest : public ::testing::Test
{
protected:
    CoreEditorTest()
    {
        // The small fixed height shows far fewer lines than the 200 that the centring test writes,
        // so there is something to scroll.
        editor.resize(400, 200);
        editor.show();
    }

    // The text arrives as ordinary edits, not as a load, so the editor counts as modified
    // afterwards. The status test relies on that for its first report.
    void SetText(const QString& text)
    {
        editor.SendScintilla(SB::SCI_CLEARALL);
        editor.InsertText(text);
    }

    // Records every command the hooks see, in order.
    void RecordHooks()
    {
        // Neither handler touches its last argument, so recording does not mark a command as
        // handled and the control still runs it.
        TceEditorHook* hook = editor.CommandHooks().Add();
        hook->OnBeforeCommand = [this](TCoreEditorControl*, int command, void*, bool&) {
            log << "before " + QString::number(command);
        };
        hook->OnAfterCommand = [this](TCoreEditorControl*, int command, void*, bool&) {
            log << "after " + QString::number(command);
        };
    }

    TCoreEditorControl editor;
    QStringList log;
};

TEST_F(CoreEditorTest, CaretIsCountedFromOneAndClamped)
{
    SetText("first\nsecond line\nthird");
    editor.SetCaretXY({1, 1});
    EXPECT_EQ(editor.CaretXY(), QPoint(1, 1));
    EXPECT_EQ(editor.SendScintilla(SB::SCI_GETCURRENTPOS), 0);
    editor.SetCaretY(2);
    editor.SetCaretX(7);
    EXPECT_EQ(editor.CaretXY(), QPoint(7, 2));
    // Column 7 is just behind the six letters of "second", and the word there still counts as
    // being at the cursor.
    EXPECT_EQ(editor.WordAtCursor(), "second");
    // A remembered caret of (0, 0) or past the end lands on the nearest valid place.
    editor.GotoXY(0, 0, true);
    EXPECT_EQ(editor.CaretXY(), QPoint(1, 1));
    editor.GotoXY(99, 99, true);
    EXPECT_EQ(editor.CaretXY(), QPoint(6, 3));
}

TEST_F(CoreEditorTest, GotoXYKeepsTheColumnForMinusOneAndAlwaysCentresTheLine)
{
    QString text;
    for (int i = 1; i <= 200; ++i)
        text += QString("line %1\n").arg(i);
    SetText(text);
    editor.SetCaretXY({3, 1});
    editor.GotoXY(-1, 100, false);
    EXPECT_EQ(editor.CaretXY(), QPoint(3, 100));
    const long onScreen = editor.SendScintilla(SB::SCI_LINESONSCREEN);
    // With only one or two lines on screen, centring could hardly be told from scrolling just far
    // enough to show the line.
    ASSERT_GT(onScreen, 2);
    EXPECT_EQ(editor.SendScintilla(SB::SCI_GETFIRSTVISIBLELINE), 99 - onScreen / 2);
}

// Expands every template to itself and counts the calls; the Python expander is the scripting
// layer's.
struct TCountingExpander : ISnippetExpander
{
    bool ExpandSnippet(const QString& aTemplate, TSnippetExpansion& aResult) override
    {
        ++calls;
        aResult.Text = aTemplate;
        return true;
    }
    int calls = 0;
};

TEST_F(CoreEditorTest, TabIndentsASelectionExpandsASnippetOrRunsTheMemoTab)
{
    TCountingExpander expander;
    TceSnippets::SetExpander(&expander);
    // The expander is set for the whole class but lives on this stack. The guard is declared after
    // it and so runs before it is destroyed, also when an assertion or exception leaves the test
    // early.
    const auto restore = qScopeGuard([] { TceSnippets::SetExpander(nullptr); });
    editor.Snippets().AddEx("ab", "ab", "expanded");
    RecordHooks();
    editor.SetTabMode(tmSpaces);
    editor.setTabWidth(4);

    SetText("ab\ncd");
    // The selection reaches into both lines, so Tab indents both by the tab width of 4. The hooks
    // see 350 here and 352 for the plain tab further down: the choice is made before they are
    // called.
    editor.SetSelectionXY({1, 1}, {2, 2});
    editor.ExecCommand(SyntCommand::Tab);
    EXPECT_EQ(editor.AllText(), "    ab\n    cd");
    EXPECT_EQ(expander.calls, 0);
    EXPECT_EQ(log, QStringList({"before 350", "after 350"}));

    log.clear();
    SetText("ab");
    editor.SetCaretXY({3, 1});
    editor.ExecCommand(SyntCommand::Tab);
    EXPECT_EQ(editor.AllText(), "expanded");
    // Expanding a snippet does not pass through the hooks at all, neither before nor after.
    EXPECT_TRUE(log.isEmpty());

    SetText("x");
    editor.SetCaretXY({2, 1});
    editor.ExecCommand(SyntCommand::Tab);
    // From column 2 the next tab stop is four characters in, so three blanks are added.
    EXPECT_EQ(editor.AllText(), "x   ");
    EXPECT_EQ(log, QStringList({"before 352", "after 352"}));
}

TEST_F(CoreEditorTest, TabWithoutSmartTabsRestoresTheTabModeEvenWhenAHookRaises)
{
    SetText("foo bar\nx");
    // The width of 8 tells the modes apart: a smart tab would stop below "bar" after three blanks,
    // while a plain tab fills up seven.
    editor.setTabWidth(8);
    editor.SetTabMode(tmSmartTab);
    editor.SetCaretXY({2, 2});
    editor.ExecTabCommand_no_smart();
    EXPECT_EQ(editor.LineText(2), "x       ");
    EXPECT_EQ(editor.TabMode(), tmSmartTab);

    // The exception leaves the command half way, so the tab mode must be put back on that path
    // too. Otherwise the editor would stay in the mode that was set for this one call.
    TceEditorHook* hook = editor.CommandHooks().Add();
    hook->OnBeforeCommand = [](TCoreEditorControl*, int, void*, bool&) {
        throw Exception("hook failed");
    };
    EXPECT_THROW(editor.ExecTabCommand_no_smart(), Exception);
    EXPECT_EQ(editor.TabMode(), tmSmartTab);
}

TEST_F(CoreEditorTest, HooksAreClientsOfTheirEditorOnlyWhileTheyExist)
{
    RecordHooks();
    TceEditorHook* second = editor.CommandHooks().Add();
    second->OnBeforeCommand = [this](TCoreEditorControl*, int, void*, bool& handled) {
        log << "second";
        // Set before the removal, so that the handler uses nothing of its own once the hook is out
        // of the collection. Index 1 is this hook, as RecordHooks added the first.
        handled = true;
        // A hook may remove itself while it runs.
        editor.CommandHooks().Delete(1);
    };
    editor.ExecCommand(SyntCommand::Undo);
    editor.ExecCommand(SyntCommand::Undo);
    // The first Undo is handled by the second hook, so no "after" follows it. The second Undo
    // finds only the recorder and runs to its end.
    EXPECT_EQ(log, QStringList({"before 304", "second", "before 304", "after 304"}));
    EXPECT_EQ(editor.CommandHooks().Count(), 1);

    // This collection belongs to no editor. Assign copies the handlers into its hook but leaves
    // fOriginalOwner alone, so the value set before the call has to survive it.
    TceEditorHooks stored;
    TceEditorHook* copy = stored.Add();
    copy->fOriginalOwner = 57005;
    copy->Assign(*editor.CommandHooks().Items(0));
    EXPECT_EQ(copy->fOriginalOwner, 57005);
    EXPECT_TRUE(static_cast<bool>(copy->OnBeforeCommand));
    EXPECT_THROW(stored.Items(5), EListError);
}

TEST_F(CoreEditorTest, SyncEditingCommandAddsTheSelectionOrRemovesTheRangeAtTheCaret)
{
    SetText("val = val * 2\nval");
    editor.SetSelectionXY({1, 1}, {14, 1});
    editor.ExecCommand(SyntCommand::ToggleSyncEditing);
    EXPECT_EQ(editor.SyncEdit().Ranges().size(), 1);
    ASSERT_TRUE(editor.SyncEdit().Active());
    editor.SetCaretXY({4, 1});
    // The Char command gets its text through a pointer, so the string has to live until
    // ExecCommand returns.
    QString s = "s";
    editor.ExecCommand(SyntCommand::Char, &s);
    EXPECT_EQ(editor.AllText(), "vals = vals * 2\nval");

    // The same command now finds no selection and the caret inside the range, so it removes the
    // range instead of adding one.
    editor.SetCaretXY({2, 1});
    editor.ExecCommand(SyntCommand::ToggleSyncEditing);
    EXPECT_TRUE(editor.SyncEdit().Ranges().isEmpty());
    EXPECT_FALSE(editor.SyncEdit().Active());
}

TEST_F(CoreEditorTest, SelectionIsSingleLineOnlyWithASelectionOnOneLine)
{
    SetText("abc\ndef");
    // An empty selection does not count, nor does one that crosses a line end. The last case has
    // the anchor behind the caret: the direction plays no part.
    const struct
    {
        QPoint anchor;
        QPoint caret;
        bool single;
    } cases[] = {{{2, 1}, {2, 1}, false},
                 {{1, 1}, {3, 1}, true},
                 {{3, 1}, {1, 2}, false},
                 {{2, 2}, {1, 2}, true}};
    for (const auto& c : cases) {
        editor.SetSelectionXY(c.anchor, c.caret);
        EXPECT_EQ(editor.SelectionIsSingleLine(), c.single) << c.anchor.x() << "," << c.caret.x();
    }
}

TEST_F(CoreEditorTest, TokenJumpsGoToTheNextAndPreviousOccurrenceOnly)
{
    SetText("foo = bar\n  foo(foo)  \nbar");
    // A jump lands on the first character of the other occurrence, from whatever column inside the
    // word it starts: (2, 1) goes to (3, 2). There is no wrapping round: from (8, 2), inside the
    // last foo, the caret stays exactly where it is, column included.
    const struct
    {
        QPoint from;
        bool next;
        QPoint to;
    } cases[] = {
        {{2, 1}, true, {3, 2}},
        {{3, 2}, true, {7, 2}},
        {{8, 2}, true, {8, 2}},
        {{7, 2}, false, {3, 2}},
        {{1, 1}, false, {1, 1}},
        {{8, 1}, true, {1, 3}},
        {{1, 2}, true, {1, 2}} /* blank */,
        {{11, 2}, true, {11, 2}} /* trailing blanks */,
    };
    for (const auto& c : cases) {
        editor.SetCaretXY(c.from);
        if (c.next)
            editor.JumpNextToken();
        else
            editor.JumpPrevToken();
        EXPECT_EQ(editor.CaretXY(), c.to) << c.from.x() << "," << c.from.y();
    }
    // The token list follows edits.
    editor.SetCaretXY({1, 3});
    editor.InsertText("foo ");
    // In the table above this place had no next foo. The inserted one at (1, 3) is now found, so
    // the words cannot come from a list made before the edit.
    editor.SetCaretXY({8, 2});
    editor.JumpNextToken();
    EXPECT_EQ(editor.CaretXY(), QPoint(1, 3));
}

TEST_F(CoreEditorTest, IdentifierTokensAreTheDistinctWordsInOrder)
{
    // In the byte escapes, a letter from a to f right after an escape would be read as part of it;
    // the "t" here ends it.
    SetText("x1 = alpha(beta, 42)\nalpha.gamma = \xC3\xA9t\xC3\xA9 + x1");
    // The words are added to what the list already holds, and one that is there is not added
    // again: "beta" stays first and single, and the second "alpha" and "x1" add nothing.
    QStringList words{"beta"};
    editor.GetIdentifierTokens(words);
    // Numbers start with a word character too.
    EXPECT_EQ(words, QStringList({"beta", "x", "1", "alpha", "42", "gamma",
                                  QString::fromUtf8("\xC3\xA9t\xC3\xA9")}));
}

TEST_F(CoreEditorTest, ConvertTabsToSpacesExpandsToTabStopsAndLeavesLineEndsAlone)
{
    // Loaded and compared as bytes, so that the three kinds of line end in it, CR LF, LF and CR,
    // can be checked one by one. With stops every 4 columns the tab at the line start becomes four
    // blanks, and the one after "a" only three.
    editor.Lines().LoadFromBytes("\tx\r\na\tb\nnone\r");
    editor.setTabWidth(4);
    editor.ConvertTabsToSpaces();
    EXPECT_EQ(editor.AllBytes(), "    x\r\na   b\nnone\r");
}

TEST_F(CoreEditorTest, BookmarksShowTheImageBeforeTheirIndexAndAHint)
{
    SetText("a\nb\nc");
    // The image is the index less one: 9 gives 8, and 0 gives -1.
    const struct
    {
        int index;
        int image;
    } cases[] = {{0, -1}, {1, 0}, {9, 8}};
    for (const auto& c : cases) {
        editor.SetBookmark(c.index, 2);
        EXPECT_EQ(editor.Bookmark(c.index).ImageIndex, c.image);
        EXPECT_EQ(editor.Bookmark(c.index).Hint, "Bookmark " + QString::number(c.index));
        EXPECT_TRUE(editor.Bookmark(c.index).AllowDelete);
    }
}

TEST_F(CoreEditorTest, ABookmarksHintShowsOverItsImageInTheGutter)
{
    SetText("a\nb\nc");
    editor.SetBookmark(3, 2);
    const long start = editor.SendScintilla(SB::SCI_POSITIONFROMLINE, 1L);
    const int y = int(editor.SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, start)) + 2;
    // The image sits in the line-number margin, after the padding.
    const QPoint at(int(editor.SendScintilla(SB::SCI_GETMARGINWIDTHN, 0L)) + 2, y);
    // The event is sent straight to the viewport, so the test does not have to wait for the delay
    // of a real hover.
    QHelpEvent help(QEvent::ToolTip, at, editor.viewport()->mapToGlobal(at));
    QApplication::sendEvent(editor.viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Bookmark 3");
    // The tooltip belongs to the application, not to this editor, and could otherwise still be
    // showing in a later test.
    QToolTip::hideText();
}

TEST_F(CoreEditorTest, EncodingPropertiesMarkModifiedAndReportTheirChange)
{
    QList<TceStatusChangeReason> reasons;
    // Modified and caret reports are left out, so the list holds only what the property setters
    // report.
    editor.OnStatusChanged = [&](QObject*, TceStatusChangeReason r) {
        if (r != cescrModifiedStatusChanged && r != cescrCaretPositionChanged)
            reasons << r;
    };
    // Sets the coding first, so that the SetFileEncoding call below names the value already in
    // force and must leave the editor unmodified.
    editor.Lines().SetTextCoding(tcUTF8);
    editor.SetFileEncoding(cefeUTF8);
    EXPECT_FALSE(editor.Modified());
    editor.SetFileFormat(ceffDos); // tfDefault reads as DOS already
    EXPECT_FALSE(editor.Modified());
    // This passes the value the editor already has, and still marks it as modified, unlike the two
    // setters above.
    editor.SetFileHasBOM(editor.FileHasBOM());
    EXPECT_TRUE(editor.Modified());
    // Cleared so that the next check shows the effect of the encoding change alone.
    editor.SetModified(false);
    editor.SetFileEncoding(cefeUTF16BE);
    EXPECT_TRUE(editor.Modified());
    // Big-endian UTF-16 is kept as the byte-swapped form of Unicode.
    EXPECT_EQ(editor.Lines().TextCoding(), tcSwapUnicode);
    editor.SetFileFormat(ceffMac);
    EXPECT_EQ(editor.Lines().TextFormat(), tfCR);
    EXPECT_EQ(reasons, QList<TceStatusChangeReason>(
                           {cescrEncodingChanged, cescrEncodingChanged, cescrLineEndingChanged}));
}

TEST_F(CoreEditorTest, CaretMovesAndModifiedChangesAreReportedToTheOwner)
{
    // Scintilla sends its update notices while it paints, so the window must really be on screen
    // before the caret reports can be expected.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QList<TceStatusChangeReason> reasons;
    editor.OnStatusChanged = [&](QObject* sender, TceStatusChangeReason r) {
        EXPECT_EQ(sender, &editor);
        // Repeats of the same reason in a row count once, since one step may report more than
        // once. Only the order of the changes is compared.
        if (reasons.isEmpty() || reasons.last() != r)
            reasons << r;
    };
    SetText("abc\ndef");
    // Delivers what the edit has left waiting before the caret moves, so that reports of one step
    // do not mix with those of the next.
    QApplication::processEvents();
    editor.SetCaretXY({2, 2});
    QApplication::processEvents();
    editor.SetModified(false);
    EXPECT_EQ(reasons,
              QList<TceStatusChangeReason>({cescrModifiedStatusChanged, cescrCaretPositionChanged,
                                            cescrModifiedStatusChanged}));
}

// The breakpoint list and the debugger are not built on this branch; these stand-ins answer
// the gutter's questions.
struct TFakeBreakPoints : IBreakPointLookup
{
    bool HasBreakPoint(const QString& aFileName, int aLineNo) override
    {
        return breaks.count({aFileName, aLineNo}) > 0;
    }
    // File name and line number, counted from 1 as in the gutter. The lookup compares both
    // exactly.
    std::set<std::pair<QString, int>> breaks;
};

// Knows one execution point at a time. A line of -1 matches no line of an editor, so it stands for
// a program that is not stopped.
struct TFakeDebugger : IExecutionPointLookup
{
    bool IsExecutionPoint(const QString& aFileName, int aLineNo) override
    {
        return aFileName == file && aLineNo == line;
    }
    QString file;
    int line = -1;
};

// A page without an underlying control. The gutter tests need it only for its file name, which
// decides whose breakpoints the editor shows.
class TTextPage : public TBufferPageEx
{
public:
    TTextPage(TPageMasterModel* aMaster, const QString& aFileName) : TBufferPageEx(aMaster)
    {
        fFileName = aFileName;
    }
    void DoUnderlyingControlReady() override {}
    void SetFileName(const QString& Value) override { fFileName = Value; }
    bool GetModified() const override { return false; }
    void SetModified(bool) override {}
    void SetNewAndUnsaved(bool Value) override { fNewAndUnsaved = Value; }
};

// An editor of the page of "/work/a.py", with breakpoints and an execution point of its own.
class MarkedEditorTest : public CoreEditorTest
{
protected:
    // Both lookups are set on the class, so they serve each editor alive during the test, and they
    // point at members of this fixture.
    MarkedEditorTest()
    {
        TCoreEditorControl::SetBreakPointLookup(&breakPoints);
        TCoreEditorControl::SetExecutionPointLookup(&debugger);
        editor.UglyReferenceToBuffer_ = &page;
    }
    // The body runs before the members are destroyed and while the editor of the base class still
    // exists, so a late paint finds no lookup instead of a dead one.
    ~MarkedEditorTest() override
    {
        TCoreEditorControl::SetBreakPointLookup(nullptr);
        TCoreEditorControl::SetExecutionPointLookup(nullptr);
    }

    TFakeBreakPoints breakPoints;
    TFakeDebugger debugger;
    // The view, the model and the page each take a pointer to the one before, so this order of
    // declaration has to stay. It also makes them go in the reverse order.
    TPageMasterView view;
    TPageMasterModel master{&view};
    TTextPage page{&master, "/work/a.py"};
};

TEST_F(MarkedEditorTest, GutterMarksFollowTheBreakpointsAndTheExecutionPointOfThePagesFile)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    SetText("a\nb\nc\nd");
    // SCI_MARKERGET returns one bit for each marker number, so the shift brings the bit asked for
    // to the lowest place. The lines are returned counted from 1, to match the breakpoints.
    auto marked = [this](int marker) {
        QList<int> lines;
        for (int line = 0; line < editor.LineCount(); ++line) {
            if ((editor.SendScintilla(SB::SCI_MARKERGET, line) >> marker) & 1)
                lines << line + 1;
        }
        return lines;
    };

    breakPoints.breaks = {{"/work/a.py", 2}, {"/work/b.py", 3}};
    debugger.file = "/work/a.py";
    debugger.line = 4;
    editor.viewport()->repaint();
    EXPECT_EQ(marked(TSyntMemo::MarkerBreakpoint), QList<int>({2}));
    EXPECT_EQ(marked(TSyntMemo::MarkerExecutionPoint), QList<int>({4}));

    // Lines inserted above do not move breakpoints: they stay at their line numbers.
    editor.SetCaretXY({1, 1});
    editor.InsertText("new\n");
    breakPoints.breaks.insert({"/work/a.py", 4});
    debugger.line = -1;
    editor.viewport()->repaint();
    EXPECT_EQ(marked(TSyntMemo::MarkerBreakpoint), QList<int>({2, 4}));
    EXPECT_TRUE(marked(TSyntMemo::MarkerExecutionPoint).isEmpty());

    // Without a page only the owner's query decides.
    editor.UglyReferenceToBuffer_ = nullptr;
    editor.OnGutterQuery = [](int marker, int line, bool& canShow) {
        canShow = marker == TSyntMemo::MarkerExecutionPoint && line == 1;
    };
    editor.viewport()->repaint();
    EXPECT_TRUE(marked(TSyntMemo::MarkerBreakpoint).isEmpty());
    EXPECT_EQ(marked(TSyntMemo::MarkerExecutionPoint), QList<int>({1}));
}

// The line backgrounds come with the theme's text colour; text that leaves a marked line (a line
// break typed in it) does not keep that colour, which would be white on white.
TEST_F(MarkedEditorTest, MarkedLinesTakeTheTextColourOfTheirMark)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Four different colours, so that a mix-up shows. The second is the breakpoint's text colour,
    // which is read back below.
    editor.SetLineMarkColors(Qt::red, Qt::yellow, Qt::blue, Qt::green);
    SetText("alpha\nbeta\ngamma\n");
    // The lines (from 1) whose characters all carry the indicator, and those where some do.
    auto lines = [this](int indicator, bool whole) {
        QList<int> found;
        for (int line = 0; line < editor.LineCount(); ++line) {
            const long start = editor.SendScintilla(SB::SCI_POSITIONFROMLINE, line);
            const long end = editor.SendScintilla(SB::SCI_GETLINEENDPOSITION, line);
            int coloured = 0;
            for (long pos = start; pos < end; ++pos)
                coloured += editor.SendScintilla(SB::SCI_INDICATORVALUEAT, indicator, pos) != 0;
            // The line end is not counted, so a line is whole when its visible text is. An empty
            // line has no character to carry the indicator and is never listed.
            if (coloured > 0 && (!whole || coloured == end - start))
                found << line + 1;
        }
        return found;
    };
    const int breakText = TCoreEditorControl::IndicatorBreakpointText;
    const int execText = TCoreEditorControl::IndicatorExecutionText;

    breakPoints.breaks = {{"/work/a.py", 2}};
    debugger.file = "/work/a.py";
    debugger.line = 3;
    editor.viewport()->repaint();
    // Yellow, as Scintilla keeps colours: 0xBBGGRR.
    EXPECT_EQ(editor.SendScintilla(SB::SCI_INDICGETFORE, breakText), 0x00FFFF);
    EXPECT_EQ(lines(breakText, true), QList<int>({2}));
    EXPECT_EQ(lines(execText, true), QList<int>({3}));

    // A line break typed in the middle of the breakpoint line.
    editor.SetCaretXY({3, 2});
    QTest::keyClick(&editor, Qt::Key_Return);
    ASSERT_EQ(editor.LineCount(), 5);
    editor.viewport()->repaint();
    EXPECT_EQ(lines(breakText, false), QList<int>({2}));
    EXPECT_EQ(lines(breakText, true), QList<int>({2}));
    EXPECT_EQ(lines(execText, false), QList<int>({3}));

    // With the caret on a marked line, the mark's colours show rather than the caret line's.
    editor.SendScintilla(SB::SCI_SETCARETLINEVISIBLE, 1UL);
    editor.SetCaretXY({1, 3});
    editor.viewport()->repaint();
    EXPECT_EQ(editor.SendScintilla(SB::SCI_GETCARETLINEVISIBLE), 0);
    editor.SetCaretXY({1, 1});
    editor.viewport()->repaint();
    EXPECT_EQ(editor.SendScintilla(SB::SCI_GETCARETLINEVISIBLE), 1);

    // The marks go, and their colours with them.
    breakPoints.breaks.clear();
    debugger.line = -1;
    editor.viewport()->repaint();
    EXPECT_TRUE(lines(breakText, false).isEmpty());
    EXPECT_TRUE(lines(execText, false).isEmpty());
}

TEST_F(CoreEditorTest, AClickInTheGutterReportsTheLineButtonAndModifiers)
{
    SetText("a\nb\nc");
    QStringList clicks;
    editor.OnGutterOperation = [&](QObject*, int line, Qt::MouseButton button,
                                   Qt::KeyboardModifiers shift, bool dbl) {
        clicks << QString("%1 %2 %3 %4").arg(line).arg(button).arg(shift).arg(dbl);
    };
    const int height = static_cast<int>(editor.SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, height + height / 2));
    QTest::mouseClick(editor.viewport(), Qt::RightButton, Qt::ControlModifier,
                      QPoint(5, height / 2));
    // Below the last line, and in the fold band: no gutter operation.
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 10 * height));
    // The fold band is the margin after these three, so a point 3 pixels beyond their sum lies
    // inside it.
    const long foldLeft = editor.SendScintilla(SB::SCI_GETMARGINWIDTHN, 0L) +
                          editor.SendScintilla(SB::SCI_GETMARGINWIDTHN, 1L) +
                          editor.SendScintilla(SB::SCI_GETMARGINWIDTHN, 2L);
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(static_cast<int>(foldLeft) + 3, height / 2));
    EXPECT_EQ(
        clicks,
        QStringList({QString("2 %1 0 0").arg(Qt::LeftButton),
                     QString("1 %1 %2 0").arg(Qt::RightButton).arg(int(Qt::ControlModifier))}));
}

} // namespace
