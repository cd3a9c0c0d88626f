/*
 * Gathers each request until its head and declared body have arrived, records it in Requests, then
 * looks up its path in Routes and writes the reply. All of this happens in Qt signal handlers, so
 * a test must keep the event loop running while it waits. Separately, a scope class swaps the
 * VELMOR_ENDPOINT_BASE environment variable and restores it when it goes.
 */
#pragma once
// A small HTTP server on 127.0.0.1 for the start page's tests: answers each request by its path,
// keeps every request whole (head and body), and can stall instead of answering.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

class TLocalHttpServer
{
public:
    struct TRoute
    {
        int Status = 200;
        QByteArray Body;
        // Reads the request and never answers.
        bool Stall = false;
        QByteArray ContentType = "application/json; charset=utf-8";
    };
    struct TRequest
    {
        QByteArray Head;
        QByteArray Body;
        // For "GET /a?x=1 HTTP/1.1" this gives "/a?x=1", query included; a head without a space
        // gives an empty path.
        QByteArray Path() const { return Head.split(' ').value(1); }
    };

    TLocalHttpServer()
    {
        // With no port given the system picks a free one, which Base() reports.
        fServer.listen(QHostAddress::LocalHost);
        QObject::connect(&fServer, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* socket = fServer.nextPendingConnection())
                Serve(socket);
        });
    }

    QString Base() const { return QString("http://127.0.0.1:%1").arg(fServer.serverPort()); }

    QHash<QByteArray, TRoute> Routes;
    QList<TRequest> Requests;

private:
    void Serve(QTcpSocket* aSocket)
    {
        // Lives on the heap because a request may arrive over several readyRead calls; it goes
        // with the socket.
        auto* buffer = new QByteArray;
        QObject::connect(aSocket, &QObject::destroyed, [buffer] { delete buffer; });
        QObject::connect(aSocket, &QTcpSocket::disconnected, aSocket, &QObject::deleteLater);
        QObject::connect(aSocket, &QTcpSocket::readyRead, aSocket, [this, aSocket, buffer] {
            *buffer += aSocket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            // "Content-Length: 12" gives 12: the name with its colon is 15 characters, and
            // trimming drops the space and the CR. Without the header the body counts as empty.
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // With the head ending at 50 and a length of 12, it waits until 66 bytes are there.
            if (buffer->size() < end + 4 + length)
                return;
            TRequest request{head, buffer->mid(end + 4, length)};
            buffer->clear();
            Requests << request;
            QByteArray path = request.Path();
            path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
            const TRoute route = Routes.value(path, TRoute{404, "not here", false, "text/plain"});
            if (route.Stall)
                return;
            aSocket->write("HTTP/1.1 " + QByteArray::number(route.Status) +
                           " X\r\nContent-Type: " + route.ContentType +
                           "\r\nContent-Length: " + QByteArray::number(route.Body.size()) +
                           "\r\nConnection: close\r\n\r\n" + route.Body);
            // Closes only after the pending reply has been written.
            aSocket->disconnectFromHost();
        });
    }

    // Declared last and so destroyed first, together with the sockets it owns, while the Routes
    // and Requests their handlers use still exist.
    QTcpServer fServer;
};

// The endpoint base for one test, put back afterwards; nullopt unsets it.
class TEndpointBaseScope
{
public:
    explicit TEndpointBaseScope(const std::optional<QString>& aBase)
        : fOld(qgetenv("VELMOR_ENDPOINT_BASE")),
          fHadOld(qEnvironmentVariableIsSet("VELMOR_ENDPOINT_BASE"))
    {
        if (aBase)
            qputenv("VELMOR_ENDPOINT_BASE", aBase->toUtf8());
        else
            qunsetenv("VELMOR_ENDPOINT_BASE");
    }
    ~TEndpointBaseScope()
    {
        if (fHadOld)
            qputenv("VELMOR_ENDPOINT_BASE", fOld);
        else
            qunsetenv("VELMOR_ENDPOINT_BASE");
    }

private:
    QByteArray fOld;
    // Tells a variable that was set but empty from one that was not set, so the destructor
    // restores the right state.
    bool fHadOld;
};
