#include "Utils/uProcessCapture.h"

#include "Platform/uCommandLine.h"
#include "Platform/uInternalLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <csignal>
#include <exception>
#include <mutex>
#include <sys/resource.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int PollMs = 80;
constexpr int CtrlCGraceMs = 500;
// After SIGKILL only a child stuck in the kernel is still there; QProcess's own end waits for it.
constexpr int KillReapMs = 5000;

// Held for the whole run of an ExecuteAndCapture child. Constant-initialised, so it needs no
// start-up work and exists before any thread can ask for it.
std::mutex gCaptureLock;

QString DecodeLine(QByteArrayView aBytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(aBytes);
    return utf8.hasError() ? QString::fromLatin1(aBytes) : text;
}

// Cuts a byte stream into lines across reads. A line end that may still grow (a CR, or a CR LF
// that may be followed by a CR) is held until more bytes come or the stream ends, so that a
// line end split between two reads never makes an empty line.
class TLineSplitter
{
public:
    // Hands over every complete line; with aFinal also the text after the last line end.
    // Stops at once when the callback sets aAborted.
    void Feed(const QByteArray& aBytes, bool aFinal, const TCaptureLineEvent& aOnLine,
              bool& aAborted)
    {
        fBuffer += aBytes;
        const char* data = fBuffer.constData();
        const qsizetype size = fBuffer.size();
        qsizetype start = 0;
        while (!aAborted) {
            qsizetype end = start;
            while (end < size && data[end] != '\r' && data[end] != '\n')
                ++end;
            if (end == size)
                break;
            qsizetype next = end + 1;
            if (data[end] == '\r') {
                if (next == size && !aFinal)
                    break;
                if (next < size && data[next] == '\n') {
                    ++next;
                    if (next == size && !aFinal)
                        break;
                    if (next < size && data[next] == '\r')
                        ++next;
                }
            }
            const QString line = DecodeLine(QByteArrayView(data + start, end - start));
            start = next;
            aOnLine(line, aAborted);
        }
        if (aFinal && !aAborted && start < size) {
            const QString line = DecodeLine(QByteArrayView(data + start, size - start));
            start = size;
            aOnLine(line, aAborted);
        }
        fBuffer.remove(0, start);
    }

private:
    QByteArray fBuffer;
};

// Ends the child's whole group: SIGINT first when asked, then SIGKILL for whatever is left,
// descendants that outlived the child included.
void StopGroup(QProcess& aProcess, pid_t aGroup, bool aCtrlC)
{
    if (aCtrlC && aProcess.state() != QProcess::NotRunning) {
        ::kill(-aGroup, SIGINT);
        aProcess.waitForFinished(CtrlCGraceMs);
    }
    ::kill(-aGroup, SIGKILL);
    if (aProcess.state() != QProcess::NotRunning) {
        // In case the child had not made its group yet.
        ::kill(aGroup, SIGKILL);
        aProcess.waitForFinished(KillReapMs);
    }
}

int ExitCodeOf(const QProcess& aProcess, bool aStoppedByIDE)
{
    if (aProcess.exitStatus() == QProcess::NormalExit && aProcess.state() == QProcess::NotRunning)
        return aProcess.exitCode();
    return aStoppedByIDE ? 1 : 128 + aProcess.exitCode();
}

int ExecuteLocked(const QString& aCmdLine, QStringList& aOutput, int aTimeLimitMs,
                  qint64 aAddressSpaceLimit)
{
    std::lock_guard<std::mutex> guard(gCaptureLock);
    TCaptureCatcher catcher(&aOutput);
    return RunProcessCaptured(
        aCmdLine, QString(), QDir::currentPath(), nullptr, QString(), false, nullptr,
        [&catcher](const QString& aLine, bool& aAborted) { catcher.OnLine(aLine, aAborted); },
        aTimeLimitMs, aAddressSpaceLimit);
}

} // namespace

int RunProcessCaptured(const QString& aCommand, const QString& aParameters,
                       const QString& aCurrentDir, const TProcessCreatedProc& aOnCreated,
                       const QString& aPath, bool aCtrlC, const TCaptureIdleEvent& aOnIdle,
                       const TCaptureLineEvent& aOnLine, int aTimeLimitMs,
                       qint64 aAddressSpaceLimit)
{
    if (!aOnLine)
        return CaptureNoLineCallback;
    QStringList arguments = SplitCommandLine(aCommand + QLatin1Char(' ') + aParameters);
    if (arguments.isEmpty())
        return CaptureNotStarted;
    QString program = arguments.takeFirst();

    QProcess process;
    if (!aPath.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), aPath);
        process.setProcessEnvironment(environment);
        if (!program.contains(QLatin1Char('/'))) {
            program = QStandardPaths::findExecutable(
                program, aPath.split(QLatin1Char(':'), Qt::SkipEmptyParts));
            if (program.isEmpty())
                return CaptureNotStarted;
        }
    }
    process.setProgram(program);
    process.setArguments(arguments);
    if (!aCurrentDir.isEmpty())
        process.setWorkingDirectory(aCurrentDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([aAddressSpaceLimit] {
        ::setpgid(0, 0);
        if (aAddressSpaceLimit > 0) {
            const struct rlimit limit = {rlim_t(aAddressSpaceLimit), rlim_t(aAddressSpaceLimit)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return CaptureNotStarted;
    const auto group = static_cast<pid_t>(process.processId());
    if (aOnCreated)
        aOnCreated(group);

    // The poll's wait also drains the pipe into QProcess's buffer, so a child with a lot to say
    // never blocks on a full pipe between two polls.
    const auto ended = [&process](int aWaitMs) {
        return process.state() == QProcess::NotRunning || process.waitForFinished(aWaitMs);
    };
    TLineSplitter splitter;
    QElapsedTimer clock;
    clock.start();
    bool aborted = false;
    bool timedOut = false;
    bool finished = ended(PollMs);
    while (!finished) {
        splitter.Feed(process.readAllStandardOutput(), false, aOnLine, aborted);
        if (aborted)
            break;
        if (aOnIdle)
            aOnIdle();
        if (aTimeLimitMs > 0 && clock.elapsed() >= aTimeLimitMs) {
            timedOut = true;
            break;
        }
        finished = ended(PollMs);
    }
    if (!finished)
        StopGroup(process, group, aCtrlC);
    if (!aborted)
        splitter.Feed(process.readAllStandardOutput(), true, aOnLine, aborted);
    if (timedOut)
        WriteInternal(QStringLiteral("Stopped \"%1\" after %2 s without an end")
                          .arg(process.program())
                          .arg(aTimeLimitMs / 1000.0));
    return ExitCodeOf(process, !finished);
}

void TCaptureCatcher::OnLine(const QString& aLine, bool& /*aAborted*/)
{
    Output->append(aLine);
}

int ExecuteAndCapture(const QString& aCmdLine, QStringList& aOutput, int aTimeLimitMs,
                      qint64 aAddressSpaceLimit)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return ExecuteLocked(aCmdLine, aOutput, aTimeLimitMs, aAddressSpaceLimit);

    // The GUI thread must not sit in the lock or the poll: the run goes to a worker, and a local
    // loop keeps the window alive until it is over. A nested call from that loop only queues
    // behind the lock, as any other caller does.
    QStringList lines;
    int result = CaptureNotStarted;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result = ExecuteLocked(aCmdLine, lines, aTimeLimitMs, aAddressSpaceLimit);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    aOutput += lines;
    return result;
}
