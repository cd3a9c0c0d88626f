// Velmor's folder search beside `grep -Rn` and `rg -n -L` on the same tree, the three
// interleaved run after run so that a busy machine weighs on them alike. Prints, per pattern, the
// median wall times, the medians of Velmor's per-run ratios to each tool and whether the goals
// hold: no slower than grep, within 2x ripgrep.
//
//   search_in_files_bench [--runs N] [--regex PATTERN | --word TEXT]... [FOLDER...]
//
// Without folders the tree is made in a temporary folder: a copy of /usr/share/doc, the system
// Python's library (a link, which all three follow) and a generated 8 MB HTML file with many
// tags per line. Without patterns a common word, a rare word, a regular expression, a
// case-insensitive one and a tag that the HTML file holds on every line are searched. Run it
// through bench/search_in_files.sh, which installs ripgrep when it is missing.
#include "Services/uSvcSearchResults.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>

namespace {

// Regex false means Text is matched literally, so its special characters lose their meaning. Case
// is always significant unless a regex starts with (?i), because TimeVelmor sets MatchCase for
// every pattern.
struct TPattern
{
    QString Text;
    bool Regex;
};

// Follows links and includes hidden files, to count what the searches cover: the default tree
// holds the Python library as a link, which would otherwise add nothing to the size.
qint64 SizeOf(const QStringList& aRoots, int& aFiles)
{
    qint64 size = 0;
    aFiles = 0;
    for (const QString& root : aRoots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            it.next();
            size += it.fileInfo().size();
            ++aFiles;
        }
    }
    return size;
}

// User plus system time accumulated so far, so callers subtract an earlier reading. RUSAGE_SELF
// sums all threads of this process; RUSAGE_CHILDREN covers children that have ended and been
// waited for, so the second reading has to come after the tool has finished.
double CpuMs(int aWho)
{
    rusage usage{};
    ::getrusage(aWho, &usage);
    // 1 s and 250000 us give 1000 + 250 = 1250 ms.
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Cpu can exceed Wall: four threads busy for 100 ms make 400 ms of Cpu.
struct TTimes
{
    double Wall; // ms
    double Cpu;  // ms of user and system time, all threads
};

// One run of a tool; aLines gets its output's line count.
TTimes TimeTool(const QString& aCommand, int& aLines)
{
    const double cpu = CpuMs(RUSAGE_CHILDREN);
    QTemporaryDir out;
    // The output goes to a real file because GNU grep stops at the first match when it sees
    // /dev/null as its output. It also keeps the reading of a pipe by this process out of the
    // measured time.
    const QString file = out.filePath(QStringLiteral("out"));
    QElapsedTimer timer;
    timer.start();
    // execute blocks until bash has ended. The wall time therefore includes starting bash, for
    // grep and rg alike. Messages about unreadable files are dropped, and the exit status is not
    // looked at.
    QProcess::execute(
        QStringLiteral("bash"),
        {QStringLiteral("-c"), aCommand + QStringLiteral(" 2>/dev/null > '") + file + "'"});
    // Both clocks are read before the output file is opened, so counting its lines costs the tool
    // nothing.
    const TTimes times{double(timer.nsecsElapsed()) / 1e6, CpuMs(RUSAGE_CHILDREN) - cpu};
    QFile f(file);
    // If the file can't be opened, aLines keeps the caller's value.
    if (f.open(QIODevice::ReadOnly)) {
        aLines = 0;
        // Reads 1 MiB at a time, so a large output is not held in memory whole.
        while (!f.atEnd())
            aLines += int(f.read(1 << 20).count('\n'));
    }
    return times;
}

// One run of Velmor's folder search, to the end of the hand-over to the result set.
TTimes TimeVelmor(const QString& aFolder, const TPattern& aPattern, int& aHits, QString& aStatus)
{
    TSearchSettings s;
    s.SearchType = stInDirectories;
    s.SearchStr = aPattern.Text;
    // Matches grep and rg, which are case-sensitive by default; a pattern's own (?i) is what turns
    // this off.
    s.MatchCase = true;
    s.UseRegularExpr = aPattern.Regex;
    s.Path = aFolder;
    s.Masks = QStringLiteral("*");
    s.Recursive = true;
    const double cpu = CpuMs(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    TSearchResults* results = SearchResultsService->StartSearch(s, false);
    // Each pass sleeps until an event arrives and then asks again, so the wait doesn't spin and
    // add CPU time to Velmor's figure.
    while (results->IsSearchInProgress())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Taken before the last processEvents, so events still queued at the end are handled outside
    // the measurement.
    const TTimes times{double(timer.nsecsElapsed()) / 1e6, CpuMs(RUSAGE_SELF) - cpu};
    QCoreApplication::processEvents();
    aHits = results->Count();
    aStatus = results->StatusText();
    return times;
}

// Sorts its own copy, leaving the caller's runs in order. An even count averages the middle two:
// 10, 1, 3, 2 sorts to 1, 2, 3, 10 and gives 2.5. Empty input gives 0, which is what the rg
// columns show when rg is missing.
double Median(std::vector<double> aValues)
{
    if (aValues.empty())
        return 0;
    std::sort(aValues.begin(), aValues.end());
    const size_t n = aValues.size();
    return n % 2 ? aValues[n / 2] : (aValues[n / 2 - 1] + aValues[n / 2]) / 2;
}

double Best(const std::vector<double>& aValues)
{
    return aValues.empty() ? 0 : *std::min_element(aValues.begin(), aValues.end());
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three fields: "0.50 0.40 0.30 1/200 1234" becomes "0.50 0.40 0.30".
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

// Makes one bash word of any text. Nothing can be escaped inside single quotes, so each quote
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
QString Quote(const QString& aText)
{
    return QStringLiteral("'") + QString(aText).replace("'", "'\\''") + QStringLiteral("'");
}

// An HTML page of about aSize bytes, the same on every run: table rows of many short tags.
void WriteHtml(const QString& aFileName, qint64 aSize)
{
    static const char* const words[] = {"alpha",   "bravo", "charlie", "delta", "echo",
                                        "foxtrot", "golf",  "hotel",   "india", "juliet"};
    static const char* const classes[] = {"name", "value", "type", "note", "link", "key"};
    QFile f(aFileName);
    if (!f.open(QIODevice::WriteOnly))
        return;
    // The fixed seed makes the page identical on every run, so timings can be compared between
    // runs.
    quint32 seed = 12345;
    // A linear congruential generator that wraps at 32 bits. Its low bits repeat after short
    // periods, so the lowest 8 are dropped, leaving values from 0 to 16777215.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    QByteArray page = "<!DOCTYPE html>\n<html><head><title>Generated</title></head><body>\n";
    // aSize is what remains to be produced, since each flush below subtracts what it wrote. The
    // page therefore overshoots by less than one row, plus the closing tags.
    while (page.size() < aSize) {
        QByteArray row = "<tr>";
        // 4 to 8 cells per row.
        const int cells = 4 + int(next() % 5);
        for (int c = 0; c < cells; ++c) {
            row += "<td class=\"";
            row += classes[next() % 6];
            row += "\"><code>";
            row += words[next() % 10];
            row += '_';
            row += QByteArray::number(next() % 1000);
            row += "</code> <span id=\"s";
            row += QByteArray::number(next() % 100000);
            row += "\">";
            row += words[next() % 10];
            row += "</span></td>";
        }
        row += "</tr>\n";
        page += row;
        if (page.size() > (1 << 20)) {
            f.write(page);
            aSize -= page.size();
            page.clear();
        }
    }
    page += "</body></html>\n";
    f.write(page);
}

// Answers an empty string when no python3.* folder exists; main then makes the tree without the
// link.
QString PythonLibrary()
{
    QStringList pythons = QDir(QStringLiteral("/usr/lib"))
                              .entryList({QStringLiteral("python3.*")}, QDir::Dirs, QDir::Name);
    return pythons.isEmpty() ? QString() : QStringLiteral("/usr/lib/") + pythons.last();
}

// grep's dialect for a pattern: ERE where it reads it as PCRE does, else PCRE.
QString GrepArguments(const TPattern& aPattern)
{
    if (!aPattern.Regex)
        return QStringLiteral("-F ") + Quote(aPattern.Text);
    QString text = aPattern.Text;
    QString flags = QStringLiteral("-E ");
    if (text.startsWith(QStringLiteral("(?i)"))) {
        text = text.mid(4);
        flags = QStringLiteral("-i -E ");
    }
    // Other (? groups, \d and backreferences go to PCRE. That branch passes the uncut pattern, as
    // PCRE reads (?i) itself: (?i)\d+ becomes -P '(?i)\d+'.
    if (text.contains(QStringLiteral("(?")) || text.contains(QStringLiteral("\\d")) ||
        text.contains(QRegularExpression(QStringLiteral("\\\\[1-9]"))))
        return QStringLiteral("-P ") + Quote(aPattern.Text);
    return flags + Quote(text);
}

QString RgArguments(const TPattern& aPattern)
{
    if (!aPattern.Regex)
        return QStringLiteral("-F ") + Quote(aPattern.Text);
    // rg's default engine reads (?i) and \d but has no lookaround or backreferences, so those
    // switch to PCRE2. The test for (?< also catches named groups, which PCRE2 reads as well.
    const bool pcre = aPattern.Text.contains(QStringLiteral("(?=")) ||
                      aPattern.Text.contains(QStringLiteral("(?!")) ||
                      aPattern.Text.contains(QStringLiteral("(?<")) ||
                      aPattern.Text.contains(QRegularExpression(QStringLiteral("\\\\[1-9]")));
    return (pcre ? QStringLiteral("-P ") : QString()) + QStringLiteral("-e ") +
           Quote(aPattern.Text);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: search_in_files_bench [--runs N] [--regex PATTERN | --word TEXT]... "
                 "[FOLDER...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    std::vector<TPattern> patterns;
    QStringList roots;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option given last, without its value, fails its own branch and falls through to the
        // "--" test, which prints the usage.
        const bool hasValue = i + 1 < args.size();
        if (a == QStringLiteral("--runs") && hasValue) {
            // toInt gives 0 for text that is no number, and max lifts that to 1, so there is at
            // least one run to take a median of.
            runs = std::max(1, args[++i].toInt());
        } else if (a == QStringLiteral("--regex") && hasValue) {
            patterns.push_back({args[++i], true});
        } else if (a == QStringLiteral("--word") && hasValue) {
            patterns.push_back({args[++i], false});
        } else if (a.startsWith(QStringLiteral("--"))) {
            return Usage();
        } else if (QFileInfo(a).isDir()) {
            // Made absolute because a relative link target would be resolved against the temporary
            // folder that holds the link.
            roots << QFileInfo(a).absoluteFilePath();
        } else {
            std::fprintf(stderr, "not a folder: %s\n", qPrintable(a));
            return Usage();
        }
    }
    if (patterns.empty()) {
        patterns = {
            {QStringLiteral("return"), false},
            {QStringLiteral("zipimport"), false},
            {QStringLiteral("def [a-z_]+\\(self"), true},
            {QStringLiteral("(?i)copyright"), true},
            {QStringLiteral("<code>"), false},
        };
    }

    // The folder Velmor searches: the roots themselves, or one folder of links to them.
    QTemporaryDir top;
    // Velmor's search takes a single path while grep and rg accept several, hence the folder of
    // links when there is more than one root.
    QString velmorFolder;
    if (roots.isEmpty()) {
        std::printf("making the tree in %s ...\n", qPrintable(top.path()));
        std::fflush(stdout);
        if (QFileInfo(QStringLiteral("/usr/share/doc")).isDir())
            QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("-r"), QStringLiteral("/usr/share/doc"),
                               top.filePath(QStringLiteral("doc"))});
        const QString python = PythonLibrary();
        if (!python.isEmpty())
            QFile::link(python, top.filePath(QDir(python).dirName()));
        WriteHtml(top.filePath(QStringLiteral("generated.html")), 8LL * 1024 * 1024);
        // From here on the made tree counts as the one root, so SizeOf and the tools' commands
        // cover the same folder as Velmor.
        roots << top.path();
        velmorFolder = top.path();
    } else if (roots.size() == 1) {
        velmorFolder = roots.first();
    } else {
        // The index keeps folders of the same name apart: /a/src and /b/src become src0 and src1.
        for (int i = 0; i < roots.size(); ++i)
            QFile::link(roots[i], top.filePath(QDir(roots[i]).dirName() + QString::number(i)));
        velmorFolder = top.path();
    }
    QString quoted;
    for (const QString& root : roots)
        quoted += " " + Quote(root);

    int files = 0;
    const qint64 size = SizeOf(roots, files);
    std::printf("searching %s: %.1f MB in %d files\n", qPrintable(roots.join(" + ")),
                double(size) / 1e6, files);
    std::printf("%d processors, load average %s; %d interleaved runs, medians\n",
                QThread::idealThreadCount(), qPrintable(LoadAverage()), runs);
    const bool haveRg = !QStandardPaths::findExecutable(QStringLiteral("rg")).isEmpty();
    if (!haveRg)
        std::printf("rg is missing: run bench/search_in_files.sh, which installs it\n");

    // TimeVelmor reaches the service through the global pointer, so it has to be set before the
    // first run.
    TSearchResultsService service;
    SearchResultsService = &service;

    std::printf("\n%-28s %9s %9s %9s %7s %7s  %s\n", "pattern", "velmor ms", "grep ms", "rg ms",
                "v/grep", "v/rg", "goals");
    // Held back until all patterns are done, so the table's rows stay together.
    QStringList details;
    bool allMet = true;
    for (const TPattern& p : patterns) {
        int hits = 0, grepLines = 0, rgLines = 0;
        QString status;
        const QString grepCmd = QStringLiteral("grep -Rn ") + GrepArguments(p) + quoted;
        // grep -R follows links, which rg does with -L. -uu makes rg search ignored and hidden
        // files too, as grep does.
        const QString rgCmd = QStringLiteral("rg -n -uu -L ") + RgArguments(p) + quoted;
        std::vector<double> velmors, greps, rgs, toGrep, toRg, cpuV, cpuGrep, cpuRg;
        for (int i = 0; i < runs; ++i) {
            const TTimes v = TimeVelmor(velmorFolder, p, hits, status);
            const TTimes g = TimeTool(grepCmd, grepLines);
            velmors.push_back(v.Wall);
            cpuV.push_back(v.Cpu);
            greps.push_back(g.Wall);
            cpuGrep.push_back(g.Cpu);
            // The ratio is taken within a run, where both sides met similar load. Velmor at 100,
            // 300, 110 ms against grep at 200, 600, 100 ms gives 0.5, 0.5 and 1.1, median 0.5: the
            // slow second run does no harm.
            toGrep.push_back(v.Wall / g.Wall);
            if (haveRg) {
                const TTimes r = TimeTool(rgCmd, rgLines);
                rgs.push_back(r.Wall);
                cpuRg.push_back(r.Cpu);
                toRg.push_back(v.Wall / r.Wall);
            }
        }
        const double vGrep = Median(toGrep);
        const double vRg = Median(toRg);
        // haveRg is tested because without rg the median ratio is 0, which would pass the 2.0
        // limit.
        const bool met = vGrep <= 1.0 && haveRg && vRg <= 2.0;
        allMet = allMet && met;
        // Slashes mark a regex; the cut at 28 characters fits the table's first column.
        const QString label = (p.Regex ? QStringLiteral("/") + p.Text + "/" : p.Text).left(28);
        std::printf("%-28s %9.0f %9.0f %9.0f %7.2f %7.2f  %s\n", qPrintable(label), Median(velmors),
                    Median(greps), Median(rgs), vGrep, vRg, met ? "met" : "missed");
        std::fflush(stdout);
        // Each arg fills the lowest-numbered marker left, so the calls have to stay in the order
        // of the numbers.
        details << QStringLiteral("%1: velmor %2 hits (%3); grep %4 lines; rg %5 lines; cpu ms "
                                  "velmor %6, grep %7, rg %8; best ms velmor %9, grep %10, rg %11")
                       .arg(label)
                       .arg(hits)
                       .arg(status)
                       .arg(grepLines)
                       .arg(rgLines)
                       .arg(Median(cpuV), 0, 'f', 0)
                       .arg(Median(cpuGrep), 0, 'f', 0)
                       .arg(Median(cpuRg), 0, 'f', 0)
                       .arg(Best(velmors), 0, 'f', 0)
                       .arg(Best(greps), 0, 'f', 0)
                       .arg(Best(rgs), 0, 'f', 0);
    }
    std::printf("\n");
    for (const QString& d : details)
        std::printf("%s\n", qPrintable(d));
    std::printf("\nload average now %s\n", qPrintable(LoadAverage()));
    std::printf("goals (at most 1.0x grep and within 2x rg, median ratios): %s\n",
                allMet ? "all met" : "some missed");
    // The service is a local of main, so the global is cleared before it is destroyed.
    SearchResultsService = nullptr;
    // Missed goals don't change the exit status; a script has to read the printed verdict.
    return 0;
}
