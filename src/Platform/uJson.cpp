#include "Platform/uJson.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"
#include "Platform/Utf8.h"

#include <QHash>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

struct TJSONValue::TObject
{
    // Small objects are searched in order; past this size a hash keeps lookups (and the
    // duplicate check of the reader) linear in total.
    static constexpr size_t IndexThreshold = 8;

    std::vector<TJSONMember> Members;
    QHash<QString, qsizetype> Index;

    qsizetype Find(const QString& name) const
    {
        if (Members.size() > IndexThreshold)
            return Index.value(name, -1);
        for (size_t i = 0; i < Members.size(); ++i)
            if (Members[i].first == name)
                return static_cast<qsizetype>(i);
        return -1;
    }
    void Reindex()
    {
        Index.clear();
        if (Members.size() > IndexThreshold)
            for (size_t i = 0; i < Members.size(); ++i)
                Index.insert(Members[i].first, static_cast<qsizetype>(i));
    }
};

namespace {

constexpr qsizetype MaxNumberLength = 4096;

const TJSONValue& NullValue()
{
    static const TJSONValue value;
    return value;
}

const TJSONValue& EmptyArray()
{
    static const TJSONValue value = TJSONValue::NewArray();
    return value;
}

const TJSONValue& EmptyObject()
{
    static const TJSONValue value = TJSONValue::NewObject();
    return value;
}

QByteArray FormatDouble(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QByteArray text(buffer, result.ptr - buffer);
    if (!text.contains('.') && !text.contains('e'))
        text += ".0";
    return text;
}

qint64 TruncateToInteger(double value)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

std::optional<double> TextToDouble(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// ----- Reading

class TJSONReader
{
public:
    TJSONReader(QString where, QByteArrayView text, TJSONMode mode)
        : fWhere(std::move(where)), fBegin(text.data()), fPos(fBegin), fEnd(fBegin + text.size()),
          fLenient(mode == TJSONMode::jmLenient)
    {}

    TJSONValue ReadDocument()
    {
        if (fEnd - fBegin > TJSONValue::MaxTextSize)
            throw EJSONError(QStringLiteral("%1 is larger than %2 bytes")
                                 .arg(fWhere)
                                 .arg(TJSONValue::MaxTextSize));
        if (fEnd - fBegin >= 3 && QByteArrayView(fBegin, 3) == "\xEF\xBB\xBF")
            fBegin = fPos = fBegin + 3;
        SkipBlanks();
        if (fPos >= fEnd)
            Fail(fPos, QStringLiteral("no JSON value"));
        TJSONValue value = ReadValue();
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
        for (;;) {
            while (fPos < fEnd && (*fPos == ' ' || *fPos == '\t' || *fPos == '\n' || *fPos == '\r'))
                ++fPos;
            if (!fLenient || fEnd - fPos < 2 || *fPos != '/')
                return;
            if (fPos[1] == '/') {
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
                object.Set(name, ReadValue());
            } while (!AtClose('}'));
        }
        --fDepth;
        return object;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
            const TUtf8Char c = DecodeUtf8Char(fPos, fEnd);
            if (c.Length == 0)
                Fail(fPos, Describe(fPos));
            fPos += c.Length;
        }
        return QString::fromUtf8(start, fPos - start);
    }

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

    QString ReadString()
    {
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
                const char* run = fPos;
                while (fPos < fEnd && static_cast<unsigned char>(*fPos) >= 0x20 &&
                       static_cast<unsigned char>(*fPos) < 0x80 && *fPos != quote && *fPos != '\\')
                    ++fPos;
                if (fPos == run)
                    ++fPos; // a tab
                text += QLatin1StringView(run, fPos - run);
            } else {
                const TUtf8Char decoded = DecodeUtf8Char(fPos, fEnd);
                if (decoded.Length == 0)
                    Fail(fPos, Describe(fPos));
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

    TJSONValue ReadNumber()
    {
        const char* start = fPos;
        if (*fPos == '-')
            ++fPos;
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
            if (std::from_chars(start, fPos, value).ec == std::errc())
                return value;
            // Too large for 64 bits: it becomes a double.
        }
        double value = 0;
        const std::from_chars_result result = std::from_chars(start, fPos, value);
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
        while (p < end && IsDigit(*p)) {
            ++p;
            ++scale;
        }
        if (p < end && *p == '.') {
            ++p;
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
        return scale <= 0;
    }

    QString fWhere;
    const char* fBegin;
    const char* fPos;
    const char* fEnd;
    bool fLenient;
    int fDepth = 0;
};

// ----- Writing

void WriteString(QByteArray& out, const QString& text)
{
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'/':
            out += "\\/";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                const char escape[] = {'\\',
                                       'u',
                                       digits[(c >> 12) & 0xF],
                                       digits[(c >> 8) & 0xF],
                                       digits[(c >> 4) & 0xF],
                                       digits[c & 0xF]};
                out.append(escape, sizeof escape);
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void NewLine(QByteArray& out, bool indent, int level)
{
    if (indent) {
        out += '\n';
        out.append(2 * level, ' ');
    }
}

void WriteValue(QByteArray& out, const TJSONValue& value, bool indent, int level)
{
    switch (value.Type()) {
    case TJSONType::jtNull:
        out += "null";
        break;
    case TJSONType::jtBoolean:
        out += value.AsBoolean() ? "true" : "false";
        break;
    case TJSONType::jtInteger:
        out += QByteArray::number(value.AsInteger());
        break;
    case TJSONType::jtDouble:
        out += FormatDouble(value.AsDouble());
        break;
    case TJSONType::jtString:
        WriteString(out, value.AsString());
        break;
    case TJSONType::jtArray: {
        out += '[';
        bool first = true;
        for (const TJSONValue& item : value.Items()) {
            if (!first)
                out += ',';
            first = false;
            NewLine(out, indent, level + 1);
            WriteValue(out, item, indent, level + 1);
        }
        if (!first)
            NewLine(out, indent, level);
        out += ']';
        break;
    }
    case TJSONType::jtObject: {
        out += '{';
        bool first = true;
        for (const TJSONMember& member : value.Members()) {
            if (!first)
                out += ',';
            first = false;
            NewLine(out, indent, level + 1);
            WriteString(out, member.first);
            out += indent ? ": " : ":";
            WriteValue(out, member.second, indent, level + 1);
        }
        if (!first)
            NewLine(out, indent, level);
        out += '}';
        break;
    }
    }
}

} // namespace

EJSONError::EJSONError(QString message, int line, int column)
    : Exception(std::move(message)), fLine(line), fColumn(column)
{}

// ----- TJSONValue

TJSONValue::TJSONValue() = default;
TJSONValue::TJSONValue(std::nullptr_t) {}
TJSONValue::TJSONValue(bool value) : fData(value) {}
TJSONValue::TJSONValue(TInteger value) : fData(value.Value) {}
TJSONValue::TJSONValue(double value) : fData(value) {}
TJSONValue::TJSONValue(const QString& value) : fData(value) {}
TJSONValue::TJSONValue(const char* utf8) : fData(QString::fromUtf8(utf8)) {}

TJSONValue::TJSONValue(const TJSONValue& other)
    : fData(std::visit(
          [](const auto& data) -> TData {
              using T = std::decay_t<decltype(data)>;
              if constexpr (std::is_same_v<T, TArrayPtr>)
                  return std::make_unique<std::vector<TJSONValue>>(*data);
              else if constexpr (std::is_same_v<T, TObjectPtr>)
                  return std::make_unique<TObject>(*data);
              else
                  return data;
          },
          other.fData))
{}

TJSONValue::TJSONValue(TJSONValue&& other) noexcept : fData(std::move(other.fData))
{
    other.fData = std::monostate();
}

TJSONValue& TJSONValue::operator=(const TJSONValue& other)
{
    // Copied first: other may be a part of this value.
    TJSONValue copy(other);
    return *this = std::move(copy);
}

TJSONValue& TJSONValue::operator=(TJSONValue&& other) noexcept
{
    // Taken out first: other may be a part of this value, which the assignment destroys.
    TData taken = std::move(other.fData);
    other.fData = std::monostate();
    fData = std::move(taken);
    return *this;
}

TJSONValue::~TJSONValue() = default;

TJSONValue TJSONValue::NewArray()
{
    TJSONValue value;
    value.fData = std::make_unique<std::vector<TJSONValue>>();
    return value;
}

TJSONValue TJSONValue::NewObject()
{
    TJSONValue value;
    value.fData = std::make_unique<TObject>();
    return value;
}

TJSONValue TJSONValue::Parse(QByteArrayView utf8, TJSONMode mode)
{
    return TJSONReader(QStringLiteral("JSON text"), utf8, mode).ReadDocument();
}

TJSONValue TJSONValue::LoadFromFile(const QString& fileName, TJSONMode mode)
{
    std::optional<QByteArray> data;
    try {
        data = ReadFileIfExists(fileName, MaxTextSize);
    } catch (const EFileReadError& e) {
        throw EJSONError(e.Message());
    }
    if (!data)
        throw EJSONError(
            QStringLiteral("Cannot read file \"%1\": it does not exist").arg(fileName));
    return TJSONReader(QStringLiteral("JSON file \"%1\"").arg(fileName), *data, mode)
        .ReadDocument();
}

QByteArray TJSONValue::ToJSON(TJSONFormat format) const
{
    QByteArray out;
    WriteValue(out, *this, format == TJSONFormat::jfIndented, 0);
    return out;
}

void TJSONValue::SaveToFile(const QString& fileName) const
{
    WriteFileAtomically(fileName, ToJSON(TJSONFormat::jfIndented) + '\n');
}

QString TJSONValue::AsString() const
{
    switch (Type()) {
    case TJSONType::jtNull:
        return QString();
    case TJSONType::jtBoolean:
        return std::get<bool>(fData) ? QStringLiteral("true") : QStringLiteral("false");
    case TJSONType::jtInteger:
        return QString::number(std::get<qint64>(fData));
    case TJSONType::jtDouble:
        return QString::fromLatin1(FormatDouble(std::get<double>(fData)));
    case TJSONType::jtString:
        return std::get<QString>(fData);
    case TJSONType::jtArray:
    case TJSONType::jtObject:
        return QString::fromLatin1(ToJSON(TJSONFormat::jfCompact));
    }
    return QString();
}

qint64 TJSONValue::AsInteger() const
{
    switch (Type()) {
    case TJSONType::jtBoolean:
        return std::get<bool>(fData) ? 1 : 0;
    case TJSONType::jtInteger:
        return std::get<qint64>(fData);
    case TJSONType::jtDouble:
        return TruncateToInteger(std::get<double>(fData));
    case TJSONType::jtString: {
        const QString& text = std::get<QString>(fData);
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        if (ok)
            return value;
        return TruncateToInteger(TextToDouble(text).value_or(0));
    }
    default:
        return 0;
    }
}

double TJSONValue::AsDouble() const
{
    switch (Type()) {
    case TJSONType::jtBoolean:
        return std::get<bool>(fData) ? 1 : 0;
    case TJSONType::jtInteger:
        return static_cast<double>(std::get<qint64>(fData));
    case TJSONType::jtDouble:
        return std::get<double>(fData);
    case TJSONType::jtString:
        return TextToDouble(std::get<QString>(fData)).value_or(0);
    default:
        return 0;
    }
}

bool TJSONValue::AsBoolean() const
{
    switch (Type()) {
    case TJSONType::jtBoolean:
        return std::get<bool>(fData);
    case TJSONType::jtInteger:
        return std::get<qint64>(fData) != 0;
    case TJSONType::jtDouble:
        return std::get<double>(fData) != 0;
    case TJSONType::jtString: {
        const QString text = std::get<QString>(fData).trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        return ok && value != 0;
    }
    default:
        return false;
    }
}

qsizetype TJSONValue::Count() const
{
    if (IsArray())
        return static_cast<qsizetype>(std::get<TArrayPtr>(fData)->size());
    if (IsObject())
        return static_cast<qsizetype>(std::get<TObjectPtr>(fData)->Members.size());
    return 0;
}

const std::vector<TJSONValue>& TJSONValue::Items() const
{
    if (IsArray())
        return *std::get<TArrayPtr>(fData);
    static const std::vector<TJSONValue> none;
    return none;
}

const TJSONValue& TJSONValue::At(qsizetype index) const
{
    const std::vector<TJSONValue>& items = Items();
    if (index < 0 || index >= static_cast<qsizetype>(items.size()))
        return NullValue();
    return items[static_cast<size_t>(index)];
}

TJSONValue& TJSONValue::Append(TJSONValue value)
{
    VELMOR_ASSERT(IsArray());
    std::vector<TJSONValue>& items = *std::get<TArrayPtr>(fData);
    items.push_back(std::move(value));
    return items.back();
}

const std::vector<TJSONMember>& TJSONValue::Members() const
{
    if (IsObject())
        return std::get<TObjectPtr>(fData)->Members;
    static const std::vector<TJSONMember> none;
    return none;
}

bool TJSONValue::Contains(const QString& name) const
{
    return IsObject() && std::get<TObjectPtr>(fData)->Find(name) >= 0;
}

const TJSONValue& TJSONValue::Member(const QString& name) const
{
    if (!IsObject())
        return NullValue();
    const TObject& object = *std::get<TObjectPtr>(fData);
    const qsizetype i = object.Find(name);
    return i < 0 ? NullValue() : object.Members[static_cast<size_t>(i)].second;
}

TJSONValue& TJSONValue::Set(const QString& name, TJSONValue value)
{
    VELMOR_ASSERT(IsObject());
    TObject& object = *std::get<TObjectPtr>(fData);
    const qsizetype i = object.Find(name);
    if (i >= 0) {
        TJSONValue& member = object.Members[static_cast<size_t>(i)].second;
        member = std::move(value);
        return member;
    }
    object.Members.emplace_back(name, std::move(value));
    if (object.Members.size() == TObject::IndexThreshold + 1)
        object.Reindex();
    else if (object.Members.size() > TObject::IndexThreshold)
        object.Index.insert(name, static_cast<qsizetype>(object.Members.size() - 1));
    return object.Members.back().second;
}

bool TJSONValue::Remove(const QString& name)
{
    if (!IsObject())
        return false;
    TObject& object = *std::get<TObjectPtr>(fData);
    const qsizetype i = object.Find(name);
    if (i < 0)
        return false;
    object.Members.erase(object.Members.begin() + i);
    object.Reindex();
    return true;
}

const TJSONValue& TJSONValue::A(const QString& name) const
{
    const TJSONValue& member = Member(name);
    return member.IsArray() ? member : EmptyArray();
}

const TJSONValue& TJSONValue::O(const QString& name) const
{
    const TJSONValue& member = Member(name);
    return member.IsObject() ? member : EmptyObject();
}

bool TJSONValue::operator==(const TJSONValue& other) const
{
    if (Type() != other.Type())
        return false;
    switch (Type()) {
    case TJSONType::jtNull:
        return true;
    case TJSONType::jtBoolean:
        return std::get<bool>(fData) == std::get<bool>(other.fData);
    case TJSONType::jtInteger:
        return std::get<qint64>(fData) == std::get<qint64>(other.fData);
    case TJSONType::jtDouble:
        return std::get<double>(fData) == std::get<double>(other.fData);
    case TJSONType::jtString:
        return std::get<QString>(fData) == std::get<QString>(other.fData);
    case TJSONType::jtArray:
        return Items() == other.Items();
    case TJSONType::jtObject:
        if (Count() != other.Count())
            return false;
        for (const TJSONMember& member : Members())
            if (!other.Contains(member.first) || other.Member(member.first) != member.second)
                return false;
        return true;
    }
    return false;
}
