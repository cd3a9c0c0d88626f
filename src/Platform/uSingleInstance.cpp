#include "Platform/uSingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QtEndian>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {
constexpr quint32 HandOverKind = 1;
// The receiver answers one byte once it has the whole list, so the sender knows the names
// arrived before it ends; a receiver serving too many connections answers Busy and closes.
constexpr char Ack = '\x06';
constexpr char Busy = '\x15';
constexpr int ConnectTimeoutMs = 1000;
// Long enough for stalled connections ahead of us to reach their time-out.
constexpr int BusyRetryMs = 10000;
constexpr auto BusyPause = std::chrono::milliseconds(50);
// Qt's own buffer per connection; the message is gathered in ours, which is counted.
constexpr qint64 ReadChunk = 64 * 1024;
// Connections taken per wake-up, so that a flood of them does not hold up the window.
constexpr int AcceptBatch = 64;
// Out of file descriptors, a pending connection stays queued; asking again at once would spin.
constexpr int AcceptRetryMs = 100;

void AppendUInt(QByteArray& data, quint32 value)
{
    const quint32 be = qToBigEndian(value);
    data.append(reinterpret_cast<const char*>(&be), sizeof be);
}

bool TakeUInt(const QByteArray& data, qsizetype& pos, quint32& value)
{
    if (data.size() - pos < qsizetype(sizeof value))
        return false;
    value = qFromBigEndian<quint32>(data.constData() + pos);
    pos += sizeof value;
    return true;
}

class TDescriptor
{
public:
    explicit TDescriptor(int fd) : fFd(fd) {}
    ~TDescriptor()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return fFd; }
    int Release() { return std::exchange(fFd, -1); }

private:
    int fFd;
};

// A connected socket, or -1 with the reason in aError. Never waits: a listener whose queue is
// full answers EAGAIN.
int ConnectTo(const QString& aPath, int& aError)
{
    const QByteArray path = QFile::encodeName(aPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path) {
        aError = ENAMETOOLONG;
        return -1;
    }
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        aError = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    aError = errno;
    ::close(fd);
    return -1;
}

// True when an instance listens under aPath, even one too busy to accept.
bool SomeoneListens(const QString& aPath)
{
    int error = 0;
    const TDescriptor fd(ConnectTo(aPath, error));
    return fd.Get() >= 0 || error == EAGAIN;
}

// Waits for aEvents on aFd until aDeadline; false on time-out.
bool WaitFor(int aFd, short aEvents, const QDeadlineTimer& aDeadline)
{
    for (;;) {
        pollfd p{aFd, aEvents, 0};
        const int r = ::poll(&p, 1, int(aDeadline.remainingTime()));
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

// What Exchange answers besides the receiver's own byte.
constexpr int NoAnswer = 0;
constexpr int NotListening = -1;
constexpr int QueueFull = -2;

// Sends the message once and answers the receiver's byte; NoAnswer when none came in time,
// NotListening when nobody listens, QueueFull when the listener takes no connection.
int Exchange(const QString& aPath, const QByteArray& aMessage, int aAnswerTimeoutMs)
{
    const QDeadlineTimer connectDeadline(ConnectTimeoutMs);
    int error = 0;
    int connected = ConnectTo(aPath, error);
    while (connected < 0 && error == EAGAIN && !connectDeadline.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connected = ConnectTo(aPath, error);
    }
    const TDescriptor fd(connected);
    if (fd.Get() < 0)
        return error == EAGAIN ? QueueFull : NotListening;
    const QDeadlineTimer deadline(aAnswerTimeoutMs);
    qsizetype sent = 0;
    while (sent < aMessage.size()) {
        if (!WaitFor(fd.Get(), POLLOUT, deadline))
            return NoAnswer;
        const ssize_t n = ::send(fd.Get(), aMessage.constData() + sent,
                                 size_t(aMessage.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A receiver that refused us closed the socket; its answer may still be waiting.
        if (n < 0)
            break;
        sent += n;
    }
    for (;;) {
        if (!WaitFor(fd.Get(), POLLIN, deadline))
            return NoAnswer;
        char answer = 0;
        const ssize_t n = ::recv(fd.Get(), &answer, 1, 0);
        if (n == 1)
            return answer;
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        return NoAnswer;
    }
}

bool SameFile(const QString& aPath, quint64 aDevice, quint64 aInode)
{
    struct stat st;
    return ::lstat(QFile::encodeName(aPath).constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           quint64(st.st_dev) == aDevice && quint64(st.st_ino) == aInode;
}
} // namespace

QByteArray EncodeHandOver(const QStringList& aFiles)
{
    QByteArray data;
    AppendUInt(data, HandOverKind);
    AppendUInt(data, quint32(aFiles.size()));
    for (const QString& file : aFiles) {
        const QByteArray utf8 = file.toUtf8();
        AppendUInt(data, quint32(utf8.size()));
        data.append(utf8);
    }
    return data;
}

THandOverParse DecodeHandOver(const QByteArray& aData, QStringList& aFiles)
{
    constexpr qint64 Max = TInstanceServer::MaxMessageSize;
    qsizetype pos = 0;
    quint32 kind = 0;
    quint32 count = 0;
    if (!TakeUInt(aData, pos, kind))
        return THandOverParse::Incomplete;
    if (kind != HandOverKind)
        return THandOverParse::Malformed;
    if (!TakeUInt(aData, pos, count))
        return THandOverParse::Incomplete;
    // Every name takes at least its 4-byte length.
    if (count > (Max - pos) / 4)
        return THandOverParse::Malformed;
    // The frame first, so that a message arriving in pieces is not decoded again for each.
    const qsizetype first = pos;
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!TakeUInt(aData, pos, length))
            return THandOverParse::Incomplete;
        const qint64 namesAfter = 4 * qint64(count - i - 1);
        if (qint64(length) > Max - pos - namesAfter)
            return THandOverParse::Malformed;
        if (aData.size() - pos < qsizetype(length))
            return THandOverParse::Incomplete;
        pos += length;
    }
    if (pos != aData.size())
        return THandOverParse::Malformed;
    QStringList files;
    files.reserve(count);
    pos = first;
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        TakeUInt(aData, pos, length);
        files.append(QString::fromUtf8(aData.constData() + pos, length));
        pos += length;
    }
    aFiles = files;
    return THandOverParse::Complete;
}

QString InstanceSocketPath(const QString& aName)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(aName);
    // Without a runtime folder, a folder of our own in the temporary folder: a fixed name there
    // could be taken by another user first.
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("velmor-%1").arg(::getuid()));
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return QString();
    return QDir(folder).filePath(aName);
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent)
{
    fWatch.setInterval(DefaultWatchIntervalMs);
    connect(&fWatch, &QTimer::timeout, this, &TInstanceServer::Watch);
    fAcceptRetry.setSingleShot(true);
    fAcceptRetry.setInterval(AcceptRetryMs);
    connect(&fAcceptRetry, &QTimer::timeout, this, [this] {
        if (fNotifier)
            fNotifier->setEnabled(true);
    });
}

TInstanceServer::~TInstanceServer()
{
    StopListening();
    // Closed here, while the handlers they would call on closing still have an object.
    for (QLocalSocket* socket : fConnections.keys()) {
        socket->disconnect(this);
        delete socket;
    }
}

bool TInstanceServer::IsListening() const
{
    return fListener >= 0;
}

void TInstanceServer::SetTimeOuts(int aMessageMs, int aWatchIntervalMs)
{
    fTimeOutMs = aMessageMs;
    fWatch.setInterval(aWatchIntervalMs);
}

bool TInstanceServer::Listen(const QString& aName)
{
    StopListening();
    fWatch.stop();
    fName = aName;
    fPath = InstanceSocketPath(aName);
    if (fPath.isEmpty())
        return false;
    // Asked first: binding over the name would silently take it from a live instance.
    if (SomeoneListens(fPath))
        return false;
    // What is left under the name is a socket of an instance that ended without removing it.
    QFile::remove(fPath);
    if (!Bind(fPath))
        return false;
    fWatch.start();
    return true;
}

bool TInstanceServer::Bind(const QString& aPath)
{
    const QByteArray path = QFile::encodeName(aPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    TDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0 ||
        ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    struct stat st;
    // The folder is private already; the socket itself is this user's only all the same.
    if (::chmod(path.constData(), 0600) != 0 || ::listen(fd.Get(), SOMAXCONN) != 0 ||
        ::lstat(path.constData(), &st) != 0) {
        ::unlink(path.constData());
        return false;
    }
    fDevice = quint64(st.st_dev);
    fInode = quint64(st.st_ino);
    fListener = fd.Release();
    fNotifier = std::make_unique<QSocketNotifier>(fListener, QSocketNotifier::Read);
    connect(fNotifier.get(), &QSocketNotifier::activated, this, &TInstanceServer::Accept);
    return true;
}

void TInstanceServer::StopListening()
{
    fNotifier.reset();
    fAcceptRetry.stop();
    if (fListener < 0)
        return;
    // Only our own socket: another instance may have put its own under the name since.
    if (SameFile(fPath, fDevice, fInode))
        QFile::remove(fPath);
    ::close(fListener);
    fListener = -1;
}

void TInstanceServer::Watch()
{
    if (fListener >= 0 && SameFile(fPath, fDevice, fInode))
        return;
    // The socket was removed, replaced, or failed: listen again unless another instance has
    // taken the name meanwhile, in which case it is theirs.
    StopListening();
    const QString path = InstanceSocketPath(fName);
    if (!path.isEmpty() && SomeoneListens(path)) {
        fWatch.stop();
        return;
    }
    if (!path.isEmpty()) {
        fPath = path;
        QFile::remove(fPath);
        Bind(fPath);
    }
}

void TInstanceServer::Accept()
{
    for (int i = 0; i < AcceptBatch; ++i) {
        const int fd = ::accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            Serve(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            fNotifier->setEnabled(false);
            fAcceptRetry.start();
        }
        return;
    }
}

void TInstanceServer::Serve(int aDescriptor)
{
    if (fConnections.size() >= MaxConnections) {
        ::send(aDescriptor, &Busy, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(aDescriptor);
        return;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(aDescriptor)) {
        ::close(aDescriptor);
        delete socket;
        return;
    }
    socket->setReadBufferSize(ReadChunk);
    fConnections.insert(socket, TConnection());
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Forget(socket); });
    QTimer::singleShot(fTimeOutMs, socket, [this, socket] { TimedOut(socket); });
}

void TInstanceServer::Read(QLocalSocket* aSocket)
{
    auto connection = fConnections.find(aSocket);
    if (connection == fConnections.end())
        return;
    QByteArray& buffer = connection->Buffer;
    // One byte past the limit is enough to know the message is too large.
    for (;;) {
        const qint64 room = std::min(
            {MaxMessageSize + 1 - qint64(buffer.size()), MaxBufferedBytes - fBuffered, ReadChunk});
        if (room <= 0)
            break;
        const QByteArray chunk = aSocket->read(room);
        if (chunk.isEmpty())
            break;
        buffer.append(chunk);
        fBuffered += chunk.size();
    }
    QStringList files;
    const THandOverParse result =
        buffer.size() > MaxMessageSize ? THandOverParse::Malformed : DecodeHandOver(buffer, files);
    if (result == THandOverParse::Incomplete)
        return;
    if (result == THandOverParse::Malformed) {
        Drop(aSocket);
        return;
    }
    fBuffered -= buffer.size();
    fConnections.erase(connection);
    aSocket->write(&Ack, 1);
    aSocket->flush();
    aSocket->disconnectFromServer();
    ReadWaiting();
    emit FilesHandedOver(files);
}

void TInstanceServer::TimedOut(QLocalSocket* aSocket)
{
    // The window may have been too busy to read: what arrived meanwhile still counts.
    const QPointer<QLocalSocket> socket(aSocket);
    if (fConnections.contains(aSocket) && aSocket->waitForReadyRead(0))
        Read(aSocket);
    if (socket)
        Drop(socket);
}

void TInstanceServer::Drop(QLocalSocket* aSocket)
{
    aSocket->disconnect(this);
    aSocket->abort();
    Forget(aSocket);
}

void TInstanceServer::Forget(QLocalSocket* aSocket)
{
    aSocket->disconnect(this);
    aSocket->deleteLater();
    const auto connection = fConnections.find(aSocket);
    if (connection == fConnections.end())
        return;
    fBuffered -= connection->Buffer.size();
    fConnections.erase(connection);
    ReadWaiting();
}

// Connections left unread while the budget was spent get their turn.
void TInstanceServer::ReadWaiting()
{
    for (QLocalSocket* socket : fConnections.keys())
        if (fConnections.contains(socket) && socket->bytesAvailable() > 0)
            Read(socket);
}

THandOver HandOverFiles(const QString& aName, const QStringList& aFiles, int aAnswerTimeoutMs)
{
    const QString path = InstanceSocketPath(aName);
    if (path.isEmpty())
        return THandOver::NoInstance;
    const QByteArray message = EncodeHandOver(aFiles);
    const QDeadlineTimer deadline(BusyRetryMs);
    for (;;) {
        const int answer = Exchange(path, message, aAnswerTimeoutMs);
        if (answer == Ack)
            return THandOver::Delivered;
        if (answer == NotListening)
            return THandOver::NoInstance;
        if ((answer != Busy && answer != QueueFull) || deadline.hasExpired())
            return THandOver::Unreachable;
        std::this_thread::sleep_for(BusyPause);
    }
}

bool HandOverToRunningInstance(const QString& aName, const QStringList& aFiles)
{
    return HandOverFiles(aName, aFiles) == THandOver::Delivered;
}
