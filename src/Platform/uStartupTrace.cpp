#include "uStartupTrace.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {
bool gEnabled = false;
QElapsedTimer gClock;
qint64 gLast = 0;
double gLastCpu = 0;

// Processor time of the calling (main) thread: a phase whose wall time is much longer waited
// for something or was kept off the processor by other programs.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

} // namespace

void StartupTraceBegin()
{
    gEnabled = qgetenv("VELMOR_STARTUP_TRACE") == "1";
    if (!gEnabled)
        return;
    gClock.start();
    gLastCpu = ThreadCpuMs();
    std::fprintf(stderr,
                 "velmor startup: 0.0 ms main (main thread's processor time so far %.1f "
                 "ms)\n",
                 gLastCpu);
}

void StartupTrace(const char* aPhase)
{
    if (!gEnabled)
        return;
    const qint64 now = gClock.nsecsElapsed();
    const double cpu = ThreadCpuMs();
    std::fprintf(stderr, "velmor startup: %.1f ms (+%.1f, cpu +%.1f) %s\n", double(now) / 1e6,
                 double(now - gLast) / 1e6, cpu - gLastCpu, aPhase);
    gLast = now;
    gLastCpu = cpu;
}

bool StartupTraceEnabled()
{
    return gEnabled;
}
