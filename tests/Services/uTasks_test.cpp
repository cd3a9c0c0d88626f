// Run tasks: flags, copies, the executable tokens, the command line and the checks before a run,
// with the real environment and debugger services.
#include "Services/uTasks.h"

#include "Debugger/uSvcDebugger.h"
#include "Platform/uCommandLine.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uIDEProcess.h"
#include "support/CoreTestSupport.h"
#include "support/TestPrompts.h"
#include "uStartup.h"

#include <gtest/gtest.h>

namespace {

// Checks how run tasks turn their settings into a command line and a configured process. Each test
// gets a new fixture with two environments registered in the shared PythonEnvironmentService: Py A
// is current and has a debugger, while Py B has a blank in its path and no debugger. The tests
// build tasks against these two and compare the resolved text, flags and prompts with literals, so
// changing a name or command here changes the expected values below.
class TasksTest : public ::testing::Test
{
protected:
    // The home member is constructed before this body runs, so it already exists when startup is
    // called. The environments are added after startup because the service must be available by
    // then.
    TasksTest()
    {
        RunUnitStartup();
        fActive = AddEnvironment("Py A", "/usr/bin/python3.11 -u", dtPython26);
        AddEnvironment("Py B", "\"/opt/py b/bin/python3\" -u", dtNone);
        PythonEnvironmentService->SetCurrentEnvironment(fActive);
    }

    static TPythonEnvironment* AddEnvironment(const QString& aName, const QString& aCommand,
                                              TDebuggerType aDebugger)
    {
        TPythonEnvironment* e = PythonEnvironmentService->Add();
        e->SetDisplayName(aName);
        e->ExecutablePath = aCommand;
        e->DebuggerType = aDebugger;
        return e;
    }

    // Writes one two-character group per task in collection order, D for debugging and X for
    // executing, with a dash for a flag that is off. Three tasks with debugging on the second and
    // executing on the third give "-- D- -X".
    static QString Flags(const TIDETasks& aTasks)
    {
        QStringList result;
        for (int i = 0; i < aTasks.Count(); ++i) {
            const TIDETaskFlags flags = aTasks.GetItem(i)->Flags();
            result << QString("%1%2")
                          .arg(flags.testFlag(tfUseForDebugging) ? "D" : "-")
                          .arg(flags.testFlag(tfUseForExecuting) ? "X" : "-");
        }
        return result.join(' ');
    }

    TCoreTestHome home;
    TPythonEnvironment* fActive;
};

} // namespace

TEST_F(TasksTest, EachFlagMovesToTheTaskThatTakesItAndLeavesTheOtherFlagWhereItIs)
{
    TIDETasks tasks;
    TIDETask* first = tasks.Add();
    TIDETask* second = tasks.Add();
    TIDETask* third = tasks.Add();
    // A second collection whose task holds both flags shows that a flag is exclusive within one
    // collection only: it still reads DX after the moves in the first.
    TIDETasks others;
    TIDETask* elsewhere = others.Add();
    elsewhere->SetFlags(tfUseForDebugging | tfUseForExecuting);

    first->SetFlags(tfUseForDebugging | tfUseForExecuting);
    EXPECT_EQ(Flags(tasks), "DX -- --");
    second->SetFlags(tfUseForDebugging);
    EXPECT_EQ(Flags(tasks), "-X D- --");
    third->SetFlags(tfUseForExecuting);
    EXPECT_EQ(Flags(tasks), "-- D- -X");
    EXPECT_EQ(tasks.GetDebugTask(), second);
    EXPECT_EQ(tasks.GetExecuteTask(), third);
    // Scripts write the same property.
    first->setProperty("Flags", int(tfUseForDebugging));
    // Writing the property replaces the whole set and moves debugging from the second task to the
    // first, just as SetFlags does. The third keeps executing.
    EXPECT_EQ(Flags(tasks), "D- -- -X");
    EXPECT_EQ(Flags(others), "DX");
    // The second task holds no flag by now, so clearing it must not disturb the first, which stays
    // the debug task.
    second->SetFlags({});
    EXPECT_EQ(tasks.GetDebugTask(), first);
}

TEST_F(TasksTest, AssignCopiesEveryPropertyAndTheFlagsWithoutTakingThemFromOthers)
{
    TIDETasks tasks;
    TIDETask* source = tasks.Add();
    TIDETask* target = tasks.Add();
    source->SetFlags(tfUseForDebugging);
    source->SetDisplayName("Run it");
    source->Executable = "(Py B executable)";
    source->Module = "main.py";
    source->Parameters = "-v";
    source->WorkingDir = "/tmp";
    source->CaptureOutput = true;
    int invoked = 0;
    // The handler counts into a local by reference, so a call through the copy is visible here.
    source->OnInvoke = [&invoked](QObject*) { ++invoked; };

    // Passed as a plain QObject, the source has to be recognised as a task at run time.
    target->Assign(static_cast<QObject*>(source));
    EXPECT_EQ(target->DisplayName(), "Run it");
    EXPECT_EQ(target->Executable, "(Py B executable)");
    EXPECT_EQ(target->Module, "main.py");
    EXPECT_EQ(target->Parameters, "-v");
    EXPECT_EQ(target->WorkingDir, "/tmp");
    EXPECT_TRUE(target->CaptureOutput);
    // Both tasks now hold debugging. Assign copies the flag as it is, whereas SetFlags would have
    // taken it from the source.
    EXPECT_EQ(Flags(tasks), "D- D-");
    ASSERT_TRUE(target->OnInvoke);
    target->OnInvoke(target);
    EXPECT_EQ(invoked, 1);

    // An object of another class is refused with both class names in the message, and the values
    // copied earlier stay in place.
    try {
        target->Assign(&tasks);
        FAIL() << "a collection was copied into a task";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TIDETasks to a TIDETask");
    }
    EXPECT_EQ(target->Module, "main.py");
}

TEST_F(TasksTest, TokensResolveToTheEnvironmentsProgramsInAnyLetterCase)
{
    const QString debugger26 = AppPaths.HelperFolder + "dravo26";
    // Special tells whether the text has the form of a token, not whether it yields a program:
    // "(Py B debugger)" is special yet resolves to an empty string, without an error, because Py B
    // uses dtNone. Letter case and surrounding blanks don't matter for tokens.
    const struct
    {
        const char* Executable;
        QString Expected;
        bool Special;
    } cases[] = {
        {"(Active Environment executable)", "/usr/bin/python3.11 -u", true},
        {"(ACTIVE environment EXECUTABLE)", "/usr/bin/python3.11 -u", true},
        {"(Python debugger)", debugger26, true},
        {"(active environment Debugger)", debugger26, true},
        {"(Py B executable)", "\"/opt/py b/bin/python3\" -u", true},
        {"  (py b EXECUTABLE)  ", "\"/opt/py b/bin/python3\" -u", true},
        {"(Py A debugger)", debugger26, true},
        {"(Py B debugger)", "", true},
        // Neither ending: used as it stands.
        {"(Py B)", "(Py B)", false},
        {"/usr/bin/env python3", "/usr/bin/env python3", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        TIDETask task(nullptr);
        task.Executable = c.Executable;
        EXPECT_EQ(task.ResolveExecutable(), c.Expected) << c.Executable;
        EXPECT_EQ(task.IsASpecialTask(), c.Special) << c.Executable;
    }
}

TEST_F(TasksTest, AMissingEnvironmentIsNamedInTheError)
{
    const struct
    {
        const char* Executable;
        bool ClearCurrent;
        const char* Message;
    } cases[] = {
        {"(Py C executable)", false,
         "This task depends on an environment named \"Py C\" which doesn't exist."},
        {"(Py C debugger)", false,
         "This task depends on an environment named \"Py C\" which doesn't exist."},
        {"(Active Environment executable)", true,
         "You need to select an Active Environment for this task to run."},
        {"(Python debugger)", true,
         "You need to select an Active Environment for this task to run."},
    };
    for (const auto& c : cases) {
        // Set again for every row, so a row that cleared the current environment can't affect the
        // next one.
        PythonEnvironmentService->SetCurrentEnvironment(c.ClearCurrent ? nullptr : fActive);
        TIDETask task(nullptr);
        task.Executable = c.Executable;
        try {
            task.ResolveExecutable();
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << c.Executable << " resolved";
        } catch (const ETaskError& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Executable;
        }
    }
}

TEST_F(TasksTest, TheCommandLineQuotesTheModuleAndSplitsBackIntoItsParts)
{
    // The module is trimmed, loses one matching pair of outer quotes, has its inner double quotes
    // doubled and is then wrapped in double quotes. In 'mixed" the ends differ, so both characters
    // stay and the result is "'mixed""". Parameters are appended unchanged, so their own quotes
    // decide how they split.
    const struct
    {
        const char* Module;
        const char* Parameters;
        const char* CmdLine;
        QStringList Arguments;
    } cases[] = {
        {"/tmp/a b.py",
         "",
         "/usr/bin/python3.11 -u \"/tmp/a b.py\"",
         {"/usr/bin/python3.11", "-u", "/tmp/a b.py"}},
        {" '/tmp/a b.py' ",
         "",
         "/usr/bin/python3.11 -u \"/tmp/a b.py\"",
         {"/usr/bin/python3.11", "-u", "/tmp/a b.py"}},
        {"\"m.py\"",
         "-v \"x y\"",
         "/usr/bin/python3.11 -u \"m.py\" -v \"x y\"",
         {"/usr/bin/python3.11", "-u", "m.py", "-v", "x y"}},
        // Nothing added for an empty module, not even a blank.
        {"  ", "", "/usr/bin/python3.11 -u", {"/usr/bin/python3.11", "-u"}},
        {"", "--help", "/usr/bin/python3.11 -u --help", {"/usr/bin/python3.11", "-u", "--help"}},
        // A module cannot break out of its quotes.
        {"x\"; rm -rf ~; \".py",
         "",
         "/usr/bin/python3.11 -u \"x\"\"; rm -rf ~; \"\".py\"",
         {"/usr/bin/python3.11", "-u", "x\"; rm -rf ~; \".py"}},
        {"'mixed\"",
         "",
         "/usr/bin/python3.11 -u \"'mixed\"\"\"",
         {"/usr/bin/python3.11", "-u", "'mixed\""}},
    };
    for (const auto& c : cases) {
        TIDETask task(nullptr);
        task.Executable = ActiveEnvironmentExecutable;
        task.Module = c.Module;
        task.Parameters = c.Parameters;
        EXPECT_EQ(task.GetCommandLine(), c.CmdLine) << c.Module;
        // Splitting must undo the quoting: a doubled quote inside a quoted part comes back as one,
        // and the module stays a single argument whatever it contains.
        EXPECT_EQ(SplitCommandLine(task.GetCommandLine()), c.Arguments) << c.Module;
    }
}

TEST_F(TasksTest, CheckCanRunShowsEveryProblemAndConfigureLeavesTheProcessAlone)
{
    // A module is required for the environment's interpreter but not for a plain program such as
    // /bin/true. Checking goes on after the first problem, so the fourth row reports the missing
    // module and then the missing environment.
    const struct
    {
        const char* Executable;
        const char* Module;
        bool ClearCurrent;
        QStringList Errors;
    } cases[] = {
        {"(Active Environment executable)", "m.py", false, {}},
        {"/bin/true", "", false, {}},
        {"(Active Environment executable)",
         " ",
         false,
         {"The task was not configured properly. Set the module of the task."}},
        {"(Active Environment executable)",
         "",
         true,
         {"The task was not configured properly. Set the module of the task.",
          "Cannot run this task. You need to select an Active Environment for this task to "
          "run."}},
        {"(Py Z executable)",
         "m.py",
         false,
         {"Cannot run this task. This task depends on an environment named \"Py Z\" which "
          "doesn't exist."}},
    };
    for (const auto& c : cases) {
        PythonEnvironmentService->SetCurrentEnvironment(c.ClearCurrent ? nullptr : fActive);
        TTestPrompts prompts;
        // One answer is queued per expected message, before ConfigureProcess can ask.
        for (qsizetype i = 0; i < c.Errors.size(); ++i)
            prompts.Answer(mrOk);
        TIDETask task(nullptr);
        task.Executable = c.Executable;
        task.Module = c.Module;
        TIDEProcess process;
        // A marker value that shows whether a refused task wrote to the process.
        process.CmdLine = "unchanged";
        EXPECT_EQ(task.ConfigureProcess(process), c.Errors.isEmpty()) << c.Executable;
        QStringList shown;
        for (const TPromptRequest& r : prompts.Requests())
            shown << r.Text;
        // Comparing whole lists checks the number and order of the messages as well as their text.
        EXPECT_EQ(shown, c.Errors) << c.Executable;
        if (!c.Errors.isEmpty()) {
            EXPECT_EQ(process.CmdLine, "unchanged");
        }
    }
}

TEST_F(TasksTest, ConfigureCopiesTheCommandLineFolderAndCaptureIntoTheProcess)
{
    // Window hiding comes from the debugger options rather than the task, so it has to be set
    // before the process is configured.
    DebuggerService->DebuggerOptions()->HideWindow = true;
    TIDETask task(nullptr);
    task.Executable = "(Py B executable)";
    task.Module = "run.py";
    task.Parameters = "1 2";
    task.WorkingDir = "/srv/work";
    // Trying both values with a new process each time shows that RedirectIO follows the task
    // instead of being fixed.
    for (const bool capture : {true, false}) {
        task.CaptureOutput = capture;
        TIDEProcess process;
        ASSERT_TRUE(task.ConfigureProcess(process));
        EXPECT_EQ(process.CmdLine, "\"/opt/py b/bin/python3\" -u \"run.py\" 1 2");
        EXPECT_EQ(process.CurrentDirectory, "/srv/work");
        EXPECT_EQ(process.RedirectIO, capture);
        EXPECT_TRUE(process.HideWindows);
    }
    // A detached process takes the same command line and folder from the same task.
    TIDEDetachedProcess detached;
    ASSERT_TRUE(task.ConfigureProcess(detached));
    EXPECT_EQ(detached.CmdLine, "\"/opt/py b/bin/python3\" -u \"run.py\" 1 2");
    EXPECT_EQ(detached.CurrentDirectory, "/srv/work");
}
