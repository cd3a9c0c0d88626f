/*
 * Checks and decodes UTF-8 strictly. The scan skips ASCII in blocks and hands each lead byte at or
 * above 0x80 to the decoder, whose returned length moves it on. A length of 0 ends the scan with
 * that sequence's offset.
 */
#include "Platform/Utf8.h"

#include <cstring>

TUtf8Char DecodeUtf8Char(const char* p, const char* end)
{
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80)
        return {lead, 1};
    int length;
    char32_t cp;
    char32_t least;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    // Must come before the loop, which reads up to p[length - 1].
    if (end - p < length)
        return {0, 0};
    for (int i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if ((c & 0xC0) != 0x80)
            return {0, 0};
        cp = (cp << 6) | (c & 0x3F);
    }
    // Only the finished value shows an overlong form: C0 80 has well-formed bits but yields 0,
    // below the least 0x80 for two bytes.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0, 0};
    return {cp, length};
}

qsizetype FindInvalidUtf8(QByteArrayView text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p < end) {
        // Most text is ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            // Copied, because p may not be aligned for a quint64.
            memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const TUtf8Char c = DecodeUtf8Char(p, end);
        if (c.Length == 0)
            return p - begin;
        p += c.Length;
    }
    return -1;
}
