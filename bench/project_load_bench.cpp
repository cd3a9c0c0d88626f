// Opens a generated project of 100,000 files in 5,000 folders and reports the time until the
// project is loaded, the memory its item tree holds beyond the path text, and the time the
// watcher takes to set its watches and the longest it holds the event loop, next to the time of
// `find -type f` over the same tree. Goals: load within 3x find, under 100 bytes of tree per file
// beyond the path text, no watcher slice above 100 ms.
#include "Services/uProject.h"
#include "Services/uProjectFileTracker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int TopFolders = 50;
constexpr int SubFolders = 99; // 50 + 50 * 99 = 5,000 folders
constexpr int FilesPerFolder = 20;

double Ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

int Generate(const QString& aRoot)
{
    int files = 0;
    const auto fill = [&files](const QString& aFolder) {
        QDir().mkpath(aFolder);
        for (int f = 0; f < FilesPerFolder; ++f) {
            QFile file(aFolder + QStringLiteral("/module_%1.py").arg(f));
            file.open(QIODevice::WriteOnly);
            ++files;
        }
    };
    for (int t = 0; t < TopFolders; ++t) {
        const QString top = aRoot + QStringLiteral("/package_%1").arg(t);
        fill(top);
        for (int s = 0; s < SubFolders; ++s)
            fill(top + QStringLiteral("/sub_%1").arg(s));
    }
    return files;
}

double FindMs(const QString& aRoot)
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {aRoot, QStringLiteral("-type"), QStringLiteral("f")});
    find.waitForFinished(-1);
    return Ms(timer);
}

void TreeStats(const TProjectItemNode* aNode, qint64& aTextBytes, int& aFiles, int& aFolders)
{
    aTextBytes += aNode->FullPath().size() * qint64(sizeof(QChar));
    if (aNode->IsFile()) {
        ++aFiles;
        return;
    }
    ++aFolders;
    for (int i = 0; i < aNode->ChildCount(); ++i)
        TreeStats(aNode->ChildByIndex(i), aTextBytes, aFiles, aFolders);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/project");
    QElapsedTimer timer;
    timer.start();
    const int generated = Generate(root);
    std::printf("generated %d files in %d folders in %.0f ms\n", generated,
                TopFolders * (SubFolders + 1), Ms(timer));

    // Warm the caches for both, then take the best of three.
    FindMs(root);
    double findMs = 1e9;
    for (int i = 0; i < 3; ++i)
        findMs = std::min(findMs, FindMs(root));

    double loadMs = 1e9;
    std::unique_ptr<TIDEProject> project;
    size_t before = 0;
    size_t after = 0;
    for (int i = 0; i < 3; ++i) {
        project.reset();
        before = mallinfo2().uordblks;
        project = std::make_unique<TIDEProject>();
        timer.restart();
        project->LoadFromPath(root);
        loadMs = std::min(loadMs, Ms(timer));
        after = mallinfo2().uordblks;
    }
    qint64 text = 0;
    int files = 0;
    int folders = 0;
    TreeStats(project->Items()->TopNode(), text, files, folders);
    const double perFile = (double(after) - double(before) - double(text)) / files;

    TProjectFileTracker tracker;
    double longestSlice = 0;
    timer.restart();
    tracker.Track(project.get());
    double firstSlice = Ms(timer);
    longestSlice = firstSlice;
    while (tracker.SettingUp()) {
        QElapsedTimer slice;
        slice.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestSlice = std::max(longestSlice, Ms(slice));
    }
    const double watchMs = Ms(timer);

    std::printf("find -type f: %.0f ms\n", findMs);
    std::printf("load to peProjectLoaded: %.0f ms -> %.2fx find (goal < 3x) %s\n", loadMs,
                loadMs / findMs, loadMs < 3 * findMs ? "PASS" : "FAIL");
    std::printf("tree: %d files, %d folders, %.1f MB held, %.1f MB path text -> %.1f bytes per "
                "file beyond the text (goal < 100) %s\n",
                files, folders, double(after - before) / 1048576, double(text) / 1048576, perFile,
                perFile < 100 ? "PASS" : "FAIL");
    std::printf("watches: %d set in %.0f ms; longest hold of the event loop %.1f ms (goal < "
                "100) %s\n",
                tracker.WatchCount(), watchMs, longestSlice, longestSlice < 100 ? "PASS" : "FAIL");
    tracker.StopTracking(project.get());
    return 0;
}
