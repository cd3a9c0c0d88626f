// The news download against a real HTTP server on 127.0.0.1.
#include "Utils/uNewsDownload.h"

#include "Platform/uEndpoints.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

namespace {

constexpr qint64 OneGigabyte = qint64(1) << 30;

enum class TAnswer
{
    Body,         // the status and the body, then the connection closes
    Never,        // reads the request and never answers
    EndlessBody,  // a 1 GB body with no length given, written as fast as it is taken
    DeclaredHuge, // a 1 GB body announced in Content-Length, written as fast as it is taken
};

struct TRoute
{
    TAnswer Answer = TAnswer::Body;
    int Status = 200;
    QByteArray Body;
};

// A small HTTP server: answers each request by the path in its request line, records the
// requests and counts the body bytes it has written.
class THttpServer
{
public:
    THttpServer()
    {
        // No port is given, so the system picks a free one and Base reads it back. Several servers
        // can thus exist side by side.
        fServer.listen(QHostAddress::LocalHost);
        QObject::connect(&fServer, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied in a
            // loop.
            while (QTcpSocket* socket = fServer.nextPendingConnection())
                Serve(socket);
        });
    }

    QString Base() const { return QString("http://127.0.0.1:%1/").arg(fServer.serverPort()); }

    // The key is the path as it stands in the request line, query included. A path without an
    // entry is answered with 404.
    QHash<QByteArray, TRoute> Routes;
    // Request line and headers of each request, in arrival order.
    QList<QByteArray> Requests;
    qint64 BodyBytesWritten = 0;

private:
    void Serve(QTcpSocket* aSocket)
    {
        // The buffer has to survive from one readyRead to the next, so it lives on the heap and is
        // freed together with its socket.
        auto* request = new QByteArray;
        QObject::connect(aSocket, &QObject::destroyed, [request] { delete request; });
        QObject::connect(aSocket, &QTcpSocket::disconnected, aSocket, &QObject::deleteLater);
        QObject::connect(aSocket, &QTcpSocket::readyRead, aSocket, [this, aSocket, request] {
            *request += aSocket->readAll();
            // A request may arrive in pieces; nothing is answered until the blank line that ends
            // the headers is there.
            if (!request->contains("\r\n\r\n") || request->isEmpty())
                return;
            const QByteArray head = request->left(request->indexOf("\r\n\r\n"));
            // Emptied before the answer, so a further request on the same connection starts
            // afresh.
            request->clear();
            Requests << head;
            // "GET /x HTTP/1.1" splits into three words, and word 1 is the path. value gives an
            // empty array where a malformed line has no such word.
            const QByteArray path = head.split(' ').value(1);
            Answer(aSocket, Routes.value(path, TRoute{TAnswer::Body, 404, "not here"}));
        });
    }

    void Answer(QTcpSocket* aSocket, const TRoute& aRoute)
    {
        switch (aRoute.Answer) {
        case TAnswer::Never:
            // The socket stays open, so it is up to the client's own timeout to end the wait.
            return;
        case TAnswer::Body:
            aSocket->write("HTTP/1.1 " + QByteArray::number(aRoute.Status) +
                           " X\r\nContent-Type: application/json; charset=utf-8\r\n"
                           "Content-Length: " +
                           QByteArray::number(aRoute.Body.size()) +
                           "\r\nConnection: close\r\n\r\n" + aRoute.Body);
            BodyBytesWritten += aRoute.Body.size();
            // Closes only after the buffered answer has been written, so the body is not cut off.
            aSocket->disconnectFromHost();
            return;
        case TAnswer::EndlessBody:
        case TAnswer::DeclaredHuge:
            aSocket->write(aRoute.Answer == TAnswer::DeclaredHuge
                               ? "HTTP/1.1 200 OK\r\nContent-Length: " +
                                     QByteArray::number(OneGigabyte) + "\r\n\r\n"
                               : QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"));
            // Tops up the socket's buffer to about 1 MB and stops there; bytesWritten calls it
            // again once the client has taken some. When the client stops reading, the buffer
            // stays full and the counter stands still, so BodyBytesWritten tells how much was
            // taken, give or take the buffers.
            const auto more = [this, aSocket] {
                static const QByteArray chunk(256 * 1024, 'n');
                while (aSocket->bytesToWrite() < 1024 * 1024 && BodyBytesWritten < OneGigabyte) {
                    aSocket->write(chunk);
                    BodyBytesWritten += chunk.size();
                }
            };
            QObject::connect(aSocket, &QTcpSocket::bytesWritten, aSocket, more);
            // The first round has to be started by hand to get the body going; the signal keeps it
            // running.
            more();
            return;
        }
    }

    QTcpServer fServer;
};

using TEndpointBase = TEndpointBaseScope;

// What DownloadNews hands back. "before" marks a text that was not touched, which an empty string
// could not show.
struct TNews
{
    bool Result = false;
    QString Text = "before";
    bool Newer = false;
    QString Address;
};

// Runs DownloadNews in a worker thread, as the news frame does, while this thread serves.
TNews Download(const TNewsRequest& aRequest)
{
    TNews news;
    // The worker writes into news on this function's stack, so it must have finished before the
    // return. The request is copied into the thread instead.
    std::unique_ptr<QThread> worker(QThread::create([&news, aRequest] {
        news.Result = DownloadNews(news.Text, news.Newer, news.Address, aRequest);
    }));
    worker->start();
    // The server lives in this thread and needs its event loop. Blocking in wait() right away
    // would leave the request unanswered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker->isFinished(); }, 30000));
    worker->wait();
    return news;
}

// These are the paths the requests must produce under the test server's base. The last part of the
// ping is the build number the tests pass to NewsRequestFor.
const QByteArray FeedPath = "/statuses/user_timeline/velmor.json?count=15";
const QByteArray PingPath = "/feedback_collector/ping/100228";

} // namespace

TEST(NewsDownload, TheFeedIsFetchedWithItsHeadersAndANewerBuildIsFound)
{
    THttpServer server;
    // JSON may write "/" as "\/", and the address expected below has no backslashes left.
    const QByteArray feed =
        R"([{"text":"Velmor (Build 100300) is out: <a href=\"http:\/\/velmor.example\/get\">here<\/a>"}])";
    server.Routes[FeedPath] = {TAnswer::Body, 200, feed};
    server.Routes[PingPath] = {TAnswer::Body, 200, "pong"};
    // Must exist before NewsRequestFor is called, since the URLs in the request are built from the
    // configured base.
    TEndpointBase base(server.Base());

    // A last ping dated yesterday makes a new one due, hence the two requests: first the feed,
    // then the ping.
    const TNews news = Download(NewsRequestFor("100228", QDate::currentDate().addDays(-1)));
    EXPECT_TRUE(news.Result);
    EXPECT_EQ(news.Text, QString::fromUtf8(feed));
    EXPECT_TRUE(news.Newer);
    EXPECT_EQ(news.Address, "http://velmor.example/get");
    ASSERT_EQ(server.Requests.size(), 2);
    const QByteArray request = server.Requests[0];
    EXPECT_TRUE(request.startsWith("GET " + FeedPath + " HTTP/1.1\r\n")) << request.data();
    EXPECT_TRUE(request.contains("\r\nAccept: text/html, */*")) << request.data();
    EXPECT_TRUE(request.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Velmor News form)"))
        << request.data();
    EXPECT_TRUE(server.Requests[1].startsWith("GET " + PingPath + " HTTP/1.1\r\n"));
}

TEST(NewsDownload, ThePingGoesOutOnceADayWhateverTheFeedAnswers)
{
    // A ping is due unless the last one is dated today; a null date counts as never. The last row
    // shows that a failing feed does not hold it back: the result is false, yet two requests
    // arrive.
    const struct
    {
        const char* Name;
        int FeedStatus;
        QDate LastPing;
        bool Result;
        bool Pinged;
    } cases[] = {
        {"settings saved today", 200, QDate::currentDate(), true, false},
        {"settings saved yesterday", 200, QDate::currentDate().addDays(-1), true, true},
        {"never saved", 200, QDate(), true, true},
        {"the feed fails", 500, QDate::currentDate().addDays(-3), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpServer server;
        server.Routes[FeedPath] = {TAnswer::Body, c.FeedStatus, "[]"};
        server.Routes[PingPath] = {TAnswer::Body, 200, "pong"};
        TEndpointBase base(server.Base());
        const TNews news = Download(NewsRequestFor("100228", c.LastPing));
        EXPECT_EQ(news.Result, c.Result);
        // On failure the caller's text is left alone, so the initial "before" is still there.
        EXPECT_EQ(news.Text, c.Result ? "[]" : "before");
        EXPECT_EQ(server.Requests.size(), c.Pinged ? 2 : 1);
    }
}

TEST(NewsDownload, BadAnswersLeaveTheNewsAsTheyWere)
{
    // Result tells whether the feed was fetched, not whether it made sense: garbage with status
    // 200 is handed on as text, merely without a newer build. An error status, a timeout or a body
    // that is too large gives false and keeps the old text. The explicit length of the garbage
    // keeps its leading zero byte, which would otherwise end the string.
    const struct
    {
        const char* Name;
        TRoute Feed;
        bool Result;
        QString Text;
        // Long where the answer comes at once, so that only the size cap can stop a huge body.
        int TimeoutMs = 60000;
    } cases[] = {
        {"garbage",
         {TAnswer::Body, 200, QByteArray("\x00\xff\xfe(build )\x80", 11)},
         true,
         QString::fromUtf8(QByteArray("\x00\xff\xfe(build )\x80", 11))},
        {"a build that is no number",
         {TAnswer::Body, 200, "(build x1) \"http://a.b\""},
         true,
         "(build x1) \"http://a.b\""},
        {"an unclosed build",
         {TAnswer::Body, 200, "(build 999999 \"http://a.b\""},
         true,
         "(build 999999 \"http://a.b\""},
        {"an error status", {TAnswer::Body, 404, "(build 999999) \"http://a.b\""}, false, "before"},
        {"no answer", {TAnswer::Never, 200, {}}, false, "before", 1000},
        {"a body without end", {TAnswer::EndlessBody, 200, {}}, false, "before"},
        {"a huge body announced", {TAnswer::DeclaredHuge, 200, {}}, false, "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpServer server;
        server.Routes[FeedPath] = c.Feed;
        TEndpointBase base(server.Base());
        // With the last ping dated today only the feed is requested, so the route under test is
        // the one thing that can decide the result.
        TNewsRequest request = NewsRequestFor("100228", QDate::currentDate());
        request.TimeoutMs = c.TimeoutMs;
        const TNews news = Download(request);
        EXPECT_EQ(news.Result, c.Result);
        EXPECT_EQ(news.Text, c.Text);
        EXPECT_FALSE(news.Newer);
        EXPECT_EQ(news.Address, "");
        // The client stopped taking a huge body long before its end.
        EXPECT_LT(server.BodyBytesWritten, 64 * 1024 * 1024);
    }
}

TEST(NewsDownload, NothingIsSentWithoutAConfiguredEndpointBase)
{
    // Of these bases only the loopback address counts as configured. A host under .invalid does
    // not, with or without a port or a trailing slash, and neither does a missing base.
    const struct
    {
        std::optional<QString> Base;
        bool Configured;
    } cases[] = {
        {std::nullopt, false},
        {QString("https://velmor.invalid"), false},
        {QString("http://news.velmor.invalid:8080/"), false},
        {QString("http://127.0.0.1:8080/"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Base.value_or("<unset>").toStdString());
        TEndpointBase base(c.Base);
        EXPECT_EQ(EndpointConfigured(), c.Configured);
        const TNewsRequest request = NewsRequestFor("100228", QDate());
        // An unconfigured base leads to empty URLs, and those are what keeps the download from
        // sending anything.
        EXPECT_EQ(request.FeedUrl.isEmpty(), !c.Configured);
        EXPECT_EQ(request.PingUrl.isEmpty(), !c.Configured);
        // The configured row is not downloaded, because this test starts no server on that port.
        if (!c.Configured) {
            const TNews news = Download(request);
            EXPECT_FALSE(news.Result);
            EXPECT_EQ(news.Text, "before");
        }
    }
}

TEST(NewsDownload, ANewerBuildNoticeGivesItsAddress)
{
    // The known build is 100228, so 100229 is newer while 100228 itself and 99 are not; those set
    // the flag to false and leave the address alone. Letter case and blanks around the number do
    // not matter. The address is the first quoted one behind the notice, so a link in front of it
    // is ignored, and its scheme comes out in lower case. A newer build without a usable link
    // empties the address.
    const struct
    {
        const char* Text;
        bool Newer;
        const char* Address;
    } cases[] = {
        {"New: Velmor (build 100300) at <a href=\"http://velmor.example/dl\">", true,
         "http://velmor.example/dl"},
        {"(BUILD  100229 ) \"HTTP://velmor.example/x\"", true, "http://velmor.example/x"},
        {"(build 100228) \"http://velmor.example/dl\"", false, "keep"},
        {"(build 99) \"http://velmor.example/dl\"", false, "keep"},
        {R"({"t":"(build 100300) <a href=\"http:\/\/velmor.example\/dl\">"})", true,
         "http://velmor.example/dl"},
        {"(build 100300) and no link", true, ""},
        {"\"http://before.example\" (build 100300) \"no scheme\"", true, ""},
        {"(build 100300) \"http://unclosed.example", true, ""},
        // Nothing changes below.
        {"no notice here", true, "keep"},
        {"(build x) \"http://velmor.example/dl\"", true, "keep"},
        {"(build 100300 \"http://velmor.example/dl\"", true, "keep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Where nothing changes, the flag stays true and the address "keep".
        bool newer = true;
        QString address = "keep";
        // Both results are passed by reference and are written only when a well-formed notice is
        // found, so callers must set them beforehand.
        CheckForNewerBuild(QString::fromUtf8(c.Text), 100228, newer, address);
        EXPECT_EQ(newer, c.Newer);
        EXPECT_EQ(address, c.Address);
    }
}
