#include "Utils/vyxCSVParser.h"

#include <QScopedValueRollback>

#include <limits>

namespace {

[[noreturn]] void RaiseFinished()
{
    throw EvyxCSVParser(QStringLiteral("TvyxCSVParser finished parsing"));
}

// Strictly decimal: no sign, blanks or "$". -1 when the text is not such a number or does not
// fit an int, so that a length can never move the position backwards.
qsizetype ParseLength(std::u32string_view digits)
{
    if (digits.empty())
        return -1;
    qsizetype value = 0;
    for (const char32_t c : digits) {
        if (c < U'0' || c > U'9')
            return -1;
        value = value * 10 + (c - U'0');
        if (value > std::numeric_limits<int>::max())
            return -1;
    }
    return value;
}

} // namespace

void TvyxCSVParser::Feed(const QString& aData)
{
    const QList<uint> ucs4 = aData.toUcs4();
    fStr.assign(ucs4.cbegin(), ucs4.cend());
    fi = 1;
}

QString TvyxCSVParser::GetNext()
{
    const qsizetype length = static_cast<qsizetype>(fStr.size());
    // The text ends one character early: its final separator is never a field.
    if (fi >= length)
        RaiseFinished();
    const std::u32string_view text(fStr);
    const size_t start = static_cast<size_t>(fi - 1);
    size_t comma = text.find(U',', start);
    if (comma == std::u32string_view::npos)
        comma = text.size();
    const std::u32string_view digits = text.substr(start, comma - start);
    const qsizetype size = ParseLength(digits);
    if (size < 0)
        throw EvyxCSVParser(
            QStringLiteral("TvyxCSVParser parse error(bad size int): ") +
            QString::fromUcs4(digits.data(), static_cast<qsizetype>(digits.size())));
    const qsizetype commaPos = static_cast<qsizetype>(comma) + 1;
    if (commaPos + size > length)
        RaiseFinished();
    const QString result = QString::fromUcs4(text.data() + commaPos, size);
    fi = commaPos + size + 2;
    return result;
}

int TvyxCSVParser::GetNextAsInt()
{
    // A field that is no number stays unread.
    QScopedValueRollback position(fi);
    const int value = StrToInt(GetNext());
    position.commit();
    return value;
}

void TvyxCSVParser::ToStrings(QStringList& AStrList)
{
    try {
        for (;;)
            AStrList.append(GetNext());
    } catch (const EvyxCSVParser&) {
        // The first unreadable field is the end of the data.
    }
}
