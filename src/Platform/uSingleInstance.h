#pragma once
// Instances of the program meet on a per-user local socket: the running one listens, a later
// one hands its file names over and ends.
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

class QLocalSocket;
class QSocketNotifier;

// The listening side, in the running instance. Anything of this user's may connect, so what
// one connection may cost is bounded: a few are served at once (a further one is told to try
// again later), each must deliver its message within a time-out, and the bytes held for all of
// them together are capped. The socket is put back when it fails or is removed from disk.
class TInstanceServer : public QObject
{
    Q_OBJECT

public:
    // A hand-over larger than this is refused as soon as its header shows it.
    static constexpr qint64 MaxMessageSize = 4 * 1024 * 1024;
    // Connections served at once.
    static constexpr int MaxConnections = 8;
    // Bytes held for all connections together: room for one whole message beside junk. A
    // connection past it is not read until others are done.
    static constexpr qint64 MaxBufferedBytes = 2 * MaxMessageSize;
    // A connection that has not delivered its whole message by then is closed.
    static constexpr int DefaultTimeOutMs = 3000;
    // How often the socket on disk is checked.
    static constexpr int DefaultWatchIntervalMs = 2000;

    explicit TInstanceServer(QObject* parent = nullptr);
    ~TInstanceServer() override;

    // Listens under aName unless a live instance already does. A name left behind by an
    // instance that crashed is taken over. True when this instance now listens. From then on
    // the socket is watched and made again if it goes, unless another instance took the name.
    bool Listen(const QString& aName);
    bool IsListening() const;

    // Shorter times for tests.
    void SetTimeOuts(int aMessageMs, int aWatchIntervalMs);

signals:
    // Another instance handed these names over.
    void FilesHandedOver(const QStringList& aFiles);

private:
    struct TConnection
    {
        QByteArray Buffer;
    };

    bool Bind(const QString& aPath);
    void StopListening();
    void Accept();
    void Serve(int aDescriptor);
    void Read(QLocalSocket* aSocket);
    void TimedOut(QLocalSocket* aSocket);
    void Drop(QLocalSocket* aSocket);
    void Forget(QLocalSocket* aSocket);
    void ReadWaiting();
    void Watch();

    QString fName;
    QString fPath;
    int fListener = -1;
    // The socket file this server made, to tell it from one put there later.
    quint64 fDevice = 0;
    quint64 fInode = 0;
    std::unique_ptr<QSocketNotifier> fNotifier;
    QTimer fWatch;
    QTimer fAcceptRetry;
    int fTimeOutMs = DefaultTimeOutMs;
    QHash<QLocalSocket*, TConnection> fConnections;
    qint64 fBuffered = 0;
};

enum class THandOver
{
    // The running instance took the names.
    Delivered,
    // No instance listens (none runs, or one left a dead socket behind).
    NoInstance,
    // An instance listens but did not take the names in time: busy with other connections
    // for longer than the retries last, its queue full, or no answer.
    Unreachable,
};

// The running instance may be busy starting; it gets longer to read than to accept.
constexpr int DefaultHandOverAnswerMs = 5000;

// Sends aFiles to the instance listening under aName and waits until it has taken them; an
// instance busy with other connections is asked again for a few seconds.
THandOver HandOverFiles(const QString& aName, const QStringList& aFiles,
                        int aAnswerTimeoutMs = DefaultHandOverAnswerMs);
// True when HandOverFiles delivered them.
bool HandOverToRunningInstance(const QString& aName, const QStringList& aFiles);

// The hand-over message: kind 1, the number of names, then each name as its UTF-8 length and
// bytes; integers are 32-bit big-endian.
QByteArray EncodeHandOver(const QStringList& aFiles);
enum class THandOverParse
{
    Incomplete,
    Complete,
    Malformed
};
// Reads a message from the bytes received so far. Counts and lengths are checked against what
// arrived, so nothing is allocated for a length that the data does not back; a header that
// makes the message larger than MaxMessageSize is malformed at once.
THandOverParse DecodeHandOver(const QByteArray& aData, QStringList& aFiles);

// Where the socket of aName lives: the runtime folder, else a folder of this user's own (mode
// 0700) in the temporary folder; empty when no such folder can be had.
QString InstanceSocketPath(const QString& aName);
