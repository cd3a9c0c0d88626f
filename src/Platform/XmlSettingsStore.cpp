/*
 * Keeps settings in a DOM tree and maps backslash-separated paths to its elements. Loading empties
 * the store, then runs the bytes through a size limit, a UTF-8 check and a streaming scan before
 * the DOM parser; the store takes the new tree only after every step has passed. The readers look
 * a path up and convert the element's text, while the writers create missing elements and change
 * only memory. Flush turns the tree into bytes and writes them out.
 */
#include "Platform/XmlSettingsStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"
#include "Platform/Utf8.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

QStringList PathNames(const QString& aPath)
{
    // Empty parts are dropped, so a doubled or leading backslash changes nothing, and an empty
    // path gives no names and so means the root.
    return aPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool StartsWithUtf16Mark(const QByteArray& aBytes)
{
    // Text in UTF-16 would fail the UTF-8 check, so LoadFromBytes exempts bytes that start with
    // either mark.
    return aBytes.startsWith("\xFF\xFE") || aBytes.startsWith("\xFE\xFF");
}

// The encoding the declaration names, or "" when there is none.
QByteArray DeclaredEncoding(const QByteArray& aBytes)
{
    if (!aBytes.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = aBytes.indexOf("?>");
    // Without a closing ?> nothing is searched, so the word "encoding" further down the document
    // is not taken for part of the declaration.
    const QByteArray declaration = aBytes.left(end < 0 ? 0 : end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    const qsizetype quote = declaration.indexOf('"', at) >= 0 ? declaration.indexOf('"', at)
                                                              : declaration.indexOf('\'', at);
    if (quote < 0)
        return QByteArray();
    const qsizetype close = declaration.indexOf(declaration.at(quote), quote + 1);
    // Lower case, so that encoding="UTF-8" meets the comparison with "utf-8" in LoadFromBytes.
    return close < 0 ? QByteArray() : declaration.mid(quote + 1, close - quote - 1).toLower();
}

// What the DOM parser would accept but a settings file never holds, and what would cost it
// without bound: a document type (entities, external ones included), unresolved entity
// references, nesting deeper than MaxDepth.
QString ScreenDocument(const QByteArray& aBytes)
{
    // The stream reader builds no tree and the scan stops at the first refusal, so a refused
    // document never reaches the DOM parser.
    QXmlStreamReader reader(aBytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return QStringLiteral("a document type declaration is not accepted");
        case QXmlStreamReader::EntityReference:
            return QStringLiteral("the entity reference \"&%1;\" is not accepted")
                .arg(reader.name().toString());
        case QXmlStreamReader::StartElement:
            // The root is level 1: 64 nested elements pass and the 65th is refused. Siblings do
            // not add up, since each end tag takes its level back.
            if (++depth > TXmlSettingsStore::MaxDepth)
                return QStringLiteral("elements are nested deeper than %1 levels")
                    .arg(TXmlSettingsStore::MaxDepth);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // atEnd is also true after a parse error, so the end of the loop alone does not mean that the
    // document is well-formed.
    if (reader.hasError())
        return QStringLiteral("%1 (line %2, column %3)")
            .arg(reader.errorString())
            .arg(reader.lineNumber())
            .arg(reader.columnNumber());
    return QString();
}

} // namespace

TXmlSettingsStore::TXmlSettingsStore(const QString& aRootName) : fRootName(aRootName)
{
    Reset();
}

// Leaves a document that has a root element, which ForceElement needs as the parent of what it
// creates.
void TXmlSettingsStore::Reset()
{
    fDocument = QDomDocument();
    fDocument.appendChild(fDocument.createElement(fRootName));
}

void TXmlSettingsStore::LoadFromBytes(const QByteArray& aBytes, const QString& aSourceName)
{
    fSourceName = aSourceName;
    // Emptied before the first check, so a throw below leaves no values of the previous document
    // behind.
    Reset();
    // Always throws, so the code after each call can rely on its check having passed.
    const auto fail = [&aSourceName](const QString& aReason) {
        throw EXmlSettingsError(
            QStringLiteral("\"%1\" is not a valid settings file: %2").arg(aSourceName, aReason));
    };
    if (aBytes.size() > MaxFileSize)
        fail(QStringLiteral("it is larger than %1 bytes").arg(MaxFileSize));
    const QByteArray encoding = DeclaredEncoding(aBytes);
    // Bytes that declare another encoding skip this check and are left to the XML parsers to
    // decode.
    if (!StartsWithUtf16Mark(aBytes) && (encoding.isEmpty() || encoding == "utf-8")) {
        const qsizetype bad = FindInvalidUtf8(aBytes);
        if (bad >= 0)
            fail(QStringLiteral("the byte at offset %1 is not valid UTF-8").arg(bad));
    }
    const QString screened = ScreenDocument(aBytes);
    if (!screened.isEmpty())
        fail(screened);
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(aBytes, false, &error, &line, &column))
        fail(QStringLiteral("%1 (line %2, column %3)").arg(error).arg(line).arg(column));
    QDomElement root = document.documentElement();
    if (root.isNull())
        fail(QStringLiteral("it has no root element"));
    // Lookups start at the document element whatever its name, so the new name matters only for
    // what is saved.
    root.setTagName(fRootName);
    // The declaration is written afresh by SaveToBytes.
    for (QDomNode node = document.firstChild(); !node.isNull();) {
        // Taken first, because a removed node no longer has a sibling to go on to.
        const QDomNode next = node.nextSibling();
        // The DOM holds the declaration as a processing instruction; left in, it would appear
        // twice in the saved text.
        if (node.isProcessingInstruction())
            document.removeChild(node);
        node = next;
    }
    fDocument = document;
}

bool TXmlSettingsStore::LoadFromFile(const QString& aFileName)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = ReadFileIfExists(aFileName, MaxFileSize);
    } catch (const EFileReadError& e) {
        throw EXmlSettingsError(e.Message());
    }
    // A missing file is not an error: the store becomes empty, and later reads give their
    // defaults.
    if (!bytes) {
        Reset();
        return false;
    }
    LoadFromBytes(*bytes, aFileName);
    return true;
}

QByteArray TXmlSettingsStore::SaveToBytes() const
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
           fDocument.toByteArray(2);
}

void TXmlSettingsStore::Flush(const QString& aFileName) const
{
    const QString folder = QFileInfo(aFileName).absolutePath();
    if (const QString reason = MakeFolders(folder); !reason.isEmpty())
        throw EXmlSettingsError(
            QStringLiteral("Cannot create folder \"%1\"! %2.").arg(folder, reason));
    WriteSettingsFile(aFileName, SaveToBytes());
}

QDomElement TXmlSettingsStore::FindElement(const QString& aPath) const
{
    QDomElement element = fDocument.documentElement();
    // Where siblings share a name the first one is taken, here and in ForceElement, so both reach
    // the same element.
    for (const QString& name : PathNames(aPath)) {
        element = element.firstChildElement(name);
        if (element.isNull())
            break;
    }
    return element;
}

QDomElement TXmlSettingsStore::ForceElement(const QString& aPath)
{
    QDomElement element = fDocument.documentElement();
    for (const QString& name : PathNames(aPath)) {
        QDomElement child = element.firstChildElement(name);
        // Only the missing part of the path is created: with a present, "a\b" adds just b inside
        // it.
        if (child.isNull())
            child = element.appendChild(fDocument.createElement(name)).toElement();
        element = child;
    }
    return element;
}

bool TXmlSettingsStore::ElementExists(const QString& aPath) const
{
    return !FindElement(aPath).isNull();
}

QString TXmlSettingsStore::ReadString(const QString& aPath, const QString& aDefault) const
{
    const QDomElement element = FindElement(aPath);
    // The default stands for a missing element only; one that is present but empty reads as an
    // empty string.
    return element.isNull() ? aDefault : element.text();
}

int TXmlSettingsStore::ReadInteger(const QString& aPath, int aDefault) const
{
    const QDomElement element = FindElement(aPath);
    return element.isNull() ? aDefault : StrToInt(element.text());
}

bool TXmlSettingsStore::ReadBool(const QString& aPath, bool aDefault) const
{
    const QDomElement element = FindElement(aPath);
    if (element.isNull())
        return aDefault;
    const QString word = element.text().trimmed().toUpper();
    if (word == u"TRUE" || word == u"YES" || word == u"Y")
        return true;
    if (word == u"FALSE" || word == u"NO" || word == u"N")
        return false;
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(element.text()));
}

int TXmlSettingsStore::ReadCount(const QString& aPath, int aMax) const
{
    const int count = ReadInteger(aPath, 0);
    // Both ends are allowed: with aMax 100, 0 and 100 pass while -1 and 101 raise.
    if (count < 0 || count > aMax)
        throw EXmlSettingsError(
            QStringLiteral("\"%1\" is not a valid settings file: the count %2 of \"%3\" is not "
                           "between 0 and %4")
                .arg(fSourceName)
                .arg(count)
                .arg(aPath)
                .arg(aMax));
    return count;
}

void TXmlSettingsStore::WriteString(const QString& aPath, const QString& aValue)
{
    QDomElement element = ForceElement(aPath);
    // Removes every child, nested elements included, so writing to a path drops all settings below
    // it.
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    // An empty value leaves the element in place without text, so ElementExists still answers true
    // for it.
    if (!aValue.isEmpty())
        element.appendChild(fDocument.createTextNode(aValue));
}

void TXmlSettingsStore::WriteInteger(const QString& aPath, int aValue)
{
    WriteString(aPath, QString::number(aValue));
}

void TXmlSettingsStore::WriteBool(const QString& aPath, bool aValue)
{
    // Both words are among those ReadBool accepts, so a written value reads back unchanged.
    WriteString(aPath, aValue ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}
