#pragma once

#include "Platform/DocumentDecoding.h"
#include "Platform/Exception.h"
#include "Platform/FileIdentity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;
class TSyntMemo;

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
// Loading decodes as DecodeDocumentBytes does, from the storage's coding and code page: a byte
// order mark decides the coding; without one the coding check may change it. Text that does not
// decode losslessly in the chosen coding (invalid UTF-8, an unpaired surrogate, a byte the code
// page lacks) is loaded as windows-1252, which keeps every byte. The text goes into Scintilla
// with lengths, so NUL bytes survive.
//
// Saving: the format decides the line ends (tfDefault writes them as they are), the coding the
// bytes. Text that the code page cannot hold is never written with substitutes: the save asks
// OnConfirmSaveAsUTF8 and either writes UTF-8 or writes nothing. The storage remembers the file
// it last loaded or saved as it was then; a save over that file after it changed on disk asks
// OnConfirmOverwriteChanged first, when set, and writes nothing unless it agrees.
class TTextStorage
{
public:
    // Called when no byte order mark was found and the coding is ANSI, with the bytes; it may
    // change the coding, the encoding (SetCodepage, SetEncoding) and the signature flag.
    using TCheckCodingEvent =
        std::function<void(TTextStorage& storage, QByteArrayView data, TTextCoding& coding)>;
    // Asked when the code page cannot hold the text: true saves the file as UTF-8 instead.
    using TConfirmSaveAsUTF8Event = std::function<bool(const QString& fileName)>;
    // Asked when the file to write changed on disk since this text was loaded from it or saved to
    // it: true writes over the change.
    using TConfirmOverwriteChangedEvent = std::function<bool(const QString& fileName)>;

    static constexpr int DefaultCodepage = kDefaultCodepage;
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
    // Also sets the character set that code page names.
    void SetCodepage(int value);
    // The coding, the code page and the character set, which may be one without a code page.
    TDocumentEncoding Encoding() const { return {fTextCoding, fCodepage, fCharset}; }
    void SetEncoding(const TDocumentEncoding& value);
    TTextFormat TextFormat() const { return fTextFormat; }
    // Also sets the line end that Enter inserts.
    void SetTextFormat(TTextFormat value);

    TCheckCodingEvent OnCheckCoding;
    TConfirmSaveAsUTF8Event OnConfirmSaveAsUTF8;
    TConfirmOverwriteChangedEvent OnConfirmOverwriteChanged;

    // Replace the memo's text with the file's. Raise ETextStorageError when it cannot be read,
    // ETextTooLarge (before reading) when it is larger than MaxTextSize. A text refused by
    // LoadFromBytes leaves the memo as it was.
    void LoadFromFile(const QString& fileName);
    void LoadFromStream(QIODevice& device);
    void LoadFromBytes(const QByteArray& bytes);

    // Write the memo's text. False when the user declined to overwrite a change on disk or to
    // save as UTF-8 (nothing written); ETextStorageError when writing failed (the old file is
    // left as it was).
    bool SaveToFile(const QString& fileName);
    // The bytes SaveToFile writes; false as above.
    bool SaveToBytes(QByteArray& bytes, const QString& fileName = QString());

    // The file the text was last loaded from or saved to, and its identity then. LoadFromFile
    // and SaveToFile set them; loading from bytes or a stream forgets them, so that a caller that
    // read the file itself says so here.
    void SetDiskFile(const QString& fileName, const std::optional<TFileIdentity>& identity);
    const QString& DiskFileName() const { return fDiskFileName; }
    const std::optional<TFileIdentity>& DiskIdentity() const { return fDiskIdentity; }
    // True when fileName is the file last loaded or saved (by its name, or as the same file
    // under another name) and it changed on disk since. A file that is gone changed nothing.
    bool ChangedOnDisk(const QString& fileName) const;

private:
    // Like SaveToBytes, but the bytes may borrow Scintilla's buffer until the next edit.
    bool Encode(QByteArray& bytes, const QString& fileName);
    void SetMemoBytes(QByteArrayView utf8);

    TSyntMemo& fMemo;
    TTextCoding fTextCoding = tcAnsi;
    bool fSkipSignature = false;
    int fCodepage = DefaultCodepage;
    QByteArray fCharset = TDocumentEncoding().Charset;
    TTextFormat fTextFormat = tfDefault;
    QString fDiskFileName;
    std::optional<TFileIdentity> fDiskIdentity;
};

// Why the editor does not take a file of aSize bytes; empty when it does.
QString FileSizeRefusal(qint64 aSize);

// The line-end format of text: the common line end when every line ends alike, tfDefault when
// they are mixed or there is none.
TTextFormat DetectTextFormat(QByteArrayView text);
