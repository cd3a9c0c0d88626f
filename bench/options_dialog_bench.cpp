// Times the options dialog: opening it (goal: under 150 ms, the pages built only when shown), and
// OK after choosing another theme with 20 editors open, which restyles every one of them (goal:
// under 200 ms). Each figure is the median of several runs, in wall time and main-thread CPU.
#include "BenchIDE.h"
#include "Dialogs/uDlgOptions.h"
#include "Dialogs/uFrameOpt_Themes.h"
#include "Services/uGUIThemes.h"
#include "Services/uSvcEditor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TSample
{
    double WallMs;
    double CpuMs;
};

// Takes the middle wall time and the middle CPU time separately, so the two may come from
// different runs. Needs at least one sample, since an empty list has no middle element.
TSample Median(std::vector<TSample> aSamples)
{
    const auto middle = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // Nine runs give index 4, the fifth smallest; an even count would give the upper of the
        // two middle values.
        return v[v.size() / 2];
    };
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const TSample& s : aSamples) {
        wall.push_back(s.WallMs);
        cpu.push_back(s.CpuMs);
    }
    return {middle(wall), middle(cpu)};
}

// Three opening lines and 40 classes of four lines, blank ones included, make 163 lines. The index
// makes the modules differ.
QByteArray Module(int aIndex)
{
    QByteArray text = "\"\"\"Module " + QByteArray::number(aIndex) + ".\"\"\"\nimport os\n\n";
    for (int i = 0; i < 40; ++i)
        text += "class Item" + QByteArray::number(i) +
                ":\n    def value(self, x=" + QByteArray::number(i) +
                "):\n        return os.path.join(str(x), 'a')  # note\n\n";
    return text;
}

void Report(const char* aWhat, const TSample& aSample, double aGoalMs)
{
    // Only the wall time is held against the goal, and a time equal to it counts as not met.
    std::printf("%-52s %8.1f ms wall %8.1f ms cpu   goal < %.0f ms: %s\n", aWhat, aSample.WallMs,
                aSample.CpuMs, aGoalMs, aSample.WallMs < aGoalMs ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    TBenchHome home;
    QApplication app(argc, argv);
    TBenchIDE ide(QSize(1200, 800));
    // The dark theme, as a fresh settings folder gets it.
    QDir().mkpath(AppPaths.ThemesFolder);
    // Has to precede LoadFromDisk: the theme loop below looks for "dark" in the list and ends with
    // exit code 3 without it.
    QFile::copy(QStringLiteral(VELMOR_SOURCE_ROOT "/data/default_settings/themes/dark.theme.json"),
                AppPaths.ThemesFolder + "dark.theme.json");
    AppOptions->Themes()->LoadFromDisk();

    QTemporaryDir files;
    for (int i = 0; i < 20; ++i) {
        const QString name = files.filePath(QStringLiteral("module%1.py").arg(i));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write(Module(i));
        file.close();
        EditorService->Open(name, TOpenOptions());
    }
    Drain(300);
    int editors = 0;
    // Counts what is really open, so the heading shows it if a module failed to open.
    EditorService->ForEachBuffer([&editors](TBufferPage*) { ++editors; });
    std::printf("options dialog with %d open editors\n", editors);

    constexpr int runs = 9;
    std::vector<TSample> open;
    for (int i = 0; i < runs; ++i) {
        // Cleared in every run so that the dialog starts on its first page instead of a remembered
        // one.
        LastOptionPageID.clear();
        QElapsedTimer timer;
        timer.start();
        const double cpu = ThreadCpuMs();
        auto dialog = std::make_unique<TdlgOptions>(&ide.MainForm());
        dialog->show();
        Drain();
        // Taken after Drain, so that the first painting counts, and before reject, so that closing
        // and destroying the dialog do not.
        open.push_back({timer.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu});
        dialog->reject();
        dialog.reset();
        Drain();
    }
    Report("open the dialog (first page \"/Editor\")", Median(open), 150);

    std::vector<TSample> openThemes;
    std::vector<TSample> change;
    std::vector<TSample> choose;
    std::vector<TSample> ok;
    for (int i = 0; i < runs; ++i) {
        LastOptionPageID = QStringLiteral("/Editor/Themes");
        QElapsedTimer timer;
        timer.start();
        double cpu = ThreadCpuMs();
        auto dialog = std::make_unique<TdlgOptions>(&ide.MainForm());
        dialog->show();
        Drain();
        openThemes.push_back({timer.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu});
        auto* page = dialog->Page<TFrameOpt_Themes>();
        // Picks whichever theme is not current, so each run makes a real change: dark in one run,
        // the default in the next. Choosing the current theme again would not measure a switch.
        const QString target = AppOptions->Themes()->CurrentTheme()->DisplayName() == "dark"
                                   ? TIDEThemes::DefaultThemeName
                                   : QStringLiteral("dark");
        const QList<QListWidgetItem*> items = page->lbThemes->findItems(target, Qt::MatchExactly);
        if (items.isEmpty())
            return 3;
        // This timer runs on through OK, while okTimer below covers OK alone. If choosing takes 60
        // ms and OK 90 ms, the combined sample is about 150 ms.
        timer.restart();
        cpu = ThreadCpuMs();
        page->lbThemes->setCurrentItem(items.first());
        Drain();
        choose.push_back({timer.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu});
        QElapsedTimer okTimer;
        okTimer.start();
        const double okCpu = ThreadCpuMs();
        dialog->accept();
        Drain();
        ok.push_back({okTimer.nsecsElapsed() / 1e6, ThreadCpuMs() - okCpu});
        change.push_back({timer.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu});
        // Destroyed after the last reading, and before the next run makes its own dialog.
        dialog.reset();
        Drain();
    }
    Report("open the dialog on \"/Editor/Themes\"", Median(openThemes), 150);
    Report("  choosing the theme (restyles at once)", Median(choose), 200);
    Report("  OK (saves the settings and applies them)", Median(ok), 200);
    Report("choose another theme and OK (20 editors restyled)", Median(change), 200);

    // What OK spends on the disk: every settings file is written anew and synced.
    std::vector<TSample> save;
    // Saving is timed by itself because the OK figure above cannot be split. Wall time well above
    // CPU time here means the thread was mostly waiting.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = ThreadCpuMs();
        AppOptions->SaveToDisk();
        save.push_back({timer.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu});
    }
    const TSample saved = Median(save);
    // Printed directly because Report needs a goal and this part has none.
    std::printf("%-52s %8.1f ms wall %8.1f ms cpu   (part of OK)\n",
                "  of which saving the settings alone", saved.WallMs, saved.CpuMs);
    return 0;
}
