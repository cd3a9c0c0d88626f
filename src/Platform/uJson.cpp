/*
 * Implements a JSON value as a variant, with arrays and objects on the heap behind unique
 * pointers, and writes it as text; ReadJSONText does the parsing. Reading is lenient: a conversion
 * that makes no sense gives zero, false or an empty result, and a failed lookup gives a shared
 * null, so lookups can be chained. Append() and Set() instead assert that the value has the right
 * type. References handed out point into the value's own storage, so a later change to it can
 * leave them dangling.
 */
#include "Platform/uJson.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"
#include "Platform/uJsonReader.h"

#include <QHash>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

// The members of one object with an optional name index. Above the threshold Find() trusts the
// index alone, so a change to Members must bring Index up to date as well.
struct TJSONValue::TObject
{
    // Small objects are searched in order; past this size a hash keeps lookups (and the
    // duplicate check of the reader) linear in total. The records of a theme (some twenty
    // members, hundreds of them) read faster without a hash each.
    static constexpr size_t IndexThreshold = 32;

    // In order of insertion, which is also the order they are written in.
    std::vector<TJSONMember> Members;
    // Name to position in Members; empty while there are IndexThreshold members or fewer.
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
    // Built from scratch, since a removal shifts the position of each later member. When the count
    // falls from 33 to 32 the index stays empty and Find() goes back to scanning.
    void Reindex()
    {
        Index.clear();
        if (Members.size() > IndexThreshold)
            for (size_t i = 0; i < Members.size(); ++i)
                Index.insert(Members[i].first, static_cast<qsizetype>(i));
    }
};

namespace {

// One constant that lives as long as the process, so a failed lookup can answer a reference that
// stays valid.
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
    // JSON has no notation for NaN or infinity; such a number is written as null and its value is
    // lost.
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    char buffer[64];
    // Gives the shortest text that reads back as the same double, with a point as separator in any
    // locale; it fits the buffer easily.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QByteArray text(buffer, result.ptr - buffer);
    // Keeps a whole double distinct from an integer: 3.0 is printed as "3" and becomes "3.0",
    // while "1e+30" already shows by its exponent what it is.
    if (!text.contains('.') && !text.contains('e'))
        text += ".0";
    return text;
}

qint64 TruncateToInteger(double value)
{
    // 2^63 is exact as a double, but the largest qint64 is not. So the upper test includes the
    // limit, which no longer fits, and the lower one leaves out -2^63, which does. Casting a
    // double outside the range would be undefined behaviour.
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
    // The parser may accept words for infinity and NaN; those are refused here like text that is
    // no number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The result is pure ASCII, which lets AsString() turn written JSON into a QString with
// fromLatin1().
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

// Two spaces per level when indenting; the compact form gets nothing.
void NewLine(QByteArray& out, bool indent, int level)
{
    if (indent) {
        out += '\n';
        out.append(2 * level, ' ');
    }
}

// Calls itself for nested values, so the stack used grows with the depth of the nesting.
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
        // Only after an item: an empty array stays "[]" on one line even when indented.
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

// A deep copy. The unique pointers rule out the variant's own copy, so arrays and objects are
// cloned with all they hold. The pointers are followed without a check, so they must never be
// null.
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
    // A moved-from variant keeps its alternative, which may now be an array or object with a null
    // pointer that Count() or a copy would follow. Resetting it makes the source a plain JSON
    // null.
    other.fData = std::monostate();
}

TJSONValue& TJSONValue::operator=(const TJSONValue& other)
{
    // Copied first: other may be a part of this value.
    TJSONValue copy(other);
    // If the copying throws, this value is still unchanged.
    return *this = std::move(copy);
}

TJSONValue& TJSONValue::operator=(TJSONValue&& other) noexcept
{
    // Taken out first: other may be a part of this value, which the assignment destroys.
    TData taken = std::move(other.fData);
    // Assigning a value to itself also works: it moves to taken, is reset here and comes back in
    // the next step.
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
    return ReadJSONText(QStringLiteral("JSON text"), utf8, mode);
}

TJSONValue TJSONValue::LoadFromFile(const QString& fileName, TJSONMode mode)
{
    std::optional<QByteArray> data;
    // A file that is missing and one that cannot be read arrive in different ways, as an empty
    // optional and as EFileReadError; both leave here as EJSONError, the type callers have to
    // catch.
    try {
        data = ReadFileIfExists(fileName, MaxTextSize);
    } catch (const EFileReadError& e) {
        throw EJSONError(e.Message());
    }
    if (!data)
        throw EJSONError(
            QStringLiteral("Cannot read file \"%1\": it does not exist").arg(fileName));
    return ReadJSONText(QStringLiteral("JSON file \"%1\"").arg(fileName), *data, mode);
}

QByteArray TJSONValue::ToJSON(TJSONFormat format) const
{
    QByteArray out;
    WriteValue(out, *this, format == TJSONFormat::jfIndented, 0);
    return out;
}

void TJSONValue::SaveToFile(const QString& fileName) const
{
    WriteSettingsFile(fileName, ToJSON(TJSONFormat::jfIndented) + '\n');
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
        // Tried as an integer first, because a double holds whole numbers exactly only up to 2^53:
        // "9007199254740993" would come out as 9007199254740992. Text such as "1e3" or "2.7" fails
        // here and goes through the double below, giving 1000 and 2.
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
        // Beyond 2^53 this may round to a neighbouring whole number.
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
        // Text counts as true when it says "true" in any case or holds an integer other than zero.
        // "TRUE" and "2" are true; "yes" and "1.5" are false, although the number 1.5 is true.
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
    // An empty list for the other types lets callers loop over Items() without asking for the type
    // first.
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

// The value is taken by copy or move before the array grows, so appending one of the array's own
// items works. The returned reference holds only until the next Append(), which may move the items
// elsewhere.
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

// An existing name keeps its place and only its value changes, so names stay unique; a new one
// goes to the end. The returned reference holds until members are next added or removed.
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
    // The 33rd member is the first above the threshold, so all the members are indexed at once.
    // From the 34th on, adding the new position is enough, as the earlier ones have not moved.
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
    // The remaining members keep their order. Closing the gap and rebuilding the index make each
    // removal linear in the number of members.
    object.Members.erase(object.Members.begin() + i);
    object.Reindex();
    return true;
}

// A missing member or one of another type gives a shared empty array, so a loop over its Items()
// simply does nothing.
const TJSONValue& TJSONValue::A(const QString& name) const
{
    const TJSONValue& member = Member(name);
    return member.IsArray() ? member : EmptyArray();
}

// The empty object in place of a missing one keeps chains going: O("a").O("b").Member("c") ends in
// null when "a" does not exist.
const TJSONValue& TJSONValue::O(const QString& name) const
{
    const TJSONValue& member = Member(name);
    return member.IsObject() ? member : EmptyObject();
}

bool TJSONValue::operator==(const TJSONValue& other) const
{
    // No conversion takes place: the integer 1 and the double 1.0 differ, as do "1" and 1.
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
        // The order of the members does not matter. With equal counts and unique names, finding
        // each member of this object in the other one proves that the other holds no extra ones.
        if (Count() != other.Count())
            return false;
        for (const TJSONMember& member : Members())
            if (!other.Contains(member.first) || other.Member(member.first) != member.second)
                return false;
        return true;
    }
    return false;
}
