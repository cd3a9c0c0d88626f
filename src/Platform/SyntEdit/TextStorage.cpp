#include "Platform/SyntEdit/TextStorage.h"

#include "Platform/AtomicFile.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntPositions.h"
#include "Platform/uCharsetDetector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringEncoder>

#include <cstring>
#include <sys/stat.h>

namespace {

using SB = QsciScintillaBase;

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kUtf16LEBom[] = "\xFF\xFE";
constexpr char kUtf16BEBom[] = "\xFE\xFF";

qsizetype CountByte(QByteArrayView text, char c)
{
    qsizetype count = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        p = static_cast<const char*>(memchr(p, c, static_cast<size_t>(end - p)));
        if (!p)
            break;
        ++count;
        ++p;
    }
    return count;
}

// True when every line end of the text is already `eol`.
bool HasOnlyLineEnd(QByteArrayView text, TTextFormat format)
{
    const TTextFormat found = DetectTextFormat(text);
    return found == format ||
           (found == tfDefault && CountByte(text, '\n') == 0 && CountByte(text, '\r') == 0);
}

QByteArray NormalizeLineEnds(QByteArrayView text, QByteArrayView eol)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 32 + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < n && text[i + 1] == '\n')
                ++i;
            out.append(eol);
        } else if (c == '\n') {
            out.append(eol);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Sizes as people read them: "300.5 MB", "512 MB".
QString SizeText(qint64 bytes)
{
    return QLocale::c()
        .formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat)
        .replace(QStringLiteral(".0 "), QStringLiteral(" "));
}

bool HasStretchLongerThan(QByteArrayView text, char separator, qint64 limit)
{
    // An empty view may have no data at all, and memchr must never see a null pointer.
    if (text.isEmpty())
        return limit < 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const auto* next = static_cast<const char*>(memchr(p, separator, size_t(end - p)));
        if ((next ? next : end) - p > limit)
            return true;
        if (!next)
            return false;
        p = next + 1;
    }
}

// Why the editor does not take this UTF-8 text; empty when it does. CR, LF and CR LF all end
// lines, as in Scintilla.
QString TextRefusal(QByteArrayView utf8)
{
    constexpr qint64 MaxLine = TTextStorage::MaxLineLength;
    if (utf8.size() > TTextStorage::MaxTextSize)
        return QStringLiteral("Its text takes %1 (%2 bytes) once decoded; the editor holds up "
                              "to %3.")
            .arg(SizeText(utf8.size()), QString::number(utf8.size()),
                 SizeText(TTextStorage::MaxTextSize));
    // Stretches between line feeds first, which memchr finds fast: only a text with a longer
    // one (a long line, or CR line ends) is walked byte by byte for its line number.
    if (!HasStretchLongerThan(utf8, '\n', MaxLine))
        return QString();
    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();
    qsizetype line = 1;
    const char* start = begin;
    for (const char* p = begin;; ++p) {
        const bool atEnd = p == end;
        if (!atEnd && *p != '\n' && *p != '\r')
            continue;
        if (p - start > MaxLine)
            return QStringLiteral("Its line %1 is %2 (%3 bytes) long; the editor shows lines of "
                                  "up to %4.")
                .arg(QString::number(line), SizeText(p - start), QString::number(p - start),
                     SizeText(MaxLine));
        if (atEnd)
            return QString();
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        ++line;
        start = p + 1;
    }
}

} // namespace

QString FileSizeRefusal(qint64 aSize)
{
    if (aSize <= TTextStorage::MaxTextSize)
        return QString();
    return QStringLiteral("It is %1 (%2 bytes); the editor opens files of up to %3.")
        .arg(SizeText(aSize), QString::number(aSize), SizeText(TTextStorage::MaxTextSize));
}

TTextFormat DetectTextFormat(QByteArrayView text)
{
    const qsizetype lf = CountByte(text, '\n');
    const qsizetype cr = CountByte(text, '\r');
    if (lf == 0 && cr == 0)
        return tfDefault;
    qsizetype crlf = 0;
    if (lf && cr) {
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!p)
                break;
            if (p > text.data() && p[-1] == '\r')
                ++crlf;
            ++p;
        }
    }
    const qsizetype lfOnly = lf - crlf;
    const qsizetype crOnly = cr - crlf;
    if (crlf && !lfOnly && !crOnly)
        return tfCR_NL;
    if (lfOnly && !crlf && !crOnly)
        return tfNL;
    if (crOnly && !crlf && !lfOnly)
        return tfCR;
    return tfDefault;
}

TTextStorage::TTextStorage(TSyntMemo& memo) : fMemo(memo) {}

void TTextStorage::SetCodepage(int value)
{
    fCodepage = value;
    fCharset = CodepageName(value);
}

void TTextStorage::SetEncoding(const TDocumentEncoding& value)
{
    fTextCoding = value.Coding;
    fCodepage = value.Codepage;
    fCharset = value.Charset;
}

void TTextStorage::SetTextFormat(TTextFormat value)
{
    fTextFormat = value;
    switch (value) {
    case tfCR_NL:
        fMemo.setEolMode(QsciScintilla::EolWindows);
        break;
    case tfCR:
        fMemo.setEolMode(QsciScintilla::EolMac);
        break;
    default:
        fMemo.setEolMode(QsciScintilla::EolUnix);
        break;
    }
}

void TTextStorage::LoadFromFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    // A FIFO or a device would block the GUI or never end.
    if (info.exists() && !info.isFile())
        throw ETextStorageError(
            QStringLiteral("Cannot open file \"%1\": not a regular file").arg(fileName));
    const QString cannotOpen = QStringLiteral("Cannot open file \"%1\". %2");
    if (const QString refusal = FileSizeRefusal(info.size()); !refusal.isEmpty())
        throw ETextTooLarge(cannotOpen.arg(fileName, refusal));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ETextStorageError(
            QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
    // Taken before reading: a change made while the file is read then shows at the next save.
    struct stat st;
    const bool known = ::fstat(file.handle(), &st) == 0;
    try {
        LoadFromStream(file);
    } catch (const ETextTooLarge& e) {
        throw ETextTooLarge(cannotOpen.arg(fileName, e.Message()));
    }
    SetDiskFile(fileName, known ? std::optional(FileIdentityOf(st)) : std::nullopt);
}

void TTextStorage::LoadFromStream(QIODevice& device)
{
    QByteArray bytes;
    const qint64 expected = device.isSequential() ? 0 : device.size() - device.pos();
    if (expected > 0) {
        bytes.resize(expected);
        qint64 done = 0;
        while (done < expected) {
            const qint64 got = device.read(bytes.data() + done, expected - done);
            if (got < 0)
                throw ETextStorageError(
                    QStringLiteral("Cannot read file: %1").arg(device.errorString()));
            if (got == 0)
                break;
            done += got;
        }
        bytes.truncate(done);
    }
    // Whatever is left (a file that grew, a sequential device).
    const QByteArray rest = device.readAll();
    if (!rest.isEmpty())
        bytes.append(rest);
    LoadFromBytes(bytes);
}

void TTextStorage::LoadFromBytes(const QByteArray& bytes)
{
    TEncodingDetection detect;
    if (OnCheckCoding) {
        detect = [this](QByteArrayView data, TDocumentEncoding& encoding) {
            // The check speaks through the storage, which holds the preset encoding.
            TTextCoding coding = encoding.Coding;
            OnCheckCoding(*this, data, coding);
            encoding = Encoding();
            encoding.Coding = coding;
        };
    }
    const bool wasAnsi = fTextCoding == tcAnsi;
    const TDecodedDocument document = DecodeDocumentBytes(bytes, Encoding(), detect);
    // A refused text leaves the control, its encoding and its file as they were.
    if (const QString refusal = TextRefusal(document.Utf8); !refusal.isEmpty())
        throw ETextTooLarge(refusal);
    SetDiskFile(QString(), std::nullopt);
    SetEncoding(document.Encoding);
    // A mark found leaves the signature flag alone: a reload with a forced encoding has set it,
    // and such a file is written back without its mark. An empty file, like any ASCII file,
    // becomes UTF-8 without a mark, so that text typed into it later is not written in a code
    // page.
    if (document.FellBack || (bytes.isEmpty() && wasAnsi))
        fSkipSignature = true;
    SetMemoBytes(document.Utf8);
    SetTextFormat(DetectTextFormat(document.Utf8));
}

void TTextStorage::SetMemoBytes(QByteArrayView utf8)
{
    const bool readOnly = fMemo.isReadOnly();
    if (readOnly)
        fMemo.setReadOnly(false);
    // Loading is not an edit: no undo record (it would hold a second copy of the text).
    fMemo.SendScintilla(SB::SCI_SETUNDOCOLLECTION, 0);
    // The memo builds its character index again when it next needs one: once over the whole
    // text costs less than following the insertion line by line.
    fMemo.ReleaseCharacterIndex();
    fMemo.SendScintilla(SB::SCI_CLEARALL);
    fMemo.FlushTextModifications();
    if (!utf8.isEmpty()) {
        // Modification notifications make QScintilla's own handling several times slower than
        // the insertion itself; listeners hear one textChanged for the whole load instead.
        const long eventMask = fMemo.SendScintilla(SB::SCI_GETMODEVENTMASK);
        fMemo.SendScintilla(SB::SCI_SETMODEVENTMASK, 0L);
        fMemo.SendScintilla(SB::SCI_ALLOCATE, static_cast<long>(utf8.size() + 1024));
        fMemo.SendScintilla(SB::SCI_APPENDTEXT, static_cast<uintptr_t>(utf8.size()), utf8.data());
        fMemo.SendScintilla(SB::SCI_SETMODEVENTMASK, eventMask);
        emit fMemo.textChanged();
        emit fMemo.linesChanged();
    }
    fMemo.SendScintilla(SB::SCI_SETUNDOCOLLECTION, 1);
    fMemo.SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
    fMemo.SendScintilla(SB::SCI_SETSAVEPOINT);
    fMemo.SendScintilla(SB::SCI_GOTOPOS, 0L);
    if (readOnly)
        fMemo.setReadOnly(true);
}

bool TTextStorage::Encode(QByteArray& bytes, const QString& fileName)
{
    const long length = fMemo.SendScintilla(SB::SCI_GETLENGTH);
    const char* pointer =
        length ? static_cast<const char*>(fMemo.SendScintillaPtrResult(SB::SCI_GETCHARACTERPOINTER))
               : "";
    QByteArrayView text(pointer, length);
    QByteArray normalized;
    if (fTextFormat != tfDefault && !HasOnlyLineEnd(text, fTextFormat)) {
        normalized = NormalizeLineEnds(text, fTextFormat == tfCR_NL ? QByteArrayView("\r\n")
                                             : fTextFormat == tfCR  ? QByteArrayView("\r")
                                                                    : QByteArrayView("\n"));
        text = normalized;
    }
    QByteArray body;
    QByteArrayView mark;
    TTextCoding coding = fTextCoding;
    if (coding == tcAnsi) {
        QStringEncoder encoder(fCharset.constData(), QStringConverter::Flag::Stateless);
        if (!fCharset.isEmpty() && encoder.isValid()) {
            body = encoder(Utf8ToString(text.data(), text.size()));
            if (!encoder.hasError()) {
                bytes = body;
                return true;
            }
        }
        // Never write substitutes for characters the code page lacks.
        if (!OnConfirmSaveAsUTF8 || !OnConfirmSaveAsUTF8(fileName))
            return false;
        coding = tcUTF8;
        fTextCoding = tcUTF8;
    }
    switch (coding) {
    case tcUnicode:
        body = QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)(
            Utf8ToString(text.data(), text.size()));
        mark = kUtf16LEBom;
        break;
    case tcSwapUnicode:
        body = QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless)(
            Utf8ToString(text.data(), text.size()));
        mark = kUtf16BEBom;
        break;
    default:
        mark = kUtf8Bom;
        break;
    }
    if (fSkipSignature)
        mark = {};
    const QByteArrayView content = coding == tcUTF8 ? text : QByteArrayView(body);
    if (mark.isEmpty() && coding == tcUTF8 && normalized.isNull()) {
        // Borrow Scintilla's buffer; it stays put until the next edit.
        bytes = QByteArray::fromRawData(content.data(), content.size());
        return true;
    }
    bytes.clear();
    bytes.reserve(mark.size() + content.size());
    bytes.append(mark);
    bytes.append(content);
    return true;
}

bool TTextStorage::SaveToBytes(QByteArray& bytes, const QString& fileName)
{
    if (!Encode(bytes, fileName))
        return false;
    bytes = QByteArray(bytes.constData(), bytes.size());
    return true;
}

bool TTextStorage::SaveToFile(const QString& fileName)
{
    if (OnConfirmOverwriteChanged && ChangedOnDisk(fileName) &&
        !OnConfirmOverwriteChanged(fileName))
        return false;
    QByteArray bytes;
    if (!Encode(bytes, fileName))
        return false;
    try {
        // Our own write is no change on disk for the next save.
        SetDiskFile(fileName, WriteFileAtomically(fileName, bytes));
    } catch (const EFileWriteError& e) {
        throw ETextStorageError(e.Message());
    }
    return true;
}

void TTextStorage::SetDiskFile(const QString& fileName,
                               const std::optional<TFileIdentity>& identity)
{
    fDiskFileName = fileName;
    fDiskIdentity = identity;
}

bool TTextStorage::ChangedOnDisk(const QString& fileName) const
{
    if (!fDiskIdentity)
        return false;
    const std::optional<TFileIdentity> now = FileIdentityOf(fileName);
    if (!now)
        return false;
    const auto absolute = [](const QString& name) {
        return QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    };
    const bool sameFile =
        (!fDiskFileName.isEmpty() && absolute(fileName) == absolute(fDiskFileName)) ||
        now->IsSameFile(*fDiskIdentity);
    return sameFile && *now != *fDiskIdentity;
}
