// Searches /usr/include and Python's standard library (what exists of them here) for a fixed
// word and for a regular expression with Velmor's folder search, and times `grep -rn` and
// `rg -n` over the same folders in the same run. Prints the size searched, the three times side
// by side and Velmor's ratios. Goals: no slower than grep; within 2x ripgrep. Run it through
// bench/search_in_files.sh, which installs ripgrep when it is missing.
#include "Services/uSvcSearchResults.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Runs = 3;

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

// Best of Runs, in ms; aLines gets the output's line count.
double TimeTool(const QString& aCommand, int& aLines)
{
    double best = 1e18;
    for (int i = 0; i < Runs; ++i) {
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("out"));
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral("-c"), aCommand + QStringLiteral(" > '") + file + "'"});
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        aLines = int(f.readAll().count('\n'));
    }
    return best;
}

double TimeVelmor(const QString& aFolder, const QString& aText, bool aRegex, int& aHits,
                  QString& aStatus)
{
    double best = 1e18;
    for (int i = 0; i < Runs; ++i) {
        TSearchSettings s;
        s.SearchType = stInDirectories;
        s.SearchStr = aText;
        s.MatchCase = true;
        s.UseRegularExpr = aRegex;
        s.Path = aFolder;
        s.Masks = QStringLiteral("*");
        s.Recursive = true;
        QElapsedTimer timer;
        timer.start();
        TSearchResults* results = SearchResultsService->StartSearch(s, false);
        while (results->IsSearchInProgress())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
        aHits = results->Count();
        aStatus = results->StatusText();
    }
    return best;
}

QString Quote(const QString& aText)
{
    return QStringLiteral("'") + QString(aText).replace("'", "'\\''") + QStringLiteral("'");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList roots = Roots();
    if (roots.isEmpty()) {
        std::printf("nothing to search on this machine\n");
        return 1;
    }
    int files = 0;
    const qint64 size = SizeOf(roots, files);
    std::printf("searching %s: %.1f MB in %d files\n", qPrintable(roots.join(" + ")),
                double(size) / 1e6, files);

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
    std::printf("\n%-6s %12s %12s %12s %10s %10s\n", "", "velmor ms", "grep ms", "rg ms", "v/grep",
                "v/rg");
    bool ok = true;
    for (const auto& c : cases) {
        int hits = 0, grepLines = 0, rgLines = 0;
        QString status;
        const double velmor = TimeVelmor(top.path(), c.text, c.regex, hits, status);
        const QString grepCmd =
            QStringLiteral("grep -Rn ") + (c.regex ? "-E " : "-F ") + Quote(c.text) + quoted;
        const double grep = TimeTool(grepCmd, grepLines);
        double rg = 0;
        if (haveRg)
            rg = TimeTool(QStringLiteral("rg -n -uu -L ") + (c.regex ? "" : "-F ") + Quote(c.text) +
                              quoted,
                          rgLines);
        std::printf("%-6s %12.0f %12.0f %12.0f %10.2f %10.2f\n", c.label, velmor, grep, rg,
                    velmor / grep, haveRg ? velmor / rg : 0.0);
        std::printf("       velmor %d hits (%s); grep %d lines; rg %d lines\n", hits,
                    qPrintable(status), grepLines, rgLines);
        ok = ok && velmor <= grep && (!haveRg || velmor <= 2 * rg);
    }
    std::printf("\ngoals (no slower than grep, within 2x rg): %s%s\n", ok ? "met" : "NOT met",
                haveRg ? "" : " (rg missing: run bench/search_in_files.sh)");
    SearchResultsService = nullptr;
    return 0;
}
