// "Reload last session" on the start page: a project and 20 Python files of a few hundred lines
// each, reopened by a click on the button, the last active document active again. Goal: under
// 1 s until every file is open and the window has drawn. Prints the median of 7 reloads.
#include "BenchIDE.h"

#include "Dialogs/uFrmWelcome.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcStartPage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One of these files, at index FileCount / 2, serves as the active document, so the count must be
// at least 1.
constexpr int FileCount = 20;
constexpr int Rounds = 7;

// Builds 3 header lines and 30 classes of 5 lines each, counting the blank ones: 153 lines. Only
// the docstring number differs between files.
QByteArray Module(int aIndex)
{
    QByteArray text = "\"\"\"Module " + QByteArray::number(aIndex) + ".\"\"\"\nimport os\n\n";
    for (int c = 0; c < 30; ++c) {
        text += "class Item" + QByteArray::number(c) + "(object):\n";
        text += "    def compute(self, value, factor=2):\n";
        text += "        result = [x * factor for x in range(value) if x % 3 == 0]\n";
        text += "        return sum(result) + len(os.sep)  # keep it small\n\n";
    }
    return text;
}

// Takes a copy, so sorting leaves the caller's round order alone. The list must not be empty; with
// 7 values index 3 is the middle one.
double Median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues[aValues.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    TBenchHome home;
    QApplication app(argc, argv);
    QTemporaryDir work;
    const QString project = work.filePath("project") + "/";
    QDir().mkpath(project);
    QStringList files;
    for (int i = 0; i < FileCount; ++i) {
        // Two digits padded with zero: module00.py to module19.py.
        const QString name = project + QStringLiteral("module%1.py").arg(i, 2, 10, QChar('0'));
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(Module(i)) < 0)
            return 1;
        files << name;
    }

    TBenchIDE ide(QSize(1200, 800));
    Drain(300);
    std::vector<double> wall, cpu;
    for (int round = 0; round < Rounds; ++round) {
        // The session as a shut-down records it, then everything closed but the start page.
        ProjectService->OpenProject(project, false);
        for (const QString& file : files)
            EditorService->Open(file, TOpenOptions());
        // Opens module10.py a second time to bring it to the front. Were module19.py, the last one
        // opened, left active, the check below could not tell a restored active document from the
        // last file loaded.
        EditorService->Open(files[FileCount / 2], TOpenOptions());
        // Must come before the closing below, while the files and the project are still there to
        // record.
        AppOptions->SessionOptions()->TakeSessionSnapshot();
        EditorService->CloseAllPages();
        ProjectService->CloseActiveProject();
        EditorService->Open(TStartPageService::PageName, TOpenOptions());
        // Lets the work left over from closing and from showing the start page run before the
        // timer starts.
        Drain(200);
        auto* page = qobject_cast<TStartPage*>(StartPageService->Page());
        if (!page)
            return 2;

        QElapsedTimer timer;
        timer.start();
        const double cpuStart = ThreadCpuMs();
        QTest::mouseClick(page->WelcomeFrame()->SpeedButton1, Qt::LeftButton);
        // Inside the timed span, so work the click leaves to the event loop counts too.
        Drain();
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(ThreadCpuMs() - cpuStart);
        int open = 0;
        for (const QString& file : files)
            open += EditorService->FindBuffer(file) != nullptr;
        const bool active = EditorService->HasActiveBuffer() &&
                            EditorService->ActiveBuffer()->FileName() == files[FileCount / 2];
        // An incomplete reload ends the run with code 3, so its short time never reaches the
        // medians.
        if (open != FileCount || !active || !ProjectService->ActiveProject()) {
            std::printf("round %d: %d of %d files open, active document %s, project %s\n", round,
                        open, FileCount, active ? "right" : "WRONG",
                        ProjectService->ActiveProject() ? "open" : "MISSING");
            return 3;
        }
        // The next round opens the project and the files anew, so it must not find them open
        // already.
        EditorService->CloseAllPages();
        ProjectService->CloseActiveProject();
        Drain(100);
    }
    const double median = Median(wall);
    std::printf("Reload last session: a project and %d files (%d lines each)\n", FileCount,
                int(Module(0).count('\n')));
    // The two medians are taken separately and can come from different rounds.
    std::printf("  wall %.0f ms, main-thread cpu %.0f ms (median of %d)\n", median, Median(cpu),
                Rounds);
    // Compares the unrounded median: 999.6 prints as 1000 ms and still meets the goal. A missed
    // goal leaves the exit code at 0.
    std::printf("goal: under 1000 ms -> %s\n", median < 1000 ? "met" : "NOT met");
    return 0;
}
