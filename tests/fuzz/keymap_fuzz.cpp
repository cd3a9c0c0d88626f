// Any bytes as a keymap file "editor": reading raises ESyntKeyMappingError and leaves the mapping
// as it was, or succeeds; what was read saves and reads back the same.
#include "Platform/SyntEdit/SyntKeyMapping.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TSyntKeyMapping mapping = TSyntKeyMapping::Default();
    try {
        mapping.LoadFromBytes(input);
    } catch (const ESyntKeyMappingError&) {
        if (!(mapping == TSyntKeyMapping::Default()))
            std::abort();
        return 0;
    }
    const QByteArray saved = mapping.SaveToBytes();
    TSyntKeyMapping again = TSyntKeyMapping::Default();
    again.LoadFromBytes(saved);
    if (!(again == mapping) || again.SaveToBytes() != saved)
        std::abort();
    int command = 0;
    for (int i = 0; i < mapping.Count(); ++i)
        for (const TSyntKeyStroke& stroke : mapping.Items(i).KeyStrokes)
            mapping.Match(stroke, command);
    return 0;
}
