/*
 * Downloads a JSON list of posts on a worker thread, turns it into a small HTML page and shows it
 * in a text browser. StartNewsDownload sets a busy flag and starts a TGetNewsThread; run downloads
 * and renders into the thread's fields, and ShowDownloadedNews queues a step to the main thread
 * that fills the frame and clears the flag. The flag is used on the main thread alone, so it needs
 * no lock, unlike the list of running threads. Rendering writes straight into its output, so an
 * error halfway still leaves the earlier posts to show.
 */
#include "Dialogs/uFrmNews.h"

#include "Platform/Exception.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uAppTitle.h"
#include "Utils/uCommonUIFunctions.h"
#include "Utils/uNewsDownload.h"

#include <QAction>
#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QMenu>
#include <QMutex>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <atomic>

namespace {

const QString CouldNotDownload = QStringLiteral("Couldn't download the news..");

// Set on the main thread before a download starts, cleared by its display step.
bool NewsBusy = false;

// Guards the list below, and is held just while the list is changed or copied, not during a wait.
QMutex RunningLock;
QList<QPointer<TGetNewsThread>>& RunningThreads()
{
    // Entries become null when their thread object is deleted, so the pointers must be tested
    // before use.
    static QList<QPointer<TGetNewsThread>> threads;
    return threads;
}

// The named character references of HTML 4.
const QHash<QString, char32_t>& NamedEntities()
{
    // Built by the lambda at the first call and constant afterwards. C++ runs the initialiser of a
    // local static once even if threads meet here, which matters because rendering happens on a
    // worker.
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        // 160 to 255 in order.
        static const char* const latin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
            "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
            "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
            "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
            "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
            "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
            "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
            "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
            "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
            "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        // The position gives the code, so the order of the names must not change: "copy" is at
        // index 9 and becomes 169, "yuml" at 95 becomes 255.
        for (int i = 0; i < 96; ++i)
            t.insert(QLatin1String(latin1[i]), char32_t(160 + i));
        // The Greek letters, capitals from 913 and small ones from 945 (930 is no letter).
        static const char* const names[] = {
            "Alpha", "Beta",   "Gamma",   "Delta", "Epsilon", "Zeta",    "Eta",  "Theta", "Iota",
            "Kappa", "Lambda", "Mu",      "Nu",    "Xi",      "Omicron", "Pi",   "Rho",   nullptr,
            "Sigma", "Tau",    "Upsilon", "Phi",   "Chi",     "Psi",     "Omega"};
        // The null at index 17 stands for the gap at 930 and keeps the later letters in step:
        // "Sigma" at 18 gives 931 and "sigma" 963. The small letter in the gap, 962, comes from
        // "sigmaf" in the next table.
        for (int i = 0; i < 25; ++i) {
            if (!names[i])
                continue;
            const QString capital = QLatin1String(names[i]);
            t.insert(capital, char32_t(913 + i));
            // Keys are case-sensitive, so both spellings are stored: "Alpha" is 913 and "alpha"
            // 945.
            QString small = capital;
            small[0] = small[0].toLower();
            t.insert(small, char32_t(945 + i));
        }
        const struct
        {
            const char* Name;
            char32_t Code;
        } others[] = {
            {"quot", 34},      {"amp", 38},      {"lt", 60},        {"gt", 62},
            {"apos", 39},      {"OElig", 338},   {"oelig", 339},    {"Scaron", 352},
            {"scaron", 353},   {"Yuml", 376},    {"fnof", 402},     {"circ", 710},
            {"tilde", 732},    {"sigmaf", 962},  {"thetasym", 977}, {"upsih", 978},
            {"piv", 982},      {"ensp", 8194},   {"emsp", 8195},    {"thinsp", 8201},
            {"zwnj", 8204},    {"zwj", 8205},    {"lrm", 8206},     {"rlm", 8207},
            {"ndash", 8211},   {"mdash", 8212},  {"lsquo", 8216},   {"rsquo", 8217},
            {"sbquo", 8218},   {"ldquo", 8220},  {"rdquo", 8221},   {"bdquo", 8222},
            {"dagger", 8224},  {"Dagger", 8225}, {"bull", 8226},    {"hellip", 8230},
            {"permil", 8240},  {"prime", 8242},  {"Prime", 8243},   {"lsaquo", 8249},
            {"rsaquo", 8250},  {"oline", 8254},  {"frasl", 8260},   {"euro", 8364},
            {"image", 8465},   {"weierp", 8472}, {"real", 8476},    {"trade", 8482},
            {"alefsym", 8501}, {"larr", 8592},   {"uarr", 8593},    {"rarr", 8594},
            {"darr", 8595},    {"harr", 8596},   {"crarr", 8629},   {"lArr", 8656},
            {"uArr", 8657},    {"rArr", 8658},   {"dArr", 8659},    {"hArr", 8660},
            {"forall", 8704},  {"part", 8706},   {"exist", 8707},   {"empty", 8709},
            {"nabla", 8711},   {"isin", 8712},   {"notin", 8713},   {"ni", 8715},
            {"prod", 8719},    {"sum", 8721},    {"minus", 8722},   {"lowast", 8727},
            {"radic", 8730},   {"prop", 8733},   {"infin", 8734},   {"ang", 8736},
            {"and", 8743},     {"or", 8744},     {"cap", 8745},     {"cup", 8746},
            {"int", 8747},     {"there4", 8756}, {"sim", 8764},     {"cong", 8773},
            {"asymp", 8776},   {"ne", 8800},     {"equiv", 8801},   {"le", 8804},
            {"ge", 8805},      {"sub", 8834},    {"sup", 8835},     {"nsub", 8836},
            {"sube", 8838},    {"supe", 8839},   {"oplus", 8853},   {"otimes", 8855},
            {"perp", 8869},    {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},
            {"lfloor", 8970},  {"rfloor", 8971}, {"lang", 9001},    {"rang", 9002},
            {"loz", 9674},     {"spades", 9824}, {"clubs", 9827},   {"hearts", 9829},
            {"diams", 9830},
        };
        for (const auto& entity : others)
            t.insert(QLatin1String(entity.Name), entity.Code);
        return t;
    }();
    return table;
}

// The locale's separator of the parts of a short date ("/" in English, "." in German).
QString DateSeparator()
{
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Takes the first character that is no letter: "dd.MM.yy" gives the dot. A longer separator is
    // cut to its first character.
    for (const QChar c : format)
        if (!c.isLetter())
            return QString(c);
    return QStringLiteral("/");
}

// Converts one piece of a date. An empty piece throws as well, which is how a date text that is
// too short is noticed.
int Number(const QString& aPiece)
{
    bool ok = false;
    const int value = aPiece.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(aPiece));
    return value;
}

// Web addresses in escaped text become links; nothing else does.
QString Linkified(const QString& aEscaped)
{
    // Expects text that is already HTML-escaped, since the match is copied unchanged into both the
    // href and the link text.
    static const QRegularExpression url(QStringLiteral(R"(\bhttps?://[^\s<>"']+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString result;
    // End of the previous match. For an address from 4 to 14, characters 0 to 3 are copied, the
    // link is added, and the rest is copied from 14 on.
    qsizetype last = 0;
    for (auto it = url.globalMatch(aEscaped); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += aEscaped.mid(last, match.capturedStart() - last);
        result += QStringLiteral("<a href=\"%1\">%1</a>").arg(match.captured());
        last = match.capturedEnd();
    }
    return result + aEscaped.mid(last);
}

} // namespace

// Works in one pass and does not look again at what it has produced: "&amp;lt;" becomes "&lt;",
// not "<".
QString DecodeHtmlEntities(const QString& aText)
{
    if (!aText.contains(QLatin1Char('&')))
        return aText;
    QString result;
    result.reserve(aText.size());
    qsizetype i = 0;
    while (i < aText.size()) {
        const QChar c = aText.at(i);
        const qsizetype semicolon =
            c == QLatin1Char('&') ? aText.indexOf(QLatin1Char(';'), i + 1) : -1;
        // References are short; a lone "&" stays as it is.
        if (semicolon < 0 || semicolon - i > 12) {
            result += c;
            ++i;
            continue;
        }
        const QString name = aText.mid(i + 1, semicolon - i - 1);
        char32_t code = 0;
        bool known = false;
        if (name.startsWith(QLatin1Char('#'))) {
            const bool hex = name.size() > 1 &&
                             (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
            bool ok = false;
            // "&#65;" and "&#x41;" both give "A". A bare "#" leaves an empty number, so ok is
            // false and the text stays as it is.
            const uint value = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            // Zero, values past the end of Unicode and the surrogates 0xD800 to 0xDFFF are no
            // characters of their own, so such a reference stays as text.
            known = ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
            code = char32_t(value);
        } else if (const auto it = NamedEntities().constFind(name);
                   it != NamedEntities().constEnd()) {
            known = true;
            code = *it;
        }
        // Copies just the "&" and goes on with the next character, so a real reference inside the
        // stretch is still found: in "&x &lt;" the first name read is "x &lt", and the result is
        // "&x <".
        if (!known) {
            result += c;
            ++i;
            continue;
        }
        // Codes above 0xFFFF become two QChars here, which a plain QChar could not hold.
        result += QString::fromUcs4(&code, 1);
        i = semicolon + 1;
    }
    return result;
}

// Reads fixed columns of the layout "Www Mmm dd hh:mm:ss +zzzz yyyy": month at 4, day at 8, time
// from 10, year at 26. The weekday and the columns from 19 to 25 are not looked at. Throws
// EConvertError when a number is missing or the values make no date.
QDateTime ParseFeedDate(const QString& aText)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QString monthName = aText.mid(4, 3).trimmed();
    const QString day = aText.mid(8, 2).trimmed();
    const QString time = aText.mid(10, 9).trimmed();
    const QString year = aText.mid(26, 5).trimmed();
    // A month name that is not in the table leaves January; it does not throw, unlike a bad
    // number.
    int month = 1;
    for (int m = 0; m < 12; ++m)
        if (monthName == QLatin1String(months[m]))
            month = m + 1;
    const QDate date(Number(year), month, Number(day));
    // The time was trimmed before, so in "hh:mm:ss" the pieces start at 0, 3 and 6.
    const QTime clock(Number(time.mid(0, 2)), Number(time.mid(3, 2)), Number(time.mid(6, 2)));
    // Catches numbers that convert but cannot exist, such as day 32 or hour 25.
    if (!date.isValid() || !clock.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(aText));
    return QDateTime(date, clock);
}

// Appends to aHtml as it goes, so after an exception the caller still holds the posts done so far.
// A feed that cannot be parsed throws before aHtml is touched, and run tells the two cases apart
// by whether the text is empty.
void RenderNewsHtml(const QString& aFeed, QString& aHtml)
{
    const TJSONValue feed = TJSONValue::Parse(aFeed.toUtf8(), TJSONMode::jmStrict);
    // The colour #404040 is searched for by ShowDownloadedNews, so a change here needs the same
    // change there.
    aHtml = QStringLiteral(
        "<html><head><style type=\"text/css\">"
        "#uuu { list-style-type: none; padding-left: 0px; margin-left: -5px; line-height: 1.4em; }"
        " li { border-bottom: 1px dotted #a0a0a0; color: #404040; }"
        " #date { float: right; color: #a0a0a0; }"
        " a { color: #404040; }"
        "</style></head><body><ul id=\"uuu\">");
    // The page head is already set at this point, so valid JSON that is no list shows as an empty
    // page and not as the download message.
    if (!feed.IsArray())
        throw EJSONError(QStringLiteral("The news feed is no list of posts"));
    const QString separator = DateSeparator();
    int shown = 0;
    for (const TJSONValue& post : feed.Items()) {
        // The feed asks for 15 posts; a feed of thousands would only make the page slow.
        if (shown == MaxNewsPosts)
            break;
        // One malformed post ends the rendering; the posts before it stay in aHtml.
        if (!post.IsObject() || !post.Contains(QStringLiteral("text")) ||
            !post.Contains(QStringLiteral("created_at")))
            throw EJSONError(QStringLiteral("A post of the news feed has no text or date"));
        // Decoded first and escaped again when inserted, so that references show as their
        // characters while a "<" in a post stays text and does not become markup.
        const QString text = DecodeHtmlEntities(post.S(QStringLiteral("text")));
        // Parsed before the "@" test, so a bad date also stops the rendering when the post itself
        // would be skipped.
        const QDateTime created = ParseFeedDate(post.S(QStringLiteral("created_at")));
        // These posts are left out and do not count towards MaxNewsPosts.
        if (text.startsWith(QLatin1Char('@')))
            continue;
        // Day, month and a two-digit year, in this order for each locale; only the separator
        // varies. The year is padded, so 2009 gives "09".
        const QString date =
            QString::number(created.date().day()) + separator +
            QString::number(created.date().month()) + separator +
            QStringLiteral("%1").arg(created.date().year() % 100, 2, 10, QLatin1Char('0'));
        // Both values go into one arg call, which fills the places in a single pass. With chained
        // calls, a "%2" inside a post, as in an encoded address, would be taken for the place of
        // the date.
        aHtml += QStringLiteral("<li> %1  <span id=date>%2</span> </li>")
                     .arg(Linkified(text.toHtmlEscaped()), date);
        ++shown;
    }
    aHtml += QStringLiteral("</ul></body></html>");
}

// ---- The frame ------------------------------------------------------------------------------

TfrmNews::TfrmNews(QWidget* parent)
    : QWidget(parent), HTMLViewer1(new QTextBrowser(this)), popNews(new QMenu(this))
{
    setObjectName(QStringLiteral("frmNews"));
    HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    HTMLViewer1->setFrameShape(QFrame::NoFrame);
    // Keeps the browser from loading a clicked link itself; the click still arrives as
    // anchorClicked, where the handler below decides.
    HTMLViewer1->setOpenLinks(false);
    HTMLViewer1->setOpenExternalLinks(false);
    HTMLViewer1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HTMLViewer1->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont font = HTMLViewer1->font();
    font.setFamily(QStringLiteral("serif"));
    // A font sized in pixels reports -1 and is left alone; 9 points become 8.
    if (font.pointSizeF() > 2)
        font.setPointSizeF(font.pointSizeF() - 1);
    HTMLViewer1->document()->setDefaultFont(font);
    HTMLViewer1->setPlainText(QStringLiteral("Loading the news.."));
    popNews->setObjectName(QStringLiteral("popNews"));
    RefreshNews1 = popNews->addAction(QStringLiteral("Refresh News..."));
    RefreshNews1->setObjectName(QStringLiteral("RefreshNews1"));
    connect(RefreshNews1, &QAction::triggered, this, [this] { StartNewsDownload(); });
    // For a scroll area the reported position is relative to the viewport, so the viewport has to
    // do the mapping.
    connect(HTMLViewer1, &QWidget::customContextMenuRequested, this, [this](const QPoint& aAt) {
        popNews->popup(HTMLViewer1->viewport()->mapToGlobal(aAt));
    });
    // Only web and mail addresses leave the page; a feed cannot make it open a file or run
    // anything.
    connect(HTMLViewer1, &QTextBrowser::anchorClicked, this, [](const QUrl& aUrl) {
        const QString scheme = aUrl.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("mailto"))
            ShellOpen(aUrl.toString());
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HTMLViewer1);
}

TfrmNews::~TfrmNews() = default;

void TfrmNews::HandleAppStartup()
{
    StartNewsDownload();
}

void TfrmNews::StartNewsDownload()
{
    // The flag belongs to the file and not to a frame, so one download runs at a time for all
    // frames. A request made meanwhile is dropped, not queued.
    if (NewsBusy)
        return;
    NewsBusy = true;
    auto* thread = new TGetNewsThread(this);
    // Connected before the start, so the thread object is deleted however soon it ends.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    {
        QMutexLocker lock(&RunningLock);
        RunningThreads().removeAll(nullptr);
        RunningThreads().append(thread);
    }
    thread->start(QThread::LowPriority);
}

bool TfrmNews::IsBusy()
{
    // Stays true after the thread has ended until the queued display step has run on the main
    // thread.
    return NewsBusy;
}

int& TfrmNews::TimeoutMs()
{
    // Milliseconds. The worker reads it at the start of run, so set it before starting a download.
    static int timeout = 10000;
    return timeout;
}

void TfrmNews::WaitForDownloads()
{
    QList<QPointer<TGetNewsThread>> threads;
    {
        QMutexLocker lock(&RunningLock);
        // Copied and cleared under the lock, then waited for without it. Call this on the main
        // thread, where deleteLater runs, so that a pointer stays valid between its test and
        // wait(). The display steps remain queued until the event loop runs.
        threads = RunningThreads();
        RunningThreads().clear();
    }
    for (const QPointer<TGetNewsThread>& thread : threads)
        if (thread)
            thread->wait();
}

// ---- The worker -----------------------------------------------------------------------------

TGetNewsThread::TGetNewsThread(TfrmNews* aFrame)
    : fFrame(aFrame), fLastPingDate(AppOptions ? AppOptions->LastPingDate : QDate())
{}

// Leaves its results in the fields for ShowDownloadedNews. The date of the last ping was copied by
// the constructor, so the options are not read on this thread.
void TGetNewsThread::run()
{
    try {
        TNewsRequest request = NewsRequestFor(QLatin1String(BuildId), fLastPingDate);
        request.TimeoutMs = TfrmNews::TimeoutMs();
        // True when the request has a ping address and the last ping was on another day; an unset
        // date differs from today, so it counts too. The display step then stores today's date.
        fPinged = !request.PingUrl.isEmpty() && QDate::currentDate() != fLastPingDate;
        QString feed;
        if (DownloadNews(feed, fIsThereNewVersion, fNewVersionAddress, request)) {
            try {
                RenderNewsHtml(feed, fData);
            } catch (const EJSONError&) {
                // Not JSON at all (a captive portal's page, say): nothing of it is shown.
                if (fData.isEmpty())
                    fData = CouldNotDownload;
            }
        } else {
            fData = CouldNotDownload;
        }
    } catch (...) {
        // The rendering ended early; what was built so far is shown.
        if (fData.isEmpty())
            fData = CouldNotDownload;
    }
    // Stands outside the try block and runs after a failure as well, because the step it queues is
    // what clears NewsBusy.
    ShowDownloadedNews();
}

void TGetNewsThread::ShowDownloadedNews()
{
    // The lambda captures copies because the thread object may be deleted before the main thread
    // gets to it. The frame, its widgets and the options are touched there alone.
    QMetaObject::invokeMethod(
        qApp,
        [frame = fFrame, data = fData, newer = fIsThereNewVersion, address = fNewVersionAddress,
         pinged = fPinged] {
            try {
                if (pinged && AppOptions)
                    AppOptions->LastPingDate = QDate::currentDate();
                if (frame) {
                    // The feed's dark grey text would vanish on a dark theme's background.
                    QString html = data;
                    const QColor text = frame->HTMLViewer1->palette().color(QPalette::Text);
                    // Light text means a dark theme. With white text, "#404040" becomes "#ffffff"
                    // throughout the page, in the list items and the links.
                    if (text.lightness() > 128)
                        html.replace(QLatin1String("#404040"), text.name());
                    frame->HTMLViewer1->setHtml(html);
                    // The panel is optional. Its address is updated along with its visibility, so
                    // it does not keep one from an earlier download.
                    if (QWidget* panel = frame->NewVersionGreenPanel) {
                        panel->setVisible(newer);
                        panel->setProperty("NewVersionAddress", address);
                        panel->setToolTip(address);
                    }
                    // Emitted after the page and the panel are up to date but while NewsBusy is
                    // still set, so a directly connected slot cannot start another download from
                    // here.
                    emit frame->NewsShown(newer);
                }
            } catch (...) {
                // Nothing of the news is worth a message.
            }
            // Placed after the catch so that an exception cannot leave it set, which would block
            // later downloads until the program ends.
            NewsBusy = false;
        },
        Qt::QueuedConnection);
}
