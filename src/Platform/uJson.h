#pragma once

#include "Platform/Exception.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// Malformed JSON text, or a JSON file that cannot be read. Line and column (both from 1, the
// column counted in characters) say where the text went wrong; they are 0 when no position
// applies.
class EJSONError : public Exception
{
public:
    EJSONError(QString message, int line = 0, int column = 0);
    int Line() const { return fLine; }
    int Column() const { return fColumn; }

private:
    int fLine;
    int fColumn;
};

enum class TJSONType
{
    jtNull,
    jtBoolean,
    jtInteger,
    jtDouble,
    jtString,
    jtArray,
    jtObject
};

// jmStrict accepts standard JSON exactly. jmLenient, the mode of the program's own files, also
// accepts // and /* */ comments, trailing commas, single-quoted strings (with \' as an escape),
// unquoted member names (letters, digits, "_", "$", "." and non-ASCII characters) and tabs
// inside strings. Both accept a UTF-8 byte order mark and escaped lone surrogates (a file name
// the interpreter could not decode arrives that way).
enum class TJSONMode
{
    jmStrict,
    jmLenient
};

// jfIndented (two blanks per level) for files, jfCompact for the frames of the debugger link.
// Either way the text is pure ASCII: non-ASCII characters are written as \uXXXX (lower-case
// digits, surrogate pairs above U+FFFF), control characters as \b \f \n \r \t or \u00XX, DEL
// as \u007f, and the quote, backslash and slash as \" \\ \/.
enum class TJSONFormat
{
    jfIndented,
    jfCompact
};

class TJSONValue;
using TJSONMember = std::pair<QString, TJSONValue>;

// A JSON value: null, Boolean, integer (64-bit), double, string, array or object. Objects keep
// their members in insertion order and hold each name once. Reading is forgiving: a member or
// element that is missing or of another kind reads as "", 0, false or an empty array or object,
// so callers read nested data without checks.
class TJSONValue
{
public:
    static constexpr qsizetype MaxTextSize = 64 * 1024 * 1024;
    static constexpr int MaxDepth = 512;

    TJSONValue();
    TJSONValue(std::nullptr_t);
    TJSONValue(bool value);
    // Every integer type, so that int, long and qsizetype arguments are not ambiguous.
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    TJSONValue(T value) : TJSONValue(TInteger{static_cast<qint64>(value)})
    {}
    TJSONValue(double value);
    TJSONValue(const QString& value);
    TJSONValue(const char* utf8);
    TJSONValue(const TJSONValue& other);
    TJSONValue(TJSONValue&& other) noexcept;
    TJSONValue& operator=(const TJSONValue& other);
    TJSONValue& operator=(TJSONValue&& other) noexcept;
    ~TJSONValue();

    static TJSONValue NewArray();
    static TJSONValue NewObject();

    // Raises EJSONError for text that is malformed, nested deeper than MaxDepth or longer than
    // MaxTextSize bytes. A number too large for 64 bits becomes a double; one too large for a
    // double is an error.
    // Text in a QString is parsed as Parse(text.toUtf8()).
    static TJSONValue Parse(QByteArrayView utf8, TJSONMode mode = TJSONMode::jmLenient);
    // A missing or unreadable file raises EJSONError too; its message names the file.
    static TJSONValue LoadFromFile(const QString& fileName, TJSONMode mode = TJSONMode::jmLenient);

    // Doubles are written as the shortest text that reads back exactly, always with a "." or an
    // exponent so they read back as doubles; infinities and NaN, which JSON cannot hold, as null.
    QByteArray ToJSON(TJSONFormat format = TJSONFormat::jfIndented) const;
    // Indented, ending with a line feed, written atomically (raises EFileWriteError); a file that
    // holds that text already is left as it is.
    void SaveToFile(const QString& fileName) const;

    TJSONType Type() const { return static_cast<TJSONType>(fData.index()); }
    bool IsNull() const { return Type() == TJSONType::jtNull; }
    bool IsBoolean() const { return Type() == TJSONType::jtBoolean; }
    bool IsInteger() const { return Type() == TJSONType::jtInteger; }
    bool IsDouble() const { return Type() == TJSONType::jtDouble; }
    bool IsNumber() const { return IsInteger() || IsDouble(); }
    bool IsString() const { return Type() == TJSONType::jtString; }
    bool IsArray() const { return Type() == TJSONType::jtArray; }
    bool IsObject() const { return Type() == TJSONType::jtObject; }

    // Conversions never raise. Text: a string as it is, "true"/"false", numbers as written,
    // arrays and objects as compact JSON, null as "". Integer: doubles truncated (and clamped),
    // Booleans 1/0, strings holding a number converted, else 0. Boolean: numbers other than 0,
    // strings "true" (any case) or a non-zero number, else false.
    QString AsString() const;
    qint64 AsInteger() const;
    double AsDouble() const;
    bool AsBoolean() const;

    // Elements of an array or members of an object; 0 for anything else.
    qsizetype Count() const;

    // Arrays. Items is empty for anything but an array; At answers null outside the array.
    const std::vector<TJSONValue>& Items() const;
    const TJSONValue& At(qsizetype index) const;
    // The array must exist (an assertion). Answers the new element, valid until the array changes.
    TJSONValue& Append(TJSONValue value);

    // Objects. Members is empty for anything but an object; Member answers null when missing.
    const std::vector<TJSONMember>& Members() const;
    bool Contains(const QString& name) const;
    const TJSONValue& Member(const QString& name) const;
    // The object must exist (an assertion). A present member is replaced where it stands, a new one
    // goes last. Answers the member's value, valid until the object changes.
    TJSONValue& Set(const QString& name, TJSONValue value);
    bool Remove(const QString& name);

    // Members read the forgiving way: S, I, D, B as the conversions above, A and O the member when
    // it is an array or object, else an empty one.
    QString S(const QString& name) const { return Member(name).AsString(); }
    qint64 I(const QString& name) const { return Member(name).AsInteger(); }
    double D(const QString& name) const { return Member(name).AsDouble(); }
    bool B(const QString& name) const { return Member(name).AsBoolean(); }
    const TJSONValue& A(const QString& name) const;
    const TJSONValue& O(const QString& name) const;

    // Same kind and value; objects compare their members by name, in any order. An integer and a
    // double are different values.
    bool operator==(const TJSONValue& other) const;
    bool operator!=(const TJSONValue& other) const { return !(*this == other); }

private:
    struct TInteger
    {
        qint64 Value;
    };
    // Out of line: the storage can only be built where TObject is complete.
    explicit TJSONValue(TInteger value);

    struct TObject;
    using TArrayPtr = std::unique_ptr<std::vector<TJSONValue>>;
    using TObjectPtr = std::unique_ptr<TObject>;
    using TData =
        std::variant<std::monostate, bool, qint64, double, QString, TArrayPtr, TObjectPtr>;
    TData fData;
};
