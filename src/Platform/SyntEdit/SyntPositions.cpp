/*
 * Validates UTF-8 and converts between byte offsets in it and counts of UTF-16 units. The
 * functions take a bare pointer and length and keep no state between calls. The counting and
 * offset functions look at byte patterns without validating them, so their results are meaningful
 * for text that IsValidUtf8 accepts.
 */
#include "Platform/SyntEdit/SyntPositions.h"

#include <QStringDecoder>

#include <cstring>

namespace {

inline unsigned char Byte(const char* data, qsizetype i)
{
    return static_cast<unsigned char>(data[i]);
}

inline bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Length of the sequence a lead byte starts; continuation and stray bytes count as one.
inline int SequenceLength(unsigned char lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

} // namespace

bool IsValidUtf8(const char* data, qsizetype length)
{
    qsizetype i = 0;
    while (i < length) {
        // Skip ASCII runs eight bytes at a time; most source text is ASCII.
        while (i + 8 <= length) {
            quint64 word;
            memcpy(&word, data + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= length)
            break;
        const unsigned char b = Byte(data, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int need;
        unsigned char lo = 0x80, hi = 0xBF;
        // The lead byte fixes how many bytes follow, and lo and hi narrow the second one where the
        // general range would admit a forbidden form: E0 80 80 would be an overlong U+0000 and
        // fails on lo A0, ED A0 80 would be a surrogate and fails on hi 9F.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b == 0xE0) {
            need = 2;
            lo = 0xA0;
        } else if (b == 0xED) {
            need = 2;
            hi = 0x9F;
        } else if (b >= 0xE1 && b <= 0xEF) {
            need = 2;
        } else if (b == 0xF0) {
            need = 3;
            lo = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            need = 3;
        } else if (b == 0xF4) {
            need = 3;
            hi = 0x8F;
        } else {
            return false;
        }
        if (i + need >= length)
            return false;
        const unsigned char second = Byte(data, i + 1);
        if (second < lo || second > hi)
            return false;
        for (int k = 2; k <= need; ++k) {
            if (!IsContinuation(Byte(data, i + k)))
                return false;
        }
        i += need + 1;
    }
    return true;
}

qsizetype Utf16LengthOfUtf8(const char* data, qsizetype length)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char b = Byte(data, i);
        // A character counts at its lead byte, and once more if that byte starts four bytes, a
        // surrogate pair: "a", a three-byte and a four-byte character give 1 + 1 + 2 = 4 units
        // from 8 bytes.
        units += !IsContinuation(b);
        units += b >= 0xF0;
    }
    return units;
}

qsizetype Utf8OffsetOfUtf16(const char* data, qsizetype length, qsizetype units)
{
    qsizetype i = 0;
    qsizetype counted = 0;
    while (i < length && counted < units) {
        const unsigned char lead = Byte(data, i);
        const int width = lead >= 0xF0 ? 2 : 1;
        if (counted + width > units)
            break;
        counted += width;
        const int bytes = SequenceLength(lead);
        ++i;
        // Stops at a byte that does not continue the sequence, so a truncated character does not
        // swallow the next lead byte.
        for (int k = 1; k < bytes && i < length && IsContinuation(Byte(data, i)); ++k)
            ++i;
    }
    return i;
}

QString Utf8ToString(const char* data, qsizetype length)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(data, length));
}
