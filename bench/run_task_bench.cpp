// Running a program without the debugger, through the IDE's process object and services.
//
// 1. Start latency: the time from Run to the first output line of python3 -c "print(1)", against
//    the same command started with a bare QProcess. Goal: under 1.2 times the bare start. Again
//    with 256 MB of memory in use, as with large files open, where the time the IDE then takes
//    to write to each page of it shows what a fork costs afterwards.
// 2. Capture: 100 MB of output from one run, twice, through the debugger service's run, the GUI
// service
//    and the output window, until the termination line is written. Goals: at least 50 MB/s, and
//    the window responsive meanwhile: the longest the main thread went without serving a 5 ms
//    timer, once the run has started, stays under 50 ms. Every gap over 16 ms is counted, and
//    those over 50 ms are listed. The same child with its output thrown away by a bare pipe
//    reader, in the same run, shows what the machine allows now.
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

void Capture(const QString& aPython, const char* aWhich)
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
    double cpuAtTick = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double stallMs = double(sinceTick.nsecsElapsed()) / 1e6;
        const double cpuMs = ThreadCpuMs();
        longestStallMs = std::max(longestStallMs, stallMs);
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
    std::printf("Capturing %d MB into the output window, %s (load average %s, after: %s):\n",
                kMegabytes, aWhich, qPrintable(loadBefore), qPrintable(LoadAverage()));
    std::printf("  time:                 %8.2f s%s\n", seconds,
                ended ? "" : " (NO TERMINATION LINE)");
    std::printf("  StartWODEx returned:  %8.2f ms\n", startMs);
    std::printf("  throughput:           %8.1f MB/s (goal: at least 50 MB/s) %s\n", rate,
                rate >= 50 ? "ok" : "MISSED");
    std::printf("  same child, bare pipe:%8.1f MB/s (output thrown away); ratio %.2f\n", bareRate,
                rate / bareRate);
    std::printf("  longest stall:        %8.2f ms (goal: under 50 ms) %s\n", longestStallMs,
                longestStallMs < 50 ? "ok" : "MISSED");
    std::printf("  stalls over 16 ms:    %8lld\n", static_cast<long long>(over(16)));
    std::printf("  stalls over 50 ms:    %8lld\n", static_cast<long long>(over(50)));
    for (const TStall& stall : stalls) {
        if (stall.LengthMs > 50)
            std::printf("    %.1f ms from %.1f ms after the start; main thread busy %.1f ms\n",
                        stall.LengthMs, stall.StartMs, stall.BusyMs);
    }
    std::printf("  kept in the window:   %8.1f MB (limit %lld MB)\n",
                double(tbxOutput->Memo()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)) / 1e6,
                static_cast<long long>(tbxOutput->MaxKeptBytes() / (1024 * 1024)));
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
        // The second run finds the window holding the first one's output, which it clears.
        Capture(python, "first run");
        Capture(python, "second run");
        TServiceManager::FinalizeServices();
    }
    FreeServiceManager();
    return 0;
}
