#include "uStartupTrace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {
bool gEnabled = false;
QElapsedTimer gClock;
qint64 gLast = 0;

// Milliseconds from the creation of this process to now, from its start time in /proc (clock
// ticks since boot) and the boot-time clock; -1 when either cannot be read.
double MsSinceProcessCreated()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks: fields count from after its ")".
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the whole line (starttime) is the 20th after the name.
    if (fields.size() < 20)
        return -1;
    const double ticks = fields[19].toDouble();
    const long perSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (perSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - ticks / double(perSecond)) * 1000.0;
}
} // namespace

void StartupTraceBegin()
{
    gEnabled = qgetenv("VELMOR_STARTUP_TRACE") == "1";
    if (!gEnabled)
        return;
    gClock.start();
    std::fprintf(stderr, "velmor startup: 0.0 ms main (process existed %.0f ms before it)\n",
                 MsSinceProcessCreated());
}

void StartupTrace(const char* aPhase)
{
    if (!gEnabled)
        return;
    const qint64 now = gClock.nsecsElapsed();
    std::fprintf(stderr, "velmor startup: %.1f ms (+%.1f) %s\n", double(now) / 1e6,
                 double(now - gLast) / 1e6, aPhase);
    gLast = now;
}

bool StartupTraceEnabled()
{
    return gEnabled;
}
