#include "Platform/uInternalLog.h"

#include <mutex>

namespace {
std::mutex gWriterLock;
std::function<void(const QString&)> gWriter;
} // namespace

void WriteInternal(const QString& aText)
{
    std::function<void(const QString&)> writer;
    {
        // Copied out, so that a writer that writes again does not deadlock.
        const std::lock_guard lock(gWriterLock);
        writer = gWriter;
    }
    if (writer)
        writer(aText);
}

void SetInternalWriter(std::function<void(const QString& aText)> aWriter)
{
    const std::lock_guard lock(gWriterLock);
    gWriter = std::move(aWriter);
}
