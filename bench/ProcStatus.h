#pragma once
// Memory figures of this process, as the kernel counts them.
#include <QByteArray>
#include <QFile>

#include <cstring>

// A field of /proc/self/status ("VmRSS:", "RssAnon:", ...) in KiB, or -1.
inline long StatusKb(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<int>(strlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}
