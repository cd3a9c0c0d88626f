#include "Platform/uSingleInstance.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

QString UniqueName()
{
    return "velmor-test-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

QByteArray UInt(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

} // namespace

TEST(HandOverMessage, RoundTripsAnyList)
{
    const QStringList lists[] = {{},
                                 {""},
                                 {"/a.py", "/b c/d.py"},
                                 {QString::fromUtf8("/tmp/\xc3\xa9t\xc3\xa9 \xf0\x9f\x90\x8d.py")}};
    for (const QStringList& list : lists) {
        const QByteArray data = EncodeHandOver(list);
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
    const struct
    {
        const char* Why;
        QByteArray Data;
    } cases[] = {
        {"other kind", UInt(2) + UInt(0)},
        {"count beyond any message", UInt(1) + UInt(0xFFFFFFFF)},
        {"name longer than any message", UInt(1) + UInt(1) + UInt(0x7FFFFFFF)},
        {"bytes after the list", EncodeHandOver({"a"}) + "x"},
    };
    for (const auto& c : cases) {
        QStringList decoded;
        EXPECT_EQ(DecodeHandOver(c.Data, decoded), THandOverParse::Malformed) << c.Why;
    }
}

TEST(InstanceServer, HandsTheListOverAndTheSenderKnowsItArrived)
{
    const QString name = UniqueName();
    TInstanceServer server;
    ASSERT_TRUE(server.Listen(name));
    QSignalSpy spy(&server, &TInstanceServer::FilesHandedOver);
    bool delivered = false;
    std::thread sender([&] { delivered = HandOverToRunningInstance(name, {"/x/a.py", "/y"}); });
    const bool received = spy.wait(10000);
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
    raw.write(UInt(1) + UInt(0xFFFFFFFF));
    raw.flush();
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
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString folder = temp.path() + QString("/velmor-%1").arg(::getuid());

    EXPECT_EQ(InstanceSocketPath("x"), folder + "/x");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder others may write to is not ours to use.
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    EXPECT_EQ(InstanceSocketPath("x"), QString());
    TInstanceServer server;
    EXPECT_FALSE(server.Listen("x"));
    EXPECT_FALSE(HandOverToRunningInstance("x", {}));

    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    qputenv("TMPDIR", oldTemp);
}
