// The watches window over the debugger service's real watch list, with the editor service's
// real editor controls beside it and scripted input boxes.
#include "Toolboxes/uTbxWatches.h"

#include "Debugger/uSvcDebugger.h"
#include "Services/EditorTestSupport.h"
#include "support/TestPrompts.h"
#include "uMainDataModule.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace {

// Works on the watch list of the debugger service itself, so changes made through the window and
// changes made to the list directly meet in the same object. Input boxes are answered by scripted
// prompts.
class WatchesWindowTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        ASSERT_NE(tbxWatches, nullptr);
        window = tbxWatches;
        watches = DebuggerService->Watches();
        ASSERT_EQ(window->Watches(), watches);
        window->SetToolBoxVisible(true);
        QApplication::setActiveWindow(form.get());
        // Focus and shortcuts need an active window, and activation may take a few rounds of the
        // event loop.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override
    {
        // With true the expressions go too, not just their values. It runs before the base fixture
        // goes down, while the list still exists.
        watches->Clear(true);
        EditorFixture::TearDown();
        // The tool-window tests of this program that run later expect no registry.
        FreeServiceManager();
    }

    QTreeView* View() const { return window->WatchesView; }

    // What the view shows: one "expression = value" per row.
    QStringList Rows() const
    {
        // A watch without a value ends in "= " with nothing behind it, which is how the tests see
        // that a value was dropped.
        QStringList rows;
        const QAbstractItemModel* model = View()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString() + " = " +
                        model->index(row, 1).data().toString();
        return rows;
    }

    // Making a row current is also what enables the edit and delete actions.
    void FocusRow(int aRow)
    {
        View()->setFocus();
        View()->setCurrentIndex(View()->model()->index(aRow, 0));
    }

    // The centre of a row's cell in the view's viewport.
    QPoint CellCentre(int aRow, int aColumn) const
    {
        return View()->visualRect(View()->model()->index(aRow, aColumn)).center();
    }

    // Not owned by the fixture. TearDown reaches for the list instead, since a test may delete the
    // window.
    TtbxWatches* window = nullptr;
    TWatches* watches = nullptr;
    // An answer is queued before the action that opens the box, and Requests() keeps the boxes of
    // the whole test in order.
    TTestPrompts prompts;
};

// A drop of text onto the list, the way Qt delivers a drag's events to the view. The editor
// control offers a move or a copy; Shift proposes the move.
bool DropText(QWidget* aTarget, const QString& aText)
{
    QMimeData data;
    data.setText(aText);
    const QPointF where = aTarget->rect().center();
    // With both actions offered, Shift makes Qt propose the move, the case in which the target has
    // to choose the copy itself.
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::ShiftModifier);
    QApplication::sendEvent(aTarget, &enter);
    // Qt sends no drop to a widget that refused the drag on entering, so the helper stops here as
    // well.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(where, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::ShiftModifier);
    EXPECT_EQ(drop.dropAction(), Qt::MoveAction) << "the move proposed";
    QApplication::sendEvent(aTarget, &drop);
    // The target must turn the move into a copy, because after a move the source would delete the
    // dragged text from the editor.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    return drop.isAccepted();
}

} // namespace

// The shortcuts are the ordinary ones for selecting and deleting text, so their context is checked
// as well: they apply only while the window or a child of it has the focus.
TEST_F(WatchesWindowTest, HasItsColumnsActionsAndMenu)
{
    EXPECT_EQ(window->ToolBoxCaption(), "Watches");
    const QAbstractItemModel* model = View()->model();
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Watch name");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Value");
    EXPECT_EQ(View()->header()->sectionResizeMode(1), QHeaderView::Stretch);

    const struct
    {
        QAction* Action;
        const char* Name;
        const char* Caption;
        QKeySequence Key;
    } actions[] = {
        {window->actAdd, "actAdd", "Add", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {window->actEdit, "actEdit", "Edit", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {window->actDelete, "actDelete", "Delete", QKeySequence(Qt::Key_Delete)},
        {window->actDeleteAll, "actDeleteAll", "Delete All", QKeySequence()},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.Name);
        EXPECT_EQ(a.Action->objectName(), a.Name);
        EXPECT_EQ(a.Action->text(), a.Caption);
        EXPECT_EQ(a.Action->shortcut(), a.Key);
        EXPECT_EQ(a.Action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
    QStringList captions;
    // Separators have no caption and are written as "-", so the grouping of the menu is compared
    // too.
    for (QAction* action : window->pmWatches->actions())
        captions << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(captions, QStringList({"Add", "Edit", "-", "Delete", "Delete All", "-", "Close",
                                     "Go to Editor"}));
    // The tool bar starts hidden, yet holds the four actions.
    EXPECT_TRUE(window->ToolBar->isHidden());
    EXPECT_EQ(window->ToolBar->actions().size(), 4);
}

TEST_F(WatchesWindowTest, DoubleClickAddsInAnEmptyWindowAndEditsTheFocusedRow)
{
    // The box opens and closes within the double click, so its answer has to be queued first.
    prompts.AnswerText("x + 1");
    QTest::mouseDClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests()[0].Kind, pkInput);
    EXPECT_EQ(prompts.Requests()[0].Title, "Add new watch");
    EXPECT_EQ(prompts.Requests()[0].Text, "Enter an expression:");
    EXPECT_EQ(prompts.Requests()[0].Value, "");
    EXPECT_EQ(Rows(), QStringList({"x + 1 = "}));

    // Gives the watch a value, so that the edit can be seen to drop it.
    watches->SetValue(0, "2");
    prompts.AnswerText("x + 2");
    // The click lands in the value column: the whole row opens the edit box, which starts with the
    // expression and not the value.
    QTest::mouseDClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(0, 1));
    ASSERT_EQ(prompts.Requests().size(), 2);
    EXPECT_EQ(prompts.Requests()[1].Title, "Edit watch");
    EXPECT_EQ(prompts.Requests()[1].Text, "Enter an expression:");
    EXPECT_EQ(prompts.Requests()[1].Value, "x + 1");
    // A new expression has no value until the next break.
    EXPECT_EQ(Rows(), QStringList({"x + 2 = "}));

    // Empty space below the rows adds a watch even while a row has the focus.
    ASSERT_TRUE(View()->currentIndex().isValid());
    prompts.AnswerText("y");
    // Five pixels above the lower edge of the viewport, well below the single row.
    QTest::mouseDClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(20, View()->viewport()->height() - 5));
    ASSERT_EQ(prompts.Requests().size(), 3);
    EXPECT_EQ(prompts.Requests()[2].Title, "Add new watch");
    EXPECT_EQ(Rows(), QStringList({"x + 2 = ", "y = "}));
}

// Sends the keys to the view, as a user would, and checks both the rows shown and the list behind
// them.
TEST_F(WatchesWindowTest, TheKeysAddEditAndDeleteWatchesInTheListAndTheView)
{
    View()->setFocus();
    ASSERT_TRUE(View()->hasFocus());
    // Without a current row there is nothing to edit or delete, so both actions are disabled.
    EXPECT_FALSE(window->actEdit->isEnabled());
    EXPECT_FALSE(window->actDelete->isEnabled());

    prompts.AnswerText("a");
    QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
    prompts.AnswerText("b");
    QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
    // An empty or cancelled answer adds nothing.
    prompts.AnswerText("");
    QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
    prompts.AnswerCancel();
    QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Rows(), QStringList({"a = ", "b = "}));
    EXPECT_EQ(watches->GetWatch(1), "b");

    // Values are set so that the two edits below can be told apart: an unchanged expression keeps
    // its value, a new one loses it.
    watches->SetValue(0, "1");
    watches->SetValue(1, "2");
    FocusRow(1);
    EXPECT_TRUE(window->actEdit->isEnabled());
    EXPECT_TRUE(window->actDelete->isEnabled());
    // The same answer changes nothing, so the value stays.
    prompts.AnswerText("b");
    QTest::keyClick(View(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(Rows(), QStringList({"a = 1", "b = 2"}));
    prompts.AnswerText("b * 2");
    QTest::keyClick(View(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(Rows(), QStringList({"a = 1", "b * 2 = "}));
    EXPECT_EQ(watches->GetWatch(1), "b * 2");

    // The first row is deleted, so the remaining watch moves up to index 0 in the list and in the
    // view.
    FocusRow(0);
    QTest::keyClick(View(), Qt::Key_Delete);
    EXPECT_EQ(Rows(), QStringList({"b * 2 = "}));
    EXPECT_EQ(watches->Count(), 1);
}

TEST_F(WatchesWindowTest, DeleteAllEmptiesTheListAndTheView)
{
    watches->Add(QStringList({"a", "b", "c"}));
    FocusRow(1);
    // Triggered directly, as this action has no shortcut. It takes all the watches, whichever row
    // is current.
    window->actDeleteAll->trigger();
    EXPECT_EQ(watches->Count(), 0);
    EXPECT_EQ(View()->model()->rowCount(), 0);
    EXPECT_FALSE(window->actEdit->isEnabled());
    EXPECT_FALSE(window->actDelete->isEnabled());
}

// The changes are made on the list and not through the window's actions, so the view can learn of
// them only from the list.
TEST_F(WatchesWindowTest, TheViewFollowsEveryChangeOfTheList)
{
    // Each case starts from a = 1, b = 2, c = 3. Change drops the value of its own watch alone,
    // and Clear(false) drops the values but keeps the expressions.
    const struct
    {
        const char* Name;
        std::function<void(TWatches*)> Change;
        QStringList Rows;
    } cases[] = {
        {"values arrive",
         [](TWatches* w) { w->SetValue(2, "'z'"); },
         {"a = 1", "b = 2", "c = 'z'"}},
        {"the middle one goes", [](TWatches* w) { w->Remove(1); }, {"a = 1", "c = 3"}},
        {"one is changed",
         [](TWatches* w) { w->Change(0, "a + 1"); },
         {"a + 1 = ", "b = 2", "c = 3"}},
        {"the session ends", [](TWatches* w) { w->Clear(false); }, {"a = ", "b = ", "c = "}},
        {"all go", [](TWatches* w) { w->Clear(true); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        watches->Clear(true);
        watches->Add(QStringList({"a", "b", "c"}));
        for (int i = 0; i < 3; ++i)
            watches->SetValue(i, QString::number(i + 1));
        c.Change(watches);
        EXPECT_EQ(Rows(), c.Rows);
    }
}

// Text typed into the value cell replaces the expression as well: "count" entered in column 1
// gives "count = ", not a new value for b.
TEST_F(WatchesWindowTest, EditingEitherCellInPlaceReplacesTheExpression)
{
    const struct
    {
        int Column;
        const char* Typed;
        QStringList Rows;
    } cases[] = {
        {0, "total", {"a = 1", "total = "}},
        {1, "count", {"a = 1", "count = "}},
        // The editor closed with the text it opened with changes nothing.
        {0, nullptr, {"a = 1", "b = 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Column);
        watches->Clear(true);
        watches->Add(QStringList({"a", "b"}));
        watches->SetValue(0, "1");
        watches->SetValue(1, "2");
        View()->setFocus();
        View()->setCurrentIndex(View()->model()->index(1, c.Column));
        QTest::keyClick(View(), Qt::Key_F2);
        auto* editor = View()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->hasFocus());
        if (c.Typed) {
            // Selects the old text so that the typed one replaces it instead of being added to it.
            editor->selectAll();
            QTest::keyClicks(editor, c.Typed);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits through a queued call and deletes its editor later.
        QApplication::processEvents();
        // The old editor has to be gone before the next case, or findChild could return it instead
        // of the new one.
        Settle();
        EXPECT_EQ(Rows(), c.Rows);
    }
}

TEST_F(WatchesWindowTest, KeysTypedInTheInPlaceEditorStayTheEditors)
{
    watches->Add("abc");
    View()->setFocus();
    View()->setCurrentIndex(View()->model()->index(0, 0));
    QTest::keyClick(View(), Qt::Key_F2);
    auto* editor = View()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Also removes the selection, so that Delete takes the single character "a" and leaves "bc",
    // which Ctrl+A then selects.
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor->selectedText(), "bc");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // Neither Del nor Ctrl+A reached the window's actions: no prompt, the watch is edited.
    EXPECT_EQ(Rows(), QStringList({"bc = "}));
}

// The counterpart to the window's own key tests: with the focus in the code editor, the same three
// keys must work on its text and leave the watch list alone.
TEST_F(WatchesWindowTest, TheWindowsKeysDoNotFireWhileTheEditorHasFocus)
{
    TBufferPage* buffer = OpenFile("a.py", "abc\n");
    ASSERT_NE(buffer, nullptr);
    watches->Add("w");
    FocusRow(0);
    TCoreEditorControl* memo = buffer->Memo();
    memo->setFocus();
    ASSERT_TRUE(memo->hasFocus());
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(memo->SelectedText(), "abc\n");
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClick(memo, Qt::Key_E, Qt::ControlModifier);
    // No input box was asked for (the scripted prompts fail on one) and the watch stays.
    EXPECT_EQ(watches->Count(), 1);
    EXPECT_TRUE(prompts.Requests().isEmpty());
    // Ctrl+A selected the text and Delete removed it, so both keys arrived at the editor.
    EXPECT_EQ(memo->AllText(), "");
}

// Ctrl+A, Ctrl+E and Delete go to the view while the main actions are present. The watches must
// change, and the open editor must neither lose text nor gain a selection.
TEST_F(WatchesWindowTest, TheWindowsKeysWinOverTheMainActionsWhileItHasFocus)
{
    TBufferPage* buffer = OpenFile("a.py", "abc\n");
    ASSERT_NE(buffer, nullptr);
    // The main actions look at every key before the focused control does.
    auto module = std::make_unique<TMainDataModule>();
    MainDataModule = module.get();
    // Declared after the module and so run before it is destroyed, which keeps the global pointer
    // from outliving the object, even when an ASSERT ends the test early.
    const auto forget = qScopeGuard([] { MainDataModule = nullptr; });
    watches->Add("w");
    FocusRow(0);
    ASSERT_TRUE(View()->hasFocus());

    prompts.AnswerText("v");
    QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
    prompts.AnswerText("w + 1");
    QTest::keyClick(View(), Qt::Key_E, Qt::ControlModifier);
    // Adding v puts it at the end and leaves row 0 current, so the edit that follows changes w.
    EXPECT_EQ(Rows(), QStringList({"w + 1 = ", "v = "}));
    QTest::keyClick(View(), Qt::Key_Delete);
    EXPECT_EQ(Rows(), QStringList({"v = "}));
    EXPECT_EQ(buffer->Memo()->AllText(), "abc\n");
    EXPECT_FALSE(buffer->Memo()->SelAvail());
}

TEST_F(WatchesWindowTest, DroppingAnEditorsSelectionAddsItAsAWatchAndLeavesTheText)
{
    TBufferPage* buffer = OpenFile("a.py", "total = price * count\n");
    ASSERT_NE(buffer, nullptr);
    TCoreEditorControl* memo = buffer->Memo();
    QObject* source = nullptr;
    // An event built by the test carries no drag source, so the hook supplies one. It captures the
    // variable by reference, and assigning to source changes what the next drop appears to come
    // from.
    window->DragSourceHook = [&source](const QDropEvent*) { return source; };

    // From anything else than an editor control the list takes nothing.
    QLineEdit other;
    source = &other;
    EXPECT_FALSE(DropText(View()->viewport(), "price"));
    // Qt reports no source for a drag that comes from another program.
    source = nullptr;
    EXPECT_FALSE(DropText(View()->viewport(), "price"));
    EXPECT_EQ(watches->Count(), 0);

    // The scintilla drag starts from the editor; its viewport is a child of the control.
    memo->SetSelectionXY({9, 1}, {22, 1});
    ASSERT_EQ(memo->SelectedText(), "price * count");
    source = memo->viewport();
    EXPECT_TRUE(DropText(View()->viewport(), "price * count"));
    EXPECT_EQ(Rows(), QStringList({"price * count = "}));
    EXPECT_EQ(memo->AllText(), "total = price * count\n");

    // Without a selection there is nothing to add.
    memo->SetCaretXY({1, 1});
    ASSERT_FALSE(memo->SelAvail());
    // The drop is accepted but adds nothing, although it carries the text "x": the expression is
    // taken from the editor's selection, not from the dropped data.
    EXPECT_TRUE(DropText(View()->viewport(), "x"));
    EXPECT_EQ(watches->Count(), 1);
}

// The list belongs to the debugger service and may outlive the window. Changes made after that
// must not reach the deleted window.
TEST_F(WatchesWindowTest, TheListOutlivingItsWindowGoesOnWithoutIt)
{
    watches->Add("a");
    // Deleting the dock panel takes the window with it and clears the global pointer, so the
    // window member must not be used from here on.
    delete window->DockPanel();
    ASSERT_EQ(tbxWatches, nullptr);
    watches->Add("b");
    watches->SetValue(0, "1");
    watches->Remove(0);
    // Removing "a" moves "b" to index 0, so the list still works as before without a window.
    EXPECT_EQ(watches->GetWatch(0), "b");
}
