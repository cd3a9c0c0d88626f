// Any bytes as an INI file: reading raises EIniFileError or succeeds, and what was read is saved
// so that it reads back the same and a second save changes nothing.
#include "Platform/TMemIniFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TMemIniFile ini;
    try {
        ini.LoadFromBytes(input);
    } catch (const EIniFileError&) {
        return 0;
    }
    const QByteArray saved = ini.SaveToBytes();
    TMemIniFile again;
    again.LoadFromBytes(saved);
    if (again.SaveToBytes() != saved || again.ReadSections() != ini.ReadSections())
        std::abort();
    for (const QString& section : ini.ReadSections()) {
        if (again.ReadSectionValues(section) != ini.ReadSectionValues(section))
            std::abort();
        for (const QString& key : ini.ReadSection(section)) {
            const QString value = ini.ReadString(section, key, QString());
            ini.ReadBool(section, key, false);
            ini.ReadInteger(section, key, 0);
            ini.ReadFloat(section, key, 0);
            if (TMemIniFile::IsValidKeyName(key)) {
                ini.WriteString(section, key, value + QChar(u'\n'));
                if (ini.ReadString(section, key, QString()) != value + QChar(u' '))
                    std::abort();
            }
        }
    }
    return 0;
}
