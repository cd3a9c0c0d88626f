#pragma once
// Child processes run by the IDE: a run task's program, the debugger script. The command line is
// one string, as messages show it, split into program and arguments: no shell ever sees it.
#include "Platform/Exception.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <functional>

class TIDEProcess;

// The process could not be started; the message is the system's reason.
class EIDEProcessError : public Exception
{
public:
    using Exception::Exception;
};

using TIDEProcessReadEvent = std::function<void(TIDEProcess* Sender, const QString& Text)>;
using TIDEProcessTerminateEvent = std::function<void(TIDEProcess* Sender)>;

enum TIDEProcessState
{
    isReady,
    isRunning,
    isTerminated,
};

// One run of one child. Each child leads a process group of its own, so that a tree kill also
// reaches the processes it started. Standard input holds StandardInput and then ends: there is
// no console to type into, and input() must fail instead of waiting forever.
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
    // Captured output arrives through OnRead, standard error merged into standard output;
    // otherwise the child writes to the IDE's own standard output.
    bool RedirectIO = true;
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
    // Kills the child and every process of its group at once and reports the end with
    // KilledExitCode, once; the child's own later end is not reported again.
    void KillProcessTree();

    TIDEProcessState State() const { return fState; }
    // The child's process id while it runs, else 0.
    qint64 ProcessId() const;

private:
    void ReadOutput();
    void ProcessFinished(int aExitCode, QProcess::ExitStatus aExitStatus);
    void Terminated(std::uint32_t aExitCode);
    // Kills the group and leaves the QProcess to delete itself once the child is reaped, so
    // that no destructor ever waits for it.
    void AbandonProcess();

    QPointer<QProcess> fProcess;
    QStringDecoder fDecoder{QStringDecoder::Utf8};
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
