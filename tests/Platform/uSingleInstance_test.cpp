/*
 * Exercises passing a list of file names to an already running instance over a local socket, first
 * the message format by itself and then a live server. The server under test does its work in the
 * test thread's event loop, so that thread has to keep running events through QSignalSpy or
 * QTest::qWaitFor, while senders that block go on a std::thread. Such a thread is joined before
 * its results are checked. Misbehaving clients are plain POSIX sockets, which can stop, drip or
 * flood at will. Nearly all servers listen on a random name, so that tests do not meet on one
 * socket.
 */
#include "Platform/uSingleInstance.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Id128 gives the UUID as bare hex digits without braces or dashes. Twelve of them make a clash
// unlikely and keep the name short, since a socket path has to fit in the small sun_path array.
QString UniqueName()
{
    return "velmor-test-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Most significant byte first, so UInt(1) gives 00 00 00 01. The tests build headers from these
// four-byte fields in the order kind, count, then a length before each name.
QByteArray UInt(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// A client of our own making, so that it can misbehave: blocking, connected to the server's socket.
int RawConnect(const QString& aPath)
{
    const QByteArray path = QFile::encodeName(aPath);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The braces zero the whole address, which supplies the terminator that the memcpy below
    // leaves out. The path must therefore be shorter than sun_path.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True once the server has closed the connection; an answer byte before that is skipped.
bool ClosedByServer(int aFd)
{
    char bytes[64];
    for (;;) {
        const ssize_t n = ::recv(aFd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0)
            continue;
        // Zero is an orderly end of the connection. EAGAIN means it is still open with nothing to
        // read, and any other error, such as a reset, counts as closed.
        return n == 0 || errno != EAGAIN;
    }
}

// Hands aFiles over on a thread while this one serves; true when both ends saw it arrive.
bool HandOverWhileServing(TInstanceServer& aServer, const QString& aName, const QStringList& aFiles)
{
    QSignalSpy spy(&aServer, &TInstanceServer::FilesHandedOver);
    std::atomic<bool> delivered = false;
    // The sender blocks until it is answered, and the answer depends on this thread running
    // events, so calling it directly here would leave both sides waiting.
    std::thread sender([&] { delivered = HandOverToRunningInstance(aName, aFiles); });
    const bool received = spy.wait(20000);
    sender.join();
    // The order matters: received has to be tested first, because spy.at(0) does not exist when no
    // signal came.
    return received && delivered && spy.at(0).at(0).toStringList() == aFiles;
}

} // namespace

TEST(HandOverMessage, RoundTripsAnyList)
{
    // The empty list and the list holding one empty name must stay distinct. The last entry has
    // characters of two and four UTF-8 bytes, where a length counted in characters would differ
    // from one counted in bytes.
    const QStringList lists[] = {{},
                                 {""},
                                 {"/a.py", "/b c/d.py"},
                                 {QString::fromUtf8("/tmp/\xc3\xa9t\xc3\xa9 \xf0\x9f\x90\x8d.py")}};
    for (const QStringList& list : lists) {
        const QByteArray data = EncodeHandOver(list);
        // Starts out filled, so that a decoder which appended to the list instead of replacing it
        // would fail the comparison.
        QStringList decoded{"stale"};
        ASSERT_EQ(DecodeHandOver(data, decoded), THandOverParse::Complete);
        EXPECT_EQ(decoded, list);
        // Every proper prefix is merely incomplete.
        for (qsizetype n = 0; n < data.size(); ++n)
            EXPECT_EQ(DecodeHandOver(data.left(n), decoded), THandOverParse::Incomplete) << n;
    }
}

TEST(HandOverMessage, RejectsWhatNoInstanceSends)
{
    // The last two cases pass the limit by only 4 bytes. One name: 12 bytes of header plus Max - 8
    // is Max + 4. Three names: 12 plus Max - 16 is Max - 4, which still fits, but the two lengths
    // yet to come add 8 and make Max + 4.
    const struct
    {
        const char* Why;
        QByteArray Data;
    } cases[] = {
        {"other kind", UInt(2) + UInt(0)},
        {"count beyond any message", UInt(1) + UInt(0xFFFFFFFF)},
        {"name longer than any message", UInt(1) + UInt(1) + UInt(0x7FFFFFFF)},
        {"bytes after the list", EncodeHandOver({"a"}) + "x"},
        // Known from the header alone, before any name arrives.
        {"a name that cannot fit", UInt(1) + UInt(1) + UInt(TInstanceServer::MaxMessageSize - 8)},
        {"names that cannot all fit",
         UInt(1) + UInt(3) + UInt(TInstanceServer::MaxMessageSize - 16)},
    };
    for (const auto& c : cases) {
        QStringList decoded;
        EXPECT_EQ(DecodeHandOver(c.Data, decoded), THandOverParse::Malformed) << c.Why;
    }
}

TEST(HandOverMessage, AMessageOfExactlyTheLimitIsTakenOneByteMoreIsNot)
{
    constexpr qint64 Max = TInstanceServer::MaxMessageSize;
    for (const qint64 size : {Max, Max + 1}) {
        // Kind, count and one length take 12 bytes.
        const QByteArray data = EncodeHandOver({QString(size - 12, 'a')});
        // Holds because 'a' takes one byte when encoded. It also guards the 12 above: if the
        // header changed size, the two messages would no longer lie on either side of the limit.
        ASSERT_EQ(data.size(), size);
        QStringList decoded;
        EXPECT_EQ(DecodeHandOver(data, decoded),
                  size == Max ? THandOverParse::Complete : THandOverParse::Malformed)
            << size;
    }
}

TEST(InstanceServer, HandsTheListOverAndTheSenderKnowsItArrived)
{
    const QString name = UniqueName();
    TInstanceServer server;
    ASSERT_TRUE(server.Listen(name));
    QSignalSpy spy(&server, &TInstanceServer::FilesHandedOver);
    // A plain bool is enough here, since it is read only after join(), which orders the sender's
    // write before the read.
    bool delivered = false;
    std::thread sender([&] { delivered = HandOverToRunningInstance(name, {"/x/a.py", "/y"}); });
    const bool received = spy.wait(10000);
    // Joined before any ASSERT can leave the test, because destroying a thread that is still
    // joinable ends the whole process.
    sender.join();
    ASSERT_TRUE(received);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(spy.at(0).at(0).toStringList(), QStringList({"/x/a.py", "/y"}));
}

TEST(InstanceServer, NoServerMeansNoHandOver)
{
    EXPECT_FALSE(HandOverToRunningInstance(UniqueName(), {"/a.py"}));
}

TEST(InstanceServer, ALiveInstanceKeepsItsNameAndADeadOnesSocketIsTakenOver)
{
    const QString name = UniqueName();
    {
        // The scope destroys both servers before the next part, which needs the same name free.
        TInstanceServer live;
        ASSERT_TRUE(live.Listen(name));
        TInstanceServer second;
        EXPECT_FALSE(second.Listen(name));
    }
    // A socket file nobody listens on, as a crashed instance leaves it.
    const QByteArray path = QFile::encodeName(InstanceSocketPath(name));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // bind() creates the socket file and fails if the path already exists, so this also shows that
    // the live server removed its file when it was destroyed. There is no listen(), and closing
    // the descriptor leaves the file behind.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(InstanceSocketPath(name)));
    TInstanceServer next;
    EXPECT_TRUE(next.Listen(name));
}

TEST(InstanceServer, GarbageIsDroppedAndTheServerStillServes)
{
    const QString name = UniqueName();
    TInstanceServer server;
    ASSERT_TRUE(server.Listen(name));
    QSignalSpy spy(&server, &TInstanceServer::FilesHandedOver);
    QLocalSocket raw;
    raw.connectToServer(InstanceSocketPath(name));
    ASSERT_TRUE(raw.waitForConnected(5000));
    // Eight bytes are enough for the server to decide: the kind is valid, but the count is more
    // than a message can hold.
    raw.write(UInt(1) + UInt(0xFFFFFFFF));
    raw.flush();
    // The client and the server both live in this thread, so the wait runs the events of both.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(spy.count(), 0);

    bool delivered = false;
    std::thread sender([&] { delivered = HandOverToRunningInstance(name, {"/ok.py"}); });
    const bool received = spy.wait(10000);
    sender.join();
    EXPECT_TRUE(received && delivered);
}

TEST(InstanceServer, WithoutARuntimeFolderTheSocketGoesToAFolderOfTheUsersOwn)
{
    QTemporaryDir temp;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // With this variable set the socket would go to the runtime folder and the fallback below
    // TMPDIR would not be reached.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString folder = temp.path() + QString("/velmor-%1").arg(::getuid());

    // Asking for the path also creates the folder, which the stat() below relies on.
    EXPECT_EQ(InstanceSocketPath("x"), folder + "/x");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder others may write to is not ours to use.
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    // An empty path is how the refusal is reported. Both the server and the sender must then give
    // up, as the next checks require.
    EXPECT_EQ(InstanceSocketPath("x"), QString());
    TInstanceServer server;
    EXPECT_FALSE(server.Listen("x"));
    EXPECT_FALSE(HandOverToRunningInstance("x", {}));

    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    qputenv("TMPDIR", oldTemp);
}

TEST(InstanceServer, ManyStalledClientsDoNotKeepARealHandOverOut)
{
    const QString name = UniqueName();
    TInstanceServer server;
    // A short time limit lets the stalled clients run out within the test, while the real sender
    // is still trying.
    server.SetTimeOuts(300, TInstanceServer::DefaultWatchIntervalMs);
    ASSERT_TRUE(server.Listen(name));
    // Far more clients than the server serves at once, each stopping halfway through a message
    // and holding its connection open.
    const QByteArray half = EncodeHandOver({"/stalled.py"}).left(10);
    std::vector<int> clients;
    std::atomic<bool> connected = false;
    // A blocking connect() waits while the server's queue of pending connections is full. It needs
    // a thread of its own, since this one has to accept them.
    std::thread flood([&] {
        for (int i = 0; i < 500; ++i) {
            const int fd = RawConnect(InstanceSocketPath(name));
            if (fd < 0)
                break;
            ::send(fd, half.constData(), size_t(half.size()), MSG_NOSIGNAL);
            clients.push_back(fd);
        }
        connected = true;
    });
    const bool flooded = QTest::qWaitFor([&] { return connected.load(); }, 60000);
    // clients is filled by the thread without a lock, so it may be read only from here on.
    flood.join();
    ASSERT_TRUE(flooded);
    ASSERT_EQ(clients.size(), 500u);

    EXPECT_TRUE(HandOverWhileServing(server, name, {"/real.py"}));
    // None of them is held: each was turned away or timed out.
    for (int fd : clients) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return ClosedByServer(fd); }, 5000));
        ::close(fd);
    }
    EXPECT_TRUE(server.IsListening());
}

TEST(InstanceServer, AClientThatDoesNotDeliverItsMessageInTimeIsDisconnected)
{
    const QByteArray message = EncodeHandOver({QString(1000, 'x')});
    const struct
    {
        const char* Why;
        QByteArray Sent;
        // Whether the rest of the message follows one byte at a time.
        bool Drips;
    } cases[] = {
        {"idle", {}, false},
        {"half a message", message.left(message.size() / 2), false},
        {"a byte now and then", message.left(1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        const QString name = UniqueName();
        TInstanceServer server;
        server.SetTimeOuts(1000, TInstanceServer::DefaultWatchIntervalMs);
        ASSERT_TRUE(server.Listen(name));
        QSignalSpy spy(&server, &TInstanceServer::FilesHandedOver);
        const int fd = RawConnect(InstanceSocketPath(name));
        ASSERT_GE(fd, 0);
        ::send(fd, c.Sent.constData(), size_t(c.Sent.size()), MSG_NOSIGNAL);
        qsizetype sent = c.Sent.size();
        QElapsedTimer drip;
        drip.start();
        const auto stepAndCheck = [&] {
            // Stops one byte short, so the message of 1012 bytes never completes. At one byte per
            // 20 ms or more, only about 50 arrive within the limit of 1000 ms. The case shows that
            // a client cannot extend its time by sending a little now and then.
            if (c.Drips && drip.elapsed() > 20 && sent < message.size() - 1) {
                ::send(fd, message.constData() + sent++, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                drip.restart();
            }
            return ClosedByServer(fd);
        };
        // A tenth of the time limit: the connection must still be open here, or the server would
        // be cutting off clients that are merely slow.
        QTest::qWait(100);
        EXPECT_FALSE(stepAndCheck()) << "closed before its time";
        EXPECT_TRUE(QTest::qWaitFor(stepAndCheck, 10000));
        EXPECT_EQ(spy.count(), 0);
        ::close(fd);
    }
}

TEST(InstanceServer, AnOversizedMessageIsRefusedWithoutBeingReadWhole)
{
    constexpr qint64 Max = TInstanceServer::MaxMessageSize;
    // Beyond what the server must read to know, the socket buffers and one read ahead.
    constexpr qint64 Slack = Max / 4;
    const struct
    {
        const char* Why;
        QByteArray Header;
        // Bytes the server has to read before it can tell. In the second case these are the 12 of
        // the header, Max / 2 of the first name and 4 of the second length. That length consists
        // of filler, four 'a' bytes or 0x61616161, which takes the sum past the limit.
        qint64 ReadToKnow;
    } cases[] = {
        {"one name past the limit", UInt(1) + UInt(1) + UInt(Max), 12},
        // Known once the first name has arrived.
        {"names adding up past the limit", UInt(1) + UInt(2) + UInt(Max / 2), Max / 2 + 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        const QString name = UniqueName();
        TInstanceServer server;
        ASSERT_TRUE(server.Listen(name));
        QSignalSpy spy(&server, &TInstanceServer::FilesHandedOver);
        // The sender goes on sending until the server closes on it.
        constexpr qint64 Offered = 16 * Max;
        std::atomic<qint64> sent = 0;
        std::atomic<bool> done = false;
        std::thread sender([&] {
            const int fd = RawConnect(InstanceSocketPath(name));
            QByteArray block = c.Header;
            block.append(64 * 1024 - c.Header.size(), 'a');
            while (fd >= 0 && sent < Offered) {
                // MSG_NOSIGNAL makes sending on a closed connection return an error, which ends
                // the loop, instead of raising SIGPIPE, which would end the test process.
                const ssize_t n = ::send(fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
                // Keeps the size of the block but overwrites the header, so that it goes out only
                // once.
                block.fill('a');
            }
            if (fd >= 0)
                ::close(fd);
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
        sender.join();
        ASSERT_TRUE(finished);
        // Counts what the kernel accepted, including bytes still in socket buffers that the server
        // never read, hence the slack.
        EXPECT_LT(sent.load(), c.ReadToKnow + Slack);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_TRUE(HandOverWhileServing(server, name, {"/after.py"}));
    }
}

TEST(InstanceServer, TheBytesHeldForAllClientsTogetherAreBounded)
{
    constexpr qint64 Max = TInstanceServer::MaxMessageSize;
    const QString name = UniqueName();
    TInstanceServer server;
    server.SetTimeOuts(1500, TInstanceServer::DefaultWatchIntervalMs);
    ASSERT_TRUE(server.Listen(name));
    // Each client offers all of a message just under the limit but the last byte.
    const QByteArray almost = EncodeHandOver({QString(Max - 12, 'a')}).chopped(1);
    constexpr int Clients = 20;
    std::vector<int> clients;
    std::vector<qint64> sent(Clients, 0);
    for (int i = 0; i < Clients; ++i) {
        // No events run during this loop, so the connections wait in the server's queue. Clients
        // must stay small enough for that queue, or connect() would block for good.
        clients.push_back(RawConnect(InstanceSocketPath(name)));
        ASSERT_GE(clients.back(), 0);
        ::fcntl(clients.back(), F_SETFL, O_NONBLOCK);
    }
    // Send whatever the server takes until it takes nothing more for a while.
    QElapsedTimer still;
    still.start();
    // The pause of 300 ms that ends the loop is well below the time limit of 1500 ms, so it can be
    // seen while the clients are still being held.
    while (still.elapsed() < 300) {
        for (int i = 0; i < Clients; ++i) {
            const ssize_t n = ::send(clients[i], almost.constData() + sent[i],
                                     size_t(almost.size() - sent[i]), MSG_NOSIGNAL);
            if (n > 0) {
                sent[i] += n;
                still.restart();
            }
        }
        // Gives the server its turn to read; without it only the socket buffers would fill.
        QTest::qWait(5);
    }
    // Includes bytes waiting in socket buffers, so the check allows 20 * Max / 16, or 1.25 Max, on
    // top of the server's budget.
    qint64 total = 0;
    for (qint64 n : sent)
        total += n;
    // Without a bound the server would hold every client's message; with it, its budget and
    // what the socket buffers hold.
    EXPECT_LT(total, TInstanceServer::MaxBufferedBytes + Clients * Max / 16);
    for (int fd : clients)
        ::close(fd);
    EXPECT_TRUE(HandOverWhileServing(server, name, {"/after.py"}));
}

TEST(InstanceServer, ARemovedSocketIsMadeAgain)
{
    const QString name = UniqueName();
    TInstanceServer server;
    server.SetTimeOuts(TInstanceServer::DefaultTimeOutMs, 50);
    ASSERT_TRUE(server.Listen(name));
    const QString path = InstanceSocketPath(name);
    // Removing the file does not disturb the listening socket itself, but new clients can no
    // longer find it. The server has to notice by looking, here every 50 ms.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 10000));
    EXPECT_TRUE(server.IsListening());
    EXPECT_TRUE(HandOverWhileServing(server, name, {"/again.py"}));
}

TEST(InstanceServer, AnInstanceThatTookTheNameMeanwhileKeepsIt)
{
    const QString name = UniqueName();
    const QString path = InstanceSocketPath(name);
    // Held by pointer so that it can be destroyed in the middle of the test, while the second
    // server lives on.
    auto first = std::make_unique<TInstanceServer>();
    first->SetTimeOuts(TInstanceServer::DefaultTimeOutMs, 50);
    ASSERT_TRUE(first->Listen(name));
    ASSERT_TRUE(QFile::remove(path));
    // A later instance finds no socket and listens itself before the first one notices.
    TInstanceServer second;
    ASSERT_TRUE(second.Listen(name));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first->IsListening(); }, 10000));
    // Several watch intervals, in which the first server could still wrongly replace the file.
    QTest::qWait(200);
    // Its destructor knows the same path and must leave the file alone, as it now belongs to the
    // second server.
    first.reset();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(HandOverWhileServing(second, name, {"/second.py"}));
}

TEST(InstanceServer, OutOfFileDescriptorsItServesAgainOnceSomeAreFree)
{
    const QString name = UniqueName();
    TInstanceServer server;
    ASSERT_TRUE(server.Listen(name));
    QSignalSpy spy(&server, &TInstanceServer::FilesHandedOver);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // Only the soft limit is lowered, so the old value can be set again without privileges. At
    // most 1024 also keeps the filling loop short.
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    // One free descriptor, which the client takes: the server cannot accept it.
    ::close(filler.back());
    filler.pop_back();
    // Succeeds although nobody can accept: the kernel queues the connection, and the server needs
    // a descriptor only on accepting it. The message sent next waits in the socket buffer.
    const int client = RawConnect(InstanceSocketPath(name));
    ASSERT_GE(client, 0);
    const QByteArray message = EncodeHandOver({"/late.py"});
    ASSERT_EQ(::send(client, message.constData(), size_t(message.size()), MSG_NOSIGNAL),
              message.size());
    // Time for the server to try and fail to accept. It must neither stop listening nor lose the
    // waiting client.
    QTest::qWait(300);
    EXPECT_TRUE(server.IsListening());
    EXPECT_EQ(spy.count(), 0);

    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    char answer = 0;
    // The client does not connect or send again, so an answer proves that the server took up the
    // waiting connection by itself.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ::recv(client, &answer, 1, MSG_DONTWAIT) == 1; }, 10000));
    EXPECT_EQ(answer, '\x06');
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toStringList(), QStringList({"/late.py"}));
    ::close(client);
}
