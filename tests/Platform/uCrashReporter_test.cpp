/*
 * Checks that an escaped exception ends up in a report file and that a report left over from
 * earlier is posted to a collector. ConfigureCrashReporter sets the file, address and header that
 * the later calls use, so it comes first in each test. TCollector plays the server: it gathers one
 * request, answers it with a chosen status and keeps the bytes for comparison. Sending goes on in
 * the event loop, so the tests wait before they look at the outcome.
 */
#include "Platform/uCrashReporter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray ReadAll(const QString& name)
{
    // The marker keeps a report that cannot be opened apart from one that is empty.
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A collector on 127.0.0.1 that answers every request with aStatus once it has the whole body.
class TCollector
{
public:
    explicit TCollector(int aStatus) : fStatus(aStatus)
    {
        // No port is given, so the system picks a free one. Url reads it back, which works only
        // after listening has begun.
        fServer.listen(QHostAddress::LocalHost);
        QObject::connect(&fServer, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = fServer.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                // A request may arrive in several pieces, so the bytes are gathered and the tests
                // below repeated for each piece. Nothing is cleared afterwards, so one collector
                // serves one request.
                Request += socket->readAll();
                const qsizetype end = Request.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // The name is searched in a lower-case copy because header names ignore case;
                // lower-casing keeps the positions. The 15 skips "content-length:", and the value
                // ends at the next carriage return.
                const qsizetype length =
                    Request.mid(Request.toLower().indexOf("content-length:") + 15)
                        .trimmed()
                        .split('\r')
                        .first()
                        .toLongLong();
                // The 4 is the empty line that ends the headers. For the body "left by the last
                // run" the length is 20, so the answer waits until 20 bytes follow that line.
                if (Request.size() - end - 4 < length)
                    return;
                socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(fStatus) +
                              " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->flush();
                socket->disconnectFromHost();
                Answered = true;
            });
        });
    }
    QUrl Url() const
    {
        return QUrl(QString("http://127.0.0.1:%1/bugreport_collector").arg(fServer.serverPort()));
    }

    QByteArray Request;
    bool Answered = false;

private:
    int fStatus;
    QTcpServer fServer;
};

} // namespace

TEST(CrashReporter, AnEscapedExceptionIsWrittenWithTheHeader)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("bugreport.txt");
    ConfigureCrashReporter(report, QUrl(), "Velmor v1.0 ALPHA Milestone 2 (build 100228)");
    ReportEscapedException("Unhandled exception: broken pipe");
    const QByteArray text = ReadAll(report);
    EXPECT_TRUE(text.startsWith("Velmor v1.0 ALPHA Milestone 2 (build 100228)\nTime: "));
    // The exception text stands between blank lines, before the backtrace.
    EXPECT_TRUE(text.contains("\nUnhandled exception: broken pipe\n\nBacktrace:\n"));
}

TEST(CrashReporter, APendingReportIsPostedAndRenamedOnlyWhenTheCollectorTookIt)
{
    const struct
    {
        int Status;
        bool Renamed;
    } cases[] = {{200, true}, {500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Status);
        QTemporaryDir dir;
        const QString report = dir.filePath("bugreport.txt");
        QFile f(report);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left by the last run");
        // Closing writes out the buffered text, so the reporter finds the whole report on disk.
        f.close();
        TCollector collector(c.Status);
        ConfigureCrashReporter(report, collector.Url(), "header");
        SendPendingCrashReport();
        ASSERT_TRUE(QTest::qWaitFor([&] { return collector.Answered; }, 10000));
        // Let the reply finish.
        QTest::qWait(200);
        EXPECT_TRUE(collector.Request.startsWith("POST /bugreport_collector HTTP/1.1\r\n"));
        EXPECT_TRUE(collector.Request.endsWith("\r\n\r\nleft by the last run"));
        // With status 200 the report moves to the name ending in .sent. With 500 it stays under
        // its own name, where the next call can find it again.
        EXPECT_EQ(QFileInfo::exists(report), !c.Renamed);
        EXPECT_EQ(QFileInfo::exists(report + ".sent"), c.Renamed);
    }
}

TEST(CrashReporter, NothingIsSentWithoutAReport)
{
    QTemporaryDir dir;
    TCollector collector(200);
    ConfigureCrashReporter(dir.filePath("bugreport.txt"), collector.Url(), "header");
    SendPendingCrashReport();
    // A request that must not come cannot be waited for, so the event loop simply runs for a while
    // to give one the chance to arrive.
    QTest::qWait(300);
    EXPECT_TRUE(collector.Request.isEmpty());
}
