// Instantiates a project template of 1,000 files (in 50 folders, 2 KB each) into a fresh folder
// through the item service, with the whole IDE running, and reports the time until the project
// is open, the longest the event loop went without running a 10 ms timer while the copy ran,
// and `cp -r` over the same content. Goals: under 1 s for the whole instantiation; the event loop
// keeps running during the copy (a progress window shows when it takes longer than 300 ms).
#include "BenchIDE.h"
#include "Services/uProject.h"
#include "Services/uSvcIDEItems.h"
#include "Services/uSvcProjects.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Folders = 50;
constexpr int FilesPerFolder = 20;
constexpr int Rounds = 5;

double Ms(qint64 aNs)
{
    return double(aNs) / 1e6;
}

void Generate(const QString& aTemplate)
{
    QDir().mkpath(aTemplate);
    QFile ini(aTemplate + QStringLiteral("/template.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[General]\nKind=project\nName=Bench\nCategory=projects\nDefaultTargetName=p\n");
    ini.close();
    const QByteArray body(2048, 'x');
    for (int d = 0; d < Folders; ++d) {
        const QString folder = aTemplate + QStringLiteral("/__content/pkg_%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < FilesPerFolder; ++f) {
            QFile file(folder + QStringLiteral("/module_%1.py").arg(f));
            file.open(QIODevice::WriteOnly);
            file.write(body);
        }
    }
}

double CpMs(const QString& aFrom, const QString& aTo)
{
    QElapsedTimer timer;
    timer.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-r"), aFrom, aTo});
    cp.waitForFinished(-1);
    return Ms(timer.nsecsElapsed());
}

} // namespace

int main(int argc, char** argv)
{
    TBenchHome home;
    QApplication app(argc, argv);
    TBenchIDE ide(QSize(1200, 800));
    QTemporaryDir work;
    const QString templateFolder = AppPaths.FileTemplatesFolder + QStringLiteral("bench");
    Generate(templateFolder);
    IDEItemService->Refresh();
    TTemplateItem* bench = nullptr;
    for (int i = 0; i < IDEItemService->TemplateCount(); ++i)
        if (IDEItemService->Templates(i)->DisplayName == QLatin1String("Bench"))
            bench = IDEItemService->Templates(i);
    if (!bench) {
        std::fprintf(stderr, "the bench template was not found\n");
        return 1;
    }

    double best = 1e9, worstGap = 0, bestCp = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const QString target = work.filePath(QStringLiteral("project_%1").arg(round));
        // The gap between two runs of a 10 ms timer says how long the event loop was held.
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        tick.start(10);
        Drain();
        sinceTick.start();
        QElapsedTimer timer;
        timer.start();
        bench->TargetFullPath = target;
        bench->Instantiniate();
        const qint64 elapsed = timer.nsecsElapsed();
        tick.stop();
        if (!ProjectService->ActiveProject() ||
            !QFile::exists(target + QStringLiteral("/pkg_49/module_19.py"))) {
            std::fprintf(stderr, "the project was not created\n");
            return 1;
        }
        best = std::min(best, Ms(elapsed));
        worstGap = std::max(worstGap, Ms(gap));
        bestCp = std::min(bestCp, CpMs(templateFolder + QStringLiteral("/__content"),
                                       work.filePath(QStringLiteral("cp_%1").arg(round))));
        ProjectService->CloseActiveProjectAtShutDown();
    }
    std::printf("project template, %d files in %d folders (best of %d):\n",
                Folders * FilesPerFolder, Folders, Rounds);
    std::printf("  instantiate and open: %8.1f ms   (goal < 1000 ms)\n", best);
    std::printf("  longest event-loop gap during it: %8.1f ms\n", worstGap);
    std::printf("  cp -r of the content: %8.1f ms   ratio %.1fx\n", bestCp, best / bestCp);
    return best < 1000 ? 0 : 2;
}
