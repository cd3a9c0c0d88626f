// Feeds arbitrary bytes, read as UTF-8, to the length-prefixed field reader: every read must
// end, field by field and as a whole, and both ways must agree.
#include "Utils/vyxCSVParser.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TvyxCSVParser parser;
    parser.Feed(text);
    QStringList all;
    parser.ToStrings(all);

    // Every field read takes at least its "," and its separator, so the reads are bounded.
    const qsizetype limit = text.size() / 2 + 1;
    parser.Feed(text);
    QStringList one;
    bool asInt = true;
    for (;;) {
        try {
            if (asInt)
                one << QString::number(parser.GetNextAsInt());
            else
                one << parser.GetNext();
            asInt = !asInt;
        } catch (const EConvertError&) {
            // The position is unchanged, so the same field must read as text.
            asInt = false;
        } catch (const EvyxCSVParser&) {
            break;
        }
        if (one.size() > limit)
            std::abort();
    }
    if (one.size() != all.size())
        std::abort();
    return 0;
}
