// Running a program without the debugger, through the IDE's process object and services.
//
// 1. Start latency: the time from Run to the first output line of python3 -c "print(1)", against
//    the same command started with a bare QProcess. Goal: under 1.2 times the bare start. Again
//    with 256 MB of memory in use, as with large files open, where the time the IDE then takes
//    to write to each page of it shows what a fork costs afterwards.
// 2. Capture: 100 MB of output from one run, five times, through the debugger service's run,
//    the GUI service and the output window, until the termination line is written. Goals: at
//    least 50 MB/s, and the window responsive meanwhile: the longest the main thread went without
//    serving a 5 ms timer, once the run has started, stays under 50 ms. Each run prints its
//    figures (with how long the main thread itself ran during its longest stall, the rest being
//    time it waited for a processor) and lists the stalls over 50 ms; the best and the median of
//    the runs follow. The same child with its output thrown away by a bare pipe reader, in the
//    same run, shows what the machine allows now. "--capture" skips part 1 and lists every
//    stall over 16 ms, stamped for perf record -k CLOCK_MONOTONIC.
#include "Debugger/uSvcDebugger.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/uCommandLine.h"
#include "Services/uServiceManager.h"
#include "Services/uTasks.h"
#include "Toolboxes/uTbxOutput.h"
#include "Utils/uIDEProcess.h"
#include "uMainForm.h"
#include "uStartup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// The interpreter's own file: a shim in front of it (pyenv's is a shell script) would be timed
// instead of the start.
QString Python()
{
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        python = QStringLiteral("/usr/bin/python3");
    QProcess probe;
    probe.start(python,
                {QStringLiteral("-c"), QStringLiteral("import sys; print(sys.executable)")});
    probe.waitForFinished();
    const QString real = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    return real.isEmpty() ? python : real;
}

// Runs the event loop until aDone answers true.
template <typename F> void SpinUntil(F aDone)
{
    while (!aDone())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// How long each start kept the calling thread, in the order of the starts.
std::vector<double> gStartCallMs;

// aFork: a child modifier, which makes QProcess fork (copying the parent's page tables).
double BareStartMs(const QString& aPython, bool aFork = false)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (aFork)
        process.setChildProcessModifier([] {});
    QByteArray output;
    double ms = -1;
    QElapsedTimer timer;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        output += process.readAllStandardOutput();
        if (ms < 0 && output.contains('\n'))
            ms = double(timer.nsecsElapsed()) / 1e6;
    });
    timer.start();
    process.start(aPython, {QStringLiteral("-c"), QStringLiteral("print(1)")});
    process.waitForStarted();
    gStartCallMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    SpinUntil([&] { return ms >= 0; });
    process.waitForFinished();
    return ms;
}

double IDEProcessStartMs(const QString& aPython)
{
    auto* process = new TIDEProcess;
    process->CmdLine = JoinCommandLine({aPython, QStringLiteral("-c"), QStringLiteral("print(1)")});
    QString output;
    double ms = -1;
    bool ended = false;
    QElapsedTimer timer;
    process->OnRead = [&](TIDEProcess*, const QString& aText) {
        output += aText;
        if (ms < 0 && output.contains(u'\n'))
            ms = double(timer.nsecsElapsed()) / 1e6;
    };
    process->OnTerminate = [&](TIDEProcess*) { ended = true; };
    timer.start();
    process->Run();
    gStartCallMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    SpinUntil([&] { return ms >= 0 && ended; });
    return ms;
}

double Median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues[aValues.size() / 2];
}

// Writes one byte in every page of aBallast, as an IDE does to its memory over time; answers
// the milliseconds. After a fork, each page costs a fault.
double RewriteMs(std::vector<char>* aBallast)
{
    if (!aBallast)
        return 0;
    QElapsedTimer timer;
    timer.start();
    for (size_t i = 0; i < aBallast->size(); i += 4096)
        ++(*aBallast)[i];
    return double(timer.nsecsElapsed()) / 1e6;
}

void StartLatency(const QString& aPython, const char* aWhen, std::vector<char>* aBallast = nullptr,
                  int aRounds = 25)
{
    const int kRounds = aRounds;
    std::vector<double> bare;
    std::vector<double> forked;
    std::vector<double> ours;
    // Warm the interpreter's files into the cache first; then alternate, so that load on the
    // machine hits all alike.
    BareStartMs(aPython);
    IDEProcessStartMs(aPython);
    std::vector<double> bareCall;
    std::vector<double> forkedCall;
    std::vector<double> ourCall;
    std::vector<double> bareAfter;
    std::vector<double> forkedAfter;
    std::vector<double> ourAfter;
    for (int i = 0; i < kRounds; ++i) {
        bare.push_back(BareStartMs(aPython));
        bareCall.push_back(gStartCallMs.back());
        bareAfter.push_back(RewriteMs(aBallast));
        forked.push_back(BareStartMs(aPython, true));
        forkedCall.push_back(gStartCallMs.back());
        forkedAfter.push_back(RewriteMs(aBallast));
        ours.push_back(IDEProcessStartMs(aPython));
        ourCall.push_back(gStartCallMs.back());
        ourAfter.push_back(RewriteMs(aBallast));
    }
    const double ratio = Median(ours) / Median(bare);
    std::printf("Start to first output line, %s (median of %d):\n", aWhen, kRounds);
    std::printf("                        first line  start call  writing the memory afterwards\n");
    std::printf("  bare QProcess:       %8.2f ms %8.2f ms %8.2f ms\n", Median(bare),
                Median(bareCall), Median(bareAfter));
    std::printf("  QProcess that forks: %8.2f ms %8.2f ms %8.2f ms\n", Median(forked),
                Median(forkedCall), Median(forkedAfter));
    std::printf("  TIDEProcess.Run:     %8.2f ms %8.2f ms %8.2f ms\n", Median(ours),
                Median(ourCall), Median(ourAfter));
    std::printf("  ratio:                %8.2fx (goal: under 1.20x) %s\n", ratio,
                ratio < 1.2 ? "ok" : "MISSED");
}

// The program that prints the capture's output.
QString FloodProgram(int aMegabytes)
{
    return QStringLiteral("import sys\n"
                          "block = (b'x' * 99 + b'\\n') * 10486\n"
                          "for _ in range(%1):\n"
                          "    sys.stdout.buffer.write(block)\n")
        .arg(aMegabytes);
}

// The peer: the same program with its output read by a bare pipe reader and thrown away, so the
// child's own speed on this machine now bounds what any capture can reach.
double BarePipeSeconds(const QString& aPython, int aMegabytes)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    qint64 total = 0;
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { total += process.readAllStandardOutput().size(); });
    QElapsedTimer timer;
    timer.start();
    process.start(aPython, {QStringLiteral("-c"), FloodProgram(aMegabytes)});
    process.waitForStarted();
    SpinUntil([&] { return process.state() == QProcess::NotRunning; });
    return double(timer.nsecsElapsed()) / 1e9;
}

struct TStall
{
    double StartMs;
    double LengthMs;
    // Of which the main thread ran: the rest it waited for a processor (or in the kernel).
    double BusyMs;
};

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(u' ', 0, 2);
}

// What one capture showed.
struct TCaptureFigures
{
    double Rate = 0;
    double BareRate = 0;
    double LongestMs = 0;
    // Of the longest stall, the time the main thread ran.
    double LongestCpuMs = 0;
    double Over16 = 0;
    double Over50 = 0;
};

TCaptureFigures Capture(const QString& aPython, const char* aWhich)
{
    constexpr int kMegabytes = 100;
    TIDETasks tasks;
    TIDETask* task = tasks.Add();
    task->Executable = QuoteArgument(aPython);
    task->Parameters = JoinCommandLine({QStringLiteral("-c"), FloodProgram(kMegabytes)});
    task->CaptureOutput = true;

    // Every gap in the 5 ms ticks over 16 ms (a frame), from the start of the run.
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QElapsedTimer timer;
    std::vector<TStall> stalls;
    double longestStallMs = 0;
    double longestStallCpuMs = 0;
    double cpuAtTick = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double stallMs = double(sinceTick.nsecsElapsed()) / 1e6;
        const double cpuMs = ThreadCpuMs();
        if (stallMs > longestStallMs) {
            longestStallMs = stallMs;
            longestStallCpuMs = cpuMs - cpuAtTick;
        }
        if (stallMs > 16)
            stalls.push_back(
                {double(timer.nsecsElapsed()) / 1e6 - stallMs, stallMs, cpuMs - cpuAtTick});
        cpuAtTick = cpuMs;
        sinceTick.restart();
    });

    const QString loadBefore = LoadAverage();
    timer.start();
    DebuggerService->StartWODEx(task);
    const double startMs = double(timer.nsecsElapsed()) / 1e6;
    // The stall is measured while the output arrives, after the start returned.
    sinceTick.start();
    cpuAtTick = ThreadCpuMs();
    ticker.start();
    SpinUntil([] { return DebuggerService->State() == dsOffline; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ticker.stop();

    const double bareSeconds = BarePipeSeconds(aPython, kMegabytes);

    const QString text = tbxOutput->Memo()->AllText();
    const bool ended = text.contains(QStringLiteral("*** Process terminated with exit code:0 ("));
    const double rate = (kMegabytes * 1.048576) / seconds;
    const double bareRate = (kMegabytes * 1.048576) / bareSeconds;
    const auto over = [&](double aMs) {
        return std::count_if(stalls.begin(), stalls.end(),
                             [aMs](const TStall& aStall) { return aStall.LengthMs > aMs; });
    };
    std::printf("Capturing %d MB, %s (load average %s, after: %s):\n", kMegabytes, aWhich,
                qPrintable(loadBefore), qPrintable(LoadAverage()));
    std::printf("  %.2f s%s; StartWODEx returned in %.2f ms; %.1f MB/s, bare pipe %.1f MB/s "
                "(ratio %.2f)\n",
                seconds, ended ? "" : " (NO TERMINATION LINE)", startMs, rate, bareRate,
                rate / bareRate);
    std::printf("  longest stall %.2f ms (main thread ran %.2f ms); over 16 ms: %lld, over 50 ms: "
                "%lld; kept in the window %.1f MB (limit %lld MB)\n",
                longestStallMs, longestStallCpuMs, static_cast<long long>(over(16)),
                static_cast<long long>(over(50)),
                double(tbxOutput->Memo()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)) / 1e6,
                static_cast<long long>(tbxOutput->MaxKeptBytes() / (1024 * 1024)));
    // For a profiler ("--capture"), every stall over 16 ms, with its start on the monotonic
    // clock that perf record -k CLOCK_MONOTONIC stamps its samples with.
    const bool all = QCoreApplication::arguments().contains(QStringLiteral("--capture"));
    const double runStart = double(timer.msecsSinceReference());
    for (const TStall& stall : stalls) {
        if (stall.LengthMs > 50 || all)
            std::printf("    %.1f ms from %.1f ms after the start (monotonic %.4f s); main thread "
                        "busy %.1f ms\n",
                        stall.LengthMs, stall.StartMs, (runStart + stall.StartMs) / 1e3,
                        stall.BusyMs);
    }
    return {rate, bareRate, longestStallMs, longestStallCpuMs, double(over(16)), double(over(50))};
}

// Best and median of each figure over the runs, against the goals.
void Summarize(const std::vector<TCaptureFigures>& aRuns)
{
    const auto column = [&](double TCaptureFigures::*aField) {
        std::vector<double> values;
        for (const TCaptureFigures& run : aRuns)
            values.push_back(run.*aField);
        std::sort(values.begin(), values.end());
        return values;
    };
    const auto print = [&](const char* aName, double TCaptureFigures::*aField, bool aHighIsBest,
                           const char* aGoal) {
        const std::vector<double> values = column(aField);
        std::printf("  %-30s best %8.2f  median %8.2f  %s\n", aName,
                    aHighIsBest ? values.back() : values.front(), values[values.size() / 2], aGoal);
    };
    std::printf("Capturing 100 MB, %zu runs (load average now %s):\n", aRuns.size(),
                qPrintable(LoadAverage()));
    print("throughput (MB/s)", &TCaptureFigures::Rate, true, "goal: at least 50");
    print("bare pipe, same child (MB/s)", &TCaptureFigures::BareRate, true, "");
    print("longest stall (ms)", &TCaptureFigures::LongestMs, false, "goal: under 50");
    print("  main thread ran (ms)", &TCaptureFigures::LongestCpuMs, false, "");
    print("stalls over 16 ms", &TCaptureFigures::Over16, false, "");
    print("stalls over 50 ms", &TCaptureFigures::Over50, false, "goal: none");
    const double medianRate = column(&TCaptureFigures::Rate)[aRuns.size() / 2];
    const double medianLongest = column(&TCaptureFigures::LongestMs)[aRuns.size() / 2];
    std::printf("  median throughput %s, median longest stall %s\n",
                medianRate >= 50 ? "ok" : "MISSED", medianLongest < 50 ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The IDE's settings go to a folder of the bench's own, never the user's.
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString python = Python();

    // "--capture" measures the capture alone (for a profiler).
    if (!QCoreApplication::arguments().contains(QStringLiteral("--capture"))) {
        StartLatency(python, "small IDE");
        // An IDE with large files open: a start that forks copies the page tables of all of it.
        std::vector<char> ballast(size_t(256) << 20, 1);
        StartLatency(python, "with 256 MB of the IDE's memory in use", &ballast, 9);
    }

    RunUnitStartup();
    {
        TMainForm form;
        TServiceManager::InitializeServices();
        form.resize(1024, 768);
        form.show();
        QApplication::processEvents();
        // The first run is the IDE's first large output; each later one finds the window holding
        // the previous run's output, which it clears.
        std::vector<TCaptureFigures> runs;
        for (int i = 1; i <= 5; ++i)
            runs.push_back(Capture(python, i == 1 ? "run 1 (first in the IDE)"
                                                  : qPrintable(QStringLiteral("run %1").arg(i))));
        Summarize(runs);
        TServiceManager::FinalizeServices();
    }
    FreeServiceManager();
    return 0;
}
