#pragma once
// Instances of the program meet on a per-user local socket: the running one listens, a later
// one hands its file names over and ends.
#include <QHash>
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// The listening side, in the running instance.
class TInstanceServer : public QObject
{
    Q_OBJECT

public:
    // A hand-over larger than this is dropped unread.
    static constexpr qint64 MaxMessageSize = 4 * 1024 * 1024;

    explicit TInstanceServer(QObject* parent = nullptr);
    ~TInstanceServer() override;

    // Listens under aName unless a live instance already does. A name left behind by an
    // instance that crashed is taken over. True when this instance now listens.
    bool Listen(const QString& aName);
    bool IsListening() const;

signals:
    // Another instance handed these names over.
    void FilesHandedOver(const QStringList& aFiles);

private:
    void Accept();
    void Read(QLocalSocket* aSocket);

    QLocalServer* fServer;
    QHash<QLocalSocket*, QByteArray> fBuffers;
};

// Sends aFiles to the instance listening under aName and waits until it has taken them. False
// when no instance answers (none runs, or it left a dead socket behind).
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
// arrived, so nothing is allocated for a length that the data does not back.
THandOverParse DecodeHandOver(const QByteArray& aData, QStringList& aFiles);

// Where the socket of aName lives: the runtime folder, else a folder of this user's own (mode
// 0700) in the temporary folder; empty when no such folder can be had.
QString InstanceSocketPath(const QString& aName);
