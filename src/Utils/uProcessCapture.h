#pragma once
// Console programs run hidden with their output captured and handed over line by line: the
// helper scripts of completion and error highlighting print what the IDE reads this way.
#include <QString>
#include <QStringList>

#include <functional>

// Told the new child's process id once it has started.
using TProcessCreatedProc = std::function<void(qint64 aProcessId)>;
// Called after each poll while the child runs.
using TCaptureIdleEvent = std::function<void()>;
// One line of output, without its line end; setting aAborted stops the child.
using TCaptureLineEvent = std::function<void(const QString& aLine, bool& aAborted)>;

// Answers of RunProcessCaptured besides the child's exit code.
constexpr int CaptureNotStarted = -1;
constexpr int CaptureNoLineCallback = -2;
// ExecuteAndCapture stops a child that runs longer, so that no helper holds the capture for ever.
constexpr int CaptureTimeLimitMs = 30000;

// Runs the command line aCommand + " " + aParameters (split as one command line; no shell sees
// it) in aCurrentDir, standard output and standard error merged, standard input at its end, in a
// process group of its own. aPath, when not empty, is the child's PATH and the program is looked
// up in it; the IDE's own environment is never changed. Polls every 80 ms in the calling thread
// and hands over each line as it arrives (a line end is LF, CR, CR LF or CR LF CR; lines are
// UTF-8, or Latin-1 when they are not valid UTF-8); text after the last line end comes last.
//
// A line callback that sets its aborted flag stops the run: no further line is handed over, and
// the child's group gets SIGINT with up to 500 ms to end when aCtrlC is set, then SIGKILL. A run
// longer than aTimeLimitMs (0: no limit) is stopped the same way, its output so far handed over.
//
// aAddressSpaceLimit, when above 0, bounds the child's address space (RLIMIT_AS) in bytes: an
// allocation beyond it fails in the child, and the IDE's memory is never at stake.
//
// Answers the child's exit status, 128 + the signal for a child ended by a signal the IDE did not
// send, 1 when the IDE stopped it, CaptureNotStarted when it could not be started and
// CaptureNoLineCallback (nothing started) without aOnLine.
int RunProcessCaptured(const QString& aCommand, const QString& aParameters,
                       const QString& aCurrentDir, const TProcessCreatedProc& aOnCreated,
                       const QString& aPath, bool aCtrlC, const TCaptureIdleEvent& aOnIdle,
                       const TCaptureLineEvent& aOnLine, int aTimeLimitMs = 0,
                       qint64 aAddressSpaceLimit = 0);

// Collects the lines of a run into a list it does not own.
class TCaptureCatcher
{
public:
    explicit TCaptureCatcher(QStringList* aOutput) : Output(aOutput) {}

    QStringList* Output;

    void OnLine(const QString& aLine, bool& aAborted);
};

// Runs aCmdLine in the process's current folder and appends its lines to aOutput; answers the
// exit code as RunProcessCaptured does. One run at a time in the whole process: a second caller
// waits until the first child has ended, which the time limit bounds.
//
// Meant for worker threads, which wait in place. Called on the GUI thread, the run goes to a
// worker of its own while the GUI thread keeps its event loop running, so the window never
// freezes; the lines are appended when the run is over.
int ExecuteAndCapture(const QString& aCmdLine, QStringList& aOutput,
                      int aTimeLimitMs = CaptureTimeLimitMs, qint64 aAddressSpaceLimit = 0);
