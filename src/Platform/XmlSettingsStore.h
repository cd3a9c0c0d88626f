#pragma once
// A settings file in XML: values addressed by paths of element names below the root ("a\b\c" is
// the text of element c inside b inside a). Reading never writes; a file is written only by an
// explicit Flush, through the atomic writer.
#include "Platform/Exception.h"

#include <QDomDocument>
#include <QString>

class QByteArray;

// The document is not well-formed, is too large or too deep, declares a document type, or a
// count in it is out of range; the message names the file and what is wrong.
class EXmlSettingsError : public Exception
{
public:
    using Exception::Exception;
};

class TXmlSettingsStore
{
public:
    // Larger files are refused before they are read.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
    // Deeper nesting is refused: no settings file needs it, and it costs stack in the parser.
    static constexpr int MaxDepth = 64;

    // An empty document whose root element is aRootName.
    explicit TXmlSettingsStore(const QString& aRootName);

    // Replaces the document. Whatever the file's root element is called, it is read as the root
    // and renamed to the store's root name. aSourceName names the file in messages. Raises
    // EXmlSettingsError; the store is then empty.
    void LoadFromBytes(const QByteArray& aBytes, const QString& aSourceName);
    // False when no file exists under that name. Raises EXmlSettingsError for a file that cannot
    // be read or parsed.
    bool LoadFromFile(const QString& aFileName);

    // UTF-8 with an XML declaration, elements indented by two blanks.
    QByteArray SaveToBytes() const;
    // Creates the file's folder when it is missing and writes the document atomically. Raises
    // EXmlSettingsError or EFileWriteError.
    void Flush(const QString& aFileName) const;

    bool ElementExists(const QString& aPath) const;
    // A missing element reads as the default.
    QString ReadString(const QString& aPath, const QString& aDefault) const;
    // Raises EConvertError when the text is not a decimal integer.
    int ReadInteger(const QString& aPath, int aDefault) const;
    // TRUE, YES, Y and FALSE, NO, N in any letter case; anything else raises EConvertError.
    bool ReadBool(const QString& aPath, bool aDefault) const;
    // A count of items: missing reads as 0; below 0 or above aMax raises EXmlSettingsError.
    int ReadCount(const QString& aPath, int aMax) const;

    void WriteString(const QString& aPath, const QString& aValue);
    void WriteInteger(const QString& aPath, int aValue);
    void WriteBool(const QString& aPath, bool aValue);

    // The element at the path, or a null element.
    QDomElement FindElement(const QString& aPath) const;
    // The element at the path, made with every missing element on the way.
    QDomElement ForceElement(const QString& aPath);
    QDomElement Root() const { return fDocument.documentElement(); }
    QDomDocument& Document() { return fDocument; }

private:
    void Reset();

    QString fRootName;
    QString fSourceName;
    QDomDocument fDocument;
};
