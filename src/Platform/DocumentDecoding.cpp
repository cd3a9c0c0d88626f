#include "Platform/DocumentDecoding.h"

#include "Platform/Utf8.h"
#include "Platform/uCharsetDetector.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kUtf16LEBom[] = "\xFF\xFE";
constexpr char kUtf16BEBom[] = "\xFE\xFF";

bool HasUnpairedSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// Empty when the bytes are not UTF-16 in that byte order.
std::optional<QByteArray> DecodeUtf16(QByteArrayView bytes, QStringConverter::Encoding order)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    // A second mark is text.
    QStringDecoder decoder(order, QStringConverter::Flag::Stateless |
                                      QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    if (decoder.hasError() || HasUnpairedSurrogate(text))
        return std::nullopt;
    return text.toUtf8();
}

// Empty unless encoding the text again gives the same bytes: a code page that lacks a byte
// would otherwise lose it on the next save.
std::optional<QByteArray> DecodeLosslessly(QByteArrayView bytes, const QByteArray& charset)
{
    if (charset.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    QStringEncoder encoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid() || !encoder.isValid())
        return std::nullopt;
    const QString text = decoder(bytes);
    if (decoder.hasError() || QByteArray(encoder(text)) != bytes || encoder.hasError())
        return std::nullopt;
    return text.toUtf8();
}

} // namespace

QString TDecodedDocument::Text() const
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder(Utf8);
}

namespace {
// Whether a big text is plainly UTF-8: valid, without NULs, and with many multi-byte
// characters, which the detector reads as UTF-8 long before the end. Running the detector over
// all of a big file would keep its window blank for seconds.
bool IsPlainlyUtf8(QByteArrayView data)
{
    constexpr qsizetype kBigText = 1024 * 1024;
    constexpr qsizetype kManyCharacters = 64;
    if (data.size() < kBigText || data.contains('\0'))
        return false;
    qsizetype multiByte = 0;
    for (const char c : data) {
        // Lead bytes of multi-byte sequences.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0xC0 && ++multiByte >= kManyCharacters)
            break;
    }
    return multiByte >= kManyCharacters && FindInvalidUtf8(data) < 0;
}
} // namespace

void DetectDocumentEncoding(QByteArrayView bytes, TDocumentEncoding& encoding)
{
    if (IsPlainlyUtf8(bytes)) {
        encoding.Coding = tcUTF8;
        return;
    }
    TCharsetDetector detector;
    detector.csd_Reset();
    detector.csd_HandleData(bytes.data(), bytes.size());
    detector.csd_DataEnd();
    const TCharsetInfo charset = detector.csd_GetDetectedCharset();
    switch (charset.CodePage) {
    case 1200:
        encoding.Coding = tcUnicode;
        return;
    case 1201:
        encoding.Coding = tcSwapUnicode;
        return;
    case 65001:
        encoding.Coding = tcUTF8;
        return;
    default:
        break;
    }
    const QByteArray decoderName = DecoderNameOfCharset(charset.Name);
    if (decoderName.isEmpty())
        return;
    encoding.Coding = tcAnsi;
    encoding.Codepage = charset.CodePage;
    encoding.Charset = decoderName;
}

TDecodedDocument DecodeDocumentBytes(const QByteArray& bytes)
{
    return DecodeDocumentBytes(bytes, TDocumentEncoding(), DetectDocumentEncoding);
}

TDecodedDocument DecodeDocumentBytes(const QByteArray& bytes, const TDocumentEncoding& preset,
                                     const TEncodingDetection& detect)
{
    TDecodedDocument result;
    result.Encoding = preset;
    TDocumentEncoding& encoding = result.Encoding;
    qsizetype mark = 0;
    if (bytes.startsWith(kUtf8Bom)) {
        encoding.Coding = tcUTF8;
        mark = 3;
    } else if (bytes.startsWith(kUtf16LEBom)) {
        encoding.Coding = tcUnicode;
        mark = 2;
    } else if (bytes.startsWith(kUtf16BEBom)) {
        encoding.Coding = tcSwapUnicode;
        mark = 2;
    } else if (encoding.Coding == tcAnsi) {
        // Empty text is pure ASCII: like any ASCII text it is UTF-8.
        if (bytes.isEmpty())
            encoding.Coding = tcUTF8;
        else if (detect)
            detect(bytes, encoding);
    }
    result.HasBom = mark != 0;
    const QByteArrayView rest = QByteArrayView(bytes).sliced(mark);

    std::optional<QByteArray> utf8;
    switch (encoding.Coding) {
    case tcUTF8:
        if (FindInvalidUtf8(rest) < 0)
            utf8 = mark == 0 ? bytes : rest.toByteArray();
        break;
    case tcUnicode:
        utf8 = DecodeUtf16(rest, QStringConverter::Utf16LE);
        break;
    case tcSwapUnicode:
        utf8 = DecodeUtf16(rest, QStringConverter::Utf16BE);
        break;
    case tcAnsi:
        utf8 = DecodeLosslessly(rest, encoding.Charset);
        break;
    }
    if (utf8) {
        result.Utf8 = std::move(*utf8);
        return result;
    }
    // A mark followed by bytes that are not what it announces is text like the rest.
    result.FellBack = true;
    result.HasBom = false;
    encoding = TDocumentEncoding();
    QStringDecoder decoder(encoding.Charset.constData(), QStringConverter::Flag::Stateless);
    result.Utf8 = QString(decoder(bytes)).toUtf8();
    return result;
}
