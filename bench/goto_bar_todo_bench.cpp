// The go-to bar and the to-do scan on a generated project of 100,000 files (100 folders of 1,000
// Python files; every tenth file holds two to-do comments), in the whole IDE on the offscreen
// platform. Reports, in main-thread CPU time:
// - for 3-letter fragments, the time from the go-to bar's delay timer firing to its drop-down
//   shown and painted (worst of three runs per fragment); goal under 30 ms;
// - for the to-do scan of the whole project on the scanner thread, the longest single piece of
//   main-thread work (one event's dispatch) from the project's load to the last entry listed;
//   goal no piece over 10 ms.
#include "BenchIDE.h"

#include "Dialogs/uFrmAwesomeBar.h"
#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcTodoList.h"
#include "Toolboxes/uTbxTodoList.h"

#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Folders = 100;
constexpr int FilesPerFolder = 1000;

int Generate(const QString& aRoot, int& aTodoFiles)
{
    int files = 0;
    for (int d = 0; d < Folders; ++d) {
        const QString folder = aRoot + QStringLiteral("/package_%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < FilesPerFolder; ++f, ++files) {
            QFile file(folder + QStringLiteral("/module_%1.py").arg(f));
            file.open(QIODevice::WriteOnly);
            if (f % 10 == 0) {
                file.write("import os\n# TODO: first thing\n\nx = 1  # FIXME: second thing\n");
                ++aTodoFiles;
            }
        }
    }
    return files;
}

double WallMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Measures the main thread's CPU time of every event dispatched from the event loop itself.
class TTimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* aReceiver, QEvent* aEvent) override
    {
        // Events of other threads' loops are not the main thread's work.
        if (!Measuring || fDepth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(aReceiver, aEvent);
        ++fDepth;
        // What the event is for, told before it is delivered: delivering may delete the receiver
        // (a deferred delete, a closed window).
        const bool todo = aReceiver == TodoListService || aReceiver->parent() == TodoListService ||
                          aReceiver == tbxTodolist ||
                          (tbxTodolist && aReceiver->parent() == tbxTodolist);
        const QString what = QStringLiteral("%1 %2 event %3")
                                 .arg(QString::fromLatin1(aReceiver->metaObject()->className()),
                                      aReceiver->objectName())
                                 .arg(int(aEvent->type()));
        const long faultsBefore = MinorFaults();
        const double start = ThreadCpuMs();
        const double wallStart = WallMs();
        const bool result = QApplication::notify(aReceiver, aEvent);
        const double spent = ThreadCpuMs() - start;
        const double wall = WallMs() - wallStart;
        const long faults = MinorFaults() - faultsBefore;
        // The to-do scan's own work: the service's reports and timers, the window's updates.
        if (todo) {
            TodoPieces.push_back(TPiece{spent, wall, faults, what});
            if (spent > LongestTodo) {
                LongestTodo = spent;
                LongestTodoWhat = what;
            }
        }
        if (spent > Longest) {
            Longest = spent;
            LongestWhat = what;
        }
        --fDepth;
        return result;
    }

    struct TPiece
    {
        double Cpu;
        double Wall;
        long Faults; // the main thread's page faults (fresh memory touched)
        QString What;
    };

    bool Measuring = false;
    std::vector<TPiece> TodoPieces;
    double Longest = 0;
    double LongestTodo = 0;
    QString LongestTodoWhat;
    QString LongestWhat;

private:
    static long MinorFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }

    int fDepth = 0;
};

// A fixed computation of about a fifth of a millisecond, the same every time: on a machine
// whose processor time is taken by others (a virtual machine's host among them), its longest
// run says how much a piece of work can be made to last by the machine alone.
double ControlPiece()
{
    volatile double sum = 0;
    for (int i = 1; i <= 60'000; ++i)
        sum = sum + 1.0 / i;
    return sum;
}

const char* Verdict(bool aPass)
{
    return aPass ? "PASS" : "FAIL";
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TBenchHome home;
    TTimedApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/project");
    int todoFiles = 0;
    const int generated = Generate(root, todoFiles);
    std::printf("generated %d files, %d with two to-do comments\n", generated, todoFiles);
    const double openStart = ThreadCpuMs();

    TBenchIDE ide(QSize(1200, 800));
    ProjectService->OpenProject(root, true);
    Drain();
    if (!ProjectService->ActiveProject()) {
        std::printf("the project did not open\n");
        return 1;
    }
    std::printf("IDE started and project opened: %.0f ms main-thread CPU\n",
                ThreadCpuMs() - openStart);

    // ---- Go-to bar ----
    auto* bar = new TAwesomeEdit(&ide.MainForm());
    bar->setGeometry(100, 4, 600, 26);
    bar->show();
    Drain();
    // The first search after the project (re)loads walks its tree past the ignore patterns once.
    const double walkStart = ThreadCpuMs();
    bar->Search(QStringLiteral("warm"));
    std::printf("go-to bar: first search after the project loaded %.1f ms (the tree's walk)\n",
                ThreadCpuMs() - walkStart);
    bool barPass = true;
    const char* fragments[] = {"odu", "_42", "e_9", "zzz"};
    for (const char* fragment : fragments) {
        double worst = 0;
        double searchMs = 0;
        std::size_t proposals = 0;
        for (int run = 0; run < 3; ++run) {
            bar->Popup()->hide();
            bar->setText(QString::fromLatin1(fragment));
            Drain();
            const double start = ThreadCpuMs();
            bar->DelayTimerFired();
            searchMs = std::max(searchMs, ThreadCpuMs() - start);
            if (bar->Popup()->isVisible())
                bar->Popup()->repaint();
            Drain();
            worst = std::max(worst, ThreadCpuMs() - start);
            proposals = bar->SearchResults().size();
        }
        const bool pass = worst < 30.0;
        barPass = barPass && pass;
        std::printf("go-to bar \"%s\": %zu proposals, timer to popup shown %.1f ms (goal < 30; "
                    "search and show %.1f ms): %s\n",
                    fragment, proposals, worst, searchMs, Verdict(pass));
    }
    bar->Popup()->hide();

    // ---- To-do scan ----
    TodoListService->RecognizedTokens = {QStringLiteral("TODO"), QStringLiteral("FIXME")};
    TodoListService->SetEnabled(true);
    tbxTodolist->SetToolBoxVisible(true);
    Drain(100);
    const int expected = todoFiles * 2;
    app.Longest = 0;
    app.LongestTodo = 0;
    app.Measuring = true;
    const double scanStart = ThreadCpuMs();
    // The project's load event as the to-do service hears it, from the event loop (the other
    // observers' work on a load is not the scan's, this is).
    QTimer::singleShot(0, TodoListService, [] {
        TodoListService->OnProjectEvent(ProjectService->ActiveProject(), peProjectLoaded);
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (tbxTodolist->Model()->rowCount() >= expected &&
            TodoListService->Deamon()->PendingOrders() == 0)
            loop.quit();
    });
    poll.start(20);
    std::vector<double> control;
    QTimer controlTimer;
    QObject::connect(&controlTimer, &QTimer::timeout, [&] {
        const double start = ThreadCpuMs();
        ControlPiece();
        control.push_back(ThreadCpuMs() - start);
    });
    controlTimer.start(5);
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    loop.exec();
    controlTimer.stop();
    app.Measuring = false;
    const double scanCpu = ThreadCpuMs() - scanStart;
    const int listed = tbxTodolist->Model()->rowCount();
    const bool todoPass = listed == expected && app.LongestTodo <= 10.0;
    std::printf("to-do scan: %d of %d entries listed, main thread %.0f ms in all, longest piece of "
                "the scan's own work %.1f ms (%s; goal <= 10): %s\n",
                listed, expected, scanCpu, app.LongestTodo, qPrintable(app.LongestTodoWhat),
                Verdict(todoPass));
    std::printf("  (longest piece of any main-thread work meanwhile: %.1f ms, %s)\n", app.Longest,
                qPrintable(app.LongestWhat));
    // The scan's pieces, longest first: CPU time of the main thread, and wall time beside it (on a
    // loaded machine the wall time holds the waits for a core too).
    std::vector<TTimedApplication::TPiece>& pieces = app.TodoPieces;
    std::sort(pieces.begin(), pieces.end(),
              [](const auto& aLeft, const auto& aRight) { return aLeft.Cpu > aRight.Cpu; });
    const auto over = std::count_if(pieces.begin(), pieces.end(),
                                    [](const auto& aPiece) { return aPiece.Cpu > 10.0; });
    std::printf(
        "  %zu pieces of the scan's work, %td over 10 ms CPU; median %.3f ms CPU; longest:\n",
        pieces.size(), over, pieces.empty() ? 0.0 : pieces[pieces.size() / 2].Cpu);
    for (std::size_t i = 0; i < std::min<std::size_t>(5, pieces.size()); ++i)
        std::printf("    %.1f ms CPU, %.1f ms wall, %ld page faults: %s\n", pieces[i].Cpu,
                    pieces[i].Wall, pieces[i].Faults, qPrintable(pieces[i].What));
    if (!pieces.empty()) {
        const auto longestWall = std::max_element(
            pieces.begin(), pieces.end(),
            [](const auto& aLeft, const auto& aRight) { return aLeft.Wall < aRight.Wall; });
        std::printf("  longest in wall time: %.1f ms wall, %.1f ms CPU: %s\n", longestWall->Wall,
                    longestWall->Cpu, qPrintable(longestWall->What));
    }
    if (!control.empty())
        std::printf("  control, the same fixed computation %zu times meanwhile: best %.2f ms, "
                    "median %.2f ms, longest %.2f ms main-thread CPU\n",
                    control.size(), *std::min_element(control.begin(), control.end()),
                    Percentile(control, 0.5), *std::max_element(control.begin(), control.end()));

    // The active file changes: its rows go bold, the last one's plain. Main-thread CPU time of
    // the window's update and the repaint that follows, over the whole list.
    const QString first = root + QStringLiteral("/package_7/module_10.py");
    const QString second = root + QStringLiteral("/package_93/module_990.py");
    std::vector<double> switches;
    for (int i = 0; i < 10; ++i) {
        EditorService->Open(i % 2 ? second : first, TOpenOptions());
        Drain();
        const double start = ThreadCpuMs();
        tbxTodolist->InvalidateVT();
        tbxTodolist->View()->viewport()->repaint();
        Drain();
        switches.push_back(ThreadCpuMs() - start);
    }
    const double switchWorst = *std::max_element(switches.begin(), switches.end());
    std::printf("to-do window: active file changed among %d rows: best %.2f ms, median %.2f ms, "
                "worst %.2f ms main-thread CPU (goal <= 10): %s\n",
                tbxTodolist->Model()->rowCount(),
                *std::min_element(switches.begin(), switches.end()), Percentile(switches, 0.5),
                switchWorst, Verdict(switchWorst <= 10.0));

    // An edit of a listed file: when the rescan's timer fires, its rows are replaced. The pieces
    // of main-thread work from the timer to the new row listed.
    EditorService->Open(first, TOpenOptions());
    Drain();
    TBufferPage* edited = EditorService->ActiveBuffer();
    edited->Memo()->GotoXY(1, 3, false);
    QTest::keyClicks(edited->Memo(), QStringLiteral("# TODO: typed"));
    Drain();
    app.TodoPieces.clear();
    app.LongestTodo = 0;
    app.Measuring = true;
    const double editStart = ThreadCpuMs();
    TodoListService->Timer()->setInterval(0);
    TodoListService->Timer()->start();
    QEventLoop editLoop;
    QTimer editPoll;
    QObject::connect(&editPoll, &QTimer::timeout, [&] {
        if (tbxTodolist->Model()->rowCount() == expected + 1 &&
            tbxTodolist->Model()->Pending() == 0)
            editLoop.quit();
    });
    editPoll.start(5);
    QTimer::singleShot(10'000, &editLoop, &QEventLoop::quit);
    editLoop.exec();
    app.Measuring = false;
    const bool editPass =
        tbxTodolist->Model()->rowCount() == expected + 1 && app.LongestTodo <= 10.0;
    std::printf("to-do rescan of an edited file among %d rows: main thread %.1f ms in all, longest "
                "piece %.2f ms CPU (%s; goal <= 10): %s\n",
                tbxTodolist->Model()->rowCount(), ThreadCpuMs() - editStart, app.LongestTodo,
                qPrintable(app.LongestTodoWhat), Verdict(editPass));
    TodoListService->SetEnabled(false);
    return barPass && todoPass && switchWorst <= 10.0 && editPass ? 0 : 1;
}
