#pragma once

#include "Platform/Exception.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class QByteArray;

// An INI file could not be read, parsed or written, or a key cannot be stored in one. The message
// names the file and, for malformed text, the line.
class EIniFileError : public Exception
{
public:
    using Exception::Exception;
};

// An INI file held in memory: read whole when created, changed in memory only, written by
// UpdateFile.
//
// - Section and key names compare ignoring case and are trimmed; sections and keys keep their
//   order, and comments (";" or "#"), blank lines and lines that are no "key=value" are kept.
// - A value is everything after the first "=" up to the end of the line, blanks included: no
//   trimming, quoting, escaping or splitting, so a value reads back exactly as it was written.
// - Text is UTF-8; a byte order mark and CR LF or CR line ends are accepted on read, and the file
//   is written without a mark, with LF. Text with a NUL byte, invalid UTF-8, or over MaxFileSize
//   bytes is malformed.
// - When a key occurs twice in a section, the first one counts; the other line is kept as it is.
//   A section that occurs twice is one section.
class TMemIniFile
{
public:
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // An empty INI without a file (UpdateFile refuses until Rename gives it one).
    TMemIniFile();
    // Reads the file; a missing file is an empty INI. Raises EIniFileError when the file exists
    // and cannot be read or is malformed.
    explicit TMemIniFile(const QString& fileName);
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;
    ~TMemIniFile();

    const QString& FileName() const { return fFileName; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // Line breaks and NUL in the value would end the line, so they are stored as blanks. Raises
    // EIniFileError when the section or key name cannot be stored (see IsValidKeyName).
    void WriteString(const QString& section, const QString& ident, const QString& value);
    // A value that is no decimal integer (blanks around allowed) reads as the default.
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    void WriteInteger(const QString& section, const QString& ident, int value);
    // True for any non-zero integer or "true", false for 0 or "false" (any case); anything else
    // reads as the default. Written as "1" and "0".
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    void WriteBool(const QString& section, const QString& ident, bool value);
    // Decimal point "." whatever the locale; written as the shortest text that reads back exactly.
    double ReadFloat(const QString& section, const QString& ident, double def) const;
    void WriteFloat(const QString& section, const QString& ident, double value);
    // ISO dates ("2024-03-01").
    QDate ReadDate(const QString& section, const QString& ident, const QDate& def) const;
    void WriteDate(const QString& section, const QString& ident, const QDate& value);

    // The keys of a section, in order, as the file spells them.
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;
    // "key=value" for each key of a section, in order.
    QStringList ReadSectionValues(const QString& section) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    void DeleteKey(const QString& section, const QString& ident);
    void EraseSection(const QString& section);
    void Clear();

    // The whole file as lines, as UpdateFile would write them.
    QStringList GetStrings() const;
    // Replaces the content by these lines; raises EIniFileError as a malformed file would.
    void SetStrings(const QStringList& lines);
    // Replaces the content by these bytes of an INI file (raises EIniFileError when malformed).
    void LoadFromBytes(const QByteArray& data);
    QByteArray SaveToBytes() const;

    // Takes another file name; with reload the content is read from that file (a missing file
    // gives an empty INI), else the content stays.
    void Rename(const QString& fileName, bool reload);
    // Writes the content to FileName atomically; on failure raises EIniFileError and the old file
    // is intact.
    void UpdateFile() const;

    // A key name can be stored when, trimmed, it is not empty, holds no "=", line break or NUL
    // and does not start with ";", "#" or "[" (it would read back as a comment or a section).
    static bool IsValidKeyName(const QString& ident);

private:
    struct TEntry
    {
        QString Key;   // empty for a line that is kept as it is
        QString Value; // the value, or the whole line that is kept
    };
    struct TSection
    {
        QString Name;
        std::vector<TEntry> Entries;
        QHash<QString, qsizetype> KeyIndex; // case-folded key -> entry
    };
    struct TContent
    {
        QStringList Preamble; // lines before the first section
        std::vector<TSection> Sections;
        QHash<QString, qsizetype> SectionIndex; // case-folded name -> section
    };

    static TContent Parse(const QString& where, const QString& text);
    void Load();
    QString Where() const;
    const TSection* FindSection(const QString& section) const;
    const TEntry* FindEntry(const QString& section, const QString& ident) const;
    void Reindex(TSection& section);

    QString fFileName;
    TContent fContent;
};
