// Searches /usr/include and Python's standard library (what exists of them here) for a fixed
// word and for a regular expression with Velmor's folder search, and times `grep -Rn` and
// `rg -n` over the same folders, the three interleaved run after run so that a busy machine
// weighs on them alike. Prints the size searched, the machine's load, the median times side by
// side and the medians of Velmor's per-run ratios. Goals: no slower than grep; within 2x
// ripgrep. Run it through bench/search_in_files.sh, which installs ripgrep when it is missing;
// an argument sets the number of runs (default 7).
#include "Services/uSvcSearchResults.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

namespace {

int Runs = 7;

QStringList Roots()
{
    QStringList roots;
    if (QFileInfo(QStringLiteral("/usr/include")).isDir())
        roots << QStringLiteral("/usr/include");
    // The system interpreter's library alone: a private interpreter's folder holds its
    // site-packages too.
    QStringList pythons = QDir(QStringLiteral("/usr/lib"))
                              .entryList({QStringLiteral("python3.*")}, QDir::Dirs, QDir::Name);
    if (!pythons.isEmpty())
        roots << QStringLiteral("/usr/lib/") + pythons.last();
    return roots;
}

qint64 SizeOf(const QStringList& aRoots, int& aFiles)
{
    qint64 size = 0;
    aFiles = 0;
    for (const QString& root : aRoots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            size += it.fileInfo().size();
            ++aFiles;
        }
    }
    return size;
}

struct TTimes
{
    double Wall; // ms
    double Cpu;  // ms of user and system time, all threads
};

double CpuMs(int aWho)
{
    rusage usage{};
    ::getrusage(aWho, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One run; aLines gets the output's line count.
TTimes TimeTool(const QString& aCommand, int& aLines)
{
    const double cpu = CpuMs(RUSAGE_CHILDREN);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("out"));
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(
        QStringLiteral("bash"),
        {QStringLiteral("-c"), aCommand + QStringLiteral(" 2>/dev/null > '") + file + "'"});
    const TTimes times{double(timer.nsecsElapsed()) / 1e6, CpuMs(RUSAGE_CHILDREN) - cpu};
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    aLines = int(f.readAll().count('\n'));
    return times;
}

// One run.
TTimes TimeVelmor(const QString& aFolder, const QString& aText, bool aRegex, int& aHits,
                  QString& aStatus)
{
    TSearchSettings s;
    s.SearchType = stInDirectories;
    s.SearchStr = aText;
    s.MatchCase = true;
    s.UseRegularExpr = aRegex;
    s.Path = aFolder;
    s.Masks = QStringLiteral("*");
    s.Recursive = true;
    const double cpu = CpuMs(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    TSearchResults* results = SearchResultsService->StartSearch(s, false);
    while (results->IsSearchInProgress())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const TTimes times{double(timer.nsecsElapsed()) / 1e6, CpuMs(RUSAGE_SELF) - cpu};
    QCoreApplication::processEvents();
    aHits = results->Count();
    aStatus = results->StatusText();
    return times;
}

double Median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    const size_t n = aValues.size();
    return n % 2 ? aValues[n / 2] : (aValues[n / 2 - 1] + aValues[n / 2]) / 2;
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

QString Quote(const QString& aText)
{
    return QStringLiteral("'") + QString(aText).replace("'", "'\\''") + QStringLiteral("'");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        Runs = std::max(1, std::atoi(argv[1]));
    const QStringList roots = Roots();
    if (roots.isEmpty()) {
        std::printf("nothing to search on this machine\n");
        return 1;
    }
    int files = 0;
    const qint64 size = SizeOf(roots, files);
    std::printf("searching %s: %.1f MB in %d files\n", qPrintable(roots.join(" + ")),
                double(size) / 1e6, files);
    std::printf("%d processors, load average %s; %d interleaved runs, medians\n",
                QThread::idealThreadCount(), qPrintable(LoadAverage()), Runs);

    // One folder for the folder search: links to the roots, which the walk follows.
    QTemporaryDir top;
    for (const QString& root : roots)
        QFile::link(root,
                    top.filePath(QDir(root).dirName() + QString::number(roots.indexOf(root))));

    const bool haveRg = !QStandardPaths::findExecutable(QStringLiteral("rg")).isEmpty();
    QString quoted;
    for (const QString& root : roots)
        quoted += " " + Quote(root);

    TSearchResultsService service;
    SearchResultsService = &service;

    struct
    {
        const char* label;
        QString text;
        bool regex;
    } cases[] = {
        {"word", QStringLiteral("memcpy"), false},
        {"regex", QStringLiteral("mem(cpy|set)\\s*\\("), true},
    };
    // Wall times decide the goals; CPU times (all threads) show the work done.
    std::printf("\n%-6s %12s %12s %12s %10s %10s\n", "", "velmor ms", "grep ms", "rg ms", "v/grep",
                "v/rg");
    bool ok = true;
    for (const auto& c : cases) {
        int hits = 0, grepLines = 0, rgLines = 0;
        QString status;
        const QString grepCmd =
            QStringLiteral("grep -Rn ") + (c.regex ? "-E " : "-F ") + Quote(c.text) + quoted;
        const QString rgCmd =
            QStringLiteral("rg -n -uu -L ") + (c.regex ? "" : "-F ") + Quote(c.text) + quoted;
        std::vector<double> velmors, greps, rgs, toGrep, toRg, cpuV, cpuGrep, cpuRg;
        for (int i = 0; i < Runs; ++i) {
            const TTimes v = TimeVelmor(top.path(), c.text, c.regex, hits, status);
            const TTimes g = TimeTool(grepCmd, grepLines);
            velmors.push_back(v.Wall);
            cpuV.push_back(v.Cpu);
            greps.push_back(g.Wall);
            cpuGrep.push_back(g.Cpu);
            toGrep.push_back(v.Wall / g.Wall);
            if (haveRg) {
                const TTimes r = TimeTool(rgCmd, rgLines);
                rgs.push_back(r.Wall);
                cpuRg.push_back(r.Cpu);
                toRg.push_back(v.Wall / r.Wall);
            }
        }
        const double velmor = Median(velmors);
        const double grep = Median(greps);
        const double rg = haveRg ? Median(rgs) : 0;
        const double vGrep = Median(toGrep);
        const double vRg = haveRg ? Median(toRg) : 0;
        std::printf("%-6s %12.0f %12.0f %12.0f %10.2f %10.2f\n", c.label, velmor, grep, rg, vGrep,
                    vRg);
        std::printf("  cpu  %12.0f %12.0f %12.0f\n", Median(cpuV), Median(cpuGrep),
                    haveRg ? Median(cpuRg) : 0.0);
        std::printf("       velmor %d hits (%s); grep %d lines; rg %d lines\n", hits,
                    qPrintable(status), grepLines, rgLines);
        std::printf("       v/grep per run:");
        for (double r : toGrep)
            std::printf(" %.2f", r);
        std::printf("\n       v/rg per run:  ");
        for (double r : toRg)
            std::printf(" %.2f", r);
        std::printf("\n");
        ok = ok && vGrep <= 1 && (!haveRg || vRg <= 2);
    }
    std::printf("\nload average now %s\n", qPrintable(LoadAverage()));
    std::printf("goals (median ratios: no slower than grep, within 2x rg): %s%s\n",
                ok ? "met" : "NOT met",
                haveRg ? "" : " (rg missing: run bench/search_in_files.sh)");
    SearchResultsService = nullptr;
    return 0;
}
