// Debug sessions of small Python programs through the real services: the editor's buffers, the
// current environment's real interpreter, the debugger script over real sockets on 127.0.0.1,
// and the output window.
#include "Debugger/uSvcDebugger.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uCommandLine.h"
#include "Services/EditorTestSupport.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uTasks.h"
#include "Toolboxes/uTbxOutput.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uIDEProcess.h"
#include "support/DebugTestSupport.h"
#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A generous bound on every wait: a loaded machine starts interpreters slowly.
constexpr int kWait = 30000;

// Drives the global DebuggerService through whole sessions. Commands such as StartDebugging return
// while the debuggee is still working, so a test issues a command and then waits with WaitBroken
// or WaitOffline, which let the socket and process events through. The service outlives the test,
// so whatever SetUp and the tests change in it must be undone in TearDown.
class DebugSession : public EditorFixture
{
protected:
    // The helper folder is saved before the environment is prepared, so that TearDown can put the
    // earlier value back. Output capture is switched on here because most expectations read the
    // output window; the terminal test turns it off for itself.
    void SetUp() override
    {
        EditorFixture::SetUp();
        ASSERT_NE(tbxOutput, nullptr);
        // The debugger script where the build puts it.
        fHelperFolder = AppPaths.HelperFolder;
        fEnvironment = PrepareMachinePythonDebugging();
        // The failed-start test derives the port it occupies from this value, so it has to be
        // known before any session begins.
        ASSERT_NE(Options()->Port, 0);
        Options()->CaptureOutput = true;
        // The observer captures this fixture, so it must be removed by its token before the
        // fixture is destroyed. It writes each change as "old>new", for example "offline>running".
        fToken = DebuggerService->add_observer([this](TDebuggerEventRecord aEvent) {
            States << QStringLiteral("%1>%2").arg(Name(aEvent.OldState), Name(aEvent.NewState));
        });
    }

    // A test that stopped early at an ASSERT may leave a session broken or running, so that is
    // ended first, while the observer is still registered. Breakpoints and watches are cleared
    // afterwards because they would otherwise act on the next test's program.
    void TearDown() override
    {
        if (DebuggerService->State() != dsOffline)
            DebuggerService->Reset();
        DebuggerService->remove_observer(fToken);
        DebuggerService->BreakPoints()->Clear();
        DebuggerService->Watches()->Clear(true);
        AppPaths.HelperFolder = fHelperFolder;
        EditorFixture::TearDown();
    }

    static TDebuggerOptions* Options() { return DebuggerService->DebuggerOptions(); }

    // The state is a set of flags, not a single value: a program stopped at a breakpoint has both
    // dsRunning and dsBroken and comes out as "running+broken". The fixed order of the checks
    // keeps the text stable for comparisons.
    static QString Name(TDebuggerStates aState)
    {
        QStringList names;
        if (aState & dsRunning)
            names << "running";
        if (aState & dsRunningWODebugger)
            names << "wod";
        if (aState & dsBroken)
            names << "broken";
        if (aState & dsOffline)
            names << "offline";
        return names.join('+');
    }

    // Opens the program as the active buffer; answers its file name.
    QString OpenProgram(const QByteArray& aCode, const QString& aName = "prog.py")
    {
        TBufferPage* buffer = OpenFile(aName, aCode);
        // An ASSERT cannot be used in a function that returns a value, so a failed open is
        // recorded here and an empty name is returned instead of dereferencing null.
        EXPECT_NE(buffer, nullptr);
        return buffer ? buffer->FileName() : QString();
    }

    static bool WaitBroken()
    {
        // qWaitFor processes events between its checks, which is what lets the debugger's messages
        // arrive at all. It answers false when the time is up, so callers assert on the result
        // before they look at frames or watches.
        return QTest::qWaitFor([] { return DebuggerService->IsBroken(); }, kWait);
    }

    static bool WaitOffline()
    {
        // This compares the whole flag set, so a state that still carries another flag does not
        // count as the end of the session.
        return QTest::qWaitFor([] { return DebuggerService->State() == dsOffline; }, kWait);
    }

    static QString Output() { return tbxOutput->Memo()->AllText(); }

    // Where the debuggee stopped: "<function>:<line>" of the innermost frame.
    static QString Where()
    {
        // The stack is empty unless the debuggee is stopped. The placeholder makes a mistimed call
        // fail as a readable mismatch rather than as an index out of range.
        TCallStack* stack = DebuggerService->Callstack();
        if (stack->Count() == 0)
            return "<no frame>";
        return QStringLiteral("%1:%2").arg(stack->GetItem(0)->Name).arg(stack->GetItem(0)->LineNo);
    }

    // The lines (from 1) of the active buffer that carry the execution-point mark.
    static QList<int> MarkedLines()
    {
        QList<int> lines;
        TBufferPage* buffer = EditorService->ActiveBuffer();
        if (!buffer)
            return lines;
        TCoreEditorControl* memo = buffer->Memo();
        memo->UpdateGutterMarks();
        for (int line = 0; line < memo->LineCount(); ++line)
            if ((memo->SendScintilla(QsciScintillaBase::SCI_MARKERGET, line) >>
                 TSyntMemo::MarkerExecutionPoint) &
                1)
                lines << line + 1;
        return lines;
    }

    // The failed-start test replaces the ExecutablePath of this environment to make sessions run
    // something other than a working interpreter.
    TPythonEnvironment* fEnvironment = nullptr;
    QString fHelperFolder;
    // Collects changes over the whole test and is not cleared between sessions, so tests with
    // several sessions look at last() or compare with a copy taken earlier.
    QStringList States;
    int fToken = 0;
};

// The IDE's own messages end in CR LF, while the captured program output is expected with a plain
// LF. Tests can therefore join the two, as in "z = 30\n" followed by this text, to show that
// nothing was written in between.
const QString kTerminatedOk = QStringLiteral("*** Debugger terminated with exit code: 0 ***\r\n");

} // namespace

// Follows a session without breakpoints from start to end: exactly two state changes, none of them
// broken, and the exit code as the last output.
TEST_F(DebugSession, AFileRunsToItsEndWithItsOutputAndTheExitCode)
{
    const QString file = OpenProgram(DebugSampleProgram);
    // Written before the start so that its absence later proves that a new session clears the
    // output window.
    tbxOutput->ConsoleWrite("an older run\r\n");

    DebuggerService->StartDebugging(wtrAuto_Debug);
    EXPECT_TRUE(DebuggerService->State().testFlag(dsRunning));
    ASSERT_TRUE(WaitOffline()) << qPrintable(Output());

    const QString output = Output();
    EXPECT_TRUE(output.startsWith("*** Debugger started ***\r\n")) << qPrintable(output);
    EXPECT_TRUE(output.contains("z = 30\n")) << qPrintable(output);
    EXPECT_TRUE(output.endsWith(kTerminatedOk)) << qPrintable(output);
    EXPECT_FALSE(output.contains("an older run"));
    EXPECT_EQ(States, QStringList({"offline>running", "running>offline"}));

    // The task remains readable after the session, and its fields show what was derived from the
    // active buffer: the module is the buffer's file and the working directory is the folder that
    // holds it.
    TIDETask* task = DebuggerService->DebugTask();
    EXPECT_EQ(task->Executable, "(Python debugger)");
    EXPECT_EQ(task->Module, file);
    EXPECT_EQ(task->WorkingDir, dir.path());
    EXPECT_TRUE(task->CaptureOutput);
}

// Here the program's input and output belong to a terminal, while breakpoints, watches and the
// exit code still go through the debugger. The fake terminal types "Ada" and leaves the files
// "screen" and "arguments" in the test folder for the checks below.
TEST_F(DebugSession, WithOutputNotCapturedTheProgramRunsInATerminalWindowAndReadsWhatIsTyped)
{
    const QString terminal = WriteFakeTerminal(dir.path(), "Ada");
    ASSERT_FALSE(terminal.isEmpty());
    TIDEProcess::SetTerminalCandidates({DoubleQuoted(terminal)});
    Options()->CaptureOutput = false;
    const QString file = OpenProgram("import sys\n"
                                     "name = input('Name? ')\n"
                                     "print('Hello', name)\n"
                                     "sys.exit(3)\n");
    DebuggerService->BreakPoints()->Add(file, 3);
    DebuggerService->Watches()->Add("name");

    DebuggerService->StartDebugging(wtrAuto_Debug);
    // The result is kept and asserted after the next two lines. An ASSERT leaves the test at once,
    // and the terminal candidates, which TearDown does not touch, would then stay set for later
    // tests.
    const bool broken = WaitBroken();
    TIDEProcess::SetTerminalCandidates({});
    Options()->CaptureOutput = true;
    ASSERT_TRUE(broken) << qPrintable(Output());
    EXPECT_EQ(Where(), "<module>:3");
    EXPECT_EQ(DebuggerService->Watches()->GetValue(0), "'Ada'");
    DebuggerService->ResumeDebugging();
    ASSERT_TRUE(WaitOffline()) << qPrintable(Output());

    const QString output = Output();
    EXPECT_TRUE(output.contains("*** Output is not captured: the program runs in a terminal "
                                "window (" +
                                DoubleQuoted(terminal) + "), where it reads what you type ***"))
        << qPrintable(output);
    EXPECT_TRUE(output.endsWith("*** Debugger terminated with exit code: 3 ***\r\n"))
        << qPrintable(output);
    // What the program prints goes to the terminal, so it must not show up in the output window as
    // well.
    EXPECT_FALSE(output.contains("Hello")) << qPrintable(output);

    // The session ends with the program; the window's last line follows on its own time.
    QString shown;
    (void)QTest::qWaitFor(
        [&] {
            // The file is opened afresh at each check because it may not exist yet or may still be
            // growing. An unreadable file counts as empty text, so the wait goes on.
            QFile screen(dir.filePath("screen"));
            shown =
                screen.open(QIODevice::ReadOnly) ? QString::fromUtf8(screen.readAll()) : QString();
            return shown.contains("exit code 3");
        },
        kWait);
    // The prompt has no line break and the typed answer is not part of the screen file, so the
    // first printed line follows directly after "Name? ".
    EXPECT_TRUE(shown.startsWith("Name? Hello Ada\n")) << qPrintable(shown);
    EXPECT_TRUE(shown.contains("exit code 3")) << qPrintable(shown);

    // The secret went through a private file that the script removed once read.
    QFile arguments(dir.filePath("arguments"));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // The arguments are stored one per line, so a path with spaces remains a single word and can
    // be compared as a whole.
    const QStringList words = QString::fromUtf8(arguments.readAll()).split('\n');
    const auto secretFile = std::find_if(words.begin(), words.end(), [](const QString& aWord) {
        return aWord.startsWith("--secret-file=");
    });
    ASSERT_NE(secretFile, words.end()) << qPrintable(words.join(' '));
    // Cutting off the option name leaves the path of the file, which must be gone by now.
    EXPECT_FALSE(QFile::exists(secretFile->mid(int(strlen("--secret-file=")))))
        << qPrintable(*secretFile);
    EXPECT_TRUE(words.contains(file)) << qPrintable(words.join(' '));
}

// Walks through a call with each kind of step and checks after every stop that the call stack, the
// editor mark and the watches agree.
TEST_F(DebugSession, ABreakpointStopsWithTheExecutionPointOnItsLineAndTheStepsFollowTheCode)
{
    const QString file = OpenProgram(DebugSampleProgram);
    DebuggerService->BreakPoints()->Add(file, 6);
    DebuggerService->Watches()->Add(QStringList({"x + 1", "y", "c"}));

    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitBroken()) << qPrintable(Output());
    EXPECT_EQ(Where(), "<module>:6");
    EXPECT_EQ(DebuggerService->Callstack()->GetItem(0)->FileName, file);
    EXPECT_TRUE(DebuggerService->IsIntructionPointer(file, 6));
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), file);
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretXY().y(), 6);
    EXPECT_EQ(MarkedLines(), QList<int>({6}));
    EXPECT_EQ(DebuggerService->Watches()->GetValue(0), "2");
    // An expression that fails shows the Python error as its value; it does not end the session.
    EXPECT_EQ(DebuggerService->Watches()->GetValue(1), "NameError: name 'y' is not defined");
    EXPECT_TRUE(DebuggerService->CanStepOut());

    // Each step lands where Python goes next; the mark moves with it.
    const struct
    {
        // Held as a member function pointer so that one loop can check the three kinds of step in
        // the same way.
        void (TDebuggerService::*Step)();
        const char* Where;
        int Line;
        const char* C;
    } steps[] = {
        {&TDebuggerService::StepInto, "add:2", 2, "NameError: name 'c' is not defined"},
        {&TDebuggerService::StepOver, "add:3", 3, "3"},
        {&TDebuggerService::RunUntilReturn, "<module>:7", 7, "NameError: name 'c' is not defined"},
    };
    for (const auto& s : steps) {
        (DebuggerService->*s.Step)();
        // Checked before any event is processed: the step itself clears the broken state, the
        // frames and the mark, so nothing stale is shown while the program runs.
        EXPECT_FALSE(DebuggerService->IsBroken());
        EXPECT_EQ(DebuggerService->Callstack()->Count(), 0);
        EXPECT_TRUE(MarkedLines().isEmpty());
        ASSERT_TRUE(WaitBroken()) << s.Where << qPrintable(Output());
        EXPECT_EQ(Where(), s.Where);
        EXPECT_EQ(MarkedLines(), QList<int>({s.Line})) << s.Where;
        EXPECT_EQ(DebuggerService->Watches()->GetValue(2), s.C) << s.Where;
    }
    EXPECT_EQ(DebuggerService->Watches()->GetValue(1), "3");

    // A watch added while broken gets its value without a step.
    DebuggerService->Watches()->Add("z if 'z' in dir() else y * 100");
    ASSERT_TRUE(
        QTest::qWaitFor([] { return DebuggerService->Watches()->GetValue(3) == "300"; }, kWait));

    // Run is Continue while broken.
    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitOffline()) << qPrintable(Output());
    EXPECT_TRUE(Output().endsWith("z = 30\n" + kTerminatedOk)) << qPrintable(Output());
    EXPECT_TRUE(MarkedLines().isEmpty());
    EXPECT_EQ(DebuggerService->Callstack()->Count(), 0);
    // The end of the session empties the values but keeps the watches themselves: the three added
    // at the start and the one added while broken.
    EXPECT_EQ(DebuggerService->Watches()->Count(), 4);
    EXPECT_EQ(DebuggerService->Watches()->GetValue(1), QString());
    EXPECT_EQ(DebuggerService->InstrLine_(), -1);
}

// Uses one breakpoint inside a second thread, so the same stops show how condition and hit count
// combine and which thread is reported as active.
TEST_F(DebugSession, ConditionsAndHitCountsChooseTheStopsAndPassesAndThreadsAreShown)
{
    const QString file = OpenProgram("import threading\n"
                                     "def work(n):\n"
                                     "    for i in range(n):\n"
                                     "        x = i\n"
                                     "t = threading.Thread(target=work, args=(6,), name='w')\n"
                                     "t.start()\n"
                                     "t.join()\n"
                                     "print('done')\n");
    // Line 4 runs in the thread: it stops when i is odd, after the first odd pass.
    TBreakpoint* breakpoint = DebuggerService->BreakPoints()->Add(file, 4);
    // The hit count counts the passes where the condition holds, and the stop comes once it
    // exceeds HitcountToBreak. With i from 0 to 5, i = 1 makes the count 1 and goes on, i = 3
    // makes it 2 and stops, and i = 5 makes it 3 and stops again.
    breakpoint->Condition = "i % 2";
    breakpoint->HitcountToBreak = 1;
    DebuggerService->Watches()->Add("i");

    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitBroken()) << qPrintable(Output());
    EXPECT_EQ(Where(), "work:4");
    EXPECT_EQ(DebuggerService->Watches()->GetValue(0), "3");
    EXPECT_EQ(breakpoint->RuntimeHitCount, 2);
    TThreads* threads = DebuggerService->Threads();
    // The main thread is waiting in join() while the worker is stopped, so both are listed. The
    // active one must be the worker, recognised by the name "w" given in the program.
    ASSERT_EQ(threads->Adresses().size(), 2);
    ASSERT_GE(threads->ActiveThread(), 0);
    EXPECT_TRUE(threads->Adresses()[threads->ActiveThread()].startsWith("w ("))
        << qPrintable(threads->Adresses().join('|'));

    DebuggerService->ResumeDebugging();
    ASSERT_TRUE(WaitBroken()) << qPrintable(Output());
    EXPECT_EQ(DebuggerService->Watches()->GetValue(0), "5");
    EXPECT_EQ(breakpoint->RuntimeHitCount, 3);

    // A condition that cannot be evaluated stops and the output window says why.
    breakpoint->Condition = "i >";
    // The change is made at i = 5, the last pass of the loop. The line is not reached again, so
    // this session ends without evaluating the broken condition; the next session meets it.
    breakpoint->HitcountToBreak = 0;
    DebuggerService->ResumeDebugging();
    ASSERT_TRUE(WaitOffline()) << qPrintable(Output());
    EXPECT_FALSE(Output().contains("cannot be evaluated")) << qPrintable(Output());
    // The count belongs to a session and returns to 0 at its end, so the next one starts counting
    // afresh.
    EXPECT_EQ(breakpoint->RuntimeHitCount, 0);
    EXPECT_TRUE(threads->Adresses().isEmpty());

    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitBroken()) << qPrintable(Output());
    // The very first pass stops, with i still 0, because a condition that fails to evaluate is
    // treated as a reason to stop rather than as false.
    EXPECT_EQ(DebuggerService->Watches()->GetValue(0), "0");
    EXPECT_TRUE(Output().contains("The condition 'i >' of the breakpoint at " + file +
                                  ":4 cannot be evaluated: SyntaxError"))
        << qPrintable(Output());
}

// Ends a stopped session from the IDE's side. No exit code can be reported, because the program
// did not finish by itself.
TEST_F(DebugSession, TerminatingAtABreakpointEndsTheSessionWithoutAnExitCode)
{
    const QString file = OpenProgram(DebugSampleProgram);
    DebuggerService->BreakPoints()->Add(file, 2);
    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitBroken()) << qPrintable(Output());
    EXPECT_TRUE(DebuggerService->CanTerminate());
    TTestPrompts prompts;
    // RequestReset asks for confirmation inside the call, so the answer has to be prepared
    // beforehand.
    prompts.Answer(mrYes);

    EXPECT_TRUE(DebuggerService->RequestReset());
    // No wait is needed here: the state is already offline when RequestReset returns.
    EXPECT_EQ(DebuggerService->State(), TDebuggerStates(dsOffline));
    EXPECT_TRUE(Output().endsWith("*** Debugger terminated ***\r\n")) << qPrintable(Output());
    EXPECT_FALSE(Output().contains("z = "));
    EXPECT_TRUE(MarkedLines().isEmpty());
    EXPECT_EQ(States.last(), "running+broken>offline");
    EXPECT_EQ(DebuggerService->BreakPoints()->GetBreakpoint(0)->RuntimeHitCount, 0);

    // The killed script's late end reports nothing more, and the next session runs.
    QTest::qWait(200);
    // The searched text is the common beginning of both end messages, so a late message with an
    // exit code would be counted too.
    EXPECT_EQ(Output().count("*** Debugger terminated"), 1);
    DebuggerService->BreakPoints()->Clear();
    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitOffline());
    EXPECT_TRUE(Output().endsWith(kTerminatedOk)) << qPrintable(Output());
}

TEST_F(DebugSession, AnUnhandledExceptionStopsAsTheExceptionActionSays)
{
    const QString file = OpenProgram("def fail():\n"                  // 1
                                     "    raise ValueError('boom')\n" // 2
                                     "try:\n"                         // 3
                                     "    raise KeyError('caught')\n" // 4
                                     "except KeyError:\n"             // 5
                                     "    pass\n"                     // 6
                                     "fail()\n");                     // 7
    const struct
    {
        TExcHandlerAction Action;
        QStringList Stops;
    } cases[] = {
        {ehaNever, {}},
        {ehaOnlyUnhandled, {"fail:2"}},
        {ehaAlways, {"<module>:4", "fail:2"}},
    };
    for (const auto& c : cases) {
        Options()->ExcHandlerAction = c.Action;
        QStringList stops;
        // This observer holds a reference to the local list of this pass, so it is removed before
        // the ASSERT below can leave the loop.
        const int token = DebuggerService->add_observer([&stops](TDebuggerEventRecord aEvent) {
            // The flag is tested with & because a stopped session also has dsRunning set; a
            // comparison with dsBroken alone would not match.
            if (aEvent.NewState & dsBroken) {
                stops << Where();
                // Let the break finish before it goes on.
                QMetaObject::invokeMethod(
                    DebuggerService, [] { DebuggerService->ResumeDebugging(); },
                    Qt::QueuedConnection);
            }
        });
        DebuggerService->StartDebugging(wtrAuto_Debug);
        const bool ended = WaitOffline();
        DebuggerService->remove_observer(token);
        ASSERT_TRUE(ended) << c.Action << qPrintable(Output());
        EXPECT_EQ(stops, c.Stops) << c.Action;
        const QString output = Output();
        // Holds for all three actions: stopping at the exception does not swallow it. Python still
        // prints it and ends with its usual code 1.
        EXPECT_TRUE(output.contains("ValueError: boom\n")) << qPrintable(output);
        EXPECT_TRUE(output.endsWith("*** Debugger terminated with exit code: 1 ***\r\n"))
            << qPrintable(output);
    }
    (void)file;
}

TEST_F(DebugSession, FlushedBuffersAreOnDiskDuringTheSessionAndComeBackExactlyAfterIt)
{
    // Bytes that are no valid UTF-8 and a modification time with nanoseconds.
    const QByteArray original = "print('on disk')  # caf\xe9\n";
    const struct
    {
        const char* Case;
        bool SaveDuringSession;
    } cases[] = {{"left alone", false}, {"saved during the session", true}};
    for (const auto& c : cases) {
        const QString file = OpenProgram(original, "flushed.py");
        const QString other = Write("other.py", "unchanged = True\n");
        // The first entry is the access time, which UTIME_OMIT leaves as it is; the second sets
        // the modification time. The nanoseconds reveal a restore that keeps whole seconds and
        // loses the rest.
        const timespec stamp[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(file).constData(), stamp, 0), 0);
        TBufferPage* buffer = EditorService->ActiveBuffer();
        // Reloaded so that the buffer knows the file as it now is.
        ASSERT_TRUE(EditorService->ReloadActiveBuffer());
        buffer->Memo()->SetSelection(0, buffer->Memo()->TextLength());
        buffer->Memo()->InsertText("print('flushed')\nprint('second')\n");
        ASSERT_TRUE(buffer->GetModified());
        Options()->BeforeDebugAction = bdaFlush;
        DebuggerService->BreakPoints()->Add(file, 2);

        DebuggerService->StartDebugging(wtrAuto_Debug);
        ASSERT_TRUE(WaitBroken()) << c.Case << qPrintable(Output());
        EXPECT_EQ(Read(file), "print('flushed')\nprint('second')\n") << c.Case;
        EXPECT_EQ(Read(file + ".~debugtmp"), original) << c.Case;
        EXPECT_EQ(DebuggerService->FilesToRestore(), QStringList({file}));
        // Flushing is not saving: the buffer must still count as modified, or the user could close
        // it and lose the edit once the original is back.
        EXPECT_TRUE(buffer->GetModified());
        QByteArray saved;
        if (c.SaveDuringSession) {
            buffer->Memo()->InsertText("# saved\n");
            // No question: the buffer knows the flushed file as its own.
            ASSERT_TRUE(EditorService->SaveActiveBuffer());
            saved = Read(file);
            EXPECT_TRUE(saved.contains("# saved\n"));
            EXPECT_TRUE(DebuggerService->FilesToRestore().isEmpty());
            EXPECT_FALSE(QFile::exists(file + ".~debugtmp"));
        }
        DebuggerService->ResumeDebugging();
        ASSERT_TRUE(WaitOffline()) << qPrintable(Output());
        // Also true after the save, since Python had already read the file when "# saved" was
        // written.
        EXPECT_TRUE(Output().contains("flushed\nsecond\n")) << qPrintable(Output());

        EXPECT_FALSE(QFile::exists(file + ".~debugtmp")) << c.Case;
        EXPECT_EQ(Read(other), "unchanged = True\n");
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        if (c.SaveDuringSession) {
            EXPECT_EQ(Read(file), saved);
            EXPECT_FALSE(buffer->GetModified());
        } else {
            // Bytes are compared, not text: a restore that decoded and encoded the content would
            // alter the byte that is not valid UTF-8.
            EXPECT_EQ(Read(file), original);
            EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
            EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
            EXPECT_TRUE(buffer->GetModified());
            // The restored file is the buffer's base again: saving asks nothing.
            TTestPrompts prompts;
            EXPECT_TRUE(buffer->Save());
            EXPECT_EQ(Read(file), "print('flushed')\nprint('second')\n");
        }
        // The next pass uses the same file name, so its breakpoint and page must be gone before it
        // starts.
        DebuggerService->BreakPoints()->Clear();
        EditorService->CloseAllPages();
        Settle();
    }
}

// Covers the same start command in two states: ignored while the program runs, and taken as
// Continue while it is stopped.
TEST_F(DebugSession, StartingAgainWhileASessionRunsDoesNothingAndWhileBrokenContinues)
{
    const QString file = OpenProgram("import time\n"
                                     "time.sleep(0.5)\n"
                                     "print('slept')\n"
                                     "print('done')\n");
    DebuggerService->StartDebugging(wtrAuto_Debug);
    // The start message shows that the session is up, and the half-second sleep keeps the program
    // running while the further starts are tried.
    ASSERT_TRUE(QTest::qWaitFor([] { return Output().contains("*** Debugger started"); }, kWait));
    const QStringList before = States;
    DebuggerService->StartDebugging(wtrAuto_Debug);
    DebuggerService->StartDebugging(wtrCurrFile_Debug);
    EXPECT_EQ(States, before);
    EXPECT_FALSE(DebuggerService->CanRun());
    // The lower-level start does not ignore a running session as StartDebugging does: it raises an
    // assertion, so callers must check the state first.
    EXPECT_THROW(DebuggerService->StartDebuggingEx(DebuggerService->DebugTask()), EAssertionFailed);
    ASSERT_TRUE(WaitOffline());
    EXPECT_EQ(Output().count("*** Debugger started ***"), 1);
    EXPECT_TRUE(Output().endsWith("slept\ndone\n" + kTerminatedOk)) << qPrintable(Output());

    DebuggerService->BreakPoints()->Add(file, 3);
    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitBroken());
    EXPECT_TRUE(DebuggerService->CanRun());
    DebuggerService->StartDebugging(wtrAuto_Debug);
    // True right after the call, before any event is handled, which shows that the second start
    // resumed the program.
    EXPECT_FALSE(DebuggerService->IsBroken());
    ASSERT_TRUE(WaitOffline());
    EXPECT_TRUE(Output().endsWith("slept\ndone\n" + kTerminatedOk)) << qPrintable(Output());
}

TEST_F(DebugSession, WithoutABufferOrADebugTaskNothingStarts)
{
    // No page has been opened in this test, so there is nothing to derive a task from; the start
    // must return without even a passing change of state.
    EXPECT_FALSE(DebuggerService->CanRun());
    DebuggerService->StartDebugging(wtrAuto_Debug);
    EXPECT_TRUE(States.isEmpty());
}

// What goes wrong outside the IDE: each ends in a clear message, offline, with the flushed file
// given back.
TEST_F(DebugSession, AFailedStartOrADyingScriptLeavesTheIDEOfflineWithTheFilesRestored)
{
    // Two scripts take the place of the interpreter. Both exit at once, and their exit codes, 2
    // and 17, lead to different dialogs, as the cases below expect. Execute permission is added so
    // that they can be started.
    const QString notPython = Write("not-python.sh", "#!/bin/sh\necho 'no python here'\nexit 2\n");
    QFile::setPermissions(notPython, QFile::permissions(notPython) | QFile::ExeOwner);
    const QString oldPython = Write("old-python.sh", "#!/bin/sh\nexit 17\n");
    QFile::setPermissions(oldPython, QFile::permissions(oldPython) | QFile::ExeOwner);
    // Declared outside the loop so that it keeps listening while the session of its case tries to
    // start.
    QTcpServer squatter;

    const struct
    {
        const char* Case;
        // Runs after the working interpreter has been set, so a case changes just the one thing it
        // needs.
        std::function<void()> Arrange;
        // Shown in a dialog; empty when the session starts and the end goes to the output.
        const char* Dialog;
        // The code 137 is 128 + 9, the usual way to report a process ended by signal 9, SIGKILL,
        // which the program sends to itself.
        const char* Output;
    } cases[] = {
        {"the script dies at a breakpoint", [] {}, "",
         "*** Debugger terminated with exit code: 137 ***\r\n"},
        {"the interpreter is not Python",
         [&] { fEnvironment->ExecutablePath = DoubleQuoted(notPython); },
         "Can not connect to Debugger!", ""},
        {"the interpreter is too old",
         [&] { fEnvironment->ExecutablePath = DoubleQuoted(oldPython); },
         "Sorry! The debugger doesn't seem to support this version of Python interpreter.", ""},
        {"the port is taken",
         [&] { ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, Options()->Port + 1)); },
         "is already in use by another program", ""},
    };
    for (const auto& c : cases) {
        const QByteArray original = "import os, signal\n"
                                    "os.kill(os.getpid(), signal.SIGKILL)\n";
        const QString file = OpenProgram(original);
        TBufferPage* buffer = EditorService->ActiveBuffer();
        // Makes the buffer modified, so that there is a flush whose undoing can be checked even
        // when the start fails.
        buffer->Memo()->InsertText("# edited\n");
        Options()->BeforeDebugAction = bdaFlush;
        // Set in every pass because an earlier case may have replaced it; the port case, for
        // instance, needs a working interpreter again.
        fEnvironment->ExecutablePath = QuoteArgument(MachinePython()) + " -u";
        c.Arrange();
        TTestPrompts prompts;
        if (*c.Dialog)
            prompts.Answer(mrOk);

        DebuggerService->StartDebugging(wtrAuto_Debug);
        ASSERT_TRUE(WaitOffline()) << c.Case;
        if (*c.Dialog) {
            ASSERT_EQ(prompts.Requests().size(), 1) << c.Case;
            EXPECT_TRUE(prompts.Requests().first().Text.contains(QLatin1String(c.Dialog)))
                << c.Case << ": " << qPrintable(prompts.Requests().first().Text);
            // A failed start is reported in the dialog alone, so the output must not claim that a
            // session began.
            EXPECT_FALSE(Output().contains("*** Debugger started")) << c.Case;
        } else {
            EXPECT_TRUE(Output().endsWith(QLatin1String(c.Output))) << qPrintable(Output());
        }
        // Failed starts pass through running as well, so observers see a matching end for every
        // beginning.
        EXPECT_EQ(States.last(), "running>offline") << c.Case;
        EXPECT_EQ(Read(file), original) << c.Case;
        EXPECT_FALSE(QFile::exists(file + ".~debugtmp")) << c.Case;
        squatter.close();
        // The edit is discarded, so closing the page has no unsaved change to ask about.
        buffer->SetModified(false);
        EditorService->CloseAllPages();
        Settle();
    }
}

// A session switches to the layout named in "layouts.debuglayout" and goes back to the earlier one
// at its end. Three sessions cover the plain switch, a previous layout that has disappeared, and
// the recovery from that.
TEST_F(DebugSession, TheDebugLayoutTakesOverForTheSessionAndThePreviousOneComesBack)
{
    const QString file = OpenProgram(DebugSampleProgram);
    DebuggerService->BreakPoints()->Add(file, 6);
    QDir().mkpath(AppPaths.LayoutsFolder);
    GUIService->LoadSettings();
    ASSERT_NE(GUIService->ActiveLayout(), nullptr);
    GUIService->SaveActiveLayout();
    const QString arranged = GUIService->ActiveLayout()->FileName();
    // Both layouts are copies of one saved arrangement, so they differ in name and not in content.
    // The settings written next take effect through the second LoadSettings.
    for (const char* name : {"debugging", "work"})
        ASSERT_TRUE(QFile::copy(arranged, AppPaths.LayoutsFolder + name + ".layout"));
    AppOptions->MainIni()->WriteString("General", "layouts.debuglayout", "debugging");
    AppOptions->MainIni()->WriteString("General", "layouts.activeLayout", "work");
    GUIService->LoadSettings();
    ASSERT_EQ(GUIService->ActiveLayout()->Name(), "work");
    const QString work = GUIService->ActiveLayout()->FileName();
    // The extra line marks the file as it is on disk. If the switch to the debug layout saved the
    // current arrangement over it, the line would be lost and the comparison after the session
    // would fail.
    const QByteArray workBytes = Read(work) + "# the user's own\n";
    {
        // The inner block closes the file, and so writes its content out, before the session
        // starts.
        QFile f(work);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(workBytes);
    }
    QSignalSpy listChanges(GUIService, &TGUIService::LayoutListChanged);

    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitBroken()) << qPrintable(Output());
    EXPECT_EQ(GUIService->ActiveLayout()->Name(), "debugging");
    // One notification for each switch: 1 after entering the debug layout and 2 after coming back.
    EXPECT_EQ(listChanges.count(), 1);
    DebuggerService->Reset();
    EXPECT_EQ(GUIService->ActiveLayout()->Name(), "work");
    EXPECT_EQ(Read(work), workBytes);
    EXPECT_EQ(listChanges.count(), 2);

    // The previous layout removed during the session: the debug layout stays, and the next
    // session starts as usual.
    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitBroken()) << qPrintable(Output());
    // Removed while it is the layout to return to, so the end of the session finds nothing to
    // restore and must leave the debug layout active.
    GUIService->RemoveLayout(GUIService->FindLayout("work"));
    DebuggerService->ResumeDebugging();
    ASSERT_TRUE(WaitOffline());
    EXPECT_EQ(GUIService->ActiveLayout()->Name(), "debugging");
    // Gives the third session a previous layout that exists and differs from the debug one, so
    // that the return can be seen again.
    GUIService->SetActiveLayout(GUIService->FindLayout(DefaultLayoutName));
    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitBroken()) << qPrintable(Output());
    EXPECT_EQ(GUIService->ActiveLayout()->Name(), "debugging");
    DebuggerService->Reset();
    EXPECT_EQ(GUIService->ActiveLayout()->Name(), DefaultLayoutName);
}

// Resets a session from within its own start, at a point where the file is already flushed but the
// script has not yet reported that it is ready.
TEST_F(DebugSession, AResetWhileTheScriptStartsEndsTheSessionQuietlyAndTheNextOneRuns)
{
    const QByteArray original = "print('ran')\n";
    const QString file = OpenProgram(original);
    EditorService->ActiveBuffer()->Memo()->InsertText("# edited\n");
    Options()->BeforeDebugAction = bdaFlush;
    // The reset comes from the event loop that the start runs while it waits for the script.
    const int token = DebuggerService->add_observer([](TDebuggerEventRecord aEvent) {
        // The exact comparison picks the change to plain running, the beginning of a session. The
        // timer delays the reset until events are processed, so it does not run inside the
        // notification itself.
        if (aEvent.NewState == dsRunning)
            QTimer::singleShot(0, DebuggerService, [] { DebuggerService->Reset(); });
    });
    TTestPrompts prompts;
    DebuggerService->StartDebugging(wtrAuto_Debug);
    // Must go before the second start, or that session would be reset in the same way and never
    // print "ran".
    DebuggerService->remove_observer(token);

    // The reset has taken effect by the time StartDebugging returns, so no wait is needed. The
    // output holds the end message without a start message before it.
    EXPECT_EQ(DebuggerService->State(), TDebuggerStates(dsOffline));
    EXPECT_FALSE(Output().contains("*** Debugger started")) << qPrintable(Output());
    EXPECT_TRUE(Output().endsWith("*** Debugger terminated ***\r\n")) << qPrintable(Output());
    EXPECT_EQ(Read(file), original);
    EXPECT_FALSE(QFile::exists(file + ".~debugtmp"));

    // The buffer is still modified, so this session flushes again; the last check shows that the
    // original also returns after a normal end.
    DebuggerService->StartDebugging(wtrAuto_Debug);
    ASSERT_TRUE(WaitOffline());
    EXPECT_TRUE(Output().endsWith("ran\n" + kTerminatedOk)) << qPrintable(Output());
    EXPECT_EQ(Read(file), original);
}
