// Debugging a Python file through the debugger service, the debug link and the debugger script,
// with a real interpreter on 127.0.0.1.
//
// 1. First break: the time from StartDebugging to the state holding dsBroken at a breakpoint on
//    line 1 (the interpreter's start, the connect loop, "go", the break), and its split: the
//    interpreter's bare start, the script's imports, the connect, the hand-over and the run to
//    the line. Goal: under 500 ms (median).
// 2. Step round trip: StepOver through the service until the next break is applied (call stack,
//    watches, execution point, state). Goal: under 5 ms (median).
// 3. A whole session, start to end, with the output window's text printed: what a user sees.
#include "Debugger/uSvcDebugger.h"
#include "Platform/uCommandLine.h"
#include "Services/uAppOptions.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Toolboxes/uTbxOutput.h"
#include "Utils/uPythonProcess.h"
#include "support/PythonTestSupport.h"
#include "uMainForm.h"
#include "uStartup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Runs the event loop until aDone answers true; false after 30 s.
template <typename F> bool SpinUntil(F aDone)
{
    QElapsedTimer deadline;
    deadline.start();
    while (!aDone()) {
        if (deadline.hasExpired(30000))
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

double Median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues.empty() ? -1 : aValues[aValues.size() / 2];
}

bool Offline()
{
    return DebuggerService->State() == dsOffline;
}

QString WriteProgram(const QTemporaryDir& aDir, const char* aName, const QByteArray& aCode)
{
    const QString path = aDir.filePath(QLatin1String(aName));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(aCode);
    return path;
}

// Milliseconds one run of the interpreter with aArguments takes, start to end.
double RunMs(const QString& aPython, const QStringList& aArguments)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(aPython, aArguments);
    process.waitForFinished(60000);
    return double(timer.nsecsElapsed()) / 1e6;
}

void FirstBreak(const QString& aFile, const QString& aPython)
{
    constexpr int kRounds = 15;
    std::vector<double> times;
    std::vector<double> connected;
    std::vector<double> interpreter;
    std::vector<double> imported;
    // The time to the moment both channels are connected, taken through the link's own report.
    double connectedAt = -1;
    QElapsedTimer timer;
    TDravoConnection* link = DebuggerService->Dravo();
    auto onStart = link->OnStart;
    link->OnStart = [&connectedAt, &timer, onStart](TDravoConnection* aSender) {
        connectedAt = double(timer.nsecsElapsed()) / 1e6;
        onStart(aSender);
    };
    // What the script's own start costs: the interpreter alone, and with the script's body
    // imported as dravo.py imports it (no byte code written).
    const QString helpers = AppPaths.HelperFolder;
    const QStringList importArguments = {
        QStringLiteral("-u"), QStringLiteral("-c"),
        QStringLiteral("import sys; sys.dont_write_bytecode = True; sys.path.insert(0, %1); "
                       "import dravo_impl")
            .arg(QStringLiteral("'") + helpers + QStringLiteral("'"))};
    DebuggerService->BreakPoints()->Add(aFile, 1);
    for (int i = 0; i < kRounds + 1; ++i) {
        connectedAt = -1;
        timer.start();
        DebuggerService->StartDebugging(wtrAuto_Debug);
        if (!SpinUntil([] { return DebuggerService->IsBroken() || Offline(); }) ||
            !DebuggerService->IsBroken()) {
            std::printf("  no break: %s\n", qPrintable(tbxOutput->Memo()->AllText()));
            link->OnStart = onStart;
            return;
        }
        // The first round warms the interpreter's files into the cache.
        if (i > 0) {
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            connected.push_back(connectedAt);
        }
        DebuggerService->Reset();
        SpinUntil(Offline);
        if (i > 0) {
            interpreter.push_back(RunMs(
                aPython, {QStringLiteral("-u"), QStringLiteral("-c"), QStringLiteral("pass")}));
            imported.push_back(RunMs(aPython, importArguments));
        }
    }
    link->OnStart = onStart;
    DebuggerService->BreakPoints()->Clear();
    const double median = Median(times);
    std::printf("StartDebugging to the first break on line 1 (median of %d):\n", kRounds);
    std::printf("  median:               %8.2f ms (goal: under 500 ms) %s\n", median,
                median < 500 ? "ok" : "MISSED");
    std::printf("  fastest, slowest:     %8.2f ms, %.2f ms\n",
                *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
    const double start = Median(interpreter);
    const double withImport = Median(imported);
    const double untilConnected = Median(connected);
    std::printf("  split (medians; the first two are separate runs of the interpreter):\n");
    std::printf("    interpreter start and end, nothing run:  %8.2f ms\n", start);
    std::printf("    the script's imports on top:             %8.2f ms\n", withImport - start);
    std::printf("    start to both channels connected:        %8.2f ms (the rest of it: %.2f ms)\n",
                untilConnected, untilConnected - withImport);
    std::printf("    connected to the break applied:          %8.2f ms\n", median - untilConnected);
}

void StepRoundTrip(const QString& aFile)
{
    constexpr int kSteps = 500;
    DebuggerService->BreakPoints()->Add(aFile, 1);
    DebuggerService->Watches()->Add(QStringLiteral("i"));
    DebuggerService->StartDebugging(wtrAuto_Debug);
    if (!SpinUntil([] { return DebuggerService->IsBroken(); }))
        return;
    std::vector<double> times;
    for (int i = 0; i < kSteps; ++i) {
        QElapsedTimer timer;
        timer.start();
        DebuggerService->StepOver();
        if (!SpinUntil([] { return DebuggerService->IsBroken(); }))
            break;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const QString lastValue = DebuggerService->Watches()->GetValue(0);
    DebuggerService->Reset();
    SpinUntil(Offline);
    DebuggerService->BreakPoints()->Clear();
    DebuggerService->Watches()->Clear(true);
    const double median = Median(times);
    std::printf("Step over, command to applied break (median of %zu):\n", times.size());
    std::printf("  median:               %8.3f ms (goal: under 5 ms) %s\n", median,
                median < 5 ? "ok" : "MISSED");
    std::printf("  90th percentile:      %8.3f ms\n", [&] {
        std::sort(times.begin(), times.end());
        return times.empty() ? -1.0 : times[times.size() * 9 / 10];
    }());
    std::printf("  watch i at the end:   %s\n", qPrintable(lastValue));
}

void WholeSession(const QString& aFile)
{
    DebuggerService->BreakPoints()->Add(aFile, 2);
    DebuggerService->Watches()->Add(QStringLiteral("greeting"));
    DebuggerService->StartDebugging(wtrAuto_Debug);
    SpinUntil([] { return DebuggerService->IsBroken() || Offline(); });
    const QString watched = DebuggerService->Watches()->GetValue(0);
    DebuggerService->StepOver();
    SpinUntil([] { return DebuggerService->IsBroken() || Offline(); });
    DebuggerService->ResumeDebugging();
    SpinUntil(Offline);
    std::printf("A whole session (break on line 2, greeting = %s, one step, continue):\n",
                qPrintable(watched));
    std::printf("---- output window ----\n%s---- end ----\n",
                qPrintable(tbxOutput->Memo()->AllText()));
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString python = MachinePython();

    RunUnitStartup();
    {
        TMainForm form;
        TServiceManager::InitializeServices();
        form.resize(1024, 768);
        form.show();
        QApplication::processEvents();

        TPythonEnvironment* environment = PythonEnvironmentService->Add();
        environment->SetDisplayName(QStringLiteral("Machine Python"));
        environment->ExecutablePath = QuoteArgument(python) + QStringLiteral(" -u");
        PythonEnvironmentService->SetCurrentEnvironment(environment);
        DebuggerService->DebuggerOptions()->Port = FreePortPair();
        // The debugger script where the build puts it.
        AppPaths.HelperFolder = QStringLiteral(VELMOR_BUILD_ROOT "/bin/");

        QTemporaryDir dir;
        const QString first = WriteProgram(dir, "first.py", "x = 1\nprint(x)\n");
        const QString loop = WriteProgram(dir, "loop.py",
                                          "i = 0\n"
                                          "while True:\n"
                                          "    i += 1\n");
        const QString hello = WriteProgram(dir, "hello.py",
                                           "greeting = 'hello'\n"
                                           "print(greeting, 'world')\n"
                                           "print('bye')\n");
        EditorService->Open(first, TOpenOptions());
        FirstBreak(first, python);
        EditorService->Open(loop, TOpenOptions());
        StepRoundTrip(loop);
        EditorService->Open(hello, TOpenOptions());
        WholeSession(hello);
        TServiceManager::FinalizeServices();
    }
    FreeServiceManager();
    return 0;
}
