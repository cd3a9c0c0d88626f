// Captured runs of real Python children.
#include "Utils/uProcessCapture.h"

#include "Platform/uCommandLine.h"
#include "support/PythonTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <thread>
#include <unistd.h>

namespace {

// The whole script travels as one argument after -c, so its newlines and quotes reach Python
// intact only if JoinCommandLine quotes them. aArguments follow it and appear in the child as
// sys.argv[1] and onward.
QString PythonCommand(const QString& aCode, const QStringList& aArguments = {})
{
    return JoinCommandLine(QStringList{MachinePython(), "-c", aCode} + aArguments);
}

// What one RunProcessCaptured reported.
struct TCapture
{
    int Result = 0;
    QStringList Lines;
    // Stays 0 when the creation callback did not run, which no real child has as its pid.
    qint64 CreatedPid = 0;
    int Idles = 0;
};

// Runs "python3 -c aCode"; aAbortOn, when not empty, is the line on which the callback aborts.
// A time limit that a hanging child reaches only after it has started and printed, even when a
// loaded machine takes seconds to start Python and its own child.
constexpr int HangLimitMs = 6000;

// Runs aCode to its end and gathers what the callbacks saw. The default limit of 60 s bounds a
// child that gets stuck; tests about hanging children pass HangLimitMs instead.
TCapture Capture(const QString& aCode, int aTimeLimitMs = 60000, const QString& aAbortOn = {},
                 bool aCtrlC = false)
{
    TCapture c;
    // The callbacks write into c by reference while the call is running; Result is filled in last,
    // when the call returns.
    c.Result = RunProcessCaptured(
        PythonCommand(aCode), QString(), QString(), [&c](qint64 aPid) { c.CreatedPid = aPid; },
        QString(), aCtrlC, [&c] { ++c.Idles; },
        [&c, aAbortOn](const QString& aLine, bool& aAborted) {
            // The line is stored before the abort is asked for, so the aborting line is itself
            // part of Lines: aborting on "a" in the output a, b, c must leave exactly {"a"}.
            c.Lines << aLine;
            if (!aAbortOn.isEmpty() && aLine == aAbortOn)
                aAborted = true;
        },
        aTimeLimitMs);
    return c;
}

// A child writing each byte string of aParts (Python literals) on its own, with a pause between,
// so that each arrives in a read of its own.
QString WritesApart(const QStringList& aParts)
{
    // The parts are pasted unescaped into a Python list, so each must be a valid bytes literal; a
    // C++ "\\r" becomes the Python escape \r. Writing to sys.stdout.buffer skips the text layer,
    // which keeps encoding and newline handling away from the bytes. With no parts the loop runs
    // over [] and the child prints nothing and exits with 0.
    return "import sys, time\n"
           "for part in [" +
           aParts.join(", ") +
           "]:\n"
           "    sys.stdout.buffer.write(part)\n"
           "    sys.stdout.buffer.flush()\n"
           "    time.sleep(0.25)\n";
}

// A process that is gone, or a zombie nobody reaps (PID 1 of a container may not).
bool ProcessIsGone(qint64 aPid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(aPid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The process name stands in parentheses and may itself hold blanks or a ')', so the last ')'
    // is the one that ends it. The state letter follows after one blank: in "42 (python3) Z 1" the
    // parenthesis is at index 11 and the state at 13. Text without a ')' counts as a process that
    // still exists.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

bool WaitUntilGone(qint64 aPid)
{
    QElapsedTimer clock;
    clock.start();
    while (!ProcessIsGone(aPid)) {
        // The children sleep for 60 s, so this 10 s limit is short enough that one which was not
        // stopped cannot pass by ending on its own.
        if (clock.elapsed() > 10000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

// A CR directly after CR LF belongs to the same line end. "a\r\n" followed by "\rb" therefore
// gives {"a", "b"} with no empty line between, and "\r\n\r\n" gives two empty lines, one for CR LF
// CR and one for the LF that remains. The reader has to remember the end of the previous read to
// get this right when the bytes are split.
TEST(ProcessCapture, LinesAreCutAtEveryKindOfLineEndEvenWhenItArrivesInPieces)
{
    // The "café" case splits the two bytes of one UTF-8 character, so decoding each read by itself
    // would damage it. A line that is not valid UTF-8 is expected as Latin-1, one character for
    // each byte, and the line after it is still read normally.
    const struct
    {
        const char* Name;
        QStringList Parts;
        QStringList Lines;
    } cases[] = {
        {"final text without a line end", {"b'a\\r\\nb'"}, {"a", "b"}},
        {"CR LF CR is one line end", {"b'\\r\\n\\r\\n'"}, {"", ""}},
        {"LF, CR and CR LF", {"b'x\\ny\\rz\\r\\n'"}, {"x", "y", "z"}},
        {"CR and LF in two reads", {"b'a\\r'", "b'\\nb\\n'"}, {"a", "b"}},
        {"CR LF and CR in two reads", {"b'a\\r\\n'", "b'\\rb'"}, {"a", "b"}},
        {"a character in two reads", {"b'caf\\xc3'", "b'\\xa9\\n'"}, {QString::fromUtf8("café")}},
        {"a line that is not UTF-8",
         {"b'\\xe9t\\xe9\\nok\\n'"},
         {QString::fromLatin1("\xe9t\xe9"), "ok"}},
        {"nothing at all", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCapture run = Capture(WritesApart(c.Parts));
        EXPECT_EQ(run.Result, 0);
        EXPECT_EQ(run.Lines, c.Lines);
    }
}

TEST(ProcessCapture, BothStreamsArriveInOrderAndTheExitCodeIsTheChilds)
{
    // Python buffers standard output in blocks when it goes to a pipe. Without flush=True, 'out'
    // could leave the child after 'err' and the order would say nothing about the capture.
    const TCapture run = Capture("import sys\n"
                                 "print('out', flush=True)\n"
                                 "print('err', file=sys.stderr, flush=True)\n"
                                 "print('out again', flush=True)\n"
                                 "sys.exit(7)\n");
    EXPECT_EQ(run.Result, 7);
    EXPECT_EQ(run.Lines, QStringList({"out", "err", "out again"}));
    EXPECT_GT(run.CreatedPid, 0);
}

TEST(ProcessCapture, TheChildReadsEndOfFileFromStandardInput)
{
    // At end of file read() returns an empty string, whose repr is '', and input() raises
    // EOFError. The traceback goes to standard error and Python exits with 1. The text is checked
    // too because a run stopped by its time limit also answers 1.
    const TCapture run = Capture("import sys\n"
                                 "print(repr(sys.stdin.read()))\n"
                                 "input()\n",
                                 20000);
    EXPECT_EQ(run.Lines.value(0), "''");
    EXPECT_TRUE(run.Lines.join('\n').contains("EOFError")) << run.Lines.join('\n').toStdString();
    EXPECT_EQ(run.Result, 1);
}

TEST(ProcessCapture, AChildThatDiesOfASignalAnswers128PlusTheSignal)
{
    // SIGKILL is 9 and gives 137; os.abort() raises SIGABRT, which is 6, and gives 134. Neither
    // death lets Python empty its buffers, so 'bye' has to be flushed first.
    const struct
    {
        const char* Code;
        int Result;
    } cases[] = {
        {"import os, signal; print('bye', flush=True); os.kill(os.getpid(), signal.SIGKILL)",
         128 + 9},
        {"import os; print('bye', flush=True); os.abort()", 128 + 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const TCapture run = Capture(c.Code);
        EXPECT_EQ(run.Result, c.Result);
        EXPECT_EQ(run.Lines, QStringList{"bye"});
    }
}

TEST(ProcessCapture, ARunThatCannotStartCallsNoCallback)
{
    QTemporaryDir dir;
    // The folder in dir is empty. With it as the PATH, python3 can be found only if the lookup
    // wrongly uses the test's own PATH, and then the case fails.
    const struct
    {
        const char* Name;
        QString Command;
        QString Folder;
        QString Path;
        bool LineCallback;
        int Result;
    } cases[] = {
        {"empty command line", "", "", "", true, CaptureNotStarted},
        {"missing program", dir.filePath("nothing-here"), "", "", true, CaptureNotStarted},
        {"missing folder", PythonCommand("pass"), dir.filePath("gone"), "", true,
         CaptureNotStarted},
        {"program not on the given PATH", "python3 -c pass", "", dir.path(), true,
         CaptureNotStarted},
        {"no line callback", PythonCommand("pass"), "", "", false, CaptureNoLineCallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // One counter serves the creation, idle and line callbacks, so a single stray call from
        // any of them shows.
        int calls = 0;
        // Stays empty in the last case, which must be refused although its command could run.
        TCaptureLineEvent onLine;
        if (c.LineCallback)
            onLine = [&calls](const QString&, bool&) { ++calls; };
        const int result = RunProcessCaptured(
            c.Command, QString(), c.Folder, [&calls](qint64) { ++calls; }, c.Path, false,
            [&calls] { ++calls; }, onLine);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(calls, 0);
    }
}

TEST(ProcessCapture, TheChildGetsItsFolderAndPathWhileTheIDEKeepsItsOwn)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("velmor-helper");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho \"$PATH\"\npwd\n");
    // Closing writes out the buffered text, and Linux can refuse to execute a file that is still
    // open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray ownPath = qgetenv("PATH");
    // The temporary folder may be reached through a symbolic link. Starting the child in the
    // resolved path makes the output of pwd comparable.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();

    QStringList lines;
    // The bare name can be found only through the PATH given here, since the script lies in the
    // temporary folder. The creation and idle callbacks may be null.
    const int result = RunProcessCaptured(
        "velmor-helper", "", folder, nullptr, dir.path() + ":/usr/bin:/bin", false, nullptr,
        [&lines](const QString& aLine, bool&) { lines << aLine; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lines, QStringList({dir.path() + ":/usr/bin:/bin", folder}));
    // The environment belongs to the whole process, so setting PATH here for the child's sake
    // would leak into everything else.
    EXPECT_EQ(qgetenv("PATH"), ownPath);
}

TEST(ProcessCapture, AnAbortHandsOverNoFurtherLineAndStopsTheChild)
{
    // %1 takes the signal handler of the case. The handler is installed before anything is
    // printed, so a Ctrl+C sent in answer to "a" cannot come too early. The three lines leave in
    // one write, so b and c may already be waiting when the abort is asked for and must still be
    // held back.
    const char* code = "import signal, sys, time\n"
                       "def stop(*args):\n"
                       "    sys.exit(3)\n"
                       "signal.signal(signal.SIGINT, %1)\n"
                       "sys.stdout.write('a\\nb\\nc\\n')\n"
                       "sys.stdout.flush()\n"
                       "time.sleep(60)\n";
    // A result of 3 can come only from the child's own handler, which shows that it was given time
    // to end. The child that ignores the signal and the one that gets no Ctrl+C are stopped by
    // force and answer 1.
    const struct
    {
        const char* Name;
        const char* Handler;
        bool CtrlC;
        int Result;
    } cases[] = {
        {"Ctrl+C to a child that ends on it", "stop", true, 3},
        {"Ctrl+C to a child that ignores it", "signal.SIG_IGN", true, 1},
        {"no Ctrl+C", "stop", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCapture run = Capture(QString(code).arg(c.Handler), 0, "a", c.CtrlC);
        EXPECT_EQ(run.Result, c.Result);
        EXPECT_EQ(run.Lines, QStringList{"a"});
        EXPECT_TRUE(WaitUntilGone(run.CreatedPid));
    }
}

TEST(ProcessCapture, TheTimeLimitEndsTheChildWithItsWholeGroup)
{
    // The child starts a sleeper of its own and prints its pid, so the test can check both
    // processes. 'partial' has no line end and must be handed over nevertheless when the run is
    // cut off.
    const TCapture run = Capture("import subprocess, sys, time\n"
                                 "child = subprocess.Popen([sys.executable, '-c',\n"
                                 "                          'import time; time.sleep(60)'])\n"
                                 "print(child.pid)\n"
                                 "sys.stdout.write('partial')\n"
                                 "sys.stdout.flush()\n"
                                 "time.sleep(60)\n",
                                 HangLimitMs);
    EXPECT_EQ(run.Result, 1);
    ASSERT_EQ(run.Lines.size(), 2) << run.Lines.join('\n').toStdString();
    EXPECT_EQ(run.Lines[1], "partial");
    EXPECT_GT(run.Idles, 0);
    EXPECT_TRUE(WaitUntilGone(run.CreatedPid));
    const qint64 grandchild = run.Lines[0].toLongLong();
    // Text that is no number converts to 0, and /proc has no entry for 0, so WaitUntilGone would
    // report success for a pid that was never read.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(WaitUntilGone(grandchild));
}

// The run ends with the child even when a process it left behind still holds the output pipe;
// a loop that waited for the pipe's end would wait for the leftover.
TEST(ProcessCapture, TheRunEndsWithTheChildWhileADescendantStillHoldsTheOutput)
{
    const TCapture run = Capture("import subprocess, sys\n"
                                 "left = subprocess.Popen([sys.executable, '-c',\n"
                                 "                         'import time; time.sleep(60)'])\n"
                                 "print(left.pid)\n"
                                 "print('done')\n",
                                 HangLimitMs);
    ASSERT_EQ(run.Lines.size(), 2) << run.Lines.join('\n').toStdString();
    const qint64 leftover = run.Lines[0].toLongLong();
    // Whether the leftover was running has to be noted before it is killed, and it is killed
    // before the expectations so that it does not outlive the test. The guard matters because kill
    // with pid 0 signals the caller's own process group.
    const bool leftoverRunning = leftover > 0 && !ProcessIsGone(leftover);
    if (leftover > 0)
        ::kill(static_cast<pid_t>(leftover), SIGKILL);
    EXPECT_EQ(run.Result, 0) << "ended by itself, before the time limit";
    EXPECT_EQ(run.Lines[1], "done");
    EXPECT_TRUE(leftoverRunning) << "the run did not wait for the leftover";
}

TEST(ProcessCapture, MegabytesOfOutputArriveWhole)
{
    const TCapture run = Capture("import sys\n"
                                 "w = sys.stdout.write\n"
                                 "for i in range(200000):\n"
                                 "    w('line %06d ' % i + 'x' * 40 + '\\n')\n"
                                 "w('y' * 3000000)\n");
    EXPECT_EQ(run.Result, 0);
    ASSERT_EQ(run.Lines.size(), 200001);
    EXPECT_EQ(run.Lines[0], "line 000000 " + QString(40, 'x'));
    EXPECT_EQ(run.Lines[199999], "line 199999 " + QString(40, 'x'));
    EXPECT_EQ(run.Lines[200000], QString(3000000, 'y'));
}

TEST(ProcessCapture, ExecuteAndCaptureAppendsTheLinesAndStopsAHangingChild)
{
    // The list starts with an entry to show that new lines are added behind what the caller
    // already had.
    QStringList output{"kept"};
    EXPECT_EQ(ExecuteAndCapture(PythonCommand("print('one'); print('two')"), output), 0);
    EXPECT_EQ(output, QStringList({"kept", "one", "two"}));

    QStringList hung;
    EXPECT_EQ(ExecuteAndCapture(PythonCommand("import time\n"
                                              "print('waiting', flush=True)\n"
                                              "time.sleep(60)\n"),
                                hung, HangLimitMs),
              1);
    EXPECT_EQ(hung, QStringList{"waiting"});
    // The lock was let go.
    QStringList after;
    EXPECT_EQ(ExecuteAndCapture(PythonCommand("print('next')"), after), 0);
    EXPECT_EQ(after, QStringList{"next"});
}

TEST(ProcessCapture, ConcurrentCapturesRunOneAfterTheOther)
{
    // Each child claims a marker file that must not exist and holds it for a while: two children
    // running at once make one of them fail.
    QTemporaryDir dir;
    // O_EXCL makes os.open fail when the marker exists, and the uncaught error ends that child
    // with 1. Holding the file for 0.6 s gives two children that overlap time to collide.
    const QString code = "import os, sys, time\n"
                         "fd = os.open(sys.argv[1], os.O_CREAT | os.O_EXCL | os.O_WRONLY)\n"
                         "print('holding', sys.argv[2], flush=True)\n"
                         "time.sleep(0.6)\n"
                         "os.close(fd)\n"
                         "os.unlink(sys.argv[1])\n";
    const QString marker = dir.filePath("marker");
    QStringList outputs[2];
    // -100 tells a thread that stored no result from one that did. Each thread writes its own
    // elements, and both are joined before anything is read, so no lock is needed here.
    int results[2] = {-100, -100};
    std::thread first([&] {
        results[0] = ExecuteAndCapture(PythonCommand(code, {marker, "1"}), outputs[0]);
    });
    std::thread second([&] {
        results[1] = ExecuteAndCapture(PythonCommand(code, {marker, "2"}), outputs[1]);
    });
    first.join();
    second.join();
    EXPECT_EQ(results[0], 0) << outputs[0].join('\n').toStdString();
    EXPECT_EQ(results[1], 0) << outputs[1].join('\n').toStdString();
    EXPECT_EQ(outputs[0], QStringList{"holding 1"});
    EXPECT_EQ(outputs[1], QStringList{"holding 2"});
}

TEST(ProcessCapture, OnTheGUIThreadTheEventLoopKeepsRunningDuringACapture)
{
    // The test means something only on the application's main thread, whose event loop drives the
    // timer below.
    ASSERT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    QStringList output;
    EXPECT_EQ(
        ExecuteAndCapture(PythonCommand("import time; time.sleep(0.5); print('done')"), output), 0);
    EXPECT_EQ(output, QStringList{"done"});
    // The timer can fire only if events are processed while the capture waits. The 0.5 s leave
    // room for about 25 ticks, but one is enough, so a loaded machine does not fail the test.
    EXPECT_GT(ticks, 0);
}
