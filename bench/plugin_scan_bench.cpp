// What the plug-in scan adds to start-up: the scripting service's start (constants module, core
// module, library import, scan) with 20 plug-ins in the user folder against the same start with
// none, in the same process and run. Each plug-in is a typical small package: it imports the
// facade and registers a dict with two handlers. Every round uses new plug-in names, so each one
// is really imported, as at a program start. Goal: the 20 plug-ins add under 50 ms.
//
// Prints the best of seven rounds, wall and main-thread CPU time.
#include "BenchIDE.h"

#include "Services/Scripting/uSvcPythonScripting.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

const char* const kPlugin = R"(from velmorlib_core import ide

def on_activate():
    pass

def on_deactivate():
    pass

velmor_plugin = {"description": "bench", "version": "1",
                 "onActivate": on_activate, "onDeactivate": on_deactivate}
)";

struct TTimes
{
    double WallMs = std::numeric_limits<double>::max();
    double CpuMs = std::numeric_limits<double>::max();
};

void StartOnce(const QString& aUserFolder, TTimes& aBest)
{
    PythonScriptingSupport->Finalize();
    AppPaths.UserPluginsFolder = aUserFolder;
    QElapsedTimer wall;
    wall.start();
    const double cpu = ThreadCpuMs();
    PythonScriptingSupport->Initialize();
    aBest.CpuMs = std::min(aBest.CpuMs, ThreadCpuMs() - cpu);
    aBest.WallMs = std::min(aBest.WallMs, double(wall.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    TBenchHome home;
    QApplication app(argc, argv);
    TBenchIDE ide(QSize(1200, 800));
    QTemporaryDir folders;
    const int kRounds = 7;
    const int kPlugins = 20;
    TTimes none;
    TTimes twenty;
    for (int round = 0; round < kRounds; ++round) {
        const QString empty = folders.filePath(QStringLiteral("empty%1/").arg(round));
        const QString full = folders.filePath(QStringLiteral("full%1/").arg(round));
        QDir().mkpath(empty);
        for (int i = 0; i < kPlugins; ++i) {
            const QString dir = full + QStringLiteral("bench_r%1_p%2").arg(round).arg(i);
            QDir().mkpath(dir);
            QFile f(dir + QStringLiteral("/main.py"));
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(kPlugin);
        }
        StartOnce(empty, none);
        StartOnce(full, twenty);
        if (PythonScriptingSupport->PluginRegistry()->PluginCount() < kPlugins) {
            std::printf("the plug-ins did not load\n");
            return 1;
        }
    }
    const double added = twenty.WallMs - none.WallMs;
    std::printf("scripting start without plug-ins: %.1f ms wall, %.1f ms main-thread CPU\n",
                none.WallMs, none.CpuMs);
    std::printf("scripting start with %d plug-ins: %.1f ms wall, %.1f ms main-thread CPU\n",
                kPlugins, twenty.WallMs, twenty.CpuMs);
    std::printf("added by %d plug-ins: %.1f ms wall, %.1f ms CPU (goal: under 50 ms) %s\n",
                kPlugins, added, twenty.CpuMs - none.CpuMs, added < 50 ? "MET" : "MISSED");
    return 0;
}
