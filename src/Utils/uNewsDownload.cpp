/*
 * Each request gets its own short-lived event loop, so the caller blocks while the network events
 * and timers still run. DownloadNews creates one manager for the call, passes the feed through Get
 * and then CheckForNewerBuild, and sends the ping through the same Get, which then discards the
 * body. Inside Get, every way of stopping early is an abort of the reply; that makes the reply
 * finish with an error, and finishing is what ends the loop. NewsRequestFor prepares the
 * addresses, and an empty one switches its request off.
 */
#include "Utils/uNewsDownload.h"

#include "Platform/uEndpoints.h"
#include "Platform/uFinalizing.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace {

constexpr int FinalizingPollMs = 100;
constexpr int MaxRedirects = 10;

// Text is filled only when Ok is true and the body was to be kept. Body may hold a partial answer
// after a failure, so Ok has to be checked first.
struct TFetched
{
    bool Ok = false;
    QByteArray Body;
    QString Text;
};

QString DecodeBody(const QByteArray& aBody, const QVariant& aContentType)
{
    const QString type = aContentType.toString();
    // The name starts 8 characters on, after "charset=", and runs to the next semicolon without
    // its quotes: charset="ISO-8859-1"; x gives ISO-8859-1. A name the decoder does not know falls
    // through to UTF-8.
    const qsizetype at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        const QString name =
            type.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed().remove(QLatin1Char('"'));
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid())
            return decoder(aBody);
    }
    return QString::fromUtf8(aBody);
}

// One GET with the client's headers, waiting in a local loop. Reads at most aMaxBody bytes and
// keeps them when aKeepBody; a longer body, the time limit or the IDE's shut-down abort it.
TFetched Get(QNetworkAccessManager& aManager, const QUrl& aUrl, int aTimeoutMs, qint64 aMaxBody,
             bool aKeepBody)
{
    QNetworkRequest request(aUrl);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Mozilla/3.0 (compatible; Velmor News form)"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);

    TFetched fetched;
    qint64 received = 0;
    bool tooLarge = false;
    // Declared before the loop and the timers, so it is destroyed after them: their connections
    // are gone by then, and no handler can run on a dead loop.
    std::unique_ptr<QNetworkReply> reply(aManager.get(request));
    QNetworkReply* r = reply.get();
    // Only what is read leaves the socket's buffer, so a huge body never piles up in memory.
    r->setReadBufferSize(64 * 1024);
    const auto take = [&] {
        while (!tooLarge && r->bytesAvailable() > 0) {
            const QByteArray chunk = r->read(64 * 1024);
            received += chunk.size();
            // Checked before the chunk is kept, so Body never exceeds the limit; a body of exactly
            // aMaxBody bytes still passes. Discarded bodies are counted too.
            if (received > aMaxBody) {
                tooLarge = true;
                r->abort();
                return;
            }
            if (aKeepBody)
                fetched.Body += chunk;
        }
    };
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        // Refuses by the announced length before the body is read. An answer without a length is
        // caught by the count in take.
        if (length.isValid() && length.toLongLong() > aMaxBody) {
            tooLarge = true;
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, r, &QNetworkReply::abort);
    deadline.start(aTimeoutMs);
    QTimer finalizing;
    QObject::connect(&finalizing, &QTimer::timeout, r, [r] {
        if (IsIDEFinalizing())
            r->abort();
    });
    finalizing.start(FinalizingPollMs);
    // A quit sent before exec would be lost, and the loop would then wait with nothing left to end
    // it.
    if (!r->isFinished())
        loop.exec();
    // Collects what was still buffered at the end. It has to come before Ok is set, as these bytes
    // can still break the limit.
    take();
    fetched.Ok = !tooLarge && r->error() == QNetworkReply::NoError;
    if (fetched.Ok && aKeepBody)
        fetched.Text = DecodeBody(fetched.Body, r->header(QNetworkRequest::ContentTypeHeader));
    return fetched;
}

} // namespace

TNewsRequest NewsRequestFor(const QString& aBuildId, const QDate& aLastPingDate)
{
    TNewsRequest request;
    request.OwnBuild = aBuildId.toInt();
    request.LastPingDate = aLastPingDate;
    if (EndpointConfigured()) {
        request.FeedUrl =
            EndpointUrl(QStringLiteral("/statuses/user_timeline/velmor.json?count=15"));
        request.PingUrl = EndpointUrl(QStringLiteral("/feedback_collector/ping/") + aBuildId);
    }
    return request;
}

bool DownloadNews(QString& aNewsText, bool& aNewerAvailable, QString& aNewerAddress,
                  const TNewsRequest& aRequest)
{
    if (aRequest.FeedUrl.isEmpty() && aRequest.PingUrl.isEmpty())
        return false;
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setCookieJar(new QNetworkCookieJar(&manager));

    // Tells of the feed alone: a failed feed does not hold back the ping, and the ping never
    // changes the answer.
    bool result = false;
    if (!aRequest.FeedUrl.isEmpty()) {
        TFetched feed =
            Get(manager, aRequest.FeedUrl, aRequest.TimeoutMs, aRequest.MaxBodySize, true);
        if (feed.Ok) {
            aNewsText = std::move(feed.Text);
            // Without a usable notice the flag and address keep the caller's values, so the caller
            // must initialise them.
            CheckForNewerBuild(aNewsText, aRequest.OwnBuild, aNewerAvailable, aNewerAddress);
            result = true;
        }
    }
    // Any other date lets the ping go out, an unset one included. The date is not updated here.
    if (!aRequest.PingUrl.isEmpty() && QDate::currentDate() != aRequest.LastPingDate &&
        !IsIDEFinalizing()) {
        // Nothing about the ping is ever reported.
        Get(manager, aRequest.PingUrl, aRequest.TimeoutMs, aRequest.MaxBodySize, false);
    }
    return result;
}

void CheckForNewerBuild(const QString& aNewsText, int aOwnBuild, bool& aNewerAvailable,
                        QString& aNewerAddress)
{
    const QLatin1String marker("(build ");
    // Only the first marker counts: if its text is not a number, later ones are not tried.
    const qsizetype at = aNewsText.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    const QStringView after = QStringView(aNewsText).mid(at + marker.size());
    const qsizetype close = after.indexOf(QLatin1Char(')'));
    if (close < 0)
        return;
    bool isNumber = false;
    const int build = after.left(close).trimmed().toInt(&isNumber);
    if (!isNumber)
        return;
    // An equal build is not newer, and the address then stays as it was: with own build 120,
    // "(build 120)" only clears the flag.
    aNewerAvailable = aOwnBuild < build;
    if (!aNewerAvailable)
        return;
    // The feed is JSON: "/" may come escaped, and the closing quote of a link inside a message
    // comes as \".
    QString rest = after.mid(close + 1).toString();
    rest.replace(QLatin1String("\\/"), QLatin1String("/"));
    const QLatin1String scheme("http://");
    const qsizetype http = rest.indexOf(scheme, 0, Qt::CaseInsensitive);
    // Stays -1 when there is no link, so one test below covers both a missing link and a missing
    // closing quote.
    const qsizetype quote = http < 0 ? -1 : rest.indexOf(QLatin1Char('"'), http);
    if (quote < 0) {
        aNewerAddress.clear();
        return;
    }
    // Takes what lies between scheme and quote: with http at 5 and quote at 30, 18 characters from
    // 12 on. The scheme is put back in lower case below.
    QStringView link = QStringView(rest).mid(http + scheme.size(), quote - http - scheme.size());
    if (link.endsWith(QLatin1Char('\\')))
        link.chop(1);
    aNewerAddress = scheme + link.toString();
}
