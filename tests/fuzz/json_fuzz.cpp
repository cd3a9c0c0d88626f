// Any bytes as JSON in both modes: reading raises EJSONError or succeeds; what strict mode
// accepts lenient mode reads the same; every value read is written as pure ASCII that strict
// mode reads back to the same value and the same text.
#include "Platform/uJson.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

std::optional<TJSONValue> TryParse(QByteArrayView text, TJSONMode mode)
{
    try {
        return TJSONValue::Parse(text, mode);
    } catch (const EJSONError& e) {
        if (e.Line() < 1 || e.Column() < 1)
            std::abort();
        return std::nullopt;
    }
}

void Touch(const TJSONValue& value)
{
    value.AsString();
    value.AsInteger();
    value.AsDouble();
    value.AsBoolean();
    for (const TJSONMember& member : value.Members()) {
        value.S(member.first);
        value.A(member.first).Count();
        value.O(member.first).Count();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<TJSONValue> strict = TryParse(input, TJSONMode::jmStrict);
    const std::optional<TJSONValue> lenient = TryParse(input, TJSONMode::jmLenient);
    if (strict && (!lenient || *strict != *lenient))
        std::abort();
    if (!lenient)
        return 0;
    Touch(*lenient);
    for (const TJSONFormat format : {TJSONFormat::jfIndented, TJSONFormat::jfCompact}) {
        const QByteArray text = lenient->ToJSON(format);
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 0x7F || (c < 0x20 && c != '\n'))
                std::abort();
        const TJSONValue back = TJSONValue::Parse(text, TJSONMode::jmStrict);
        if (back != *lenient || back.ToJSON(format) != text)
            std::abort();
    }
    return 0;
}
