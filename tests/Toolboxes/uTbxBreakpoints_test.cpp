// The breakpoints window over the debugger service's real list, with the editor service opening
// real files, keys and clicks on the real tree view, and a real debug session.
#include "Toolboxes/uTbxBreakpoints.h"

#include "Debugger/uSvcDebugger.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Services/EditorTestSupport.h"
#include "support/DebugTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

// Counts the paints of a widget that cover all of it, as a repaint of the whole editor does;
// the caret's blinking repaints only a sliver.
class TFullPaintCounter : public QObject
{
public:
    // Counting begins with construction, so a paint still pending from earlier changes would be
    // counted too; run the event loop before creating one.
    explicit TFullPaintCounter(QWidget* aWidget) : fWidget(aWidget)
    {
        aWidget->installEventFilter(this);
    }
    ~TFullPaintCounter() override
    {
        if (fWidget)
            fWidget->removeEventFilter(this);
    }
    int Count = 0;

protected:
    // The rectangle of a paint event bounds the region to be painted, so equality with the
    // widget's own rectangle means the paint spans the widget from corner to corner.
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override
    {
        if (aWatched == fWidget && aEvent->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(aEvent)->rect() == fWidget->rect())
            ++Count;
        // False lets the event go on to the widget, which still paints itself; true would swallow
        // the paint.
        return false;
    }

private:
    // Becomes null when the widget dies first, so the destructor does not touch a deleted object.
    QPointer<QWidget> fWidget;
};

class BreakpointsWindowTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        ASSERT_NE(TbxBreakpoints, nullptr);
        window = TbxBreakpoints;
        // The window alone in the dock area, tall enough to click its rows.
        for (QDockWidget* panel : form->findChildren<QDockWidget*>())
            if (panel != window->DockPanel())
                panel->hide();
        window->SetToolBoxVisible(true);
        form->resizeDocks({window->DockPanel()}, {300}, Qt::Vertical);
        // Window-scoped shortcuts work only in the active window.
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // The same list the debugger service works with, not a copy made for the test: what a test
        // adds here is what the window shows and what a session stops at.
        list = DebuggerService->BreakPoints();
    }
    void TearDown() override
    {
        // The list is reached through the debugger service, so it is emptied before the base
        // fixture and the service manager are taken down.
        list->Clear();
        EditorFixture::TearDown();
        // The tool-window tests of this program that run later expect no registry.
        FreeServiceManager();
    }

    QTreeView* View() const { return window->BreakPointsView; }

    QString Cell(int aRow, int aColumn) const
    {
        return View()->model()->index(aRow, aColumn).data().toString();
    }

    // The rows in the window's order, each as "file|line|passes|condition".
    QStringList Rows() const
    {
        QStringList rows;
        // Reads the model the view itself displays, so the row numbers follow the current sorting.
        // The four cells go into one arg() call, which fills the places in a single pass: a
        // condition that contained "%1" would stay as it is.
        for (int row = 0; row < View()->model()->rowCount(); ++row)
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(Cell(row, 0), Cell(row, 1), Cell(row, 2), Cell(row, 3));
        return rows;
    }

    // Only the file names, in the window's order.
    QStringList Files() const
    {
        QStringList files;
        for (int row = 0; row < View()->model()->rowCount(); ++row)
            files << Cell(row, 0);
        return files;
    }

    // Focuses the view on the row that shows aFile at aLine, as the user clicking it would.
    void FocusRow(const QString& aFile, int aLine)
    {
        // Matches on name and line together, because several breakpoints can share a file name.
        // The click lands on the line number column, since column 0 holds the check box.
        for (int row = 0; row < View()->model()->rowCount(); ++row)
            if (Cell(row, 0) == aFile && Cell(row, 1).toInt() == aLine) {
                const QModelIndex index = View()->model()->index(row, 1);
                // A row scrolled out of sight has a rectangle outside the viewport, and a click at
                // its centre would miss it.
                View()->scrollTo(index);
                QTest::mouseClick(View()->viewport(), Qt::LeftButton, {},
                                  View()->visualRect(index).center());
                // Gives the tree the keyboard focus, so that a Del or Enter sent next is handled
                // as the window's own key.
                View()->setFocus();
                TBreakpoint* focused = window->FocusedBreakpoint();
                EXPECT_TRUE(focused && focused->LineNo == aLine) << "the click missed the row";
                return;
            }
        // Records the failure without stopping the caller, so the test goes on with whatever row
        // was focused before.
        ADD_FAILURE() << "no row for " << qPrintable(aFile) << ":" << aLine;
    }

    void ClickHeader(int aColumn)
    {
        QHeaderView* header = View()->header();
        // The middle of the section keeps clear of its edges, where a press takes hold of the
        // resize handle instead of sorting. The viewport position already allows for horizontal
        // scrolling.
        const QPoint at(header->sectionViewportPosition(aColumn) + header->sectionSize(aColumn) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    // A click on the row's check box, where the user clicks it.
    void ClickCheckBox(int aRow)
    {
        // The style computes the box's place from the cell rectangle and the option's features.
        // Without the check indicator feature it would reserve no room for a box, and the click
        // would go astray.
        QStyleOptionViewItem option;
        option.initFrom(View());
        option.rect = View()->visualRect(View()->model()->index(aRow, 0));
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            View()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, View());
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, box.center());
    }

    static Qt::CheckState CheckOf(QTreeView* aView, int aRow)
    {
        // The check state belongs to column 0, next to the file name.
        return aView->model()->index(aRow, 0).data(Qt::CheckStateRole).value<Qt::CheckState>();
    }

    TTbxBreakpoints* window = nullptr;
    TBreakPoints* list = nullptr;
};

} // namespace

TEST_F(BreakpointsWindowTest, ShowsItsColumnsAndActionsAndStartsSortedByFileName)
{
    EXPECT_EQ(window->windowTitle(), "Breakpoints");
    QStringList headers;
    for (int c = 0; c < View()->model()->columnCount(); ++c)
        headers << View()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"Filename", "Line no", "Total passes", "Condition"}));
    EXPECT_EQ(window->SortColumn(), 0);
    EXPECT_EQ(window->SortDirection(), Qt::AscendingOrder);
    EXPECT_EQ(View()->header()->sortIndicatorSection(), 0);

    // Separators become "-", so the comparison covers the grouping of the menu as well as its
    // order.
    QStringList captions;
    for (QAction* action : window->BreakPointsPopupMenu->actions())
        captions << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(captions, QStringList({"&Properties... (DISABLED IN THIS RELEASE)", "-",
                                     "&Go to Source", "Enabled", "Delete", "-", "&Enable All",
                                     "&Disable All", "-", "Close", "Go to Editor"}));
    // Nothing is focused yet: the actions on the focused row are off.
    for (QAction* action :
         {window->actProperties, window->actGotoSource, window->actEnabled, window->actDelete})
        EXPECT_FALSE(action->isEnabled()) << qPrintable(action->objectName());

    // Added in reverse order and without a reload: the window has to pick up the additions and
    // sort them itself.
    list->Add(dir.filePath("b.py"), 4);
    list->Add(dir.filePath("a.py"), 9);
    EXPECT_EQ(Files(), QStringList({"a.py", "b.py"}));
}

TEST_F(BreakpointsWindowTest, ShowsEachBreakpointsCells)
{
    const struct
    {
        const char* Condition;
        int HitCount;
        const char* Text;
    } cases[] = {
        {"", 0, "Always"},
        {"", 2, "2 hits"},
        {"x > 1", 0, "x > 1"},
        {"x > 1", 2, "2 hits and if 'x > 1'"},
        // A count below 1 is no count.
        {"", -1, "Always"},
        {"y", -1, "y"},
    };
    // The hit count and the condition are combined into one text: 2 and "x > 1" give "2 hits and
    // if 'x > 1'", while either one alone is shown alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        list->Clear();
        TBreakpoint* b = list->Add(dir.filePath("sub/prog.py"), 14);
        b->Condition = c.Condition;
        b->HitcountToBreak = c.HitCount;
        // Differs from the hit counts in the table, so the third column is shown to hold the
        // passes made and not the count to break at.
        b->RuntimeHitCount = 5;
        window->SimpleReload();
        EXPECT_EQ(Rows(), QStringList({QStringLiteral("prog.py|14|5|%1").arg(c.Text)}));
        EXPECT_EQ(CheckOf(View(), 0), Qt::Checked);
    }
}

TEST_F(BreakpointsWindowTest, UncheckingARowDisablesItsBreakpointAndRepaintsTheEditor)
{
    TBufferPage* buffer = OpenFile("prog.py", "a = 1\nb = 2\nc = 3\n");
    ASSERT_NE(buffer, nullptr);
    TBreakpoint* b = list->Add(buffer->FileName(), 2);
    // Lets the repaint caused by adding the breakpoint happen now, before the counter below
    // exists.
    QApplication::processEvents();
    FocusRow("prog.py", 2);
    EXPECT_TRUE(window->actEnabled->isChecked());
    TFullPaintCounter paints(buffer->Memo()->viewport());

    ClickCheckBox(0);
    EXPECT_FALSE(b->Enabled);
    EXPECT_EQ(CheckOf(View(), 0), Qt::Unchecked);
    EXPECT_FALSE(window->actEnabled->isChecked());
    // update requests are painted from the event loop, after the click has returned. The wait ends
    // with the first full paint, and five seconds is only its limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.Count > 0; }, 5000));

    ClickCheckBox(0);
    EXPECT_TRUE(b->Enabled);
    EXPECT_TRUE(window->actEnabled->isChecked());
    // The check box follows the action too.
    window->actEnabled->trigger();
    EXPECT_FALSE(b->Enabled);
    EXPECT_EQ(CheckOf(View(), 0), Qt::Unchecked);
}

TEST_F(BreakpointsWindowTest, AHeaderClickSortsByItsColumnAndASecondReversesIt)
{
    // Each column orders the three differently; the file names differ in case and lie in
    // folders that would order them otherwise.
    TBreakpoint* a = list->Add(dir.filePath("z/a.py"), 30);
    TBreakpoint* b = list->Add(dir.filePath("a/C.py"), 10);
    TBreakpoint* c = list->Add(dir.filePath("m/b.py"), 20);
    a->RuntimeHitCount = 3;
    // Tells numbers from text: passes of 1, 3 and 12 sort as b.py, a.py, C.py, whereas as text
    // "12" would come before "3" and put C.py in the middle.
    b->RuntimeHitCount = 12;
    c->RuntimeHitCount = 1;
    a->Condition = "Beta";
    b->Condition = "gamma";
    c->Condition = "alpha";
    window->Reload();
    // A case-sensitive order would put C.py first, and an order by full path would give C.py,
    // b.py, a.py, after the folders a, m and z.
    EXPECT_EQ(Files(), QStringList({"a.py", "b.py", "C.py"}));

    const struct
    {
        int Column;
        QStringList First;
        QStringList Second;
    } cases[] = {
        // Already sorted by file name, so the first click reverses.
        {0, {"C.py", "b.py", "a.py"}, {"a.py", "b.py", "C.py"}},
        {1, {"C.py", "b.py", "a.py"}, {"a.py", "b.py", "C.py"}},
        {2, {"b.py", "a.py", "C.py"}, {"C.py", "a.py", "b.py"}},
        {3, {"b.py", "a.py", "C.py"}, {"C.py", "a.py", "b.py"}},
        {1, {"C.py", "b.py", "a.py"}, {"a.py", "b.py", "C.py"}},
    };
    // The cases build on each other's sorting. Each ends with its column reversed, except the
    // first, which returns to ascending; a click on another column starts ascending again. Column
    // 1 comes twice to show that its earlier descending order is not remembered.
    for (const auto& s : cases) {
        SCOPED_TRACE(s.Column);
        ClickHeader(s.Column);
        EXPECT_EQ(Files(), s.First);
        EXPECT_EQ(View()->header()->sortIndicatorSection(), s.Column);
        ClickHeader(s.Column);
        EXPECT_EQ(Files(), s.Second);
        EXPECT_EQ(View()->header()->sortIndicatorOrder(), window->SortDirection());
    }

    // A reload keeps the order.
    ClickHeader(2);
    // The count is set after Add has returned, so the reload has to sort anew: 7 passes fall
    // between the 3 of a.py and the 12 of C.py.
    list->Add(dir.filePath("d.py"), 1)->RuntimeHitCount = 7;
    window->SimpleReload();
    EXPECT_EQ(Files(), QStringList({"b.py", "a.py", "d.py", "C.py"}));
}

TEST_F(BreakpointsWindowTest, DeleteEnableAllAndDisableAll)
{
    TBufferPage* buffer = OpenFile("prog.py", "a = 1\nb = 2\nc = 3\n");
    const QString file = buffer->FileName();
    for (int line : {1, 2, 3})
        list->Add(file, line);
    window->SortByColumn(1);
    FocusRow("prog.py", 2);

    QTest::keyClick(View(), Qt::Key_Delete);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->FindBreakPoint(file, 2), nullptr);
    EXPECT_EQ(Rows(), QStringList({"prog.py|1|0|Always", "prog.py|3|0|Always"}));
    // The next row takes the focus, so Del goes on deleting.
    ASSERT_NE(window->FocusedBreakpoint(), nullptr);
    EXPECT_EQ(window->FocusedBreakpoint()->LineNo, 3);

    // In the editor Del is the editor's.
    buffer->Memo()->setFocus();
    QTest::keyClick(buffer->Memo(), Qt::Key_Delete);
    EXPECT_EQ(list->Count(), 2);

    window->actDisableAll->trigger();
    for (int i = 0; i < list->Count(); ++i)
        EXPECT_FALSE(list->GetBreakpoint(i)->Enabled);
    EXPECT_EQ(CheckOf(View(), 0), Qt::Unchecked);
    EXPECT_EQ(CheckOf(View(), 1), Qt::Unchecked);
    window->actEnableAll->trigger();
    for (int i = 0; i < list->Count(); ++i)
        EXPECT_TRUE(list->GetBreakpoint(i)->Enabled);
    EXPECT_EQ(CheckOf(View(), 1), Qt::Checked);

    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_Delete);
    QTest::keyClick(View(), Qt::Key_Delete);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(View()->model()->rowCount(), 0);
    EXPECT_FALSE(window->actDelete->isEnabled());
}

TEST_F(BreakpointsWindowTest, GoToSourceOpensTheFileAtTheLine)
{
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << QStringLiteral("x%1 = %1").arg(i);
    const QString target = Write("target.py", lines.join('\n').toUtf8() + "\n");
    // Opened before the jump so that another file is active, and the target becoming active is the
    // work of the Enter key.
    OpenFile("other.py", "other = 1\n");
    list->Add(target, 150);
    FocusRow("target.py", 150);

    QTest::keyClick(View(), Qt::Key_Return);
    ASSERT_NE(EditorService->ActiveBuffer(), nullptr);
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), target);
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretXY(), QPoint(1, 150));

    // A double click does the same.
    EditorService->Open(dir.filePath("other.py"), TOpenOptions());
    // The line number cell again, so the double click does not touch the check box.
    const QRect cell = View()->visualRect(View()->model()->index(0, 1));
    QTest::mouseDClick(View()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), target);

    // Enter in the editor is the editor's.
    TCoreEditorControl* memo = EditorService->ActiveBuffer()->Memo();
    memo->setFocus();
    memo->SetCaretXY({1, 10});
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(memo->CaretXY(), QPoint(1, 11));
}

TEST_F(BreakpointsWindowTest, FollowsChangesMadeToTheListElsewhere)
{
    TBufferPage* buffer = OpenFile("prog.py", "a = 1\nb = 2\nc = 3\n");
    const QString file = buffer->FileName();

    // Toggle adds a breakpoint where the line has none and removes the one it finds, so the same
    // call serves below for both.
    list->Toggle(file, 3);
    EXPECT_EQ(Rows(), QStringList({"prog.py|3|0|Always"}));
    list->Toggle(file, 1);
    window->SortByColumn(1);
    EXPECT_EQ(Rows(), QStringList({"prog.py|1|0|Always", "prog.py|3|0|Always"}));
    FocusRow("prog.py", 3);

    // The focused breakpoint stays focused while others come and go.
    list->Toggle(file, 2);
    EXPECT_EQ(Rows(),
              QStringList({"prog.py|1|0|Always", "prog.py|2|0|Always", "prog.py|3|0|Always"}));
    ASSERT_NE(window->FocusedBreakpoint(), nullptr);
    EXPECT_EQ(window->FocusedBreakpoint()->LineNo, 3);
    list->Toggle(file, 1);
    EXPECT_EQ(window->FocusedBreakpoint()->LineNo, 3);

    // Through the main action, as from the editor.
    buffer->Memo()->SetCaretXY({1, 2});
    list->Toggle(buffer->FileName(), buffer->Memo()->CaretY());
    EXPECT_EQ(Rows(), QStringList({"prog.py|3|0|Always"}));

    // A new name shows at once, though the list announces nothing.
    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("renamed.py")));
    EXPECT_EQ(Rows(), QStringList({"renamed.py|3|0|Always"}));

    // A file closed outside a project takes its breakpoints along.
    EditorService->CloseAllPages();
    EXPECT_EQ(View()->model()->rowCount(), 0);
    EXPECT_EQ(window->FocusedBreakpoint(), nullptr);
    EXPECT_FALSE(window->actGotoSource->isEnabled());
}

TEST_F(BreakpointsWindowTest, PropertiesEditsTheFocusedBreakpointInTheDialog)
{
    list->Add(dir.filePath("prog.py"), 5);
    FocusRow("prog.py", 5);
    ASSERT_TRUE(window->actProperties->isEnabled());

    bool typed = false;
    // trigger() does not return while the modal dialog is open, so the typing is queued beforehand
    // and runs in the dialog's own event loop.
    QTimer::singleShot(0, [&typed] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Breakpoint Properties");
        // The fields are found by object name; renaming them in the dialog makes these lookups
        // return null.
        auto* condition = dialog->findChild<QLineEdit*>("edCondition");
        auto* hitCount = dialog->findChild<QLineEdit*>("edHitCount");
        ASSERT_NE(condition, nullptr);
        ASSERT_NE(hitCount, nullptr);
        EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QPushButton*>("OKButton"));
        QTest::keyClicks(condition, "n > 2");
        // Selecting first makes the typed 4 replace the field's content instead of joining it.
        hitCount->selectAll();
        QTest::keyClicks(hitCount, "4");
        typed = true;
        QTest::mouseClick(dialog->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    });
    window->actProperties->trigger();
    // A fatal assertion inside the lambda leaves only the lambda, so this flag proves that it got
    // as far as pressing OK.
    EXPECT_TRUE(typed);
    EXPECT_EQ(Rows(), QStringList({"prog.py|5|0|4 hits and if 'n > 2'"}));
}

// ---- With a real debug session -----------------------------------------------------------------

namespace {

class BreakpointsWindowSession : public BreakpointsWindowTest
{
protected:
    void SetUp() override
    {
        BreakpointsWindowTest::SetUp();
        // AppPaths outlives the test, so its helper folder is saved before the preparation and put
        // back in TearDown for the tests that follow.
        fHelperFolder = AppPaths.HelperFolder;
        PrepareMachinePythonDebugging();
        ASSERT_NE(DebuggerService->DebuggerOptions()->Port, 0);
    }
    void TearDown() override
    {
        // A test that failed halfway can leave the debugger running or stopped at a line. The
        // session is ended first, while the list and the services it uses still exist.
        if (DebuggerService->State() != dsOffline)
            DebuggerService->Reset();
        AppPaths.HelperFolder = fHelperFolder;
        BreakpointsWindowTest::TearDown();
    }

    static bool WaitBroken()
    {
        // qWaitFor keeps the event loop turning while it polls, so the session can make progress.
        // It returns as soon as the condition holds, and false after 30 seconds.
        return QTest::qWaitFor([] { return DebuggerService->IsBroken(); }, 30000);
    }
    static bool WaitOffline()
    {
        return QTest::qWaitFor([] { return DebuggerService->State() == dsOffline; }, 30000);
    }
    static int StoppedAt()
    {
        TCallStack* stack = DebuggerService->Callstack();
        // An empty stack gives 0, which cannot be mistaken for a stop because lines count from 1.
        return stack->Count() > 0 ? stack->GetItem(0)->LineNo : 0;
    }

    QString fHelperFolder;
};

} // namespace

TEST_F(BreakpointsWindowSession, TheSessionStopsAtACheckedRowAndNotAtAnUncheckedOne)
{
    TBufferPage* buffer = OpenFile("loop.py", "total = 0\n"          // 1
                                              "for i in range(3):\n" // 2
                                              "    total += i\n"     // 3
                                              "print(total)\n");     // 4
    const QString file = buffer->FileName();
    list->Add(file, 3);
    list->Add(file, 4);
    window->SortByColumn(1);
    // Unchecked in the window: the debugger is not to stop there.
    ClickCheckBox(1);
    ASSERT_FALSE(list->FindBreakPoint(file, 4)->Enabled);

    DebuggerService->StartDebugging(wtrAuto_Debug);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(WaitBroken());
        EXPECT_EQ(StoppedAt(), 3);
        // Each stop shows the passes so far; the unchecked breakpoint is never passed.
        EXPECT_EQ(Rows(), QStringList({QStringLiteral("loop.py|3|%1|Always").arg(pass),
                                       "loop.py|4|0|Always"}));
        DebuggerService->ResumeDebugging();
    }
    ASSERT_TRUE(WaitOffline());
}
