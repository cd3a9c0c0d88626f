#include "Platform/uCharsetDetector.h"

#include <QStringDecoder>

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

namespace {

struct TCharsetEntry
{
    const char* DetectorName;
    int CodePage;
    const char* DecoderName;
};

// Every name the detector answers, with its code page and decoder name. A code page's decoder
// name is that of its first entry.
constexpr TCharsetEntry kCharsets[] = {
    {"UTF-8", 65001, "UTF-8"},
    {"ASCII", 65001, "UTF-8"},
    {"UTF-16LE", 1200, "UTF-16LE"},
    {"UTF-16BE", 1201, "UTF-16BE"},
    {"WINDOWS-1250", 1250, "windows-1250"},
    {"WINDOWS-1251", 1251, "windows-1251"},
    {"WINDOWS-1252", 1252, "windows-1252"},
    // Text the detector calls Latin-1 is windows-1252 in practice, which also gives the C1
    // bytes a character.
    {"ISO-8859-1", 1252, "windows-1252"},
    {"WINDOWS-1253", 1253, "windows-1253"},
    {"WINDOWS-1254", 1254, "windows-1254"},
    {"WINDOWS-1255", 1255, "windows-1255"},
    {"WINDOWS-1256", 1256, "windows-1256"},
    {"WINDOWS-1257", 1257, "windows-1257"},
    {"WINDOWS-1258", 1258, "windows-1258"},
    {"ISO-8859-2", 28592, "ISO-8859-2"},
    {"ISO-8859-3", 28593, "ISO-8859-3"},
    {"ISO-8859-4", 28594, "ISO-8859-4"},
    {"ISO-8859-5", 28595, "ISO-8859-5"},
    {"ISO-8859-6", 28596, "ISO-8859-6"},
    {"ISO-8859-7", 28597, "ISO-8859-7"},
    {"ISO-8859-8", 28598, "ISO-8859-8"},
    {"ISO-8859-9", 28599, "ISO-8859-9"},
    {"ISO-8859-10", 28600, "ISO-8859-10"},
    {"ISO-8859-11", 28601, "ISO-8859-11"},
    {"ISO-8859-13", 28603, "ISO-8859-13"},
    {"ISO-8859-15", 28605, "ISO-8859-15"},
    {"ISO-8859-16", 28606, "ISO-8859-16"},
    {"KOI8-R", 20866, "KOI8-R"},
    {"KOI8-U", 21866, "KOI8-U"},
    {"IBM866", 866, "IBM866"},
    {"IBM855", 855, "IBM855"},
    {"IBM852", 852, "IBM852"},
    {"MAC-CYRILLIC", 10007, "x-mac-cyrillic"},
    {"MAC-CENTRALEUROPE", 10029, "x-mac-centraleurroman"},
    {"SHIFT_JIS", 932, "Shift_JIS"},
    {"EUC-JP", 20932, "EUC-JP"},
    {"ISO-2022-JP", 50220, "ISO-2022-JP"},
    {"GB18030", 54936, "GB18030"},
    {"HZ-GB-2312", 52936, "HZ-GB-2312"},
    {"ISO-2022-CN", 50227, "ISO-2022-CN"},
    {"BIG5", 950, "Big5"},
    {"EUC-TW", 51950, "EUC-TW"},
    {"EUC-KR", 51949, "EUC-KR"},
    // The detector's name for Korean text with the Windows extensions of EUC-KR.
    {"UHC", 949, "windows-949"},
    {"ISO-2022-KR", 50225, "ISO-2022-KR"},
    {"TIS-620", 874, "windows-874"},
    {"VISCII", 0, "VISCII"},
};

const TCharsetEntry* FindCharset(const QByteArray& name)
{
    const QByteArray upper = name.toUpper();
    for (const TCharsetEntry& entry : kCharsets) {
        if (upper == entry.DetectorName)
            return &entry;
    }
    return nullptr;
}

bool DecoderKnows(const QByteArray& name)
{
    return !name.isEmpty() &&
           QStringDecoder(name.constData(), QStringConverter::Flag::Stateless).isValid();
}

} // namespace

int CodePageOfCharsetName(const QByteArray& name)
{
    const TCharsetEntry* entry = FindCharset(name);
    return entry ? entry->CodePage : 0;
}

QByteArray DecoderNameOfCharset(const QByteArray& name)
{
    const TCharsetEntry* entry = FindCharset(name);
    // A name the table does not list yet may still be one the decoder knows.
    const QByteArray decoderName = entry ? QByteArray(entry->DecoderName) : name;
    return DecoderKnows(decoderName) ? decoderName : QByteArray();
}

QByteArray CodepageName(int codepage)
{
    if (codepage <= 0)
        return QByteArray();
    for (const TCharsetEntry& entry : kCharsets) {
        if (entry.CodePage == codepage)
            return DecoderKnows(entry.DecoderName) ? QByteArray(entry.DecoderName) : QByteArray();
    }
    // ICU knows most other code pages under one of these aliases.
    const QByteArray number = QByteArray::number(codepage);
    for (const char* prefix : {"windows-", "cp", "ibm-"}) {
        const QByteArray name = prefix + number;
        if (DecoderKnows(name))
            return name;
    }
    return QByteArray();
}
