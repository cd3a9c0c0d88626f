// The task editor and the project options, driven through their controls: selection, the
// designation boxes, New, Clone and Delete, the custom executable, and what OK and Cancel leave
// in the project.
#include "Dialogs/dlgProjectOptions.h"
#include "Dialogs/uldgEditTasks.h"

#include "Services/ProjectTestSupport.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uTasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

// Checks the task editor on its own, through the blocking Execute and CustomizeTasks calls, and as
// a page of the project options. Tests either hold a non-blocking editor from Editor and drive it
// directly, or call WhenShown first and then the blocking call, whose event loop runs the queued
// steps. The editor works on a copy of the tasks: edits show in its own collection at once, but
// reach the caller's only on OK.
class TasksDialogTest : public ProjectFixture
{
protected:
    void TearDown() override
    {
        ProjectFixture::TearDown();
        FreeServiceManager();
    }

    // A task named Run gets the module /m/Run.py, which later tells an untouched task from an
    // edited one. In an empty collection a task's index is its position in aNames.
    static void Fill(TIDETasks& aTasks, const QStringList& aNames)
    {
        for (const QString& name : aNames) {
            TIDETask* task = aTasks.Add();
            task->SetDisplayName(name);
            task->Executable = "(Active Environment executable)";
            task->Module = "/m/" + name + ".py";
        }
    }

    // Typing makes the edit emit its user-edit signals, which setText would not do in full; the
    // list of names is expected to follow edtName key by key.
    static void Retype(QLineEdit* aEdit, const QString& aText)
    {
        aEdit->setFocus();
        aEdit->selectAll();
        QTest::keyClick(aEdit, Qt::Key_Delete);
        QTest::keyClicks(aEdit, aText);
    }

    // Needs an editable combo box: lineEdit() is null for any other.
    static void RetypeCombo(QComboBox* aCombo, const QString& aText)
    {
        Retype(aCombo->lineEdit(), aText);
    }

    static QStringList Lines(const QListWidget* aList)
    {
        QStringList result;
        for (int i = 0; i < aList->count(); ++i)
            result << aList->item(i)->text();
        return result;
    }

    // Runs aDrive on the modal dialog once it shows.
    static void WhenShown(std::function<void(QWidget*)> aDrive)
    {
        // The zero timer is set before the blocking call and fires inside that call's event loop,
        // when the dialog is the active modal widget. aDrive is copied because WhenShown has
        // returned by then. It must close the dialog, or the blocking call does not return.
        QTimer::singleShot(0, [aDrive] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            aDrive(dialog);
        });
    }

    // A shown editor on a copy of aTasks.
    std::unique_ptr<TdlgEditTasks> Editor(const TIDETasks& aTasks, const QString& aFocus = {})
    {
        // The tasks and the focus are set before the editor is shown. With aFocus empty the first
        // task is selected, which the tests that type straight away rely on.
        auto editor = std::make_unique<TdlgEditTasks>();
        editor->SetTasks(aTasks);
        editor->SetInitiallySelected(aFocus);
        editor->show();
        QApplication::processEvents();
        return editor;
    }
};

} // namespace

TEST_F(TasksDialogTest, ExecuteSelectsTheFocusedTaskAndHandsBackTheSelectionOnOk)
{
    TIDETasks tasks;
    Fill(tasks, {"Run", "Test", "Lint"});
    // "test" finds Test in spite of its case, an unknown name falls back to the first task, and
    // Cancel hands back none. The cases share one collection but land on different tasks, so an
    // earlier edit cannot pass for a later one.
    const struct
    {
        const char* Focus;
        bool Ok;
        int Selected; // -1: none handed back
    } cases[] = {{"test", true, 1}, {"nothing such", true, 0}, {"Lint", false, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Focus);
        // Capturing c by reference is enough, because Execute blocks until the lambda has run,
        // within the same round of the loop.
        WhenShown([&c](QWidget* aDialog) {
            // The editor is a child of the modal window, not the window itself, so it has to be
            // looked up.
            auto* editor = aDialog->findChild<TdlgEditTasks*>();
            EXPECT_EQ(aDialog->windowTitle(), "Manage Tasks");
            EXPECT_EQ(editor->btnOk->text(), "&Ok");
            Retype(editor->edtModule, "/new.py");
            QTest::mouseClick(c.Ok ? editor->btnOk : editor->btnCancel, Qt::LeftButton);
        });
        // Anything but nullptr: Execute must clear it.
        TIDETask* selected = tasks.GetItem(2);
        const bool ok = TdlgEditTasks::Execute(tasks, "Manage Tasks", "&Ok", c.Focus, selected);
        EXPECT_EQ(ok, c.Ok);
        // The pointer handed back must belong to the caller's collection, not to the editor's
        // copy.
        EXPECT_EQ(selected, c.Selected < 0 ? nullptr : tasks.GetItem(c.Selected));
        if (!c.Ok) {
            EXPECT_EQ(selected, nullptr);
        }
        if (c.Ok)
            EXPECT_EQ(tasks.GetItem(c.Selected)->Module, "/new.py");
        else
            EXPECT_EQ(tasks.GetItem(2)->Module, "/m/Lint.py");
    }

    // No task: the fields are off and nothing is selected.
    TIDETasks none;
    WhenShown([](QWidget* aDialog) {
        auto* editor = aDialog->findChild<TdlgEditTasks*>();
        EXPECT_FALSE(editor->Panel1->isEnabled());
        EXPECT_FALSE(editor->btnDelete->isEnabled());
        EXPECT_FALSE(editor->btnClone->isEnabled());
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
    });
    TIDETask* selected = nullptr;
    // OK counts as accepted even with no task; only the selection stays empty.
    EXPECT_TRUE(TdlgEditTasks::Execute(none, "Manage Tasks", "&Ok", "", selected));
    EXPECT_EQ(selected, nullptr);
}

TEST_F(TasksDialogTest, TheDebuggerTokenOffersOnlyTheDebugBoxInAnyCase)
{
    TIDETasks tasks;
    Fill(tasks, {"Run", "Other"});
    auto editor = Editor(tasks);
    // Only the debugger token swaps the boxes; another token and a plain path both keep
    // chkExecute.
    const struct
    {
        const char* Executable;
        bool Debug;
    } cases[] = {{"(Python debugger)", true},
                 {"(python Debugger)", true},
                 {"(Active Environment executable)", false},
                 {"/usr/bin/python3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Executable);
        RetypeCombo(editor->cbxExecutable, c.Executable);
        EXPECT_EQ(editor->chkDebug->isVisible(), c.Debug);
        EXPECT_EQ(editor->chkExecute->isVisible(), !c.Debug);
    }
    // Ticking a box designates the task at once and takes the mark from the others.
    editor->Tasks()->GetItem(1)->SetFlags(tfUseForExecuting);
    // The last case left a plain path in the field, so chkExecute is the visible box. The first
    // task is still selected and takes the mark from the second without any OK.
    QTest::mouseClick(editor->chkExecute, Qt::LeftButton);
    EXPECT_TRUE(editor->Tasks()->GetItem(0)->Flags().testFlag(tfUseForExecuting));
    EXPECT_FALSE(editor->Tasks()->GetItem(1)->Flags().testFlag(tfUseForExecuting));
}

TEST_F(TasksDialogTest, NewCloneAndDeleteKeepEveryEditAndNeverTouchAFreedTask)
{
    TIDETasks tasks;
    Fill(tasks, {"Run", "Test"});
    auto editor = Editor(tasks);
    Retype(editor->edtName, "Run fast");
    EXPECT_EQ(Lines(editor->ListBox1), QStringList({"Run fast", "Test"}));
    // The clone takes the name as just typed, not as first loaded, goes to the end of the list and
    // becomes the selected line.
    QTest::mouseClick(editor->btnClone, Qt::LeftButton);
    EXPECT_EQ(Lines(editor->ListBox1), QStringList({"Run fast", "Test", "Clone of Run fast"}));
    EXPECT_EQ(editor->ListBox1->currentRow(), 2);
    EXPECT_EQ(editor->edtModule->text(), "/m/Run.py");
    QTest::mouseClick(editor->btnNew, Qt::LeftButton);
    EXPECT_EQ(editor->edtName->text(), "New Task");
    // Leaves a fresh edit in the panel for the task that is deleted next; deleting must not write
    // it back to the freed task.
    Retype(editor->edtModule, "/fresh.py");

    // Delete the selected line: the panel goes to the first task, which keeps its edits.
    QTest::mouseClick(editor->btnDelete, Qt::LeftButton);
    EXPECT_EQ(Lines(editor->ListBox1), QStringList({"Run fast", "Test", "Clone of Run fast"}));
    EXPECT_EQ(editor->ListBox1->currentRow(), 0);
    EXPECT_EQ(editor->edtName->text(), "Run fast");
    // Each deletion selects the first line again, so the three clicks remove Test, then Run fast,
    // then Clone of Run fast.
    editor->ListBox1->setCurrentRow(1);
    QTest::mouseClick(editor->btnDelete, Qt::LeftButton);
    QTest::mouseClick(editor->btnDelete, Qt::LeftButton);
    QTest::mouseClick(editor->btnDelete, Qt::LeftButton);
    EXPECT_EQ(editor->Tasks()->Count(), 0);
    EXPECT_FALSE(editor->Panel1->isEnabled());
    EXPECT_EQ(editor->edtName->text(), "");
    // The caller's collection is untouched.
    EXPECT_EQ(tasks.GetItem(0)->DisplayName(), "Run");
}

TEST_F(TasksDialogTest, ACancelledCustomExecutableLeavesTheFieldEmptyAndAChosenOneIsKept)
{
    TIDETasks tasks;
    Fill(tasks, {"Run"});
    // Added before the editor is made, so that its list has an entry for this environment.
    TPythonEnvironment* environment = PythonEnvironmentService->Add();
    environment->SetDisplayName("Py3");
    auto editor = Editor(tasks);
    QStringList items;
    for (int i = 0; i < editor->cbxExecutable->count(); ++i)
        items << editor->cbxExecutable->itemText(i);
    // With one environment the custom entry comes fourth, which index(3, 0) below depends on.
    EXPECT_EQ(items, QStringList({"(Active Environment executable)", "(Python debugger)",
                                  "(Py3 executable)", "Custom executable.."}));
    // The empty string stands for a cancelled prompt and is also the text the field must show
    // afterwards, so one expectation serves both rounds.
    for (const QString& chosen : {QString(), QString("/opt/tool")}) {
        SCOPED_TRACE(qPrintable(chosen));
        TTestPrompts prompts;
        if (chosen.isEmpty())
            prompts.AnswerCancel();
        else
            prompts.AnswerFiles({chosen});
        // Chosen with the keyboard from the open list.
        editor->cbxExecutable->setFocus();
        editor->cbxExecutable->showPopup();
        QWidget* popup = editor->cbxExecutable->view();
        // This only highlights the custom entry; Return in the popup is what chooses it and brings
        // up the file prompt.
        editor->cbxExecutable->view()->setCurrentIndex(editor->cbxExecutable->model()->index(3, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(prompts.Requests().size(), 1);
        EXPECT_EQ(prompts.Requests()[0].Filter, "Executables (*)");
        EXPECT_EQ(editor->cbxExecutable->currentText(), chosen);
    }
}

TEST_F(TasksDialogTest, ProjectOptionsWriteBackOnOkWithoutSavingAndCancelChangesNothing)
{
    MakeTree(Root(), {"a.py"});
    TIDEProject* project = Open(Root());
    project->IgnoreList() = QStringList({"*.pyc"});
    Fill(*project->ProjectTasks(), {"Run", "Test"});
    // Read after the ignore list and the tasks were set in memory. Both rounds must leave these
    // bytes as they are, so OK changes the project but not its file.
    const QByteArray onDisk = Bytes(project->ResourcePath());
    // Cancel goes first: after an OK the memo would open with "build" already in it and the check
    // for "*.pyc" alone would fail.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        TProjectEventLog events;
        WhenShown([ok](QWidget* aDialog) {
            auto* dialog = qobject_cast<TdlgProjectOptions*>(aDialog);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "Project options");
            EXPECT_EQ(dialog->Memo1->toPlainText(), "*.pyc");
            dialog->Memo1->setFocus();
            QTest::keyClick(dialog->Memo1, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(dialog->Memo1, Qt::Key_Return);
            QTest::keyClicks(dialog->Memo1, "build");
            // Leaves an empty last line, which must not become an entry: the list expected after
            // OK is just "*.pyc" and "build".
            QTest::keyClick(dialog->Memo1, Qt::Key_Return);
            // The tasks page has to be in front, both for typing into it and because a button on a
            // hidden page would count as invisible anyway.
            dialog->PageControl1->setCurrentIndex(1);
            EXPECT_FALSE(dialog->dlgEditTasks->btnOk->isVisible());
            Retype(dialog->dlgEditTasks->edtModule, "/edited.py");
            QTest::mouseClick(ok ? dialog->OKButton : dialog->CancelButton, Qt::LeftButton);
        });
        TdlgProjectOptions::Execute();
        if (ok) {
            EXPECT_EQ(project->IgnoreList(), QStringList({"*.pyc", "build"}));
            EXPECT_EQ(project->ProjectTasks()->GetItem(0)->Module, "/edited.py");
            // OK announces the change once; the Cancel round expects no event.
            EXPECT_EQ(events.Log, QStringList({"peProjectOptionsChanged proj"}));
        } else {
            EXPECT_EQ(project->IgnoreList(), QStringList({"*.pyc"}));
            EXPECT_EQ(project->ProjectTasks()->GetItem(0)->Module, "/m/Run.py");
            EXPECT_EQ(events.Log, QStringList());
        }
        EXPECT_EQ(Bytes(project->ResourcePath()), onDisk);
        EXPECT_EQ(project->ProjectTasks()->Count(), 2);
    }
}

TEST_F(TasksDialogTest, ManageTasksFromTheProjectSavesTheTasksAtOnce)
{
    MakeTree(Root(), {"a.py"});
    TIDEProject* project = Open(Root());
    Fill(*project->ProjectTasks(), {"Run"});
    WhenShown([](QWidget* aDialog) {
        auto* editor = aDialog->findChild<TdlgEditTasks*>();
        QTest::mouseClick(editor->btnNew, Qt::LeftButton);
        Retype(editor->edtName, "Deploy");
        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
    });
    TIDETask* selected = nullptr;
    EXPECT_TRUE(project->CustomizeTasks("Manage Tasks", "&Ok", "", selected));
    ASSERT_EQ(project->ProjectTasks()->Count(), 2);
    // The new task was the selected line when OK was clicked, so it is the one handed back, as an
    // item of the project's own collection.
    EXPECT_EQ(selected, project->ProjectTasks()->GetItem(1));
    // Unlike OK in the project options, this call writes the project file, so the new name is
    // already in its bytes.
    EXPECT_TRUE(Bytes(project->ResourcePath()).contains("Deploy"));
}
