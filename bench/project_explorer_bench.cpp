// The project explorer on a generated project of 100,000 files (4,500 folders of 20 files and one
// folder of 10,000), in the whole IDE on the offscreen platform. Reports, in main-thread CPU time:
// the explorer's first show of the project, the expansion of the 10,000-file folder, and the
// explorer's rebuild after 1,000 files were added outside the IDE (the watcher's real event), with
// the project's own rescan beside it; and the bytes the explorer's model holds per node it made.
// Goals: first show and expand under 50 ms, the rebuild under 100 ms and no piece of it over
// 50 ms, under 64 bytes per node beyond the name.
#include "BenchIDE.h"

#include "Services/uProject.h"
#include "Services/uSvcProjects.h"
#include "Toolboxes/uTbxProjectExplorer.h"

#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>

#include <malloc.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int TopFolders = 50;
constexpr int SubFolders = 89; // 50 + 50 * 89 = 4,500 folders of 20 files
constexpr int FilesPerFolder = 20;
constexpr int BigFolderFiles = 10'000;
constexpr int ChangedFiles = 1'000;

void Touch(const QString& aPath)
{
    QFile file(aPath);
    file.open(QIODevice::WriteOnly);
}

int Generate(const QString& aRoot)
{
    int files = 0;
    const auto fill = [&files](const QString& aFolder, int aCount) {
        QDir().mkpath(aFolder);
        for (int f = 0; f < aCount; ++f, ++files)
            Touch(aFolder + QStringLiteral("/module_%1.py").arg(f));
    };
    for (int t = 0; t < TopFolders; ++t) {
        const QString top = aRoot + QStringLiteral("/package_%1").arg(t);
        fill(top, FilesPerFolder);
        for (int s = 0; s < SubFolders; ++s)
            fill(top + QStringLiteral("/sub_%1").arg(s), FilesPerFolder);
    }
    fill(aRoot + QStringLiteral("/big"), BigFolderFiles);
    return files;
}

QModelIndex ChildByCaption(const QAbstractItemModel* aModel, const QModelIndex& aParent,
                           const QString& aCaption)
{
    for (int i = 0; i < aModel->rowCount(aParent); ++i)
        if (aModel->index(i, 0, aParent).data().toString() == aCaption)
            return aModel->index(i, 0, aParent);
    return QModelIndex();
}

const char* Verdict(bool aPass)
{
    return aPass ? "PASS" : "FAIL";
}

} // namespace

int main(int argc, char** argv)
{
    TBenchHome home;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/project");
    const int generated = Generate(root);
    std::printf("generated %d files\n", generated);

    TBenchIDE ide(QSize(1200, 800));
    TtbxProjectExplorer* explorer = tbxProjectExplorer;
    explorer->SetToolBoxVisible(true);
    Drain(200);
    TProjectExplorerTREE* tree = explorer->fVT;
    ProjectExplorer::TProjectExplorerModel* model = tree->Model();

    ProjectService->OpenProject(root, true);
    Drain();
    TIDEProject* project = ProjectService->ActiveProject();
    if (!project) {
        std::printf("the project did not open\n");
        return 1;
    }

    // First show: the roots made again for the loaded project and painted (best of five).
    double firstShow = 1e9;
    for (int i = 0; i < 5; ++i) {
        const double start = ThreadCpuMs();
        explorer->RebuildTree();
        tree->viewport()->repaint();
        firstShow = std::min(firstShow, ThreadCpuMs() - start);
    }

    // The 10,000-file folder: the model's nodes alone, then the view's expansion and paint.
    const QModelIndex top = model->index(0, 0, {});
    const QModelIndex big = ChildByCaption(model, top, QStringLiteral("big"));
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    const size_t nodesBefore = model->NodeCount();
    double start = ThreadCpuMs();
    model->fetchMore(big);
    const double fetchMs = ThreadCpuMs() - start;
    const size_t after = mallinfo2().uordblks;
    const size_t made = model->NodeCount() - nodesBefore;
    const double perNode = made ? (double(after) - double(before)) / double(made) : 0;
    start = ThreadCpuMs();
    tree->expand(big);
    tree->viewport()->repaint();
    const double expandMs = fetchMs + ThreadCpuMs() - start;
    // And once more through the view alone, after a rebuild.
    explorer->RebuildTree();
    tree->collapse(ChildByCaption(model, model->index(0, 0, {}), QStringLiteral("big")));
    start = ThreadCpuMs();
    tree->expand(ChildByCaption(model, model->index(0, 0, {}), QStringLiteral("big")));
    tree->viewport()->repaint();
    const double expandViewMs = ThreadCpuMs() - start;
    Drain();

    // 1,000 files added outside; the watcher's event rescans and the explorer rebuilds, with the
    // big folder expanded.
    int events = 0;
    double longestHold = 0;
    struct TCounter : TCustom_ProjectEventObserver
    {
        int* Events;
        void OnProjectEvent(TIDEProject*, TProjectEventType aEvent, void*) override
        {
            if (aEvent == peSomethingChangedOnDisk)
                ++*Events;
        }
    } counter;
    counter.Events = &events;
    ProjectService->RegisterEventObserver(&counter);
    for (int i = 0; i < ChangedFiles; ++i)
        Touch(root + QStringLiteral("/big/added_%1.py").arg(i));
    QElapsedTimer waited;
    waited.start();
    while (events == 0 && waited.elapsed() < 20000) {
        const double slice = ThreadCpuMs();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        longestHold = std::max(longestHold, ThreadCpuMs() - slice);
    }
    ProjectService->UnRegisterEventObserver(&counter);
    const QModelIndex bigNow = ChildByCaption(model, model->index(0, 0, {}), QStringLiteral("big"));
    const int visibleBig = model->rowCount(bigNow);
    // The explorer's own part of that event, measured alone (best of five), and the project's
    // rescan, which the project service runs first.
    double rebuild = 1e9;
    for (int i = 0; i < 5; ++i) {
        start = ThreadCpuMs();
        explorer->RebuildTree();
        tree->viewport()->repaint();
        rebuild = std::min(rebuild, ThreadCpuMs() - start);
    }
    start = ThreadCpuMs();
    project->Items()->Rescan();
    const double rescan = ThreadCpuMs() - start;
    explorer->RebuildTree();

    std::printf("first show of the project: %.1f ms (goal < 50) %s\n", firstShow,
                Verdict(firstShow < 50));
    std::printf("expand a folder of %d files: %.1f ms (model %.1f ms); through the view alone "
                "%.1f ms (goal < 50) %s\n",
                BigFolderFiles, expandMs, fetchMs, expandViewMs,
                Verdict(expandMs < 50 && expandViewMs < 50));
    std::printf("model: %zu nodes made for the folder, %.1f bytes each, names not copied (goal "
                "< 64) %s\n",
                made, perNode, Verdict(perNode < 64));
    std::printf("after %d files added outside: the watcher's event %s, %d rows in the folder; "
                "explorer rebuild %.1f ms in one piece (goals < 100 and < 50 per piece) %s\n",
                ChangedFiles, events ? "came" : "DID NOT COME", visibleBig, rebuild,
                Verdict(events && visibleBig == BigFolderFiles + ChangedFiles && rebuild < 50));
    std::printf("beside it, the project service's rescan of %d files: %.1f ms in one piece; the "
                "longest hold of the event loop while the event came: %.1f ms\n",
                generated + ChangedFiles, rescan, longestHold);
    ProjectService->CloseActiveProjectAtShutDown();
    return 0;
}
