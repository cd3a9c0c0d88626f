#include "Utils/uIDEProcess.h"

#include "Platform/uCommandLine.h"
#include "Platform/uGuardedSlot.h"
#include "Utils/uSpawn.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>

#include <QMetaObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ---- Decoding ---------------------------------------------------------------------------------

struct TUtf8Scan
{
    // Bytes from the start that are whole, valid UTF-8.
    qsizetype Valid = 0;
    // The bytes after them start a sequence that the next bytes may still complete.
    bool Unfinished = false;
};

TUtf8Scan ScanUtf8(const char* aData, qsizetype aSize)
{
    const auto* s = reinterpret_cast<const unsigned char*>(aData);
    qsizetype i = 0;
    while (i < aSize) {
        // Plain ASCII eight bytes at a time: most output is.
        while (i + 8 <= aSize) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= aSize)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int need = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            need = 1;
        else if (c == 0xE0)
            need = 2, low = 0xA0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            need = 2;
        else if (c == 0xED)
            need = 2, high = 0x9F;
        else if (c == 0xF0)
            need = 3, low = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            need = 3;
        else if (c == 0xF4)
            need = 3, high = 0x8F;
        else
            return {i, false};
        for (int k = 1; k <= need; ++k) {
            if (i + k >= aSize)
                return {i, true};
            const unsigned char next = s[i + k];
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi)
                return {i, false};
        }
        i += need + 1;
    }
    return {aSize, false};
}

// Whole lines (each ending with a line feed): UTF-8, or Latin-1 for a line that is not UTF-8.
void AppendLines(QString& aText, const char* aData, qsizetype aSize)
{
    if (ScanUtf8(aData, aSize).Valid == aSize) {
        aText += QString::fromUtf8(aData, aSize);
        return;
    }
    qsizetype start = 0;
    while (start < aSize) {
        const void* found = std::memchr(aData + start, '\n', size_t(aSize - start));
        const qsizetype end = found ? static_cast<const char*>(found) - aData + 1 : aSize;
        const char* line = aData + start;
        const qsizetype length = end - start;
        if (ScanUtf8(line, length).Valid == length)
            aText += QString::fromUtf8(line, length);
        else
            aText += QString::fromLatin1(line, length);
        start = end;
    }
}

// ---- The process tree ------------------------------------------------------------------------

// Parent of every process /proc lists now.
QHash<qint64, qint64> ProcessParents()
{
    QHash<qint64, qint64> parents;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.read(4096);
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2)
            continue;
        parents.insert(pid, fields[1].toLongLong());
    }
    return parents;
}

QList<qint64> DescendantsIn(const QHash<qint64, qint64>& aParents, qint64 aRoot)
{
    QHash<qint64, QList<qint64>> children;
    for (auto it = aParents.cbegin(); it != aParents.cend(); ++it)
        children[it.value()].append(it.key());
    QList<qint64> found;
    QList<qint64> todo{aRoot};
    QSet<qint64> seen{aRoot};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        for (qint64 child : children.value(pid)) {
            if (seen.contains(child))
                continue;
            seen.insert(child);
            found.append(child);
            todo.append(child);
        }
    }
    return found;
}

// ---- Terminal windows ------------------------------------------------------------------------

QStringList& TerminalOverride()
{
    static QStringList candidates;
    return candidates;
}

// The program of the first candidate that is installed, with the path that runs it.
QString FindTerminal()
{
    for (const QString& candidate : TIDEProcess::TerminalCandidates()) {
        if (candidate.trimmed().isEmpty())
            continue;
        const QStringList words = SplitCommandLine(candidate);
        if (words.isEmpty())
            continue;
        if (!QStandardPaths::findExecutable(words.first()).isEmpty() ||
            (QFileInfo(words.first()).isAbsolute() && QFileInfo(words.first()).isExecutable()))
            return candidate;
    }
    return QString();
}

// Runs the program, keeps its exit status in the file given first (written whole, then renamed,
// so that whoever watches the folder never reads half of it), and keeps the window open until
// the user has read the last lines.
constexpr const char* kTerminalScript =
    "status_file=$1; shift; \"$@\"; status=$?; printf '%s' \"$status\" > \"$status_file.part\"; "
    "mv -f \"$status_file.part\" \"$status_file\"; "
    "printf '\\n*** Process ended with exit code %s; press Enter to close this window ***' "
    "\"$status\"; read -r _; exit \"$status\"";

// Program and arguments of a command line for a QProcess.
void SetCommandLine(QProcess& aProcess, const QString& aCmdLine, const QString& aDirectory)
{
    QStringList arguments = SplitCommandLine(aCmdLine);
    aProcess.setProgram(arguments.isEmpty() ? QString() : arguments.takeFirst());
    aProcess.setArguments(arguments);
    if (!aDirectory.isEmpty())
        aProcess.setWorkingDirectory(aDirectory);
}

// Starts a program in a process group of its own (see SpawnInOwnGroup); a program named without
// a slash is looked up in PATH. Raises EIDEProcessError with the system's reason.
pid_t SpawnChild(const QString& aProgram, const QStringList& aArguments, const QString& aDirectory,
                 int aInput, int aOutput)
{
    if (aProgram.isEmpty())
        throw EIDEProcessError(QStringLiteral("No program to run"));
    pid_t pid = -1;
    const int error =
        SpawnInOwnGroup(aProgram, aArguments, aDirectory, aInput, aOutput, nullptr, true, pid);
    if (error != 0)
        throw EIDEProcessError(
            QStringLiteral("%1: %2").arg(aProgram, QString::fromLocal8Bit(std::strerror(error))));
    return pid;
}

void ClosePipe(int (&aEnds)[2])
{
    for (int& end : aEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace

// Hears a child's end and reaps it: the child's process file descriptor becomes readable when
// it ends (where the system has none, the child is looked at every 20 ms instead).
class TChildWatch : public QObject
{
public:
    TChildWatch(pid_t aPid, QObject* aParent) : QObject(aParent), fPid(aPid)
    {
        fPidFd = int(::syscall(SYS_pidfd_open, aPid, 0));
        if (fPidFd >= 0) {
            auto* notifier = new QSocketNotifier(qintptr(fPidFd), QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, &TChildWatch::Check);
        } else {
            auto* timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, &TChildWatch::Check);
            timer->start(20);
        }
    }

    ~TChildWatch() override
    {
        if (fPidFd >= 0)
            ::close(fPidFd);
    }

    bool Ended() const { return fEnded; }

    // Called once, with the wait status, when the child has ended.
    std::function<void(int aStatus)> OnEnd;

    // Left to itself: reaps the child whenever it ends, then goes.
    void Release()
    {
        OnEnd = nullptr;
        QCoreApplication* app = QCoreApplication::instance();
        setParent(app && app->thread() == thread() ? app : nullptr);
        if (fEnded)
            deleteLater();
    }

private:
    void Check()
    {
        if (fEnded)
            return;
        int status = 0;
        const pid_t done = ::waitpid(fPid, &status, WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR))
            return;
        // Reaped elsewhere (done < 0): nothing more will ever be known of it.
        fEnded = true;
        for (QSocketNotifier* notifier : findChildren<QSocketNotifier*>())
            notifier->setEnabled(false);
        for (QTimer* timer : findChildren<QTimer*>())
            timer->stop();
        if (!OnEnd) {
            deleteLater();
            return;
        }
        // The handler may free this watch with its owner: nothing of it is touched afterwards.
        const std::function<void(int)> onEnd = std::move(OnEnd);
        onEnd(done == fPid ? status : 0);
    }

    const pid_t fPid;
    int fPidFd = -1;
    bool fEnded = false;
};

// Reads a child's merged output on its own thread, so that a flood of output never holds the
// window: large reads, decoded there, handed to the main thread in pieces of bounded size while
// the next ones are read. When the main thread falls behind, the reader stops reading and the
// pipe makes the child wait.
class TOutputReader
{
public:
    // Characters handed over per delivery step: small enough for the window to take at once.
    static constexpr qsizetype kPieceChars = 256 * 1024;
    // The main thread takes pieces for up to this long per turn of its event loop, and at most
    // this many: a turn's output stays well under what the output window keeps, so that the
    // window can make room for a whole turn at the turn's first write, and a turn that also
    // drops old lines or repaints stays within a frame or two.
    static constexpr qint64 kTurnMs = 6;
    static constexpr int kPiecesPerTurn = 6;
    // Decoded text waiting for the main thread before the reader pauses.
    static constexpr qsizetype kMaxWaitingChars = 8 * 1024 * 1024;

    TOutputReader(int aFd, std::function<void()> aPost)
        : fFd(aFd), fWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), fPost(std::move(aPost))
    {
        fThread = std::thread([this] { Run(); });
    }

    ~TOutputReader()
    {
        Stop(true);
        ::close(fFd);
        if (fWake >= 0)
            ::close(fWake);
    }

    // Reads what the pipe holds now, then ends (the child has ended; a grandchild that keeps
    // the pipe open is not waited for).
    void Drain() { Stop(false); }

    // The next piece, and whether everything has been handed over and the reader has ended.
    QString Take(bool& aDone)
    {
        std::unique_lock lock(fMutex);
        QString piece;
        if (!fWaiting.empty()) {
            piece.swap(fWaiting.front());
            fWaiting.pop_front();
            fWaitingChars -= piece.size();
        }
        aDone = fWaiting.empty() && fEnded;
        fRoom.notify_all();
        return piece;
    }

    bool HasMore()
    {
        std::unique_lock lock(fMutex);
        return !fWaiting.empty();
    }

private:
    void Stop(bool aDiscard)
    {
        {
            std::unique_lock lock(fMutex);
            fDraining = true;
            fDiscard = fDiscard || aDiscard;
        }
        fRoom.notify_all();
        const std::uint64_t one = 1;
        if (fWake >= 0) [[maybe_unused]]
            auto written = ::write(fWake, &one, sizeof one);
        if (aDiscard && fThread.joinable())
            fThread.join();
    }

    // Adds text for the main thread; false when the reader is to stop.
    bool Hand(const QString& aText)
    {
        if (aText.isEmpty())
            return true;
        // Cut here, on this thread: the main thread only takes whole pieces, and nothing under
        // the lock costs more than the piece at hand.
        std::vector<QString> pieces = CutIntoPieces(aText);
        std::unique_lock lock(fMutex);
        fRoom.wait(lock, [this] { return fWaitingChars < kMaxWaitingChars || fDiscard; });
        if (fDiscard)
            return false;
        const bool post = fWaiting.empty();
        Queue(std::move(pieces));
        lock.unlock();
        if (post)
            fPost();
        return true;
    }

    void End()
    {
        std::vector<QString> rest = CutIntoPieces(fDecoder.Finish());
        std::unique_lock lock(fMutex);
        if (!fDiscard)
            Queue(std::move(rest));
        fEnded = true;
        lock.unlock();
        fPost();
    }

    // aText in pieces of at most kPieceChars: whole lines where possible, never between the two
    // halves of a character outside the BMP.
    static std::vector<QString> CutIntoPieces(const QString& aText)
    {
        std::vector<QString> pieces;
        qsizetype start = 0;
        while (aText.size() - start > kPieceChars) {
            qsizetype cut = aText.lastIndexOf(QLatin1Char('\n'), start + kPieceChars - 1) + 1;
            if (cut <= start)
                cut = start + kPieceChars;
            if (aText.at(cut - 1).isHighSurrogate())
                --cut;
            pieces.push_back(aText.mid(start, cut - start));
            start = cut;
        }
        if (start < aText.size())
            pieces.push_back(start == 0 ? aText : aText.mid(start));
        return pieces;
    }

    // Under the lock: a small last piece takes the next one in while it stays within the bound,
    // so that a child writing short lines is not handed over a line at a time.
    void Queue(std::vector<QString>&& aPieces)
    {
        for (QString& piece : aPieces) {
            fWaitingChars += piece.size();
            if (!fWaiting.empty() && fWaiting.back().size() + piece.size() <= kPieceChars)
                fWaiting.back() += piece;
            else
                fWaiting.push_back(std::move(piece));
        }
    }

    void Run()
    {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        bool draining = false;
        while (true) {
            if (!draining) {
                pollfd fds[2] = {{fFd, POLLIN, 0}, {fWake, POLLIN, 0}};
                if (::poll(fds, fWake >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
                    break;
                std::unique_lock lock(fMutex);
                if (fDiscard)
                    return;
                if (fDraining) {
                    draining = true;
                    lock.unlock();
                    ::fcntl(fFd, F_SETFL, ::fcntl(fFd, F_GETFL) | O_NONBLOCK);
                }
            }
            const ssize_t count = ::read(fFd, buffer.data(), size_t(buffer.size()));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN && !draining)
                continue;
            if (count <= 0)
                break;
            if (!Hand(fDecoder.Decode(QByteArray::fromRawData(buffer.constData(), count))))
                return;
        }
        End();
    }

    const int fFd;
    const int fWake;
    std::function<void()> fPost;
    TOutputDecoder fDecoder;
    std::thread fThread;
    std::mutex fMutex;
    std::condition_variable fRoom;
    // Decoded text waiting for the main thread, in pieces of at most kPieceChars.
    std::deque<QString> fWaiting;
    qsizetype fWaitingChars = 0;
    bool fDraining = false;
    bool fDiscard = false;
    bool fEnded = false;
};

TIDEProcess::TIDEProcess(QObject* aParent) : QObject(aParent) {}

TIDEProcess::~TIDEProcess()
{
    if (fState == isRunning)
        AbandonProcess();
}

qint64 TIDEProcess::ProcessId() const
{
    return fState == isRunning ? fPid : 0;
}

void TIDEProcess::Run()
{
    if (fState != isReady)
        RaiseAssertion("Process needs to be ready at this point!", __FILE__, __LINE__);
    QStringList arguments = SplitCommandLine(CmdLine);
    QString program = arguments.isEmpty() ? QString() : arguments.takeFirst();
    TerminalUsed.clear();
    std::unique_ptr<QFileSystemWatcher> statusWatcher;
    if (!RedirectIO && StandardInput.isEmpty()) {
        // In a terminal window, so that the program can read what the user types.
        const QString terminal = FindTerminal();
        fStatusDir = std::make_unique<QTemporaryDir>();
        if (!terminal.isEmpty() && fStatusDir->isValid()) {
            TerminalUsed = terminal;
            QStringList words = SplitCommandLine(terminal);
            const QString terminalProgram = words.takeFirst();
            words << QStringLiteral("-e") << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                  << QString::fromLatin1(kTerminalScript) << QStringLiteral("sh")
                  << fStatusDir->filePath(QStringLiteral("status")) << program << arguments;
            program = terminalProgram;
            arguments = words;
            // The run ends when the program does: the status file appears then, while the window
            // stays open for the user to read it. Watched before the start, so that no end is
            // missed.
            statusWatcher = std::make_unique<QFileSystemWatcher>(QStringList{fStatusDir->path()});
            connect(statusWatcher.get(), &QFileSystemWatcher::directoryChanged, this,
                    GuardedSlot("ending a process", [this](const QString&) {
                        if (fState != isRunning || !fWatch)
                            return;
                        const std::optional<std::uint32_t> status = TerminalStatus();
                        if (!status)
                            return;
                        LeaveTerminalWindow();
                        fEndCode = *status;
                        FinishWhenDelivered();
                    }));
        } else {
            fStatusDir.reset();
        }
    }
    // Captured output goes into a pipe read by a worker thread. A larger pipe lets a busy child
    // hand over more per read; when the system refuses, the default size serves.
    int output[2] = {-1, -1};
    int input[2] = {-1, -1};
    if (RedirectIO) {
        if (::pipe2(output, O_CLOEXEC) != 0)
            throw EIDEProcessError(QString::fromLocal8Bit(std::strerror(errno)));
        ::fcntl(output[1], F_SETPIPE_SZ, 1 << 20);
    }
    if (!StandardInput.isEmpty() && TerminalUsed.isEmpty()) {
        // Written before the start, into a pipe large enough to hold it: nothing waits for the
        // child to read it, and a child that ends at once cannot make the write fail.
        if (::pipe2(input, O_CLOEXEC) != 0) {
            ClosePipe(output);
            throw EIDEProcessError(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (StandardInput.size() > 65536)
            ::fcntl(input[1], F_SETPIPE_SZ, int(StandardInput.size()));
        ::fcntl(input[1], F_SETFL, ::fcntl(input[1], F_GETFL) | O_NONBLOCK);
        qsizetype written = 0;
        while (written < StandardInput.size()) {
            const ssize_t count = ::write(input[1], StandardInput.constData() + written,
                                          size_t(StandardInput.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            written += count;
        }
    }

    pid_t pid = -1;
    try {
        pid = SpawnChild(program, arguments, CurrentDirectory, input[0], output[1]);
    } catch (...) {
        ClosePipe(output);
        ClosePipe(input);
        throw;
    }
    // The child holds its ends; ours of the input are closed, so that it reads to the end.
    if (output[1] >= 0)
        ::close(output[1]);
    ClosePipe(input);
    fPid = pid;
    fState = isRunning;
    fStartTime.start();
    fWatch = new TChildWatch(pid, this);
    fWatch->OnEnd = GuardedSlot("ending a process", [this](int aStatus) { ChildEnded(aStatus); });
    if (statusWatcher) {
        statusWatcher->setParent(fWatch);
        fStatusWatcher = statusWatcher.release();
    }
    if (output[0] >= 0) {
        // The reader's thread ends before this object does: freeing the reader joins it.
        fReader = std::make_unique<TOutputReader>(output[0], [this] { QueueDelivery(); });
    }
}

void TIDEProcess::KillProcess()
{
    if (fWatch && fState == isRunning && !fWatch->Ended())
        ::kill(pid_t(fPid), SIGKILL);
}

void TIDEProcess::KillProcessTree()
{
    if (fState != isRunning)
        return;
    AbandonProcess();
    Terminated(KilledExitCode);
}

void TIDEProcess::StopReader()
{
    fReader.reset();
}

void TIDEProcess::AbandonProcess()
{
    StopReader();
    if (fWatch && !fWatch->Ended() && fPid > 0) {
        KillProcessAndDescendants(fPid);
        ::kill(-pid_t(fPid), SIGKILL);
    }
    ReleaseWatch();
}

void TIDEProcess::LeaveTerminalWindow()
{
    // Nothing waits for the window: it is reaped, and forgotten, whenever the user closes it.
    ReleaseWatch();
}

void TIDEProcess::ReleaseWatch()
{
    if (fStatusWatcher) {
        disconnect(fStatusWatcher, nullptr, this, nullptr);
        fStatusWatcher->deleteLater();
    }
    fStatusWatcher = nullptr;
    if (TChildWatch* watch = fWatch) {
        fWatch = nullptr;
        watch->Release();
    }
}

void TIDEProcess::QueueDelivery()
{
    if (fDeliveryQueued.exchange(true))
        return;
    // A call queued for an object that is deleted first never runs.
    QMetaObject::invokeMethod(
        this, [this] { DeliverOutput(); }, Qt::QueuedConnection);
}

void TIDEProcess::DeliverOutput()
{
    // Output that arrives from here on queues the next call.
    fDeliveryQueued.store(false);
    // Pieces go over for a short while per turn of the event loop: long enough that the window
    // repaints once for many pieces, not once for each (a repaint costs more than a piece), short
    // enough that it stays alive.
    QElapsedTimer turn;
    turn.start();
    for (int count = 0; count < TOutputReader::kPiecesPerTurn; ++count) {
        if (!fReader || fState != isRunning)
            return;
        bool done = false;
        const QString piece = fReader->Take(done);
        if (!piece.isEmpty() && OnRead)
            OnRead(this, piece);
        // OnRead may have killed the process, which ends the reader.
        if (!fReader || fState != isRunning)
            return;
        if (done) {
            FinishWhenDelivered();
            return;
        }
        if (piece.isEmpty() || turn.elapsed() >= TOutputReader::kTurnMs)
            break;
    }
    // The rest in later turns: the event loop runs in between, so the window stays alive.
    if (fReader->HasMore())
        QueueDelivery();
}

void TIDEProcess::FinishWhenDelivered()
{
    if (!fEndCode || fState != isRunning)
        return;
    if (fReader) {
        bool done = false;
        {
            // Done only when the reader has ended and nothing waits.
            const QString rest = fReader->Take(done);
            if (!rest.isEmpty() && OnRead)
                OnRead(this, rest);
        }
        if (fState != isRunning)
            return;
        if (!done) {
            QueueDelivery();
            return;
        }
        fReader.reset();
    }
    Terminated(*fEndCode);
}

void TIDEProcess::ChildEnded(int aStatus)
{
    if (fState != isRunning)
        return;
    std::uint32_t code = WIFSIGNALED(aStatus) ? 128 + std::uint32_t(WTERMSIG(aStatus))
                                              : std::uint32_t(WEXITSTATUS(aStatus));
    // A terminal window reports its own end; the program's status is in the file.
    if (!TerminalUsed.isEmpty())
        code = TerminalStatus().value_or(code);
    fEndCode = code;
    // Whatever the child wrote last comes before its end.
    if (fReader)
        fReader->Drain();
    FinishWhenDelivered();
}

std::optional<std::uint32_t> TIDEProcess::TerminalStatus() const
{
    if (!fStatusDir)
        return std::nullopt;
    QFile file(fStatusDir->filePath(QStringLiteral("status")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool number = false;
    const uint status = QString::fromLatin1(file.read(16)).trimmed().toUInt(&number);
    return number ? std::optional<std::uint32_t>(status) : std::nullopt;
}

QStringList TIDEProcess::TerminalCandidates()
{
    if (!TerminalOverride().isEmpty())
        return TerminalOverride();
    return {QStringLiteral("x-terminal-emulator"),
            QProcessEnvironment::systemEnvironment().value(QStringLiteral("TERMINAL")),
            QStringLiteral("xterm")};
}

void TIDEProcess::SetTerminalCandidates(const QStringList& aCandidates)
{
    TerminalOverride() = aCandidates;
}

QString TIDEProcess::UncapturedOutputNote(const QString& aTerminal)
{
    if (aTerminal.isEmpty())
        return QStringLiteral("*** Output is not captured and no terminal window program was "
                              "found (x-terminal-emulator, $TERMINAL, xterm): the program writes "
                              "to Velmor's own standard output and cannot read input ***");
    return QStringLiteral("*** Output is not captured: the program runs in a terminal window "
                          "(%1), where it reads what you type ***")
        .arg(aTerminal);
}

// ---- Decoding and the process tree ------------------------------------------------------------

QString TOutputDecoder::Decode(const QByteArray& aBytes)
{
    QByteArray joined;
    const QByteArray* data = &aBytes;
    if (!fPending.isEmpty()) {
        joined = fPending + aBytes;
        fPending.clear();
        data = &joined;
    }
    QString text;
    const qsizetype lineEnd = data->lastIndexOf('\n') + 1;
    if (lineEnd > 0)
        AppendLines(text, data->constData(), lineEnd);
    // A line still growing: what is whole goes now, an unfinished sequence waits.
    const char* rest = data->constData() + lineEnd;
    const qsizetype restSize = data->size() - lineEnd;
    if (restSize > 0) {
        const TUtf8Scan scan = ScanUtf8(rest, restSize);
        if (scan.Valid == restSize) {
            text += QString::fromUtf8(rest, restSize);
        } else if (scan.Unfinished) {
            text += QString::fromUtf8(rest, scan.Valid);
            fPending = QByteArray(rest + scan.Valid, restSize - scan.Valid);
        } else {
            text += QString::fromLatin1(rest, restSize);
        }
    }
    return text;
}

QString TOutputDecoder::Finish()
{
    const QString text = QString::fromLatin1(fPending);
    fPending.clear();
    return text;
}

QList<qint64> ProcessDescendants(qint64 aRoot)
{
    return DescendantsIn(ProcessParents(), aRoot);
}

void KillProcessAndDescendants(qint64 aRoot)
{
    if (aRoot <= 0)
        return;
    QSet<qint64> stopped;
    ::kill(pid_t(aRoot), SIGSTOP);
    stopped.insert(aRoot);
    // A process may start a child between the look and its stop: look until nothing is new.
    for (int round = 0; round < 100; ++round) {
        bool fresh = false;
        for (qint64 pid : ProcessDescendants(aRoot)) {
            if (stopped.contains(pid))
                continue;
            ::kill(pid_t(pid), SIGSTOP);
            stopped.insert(pid);
            fresh = true;
        }
        if (!fresh)
            break;
    }
    for (qint64 pid : stopped)
        ::kill(pid_t(pid), SIGKILL);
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
