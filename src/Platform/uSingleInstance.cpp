#include "Platform/uSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr quint32 HandOverKind = 1;
// The receiver answers one byte once it has the whole list, so the sender knows the names
// arrived before it ends.
constexpr char Ack = '\x06';
constexpr int ConnectTimeoutMs = 1000;
// The running instance may be busy starting; give it longer to read than to accept.
constexpr int AnswerTimeoutMs = 5000;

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
    if (count > TInstanceServer::MaxMessageSize / 4)
        return THandOverParse::Malformed;
    QStringList files;
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!TakeUInt(aData, pos, length))
            return THandOverParse::Incomplete;
        if (length > TInstanceServer::MaxMessageSize)
            return THandOverParse::Malformed;
        if (aData.size() - pos < qsizetype(length))
            return THandOverParse::Incomplete;
        files.append(QString::fromUtf8(aData.constData() + pos, length));
        pos += length;
    }
    if (pos != aData.size())
        return THandOverParse::Malformed;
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

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent), fServer(new QLocalServer(this))
{
    fServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(fServer, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

TInstanceServer::~TInstanceServer() = default;

bool TInstanceServer::IsListening() const
{
    return fServer->isListening();
}

bool TInstanceServer::Listen(const QString& aName)
{
    const QString path = InstanceSocketPath(aName);
    if (path.isEmpty())
        return false;
    // Asked first: with socket options set, Qt binds elsewhere and renames over the path, which
    // would silently take the name from a live instance.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(ConnectTimeoutMs)) {
        probe.abort();
        return false;
    }
    // What is left under the name is a socket of an instance that ended without removing it.
    QLocalServer::removeServer(path);
    return fServer->listen(path);
}

void TInstanceServer::Accept()
{
    while (QLocalSocket* socket = fServer->nextPendingConnection()) {
        fBuffers.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            fBuffers.remove(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            Read(socket);
    }
}

void TInstanceServer::Read(QLocalSocket* aSocket)
{
    auto buffer = fBuffers.find(aSocket);
    if (buffer == fBuffers.end())
        return;
    buffer->append(aSocket->readAll());
    QStringList files;
    const THandOverParse result = buffer->size() > MaxMessageSize ? THandOverParse::Malformed
                                                                  : DecodeHandOver(*buffer, files);
    if (result == THandOverParse::Incomplete)
        return;
    fBuffers.erase(buffer);
    if (result == THandOverParse::Malformed) {
        aSocket->abort();
        return;
    }
    aSocket->write(&Ack, 1);
    aSocket->flush();
    aSocket->disconnectFromServer();
    emit FilesHandedOver(files);
}

bool HandOverToRunningInstance(const QString& aName, const QStringList& aFiles)
{
    const QString path = InstanceSocketPath(aName);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.write(EncodeHandOver(aFiles));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(AnswerTimeoutMs))
            return false;
    if (!socket.waitForReadyRead(AnswerTimeoutMs))
        return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == Ack;
}
