#include "Platform/uCharsetDetector.h"

#include <uchardet/uchardet.h>

TCharsetDetector::TCharsetDetector() : fDetector(uchardet_new()) {}

TCharsetDetector::~TCharsetDetector()
{
    uchardet_delete(fDetector);
}

void TCharsetDetector::csd_Reset()
{
    uchardet_reset(fDetector);
    fLength = fEvenNuls = fOddNuls = 0;
    fEnded = false;
}

void TCharsetDetector::csd_HandleData(const char* data, qsizetype length)
{
    if (length <= 0)
        return;
    for (qsizetype i = 0; i < length; ++i) {
        if (data[i] == 0) {
            if (((fLength + i) & 1) == 0)
                ++fEvenNuls;
            else
                ++fOddNuls;
        }
    }
    fLength += length;
    uchardet_handle_data(fDetector, data, static_cast<size_t>(length));
}

bool TCharsetDetector::csd_Done() const
{
    return fEnded;
}

void TCharsetDetector::csd_DataEnd()
{
    if (fEnded)
        return;
    uchardet_data_end(fDetector);
    fEnded = true;
}

TCharsetInfo TCharsetDetector::csd_GetDetectedCharset()
{
    csd_DataEnd();
    // Text in UTF-16 has a NUL in the high byte of every ASCII character; a fifth of the units
    // with NUL on one side and few on the other is far from anything 8-bit text looks like. A
    // few stray NULs in 8-bit text do not count.
    if (fLength >= 2 && fLength % 2 == 0) {
        const qint64 units = fLength / 2;
        if (fOddNuls >= 4 && fOddNuls * 5 >= units && fEvenNuls * 4 <= fOddNuls)
            return {"UTF-16LE", 1200};
        if (fEvenNuls >= 4 && fEvenNuls * 5 >= units && fOddNuls * 4 <= fEvenNuls)
            return {"UTF-16BE", 1201};
    }
    const QByteArray name(uchardet_get_charset(fDetector));
    return {name, CodePageOfCharsetName(name)};
}

int CodePageOfCharsetName(const QByteArray& name)
{
    static const struct
    {
        const char* name;
        int codePage;
    } table[] = {{"UTF-8", 65001},       {"ASCII", 65001},        {"UTF-16LE", 1200},
                 {"UTF-16BE", 1201},     {"ISO-8859-1", 1252},    {"WINDOWS-1250", 1250},
                 {"WINDOWS-1251", 1251}, {"WINDOWS-1252", 1252},  {"WINDOWS-1253", 1253},
                 {"WINDOWS-1254", 1254}, {"WINDOWS-1255", 1255},  {"WINDOWS-1256", 1256},
                 {"WINDOWS-1257", 1257}, {"WINDOWS-1258", 1258},  {"ISO-8859-2", 28592},
                 {"ISO-8859-5", 28595},  {"ISO-8859-7", 28597},   {"ISO-8859-8", 28598},
                 {"ISO-8859-9", 28599},  {"KOI8-R", 20866},       {"IBM866", 866},
                 {"IBM855", 855},        {"MAC-CYRILLIC", 10007}, {"SHIFT_JIS", 932},
                 {"EUC-JP", 20932},      {"GB18030", 54936},      {"BIG5", 950},
                 {"EUC-KR", 51949},      {"TIS-620", 874},        {"ISO-2022-JP", 50220}};
    const QByteArray upper = name.toUpper();
    for (const auto& entry : table) {
        if (upper == entry.name)
            return entry.codePage;
    }
    return 0;
}
