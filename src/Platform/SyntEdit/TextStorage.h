#pragma once

#include "Platform/Exception.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;
class TSyntMemo;

enum TTextCoding
{
    tcAnsi,
    tcUnicode,
    tcSwapUnicode,
    tcUTF8
};

enum TTextFormat
{
    tfDefault,
    tfCR_NL,
    tfCR,
    tfNL
};

class ETextStorageError : public Exception
{
public:
    using Exception::Exception;
};

// A text the editor does not take: too large, or with a line too long. The message says which,
// with the size and the limit.
class ETextTooLarge : public ETextStorageError
{
public:
    using ETextStorageError::ETextStorageError;
};

// The memo's text as a file: coding, byte order mark ("signature"), code page and line-end
// format, with loading and saving that never lose a byte.
//
// Loading: a byte order mark decides the coding; without one the coding check may change it.
// Text that does not decode losslessly in the chosen coding (invalid UTF-8, an unpaired
// surrogate, a byte the code page lacks) is loaded as windows-1252, which keeps every byte.
// The text goes into Scintilla with lengths, so NUL bytes survive.
//
// Saving: the format decides the line ends (tfDefault writes them as they are), the coding the
// bytes. Text that the code page cannot hold is never written with substitutes: the save asks
// OnConfirmSaveAsUTF8 and either writes UTF-8 or writes nothing.
class TTextStorage
{
public:
    // Called after the byte order mark was looked for, with the bytes after it, when no mark
    // was found; it may change the coding, the code page and the signature flag.
    using TCheckCodingEvent =
        std::function<void(TTextStorage& storage, QByteArrayView data, TTextCoding& coding)>;
    // Asked when the code page cannot hold the text: true saves the file as UTF-8 instead.
    using TConfirmSaveAsUTF8Event = std::function<bool(const QString& fileName)>;

    static constexpr int DefaultCodepage = 1252;
    // The largest file, and text once decoded, that the editor takes. Scintilla's positions are
    // int (2 GiB): this leaves room for edits, and decoding a code-page file may triple it
    // without overflowing. The control keeps a style byte beside each text byte, so such a text
    // takes 1 GiB, and about twice that while it is loaded.
    static constexpr qint64 MaxTextSize = 512LL * 1024 * 1024;
    // Scintilla lays out a whole line to show or edit any of it, at about 0.5 to 0.8 us a byte
    // (bench/long_line_bench): a line of this length costs most of a second a keystroke, and a
    // 300 MB one kept the window for minutes.
    static constexpr qint64 MaxLineLength = 1024 * 1024;

    explicit TTextStorage(TSyntMemo& memo);

    TTextCoding TextCoding() const { return fTextCoding; }
    void SetTextCoding(TTextCoding value) { fTextCoding = value; }
    bool SkipSignature() const { return fSkipSignature; }
    void SetSkipSignature(bool value) { fSkipSignature = value; }
    int Codepage() const { return fCodepage; }
    void SetCodepage(int value) { fCodepage = value; }
    TTextFormat TextFormat() const { return fTextFormat; }
    // Also sets the line end that Enter inserts.
    void SetTextFormat(TTextFormat value);

    TCheckCodingEvent OnCheckCoding;
    TConfirmSaveAsUTF8Event OnConfirmSaveAsUTF8;

    // Replace the memo's text with the file's. Raise ETextStorageError when it cannot be read,
    // ETextTooLarge (before reading) when it is larger than MaxTextSize. A text refused by
    // LoadFromBytes leaves the memo as it was.
    void LoadFromFile(const QString& fileName);
    void LoadFromStream(QIODevice& device);
    void LoadFromBytes(QByteArrayView bytes);

    // Write the memo's text. False when the user declined to save as UTF-8 (nothing written);
    // ETextStorageError when writing failed (the old file is left as it was).
    bool SaveToFile(const QString& fileName);
    // The bytes SaveToFile writes; false as above.
    bool SaveToBytes(QByteArray& bytes, const QString& fileName = QString());

private:
    // Like SaveToBytes, but the bytes may borrow Scintilla's buffer until the next edit.
    bool Encode(QByteArray& bytes, const QString& fileName);
    void SetMemoBytes(QByteArrayView utf8);
    QByteArray FallbackDecode(QByteArrayView bytes);

    TSyntMemo& fMemo;
    TTextCoding fTextCoding = tcAnsi;
    bool fSkipSignature = false;
    int fCodepage = DefaultCodepage;
    TTextFormat fTextFormat = tfDefault;
};

// Why the editor does not take a file of aSize bytes; empty when it does.
QString FileSizeRefusal(qint64 aSize);

// The line-end format of text: the common line end when every line ends alike, tfDefault when
// they are mixed or there is none.
TTextFormat DetectTextFormat(QByteArrayView text);

// The name QStringDecoder and QStringEncoder know a Windows code page by.
QByteArray CodepageName(int codepage);
