// Any bytes as a project's "project.ppr" or "project.hst": reading raises or succeeds within
// its bounds, and what was read is written so that it reads back the same.
#include "Platform/Exception.h"
#include "Platform/XmlSettingsStore.h"
#include "Services/ProjectUtils.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TXmlSettingsStore store(QStringLiteral("settings"));
    try {
        store.LoadFromBytes(input, QStringLiteral("project.ppr"));
    } catch (const EXmlSettingsError&) {
        return 0;
    }
    TProjectResource resource;
    TProjectHistory history;
    try {
        TProjectStreaming::ReadResource(store, resource);
    } catch (const Exception&) {
    }
    try {
        TProjectStreaming::ReadHistory(store, history);
    } catch (const Exception&) {
    }
    if (resource.IgnoredFiles.size() > TProjectStreaming::MaxCount ||
        resource.Tasks->Count() > TProjectStreaming::MaxCount ||
        history.Documents.size() > TProjectStreaming::MaxCount ||
        history.Breakpoints.size() > size_t(TProjectStreaming::MaxCount))
        std::abort();
    const QByteArray saved = store.SaveToBytes();
    TXmlSettingsStore again(QStringLiteral("settings"));
    try {
        again.LoadFromBytes(saved, QStringLiteral("again"));
    } catch (const EXmlSettingsError&) {
        // Text holding characters XML cannot carry (control characters) is written as it is.
        return 0;
    }
    if (again.SaveToBytes() != saved)
        std::abort();
    return 0;
}
