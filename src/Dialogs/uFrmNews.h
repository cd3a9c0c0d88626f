#pragma once
// The start page's news: the feed fetched in a worker thread and shown as a list, and the notice
// of a newer build.
#include <QDateTime>
#include <QPointer>
#include <QThread>
#include <QWidget>

class QAction;
class QMenu;
class QTextBrowser;

// The feed's JSON list of posts as the HTML the news view shows; posts starting with "@" are
// left out. Text is escaped after its character references are decoded, so a post can bring no
// markup of its own. Raises when the feed is no list of posts or a date cannot be read; aHtml
// then holds what was built so far.
void RenderNewsHtml(const QString& aFeed, QString& aHtml);
// The most posts shown.
constexpr int MaxNewsPosts = 50;
// "Wed Aug 27 13:08:45 +0000 2008": fixed positions, English month names, no time-zone
// correction. Raises on a piece that is no number or an impossible date.
QDateTime ParseFeedDate(const QString& aText);
// Decodes numeric and named HTML character references ("&amp;", "&#160;", "&#x41;").
QString DecodeHtmlEntities(const QString& aText);

class TfrmNews : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmNews(QWidget* parent = nullptr);
    ~TfrmNews() override;

    // Starts the download when none is running.
    void HandleAppStartup();
    void StartNewsDownload();
    // A download is running somewhere in the process.
    static bool IsBusy();
    // Waits for every running download; they end soon once the IDE is finalizing.
    static void WaitForDownloads();
    // The time limit of each request; tests shorten it.
    static int& TimeoutMs();

    QTextBrowser* HTMLViewer1;
    QMenu* popNews;
    QAction* RefreshNews1;
    // Shown while a newer build is announced; the welcome frame hands it in.
    QPointer<QWidget> NewVersionGreenPanel;

signals:
    // After the display step, with the new-version flag.
    void NewsShown(bool aNewVersion);
};

// One download: fetch, render, then hand the result to the main thread.
class TGetNewsThread : public QThread
{
    Q_OBJECT

public:
    explicit TGetNewsThread(TfrmNews* aFrame);

protected:
    void run() override;

private:
    void ShowDownloadedNews();

    QPointer<TfrmNews> fFrame;
    QString fData;
    bool fIsThereNewVersion = false;
    QString fNewVersionAddress;
    bool fPinged = false;
    QDate fLastPingDate;
};
