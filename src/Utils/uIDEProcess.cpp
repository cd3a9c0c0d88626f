#include "Utils/uIDEProcess.h"

#include "Platform/uCommandLine.h"
#include "Platform/uGuardedSlot.h"

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Program and arguments of a command line for a QProcess.
void SetCommandLine(QProcess& aProcess, const QString& aCmdLine, const QString& aDirectory)
{
    QStringList arguments = SplitCommandLine(aCmdLine);
    aProcess.setProgram(arguments.isEmpty() ? QString() : arguments.takeFirst());
    aProcess.setArguments(arguments);
    if (!aDirectory.isEmpty())
        aProcess.setWorkingDirectory(aDirectory);
}

} // namespace

TIDEProcess::TIDEProcess(QObject* aParent) : QObject(aParent) {}

TIDEProcess::~TIDEProcess()
{
    if (fState == isRunning)
        AbandonProcess();
}

qint64 TIDEProcess::ProcessId() const
{
    return fProcess && fState == isRunning ? fProcess->processId() : 0;
}

void TIDEProcess::Run()
{
    if (fState != isReady)
        RaiseAssertion("Process needs to be ready at this point!", __FILE__, __LINE__);
    auto* process = new QProcess(this);
    fProcess = process;
    SetCommandLine(*process, CmdLine, CurrentDirectory);
    process->setProcessChannelMode(RedirectIO ? QProcess::MergedChannels
                                              : QProcess::ForwardedChannels);
    // Runs in the child between fork and exec: only async-signal-safe calls. A larger pipe lets
    // a busy child hand over more per read, so the IDE wakes up far less often for the same
    // output; when the system refuses, the default size serves.
    process->setChildProcessModifier([capture = RedirectIO] {
        ::setpgid(0, 0);
        if (capture)
            ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    });
    connect(process, &QProcess::readyReadStandardOutput, this,
            GuardedSlot("reading a process's output", [this] { ReadOutput(); }));
    connect(process, &QProcess::finished, this,
            GuardedSlot("ending a process", [this](int aExitCode, QProcess::ExitStatus aStatus) {
                ProcessFinished(aExitCode, aStatus);
            }));

    fState = isRunning;
    fStartTime.start();
    process->start(QIODevice::ReadWrite);
    // Qt reports a failed start later, from the event loop; the caller needs it now.
    if (!process->waitForStarted(-1))
        throw EIDEProcessError(process->errorString());
    if (!StandardInput.isEmpty()) {
        // Small enough for the pipe's buffer: written at once, whatever the child does.
        process->write(StandardInput);
        process->waitForBytesWritten(1000);
    }
    process->closeWriteChannel();
}

void TIDEProcess::KillProcess()
{
    if (fProcess && fState == isRunning)
        fProcess->kill();
}

void TIDEProcess::KillProcessTree()
{
    if (fState != isRunning)
        return;
    AbandonProcess();
    Terminated(KilledExitCode);
}

void TIDEProcess::AbandonProcess()
{
    QProcess* process = fProcess;
    fProcess = nullptr;
    if (!process)
        return;
    disconnect(process, nullptr, this, nullptr);
    if (process->state() == QProcess::NotRunning) {
        delete process;
        return;
    }
    const pid_t pid = static_cast<pid_t>(process->processId());
    if (pid > 0) {
        ::kill(-pid, SIGKILL);
        // In case the child had not made its group yet.
        ::kill(pid, SIGKILL);
    }
    process->setParent(nullptr);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

void TIDEProcess::ReadOutput()
{
    if (!fProcess)
        return;
    const QByteArray bytes = fProcess->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    const QString text = fDecoder.decode(bytes);
    if (!text.isEmpty() && OnRead)
        OnRead(this, text);
}

void TIDEProcess::ProcessFinished(int aExitCode, QProcess::ExitStatus aExitStatus)
{
    // Whatever the child wrote last comes before its end.
    ReadOutput();
    if (fState != isRunning)
        return;
    Terminated(aExitStatus == QProcess::CrashExit ? 128 + std::uint32_t(aExitCode)
                                                  : std::uint32_t(aExitCode));
}

void TIDEProcess::Terminated(std::uint32_t aExitCode)
{
    if (fState != isRunning)
        RaiseAssertion("Process needs to be running at this point!", __FILE__, __LINE__);
    fState = isTerminated;
    ExitCode = aExitCode;
    ExecTime = fStartTime.elapsed();
    if (AutoTerminate)
        deleteLater();
    if (OnTerminate)
        OnTerminate(this);
}

void TIDEDetachedProcess::Run()
{
    QProcess process;
    SetCommandLine(process, CmdLine, CurrentDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw EIDEProcessError(process.errorString());
}
