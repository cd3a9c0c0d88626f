// The Python shells as typed into: the whole IDE, a shell page of each kind, keys sent to the
// real console.
//
// 1. Round trip: from the Enter that ends "1+1" to "2" and the next prompt shown.
//    Goals (median): internal shell under 5 ms, external shell (machine Python) under 30 ms.
// 2. A million lines printed by each shell, written at once and as a million print() calls: the
//    characters shown per second from the Enter that runs it to the next prompt (goal: 20 MB/s or
//    better), and the longest the main thread went without handling its events meanwhile (goal: no
//    stall over 50 ms), seen by a 1 ms timer. The internal shell's interpreter runs on the main
//    thread: its stall is the longest stretch of Python between two turns of the window.
#include "BenchIDE.h"

#include "Debugger/uSvcDebugger.h"
#include "Editor/CustomShell.h"
#include "Platform/uCommandLine.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcPythonShells.h"
#include "Utils/uPythonProcess.h"
#include "support/PythonTestSupport.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues.empty() ? -1 : aValues[aValues.size() / 2];
}

TceCustomShell* OpenShell(const QString& aName)
{
    EditorService->Open(aName, TOpenOptions());
    auto* page =
        qobject_cast<TShellPageBase*>(EditorService->ActiveEditor()->PageMaster()->ActivePage());
    if (!page)
        return nullptr;
    page->Shell()->setFocus();
    Drain();
    return page->Shell();
}

// Types aLine and times the Enter until the console takes input again.
double EnterMs(TceCustomShell* aShell, const QString& aLine)
{
    QTest::keyClicks(aShell, aLine);
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(aShell, Qt::Key_Return);
    while (aShell->Busy)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return double(timer.nsecsElapsed()) / 1e6;
}

void RoundTrip(const char* aLabel, TceCustomShell* aShell, double aGoalMs)
{
    for (int i = 0; i < 5; ++i)
        EnterMs(aShell, QStringLiteral("1+1"));
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        times.push_back(EnterMs(aShell, QStringLiteral("1+1")));
        Drain();
    }
    const bool shown = aShell->AllText().endsWith(QStringLiteral("1+1\n2\n>>> "));
    std::printf("%-16s 1+1 Enter to result: median %.2f ms, max %.2f ms (goal < %.0f ms): %s%s\n",
                aLabel, Median(times), *std::max_element(times.begin(), times.end()), aGoalMs,
                Median(times) < aGoalMs ? "met" : "MISSED", shown ? "" : " (result not shown!)");
}

// Times the Enter on aLine (typed after the untimed aSetUp lines) that makes the shell show
// aCharacters characters, watching the main thread with a 1 ms timer meanwhile.
double TimedOutput(TceCustomShell* aShell, const char* aLabel, const QStringList& aSetUp,
                   const QString& aLine, qint64 aCharacters, double aGoalMBs)
{
    for (const QString& line : aSetUp)
        EnterMs(aShell, line);
    Drain();
    qint64 longestGapNs = 0;
    double longestCpuMs = 0;
    QElapsedTimer sinceTick;
    double cpuAtTick = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        const double cpu = ThreadCpuMs();
        longestCpuMs = std::max(longestCpuMs, cpu - cpuAtTick);
        cpuAtTick = cpu;
        sinceTick.restart();
    });
    QTest::keyClicks(aShell, aLine);
    sinceTick.start();
    cpuAtTick = ThreadCpuMs();
    ticker.start();
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(aShell, Qt::Key_Return);
    while (aShell->Busy)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ticker.stop();
    const double mbPerSecond = double(aCharacters) / 1e6 / seconds;
    const bool ended = aShell->AllText().endsWith(QStringLiteral("\n999999\n>>> "));
    std::printf("%s (%.1f MB): %.0f ms, %.1f MB/s (goal >= %.0f): %s%s\n", aLabel,
                double(aCharacters) / 1e6, seconds * 1e3, mbPerSecond, aGoalMBs,
                mbPerSecond >= aGoalMBs ? "met" : "MISSED", ended ? "" : " (last line not shown!)");
    // The machine is shared: a wall-clock gap also holds the time other processes had the CPU;
    // the main thread's own CPU time between two ticks is the work it did without a break.
    std::printf(
        "  longest main-thread stall: %.1f ms of its own CPU time (goal <= 50): %s; "
        "longest wall-clock gap between ticks %.1f ms; lines kept %d (the cap %d and the prompt)\n",
        longestCpuMs, longestCpuMs <= 50 ? "met" : "MISSED", double(longestGapNs) / 1e6,
        aShell->LineCount(), aShell->MaxLines);
    return seconds;
}

void MillionLines(TceCustomShell* aShell, const char* aShellName)
{
    qint64 characters = 0;
    for (int i = 0; i < 1000000; ++i)
        characters += QString::number(i).size() + 1;
    const auto label = [aShellName](const char* aForm) {
        return QStringLiteral("%1 a million lines %2").arg(aShellName, aForm).toStdString();
    };
    // The window's part: the text made beforehand, written at once, then carried, decoded and
    // shown.
    TimedOutput(aShell, label("written at once").c_str(),
                {QStringLiteral("import sys; text = ''.join('%d\\n' % i for i in range(10**6))")},
                QStringLiteral("sys.stdout.write(text) and None"), characters, 20);
    // End to end: the interpreter's own printing included (the loop opens a block; the empty
    // line that ends it runs it).
    const double printing =
        TimedOutput(aShell, label("as print() calls").c_str(),
                    {QStringLiteral("for i in range(10**6): print(i)")}, QString(), characters, 20);
    // The peer of the last figure: the same interpreter printing the same lines into memory,
    // with no shell, no link and no window.
    EnterMs(aShell, QStringLiteral("import io, time; _f = io.StringIO(); _t = time.perf_counter(); "
                                   "exec('for i in range(10**6): print(i, file=_f)'); "
                                   "print('alone %.6f' % (time.perf_counter() - _t))"));
    const QString text = aShell->AllText();
    const qsizetype at = text.lastIndexOf(QStringLiteral("\nalone "));
    const double alone =
        at < 0 ? -1 : text.mid(at + 7, text.indexOf(u'\n', at + 1) - at - 7).toDouble();
    std::printf("  the interpreter alone printing them into memory: %.0f ms (%.1f MB/s); the shell "
                "end to end takes %.2fx that\n",
                alone * 1e3, double(characters) / 1e6 / alone, printing / alone);
}

} // namespace

int main(int argc, char** argv)
{
    TBenchHome home;
    QApplication app(argc, argv);
    {
        TBenchIDE ide(QSize(1024, 768));
        TPythonEnvironment* environment = PythonEnvironmentService->Add();
        environment->SetDisplayName(QStringLiteral("Machine Python"));
        environment->ExecutablePath = QuoteArgument(MachinePython()) + QStringLiteral(" -u");
        PythonEnvironmentService->SetCurrentEnvironment(environment);
        DebuggerService->DebuggerOptions()->Port = FreePortPair() - TDravoShell::ShellPortOffset;

        TceCustomShell* internal = OpenShell(TPythonShellService::InternalShellName);
        RoundTrip("internal shell", internal, 5);
        MillionLines(internal, "internal shell ");

        TceCustomShell* external = OpenShell(TPythonShellService::EmbeddedShellName);
        QElapsedTimer start;
        start.start();
        EnterMs(external, QString());
        std::printf("external shell  start (interpreter up, connected, greeted): %.0f ms\n",
                    double(start.nsecsElapsed()) / 1e6);
        RoundTrip("external shell", external, 30);
        MillionLines(external, "external shell ");
    }
    return 0;
}
