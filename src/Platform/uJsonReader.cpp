/*
 * Turns UTF-8 JSON text into a tree of TJSONValue in one recursive-descent pass. ReadDocument
 * drives it: ReadValue picks a reader by the byte under fPos, and the array and object readers
 * call ReadValue again for what they hold. They all share fPos, the next unread byte, and a value
 * or name is read only once the blanks before it are skipped. Malformed text ends in Fail, which
 * throws, so a caller gets a whole tree or an exception.
 */
#include "Platform/uJsonReader.h"

#include "Platform/Utf8.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Longer literals are refused before conversion.
constexpr qsizetype MaxNumberLength = 4096;
// Plain strings up to this length are shared: files such as themes repeat the same member names
// and short values thousands of times, and one string each spares as many allocations.
constexpr qsizetype MaxSharedLength = 32;

class TJSONReader
{
public:
    // The text is not copied, so its bytes must stay in place while the reader works. Members are
    // initialised in the order of their declaration: fBegin has to stay declared before fPos and
    // fEnd, which are computed from it.
    TJSONReader(QString where, QByteArrayView text, TJSONMode mode)
        : fWhere(std::move(where)), fBegin(text.data()), fPos(fBegin), fEnd(fBegin + text.size()),
          fLenient(mode == TJSONMode::jmLenient)
    {}

    // Good for one call per reader, because fPos and fDepth are not set back afterwards.
    TJSONValue ReadDocument()
    {
        if (fEnd - fBegin > TJSONValue::MaxTextSize)
            throw EJSONError(QStringLiteral("%1 is larger than %2 bytes")
                                 .arg(fWhere)
                                 .arg(TJSONValue::MaxTextSize));
        // fBegin moves along with fPos, so that Fail does not count the byte order mark as a
        // column.
        if (fEnd - fBegin >= 3 && QByteArrayView(fBegin, 3) == "\xEF\xBB\xBF")
            fBegin = fPos = fBegin + 3;
        SkipBlanks();
        if (fPos >= fEnd)
            Fail(fPos, QStringLiteral("no JSON value"));
        TJSONValue value = ReadValue();
        // Blanks and, in lenient mode, comments may follow the value; anything else is refused, so
        // "1 2" fails at the 2.
        SkipBlanks();
        if (fPos < fEnd)
            Fail(fPos, QStringLiteral("unexpected %1 after the JSON value").arg(Describe(fPos)));
        return value;
    }

private:
    [[noreturn]] void Fail(const char* at, const QString& what) const
    {
        int line = 1;
        const char* lineStart = fBegin;
        for (const char* p = fBegin; p < at; ++p) {
            // A line feed, a lone carriage return and a CR LF pair each end one line. The CR of a
            // pair is passed over here and its LF counted.
            if (*p == '\n' || (*p == '\r' && (p + 1 >= fEnd || p[1] != '\n'))) {
                ++line;
                lineStart = p + 1;
            }
        }
        int column = 1;
        for (const char* p = lineStart; p < at; ++p)
            if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
                ++column;
        throw EJSONError(QStringLiteral("%1, line %2, column %3: %4")
                             .arg(fWhere)
                             .arg(line)
                             .arg(column)
                             .arg(what),
                         line, column);
    }

    // Works at the end of the text and on invalid bytes too, since callers pass fPos without
    // checking it. A space falls outside the quoted range and is shown as U+0020.
    QString Describe(const char* at) const
    {
        if (at >= fEnd)
            return QStringLiteral("end of the text");
        const auto c = static_cast<unsigned char>(*at);
        if (c > 0x20 && c < 0x7F)
            return QStringLiteral("character '%1'").arg(QChar(c));
        const TUtf8Char decoded = DecodeUtf8Char(at, fEnd);
        if (decoded.Length == 0)
            return QStringLiteral("byte 0x%1, which is not valid UTF-8")
                .arg(c, 2, 16, QLatin1Char('0'));
        return QStringLiteral("character U+%1")
            .arg(QString::number(decoded.CodePoint, 16).toUpper().rightJustified(4, u'0'));
    }

    void SkipBlanks()
    {
        // Blanks and comments can alternate, so the loop runs until neither is found. Strict mode
        // leaves after the first run of blanks, and a slash then becomes the caller's error.
        for (;;) {
            while (fPos < fEnd && (*fPos == ' ' || *fPos == '\t' || *fPos == '\n' || *fPos == '\r'))
                ++fPos;
            if (!fLenient || fEnd - fPos < 2 || *fPos != '/')
                return;
            if (fPos[1] == '/') {
                // The line break is left for the next round, which skips it as a blank.
                while (fPos < fEnd && *fPos != '\n' && *fPos != '\r')
                    ++fPos;
            } else if (fPos[1] == '*') {
                const qsizetype close = QByteArrayView(fPos + 2, fEnd).indexOf("*/");
                if (close < 0)
                    Fail(fPos, QStringLiteral("unterminated comment"));
                fPos += 2 + close + 2;
            } else {
                return;
            }
        }
    }

    // Each case leaves fPos just behind the value it read. A single quote in strict mode breaks
    // out to the same error as any unexpected character.
    TJSONValue ReadValue()
    {
        if (fPos >= fEnd)
            Fail(fPos, QStringLiteral("unexpected end of the text"));
        switch (*fPos) {
        case '{':
            return ReadObject();
        case '[':
            return ReadArray();
        case '"':
            return ReadString();
        case '\'':
            if (fLenient)
                return ReadString();
            break;
        case 't':
            ReadWord("true");
            return true;
        case 'f':
            ReadWord("false");
            return false;
        case 'n':
            ReadWord("null");
            return nullptr;
        default:
            if (*fPos == '-' || IsDigit(*fPos))
                return ReadNumber();
        }
        Fail(fPos, QStringLiteral("unexpected %1").arg(Describe(fPos)));
    }

    // Bounds the recursion, and so the stack: level 512 is accepted, level 513 fails. ReadArray
    // and ReadObject count down again at their end; after an exception the count no longer
    // matters, as reading stops there.
    void Enter(const char* at)
    {
        if (++fDepth > TJSONValue::MaxDepth)
            Fail(at, QStringLiteral("arrays and objects nested deeper than %1 levels")
                         .arg(TJSONValue::MaxDepth));
    }

    // After a value inside brackets: answers true at the closing bracket (consumed), false after
    // a comma; a trailing comma before the bracket is accepted in lenient mode.
    bool AtClose(char close)
    {
        SkipBlanks();
        if (fPos < fEnd && *fPos == close) {
            ++fPos;
            return true;
        }
        if (fPos >= fEnd || *fPos != ',')
            Fail(fPos, QStringLiteral("expected ',' or '%1' but found %2")
                           .arg(QChar::fromLatin1(close), Describe(fPos)));
        ++fPos;
        SkipBlanks();
        // In strict mode the bracket after a comma is not taken here, so "[1,]" answers false and
        // ReadValue then fails on the "]".
        if (fLenient && fPos < fEnd && *fPos == close) {
            ++fPos;
            return true;
        }
        return false;
    }

    TJSONValue ReadArray()
    {
        Enter(fPos);
        ++fPos;
        TJSONValue array = TJSONValue::NewArray();
        SkipBlanks();
        // The empty array is handled first because the loop below reads at least one value. For
        // that reason "[,]" is an error in lenient mode too.
        if (fPos < fEnd && *fPos == ']') {
            ++fPos;
        } else {
            do
                array.Append(ReadValue());
            while (!AtClose(']'));
        }
        --fDepth;
        return array;
    }

    TJSONValue ReadObject()
    {
        Enter(fPos);
        ++fPos;
        TJSONValue object = TJSONValue::NewObject();
        SkipBlanks();
        if (fPos < fEnd && *fPos == '}') {
            ++fPos;
        } else {
            do {
                const QString name = ReadName();
                SkipBlanks();
                if (fPos >= fEnd || *fPos != ':')
                    Fail(fPos, QStringLiteral("expected ':' but found %1").arg(Describe(fPos)));
                ++fPos;
                SkipBlanks();
                // Set replaces a member that is already there, so of duplicate names the last
                // value wins and keeps the place of the first: a:1, b:2, a:3 gives a:3, b:2.
                object.Set(name, ReadValue());
            } while (!AtClose('}'));
        }
        --fDepth;
        return object;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Bytes from 0x80 up are let through unchecked; ReadName decodes them. A digit may also come
    // first, so 1 is a valid unquoted name.
    static bool IsNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' ||
               c == '$' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
    }

    QString ReadName()
    {
        if (fPos < fEnd && (*fPos == '"' || (fLenient && *fPos == '\'')))
            return ReadString();
        if (!fLenient || fPos >= fEnd || !IsNameChar(*fPos))
            Fail(fPos, QStringLiteral("expected a member name but found %1").arg(Describe(fPos)));
        const char* start = fPos;
        while (fPos < fEnd && IsNameChar(*fPos)) {
            if (static_cast<unsigned char>(*fPos) < 0x80) {
                ++fPos;
                continue;
            }
            // Each non-ASCII character is decoded before it is accepted, so the conversion at the
            // end of the loop meets only valid UTF-8 and has nothing to replace.
            const TUtf8Char c = DecodeUtf8Char(fPos, fEnd);
            if (c.Length == 0)
                Fail(fPos, Describe(fPos));
            fPos += c.Length;
        }
        return QString::fromUtf8(start, fPos - start);
    }

    // Expects fPos at the first digit, behind the "u". Errors point at escape, the backslash. For
    // "00e9" unit goes 0, 0, 14 and then 14 * 16 + 9 = 233.
    char16_t ReadHex4(const char* escape)
    {
        if (fEnd - fPos < 4)
            Fail(escape, QStringLiteral("invalid \\u escape"));
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *fPos++;
            int digit;
            if (IsDigit(c))
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                Fail(escape, QStringLiteral("invalid \\u escape"));
            unit = static_cast<char16_t>(unit * 16 + digit);
        }
        return unit;
    }

    // A short string without escapes or non-ASCII characters, from the table of those read
    // before; null when the string is not such a one.
    const QString* SharedString()
    {
        // fPos moves only when a string is found. After a null answer it still stands on the
        // opening quote, and ReadString reads the string from there the long way.
        const char quote = *fPos;
        const char* first = fPos + 1;
        // One byte more than the longest shared string, to leave room for its closing quote: 32
        // characters still fit, 33 do not.
        const char* limit = std::min(fEnd, first + MaxSharedLength + 1);
        for (const char* p = first; p < limit; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == static_cast<unsigned char>(quote)) {
                const QByteArrayView bytes(first, p - first);
                auto it = fShared.find(bytes);
                if (it == fShared.end())
                    it = fShared.insert(bytes, QString::fromLatin1(bytes));
                fPos = p + 1;
                // The pointer leads into the hash and may not outlive the next insertion;
                // ReadString copies the string at once, which shares its data.
                return &*it;
            }
            // Control characters are not judged here. The long way decides by mode whether a tab
            // is allowed.
            if (c < 0x20 || c >= 0x80 || c == '\\')
                return nullptr;
        }
        return nullptr;
    }

    QString ReadString()
    {
        if (const QString* shared = SharedString())
            return *shared;
        // Kept for the unterminated string error, which points at the opening quote rather than at
        // the place where the text or line ran out.
        const char* start = fPos;
        const char quote = *fPos++;
        QString text;
        for (;;) {
            if (fPos >= fEnd)
                Fail(start, QStringLiteral("unterminated string"));
            const auto c = static_cast<unsigned char>(*fPos);
            if (c == static_cast<unsigned char>(quote)) {
                ++fPos;
                return text;
            }
            if (c == '\\') {
                const char* escape = fPos++;
                if (fPos >= fEnd)
                    Fail(start, QStringLiteral("unterminated string"));
                switch (*fPos++) {
                case '"':
                    text += u'"';
                    break;
                case '\\':
                    text += u'\\';
                    break;
                case '/':
                    text += u'/';
                    break;
                case 'b':
                    text += u'\b';
                    break;
                case 'f':
                    text += u'\f';
                    break;
                case 'n':
                    text += u'\n';
                    break;
                case 'r':
                    text += u'\r';
                    break;
                case 't':
                    text += u'\t';
                    break;
                case 'u':
                    // Code units are kept as they come: pairs form their character, and a lone
                    // surrogate stays what it is.
                    text += QChar(ReadHex4(escape));
                    break;
                case '\'':
                    if (fLenient) {
                        text += u'\'';
                        break;
                    }
                    // In strict mode an escaped single quote is as invalid as any unknown escape.
                    [[fallthrough]];
                default:
                    Fail(escape, QStringLiteral("invalid escape sequence"));
                }
            } else if (c == '\n' || c == '\r') {
                Fail(start, QStringLiteral("unterminated string"));
            } else if (c < 0x20 && !(c == '\t' && fLenient)) {
                Fail(fPos, QStringLiteral("control character U+%1 in a string")
                               .arg(QString::number(c, 16).toUpper().rightJustified(4, u'0')));
            } else if (c < 0x80) {
                // Plain ASCII is appended a run at a time instead of character by character. The
                // other kind of quote is ordinary text here.
                const char* run = fPos;
                while (fPos < fEnd && static_cast<unsigned char>(*fPos) >= 0x20 &&
                       static_cast<unsigned char>(*fPos) < 0x80 && *fPos != quote && *fPos != '\\')
                    ++fPos;
                // A tab is below 0x20 and stops the loop above before its first step. Without this
                // step fPos would stay put and the outer loop would never end.
                if (fPos == run)
                    ++fPos; // a tab
                text += QLatin1StringView(run, fPos - run);
            } else {
                const TUtf8Char decoded = DecodeUtf8Char(fPos, fEnd);
                if (decoded.Length == 0)
                    Fail(fPos, Describe(fPos));
                // QString holds UTF-16, so a character above U+FFFF takes two units: U+1F600 is
                // stored as D83D DE00.
                if (QChar::requiresSurrogates(decoded.CodePoint)) {
                    text += QChar(QChar::highSurrogate(decoded.CodePoint));
                    text += QChar(QChar::lowSurrogate(decoded.CodePoint));
                } else {
                    text += QChar(static_cast<char16_t>(decoded.CodePoint));
                }
                fPos += decoded.Length;
            }
        }
    }

    // What follows the word is not looked at. "truex" reads as true, and the caller then fails on
    // the x, where it expects a comma, a bracket or the end.
    void ReadWord(const char* word)
    {
        const QByteArrayView expected(word);
        if (fEnd - fPos < expected.size() || QByteArrayView(fPos, expected.size()) != expected)
            Fail(fPos, QStringLiteral("unexpected %1").arg(Describe(fPos)));
        fPos += expected.size();
    }

    void SkipDigits()
    {
        const char* first = fPos;
        while (fPos < fEnd && IsDigit(*fPos))
            ++fPos;
        if (fPos == first)
            Fail(fPos, QStringLiteral("expected a digit but found %1").arg(Describe(fPos)));
    }

    // Walks the JSON grammar first and converts afterwards, so from_chars sees only well-formed
    // literals. A literal without fraction and exponent is tried as an integer; "-0" therefore
    // reads as the integer 0, while "-0.0" is a double that keeps its sign.
    TJSONValue ReadNumber()
    {
        const char* start = fPos;
        if (*fPos == '-')
            ++fPos;
        // A leading zero stands alone. In "01" the number ends after the 0, and the caller refuses
        // the 1.
        if (fPos < fEnd && *fPos == '0')
            ++fPos;
        else
            SkipDigits();
        bool integral = true;
        if (fPos < fEnd && *fPos == '.') {
            integral = false;
            ++fPos;
            SkipDigits();
        }
        if (fPos < fEnd && (*fPos == 'e' || *fPos == 'E')) {
            integral = false;
            ++fPos;
            if (fPos < fEnd && (*fPos == '+' || *fPos == '-'))
                ++fPos;
            SkipDigits();
        }
        if (fPos - start > MaxNumberLength)
            Fail(start, QStringLiteral("number longer than %1 characters").arg(MaxNumberLength));
        if (integral) {
            qint64 value = 0;
            // The largest value that fits is 9223372036854775807; one more fails here and is
            // converted as a double below.
            if (std::from_chars(start, fPos, value).ec == std::errc())
                return value;
            // Too large for 64 bits: it becomes a double.
        }
        double value = 0;
        const std::from_chars_result result = std::from_chars(start, fPos, value);
        // from_chars reports out of range for both ends, and IsTiny tells them apart: 1e-400
        // becomes zero with its sign kept, 1e400 is an error.
        if (result.ec == std::errc::result_out_of_range && IsTiny(start, fPos))
            return *start == '-' ? -0.0 : 0.0;
        if (result.ec != std::errc() || result.ptr != fPos || !std::isfinite(value))
            Fail(start, QStringLiteral("number out of range"));
        return value;
    }

    // For a well-formed number that no double holds: answers whether it is below the smallest
    // double (it then reads as zero, as elsewhere) rather than above the largest.
    static bool IsTiny(const char* p, const char* end)
    {
        if (*p == '-')
            ++p;
        while (p < end && *p == '0')
            ++p;
        // Power of ten of the first significant digit, plus one.
        qint64 scale = 0;
        // Each digit before the point raises the scale, and each zero between the point and the
        // first significant digit lowers it. 12.5 has scale 2 and 0.001 has scale -2.
        while (p < end && IsDigit(*p)) {
            ++p;
            ++scale;
        }
        if (p < end && *p == '.') {
            ++p;
            // Zeros behind the point count only when no significant digit came before it; in 10.01
            // they say nothing about the size.
            if (scale == 0)
                while (p < end && *p == '0') {
                    ++p;
                    --scale;
                }
            while (p < end && IsDigit(*p))
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-')
                ++p;
            qint64 exponent = 0;
            if (std::from_chars(p, end, exponent).ec != std::errc())
                return negative; // an exponent beyond 64 bits decides alone
            scale += negative ? -exponent : exponent;
        }
        // The sign is enough, since only numbers far outside the range of a double come here:
        // 1e400 gives 401, and 12.5e-400 gives 2 - 400 = -398.
        return scale <= 0;
    }

    QString fWhere;
    const char* fBegin;
    const char* fPos;
    const char* fEnd;
    bool fLenient;
    // Number of arrays and objects open at fPos.
    int fDepth = 0;
    // Views into the text, which outlives the reader.
    QHash<QByteArrayView, QString> fShared;
};

} // namespace

// Each call has its own reader and table of shared strings. The strings in the result stay valid
// after the table is gone, because QString counts its references.
TJSONValue ReadJSONText(const QString& where, QByteArrayView text, TJSONMode mode)
{
    return TJSONReader(where, text, mode).ReadDocument();
}
