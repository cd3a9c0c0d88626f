// The call-stack and threads windows over the debugger service's real models, filled by a real
// debug session of a small program (the machine's Python, the debugger script over sockets on
// 127.0.0.1), with the editor service opening the frames.
#include "Toolboxes/uTbxCallStack.h"

#include "Debugger/uSvcDebugger.h"
#include "Editor/ThemeStyle.h"
#include "Services/EditorTestSupport.h"
#include "Services/uGUIThemes.h"
#include "Toolboxes/uTbxThreads.h"
#include "Toolboxes/uTbxWatches.h"
#include "support/DebugTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <vector>

namespace {

// A generous bound on every wait: a loaded machine starts interpreters slowly.
constexpr int kWait = 30000;

// Gives each test the call-stack window and the service's call stack behind it. Frames arrive in
// one of two ways: from a real debug session, or straight through LoadFrames when a test only
// needs rows. Both end in the same model, so the checks on the view are the same.
class CallStackWindowTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: the window and service globals used below are only
        // read and checked after it.
        EditorFixture::SetUp();
        ASSERT_NE(tbxCallStack, nullptr);
        window = tbxCallStack;
        stack = DebuggerService->Callstack();
        // The window must show the very object the tests load, otherwise filling `stack` would
        // change nothing in the view.
        ASSERT_EQ(window->CallStack(), stack);
        window->SetToolBoxVisible(true);
        // Keyboard focus and shortcuts need an active window in Qt. Without this wait the Return
        // key tests could send their key before the form is able to react to it.
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT in the middle of a session leaves the debugger
        // running, so the session is ended before its lists are emptied.
        if (DebuggerService->State() != dsOffline)
            DebuggerService->Reset();
        // Breakpoints, watches and frames belong to the service, so they are cleared while it
        // still exists: the base tear-down and FreeServiceManager come afterwards.
        DebuggerService->BreakPoints()->Clear();
        DebuggerService->Watches()->Clear(true);
        stack->Clear();
        EditorFixture::TearDown();
        // The tool-window tests of this program that run later expect no registry.
        FreeServiceManager();
    }

    QTreeView* View() const { return window->CallStackView; }

    // What a view shows: its cells joined by "|", one string per row.
    static QStringList Rows(const QTreeView* aView)
    {
        QStringList rows;
        const QAbstractItemModel* model = aView->model();
        // Walks top-level rows only. An empty cell still gets its separator, so a watch "a + b"
        // without a value reads "a + b|" and differs from one whose column is absent.
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            rows << cells.join('|');
        }
        return rows;
    }

    // Fills the call stack without a debugger. The tuples are name, line and file, and their order
    // becomes the row order. Ownership of the new items passes to the call stack with the move.
    void LoadFrames(const QList<std::tuple<QString, int, QString>>& aFrames)
    {
        std::vector<std::unique_ptr<TCallStackItem>> items;
        for (const auto& [name, line, file] : aFrames)
            items.push_back(std::make_unique<TCallStackItem>(name, line, file));
        stack->Load(std::move(items));
    }

    // Sets both things a jump by keyboard depends on: the focus, which decides where the key goes,
    // and the current row, which decides the frame.
    void FocusRow(int aRow)
    {
        View()->setFocus();
        View()->setCurrentIndex(View()->model()->index(aRow, 0));
    }

    // Gives an empty string when no buffer is active, so a comparison fails with a readable
    // message instead of dereferencing null.
    static QString ActiveFile()
    {
        TBufferPage* buffer = EditorService->ActiveBuffer();
        return buffer ? buffer->FileName() : QString();
    }

    static QPoint ActiveCaret()
    {
        TBufferPage* buffer = EditorService->ActiveBuffer();
        return buffer ? buffer->Memo()->CaretXY() : QPoint();
    }

    TtbxCallStack* window = nullptr;
    TCallStack* stack = nullptr;
};

} // namespace

TEST_F(CallStackWindowTest, HasItsColumnsAndMenu)
{
    EXPECT_EQ(window->ToolBoxCaption(), "Call Stack");
    const QAbstractItemModel* model = View()->model();
    ASSERT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Frame");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Line");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "File");
    EXPECT_EQ(View()->header()->sectionResizeMode(2), QHeaderView::Stretch);
    EXPECT_EQ(window->actJumpToSrc->objectName(), "actJumpToSrc");
    EXPECT_EQ(window->actJumpToSrc->shortcut(), QKeySequence(Qt::Key_Return));
    QStringList captions;
    // Separators are written as "-", so the comparison also fixes where the groups of the menu are
    // divided.
    for (QAction* action : window->pmCallStack->actions())
        captions << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(captions, QStringList({"Jump to Source", "-", "Close", "Go to Editor"}));
    EXPECT_EQ(window->pmCallStack->defaultAction(), window->actJumpToSrc);

    ASSERT_NE(tbxThreads, nullptr);
    EXPECT_EQ(tbxThreads->ToolBoxCaption(), "Threads");
    ASSERT_EQ(tbxThreads->ThreadsView->model()->columnCount(), 1);
    // The header ends with a space and the comparison is exact.
    EXPECT_EQ(tbxThreads->ThreadsView->model()->headerData(0, Qt::Horizontal).toString(),
              "Thread ");
    captions.clear();
    for (QAction* action : tbxThreads->pmThreads->actions())
        captions << action->text();
    EXPECT_EQ(captions, QStringList({"Close", "Go to Editor"}));
}

TEST_F(CallStackWindowTest, ABreakFillsTheCallStackAndTheWatchValuesAndTheEndClearsThem)
{
    TBufferPage* buffer = OpenFile("prog.py", DebugSampleProgram);
    ASSERT_NE(buffer, nullptr);
    const QString file = buffer->FileName();
    ASSERT_NE(PrepareMachinePythonDebugging(), nullptr);
    ASSERT_NE(DebuggerService->DebuggerOptions()->Port, 0);
    DebuggerService->BreakPoints()->Add(file, 2);
    DebuggerService->Watches()->Add(QStringList({"a + b", "x"}));

    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(QTest::qWaitFor([] { return DebuggerService->IsBroken(); }, kWait));
    // The innermost frame comes first: row 0 is where execution stopped, row 1 is its caller.
    EXPECT_EQ(Rows(View()), QStringList({"add|2|" + file, "<module>|6|" + file}));
    EXPECT_EQ(Rows(tbxWatches->WatchesView), QStringList({"a + b|3", "x|1"}));

    // The caller's frame opens at its line, first column.
    buffer->Memo()->SetCaretXY({3, 1});
    FocusRow(1);
    ASSERT_TRUE(window->actJumpToSrc->isEnabled());
    QTest::keyClick(View(), Qt::Key_Return);
    EXPECT_EQ(ActiveFile(), file);
    EXPECT_EQ(ActiveCaret(), QPoint(1, 6));

    // Leaving the break empties the list; the end keeps the expressions without values.
    DebuggerService->ResumeDebugging();
    // The program may still be running or may already have ended when this wait returns. The two
    // checks that follow hold in either state.
    ASSERT_TRUE(QTest::qWaitFor([] { return !DebuggerService->IsBroken(); }, kWait));
    EXPECT_EQ(View()->model()->rowCount(), 0);
    EXPECT_FALSE(window->actJumpToSrc->isEnabled());
    // Watch values and threads are checked only once the session is offline, since the process
    // ends on its own time.
    ASSERT_TRUE(QTest::qWaitFor([] { return DebuggerService->State() == dsOffline; }, kWait));
    EXPECT_EQ(stack->Count(), 0);
    EXPECT_EQ(View()->model()->rowCount(), 0);
    EXPECT_EQ(Rows(tbxWatches->WatchesView), QStringList({"a + b|", "x|"}));
    EXPECT_EQ(tbxThreads->ThreadsView->model()->rowCount(), 0);
}

TEST_F(CallStackWindowTest, JumpToSourceOpensRealFilesAndLeavesTheEditorForGeneratedCode)
{
    const QString first = Write("first.py", "a = 1\nb = 2\nc = 3\n");
    const QString second = Write("second.py", "x = 1\ny = 2\nz = 3\nw = 4\n");
    ASSERT_TRUE(EditorService->Open(first, TOpenOptions()));
    EditorService->ActiveBuffer()->Memo()->SetCaretXY({2, 2});
    // One frame has a file on disk; the other two carry names in angle brackets, as Python reports
    // for code that has no source file to open.
    LoadFrames({{"f", 4, second}, {"<module>", 1, "<string>"}, {"g", 2, "<frozen runpy>"}});
    ASSERT_EQ(View()->model()->rowCount(), 3);

    // The rows without a real file come first, while first.py is still active with its caret at
    // (2, 2), and must leave both alone. Row 0 comes last because it switches to second.py at (1,
    // 4); run earlier, it would change what the other cases have to find.
    const struct
    {
        int Row;
        QString File;
        QPoint Caret;
    } cases[] = {
        {1, first, {2, 2}},
        {2, first, {2, 2}},
        {0, second, {1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        // visualRect answers in viewport coordinates, so the click goes to the viewport and not to
        // the view. The press also makes the row current, and the jump takes its frame from there.
        QTest::mouseDClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                           View()->visualRect(View()->model()->index(c.Row, 1)).center());
        EXPECT_EQ(View()->currentIndex().row(), c.Row);
        EXPECT_EQ(ActiveFile(), c.File);
        EXPECT_EQ(ActiveCaret(), c.Caret);
    }
}

TEST_F(CallStackWindowTest, WithoutAFocusedRowNothingJumps)
{
    const QString first = Write("first.py", "a = 1\nb = 2\n");
    ASSERT_TRUE(EditorService->Open(first, TOpenOptions()));
    LoadFrames({{"f", 2, Write("other.py", "x = 1\ny = 2\n")}});
    // Loading frames selects none of them. This is the starting state the test needs, so it is
    // asserted before the clicks.
    ASSERT_FALSE(View()->currentIndex().isValid());
    EXPECT_FALSE(window->actJumpToSrc->isEnabled());
    // The list has a single row at the top, so a point five pixels above the bottom edge falls on
    // empty space.
    QTest::mouseDClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(10, View()->viewport()->height() - 5));
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_Return);
    EXPECT_EQ(ActiveFile(), first);
}

TEST_F(CallStackWindowTest, EnterOutsideTheWindowIsNotItsOwn)
{
    TBufferPage* buffer = OpenFile("a.py", "ab\n");
    ASSERT_NE(buffer, nullptr);
    LoadFrames({{"f", 1, Write("other.py", "x = 1\n")}});
    // A frame is current, so a jump would be possible. From here on only the keyboard focus
    // decides whether Return triggers it.
    FocusRow(0);
    ASSERT_NE(tbxWatches, nullptr);
    tbxWatches->SetToolBoxVisible(true);
    tbxWatches->WatchesView->setFocus();
    QTest::keyClick(tbxWatches->WatchesView, Qt::Key_Return);
    EXPECT_EQ(ActiveFile(), buffer->FileName());
    TCoreEditorControl* memo = buffer->Memo();
    memo->setFocus();
    // Column 2 lies between the two letters, so Return turns "ab" into "a" and "b" on separate
    // lines. The changed text shows the key reached the editor and was not swallowed by the
    // window's shortcut.
    memo->SetCaretXY({2, 1});
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(ActiveFile(), buffer->FileName());
    EXPECT_EQ(memo->AllText(), "a\nb\n");
}

TEST_F(CallStackWindowTest, ClearEmptiesTheCallStackAndTheList)
{
    LoadFrames({{"f", 1, "a.py"}, {"g", 2, "b.py"}});
    EXPECT_EQ(Rows(View()), QStringList({"f|1|a.py", "g|2|b.py"}));
    // Makes a row current first, so that the disabled action at the end is an effect of Clear and
    // not just the state after loading.
    FocusRow(1);
    window->Clear();
    EXPECT_EQ(stack->Count(), 0);
    EXPECT_EQ(View()->model()->rowCount(), 0);
    EXPECT_FALSE(window->actJumpToSrc->isEnabled());
}

TEST_F(CallStackWindowTest, TheThreadsWindowMarksTheActiveThread)
{
    TThreads* threads = DebuggerService->Threads();
    // The leading pair gives no row of its own; the three entries after it give one row each, and
    // the second carries the "(current)" mark.
    threads->LoadFromString("1,1;6,0x7f01;6,0x7f02;6,0x7f03;");
    EXPECT_EQ(Rows(tbxThreads->ThreadsView), QStringList({"0x7f01", "0x7f02(current)", "0x7f03"}));
    threads->Clear();
    EXPECT_EQ(tbxThreads->ThreadsView->model()->rowCount(), 0);
}

TEST_F(CallStackWindowTest, TheListsTakeTheToolWindowColoursOfTheTheme)
{
    TIDEThemes* themes = AppOptions->Themes();
    TIDETheme* theme = themes->CreateNewTheme("panels", themes->FindTheme("default theme"));
    TceThemeStyle* style = theme->FindStyle("Toolwindow.Content");
    ASSERT_NE(style, nullptr);
    // The style is changed before the theme becomes current, so the switch hands the lists
    // finished colours. The three channels differ by one, which makes a swap of red and blue
    // visible.
    style->SetBgColor(RGBColor(0x20, 0x21, 0x22));
    style->Font().Color = RGBColor(0xE0, 0xE1, 0xE2);
    themes->SetCurrentTheme(theme);
    ASSERT_NE(tbxWatches, nullptr);
    ASSERT_NE(tbxThreads, nullptr);
    for (QTreeView* view : {View(), tbxWatches->WatchesView, tbxThreads->ThreadsView}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_EQ(view->palette().color(QPalette::Base), QColor(0x20, 0x21, 0x22));
        EXPECT_EQ(view->palette().color(QPalette::Text), QColor(0xE0, 0xE1, 0xE2));
    }
}
