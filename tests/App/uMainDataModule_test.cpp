// The main action list over the real services: the main window, the editor with real files in a
// temporary folder, projects, and the machine's python3 run and debugged through the actions.
#include "Debugger/uBreakPoints.h"
#include "Debugger/uSvcDebugger.h"
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uCommandLine.h"
#include "Platform/uJson.h"
#include "Services/EditorTestSupport.h"
#include "Services/frmSearch.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcSearchResults.h"
#include "Toolboxes/uTbxOutput.h"
#include "Toolboxes/uTbxSearchResults.h"
#include "Utils/uCommonUIFunctions.h"
#include "support/DebugTestSupport.h"
#include "support/TestPrompts.h"
#include "uMainDataModule.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QStyleOptionMenuItem>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Upper limit in milliseconds for a wait on a Python process or a search. The waits end as soon as
// their condition holds, so a high value costs time only when a test fails.
constexpr int kWait = 30000;

// Gives the tests a main data module over the services of the editor fixture, with the debugger
// set up for the machine's Python. Tests trigger actions through Run and look at the services for
// the result.
class MainActions : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        ASSERT_NE(tbxOutput, nullptr);
        // Read before the Python debugging is prepared, so that TearDown can put the folder back
        // as it was.
        fHelperFolder = AppPaths.HelperFolder;
        PrepareMachinePythonDebugging();
        TDebuggerOptions* options = DebuggerService->DebuggerOptions();
        ASSERT_NE(options->Port, 0);
        // The tests read what a program prints from the output window, so its output has to be
        // captured.
        options->CaptureOutput = true;
        module = std::make_unique<TMainDataModule>();
        MainDataModule = module.get();
        // Without an active window no editor can take the keyboard focus, and the edit actions are
        // off without it.
        QApplication::setActiveWindow(form.get());
    }

    void TearDown() override
    {
        // A test that stops halfway can leave a program behind, such as one that sleeps for 60
        // seconds. A run without the debugger is a process to kill; a debug session is reset
        // instead. This comes first, while the services are still there.
        if (DebuggerService->State().testFlag(dsRunningWODebugger))
            DebuggerService->KillWODProcess();
        else if (DebuggerService->State() != dsOffline)
            DebuggerService->Reset();
        // Breakpoints are kept in the debugger service and not in this fixture, so they are
        // removed by hand.
        DebuggerService->BreakPoints()->Clear();
        AppPaths.HelperFolder = fHelperFolder;
        MainDataModule = nullptr;
        module.reset();
        EditorFixture::TearDown();
    }

    // Reports an unknown name as a failure but still returns the null pointer, since a gtest
    // ASSERT cannot be used in a function that returns a value. Names passed here must therefore
    // exist.
    QAction* Act(const char* aName) const
    {
        QAction* action = module->Action(aName);
        EXPECT_NE(action, nullptr) << aName;
        return action;
    }

    // Triggers the action the way a button does: only when its update leaves it enabled.
    bool Run(const char* aName)
    {
        QAction* action = Act(aName);
        // The enabled flag is only as fresh as the last update, so the rule is worked out again
        // before it is read. A true result from Run says that the action was triggered, not that
        // it achieved something: a cancelled dialog gives true as well.
        module->UpdateAction(action);
        if (!action->isEnabled())
            return false;
        action->trigger();
        return true;
    }

    // Opens the file as the active buffer with the keyboard focus in its editor.
    TBufferPage* OpenFocused(const QString& aName, const QByteArray& aContent)
    {
        TBufferPage* buffer = OpenFile(aName, aContent);
        if (buffer) {
            // The edit actions need the focus inside the page, so the pending focus events are
            // handled before the buffer is returned.
            buffer->Memo()->setFocus();
            QApplication::processEvents();
        }
        return buffer;
    }

    // Waits for exactly this state. The state is a set of flags, so one with a further flag beside
    // aState does not count.
    static bool WaitFor(TDebuggerStates aState)
    {
        return QTest::qWaitFor([aState] { return DebuggerService->State() == aState; }, kWait);
    }

    // Line of the innermost frame, which is entry 0 of the call stack. Gives 0 when the stack is
    // empty, and as lines count from 1 this matches no expected line.
    static int CurrentLine()
    {
        TCallStack* stack = DebuggerService->Callstack();
        return stack->Count() ? stack->GetItem(0)->LineNo : 0;
    }

    static QString Output() { return tbxOutput->Memo()->AllText(); }

    std::unique_ptr<TMainDataModule> module;
    QString fHelperFolder;
};

} // namespace

// Checks the list as a whole first and then some samples. The set of names must be as large as the
// list, which fails when two actions share a name.
TEST_F(MainActions, EveryActionIsThereOnceNamedCaptionedAndFoundUnderTheMainWindow)
{
    const QList<QAction*> actions = module->Actions();
    EXPECT_EQ(actions.size(), 82);
    QSet<QString> names;
    for (QAction* action : actions) {
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_TRUE(action->objectName().startsWith("act"));
        EXPECT_FALSE(action->text().isEmpty());
        EXPECT_FALSE(action->toolTip().isEmpty());
        // The search runs through the whole main window and returns the first match, so another
        // action there with the same name could make this fail.
        EXPECT_EQ(form->findChild<QAction*>(action->objectName()), action);
        EXPECT_EQ(module->Action(action->objectName()), action);
        names << action->objectName();
    }
    EXPECT_EQ(names.size(), actions.size());
    EXPECT_EQ(module->Action("actNoSuchAction"), nullptr);

    // The last two samples have no category; the shortcut dump shows such actions with nothing
    // before the dot.
    const struct
    {
        const char* Name;
        const char* Caption;
        const char* Category;
    } samples[] = {
        {"actFileNewModule", "New Module", "File"},
        {"actFileOpenProject", "Open Project (or Any Directory)...", "File"},
        {"actEditSelectAll", "Select &All", "Edit"},
        {"actGotoLine", "Go to Line...", "Search"},
        {"actViewStructure", "View Structure toolbox", "View"},
        {"actDebuggerRunWOD", "&Execute Without Debugger", "Debugger"},
        {"actDebuggerShowOptions", "Debugger Options..", "Debugger"},
        {"actProjectOptions", "View Project Options..", "Project"},
        {"actShowOptions", "&Options...", "Tools"},
        {"actHelpGotoForums", "Visit Forums..", "Help"},
        {"actWindowList", "Window List...", "Window"},
        {"actFocusGotoBar", "Focus Go To bar", ""},
        {"actFileCloseAllbutThis", "Close &Other Pages", ""},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.Name);
        ASSERT_NE(module->Action(s.Name), nullptr);
        EXPECT_EQ(module->Action(s.Name)->text(), s.Caption);
        EXPECT_EQ(module->Category(module->Action(s.Name)), s.Category);
    }
    EXPECT_EQ(Act("actDebuggerBreakNow")->toolTip(),
              "Break debugger execution (DISABLED IN THIS RELEASE)");
    EXPECT_FALSE(Act("actViewDebugThreads")->isVisible());
    EXPECT_FALSE(Act("actOpenPythonShell")->isVisible());
    EXPECT_TRUE(Act("actDebuggerHideWindow")->isCheckable());
    EXPECT_EQ(module->PrimaryShortCut(Act("actFileNewModule")), TextToShortCut("Ctrl+T"));
    EXPECT_EQ(module->PrimaryShortCut(Act("actFocusGotoBar")), TextToShortCut("Alt+D"));
    // The other shortcuts are the keymap scheme's.
    int withShortCut = 0;
    // Counts the actions that have a primary key. No scheme has been loaded here, so the two are
    // the keys checked just above, Ctrl+T and Alt+D.
    for (QAction* action : actions)
        withShortCut += module->PrimaryShortCut(action) != scNone;
    EXPECT_EQ(withShortCut, 2);
}

// Takes the program through five states in turn, from no file to an open project, and compares the
// enabled flag of the listed actions in each. The states build on one another, so their order
// matters: the file has to be open before it can run, and the pages have to be closed before the
// project is opened.
TEST_F(MainActions, EachActionIsEnabledByItsRuleInEveryState)
{
    // The values pick the column in the rows below. kStates is the number of states and sizes the
    // array, so a new state goes before it and needs a value in each row; a value left out would
    // count as 0, disabled.
    enum
    {
        kNone,
        kFile,
        kRunning,
        kBroken,
        kProject,
        kStates
    };
    // 1 enabled, 0 disabled, -1 not looked at (it hangs on the tasks of the stock list).
    const struct
    {
        const char* Name;
        int Enabled[kStates];
    } rows[] = {
        {"actFileNewModule", {1, 1, 1, 1, 1}},
        {"actFileSave", {0, 1, 1, 1, 1}},
        {"actFileSaveAs", {0, 1, 1, 1, 0}},
        {"actFileRename", {0, 1, 1, 1, 0}},
        {"actFileSaveAll", {0, 0, 0, 0, 0}},
        {"actFileClose", {0, 1, 1, 1, 1}},
        {"actFileCloseAll", {0, 1, 1, 1, 1}},
        {"actFileCloseAllbutThis", {0, 1, 1, 1, 0}},
        {"actSearchFind", {1, 1, 1, 1, 1}},
        {"actSearchAgain", {0, 1, 1, 1, 0}},
        {"actSearchReplace", {0, 1, 1, 1, 0}},
        {"actGotoLine", {0, 1, 1, 1, 0}},
        {"actViewSearchResults", {1, 1, 1, 1, 1}},
        {"actViewZoomIn", {0, 1, 1, 1, 0}},
        {"actViewZoomOut", {0, 1, 1, 1, 0}},
        {"actViewZoom100", {0, 1, 1, 1, 0}},
        {"actViewWhitespace", {0, 1, 1, 1, 0}},
        {"actProjectViewSource", {0, 0, 0, 0, 1}},
        {"actProjectOptions", {0, 0, 0, 0, 1}},
        {"actDebuggerRun", {0, 1, 0, 1, -1}},
        {"actDebuggerRunWOD", {-1, 1, 0, 0, -1}},
        {"actDebuggerTerminate", {0, 0, 1, 1, 0}},
        {"actDebuggerStepOver", {0, 0, 0, 1, 0}},
        {"actDebuggerTraceInto", {0, 0, 0, 1, 0}},
        {"actDebuggerRunUntilReturn", {0, 0, 0, 1, 0}},
        {"actDebuggerShowExecPoint", {0, 0, 0, 1, 0}},
        {"actDebuggerToggleBreakPoint", {0, 1, 1, 1, 0}},
        {"actDebuggerRunToCursor", {0, 0, 0, 0, 0}},
        {"actDebuggerRunCurrFile", {0, 0, 0, 0, -1}},
        {"actPythonShell", {1, 1, 1, 1, 1}},
        {"actPythonShell2", {0, 0, 0, 0, 0}},
        {"actWindowSplitEditorVertical", {0, 1, 1, 1, 0}},
        {"actOpenPythonShell", {0, 0, 0, 0, 0}},
    };
    // A shell command makes its action available and an empty one switches it off, which is what
    // the rows for actPythonShell and actPythonShell2 expect.
    TPythonEnvironment* environment = PythonEnvironmentService->CurrentEnvironment();
    environment->PythonShell = "x-terminal-emulator -e python3";
    environment->PythonShell2.clear();
    const auto check = [&](int aState, const char* aLabel) {
        SCOPED_TRACE(aLabel);
        // Refreshes the rules for the state just reached; the flags would otherwise be those of
        // the state before.
        module->UpdateActions();
        for (const auto& row : rows) {
            if (row.Enabled[aState] >= 0) {
                EXPECT_EQ(Act(row.Name)->isEnabled(), row.Enabled[aState] == 1) << row.Name;
            }
        }
    };

    check(kNone, "no file");
    EXPECT_EQ(Act("actDebuggerRunCurrFile")->text(), "Debug \"\"");
    EXPECT_EQ(Act("actDebuggerRunWODCurrFile")->text(), "Execute \"\"");

    // The sleep keeps the program alive while the running state is checked.
    ASSERT_NE(OpenFocused("sleeper.py", "import time\ntime.sleep(60)\n"), nullptr);
    check(kFile, "a Python file");
    EXPECT_EQ(Act("actDebuggerRunCurrFile")->text(), "Debug \"sleeper.py\"");
    EXPECT_EQ(Act("actDebuggerRunWODCurrFile")->text(), "Execute \"sleeper.py\"");

    ASSERT_TRUE(Run("actDebuggerRun"));
    ASSERT_TRUE(WaitFor(dsRunning));
    check(kRunning, "debugging");
    ASSERT_TRUE(Run("actDebuggerTerminate"));
    // Terminating takes effect later, and the next session may start only when this one has ended.
    ASSERT_TRUE(WaitFor(dsOffline));

    TBufferPage* program = OpenFocused("prog.py", DebugSampleProgram);
    ASSERT_NE(program, nullptr);
    DebuggerService->BreakPoints()->Toggle(program->FileName(), 6);
    // Fresh ports: the last session's may still be held.
    DebuggerService->DebuggerOptions()->Port = FreePortPair();
    ASSERT_TRUE(Run("actDebuggerRun"));
    ASSERT_TRUE(QTest::qWaitFor([] { return DebuggerService->IsBroken(); }, kWait));
    check(kBroken, "broken");
    ASSERT_TRUE(Run("actDebuggerTerminate"));
    ASSERT_TRUE(WaitFor(dsOffline));

    // Several actions that were on with a file must be off with just a project, such as Save As,
    // so no page may stay open.
    ASSERT_TRUE(EditorService->CloseAllPages());
    const QString folder = dir.filePath("proj");
    QDir().mkpath(folder);
    Write("proj/main.py", "print(1)\n");
    // Opening a folder rather than a file makes it the active project.
    ASSERT_TRUE(EditorService->Open(folder, TOpenOptions()));
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    check(kProject, "a project");
}

// Follows one action by the number of pages: Ctrl+T makes Module1.py and Module2.py, then Tab as a
// second key makes the third page. The count stays the same whenever the editor takes the key or
// the action is off.
TEST_F(MainActions, CtrlTToTheMainWindowMakesAModuleUnlessTheEditorOwnsTheKey)
{
    // Key presses need a window that is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
    TBufferPage* first = EditorService->ActiveBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FileName(), dir.filePath("Module1.py"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Module1.py")));

    // The editor now has the focus: Ctrl+T still makes a module (it is no key of the editor),
    // Tab stays with the editor even when a keymap gives it to a main action too.
    first->Memo()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(first->Memo()->hasFocus());
    // Tab is chosen because the editor has its own use for it. The page count and the text checked
    // below tell who got the key.
    module->SetSecondaryShortCuts(Act("actFileNewModule"), {TextToShortCut("Tab")});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(EditorService->PagesCount(), 1);
    EXPECT_FALSE(first->Memo()->AllText().isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(EditorService->PagesCount(), 2);
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), dir.filePath("Module2.py"));

    // Without an editor the secondary shortcut reaches the action; a disabled one does not run.
    form->setFocus();
    // Moves the focus out of the editor, so that Tab is no longer taken there and can reach the
    // action.
    form->findChild<QWidget*>("pnlEditor")->setFocus();
    QTest::keyClick(form.get(), Qt::Key_Tab);
    EXPECT_EQ(EditorService->PagesCount(), 3);
    // An empty list takes the second key away again; the primary Ctrl+T is kept apart from it.
    module->SetSecondaryShortCuts(Act("actFileNewModule"), {});
    QTest::keyClick(form.get(), Qt::Key_Tab);
    EXPECT_EQ(EditorService->PagesCount(), 3);
    // No project: "View Source" is off, and its key does nothing.
    module->SetSecondaryShortCuts(Act("actProjectViewSource"), {TextToShortCut("Ctrl+Shift+P")});
    // A key whose action is disabled finds no action at all, so the press below has nothing to
    // run.
    EXPECT_EQ(module->ActionForShortCut(TextToShortCut("Ctrl+Shift+P")), nullptr);
    QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(EditorService->PagesCount(), 3);
}

// Answers the file dialog with two files at once and checks both what the dialog was asked for and
// what was opened.
TEST_F(MainActions, TheOpenDialogStartsBesideTheActiveFileAndOpensEveryFileChosen)
{
    TBufferPage* first = OpenFocused("first.py", "x = 1\n");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QDir(dir.path()).mkdir("more"));
    // Hides the fixture's data module for the rest of this test. Run is a method of the fixture
    // and still uses the member.
    const QString module = Write("more/module.py", "y = 2\n");
    const QString notes = Write("more/notes.txt", "plain text\n");

    TTestPrompts prompts;
    // Queued before the action runs, because the dialog asks for its answer inside the trigger.
    prompts.AnswerFiles({module, notes});
    ASSERT_TRUE(Run("actFileOpen"));
    ASSERT_EQ(prompts.Requests().size(), 1);
    const TPromptRequest& request = prompts.Requests()[0];
    EXPECT_EQ(request.Kind, pkOpenFile);
    EXPECT_EQ(request.Title, "Open");
    EXPECT_TRUE(request.MultiSelect);
    EXPECT_EQ(request.Folder, QFileInfo(first->FileName()).absolutePath());
    EXPECT_FALSE(request.Filter.isEmpty());
    ASSERT_NE(EditorService->FindBuffer(module), nullptr);
    ASSERT_NE(EditorService->FindBuffer(notes), nullptr);
    EXPECT_EQ(EditorService->FindBuffer(module)->Memo()->AllText(), "y = 2\n");
    EXPECT_EQ(EditorService->FindBuffer(notes)->Memo()->AllText(), "plain text\n");
    // The new tabs stand behind the first one, in the order in which the files were chosen.
    EXPECT_EQ(Captions(), QStringList({"first.py", "module.py", "notes.txt"}));

    // A cancelled dialog opens nothing.
    prompts.Clear();
    prompts.AnswerCancel();
    // The action itself ran, so Run gives true although nothing was opened.
    ASSERT_TRUE(Run("actFileOpen"));
    EXPECT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(Captions(), QStringList({"first.py", "module.py", "notes.txt"}));
}

// Types into one buffer, cuts, undoes and redoes there, then pastes into a second one. The two
// texts are compared at the end to show that the actions work on the active buffer alone.
TEST_F(MainActions, EditingThroughTheActionsMovesTextBetweenTwoBuffers)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TBufferPage* a = OpenFocused("a.py", "");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->Memo()->hasFocus());
    QTest::keyClicks(a->Memo(), "hello world");
    EXPECT_EQ(a->Memo()->AllText(), "hello world");

    // Nothing selected: no cut or copy.
    module->UpdateActions();
    // The typed text can be undone, but without a selection there is nothing to cut or copy.
    EXPECT_FALSE(Act("actEditCut")->isEnabled());
    EXPECT_FALSE(Act("actEditCopy")->isEnabled());
    EXPECT_TRUE(Act("actEditUndo")->isEnabled());

    ASSERT_TRUE(Run("actEditSelectAll"));
    ASSERT_TRUE(Run("actEditCut"));
    EXPECT_EQ(a->Memo()->AllText(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "hello world");
    ASSERT_TRUE(Run("actEditUndo"));
    EXPECT_EQ(a->Memo()->AllText(), "hello world");
    ASSERT_TRUE(Run("actEditRedo"));
    EXPECT_EQ(a->Memo()->AllText(), "");
    // A last undo brings "hello world" back into the first buffer, so that the check at the end
    // can tell whether work in the second one touched it.
    ASSERT_TRUE(Run("actEditUndo"));

    TBufferPage* b = OpenFocused("b.py", "");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(EditorService->ActiveBuffer(), b);
    ASSERT_TRUE(b->Memo()->hasFocus());
    // The caret stands behind the pasted text, so the second paste follows the first without a
    // gap.
    ASSERT_TRUE(Run("actEditPaste"));
    ASSERT_TRUE(Run("actEditPaste"));
    EXPECT_EQ(b->Memo()->AllText(), "hello worldhello world");
    ASSERT_TRUE(Run("actEditSelectAll"));
    ASSERT_TRUE(Run("actEditDelete"));
    EXPECT_EQ(b->Memo()->AllText(), "");
    EXPECT_EQ(a->Memo()->AllText(), "hello world");

    // Without the focus in the page the edit actions are off.
    tbxOutput->Memo()->setFocus();
    QApplication::processEvents();
    module->UpdateActions();
    for (const char* name : {"actEditCut", "actEditCopy", "actEditPaste", "actEditDelete",
                             "actEditUndo", "actEditRedo", "actEditSelectAll"})
        EXPECT_FALSE(Act(name)->isEnabled()) << name;
}

// Zoom is held as a percentage of the font size, while Scintilla wants points to add to it. The
// test checks both numbers after each step, and that the other open editor stays at 0.
TEST_F(MainActions, ZoomScalesOnlyTheActiveEditorAndHoldsAcrossFontChanges)
{
    TBufferPage* other = OpenFocused("other.py", "x = 1\n");
    TBufferPage* active = OpenFocused("active.py", "y = 2\n");
    ASSERT_TRUE(other && active);
    TCoreEditorControl* memo = active->Memo();
    TceCommonOptions* options = AppOptions->EditorOptions()->CommonMemoOptions();
    // With a size of 10, one step of 10 percent is exactly one point.
    options->SetDefaultFontSize(10);
    AppOptions->EditorOptions()->ApplyEditorOptions();
    const auto zoomPoints = [](TSyntMemo* aMemo) {
        return aMemo->SendScintilla(QsciScintillaBase::SCI_GETZOOM);
    };

    // Scintilla zooms by whole points added to the font size (10 here).
    const struct
    {
        const char* Action;
        int Times;
        int Percent;
        long Points;
    } steps[] = {{"actViewZoomIn", 1, 110, 1},   {"actViewZoomIn", 4, 150, 5},
                 {"actViewZoom100", 1, 100, 0},  {"actViewZoomOut", 3, 70, -3},
                 {"actViewZoomOut", 20, 20, -8}, {"actViewZoom100", 1, 100, 0},
                 {"actViewZoomIn", 60, 400, 30}};
    // The steps go on from one another: one step in gives 110, four more give 150. From 70, twenty
    // steps out stop at 20 percent, which is 10 - 8 = 2 points; from 100, sixty steps in stop at
    // 400 percent, which is 10 + 30 = 40 points.
    for (const auto& step : steps) {
        // Run must succeed at the limits too: the zoom actions stay enabled there and simply
        // change nothing more.
        for (int i = 0; i < step.Times; ++i)
            ASSERT_TRUE(Run(step.Action));
        EXPECT_EQ(memo->Zoom(), step.Percent) << step.Action << " x" << step.Times;
        EXPECT_EQ(zoomPoints(memo), step.Points) << step.Action << " x" << step.Times;
    }
    EXPECT_EQ(zoomPoints(other->Memo()), 0);

    // A larger font keeps the magnification, not the points.
    ASSERT_TRUE(Run("actViewZoom100"));
    ASSERT_TRUE(Run("actViewZoomIn"));
    ASSERT_TRUE(Run("actViewZoomIn"));
    // At size 20 the 120 percent mean 24 points, so 4 are added where it was 2 before.
    options->SetDefaultFontSize(20);
    AppOptions->EditorOptions()->ApplyEditorOptions();
    EXPECT_EQ(memo->Zoom(), 120);
    EXPECT_EQ(zoomPoints(memo), 4);

    // Ctrl+wheel zooms the control itself; the actions go on from there.
    memo->zoomIn(2);
    EXPECT_EQ(memo->Zoom(), 130);
    ASSERT_TRUE(Run("actViewZoomIn"));
    EXPECT_EQ(zoomPoints(memo), 8);
}

// Both settings are changed with the second file active and must show in the first as well. They
// also meet: switching the whitespace applies the editor options again, which must not disturb the
// selection mode.
TEST_F(MainActions, WhitespaceAndLineSelectionApplyToEveryOpenEditor)
{
    TBufferPage* first = OpenFocused("first.py", "a = 1\nb = 2\n");
    TBufferPage* second = OpenFocused("second.py", "\tc = 3\nd = 4\n");
    ASSERT_TRUE(first && second);
    const QList<TSyntMemo*> memos{first->Memo(), second->Memo()};
    using SB = QsciScintillaBase;

    ASSERT_TRUE(Run("actViewWhitespace"));
    EXPECT_TRUE(Act("actViewWhitespace")->isChecked());
    EXPECT_TRUE(AppOptions->EditorOptions()->CommonMemoOptions()->ShowWhiteSpace());
    for (TSyntMemo* memo : memos)
        EXPECT_EQ(memo->SendScintilla(SB::SCI_GETVIEWWS), long(SB::SCWS_VISIBLEALWAYS));
    // Applying the options again leaves the arrow keys moving, not selecting.
    second->Memo()->setCursorPosition(0, 0);
    QTest::keyClick(second->Memo(), Qt::Key_Right);
    EXPECT_FALSE(second->Memo()->hasSelectedText());
    ASSERT_TRUE(Run("actViewWhitespace"));
    module->UpdateAction(Act("actViewWhitespace"));
    EXPECT_FALSE(Act("actViewWhitespace")->isChecked());
    for (TSyntMemo* memo : memos)
        EXPECT_EQ(memo->SendScintilla(SB::SCI_GETVIEWWS), long(SB::SCWS_INVISIBLE));

    ASSERT_TRUE(Run("actSelectionMode_Line"));
    EXPECT_TRUE(Act("actSelectionMode_Line")->isChecked());
    for (TSyntMemo* memo : memos)
        EXPECT_EQ(memo->SendScintilla(SB::SCI_GETSELECTIONMODE), long(SB::SC_SEL_LINES));
    // The mode stays when the options are applied again.
    TSyntMemo* memo = second->Memo();
    // This switches the whitespace on again only to have the options applied while the line mode
    // is set.
    ASSERT_TRUE(Run("actViewWhitespace"));
    EXPECT_EQ(memo->SendScintilla(SB::SCI_GETSELECTIONMODE), long(SB::SC_SEL_LINES));

    ASSERT_TRUE(Run("actSelectionMode_Normal"));
    for (TSyntMemo* m : memos)
        EXPECT_EQ(m->SendScintilla(SB::SCI_GETSELECTIONMODE), long(SB::SC_SEL_STREAM));
    // Setting a selection mode in Scintilla also makes plain caret moves extend the selection
    // until the mode is cancelled. Going back to normal must end that, so the Right key may select
    // nothing.
    memo->setCursorPosition(0, 0);
    QTest::keyClick(memo, Qt::Key_Right);
    EXPECT_FALSE(memo->hasSelectedText());
}

// The caret is inside "alpha", which is a whole word once on each line. In "alphabet" it is just
// the beginning, so there are two hits and not three.
TEST_F(MainActions, SearchingTheWordAtTheCaretShowsItsWholeWordHitsInTheResultsWindow)
{
    // The editor window's "Search For Selected Text" goes through the hook the start-up sets.
    TBufferPage* buffer = OpenFocused("words.py", "alpha = 1\nalphabet = alpha + 2\n");
    ASSERT_NE(buffer, nullptr);
    buffer->Memo()->setCursorPosition(0, 2);
    // Belongs to the main window and not to the module's list, so it is looked up in the window
    // and triggered without Run.
    auto* action = form->findChild<QAction*>("actSearchInThisFile");
    ASSERT_NE(action, nullptr);
    // The service may already hold earlier results. The new ones are added at the end, so the old
    // count is their index.
    const int before = SearchResultsService->ResultsCount();
    action->trigger();
    ASSERT_EQ(SearchResultsService->ResultsCount(), before + 1);
    TSearchResults* results = SearchResultsService->Results(before);
    // The search goes on after the trigger has returned; the hits are complete only when it is no
    // longer in progress.
    ASSERT_TRUE(QTest::qWaitFor([results] { return !results->IsSearchInProgress(); }, kWait));
    ASSERT_EQ(results->Count(), 2);
    EXPECT_EQ(results->Items(0)->LineNo, 1);
    EXPECT_EQ(results->Items(1)->LineNo, 2);
    // Offsets count from 1: "alphabet = " takes 11 characters, so the word starts at 12.
    EXPECT_EQ(results->Items(1)->Offset, 12);
    ASSERT_NE(tbxSearchResults, nullptr);
    EXPECT_TRUE(tbxSearchResults->ToolBoxVisible());
}

// Runs one program to its end and kills another. Both go without the debugger, and the state must
// come back to offline either way.
TEST_F(MainActions, ExecuteWithoutDebuggerShowsTheOutputAndTerminateKillsARun)
{
    ASSERT_NE(OpenFocused("hello.py", "print('hello from the run action')\n"), nullptr);
    ASSERT_TRUE(Run("actDebuggerRunWOD"));
    // The run action refreshes the debugger actions at once.
    EXPECT_FALSE(Act("actDebuggerRunWOD")->isEnabled());
    EXPECT_TRUE(Act("actDebuggerTerminate")->isEnabled());
    ASSERT_TRUE(WaitFor(dsOffline));
    EXPECT_TRUE(Output().contains("hello from the run action")) << qPrintable(Output());

    // The flush is needed because Python holds back printed text when its output is not a
    // terminal; without it "started" would not arrive during the sleep. The sleep of 60 seconds is
    // longer than kWait, so the last wait succeeds only when the program was really ended.
    ASSERT_NE(OpenFocused("forever.py", "import time\nprint('started', flush=True)\n"
                                        "time.sleep(60)\n"),
              nullptr);
    ASSERT_TRUE(Run("actDebuggerRunWOD"));
    ASSERT_TRUE(QTest::qWaitFor([] { return Output().contains("started"); }, kWait));
    ASSERT_TRUE(Run("actDebuggerTerminate"));
    EXPECT_TRUE(WaitFor(dsOffline));
}

// Goes through one debug session with the actions alone. The lines show the way: stop at 6, step
// into the function at 2, return to 7, step over to 8, terminate.
TEST_F(MainActions, DebuggingStopsAtTheBreakpointStepsAndTerminates)
{
    TBufferPage* program = OpenFocused("prog.py", DebugSampleProgram);
    ASSERT_NE(program, nullptr);
    program->Memo()->GotoXY(1, 6, false);
    ASSERT_TRUE(Run("actDebuggerToggleBreakPoint"));
    ASSERT_NE(DebuggerService->BreakPoints()->FindBreakPoint(program->FileName(), 6), nullptr);

    ASSERT_TRUE(Run("actDebuggerRun"));
    ASSERT_TRUE(QTest::qWaitFor([] { return DebuggerService->IsBroken(); }, kWait));
    EXPECT_EQ(CurrentLine(), 6);

    ASSERT_TRUE(Run("actDebuggerTraceInto"));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return DebuggerService->IsBroken() && CurrentLine() == 2; }, kWait))
        << CurrentLine();
    // Back in the caller, at the line after the call.
    ASSERT_TRUE(Run("actDebuggerRunUntilReturn"));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return DebuggerService->IsBroken() && CurrentLine() == 7; }, kWait))
        << CurrentLine();
    ASSERT_TRUE(Run("actDebuggerStepOver"));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return DebuggerService->IsBroken() && CurrentLine() == 8; }, kWait))
        << CurrentLine();

    ASSERT_TRUE(Run("actDebuggerTerminate"));
    ASSERT_TRUE(WaitFor(dsOffline));
    EXPECT_FALSE(Output().contains("z = 30"));

    // The breakpoint goes again through the same action, at the caret.
    program->Memo()->GotoXY(1, 6, false);
    ASSERT_TRUE(Run("actDebuggerToggleBreakPoint"));
    EXPECT_EQ(DebuggerService->BreakPoints()->FindBreakPoint(program->FileName(), 6), nullptr);
}

// Replaces the functions that start programs and open addresses, then compares the commands. Each
// of the two shells is tried with x-terminal-emulator first and, as that fails here, with xterm,
// which makes four entries.
TEST_F(MainActions, ShellsRunInATerminalWithoutAShellAndLinksOpenOnTheEndpoint)
{
    // Nothing is started: the launchers record what would be.
    QStringList started;
    QList<QUrl> opened;
    TShellLaunchers fake;
    fake.OpenUrl = [&opened](const QUrl& aUrl) {
        opened << aUrl;
        return true;
    };
    fake.StartDetached = [&started](const QString& aProgram, const QStringList& aArguments,
                                    const QString&) {
        // The bar between the arguments shows where each one ends: "/opt/my python/python3" has to
        // arrive as one argument with its space inside and without the quotes.
        started << (QStringList{aProgram} + aArguments).join('|');
        // Only xterm is "installed".
        return aProgram == "xterm";
    };
    fake.ShowItem = [](const QUrl&, std::function<void(bool)> aDone) { aDone(false); };
    // Returns the launchers it replaces, which are put back near the end.
    const TShellLaunchers saved = SetShellLaunchers(fake);
    const QByteArray terminal = qgetenv("TERMINAL");
    // The variable would name the user's own terminal, and the recorded commands would then depend
    // on the machine.
    qunsetenv("TERMINAL");

    TPythonEnvironment* environment = PythonEnvironmentService->CurrentEnvironment();
    environment->PythonShell = "x-terminal-emulator -e \"/opt/my python/python3\" -i";
    // This command names no terminal itself. It must still be started inside one, just like the
    // first.
    environment->PythonShell3 = "ipython3 --no-banner";
    ASSERT_TRUE(Run("actPythonShell"));
    ASSERT_TRUE(Run("actPythonShell3"));
    EXPECT_EQ(started, QStringList({"x-terminal-emulator|-e|/opt/my python/python3|-i",
                                    "xterm|-e|/opt/my python/python3|-i",
                                    "x-terminal-emulator|-e|ipython3|--no-banner",
                                    "xterm|-e|ipython3|--no-banner"}));

    ASSERT_TRUE(Run("actHelpBuilderHelp"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "http://127.0.0.1:9/help/v1/");

    SetShellLaunchers(saved);
    if (!terminal.isEmpty())
        qputenv("TERMINAL", terminal);
}

// ---- Keymap schemes over the real key dispatch ----------------------------------------------

namespace {

// Reads the keymaps folder as the settings load does: a fresh one gets the scheme "default".
TShortcutOptions* LoadSchemes()
{
    TShortcutOptions* options = AppOptions->ShortcutOptions();
    options->Load(*AppOptions->MainIni());
    return options;
}

} // namespace

// Starts with no keymap on the disk, loads and saves the options once, and reads the written file
// back to compare it with the action list.
TEST_F(MainActions, AFreshStartWritesTheDefaultSchemeWithOneCommandPerAction)
{
    ASSERT_FALSE(QFileInfo::exists(AppPaths.KeymapsFolder + "default"));
    AppOptions->LoadFromDisk();
    EXPECT_EQ(AppOptions->LoadErrors(), "");
    ASSERT_TRUE(AppOptions->SaveToDisk()) << AppOptions->SaveErrors().toStdString();
    EXPECT_EQ(AppOptions->MainIni()->ReadString("General", "shortcuts.scheme", ""), "default");
    const TJSONValue global =
        TJSONValue::LoadFromFile(AppPaths.KeymapsFolder + "default/global", TJSONMode::jmStrict);
    ASSERT_TRUE(global.IsArray());
    // One command for each action, in the order of the module's list; the loop below relies on
    // that by using the same index for both.
    ASSERT_EQ(global.Count(), 82);
    int withShortcut = 0;
    for (int i = 0; i < global.Count(); ++i) {
        const TJSONValue& command = global.At(i);
        EXPECT_EQ(command.S("name"), module->Actions().at(i)->objectName());
        // A stored 0 means no key. Only primary keys are counted, so a second key such as Ctrl+F4
        // does not add to the 34.
        withShortcut += command.I("shortcut") != 0;
    }
    EXPECT_EQ(withShortcut, 34);
    EXPECT_EQ(global.At(2).S("name"), "actFileSave");
    // The number the file holds for the Ctrl+S that is checked at the end of the test.
    EXPECT_EQ(global.At(2).I("shortcut"), 16467);
    EXPECT_TRUE(QFileInfo::exists(AppPaths.KeymapsFolder + "default/editor"));
    EXPECT_EQ(module->PrimaryShortCut(Act("actFileSave")), TextToShortCut("Ctrl+S"));
}

// Presses the keys of the default scheme with the panel focused and compares the names of the
// actions that ran. The actions' own work is cut off first, so exiting or closing the file does
// not really happen, while the rules that enable them still apply.
TEST_F(MainActions, EveryKeyOfTheDefaultSchemeRunsItsActionWhenItIsOn)
{
    LoadSchemes();
    // The help action is on only when there is a help path, and the row for F1 expects it to run.
    PythonEnvironmentService->CurrentEnvironment()->HelpPath = "/usr/share/doc/python3";
    TBufferPage* buffer = OpenFocused("prog.py", DebugSampleProgram);
    ASSERT_NE(buffer, nullptr);
    // Leaves the buffer changed, which the save actions need to be enabled.
    QTest::keyClicks(buffer->Memo(), "# edited");
    QTest::keyClick(buffer->Memo(), Qt::Key_Return);
    ASSERT_TRUE(buffer->Memo()->Modified());
    // Keys go to the main window with no editor focused; the actions only record that they ran.
    auto* panel = form->findChild<QWidget*>("pnlEditor");
    ASSERT_NE(panel, nullptr);
    QStringList ran;
    for (QAction* action : module->Actions()) {
        // Removes only the connections to the module. The recorder connected next is then what a
        // trigger reaches in its place.
        QObject::disconnect(action, &QAction::triggered, module.get(), nullptr);
        QObject::connect(action, &QAction::triggered,
                         [&ran, action] { ran << action->objectName(); });
    }
    // On: 1 when the action is enabled with a changed Python file open and no debugger running.
    const struct
    {
        const char* Action;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int On;
    } rows[] = {
        {"actFileNewModule", Qt::Key_T, Qt::ControlModifier, 1},
        {"actFileSave", Qt::Key_S, Qt::ControlModifier, 1},
        {"actFileSaveAll", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {"actFileClose", Qt::Key_W, Qt::ControlModifier, 1},
        {"actFileClose", Qt::Key_F4, Qt::ControlModifier, 1},
        {"actFileCloseAll", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {"actFileExit", Qt::Key_F4, Qt::AltModifier, 1},
        // The edit actions work on a focused editor, which takes these keys itself.
        {"actEditCut", Qt::Key_X, Qt::ControlModifier, 0},
        {"actEditCopy", Qt::Key_C, Qt::ControlModifier, 0},
        {"actEditPaste", Qt::Key_V, Qt::ControlModifier, 0},
        {"actEditDelete", Qt::Key_Delete, Qt::NoModifier, 0},
        {"actEditSelectAll", Qt::Key_A, Qt::ControlModifier, 0},
        {"actSearchFind", Qt::Key_F, Qt::ControlModifier, 1},
        {"actSearchFindInFiles", Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {"actSearchAgain", Qt::Key_F3, Qt::NoModifier, 1},
        {"actSearchPrevious", Qt::Key_F3, Qt::ShiftModifier, 1},
        {"actSearchReplace", Qt::Key_R, Qt::ControlModifier, 1},
        {"actViewHistory", Qt::Key_H, Qt::ControlModifier, 1},
        {"actViewDebugBreakpoints", Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, 1},
        {"actViewDebugCallStack", Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, 1},
        {"actViewDebugWatches", Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, 1},
        // Hidden in this release, and Qt disables hidden actions: their keys still run them.
        {"actViewDebugThreads", Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, 1},
        {"actViewDebugShell", Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, 1},
        {"actDebuggerRun", Qt::Key_F9, Qt::NoModifier, 1},
        {"actDebuggerRunToCursor", Qt::Key_F4, Qt::NoModifier, 0},
        {"actDebuggerTerminate", Qt::Key_F2, Qt::ControlModifier, 0},
        {"actDebuggerStepOver", Qt::Key_F8, Qt::NoModifier, 0},
        {"actDebuggerTraceInto", Qt::Key_F7, Qt::NoModifier, 0},
        {"actDebuggerRunUntilReturn", Qt::Key_F8, Qt::ShiftModifier, 0},
        {"actDebuggerRunWOD", Qt::Key_F5, Qt::NoModifier, 1},
        {"actFocusGotoBar", Qt::Key_D, Qt::AltModifier, 1},
        {"actFocusGotoBar", Qt::Key_F6, Qt::NoModifier, 1},
        {"actFocusGotoBarForSearch", Qt::Key_K, Qt::ControlModifier, 1},
        {"actViewToggleFullScreen", Qt::Key_F11, Qt::NoModifier, 1},
        {"actPythonHelp", Qt::Key_F1, Qt::NoModifier, 1},
        {"actOpenPythonShell", Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QKeySequence(row.Key | row.Modifiers).toString().toStdString());
        // The focus is put back for each row, so that no editor takes the key before the main
        // window does.
        panel->setFocus();
        QApplication::processEvents();
        ran.clear();
        QTest::keyClick(QApplication::focusWidget(), row.Key, row.Modifiers);
        // Compares the whole list, so a key that runs a second action, or the same one twice,
        // fails as well.
        EXPECT_EQ(ran, row.On ? QStringList{row.Action} : QStringList()) << row.Action;
    }
    // A hidden action's key obeys its rule: no environment, no Python shell.
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    panel->setFocus();
    QApplication::processEvents();
    ran.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Period,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ran, QStringList());
}

TEST_F(MainActions, TheDebuggerKeysRunStepAndTerminateAStoppedProgram)
{
    LoadSchemes();
    TBufferPage* program = OpenFocused("prog.py", DebugSampleProgram);
    ASSERT_NE(program, nullptr);
    DebuggerService->BreakPoints()->Toggle(program->FileName(), 6);
    // Sends the key to whatever has the focus at that moment, so a step that moves the focus
    // decides where the next key goes.
    const auto press = [](Qt::Key aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), aKey, aModifiers);
    };
    press(Qt::Key_F9);
    ASSERT_TRUE(QTest::qWaitFor([] { return DebuggerService->IsBroken(); }, kWait));
    EXPECT_EQ(CurrentLine(), 6);
    // The keys are to be tested from inside the editor, so the focus is put there again after the
    // stop.
    program->Memo()->setFocus();
    QApplication::processEvents();
    press(Qt::Key_F7);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return DebuggerService->IsBroken() && CurrentLine() == 2; }, kWait))
        << CurrentLine();
    press(Qt::Key_F8, Qt::ShiftModifier);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return DebuggerService->IsBroken() && CurrentLine() == 7; }, kWait))
        << CurrentLine();
    press(Qt::Key_F8);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return DebuggerService->IsBroken() && CurrentLine() == 8; }, kWait))
        << CurrentLine();
    press(Qt::Key_F2, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor(dsOffline));
    EXPECT_FALSE(Output().contains("z = 30"));
}

// The text is typed at the start of the file, before "x = 1". The saved file is read from the
// disk, so the check does not rest on the buffer's own word that it is unchanged.
TEST_F(MainActions, CtrlSInTheEditorSavesTheActiveBuffer)
{
    LoadSchemes();
    TBufferPage* buffer = OpenFocused("saved.py", "x = 1\n");
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->Memo()->hasFocus());
    QTest::keyClicks(buffer->Memo(), "y = 2");
    QTest::keyClick(buffer->Memo(), Qt::Key_Return);
    ASSERT_TRUE(buffer->Memo()->Modified());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(buffer->Memo()->Modified());
    EXPECT_EQ(Read(buffer->FileName()), "y = 2\nx = 1\n");
    // Typing goes on in the editor afterwards: the key did not leave a half-typed sequence.
    QTest::keyClicks(buffer->Memo(), "z");
    // After the Return the caret is at the start of the second line, so the "z" lands directly
    // before "x".
    EXPECT_TRUE(buffer->Memo()->AllText().startsWith("y = 2\nzx = 1"));
}

// Closes tabs from the right with the keyboard alone. Each time a letter is typed afterwards
// without setting the focus, and it must arrive in the tab that became active.
TEST_F(MainActions, AfterCtrlWTheKeysGoToTheEditorOfTheTabThatBecomesActive)
{
    LoadSchemes();
    TBufferPage* left = OpenFocused("left.py", "");
    TBufferPage* middle = OpenFocused("middle.py", "");
    TBufferPage* right = OpenFocused("right.py", "");
    ASSERT_TRUE(left && middle && right);
    ASSERT_TRUE(right->Memo()->hasFocus());
    // These turn null when the editor is destroyed, so the test can ask whether a tab is really
    // gone without touching freed memory.
    const QPointer<TCoreEditorControl> leftMemo = left->Memo();
    const QPointer<TCoreEditorControl> middleMemo = middle->Memo();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(EditorService->ActiveBuffer(), middle);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Also leaves the buffer changed, which is why the next close asks whether to save.
    QTest::keyClicks(QApplication::focusWidget(), "m");
    EXPECT_EQ(middleMemo->AllText(), "m");

    // Closing the tab with the save question answered No still hands the keys on.
    TTestPrompts prompts;
    prompts.Answer(mrNo);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    // The editor must be gone by the time the key press returns, not at some later event.
    ASSERT_TRUE(middleMemo.isNull());
    ASSERT_EQ(EditorService->ActiveBuffer(), left);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "l");
    EXPECT_EQ(leftMemo->AllText(), "l");
}

// The text holds "alpha" three times, and the progress label follows the current one: 1/3 after
// typing, 2/3 and 3/3 with F3, back to 2/3 with Shift+F3. The focus is checked at each change
// between the field and the editor.
TEST_F(MainActions, TheSearchKeysDriveTheFindBarOnTheActiveBuffer)
{
    LoadSchemes();
    TBufferPage* buffer = OpenFocused("found.py", "\nalpha beta alpha\ngamma alpha\n");
    ASSERT_NE(buffer, nullptr);
    // The first line is empty, so the caret stands on no word and before the first hit, which
    // makes the count begin at 1.
    buffer->Memo()->SetCaretPos(0);
    const auto press = [](Qt::Key aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), aKey, aModifiers);
    };
    press(Qt::Key_F, Qt::ControlModifier);
    TfrmSearch* bar = TfrmSearch::Instance();
    ASSERT_NE(bar, nullptr);
    // The bar sits inside the page of the buffer it searches.
    EXPECT_EQ(bar->parentWidget(), buffer->UnderlyingControl());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->pnlReplace->isVisible());
    // The combo box hands its focus on to its line edit.
    ASSERT_TRUE(bar->cbxSearch->lineEdit()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "alpha");
    // The search runs while the text is typed and its result may come a little later, so it is
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->lblProgress->text() == "1/3"; }, kWait));
    press(Qt::Key_F3);
    EXPECT_EQ(bar->lblProgress->text(), "2/3");
    press(Qt::Key_F3);
    EXPECT_EQ(bar->lblProgress->text(), "3/3");
    press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(bar->lblProgress->text(), "2/3");
    // Find again from the field hands the keys back to the editor, and from there to the field.
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), buffer->Memo());
    EXPECT_TRUE(bar->isVisible());
    // Pressed from the editor this time: F3 goes on with the same search and leaves the focus
    // where it is.
    press(Qt::Key_F3);
    EXPECT_EQ(bar->lblProgress->text(), "3/3");
    EXPECT_EQ(QApplication::focusWidget(), buffer->Memo());
    press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(bar->pnlReplace->isVisible());
    EXPECT_TRUE(bar->cbxSearch->lineEdit()->hasFocus());
    press(Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), buffer->Memo());
}

// Applies the same scheme two more times and then a different one. The second keys must be set
// anew each time and not added to those already there, or the list would grow and old keys would
// go on working.
TEST_F(MainActions, ApplyingASchemeAgainReplacesTheSecondaryShortcuts)
{
    TShortcutOptions* options = LoadSchemes();
    const QList<TShortCut> closeKeys{TextToShortCut("Ctrl+F4")};
    EXPECT_EQ(module->SecondaryShortCuts(Act("actFileClose")), closeKeys);
    // ApplyCurrentScheme and SetCurrentScheme are two ways to the same result, and after both the
    // list must still hold Ctrl+F4 alone.
    options->ApplyCurrentScheme();
    options->SetCurrentScheme(options->CurrentScheme());
    EXPECT_EQ(module->SecondaryShortCuts(Act("actFileClose")), closeKeys);
    EXPECT_EQ(module->SecondaryShortCuts(Act("actFocusGotoBar")),
              QList<TShortCut>{TextToShortCut("F6")});
    EXPECT_TRUE(module->SecondaryShortCuts(Act("actFileSave")).isEmpty());

    // Another scheme takes the keys over: none of the old ones stays behind.
    TShortcutScheme* other = options->Schemes().Add();
    other->SetName("other");
    // Gives the empty scheme its commands for the module's actions, so it has to come before a
    // command is looked up by name. The commands come without keys, which is why Save has none
    // further down.
    other->GlobalCommands().SanitizeFor(module->Actions());
    TIDECommand* close = other->GlobalCommands().FindCommandByName("actFileClose");
    close->Shortcut = TextToShortCut("Ctrl+Q");
    options->SetCurrentScheme(other);
    EXPECT_EQ(module->PrimaryShortCut(Act("actFileClose")), TextToShortCut("Ctrl+Q"));
    EXPECT_TRUE(module->SecondaryShortCuts(Act("actFileClose")).isEmpty());
    EXPECT_EQ(module->PrimaryShortCut(Act("actFileSave")), scNone);
    // The key itself must be free again, not just missing from the action's list.
    EXPECT_EQ(module->ActionForShortCut(TextToShortCut("Ctrl+F4")), nullptr);
}

namespace {

// A menu as the editor's context menu is one; EntryText is what it draws for an action.
class TPeekMenu : public QMenu
{
public:
    // initStyleOption is protected in QMenu, which is why this needs a class of its own. In the
    // text Qt puts the caption first, then a tab and the key.
    QString EntryText(QAction* aAction)
    {
        QStyleOptionMenuItem option;
        initStyleOption(&option, aAction);
        return option.text;
    }
};

} // namespace

// Looks at the drawn text of menu entries and at a button's tooltip, first without a scheme, then
// with the default one, then with another. The menu and the button are made once, so they have to
// follow the actions.
TEST_F(MainActions, MenusAndTooltipsShowTheKeysOfTheCurrentScheme)
{
    TPeekMenu menu;
    QToolButton button;
    // Makes the button take its tooltip from the action and follow later changes to it.
    button.setDefaultAction(Act("actFileClose"));
    for (const char* name : {"actFileClose", "actFileSave", "actFileNewModule"})
        menu.addAction(Act(name));
    // The name of the Ctrl key as the platform writes it, so that the expected texts fit where
    // they are compared.
    const QString ctrl = QKeySequence(Qt::CTRL).toString(QKeySequence::NativeText);

    // Before any scheme only the list's own keys are there.
    EXPECT_EQ(menu.EntryText(Act("actFileNewModule")), "New Module\t" + ctrl + "T");
    EXPECT_EQ(menu.EntryText(Act("actFileClose")), "&Close");

    TShortcutOptions* options = LoadSchemes();
    EXPECT_EQ(menu.EntryText(Act("actFileClose")), "&Close\t" + ctrl + "W");
    EXPECT_EQ(menu.EntryText(Act("actFileSave")), "&Save\t" + ctrl + "S");
    EXPECT_TRUE(button.toolTip().endsWith(" (" + ctrl + "W)")) << button.toolTip().toStdString();

    // Another scheme: the entries and tooltips follow it, a key it drops disappears.
    TShortcutScheme* other = options->Schemes().Add();
    other->SetName("other");
    other->GlobalCommands().SanitizeFor(module->Actions());
    other->GlobalCommands().FindCommandByName("actFileClose")->Shortcut = TextToShortCut("Ctrl+Q");
    // Taking the key away must remove it from the menu entry and from the tooltip, brackets
    // included.
    other->GlobalCommands().FindCommandByName("actFileSave")->Shortcut = scNone;
    options->SetCurrentScheme(other);
    EXPECT_EQ(menu.EntryText(Act("actFileClose")), "&Close\t" + ctrl + "Q");
    EXPECT_EQ(menu.EntryText(Act("actFileSave")), "&Save");
    EXPECT_TRUE(button.toolTip().endsWith(" (" + ctrl + "Q)")) << button.toolTip().toStdString();
    EXPECT_FALSE(Act("actFileSave")->toolTip().contains('('));
}

// The list must arrive as one more page, which has a name but no file behind it yet.
TEST_F(MainActions, DumpShortcutListOpensTheSchemeAsANewDocument)
{
    LoadSchemes();
    const int pages = EditorService->PagesCount();
    ASSERT_TRUE(Run("actHelpDumpShortcuts"));
    ASSERT_EQ(EditorService->PagesCount(), pages + 1);
    TBufferPage* keys = EditorService->ActiveBuffer();
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(QFileInfo(keys->FileName()).fileName().startsWith("Keys"));
    EXPECT_FALSE(QFileInfo::exists(keys->FileName()));
    const QStringList lines = keys->Memo()->AllText().split('\n');
    // The 82 main actions alone do not reach this number; headings and editor commands have to be
    // there too.
    ASSERT_GT(lines.size(), 90);
    EXPECT_EQ(lines.at(0), "Shortcut scheme: default");
    EXPECT_EQ(lines.at(2), QString("APPLICATION COMMANDS:").rightJustified(40));
    // Category, dot and caption with its "&" are filled up to 40 characters, so that the keys
    // stand in one column.
    EXPECT_TRUE(lines.contains(QString("File.&Save").leftJustified(40) + ": Ctrl+S"));
    EXPECT_TRUE(lines.contains(QString(".Focus Go To bar").leftJustified(40) + ": Alt+D"));
    EXPECT_TRUE(lines.contains(QString("EDITOR COMMANDS:").rightJustified(40)));
}

// Switches to the "Linux editors" scheme and presses its keys inside a focused editor, where the
// key could also mean something to the editor itself. As in the test of the default scheme, the
// actions only record their names.
TEST_F(MainActions, TheLinuxEditorsSchemeGivesTheUsualKeysEvenInAFocusedEditor)
{
    TShortcutOptions* options = LoadSchemes();
    EXPECT_EQ(options->CurrentScheme()->Name(), "default");
    TShortcutScheme* scheme = options->Schemes().FindByName("Linux editors");
    ASSERT_NE(scheme, nullptr);
    options->SetCurrentScheme(scheme);
    TBufferPage* first = OpenFocused("first.py", "a = 1\n");
    TBufferPage* buffer = OpenFocused("second.py", "b = 2\n");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(buffer, nullptr);
    QStringList ran;
    for (QAction* action : module->Actions()) {
        QObject::disconnect(action, &QAction::triggered, module.get(), nullptr);
        QObject::connect(action, &QAction::triggered,
                         [&ran, action] { ran << action->objectName(); });
    }
    // Two zoom actions appear twice because they have a key in the main block and one on the
    // keypad.
    const struct
    {
        const char* Action;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    } rows[] = {
        {"actFileNewModule", Qt::Key_N, Qt::ControlModifier},
        {"actFileOpen", Qt::Key_O, Qt::ControlModifier},
        {"actFileExit", Qt::Key_Q, Qt::ControlModifier},
        {"actGotoLine", Qt::Key_G, Qt::ControlModifier},
        {"actFileSaveAs", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier},
        {"actFileSave", Qt::Key_S, Qt::ControlModifier},
        {"actViewZoomIn", Qt::Key_Equal, Qt::ControlModifier},
        {"actViewZoomIn", Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier},
        {"actViewZoomOut", Qt::Key_Minus, Qt::ControlModifier},
        {"actViewZoomOut", Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QKeySequence(row.Key | row.Modifiers).toString().toStdString());
        buffer->Memo()->setFocus();
        ran.clear();
        QTest::keyClick(buffer->Memo(), row.Key, row.Modifiers);
        EXPECT_EQ(ran, QStringList{row.Action});
    }
    // None of the keys may have left a character behind or changed the line in the editor.
    EXPECT_EQ(buffer->Memo()->AllText(), "b = 2\n");

    // Between tabs.
    buffer->Memo()->setFocus();
    // Ctrl+PgUp goes to the tab on the left and Ctrl+PgDown back to the one on the right.
    QTest::keyClick(buffer->Memo(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(EditorService->ActiveBuffer(), first);
    first->Memo()->setFocus();
    QTest::keyClick(first->Memo(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(EditorService->ActiveBuffer(), buffer);

    // The default scheme keeps Ctrl+PgUp for the editor's top of page.
    options->SetCurrentScheme(options->Schemes().FindByName("default"));
    buffer->Memo()->setFocus();
    QTest::keyClick(buffer->Memo(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(EditorService->ActiveBuffer(), buffer);
}
