#pragma once
// The news feed and the daily usage ping, fetched over HTTP from the maker's endpoints. Runs in
// the news frame's worker thread; the calls wait in a local event loop of their own.
#include <QDate>
#include <QString>
#include <QUrl>

struct TNewsRequest
{
    // Nothing is fetched while empty.
    QUrl FeedUrl;
    // No ping is sent while empty.
    QUrl PingUrl;
    // A copy taken when the worker starts: the main thread writes the original when it saves.
    QDate LastPingDate;
    int OwnBuild = 0;
    // For each request, from the start to the last byte, redirects included.
    int TimeoutMs = 15000;
    // A feed with a longer body is refused without reading the rest.
    qint64 MaxBodySize = 4 * 1024 * 1024;
};

// The feed and ping addresses on the endpoint base, both empty unless a base is configured.
TNewsRequest NewsRequestFor(const QString& aBuildId, const QDate& aLastPingDate);

// Fetches the feed into aNewsText and looks in it for a newer build; then sends the usage ping
// once a day, ignoring its answer and any failure. Answers false, leaving aNewsText as it was,
// when the feed could not be fetched: a network error, an HTTP error status, no answer within
// the time limit, a body over the size limit, or the IDE shutting down.
bool DownloadNews(QString& aNewsText, bool& aNewerAvailable, QString& aNewerAddress,
                  const TNewsRequest& aRequest);

// The newer-build notice in a news text: "(build N)" (in any case), then a link in double
// quotes starting with "http://" (also JSON-escaped as "http:\/\/"). When N is a number the flag
// says whether it is above aOwnBuild, and a newer build's address is the link, empty when there
// is none. Without a notice or a number nothing changes.
void CheckForNewerBuild(const QString& aNewsText, int aOwnBuild, bool& aNewerAvailable,
                        QString& aNewerAddress);
