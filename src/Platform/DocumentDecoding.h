#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// How a document's bytes encode its text.
enum TTextCoding
{
    tcAnsi,
    tcUnicode,
    tcSwapUnicode,
    tcUTF8
};

// The code page ANSI text is read in when nothing else is known; it gives every byte a
// character, so text read in it is written back byte for byte.
constexpr int kDefaultCodepage = 1252;

struct TDocumentEncoding
{
    TTextCoding Coding = tcAnsi;
    // For tcAnsi: the Windows code page (0 for a character set that has none) and the name
    // QStringDecoder and QStringEncoder know the character set by.
    int Codepage = kDefaultCodepage;
    QByteArray Charset = "windows-1252";
};

// A document's text and how its bytes held it.
struct TDecodedDocument
{
    // The text in UTF-8; it shares the bytes given when they were UTF-8 already.
    QByteArray Utf8;
    TDocumentEncoding Encoding;
    // A byte order mark decided the coding; it is not part of the text.
    bool HasBom = false;
    // The bytes were not valid in the coding chosen and were read as windows-1252, byte order
    // mark included.
    bool FellBack = false;

    // The text as the program counts characters; a U+FEFF in it stays.
    QString Text() const;
};

// Chooses the encoding of bytes that carry no byte order mark.
using TEncodingDetection = std::function<void(QByteArrayView bytes, TDocumentEncoding& encoding)>;

// The character-set detector's verdict: UTF-8 (ASCII included), UTF-16 without a mark, or any
// character set the decoder knows. Left as it is when the detector cannot tell.
void DetectDocumentEncoding(QByteArrayView bytes, TDocumentEncoding& encoding);

// The one way a document's bytes become text (the editor's loading, the outline cache, searches
// in files): a byte order mark decides; without one, ANSI asks the detection (empty bytes are
// UTF-8); bytes that do not decode losslessly in the coding chosen are read as windows-1252,
// which keeps every byte, so that the text is written back exactly as it was read.
TDecodedDocument DecodeDocumentBytes(const QByteArray& bytes);
// The same, starting from a chosen encoding; no detection when `detect` is empty.
TDecodedDocument DecodeDocumentBytes(const QByteArray& bytes, const TDocumentEncoding& preset,
                                     const TEncodingDetection& detect);
