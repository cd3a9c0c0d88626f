// The news frame: how a feed becomes the list shown, and the download against a real HTTP server
// on 127.0.0.1, a stalled one, a closed port and a hostile feed.
#include "Dialogs/uFrmNews.h"

#include "Services/uAppOptions.h"
#include "Utils/uCommonUIFunctions.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

namespace {

// Builds JSON feeds in memory and checks two stages: RenderNewsHtml turning a feed into HTML, and
// TfrmNews fetching one and showing it. The rendering tests need no frame or server; they go
// through Post, Feed and Rendered. The download tests point the endpoint base at a local server,
// start a download and wait for NewsShown or for the busy state to end. That busy state and the
// timeout belong to the class, not to one frame, so the fixture waits and restores them before the
// next test.
QByteArray Post(const QByteArray& aText, const QByteArray& aDate = "Wed Aug 27 13:08:45 +0000 2008")
{
    // The text goes in unescaped, so callers write the JSON escapes themselves: \\\" in the source
    // is \" in the feed and a plain quote once parsed.
    return "{\"text\": \"" + aText + "\", \"created_at\": \"" + aDate + "\"}";
}

QByteArray Feed(const QList<QByteArray>& aPosts)
{
    QByteArray feed = "[";
    for (const QByteArray& post : aPosts)
        feed += (feed.size() > 1 ? "," : "") + post;
    return feed + "]";
}

class LocaleScope
{
public:
    explicit LocaleScope(const QLocale& aLocale) { QLocale::setDefault(aLocale); }
    ~LocaleScope() { QLocale::setDefault(fSaved); }

private:
    // A default-constructed QLocale takes the current default, and members are initialized before
    // the constructor's body runs. This therefore holds the old locale by the time setDefault
    // replaces it.
    QLocale fSaved;
};

QString Rendered(const QByteArray& aFeed)
{
    QString html;
    // A feed that cannot be read throws out of here and fails the calling test.
    RenderNewsHtml(QString::fromUtf8(aFeed), html);
    return html;
}

} // namespace

TEST(NewsRendering, PostsBecomeListLinesWithTheirShortDate)
{
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString html = Rendered(Feed({Post("Velmor 1.0 is out"), Post("@someone thanks")}));
    // The day comes first even under the US locale; the locale supplies only the separator. A post
    // that begins with "@" is left out.
    EXPECT_TRUE(html.contains("<li> Velmor 1.0 is out  <span id=date>27/8/08</span> </li>"));
    EXPECT_FALSE(html.contains("someone"));
    EXPECT_TRUE(html.endsWith("</ul></body></html>"));
}

TEST(NewsRendering, TheDateUsesTheLocalesSeparatorAndEnglishMonthNames)
{
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(Rendered(Feed({Post("x")})).contains("<span id=date>27.8.08</span>"));
    // The month name is read as English under the German locale, and the clock time is taken as
    // written, without applying the +0000.
    EXPECT_EQ(ParseFeedDate("Wed Aug 27 13:08:45 +0000 2008"),
              QDateTime(QDate(2008, 8, 27), QTime(13, 8, 45)));
    // A month the feed cannot have counts as January.
    EXPECT_EQ(ParseFeedDate("Wed Xyz 27 13:08:45 +0000 2008").date(), QDate(2008, 1, 27));
}

TEST(NewsRendering, EntitiesAreDecodedAndMarkupIsShownAsText)
{
    const QString html = Rendered(Feed({
        Post("a&nbsp;b &amp;lt;script&amp;gt; &#x41;&#66;"),
        Post("<script>alert(1)</script><a href=\\\"javascript:alert(1)\\\">x</a>"),
        Post("&lt;a href=&quot;file:///etc/passwd&quot;&gt;y&lt;/a&gt;"),
        Post("see https://velmor.invalid/news?a=1&b=2 now"),
    }));
    // Entities are decoded once and the result is escaped again. "&amp;lt;" becomes "&lt;" and is
    // written as "&amp;lt;", so the reader sees "&lt;". Decoding twice would give a real "<".
    // "&#x41;&#66;" shows both number forms, hex 41 for A and decimal 66 for B.
    EXPECT_TRUE(html.contains(QString("a") + QChar(0xA0) + "b &amp;lt;script&amp;gt; AB"));
    EXPECT_FALSE(html.contains("<script"));
    EXPECT_FALSE(html.contains("href=\"javascript"));
    EXPECT_FALSE(html.contains("href=\"file"));
    // This markup becomes a tag only after decoding, so escaping has to come after that step.
    EXPECT_TRUE(html.contains("&lt;a href=&quot;file:///etc/passwd&quot;&gt;"));
    // A web address in plain text is made a link, with its "&" escaped inside the attribute.
    EXPECT_TRUE(html.contains("<a href=\"https://velmor.invalid/news?a=1&amp;b=2\">"));
}

TEST(NewsRendering, AHugeFeedShowsItsFirstPostsOnly)
{
    QList<QByteArray> posts;
    for (int i = 0; i < 5000; ++i)
        posts << Post("post " + QByteArray::number(i));
    const QString html = Rendered(Feed(posts));
    EXPECT_EQ(html.count("<li>"), MaxNewsPosts);
    EXPECT_TRUE(html.contains("post 0 "));
    // The closing tags are written even though the list was cut short.
    EXPECT_TRUE(html.endsWith("</ul></body></html>"));
}

TEST(NewsRendering, AFeedThatIsNoListOfPostsEndsWithWhatWasBuilt)
{
    // The object fails before any post is read, so only the list's opening is there. In the other
    // two cases the first post is complete and the second one fails.
    const struct
    {
        const char* Name;
        QByteArray Feed;
        bool KeepsFirstPost;
    } cases[] = {
        {"an object", "{\"text\": \"x\"}", false},
        {"a post without a date", Feed({Post("first"), "{\"text\": \"second\"}"}), true},
        {"a date that is no date", Feed({Post("first"), Post("second", "Wed Aug 99 13:08:45")}),
         true},
    };
    for (const auto& c : cases) {
        QString html;
        // The result is an out parameter, so what was built before the exception is still there to
        // show. A post that fails must add nothing, not even its text, although that part was
        // readable.
        EXPECT_ANY_THROW(RenderNewsHtml(QString::fromUtf8(c.Feed), html)) << c.Name;
        EXPECT_TRUE(html.contains("<ul id=\"uuu\">")) << c.Name;
        EXPECT_EQ(html.contains("first"), c.KeepsFirstPost) << c.Name;
        EXPECT_FALSE(html.contains("second")) << c.Name;
    }
}

namespace {

class NewsDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedTimeout = TfrmNews::TimeoutMs();
        // TimeoutMs gives a reference to a shared setting. 1.5 seconds lets a stalled request end
        // well within the ten seconds that the tests wait.
        TfrmNews::TimeoutMs() = 1500;
        frame = std::make_unique<TfrmNews>();
        frame->NewVersionGreenPanel = &panel;
        panel.hide();
    }
    void TearDown() override
    {
        frame.reset();
        TfrmNews::WaitForDownloads();
        // The busy state is cleared through the event loop, hence the wait. If it were still set,
        // the next test's download would not start.
        EXPECT_TRUE(QTest::qWaitFor([] { return !TfrmNews::IsBusy(); }, 5000));
        TfrmNews::TimeoutMs() = savedTimeout;
    }

    // Starts a download and waits for its display step.
    bool Download()
    {
        bool shown = false;
        QObject::connect(frame.get(), &TfrmNews::NewsShown, frame.get(),
                         [&shown] { shown = true; });
        frame->StartNewsDownload();
        return QTest::qWaitFor([&shown] { return shown; }, 10000);
    }

    QString Text() const { return frame->HTMLViewer1->toPlainText(); }

    TLocalHttpServer server;
    std::unique_ptr<TfrmNews> frame;
    QLabel panel;
    int savedTimeout = 0;
};

const QByteArray FeedPath = "/statuses/user_timeline/velmor.json";

} // namespace

TEST_F(NewsDownloadTest, AFeedIsShownAndANewerBuildShowsTheNotice)
{
    const TEndpointBaseScope base(server.Base());
    // The feed escapes both quotes and slashes, so "\/" has to become "/" before the address
    // between the quotes is taken for the notice.
    server.Routes[FeedPath] = {
        200, Feed({Post("Get (build 100300) at \\\"http:\\/\\/velmor.invalid\\/get\\\"")})};
    ASSERT_TRUE(Download());
    EXPECT_TRUE(Text().contains("Get (build 100300)"));
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.property("NewVersionAddress").toString(), "http://velmor.invalid/get");
    ASSERT_FALSE(server.Requests.isEmpty());
    EXPECT_TRUE(server.Requests.first().Head.contains(
        "User-Agent: Mozilla/3.0 (compatible; Velmor News form)"));
}

TEST_F(NewsDownloadTest, NoNetworkAStalledServerOrAPortalPageSayTheNewsAreUnavailable)
{
    TLocalHttpServer stalled;
    // The last field makes the server hold back its answer, so this case ends through the timeout.
    stalled.Routes[FeedPath] = {200, "", true};
    TLocalHttpServer portal;
    // The page comes with status 200, so success of the request alone does not make it a feed; the
    // content has to be checked.
    portal.Routes[FeedPath] = {200, "<html><body>Log in to the Wi-Fi</body></html>", false,
                               "text/html"};
    for (const QString& base : {QString("http://127.0.0.1:9"), stalled.Base(), portal.Base()}) {
        const TEndpointBaseScope scope(base);
        ASSERT_TRUE(Download()) << qPrintable(base);
        EXPECT_EQ(Text(), "Couldn't download the news..") << qPrintable(base);
        EXPECT_TRUE(panel.isHidden());
    }
}

TEST_F(NewsDownloadTest, OneDownloadRunsAtATime)
{
    const TEndpointBaseScope base(server.Base());
    server.Routes[FeedPath] = {200, Feed({Post("one")})};
    frame->StartNewsDownload();
    frame->StartNewsDownload();
    // The menu action is a third start while the first is running, and it must be ignored like the
    // second.
    frame->RefreshNews1->trigger();
    EXPECT_TRUE(TfrmNews::IsBusy());
    ASSERT_TRUE(QTest::qWaitFor([] { return !TfrmNews::IsBusy(); }, 10000));
    // Only requests for the feed's path are counted, so others the server may get do not matter.
    // Each comparison adds 0 or 1.
    const auto feedRequests = [this] {
        int count = 0;
        for (const auto& request : server.Requests)
            count += request.Path().startsWith(FeedPath);
        return count;
    };
    EXPECT_EQ(feedRequests(), 1);
    // Once the first has ended a new download is allowed, which shows that the busy state was
    // really released.
    ASSERT_TRUE(Download());
    EXPECT_EQ(feedRequests(), 2);
}

TEST_F(NewsDownloadTest, AResultArrivingAfterTheFrameWentChangesNothing)
{
    TLocalHttpServer slow;
    slow.Routes[FeedPath] = {200, "", true};
    const TEndpointBaseScope base(slow.Base());
    frame->StartNewsDownload();
    // The frame goes while the request is still pending. The download then ends by its timeout
    // with no frame to show it, and must still clear the busy state.
    frame.reset();
    ASSERT_TRUE(QTest::qWaitFor([] { return !TfrmNews::IsBusy(); }, 10000));
}

TEST_F(NewsDownloadTest, OnlyWebAndMailLinksOpen)
{
    QStringList opened;
    TShellLaunchers launchers = DefaultShellLaunchers();
    launchers.OpenUrl = [&opened](const QUrl& aUrl) {
        opened << aUrl.toString();
        return true;
    };
    const TShellLaunchers previous = SetShellLaunchers(launchers);
    for (const char* link :
         {"javascript:alert(1)", "file:///etc/passwd", "https://velmor.invalid/a",
          "http://velmor.invalid/b", "mailto:x@velmor.invalid", "ftp://h/x"})
        emit frame->HTMLViewer1->anchorClicked(QUrl(QLatin1String(link)));
    SetShellLaunchers(previous);
    EXPECT_EQ(opened, QStringList({"https://velmor.invalid/a", "http://velmor.invalid/b",
                                   "mailto:x@velmor.invalid"}));
}
