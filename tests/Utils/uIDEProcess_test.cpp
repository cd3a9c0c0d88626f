// Child processes run by the IDE, with real Python children.
#include "Utils/uIDEProcess.h"

#include "Platform/uCommandLine.h"
#include "Utils/uCommonFunctions.h"
#include "support/PythonTestSupport.h"
#include "support/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// A process running "python3 -c <code> <arguments>", recording what it reports.
class TRecordedProcess
{
public:
    // With its default setting the process object deletes itself after the end, so it is held by a
    // QPointer, which then turns null. Tests that look at the object after the end set
    // AutoTerminate to false first.
    explicit TRecordedProcess(const QString& aCode, const QStringList& aArguments = {})
        : Process(new TIDEProcess)
    {
        Process->CmdLine = JoinCommandLine(QStringList{MachinePython(), "-c", aCode} + aArguments);
        // The handlers write into this recorder through the captured pointer, which is why the
        // recorder must not be copied or moved while the process lives.
        Process->OnRead = [this](TIDEProcess*, const QString& aText) {
            Output += aText;
            ++Chunks;
        };
        Process->OnTerminate = [this](TIDEProcess* aSender) {
            ++Terminations;
            ExitCode = aSender->ExitCode;
            // A snapshot at the moment of the end. If it differs from Output later, text has
            // arrived after the termination was reported.
            OutputAtEnd = Output;
        };
    }
    // Runs before the members are destroyed, so the handlers never meet a dead Output. When the
    // object is already gone the pointer is null and the delete does nothing.
    ~TRecordedProcess() { delete Process.data(); }

    bool WaitForEnd(int aTimeout = 30000)
    {
        // Keeps the event loop turning while it waits. It tests a counter, so it also returns at
        // once when the end was reported before the call.
        return QTest::qWaitFor([this] { return Terminations > 0; }, aTimeout);
    }

    QPointer<TIDEProcess> Process;
    QString Output;
    QString OutputAtEnd;
    int Chunks = 0;
    int Terminations = 0;
    std::uint32_t ExitCode = 0;
};

// A process that is gone, or a zombie nobody reaps (PID 1 of a container may not).
bool ProcessIsGone(qint64 aPid)
{
    // The line has the form "12 (python3) Z 1 ...". The name in brackets may hold blanks and
    // brackets of its own, so the state is looked up behind the last ')'. Here that is index 11,
    // and index 13 holds the Z.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(aPid));
    // No entry under /proc means the process has ended and has been reaped.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

} // namespace

TEST(IDEProcess, OutputOfBothStreamsArrivesInTheOrderWrittenAndTheEndComesLast)
{
    // Even numbers go to stderr and odd ones to stdout, with a flush after each write, so the
    // order can only hold if the two streams are not read separately.
    TRecordedProcess run("import sys\n"
                         "for i in range(300):\n"
                         "    (sys.stdout if i % 2 else sys.stderr).write('%d\\n' % i)\n"
                         "    (sys.stdout if i % 2 else sys.stderr).flush()\n");
    // Keeps the object after the end; State and ExecTime are read from it below.
    run.Process->AutoTerminate = false;
    run.Process->Run();
    EXPECT_EQ(run.Process->State(), isRunning);
    ASSERT_TRUE(run.WaitForEnd());

    QString expected;
    for (int i = 0; i < 300; ++i)
        expected += QString::number(i) + '\n';
    // Compares the snapshot first: the whole text had arrived before the end was reported.
    EXPECT_EQ(run.OutputAtEnd, expected);
    EXPECT_EQ(run.Output, expected);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(run.Terminations, 1);
    EXPECT_EQ(run.Process->State(), isTerminated);
    EXPECT_GE(run.Process->ExecTime, 0);
}

TEST(IDEProcess, ExitCodesAreTheStatusOrOneHundredTwentyEightPlusTheSignal)
{
    // 555 is 2 * 256 + 43, so 43 is left of it. An uncaught exception such as 1/0 makes Python
    // exit with 1. The last two children die from a signal, which on Linux gives 128 + 15 = 143
    // for SIGTERM and 128 + 6 = 134 for SIGABRT.
    const struct
    {
        const char* Code;
        std::uint32_t ExitCode;
    } cases[] = {
        {"pass", 0},
        {"import sys; sys.exit(3)", 3},
        // POSIX keeps eight bits of the status.
        {"import sys; sys.exit(555)", 43},
        {"1/0", 1},
        {"import os, signal; os.kill(os.getpid(), signal.SIGTERM)", 128 + SIGTERM},
        {"import os; os.abort()", 128 + SIGABRT},
    };
    for (const auto& c : cases) {
        TRecordedProcess run(QString::fromLatin1(c.Code));
        run.Process->Run();
        ASSERT_TRUE(run.WaitForEnd()) << c.Code;
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Code;
        EXPECT_EQ(run.Terminations, 1) << c.Code;
    }
}

TEST(IDEProcess, ATreeKillEndsEveryDescendantAndReportsItsCodeOnceAndTheObjectGoes)
{
    // The grandchild starts one more process; with a session of its own, neither is in the
    // child's process group any more.
    const struct
    {
        const char* What;
        // Goes into the Python source as a literal, hence the capital letter.
        const char* NewSession;
    } cases[] = {{"in the child's group", "False"}, {"in sessions of their own", "True"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // This source travels as an argument and is read from sys.argv[1] by the child, so it
        // needs no second level of quoting inside the child's code.
        const QString grandchild =
            QStringLiteral("import subprocess, sys, time\n"
                           "child = subprocess.Popen([sys.executable, '-c', "
                           "'import time; time.sleep(120)'], start_new_session=%1)\n"
                           "print(child.pid, flush=True)\n"
                           "time.sleep(120)\n")
                .arg(c.NewSession);
        TRecordedProcess run(
            QStringLiteral("import subprocess, sys, time\n"
                           "child = subprocess.Popen([sys.executable, '-c', sys.argv[1]], "
                           "start_new_session=%1)\n"
                           "print(child.pid, flush=True)\n"
                           "time.sleep(120)\n")
                .arg(c.NewSession),
            {grandchild});
        run.Process->Run();
        const qint64 childPid = run.Process->ProcessId();
        ASSERT_GT(childPid, 0);
        // Two complete lines mean that both lower processes have been started and their PIDs
        // printed. Killing earlier could miss one that does not exist yet.
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.Output.count('\n') >= 2; }, 30000))
            << qPrintable(run.Output);
        QList<qint64> below;
        for (const QString& line : run.Output.split('\n', Qt::SkipEmptyParts))
            below << line.trimmed().toLongLong();
        ASSERT_EQ(below.size(), 2) << qPrintable(run.Output);
        // Has to be asked while the whole chain lives: when a parent dies its children get another
        // parent, and the path down from childPid is lost.
        const QList<qint64> descendants = ProcessDescendants(childPid);
        for (qint64 pid : below)
            EXPECT_TRUE(descendants.contains(pid)) << pid;

        run.Process->KillProcessTree();
        // No event loop has run since the kill, so the report must come from within the call
        // itself.
        EXPECT_EQ(run.Terminations, 1);
        EXPECT_EQ(run.ExitCode, TIDEProcess::KilledExitCode);
        // Pins the value of the constant. It lies far above the 0 to 255 of an exit status, so it
        // cannot be taken for a code the program chose.
        EXPECT_EQ(run.ExitCode, 16777215u);
        // The processes disappear some time after the signal, so this polls instead of checking
        // once.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return ProcessIsGone(childPid) && ProcessIsGone(below[0]) &&
                       ProcessIsGone(below[1]);
            },
            10000));
        // The child's real end comes later and is not reported again; the object has gone.
        QTest::qWait(300);
        // Delivers a pending deleteLater explicitly, so the null check below does not depend on
        // what the wait has already processed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(run.Terminations, 1);
        EXPECT_TRUE(run.Process.isNull());
    }
}

TEST(IDEProcess, AFloodArrivesWholeAndInOrderAndAKillFromTheReadHandlerStopsItAtOnce)
{
    // Several megabytes: many of the pieces the reader hands over, several per turn of the loop.
    const QString flood = "import sys\n"
                          "for i in range(300000):\n"
                          "    sys.stdout.write('%07d ' % i + 'y' * 12 + '\\n')\n";
    {
        TRecordedProcess run(flood);
        run.Process->Run();
        ASSERT_TRUE(run.WaitForEnd());
        ASSERT_EQ(run.Output.size(), 300000 * 21);
        for (int i = 0; i < 300000; i += 997)
            ASSERT_EQ(run.Output.mid(qsizetype(i) * 21, 8),
                      QStringLiteral("%1 ").arg(i, 7, 10, QLatin1Char('0')));
        EXPECT_EQ(run.ExitCode, 0u);
        EXPECT_EQ(run.Terminations, 1);
    }
    {
        // The sleep keeps the child alive after the flood, so the end seen below comes from the
        // kill and not from the program finishing.
        TRecordedProcess run(flood + "import time; time.sleep(120)\n");
        int readsAfterKill = 0;
        bool killed = false;
        // Replaces the recording handler, so Output stays empty in this run; OnTerminate still
        // counts.
        run.Process->OnRead = [&](TIDEProcess* aSender, const QString&) {
            if (killed) {
                ++readsAfterKill;
                return;
            }
            // Set before the kill, so that a read delivered from inside that call would be counted
            // as well.
            killed = true;
            aSender->KillProcessTree();
        };
        run.Process->Run();
        ASSERT_TRUE(run.WaitForEnd());
        // Gives pieces that were already queued at the kill the time to show up, if they were not
        // dropped.
        QTest::qWait(200);
        EXPECT_EQ(readsAfterKill, 0);
        EXPECT_EQ(run.ExitCode, TIDEProcess::KilledExitCode);
        EXPECT_EQ(run.Terminations, 1);
    }
}

TEST(IDEProcess, FreeingARunningProcessKillsItsGroupWithoutWaiting)
{
    TRecordedProcess run("import time; time.sleep(120)");
    run.Process->Run();
    const qint64 pid = run.Process->ProcessId();
    ASSERT_GT(pid, 0);
    // The QPointer turns null here, so the recorder's destructor has nothing left to delete.
    delete run.Process.data();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessIsGone(pid); }, 10000));
    // Freeing the object is not an end to report: OnTerminate stays silent.
    EXPECT_EQ(run.Terminations, 0);
}

TEST(IDEProcess, AProgramThatDoesNotExistRaisesTheSystemsReasonAtOnce)
{
    QTemporaryDir dir;
    TIDEProcess process;
    // The quotes keep the blanks inside the program name; --flag stays an argument of its own.
    process.CmdLine = DoubleQuoted(dir.filePath("no such program")) + " --flag";
    bool terminated = false;
    process.OnTerminate = [&](TIDEProcess*) { terminated = true; };
    try {
        process.Run();
        FAIL() << "the start did not fail";
    } catch (const EIDEProcessError& e) {
        EXPECT_TRUE(e.Message().contains("No such file or directory")) << qPrintable(e.Message());
    }
    // A start that failed must not be followed by a late termination report either.
    QTest::qWait(100);
    EXPECT_FALSE(terminated);
}

TEST(IDEProcess, InputIsAtItsEndSoInputRaisesInsteadOfWaiting)
{
    TRecordedProcess run("input()");
    run.Process->Run();
    ASSERT_TRUE(run.WaitForEnd());
    // Python writes the traceback to stderr, which is captured together with stdout.
    EXPECT_TRUE(run.Output.contains("EOFError")) << qPrintable(run.Output);
    EXPECT_EQ(run.ExitCode, 1u);
}

TEST(IDEProcess, ACharacterSplitAcrossChunksSurvivesAndALineThatIsNotUtf8IsReadAsLatin1)
{
    // "é" is C3 A9; the pause between the halves makes them separate chunks. The last line ends
    // in the middle of a sequence that never completes.
    TRecordedProcess run("import sys, time\n"
                         "out = sys.stdout.buffer\n"
                         "out.write(b'caf\\xc3'); out.flush(); time.sleep(0.3)\n"
                         "out.write(b'\\xa9\\n\\xff\\xfeok\\ncaf\\xe9\\n'); out.flush()\n"
                         "time.sleep(0.3); out.write(b'end\\xc3'); out.flush()\n");
    run.Process->Run();
    ASSERT_TRUE(run.WaitForEnd());
    // The first line is whole again once A9 follows C3. FF FE cannot occur in UTF-8, so the second
    // line falls back to Latin-1, as does the third with its lone E9. The final C3 never gets its
    // second byte and comes out as U+00C3.
    EXPECT_EQ(run.Output, QString::fromUtf8("caf\u00e9\n\u00ff\u00feok\ncaf\u00e9\nend\u00c3"));
    // The held-back last byte has to be released before the end is reported, not after it.
    EXPECT_EQ(run.OutputAtEnd, run.Output);
    EXPECT_GE(run.Chunks, 2);
}

TEST(OutputDecoder, EachLineIsUtf8OrElseLatin1AndNoByteIsLost)
{
    // Chunks as they arrive, then what the end adds.
    const struct
    {
        const char* What;
        QList<QByteArray> Chunks;
        QString Expected;
    } cases[] = {
        {"Latin-1 at a line end", {"caf\xe9\n"}, QString::fromUtf8("caf\u00e9\n")},
        {"a UTF-8 line beside a Latin-1 one",
         {"\xc3\xa9\n\xe9t\xe9\n"},
         QString::fromUtf8("\u00e9\n\u00e9t\u00e9\n")},
        {"a line with both is Latin-1 throughout",
         {"\xc3\xa9 \xe9\n"},
         QString::fromUtf8("\u00c3\u00a9 \u00e9\n")},
        {"a four-byte character split three ways",
         {"a\xf0\x9f", "\x98",
          "\x80"
          "b\n"},
         QString::fromUtf8("a\U0001F600b\n")},
        {"an unfinished sequence at the very end",
         {"ok\n\xe2\x82"},
         QString::fromUtf8("ok\n\u00e2\u0082")},
        {"surrogates and overlong forms are not UTF-8",
         {"\xed\xa0\x80\n\xc0\xaf\n"},
         QString::fromUtf8("\u00ed\u00a0\u0080\n\u00c0\u00af\n")},
        {"a partial line that is not UTF-8 goes at once",
         {"\xff prompt: "},
         QString::fromUtf8("\u00ff prompt: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The decoder keeps unfinished bytes between chunks, so a new one is needed for each case.
        TOutputDecoder decoder;
        QString text;
        for (const QByteArray& chunk : c.Chunks)
            text += decoder.Decode(chunk);
        // Hands out what was still held back waiting for more bytes; without this call "\xe2\x82"
        // would be missing.
        text += decoder.Finish();
        EXPECT_EQ(text, c.Expected);
    }
}

TEST(IDEProcess, ArgumentsReachTheProgramAsTheyStandWithoutAShellInTheGivenFolder)
{
    QTemporaryDir dir;
    // Python prints the list in its own notation, so a word that had been split, expanded or
    // stripped of its quotes would be visible.
    TRecordedProcess run("import os, sys; print(os.getcwd()); print(sys.argv[1:])",
                         {"a b", "$(echo x); rm -rf /", "say \"hi\""});
    run.Process->CurrentDirectory = dir.path();
    run.Process->Run();
    ASSERT_TRUE(run.WaitForEnd());
    // getcwd gives the path with symbolic links resolved, and the temporary folder may lie behind
    // one.
    EXPECT_EQ(run.Output, QDir(dir.path()).canonicalPath() +
                              "\n['a b', '$(echo x); rm -rf /', 'say \"hi\"']\n");
}

TEST(IDEProcess, AProcessRunsOnce)
{
    TRecordedProcess run("pass");
    // The object must outlive its first end to be asked for a second run.
    run.Process->AutoTerminate = false;
    run.Process->Run();
    ASSERT_TRUE(run.WaitForEnd());
    try {
        run.Process->Run();
        FAIL() << "a second run was allowed";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().contains("Process needs to be ready at this point!"))
            << qPrintable(e.Message());
    }
    // Killing what has ended reports nothing.
    run.Process->KillProcessTree();
    EXPECT_EQ(run.Terminations, 1);
}

TEST(IDEProcess, WithoutATerminalUncapturedOutputIsNotRead)
{
    QTemporaryDir dir;
    // The single candidate does not exist, so no terminal is found, whatever the machine has
    // installed.
    TIDEProcess::SetTerminalCandidates({dir.filePath("no-terminal")});
    TRecordedProcess run("print('to the terminal')");
    run.Process->RedirectIO = false;
    run.Process->Run();
    EXPECT_TRUE(run.Process->TerminalUsed.isEmpty());
    ASSERT_TRUE(run.WaitForEnd());
    // The candidates are static and would carry over into later tests, so the list is emptied
    // again.
    TIDEProcess::SetTerminalCandidates({});
    EXPECT_EQ(run.Chunks, 0);
    EXPECT_EQ(run.ExitCode, 0u);
}

TEST(IDEProcess, AnUncapturedRunReadsWhatIsTypedInItsTerminalAndReportsTheProgramsCode)
{
    QTemporaryDir dir;
    const QString terminal = WriteFakeTerminal(dir.path(), "Ada");
    ASSERT_FALSE(terminal.isEmpty());
    const QString screen = dir.filePath("screen");
    const QString missing = dir.filePath("missing");
    // Candidates are tried in order: the empty one and the missing one are passed over and the
    // third is used. TerminalUsed later repeats that entry as given, quotes included.
    TIDEProcess::SetTerminalCandidates({"", missing, DoubleQuoted(terminal)});
    TRecordedProcess run("import sys\n"
                         "name = input('Name? ')\n"
                         "print('Hello', name)\n"
                         "sys.exit(3)\n");
    run.Process->RedirectIO = false;
    run.Process->CurrentDirectory = dir.path();
    run.Process->Run();
    EXPECT_EQ(run.Process->TerminalUsed, DoubleQuoted(terminal));
    ASSERT_TRUE(run.WaitForEnd());
    TIDEProcess::SetTerminalCandidates({});
    EXPECT_EQ(run.Chunks, 0);
    // The code is the 3 of the Python program, passed on although a terminal stands between it and
    // the IDE.
    EXPECT_EQ(run.ExitCode, 3u);
    // The run ends with the program; the window's last line follows on its own time.
    QString text;
    (void)QTest::qWaitFor(
        [&] {
            // Another process is still writing the file, so it is opened anew for each look. The
            // last content stays in text, where the failure messages below can show it.
            QFile shown(screen);
            text = shown.open(QIODevice::ReadOnly) ? QString::fromUtf8(shown.readAll()) : QString();
            return text.contains("exit code 3");
        },
        30000);
    // The typed name is not echoed to this file, so the greeting follows the prompt on the same
    // line.
    EXPECT_TRUE(text.startsWith("Name? Hello Ada\n")) << qPrintable(text);
    EXPECT_TRUE(text.contains("exit code 3")) << qPrintable(text);
}

TEST(IDEDetachedProcess, StartsAndLeavesTheProgramOrRaisesWhenItCannot)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    TIDEDetachedProcess process;
    // The marker file is the sign that the program ran; the test gets no output or exit code from
    // it.
    process.CmdLine = JoinCommandLine(
        {MachinePython(), "-c", "import sys; open(sys.argv[1], 'w').write('yes')", marker});
    process.Run();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 30000));

    // The same object is started a second time with another command line, which a TIDEProcess
    // would refuse.
    process.CmdLine = DoubleQuoted(dir.filePath("missing"));
    EXPECT_THROW(process.Run(), EIDEProcessError);
}
