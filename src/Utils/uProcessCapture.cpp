#include "Utils/uProcessCapture.h"

#include "Platform/uCommandLine.h"
#include "Platform/uInternalLog.h"
#include "Utils/uSpawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int PollMs = 80;
constexpr int CtrlCGraceMs = 500;
// After SIGKILL only a child stuck in the kernel is still there; this long is waited for it.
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

// A child started without copying the IDE's address space. QProcess forks, and a fork copies
// the page tables of the whole process while it holds the memory map's lock: with a 50 MB file
// open that is tens of milliseconds in which every thread that touches new memory, the GUI
// thread included, waits. posix_spawn starts the child sharing the parent's memory until the
// exec, so its cost does not grow with the IDE's size.
class TSpawnedChild
{
public:
    TSpawnedChild() = default;
    TSpawnedChild(const TSpawnedChild&) = delete;
    TSpawnedChild& operator=(const TSpawnedChild&) = delete;
    ~TSpawnedChild()
    {
        if (fOutput >= 0)
            ::close(fOutput);
        // Only reached with a child still there when the caller threw: nothing of it may stay.
        if (fPid > 0 && !fReaped) {
            ::kill(-fPid, SIGKILL);
            ::kill(fPid, SIGKILL);
            Reap(-1);
        }
    }

    // Standard input at its end, standard output and error into one pipe, a process group of its
    // own, default signal dispositions. Answers false when the program could not be run.
    bool Start(const QString& aProgram, const QStringList& aArguments, const QString& aDirectory,
               const QString& aPath)
    {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return false;
        fOutput = pipeEnds[0];
        ::fcntl(fOutput, F_SETFL, ::fcntl(fOutput, F_GETFL) | O_NONBLOCK);

        std::vector<QByteArray> environmentBytes;
        for (char** entry = environ; entry && *entry; ++entry) {
            if (!aPath.isEmpty() && std::strncmp(*entry, "PATH=", 5) == 0)
                continue;
            environmentBytes.emplace_back(*entry);
        }
        if (!aPath.isEmpty())
            environmentBytes.push_back("PATH=" + QFile::encodeName(aPath));
        std::vector<char*> envp;
        for (QByteArray& entry : environmentBytes)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        pid_t pid = -1;
        const int error = SpawnInOwnGroup(aProgram, aArguments, aDirectory, -1, pipeEnds[1],
                                          envp.data(), false, pid);
        ::close(pipeEnds[1]);
        if (error != 0)
            return false;
        fPid = pid;
        return true;
    }

    pid_t Pid() const { return fPid; }
    bool Ended() const { return fReaped; }

    // Waits up to aWaitMs for output and appends what has come; answers false once the pipe has
    // reached its end (no process writes it any more).
    bool ReadOutput(int aWaitMs, QByteArray& aInto)
    {
        if (fOutput < 0)
            return false;
        pollfd wait{fOutput, POLLIN, 0};
        if (::poll(&wait, 1, aWaitMs) <= 0)
            return true;
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(fOutput, chunk, sizeof chunk);
            if (got > 0) {
                aInto.append(chunk, got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            ::close(fOutput);
            fOutput = -1;
            return false;
        }
    }

    // Collects the child's status when it has ended, waiting up to aWaitMs (-1: as long as it
    // takes); answers whether it has.
    bool Reap(int aWaitMs)
    {
        if (fReaped)
            return true;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            int status = 0;
            // Without a limit the wait blocks in the kernel instead of polling.
            const pid_t done = ::waitpid(fPid, &status, aWaitMs < 0 ? 0 : WNOHANG);
            if (done == fPid) {
                fReaped = true;
                fStatus = status;
                return true;
            }
            if (done < 0 && errno != EINTR) {
                // Reaped elsewhere: nothing more will ever be known of it.
                fReaped = true;
                fStatus = 0;
                return true;
            }
            if (aWaitMs >= 0 && clock.elapsed() >= aWaitMs)
                return false;
            ::usleep(2000);
        }
    }

    // The exit code of a child that ended by itself, 1 for one the IDE stopped and 128 + the
    // signal for one a signal from elsewhere ended.
    int ExitCode(bool aStoppedByIDE) const
    {
        if (fReaped && WIFEXITED(fStatus))
            return WEXITSTATUS(fStatus);
        if (aStoppedByIDE || !fReaped)
            return 1;
        return 128 + WTERMSIG(fStatus);
    }

private:
    pid_t fPid = -1;
    int fOutput = -1;
    bool fReaped = false;
    int fStatus = 0;
};

// Ends the child's whole group: SIGINT first when asked, then SIGKILL for whatever is left,
// descendants that outlived the child included.
void StopGroup(TSpawnedChild& aChild, bool aCtrlC)
{
    const pid_t group = aChild.Pid();
    if (aCtrlC && !aChild.Ended()) {
        ::kill(-group, SIGINT);
        aChild.Reap(CtrlCGraceMs);
    }
    ::kill(-group, SIGKILL);
    if (!aChild.Ended()) {
        // In case the child had not made its group yet.
        ::kill(group, SIGKILL);
        aChild.Reap(KillReapMs);
    }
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

    if (!program.contains(QLatin1Char('/'))) {
        const QStringList folders =
            aPath.isEmpty() ? QStringList() : aPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        program = QStandardPaths::findExecutable(program, folders);
        if (program.isEmpty())
            return CaptureNotStarted;
    }
    TSpawnedChild child;
    if (!child.Start(program, arguments, aCurrentDir, aPath))
        return CaptureNotStarted;
    // Set from here, as nothing runs in the child between its start and its program: the
    // program has only begun its own start-up, far from the allocations the limit is for.
    if (aAddressSpaceLimit > 0) {
        const struct rlimit limit = {rlim_t(aAddressSpaceLimit), rlim_t(aAddressSpaceLimit)};
        ::prlimit(child.Pid(), RLIMIT_AS, &limit, nullptr);
    }
    if (aOnCreated)
        aOnCreated(child.Pid());

    TLineSplitter splitter;
    QElapsedTimer clock;
    clock.start();
    bool aborted = false;
    bool timedOut = false;
    bool open = true;
    for (;;) {
        // Output is read as it comes, so a child with a lot to say never blocks on a full pipe.
        QByteArray bytes;
        open = child.ReadOutput(open ? PollMs : 0, bytes);
        splitter.Feed(bytes, false, aOnLine, aborted);
        if (aborted)
            break;
        // A descendant may hold the pipe open after the child has gone; the child's end is what
        // ends the run.
        if (child.Reap(open ? 0 : PollMs))
            break;
        if (aOnIdle)
            aOnIdle();
        if (aTimeLimitMs > 0 && clock.elapsed() >= aTimeLimitMs) {
            timedOut = true;
            break;
        }
    }
    const bool stopped = !child.Ended();
    if (stopped)
        StopGroup(child, aCtrlC);
    if (!aborted) {
        QByteArray rest;
        while (child.ReadOutput(0, rest) && !rest.isEmpty()) {
            splitter.Feed(rest, false, aOnLine, aborted);
            rest.clear();
            if (aborted)
                break;
        }
        if (!aborted)
            splitter.Feed(rest, true, aOnLine, aborted);
    }
    if (timedOut)
        WriteInternal(QStringLiteral("Stopped \"%1\" after %2 s without an end")
                          .arg(program)
                          .arg(aTimeLimitMs / 1000.0));
    return child.ExitCode(stopped);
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
