// Running a Python file without the debugger through the real services: the editor's active
// buffer, the current environment, a real interpreter, and the output window.
#include "Debugger/uSvcDebugger.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uCommandLine.h"
#include "Services/EditorTestSupport.h"
#include "Services/uProject.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uTasks.h"
#include "Toolboxes/uTbxOutput.h"
#include "support/PythonTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTest>

namespace {

// Thirty seconds as an upper bound in milliseconds. The waits return as soon as their condition
// holds, so a quick run does not pay for it.
constexpr int kWait = 30000;

// Gives the tests a current environment that points to a real interpreter and a log of the
// service's state changes. A script's result is then read from the output window.
class RunWithoutDebugger : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        ASSERT_NE(tbxOutput, nullptr);
        fEnvironment = PythonEnvironmentService->Add();
        fEnvironment->SetDisplayName("Machine Python");
        // The -u switch turns off Python's output buffering, so text reaches the window at once
        // and stdout and stderr keep their order. CmdLineOf has to repeat the same prefix.
        fEnvironment->ExecutablePath = QuoteArgument(MachinePython()) + " -u";
        PythonEnvironmentService->SetCurrentEnvironment(fEnvironment);
        // Each change is logged as "old>new" in numbers. The observer captures this fixture, so
        // the token is kept to take it out again.
        fToken = DebuggerService->add_observer([this](TDebuggerEventRecord aEvent) {
            States << QStringLiteral("%1>%2").arg(int(aEvent.OldState)).arg(int(aEvent.NewState));
        });
        // The space in the folder name makes the runs depend on correct quoting of the path.
        QDir().mkpath(dir.filePath("my scripts"));
    }

    // A test that stopped at a failed check may leave its process running. It is ended first,
    // while the observer and the services are still in place.
    void TearDown() override
    {
        if (DebuggerService->State() != dsOffline)
            DebuggerService->KillWODProcess();
        DebuggerService->remove_observer(fToken);
        EditorFixture::TearDown();
    }

    // Opens the script as the active buffer; answers its file name.
    QString OpenScript(const QByteArray& aCode)
    {
        TBufferPage* buffer = OpenFile("my scripts/run me.py", aCode);
        EXPECT_NE(buffer, nullptr);
        return buffer ? buffer->FileName() : QString();
    }

    static bool WaitUntilOffline()
    {
        // qWaitFor keeps the event loop turning, which the service needs to learn of output and of
        // the process's end.
        return QTest::qWaitFor([] { return DebuggerService->State() == dsOffline; }, kWait);
    }

    static QString Output() { return tbxOutput->Memo()->AllText(); }

    // The command line as the window shows it for the environment made in SetUp. It does not fit
    // tests that change ExecutablePath.
    static QString CmdLineOf(const QString& aFileName)
    {
        return QuoteArgument(MachinePython()) + " -u " + DoubleQuoted(aFileName);
    }

    TPythonEnvironment* fEnvironment = nullptr;
    QStringList States;
    int fToken = 0;
};

const QString kOffline = QString::number(dsOffline);
const QString kRunning = QString::number(dsRunningWODebugger);

// Group 1 is the exit code and group 2 the seconds with two decimals. The pattern includes the
// closing line break, so a match can be compared with the end of the text.
const QRegularExpression kTermination(QStringLiteral(
    R"(\*\*\* Process terminated with exit code:(\d+) \((\d+\.\d\d) seconds\) \*\*\*\r\n)"));

} // namespace

// The script prints its folder and arguments, writes to stderr, prints letters outside ASCII and
// exits with 3, so one run covers the working directory, the quoting, both streams, the decoding
// and the exit code.
TEST_F(RunWithoutDebugger, TheActiveFileRunsInItsFolderWithItsOutputAndTheEndInTheOutputWindow)
{
    const QString file = OpenScript("import os, sys\n"
                                    "print(os.getcwd())\n"
                                    "print(sys.argv)\n"
                                    "print('to stderr', file=sys.stderr)\n"
                                    "print('gr\\u00fc\\u00dfe')\n"
                                    "sys.exit(3)\n");
    // Leaves text from before the run, which has to be gone for the window to begin with the start
    // line.
    tbxOutput->ConsoleWrite("an older run\r\n");

    DebuggerService->StartWOD(wtrAuto_WOD);
    // Checked without waiting: the state has changed by the time StartWOD returns, and a second
    // run is refused from then on.
    EXPECT_EQ(DebuggerService->State(), TDebuggerStates(dsRunningWODebugger));
    EXPECT_TRUE(DebuggerService->IsWorking());
    EXPECT_FALSE(DebuggerService->CanRunWOD());
    EXPECT_TRUE(DebuggerService->CanTerminate());
    ASSERT_TRUE(WaitUntilOffline());

    const QString folder = QFileInfo(file).path();
    // The window's own lines end in \r\n, while the program's output keeps its plain \n.
    const QString expected = "*** Process started (" + CmdLineOf(file) + ") ***\r\n" + folder +
                             "\n['" + file + "']\nto stderr\ngr\u00fc\u00dfe\n";
    const QString output = Output();
    ASSERT_TRUE(output.startsWith(expected)) << qPrintable(output);
    const QRegularExpressionMatch end = kTermination.match(output, expected.size());
    ASSERT_TRUE(end.hasMatch()) << qPrintable(output);
    // The end line starts right where the expected output stops and runs to the end of the text,
    // so nothing else was written between or after them.
    EXPECT_EQ(end.capturedStart(), expected.size());
    EXPECT_EQ(end.capturedEnd(), output.size());
    EXPECT_EQ(end.captured(1), "3");
    EXPECT_EQ(States, QStringList({kOffline + ">" + kRunning, kRunning + ">" + kOffline}));

    // The task keeps the placeholder for the environment instead of a resolved path, while the
    // module and folder were filled in from the active buffer.
    TIDETask* task = DebuggerService->WodTask();
    EXPECT_EQ(task->Executable, "(Active Environment executable)");
    EXPECT_EQ(task->Module, file);
    EXPECT_EQ(task->WorkingDir, folder);
    EXPECT_TRUE(task->CaptureOutput);
    EXPECT_EQ(DebuggerService->LatestWODProcess(), nullptr);
    EXPECT_TRUE(DebuggerService->CanRunWOD());

    // The before-run action was undone: the next run starts and clears the window.
    DebuggerService->StartWOD(wtrCurrFile_WOD);
    ASSERT_TRUE(WaitUntilOffline());
    EXPECT_TRUE(Output().startsWith("*** Process started")) << qPrintable(Output());
    // A count of one shows that the second start removed the first run's lines.
    EXPECT_EQ(Output().count("*** Process started"), 1);
}

TEST_F(RunWithoutDebugger, KillingARunEndsItsChildrenAndReportsTheKillOnce)
{
    // The script starts a process of its own, and both sleep far longer than the test takes.
    // Neither will have ended by itself when the checks look for them.
    OpenScript("import subprocess, sys, time\n"
               "child = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(120)'])\n"
               "print('grandchild', child.pid)\n"
               "time.sleep(120)\n");
    DebuggerService->StartWOD(wtrAuto_WOD);
    ASSERT_NE(DebuggerService->LatestWODProcess(), nullptr);
    // Read before the kill, since the process object is not to be relied on once the run is over.
    const qint64 childPid = DebuggerService->LatestWODProcess()->ProcessId();
    QRegularExpressionMatch printed;
    // Waiting for the printed number ensures that the grandchild exists before the kill; otherwise
    // its end would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            printed = QRegularExpression("grandchild (\\d+)\n").match(Output());
            return printed.hasMatch();
        },
        kWait))
        << qPrintable(Output());
    const qint64 grandchildPid = printed.captured(1).toLongLong();

    DebuggerService->KillWODProcess();
    EXPECT_EQ(DebuggerService->State(), TDebuggerStates(dsOffline));
    // Leaves time for a late second report, for instance from the process's own end event, to
    // reach the window before the lines are counted.
    QTest::qWait(300);
    const QString output = Output();
    EXPECT_EQ(output.count("*** Process terminated"), 1) << qPrintable(output);
    EXPECT_TRUE(output.contains("*** Process terminated with exit code:16777215 ("))
        << qPrintable(output);
    for (const qint64 pid : {childPid, grandchildPid})
        EXPECT_TRUE(QTest::qWaitFor(
            [pid] {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                // A process counts as ended when its /proc entry is gone or its state is Z, a
                // zombie not yet collected by its parent. The state follows the command name,
                // which stands in parentheses.
                return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
            },
            10000))
            << pid;
}

TEST_F(RunWithoutDebugger, AProgramThatCannotStartIsShownAndLeavesTheServiceOffline)
{
    const QString missing = dir.filePath("no python here/python3");
    fEnvironment->ExecutablePath = DoubleQuoted(missing);
    const QString file = OpenScript("print('never')\n");
    TTestPrompts prompts;
    // The answer is queued beforehand because the message comes up inside StartWOD.
    prompts.Answer(mrOk);

    DebuggerService->StartWOD(wtrAuto_WOD);
    ASSERT_EQ(prompts.Requests().size(), 1);
    const QString shown = prompts.Requests().first().Text;
    const QString expected = "Error firing up process (\"" + DoubleQuoted(missing) + " " +
                             DoubleQuoted(file) + "\"). Details: ";
    EXPECT_TRUE(shown.startsWith(expected)) << qPrintable(shown);
    EXPECT_TRUE(shown.contains("No such file or directory")) << qPrintable(shown);
    EXPECT_EQ(DebuggerService->State(), TDebuggerStates(dsOffline));
    // The service did enter the running state and came back from it, unlike a task that fails to
    // resolve.
    EXPECT_EQ(States, QStringList({kOffline + ">" + kRunning, kRunning + ">" + kOffline}));
    EXPECT_EQ(DebuggerService->LatestWODProcess(), nullptr);
    // Neither a start line nor an end line may appear for a process that did not come up.
    EXPECT_FALSE(Output().contains("*** Process"));

    // Nothing is left half done: a working program runs next.
    fEnvironment->ExecutablePath = QuoteArgument(MachinePython());
    DebuggerService->StartWOD(wtrAuto_WOD);
    ASSERT_TRUE(WaitUntilOffline());
    EXPECT_TRUE(Output().contains("never\n")) << qPrintable(Output());
}

TEST_F(RunWithoutDebugger, ATaskThatCannotResolveShowsWhyAndStartsNothing)
{
    OpenScript("print('never')\n");
    // Without a current environment the active environment's placeholder has nothing to resolve
    // to.
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    DebuggerService->StartWOD(wtrAuto_WOD);
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests().first().Text,
              "Cannot run this task. You need to select an Active Environment for this task to "
              "run.");
    // The task is resolved before the state changes, so observers hear nothing of the attempt.
    EXPECT_TRUE(States.isEmpty());
    EXPECT_EQ(Output(), QString());
}

TEST_F(RunWithoutDebugger, WithoutABufferOrAnExecuteTaskNothingHappens)
{
    DebuggerService->StartWOD(wtrAuto_WOD);
    EXPECT_TRUE(States.isEmpty());
    // With no buffer open and no task to execute there is nothing to run, and StartWOD returns
    // without a message.
    EXPECT_FALSE(DebuggerService->CanRunWOD());
}

TEST_F(RunWithoutDebugger, AnExecuteTaskComesFirstAndTakesTheCaptureOption)
{
    // An open buffer that could be run instead, so the output shows which of the two was chosen.
    OpenScript("print('the buffer')\n");
    const QString other = Write("other.py", "print('the task')\n");
    TIDETask* task = DebuggerService->DebugTask();
    // Names an environment by its display name, which SetUp set to "Machine Python".
    task->Executable = "(Machine Python executable)";
    task->Module = other;
    task->CaptureOutput = true;
    task->SetFlags(tfUseForExecuting);
    // The opposite of the task's own setting, to show which one counts. The task's CaptureOutput
    // reads false after the run, so the option was written over it.
    DebuggerService->DebuggerOptions()->CaptureOutput = false;
    // No terminal window program: the output goes to the IDE's own, and the window says so.
    TIDEProcess::SetTerminalCandidates({dir.filePath("no terminal")});

    DebuggerService->StartWOD(wtrAuto_WOD);
    ASSERT_TRUE(WaitUntilOffline());
    // The candidates are set on the class and not on one process, so they would stay in force for
    // later runs.
    TIDEProcess::SetTerminalCandidates({});
    // Without the flag the service's task no longer takes precedence over the active file.
    task->SetFlags({});
    EXPECT_FALSE(task->CaptureOutput);
    // Not captured: only the IDE's own lines are in the window.
    const QString output = Output();
    EXPECT_TRUE(output.startsWith("*** Process started (" + CmdLineOf(other) + ") ***\r\n"))
        << qPrintable(output);
    EXPECT_TRUE(output.contains("no terminal window program was found")) << qPrintable(output);
    EXPECT_FALSE(output.contains("the task"));
    EXPECT_FALSE(output.contains("the buffer"));
    EXPECT_TRUE(kTermination.match(output).hasMatch()) << qPrintable(output);
}

TEST_F(RunWithoutDebugger, TheActiveProjectsExecuteTaskTakesThePlaceOfTheActiveFile)
{
    QDir().mkpath(dir.filePath("proj/__velmor"));
    const QString script = Write("proj/main.py", "import os\n"
                                                 "print('project run in', os.getcwd())\n");
    // WorkingDir is the folder above the project. The printed directory therefore tells whether
    // the stored setting was used or the script's own folder.
    Write("proj/__velmor/project.ppr",
          "<settings><tasks><Count>1</Count><Item0><DisplayName>Main</DisplayName>"
          "<Executable>(Machine Python executable)</Executable><Module>" +
              script.toUtf8() + "</Module><WorkingDir>" + dir.path().toUtf8() +
              "</WorkingDir><Flags><tfUseForExecuting>TRUE</tfUseForExecuting></Flags>"
              "</Item0></tasks></settings>");
    ProjectService->OpenProject(dir.filePath("proj"), true);
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    // No buffer is needed when the project says what to run.
    EXPECT_TRUE(DebuggerService->CanRunWOD());
    OpenScript("print('the buffer')\n");
    // The option overrides a task's capture setting, and without capture the script's text would
    // not reach the window.
    DebuggerService->DebuggerOptions()->CaptureOutput = true;

    DebuggerService->StartWOD(wtrAuto_WOD);
    ASSERT_TRUE(WaitUntilOffline());
    const QString output = Output();
    EXPECT_TRUE(output.startsWith("*** Process started (" + CmdLineOf(script) +
                                  ") ***\r\n"
                                  "project run in " +
                                  dir.path() + "\n"))
        << qPrintable(output);
    EXPECT_FALSE(output.contains("the buffer"));

    // Without the project the active file runs again.
    ASSERT_TRUE(ProjectService->CloseActiveProject());
    // The buffer opened earlier is still active, so it takes over as soon as no project supplies a
    // task.
    DebuggerService->StartWOD(wtrAuto_WOD);
    ASSERT_TRUE(WaitUntilOffline());
    EXPECT_TRUE(Output().contains("the buffer\n")) << qPrintable(Output());
}

TEST_F(RunWithoutDebugger, SaveAllBeforeTheRunPutsTheEditedTextOnDisk)
{
    // The same unsaved edit is run under both settings. The interpreter reads the file on disk, so
    // the printed word shows whether the save came before the start.
    const struct
    {
        TBeforeDebugAction Action;
        const char* Printed;
    } cases[] = {{bdaDoNothing, "on disk\n"}, {bdaSaveAll, "edited\n"}};
    for (const auto& c : cases) {
        OpenScript("print('on disk')\n");
        TBufferPage* buffer = EditorService->ActiveBuffer();
        buffer->Memo()->SetSelection(0, buffer->Memo()->TextLength());
        buffer->Memo()->InsertText("print('edited')\n");
        // Without a pending edit the two settings could not be told apart.
        ASSERT_TRUE(buffer->GetModified());
        DebuggerService->DebuggerOptions()->BeforeDebugAction = c.Action;

        DebuggerService->StartWOD(wtrAuto_WOD);
        ASSERT_TRUE(WaitUntilOffline());
        EXPECT_TRUE(Output().contains(QLatin1String(c.Printed))) << qPrintable(Output());
        // Saving clears the modified flag; doing nothing leaves it set.
        EXPECT_EQ(buffer->GetModified(), c.Action == bdaDoNothing);
        // Whoever runs the file on disk is told that the edits are not in it.
        EXPECT_EQ(Output().contains("has unsaved edits: the file as it is on disk runs"),
                  c.Action == bdaDoNothing)
            << qPrintable(Output());
        // Marks the leftover edit as settled before closing. The next round opens the same file
        // name and needs a fresh page.
        buffer->SetModified(false);
        EditorService->CloseAllPages();
        Settle();
    }
}

TEST(DebuggerOptionsLoad, AnAbsentBeforeRunSettingSavesAllAndAStoredZeroDoesNothing)
{
    // A missing key and a stored "0" lead to different actions, so Load must not treat absence as
    // zero. A "9", which names no action, ends up as bdaDoNothing.
    const struct
    {
        const char* Stored; // nullptr: no such key
        TBeforeDebugAction Expected;
    } cases[] = {{nullptr, bdaSaveAll}, {"0", bdaDoNothing}, {"2", bdaFlush}, {"9", bdaDoNothing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored ? c.Stored : "absent");
        TMemIniFile ini;
        ini.WriteString("General", "debugger.CaptureOutput", "1");
        if (c.Stored)
            ini.WriteString("General", "debugger.BeforeDebugAction", c.Stored);
        TDebuggerOptions options;
        // Preset to something other than the save-all and do-nothing results, so those must come
        // from Load and cannot be left over from the object's initial value.
        options.BeforeDebugAction = bdaFlush;
        options.Load(ini);
        EXPECT_EQ(options.BeforeDebugAction, c.Expected);
    }
}

TEST_F(RunWithoutDebugger, AProgramThatPrintsWithoutEndKeepsTheWindowWithinItsLimit)
{
    tbxOutput->SetMaxKeptBytes(256 * 1024);
    // Each printed line is 100 bytes with its line break, so about 2,600 lines fill the 256 KB
    // limit.
    OpenScript("while True:\n"
               "    print('x' * 99)\n");
    DebuggerService->StartWOD(wtrAuto_WOD);
    const QString note =
        "*** Earlier output was dropped: the output window keeps at most 256 KB ***\r\n";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Output().startsWith(note); }, kWait));
    // Several more times the limit goes through the window.
    QTest::qWait(500);
    DebuggerService->KillWODProcess();
    const QString output = Output();
    // The window may run over its limit by up to 128 KB, which makes 384 KB the most accepted
    // here.
    EXPECT_LE(output.toUtf8().size(), 256 * 1024 + 128 * 1024);
    EXPECT_TRUE(output.startsWith(note));
    // The text was cut more than once by now, yet the note stands there a single time and is not
    // repeated with each cut.
    EXPECT_EQ(output.count("dropped"), 1);
    const QRegularExpressionMatch end = kTermination.match(output);
    ASSERT_TRUE(end.hasMatch()) << qPrintable(output.right(300));
    EXPECT_EQ(end.captured(1), "16777215");
    // The end line is written after the trimming has begun and must survive it as the last thing
    // in the window.
    EXPECT_EQ(end.capturedEnd(), output.size());
    tbxOutput->SetMaxKeptBytes(TtbxOutput::DefaultMaxKeptBytes);
}

TEST_F(RunWithoutDebugger, ResettingAsksFirstAndEndsTheRunOnlyWhenTheUserAgrees)
{
    OpenScript("import time; time.sleep(120)\n");
    DebuggerService->StartWOD(wtrAuto_WOD);
    ASSERT_EQ(DebuggerService->State(), TDebuggerStates(dsRunningWODebugger));
    TTestPrompts prompts;
    // Answers are used in the order they are queued: the first request gets No, the second Yes.
    prompts.Answer(mrNo);
    prompts.Answer(mrYes);

    // The return value says whether the caller may go ahead. After No the run continues untouched.
    EXPECT_FALSE(DebuggerService->RequestReset());
    EXPECT_EQ(DebuggerService->State(), TDebuggerStates(dsRunningWODebugger));
    EXPECT_TRUE(DebuggerService->RequestReset());
    EXPECT_EQ(DebuggerService->State(), TDebuggerStates(dsOffline));
    EXPECT_TRUE(Output().contains("exit code:16777215")) << qPrintable(Output());

    ASSERT_EQ(prompts.Requests().size(), 2);
    const TPromptRequest& question = prompts.Requests().first();
    EXPECT_EQ(question.Text, "You are in a debugging process, sure to terminate?");
    // Offline: nothing to ask.
    EXPECT_TRUE(DebuggerService->RequestReset());
    // Still two requests, so the third call returned true without a question.
    EXPECT_EQ(prompts.Requests().size(), 2);
}

TEST_F(RunWithoutDebugger, AnInvokedPlainTaskIsStartedAndLeftAlone)
{
    // The script creates this file, which makes it the evidence that the process ran, as the test
    // does not look at the output window.
    const QString marker = dir.filePath("started");
    TIDETasks tasks;
    TIDETask* task = tasks.Add();
    task->Executable = "(Machine Python executable)";
    task->Module = Write("mark.py", "import sys; open(sys.argv[1], 'w').write('yes')\n");
    // Quoted so that the path arrives as one argument in sys.argv[1], even with spaces in it.
    task->Parameters = DoubleQuoted(marker);
    task->Invoke();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, kWait));
    // Invoke starts the process by itself: the debugger service does not change state and does not
    // follow the run.
    EXPECT_TRUE(States.isEmpty());

    TTestPrompts prompts;
    prompts.Answer(mrOk);
    // A start that fails is reported to the user here as well, although the service is not
    // involved.
    task->Executable = DoubleQuoted(dir.filePath("missing program"));
    task->Invoke();
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_TRUE(prompts.Requests().first().Text.contains("No such file or directory"))
        << qPrintable(prompts.Requests().first().Text);
}
