#pragma once
// Child processes run by the IDE: a run task's program, the debugger script. The command line is
// one string, as messages show it, split into program and arguments: no shell ever sees it.
#include "Platform/Exception.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TIDEProcess;

// The process could not be started; the message is the system's reason.
class EIDEProcessError : public Exception
{
public:
    using Exception::Exception;
};

using TIDEProcessReadEvent = std::function<void(TIDEProcess* Sender, const QString& Text)>;
using TIDEProcessTerminateEvent = std::function<void(TIDEProcess* Sender)>;

// Decodes a child's output as UTF-8, except that a line holding bytes that are not UTF-8 is read
// as Latin-1, so that no byte is lost. A sequence cut at a chunk's end waits for the next chunk.
class TOutputDecoder
{
public:
    QString Decode(const QByteArray& aBytes);
    // What is still held back (an unfinished sequence at the very end), as Latin-1.
    QString Finish();

private:
    QByteArray fPending;
};

// Every process below aRoot as /proc shows it now: children, their children, and so on.
QList<qint64> ProcessDescendants(qint64 aRoot);
// Stops aRoot and every process below it, looking again until no new one appears (a stopped
// process cannot start another), then kills them all. A child that left its parent's process
// group or session is found all the same.
void KillProcessAndDescendants(qint64 aRoot);

enum TIDEProcessState
{
    isReady,
    isRunning,
    isTerminated,
};

// One run of one child. Each child leads a process group of its own, and a tree kill reaches
// every process below it. A captured child's standard input holds StandardInput and then ends,
// so that input() fails instead of waiting forever; an uncaptured one reads its terminal.
class TIDEProcess : public QObject
{
    Q_OBJECT

public:
    // The exit code reported for a run ended by KillProcessTree.
    static constexpr std::uint32_t KilledExitCode = 0xFFFFFF;

    explicit TIDEProcess(QObject* aParent = nullptr);
    // A child still running is killed with its group; nothing waits for it.
    ~TIDEProcess() override;

    QString CmdLine;
    QString CurrentDirectory;
    // Captured output arrives through OnRead, standard error merged into standard output.
    // Otherwise the child runs in a terminal window, where it can read what the user types
    // (a child given StandardInput writes to the IDE's own standard output instead); its end is
    // reported when the program ends, and the window stays until the user closes it.
    bool RedirectIO = true;
    // The terminal program that the last uncaptured Run used; empty when none was found and the
    // output went to the IDE's own standard output.
    QString TerminalUsed;
    // The terminal programs tried for an uncaptured run, in order; empty entries are skipped.
    // By default: x-terminal-emulator, $TERMINAL, xterm.
    static QStringList TerminalCandidates();
    // Replaces the candidates (tests stand in for the user at the terminal); empty: default.
    static void SetTerminalCandidates(const QStringList& aCandidates);
    // The output window's line for an uncaptured run or session: the terminal it runs in
    // (aTerminal, as TerminalUsed), or that none was found.
    static QString UncapturedOutputNote(const QString& aTerminal);
    // Kept for the options; there are no console windows to hide.
    bool HideWindows = false;
    // Written to the child's standard input right after the start, before it is closed: a
    // channel that only the child can read (not its command line or environment, which other
    // users see in /proc).
    QByteArray StandardInput;
    // The object deletes itself (deleteLater) once OnTerminate has returned.
    bool AutoTerminate = true;
    // The exit status (0..255); 128 + the signal number for a child ended by a signal the IDE
    // did not send; KilledExitCode after KillProcessTree.
    std::uint32_t ExitCode = 0;
    // Milliseconds from the start to the end.
    std::int64_t ExecTime = 0;
    // Each chunk of captured output, decoded as UTF-8 across chunk borders.
    TIDEProcessReadEvent OnRead;
    TIDEProcessTerminateEvent OnTerminate;

    // Starts the child; a process runs once. Raises EIDEProcessError when it cannot start.
    void Run();
    // Kills the child alone; its end is reported as any other.
    void KillProcess();
    // Kills the child and every process below it (its group, and any that started a session
    // of their own) and reports the end with KilledExitCode, once; the child's own later end is
    // not reported again.
    void KillProcessTree();

    TIDEProcessState State() const { return fState; }
    // The child's process id while it runs, else 0.
    qint64 ProcessId() const;

private:
    // Captured output is read on a worker thread (TOutputReader, in the .cpp), which decodes it
    // and hands it over in bounded pieces; DeliverOutput takes them on the main thread.
    void DeliverOutput();
    // Queues one call of DeliverOutput, from any thread; nothing when one is queued already, so
    // that a turn of the event loop takes at most one turn's worth of output.
    void QueueDelivery();
    // The end is reported once the child has ended and its output is delivered.
    void FinishWhenDelivered();
    void StopReader();
    // The child has ended with this wait status.
    void ChildEnded(int aStatus);
    void Terminated(std::uint32_t aExitCode);
    // Kills the child and every process below it, and leaves its watch to reap it, so that
    // nothing ever waits for it.
    void AbandonProcess();
    // The program in a terminal window has ended: its window is left to the user, unwatched.
    void LeaveTerminalWindow();
    // Hands the watch of the child over to the application, which reaps the child when it ends.
    void ReleaseWatch();

    // The exit status an uncaptured run's terminal window left in its status file, if any.
    std::optional<std::uint32_t> TerminalStatus() const;

    // The child's process id while it runs, and what hears its end.
    qint64 fPid = 0;
    QPointer<class TChildWatch> fWatch;
    // Watches the status file of a run in a terminal window.
    QPointer<QObject> fStatusWatcher;
    // Set while a call of DeliverOutput waits in the event queue; the reader thread sets it too.
    std::atomic<bool> fDeliveryQueued{false};
    std::unique_ptr<class TOutputReader> fReader;
    // The child's end, kept while its last output is still being delivered.
    std::optional<std::uint32_t> fEndCode;
    // A private folder for the status file of a run in a terminal window.
    std::unique_ptr<QTemporaryDir> fStatusDir;
    QElapsedTimer fStartTime;
    TIDEProcessState fState = isReady;
};

// A program started and left alone: no output captured, nothing waits for it.
class TIDEDetachedProcess
{
public:
    QString CmdLine;
    QString CurrentDirectory;
    // Kept for the options; there are no console windows to hide.
    bool HideWindows = false;

    // Raises EIDEProcessError when the program cannot start.
    void Run();
};
