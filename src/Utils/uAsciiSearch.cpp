#include "Utils/uAsciiSearch.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

const char* FindEitherCase(const char* aFrom, const char* aEnd, char aLower)
{
    if (aLower < 'a' || aLower > 'z')
        return static_cast<const char*>(std::memchr(aFrom, aLower, size_t(aEnd - aFrom)));
    const char* p = aFrom;
#ifdef __SSE2__
    // Sixteen bytes at a time: a letter's two cases differ only in bit 5.
    const __m128i bit = _mm_set1_epi8(0x20);
    const __m128i wanted = _mm_set1_epi8(aLower);
    for (; aEnd - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, bit), wanted));
        if (mask)
            return p + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; p < aEnd; ++p) {
        if ((*p | 0x20) == aLower)
            return p;
    }
    return nullptr;
}

qsizetype RareByteAt(const QByteArray& aRun)
{
    // Bytes further right are rarer, and bytes missing from the list rarer still.
    static const QByteArrayView common(
        " etaoinsrlcdhu\n_mpf()g,;.=*/-\tbxy0\"1v2kw>'E:<ATSRNIOCL{}3D8P[]4#56F97M&Bq|z!HUjGX+%"
        "W\\KVY?@QJZ^`$~");
    qsizetype at = 0;
    qsizetype rank = -1;
    for (qsizetype i = 0; i < aRun.size(); ++i) {
        qsizetype r = common.indexOf(aRun[i]);
        if (r < 0)
            r = common.size();
        if (r > rank) {
            rank = r;
            at = i;
        }
    }
    return at;
}

TAsciiSearcher::TAsciiSearcher(const QByteArray& aText, bool aMatchCase)
    : fText(aMatchCase ? aText : aText.toLower()), fMatchCase(aMatchCase), fRare(RareByteAt(fText))
{}

qsizetype TAsciiSearcher::IndexIn(const char* aData, qsizetype aSize, qsizetype aFrom) const
{
    const qsizetype n = fText.size();
    if (n == 0 || aSize - aFrom < n)
        return -1;
    // The least common byte is looked for first: a scan passes over text many times faster than
    // a comparison at every position.
    const char rareByte = fText[fRare];
    const char* from = aData + aFrom + fRare;
    const char* const end = aData + aSize - n + fRare + 1;
    while (from < end) {
        const char* at =
            fMatchCase ? static_cast<const char*>(std::memchr(from, rareByte, size_t(end - from)))
                       : FindEitherCase(from, end, rareByte);
        if (!at)
            return -1;
        const char* start = at - fRare;
        if (fMatchCase ? std::memcmp(start, fText.constData(), size_t(n)) == 0
                       : QByteArrayView(start, n).compare(fText, Qt::CaseInsensitive) == 0)
            return start - aData;
        from = at + 1;
    }
    return -1;
}
