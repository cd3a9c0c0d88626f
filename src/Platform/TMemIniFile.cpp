/*
 * Parses INI text into ordered sections and entries, answers lookups through case-folded hash
 * indexes, and turns the content back into text. Bytes go through LoadFromBytes, which checks
 * them, and then Parse; SetStrings hands its lines to Parse directly. The typed readers and
 * writers work on the same stored strings, with the writers going through WriteString. The indexes
 * hold positions in the vectors, so code that removes a section or entry must rebuild the index
 * concerned. On the way out, GetStrings makes the lines, SaveToBytes encodes them and UpdateFile
 * writes them.
 */
#include "Platform/TMemIniFile.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"
#include "Platform/Utf8.h"

#include <QByteArray>
#include <QLocale>

#include <cmath>
#include <optional>

namespace {

// Expects a trimmed name. A "]" inside is allowed, since a header is recognised by its first and
// last character only: "[a]b]" reads back as "a]b". An empty name passes too and is written as
// "[]".
bool IsValidSectionName(const QString& name)
{
    for (const QChar c : name)
        if (c == u'\n' || c == u'\r' || c == u'\0')
            return false;
    return true;
}

bool IsCommentOrBlank(const QString& trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

bool IsSectionHeader(const QString& trimmed)
{
    // A header with text after the bracket, such as "[a] ; note", does not match and is handled as
    // an ordinary line.
    return trimmed.size() >= 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']');
}

// Lines end with LF, CR LF or CR.
qsizetype LineOfOffset(QByteArrayView text, qsizetype offset)
{
    qsizetype line = 1;
    for (qsizetype i = 0; i < offset; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// Lookups must fold names exactly as Parse and WriteString do when they fill the indexes, or
// existing names would not be found.
QString Folded(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

} // namespace

TMemIniFile::TMemIniFile() = default;

TMemIniFile::TMemIniFile(const QString& fileName) : fFileName(fileName)
{
    Load();
}

TMemIniFile::~TMemIniFile() = default;

QString TMemIniFile::Where() const
{
    return fFileName.isEmpty() ? QStringLiteral("INI text")
                               : QStringLiteral("INI file \"%1\"").arg(fFileName);
}

void TMemIniFile::Load()
{
    if (fFileName.isEmpty()) {
        fContent = TContent();
        return;
    }
    std::optional<QByteArray> data;
    // Read errors are passed on as EIniFileError, so callers have one type to catch. The content
    // held before is still in place then.
    try {
        data = ReadFileIfExists(fFileName, MaxFileSize);
    } catch (const EFileReadError& e) {
        throw EIniFileError(e.Message());
    }
    if (!data)
        fContent = TContent();
    else
        LoadFromBytes(*data);
}

// The checks run before fContent is assigned, so refused bytes leave the previous content as it
// was.
void TMemIniFile::LoadFromBytes(const QByteArray& data)
{
    if (data.size() > MaxFileSize)
        throw EIniFileError(
            QStringLiteral("%1 is larger than %2 bytes").arg(Where()).arg(MaxFileSize));
    const QByteArrayView text(data);
    // NUL is valid UTF-8, so the encoding check below would let it through.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        throw EIniFileError(QStringLiteral("%1, line %2: the text contains a NUL byte")
                                .arg(Where())
                                .arg(LineOfOffset(text, nul)));
    const qsizetype invalid = FindInvalidUtf8(text);
    if (invalid >= 0)
        throw EIniFileError(QStringLiteral("%1, line %2: the text is not valid UTF-8")
                                .arg(Where())
                                .arg(LineOfOffset(text, invalid)));
    fContent = Parse(Where(), QString::fromUtf8(text));
}

// Builds a separate TContent and returns it, so an exception part way cannot leave a half-filled
// object behind. Each line becomes a section header, a preamble line, a key with its value, or a
// line kept as it is.
TMemIniFile::TContent TMemIniFile::Parse(const QString& where, const QString& text)
{
    TContent content;
    qsizetype current = -1;
    qsizetype lineNo = 0;
    // Byte order marks; an editor that took a marked file for ANSI text may have doubled it.
    qsizetype start = 0;
    while (start < text.size() && text[start] == QChar(0xFEFF))
        ++start;
    const qsizetype length = text.size();
    while (start < length) {
        qsizetype end = start;
        while (end < length && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QString line = text.mid(start, end - start);
        start = end;
        // CR LF is skipped as one break, so it does not produce an extra blank line. A break at
        // the very end of the text adds no empty last line either.
        if (start < length)
            start += text[start] == u'\r' && start + 1 < length && text[start + 1] == u'\n' ? 2 : 1;
        ++lineNo;
        // LoadFromBytes has already refused NUL; this test is for text that comes in through
        // SetStrings.
        if (line.contains(QChar(u'\0')))
            throw EIniFileError(QStringLiteral("%1, line %2: the text contains a NUL character")
                                    .arg(where)
                                    .arg(lineNo));

        const QString trimmed = line.trimmed();
        if (IsSectionHeader(trimmed)) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            const QString key = name.toCaseFolded();
            // A repeated section makes the earlier one current again, so its lines are appended
            // there and the first spelling of the name stays. With "[Main]", "[Other]", "[MAIN]",
            // the lines after the third header join Main.
            current = content.SectionIndex.value(key, -1);
            if (current < 0) {
                current = static_cast<qsizetype>(content.Sections.size());
                content.Sections.push_back(TSection{name, {}, {}});
                content.SectionIndex.insert(key, current);
            }
            continue;
        }
        // Even a "key=value" line goes to the preamble when no header has come yet, so it is
        // written back but lookups do not find it.
        if (current < 0) {
            content.Preamble.append(line);
            continue;
        }
        TSection& section = content.Sections[static_cast<size_t>(current)];
        // The first "=" splits the line, and only the key is trimmed: " Name = x=y" gives the key
        // "Name" and the value " x=y".
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq < 0 ? QString() : line.left(eq).trimmed();
        const QString folded = key.toCaseFolded();
        // An entry with an empty Key marks a line that lookups and key lists pass over. After
        // "a=1", the line "A=2" is stored that way, so reading "a" gives "1" and saving still
        // writes both lines.
        if (IsCommentOrBlank(trimmed) || key.isEmpty() || section.KeyIndex.contains(folded)) {
            section.Entries.push_back(TEntry{QString(), line});
            continue;
        }
        // The size before the push is the position the new entry is about to take, so this has to
        // come first.
        section.KeyIndex.insert(folded, static_cast<qsizetype>(section.Entries.size()));
        section.Entries.push_back(TEntry{key, line.mid(eq + 1)});
    }

    // The writer separates sections by one blank line; dropping trailing blanks keeps them from
    // piling up with every save.
    while (!content.Preamble.isEmpty() && content.Preamble.constLast().trimmed().isEmpty())
        content.Preamble.removeLast();
    for (TSection& section : content.Sections) {
        // The Key test spares entries such as "a=", whose value is blank but which are real keys.
        while (!section.Entries.empty() && section.Entries.back().Key.isEmpty() &&
               section.Entries.back().Value.trimmed().isEmpty())
            section.Entries.pop_back();
    }
    return content;
}

// The pointer goes into fContent.Sections, so it must not be kept across a change of the content.
const TMemIniFile::TSection* TMemIniFile::FindSection(const QString& section) const
{
    const qsizetype i = fContent.SectionIndex.value(Folded(section), -1);
    return i < 0 ? nullptr : &fContent.Sections[static_cast<size_t>(i)];
}

const TMemIniFile::TEntry* TMemIniFile::FindEntry(const QString& section,
                                                  const QString& ident) const
{
    const TSection* s = FindSection(section);
    if (!s)
        return nullptr;
    const qsizetype i = s->KeyIndex.value(Folded(ident), -1);
    return i < 0 ? nullptr : &s->Entries[static_cast<size_t>(i)];
}

// Needed after entries have moved. Kept lines have no key and are left out; the remaining keys are
// unique within the section, so no insert replaces another.
void TMemIniFile::Reindex(TSection& section)
{
    section.KeyIndex.clear();
    for (size_t i = 0; i < section.Entries.size(); ++i) {
        const QString& key = section.Entries[i].Key;
        if (!key.isEmpty())
            section.KeyIndex.insert(key.toCaseFolded(), static_cast<qsizetype>(i));
    }
}

bool TMemIniFile::IsValidKeyName(const QString& ident)
{
    const QString key = ident.trimmed();
    // "[" is refused because a key "[a" with the value "1]" would be written as "[a=1]" and read
    // back as a section header.
    if (key.isEmpty() || key.startsWith(u';') || key.startsWith(u'#') || key.startsWith(u'['))
        return false;
    for (const QChar c : key)
        if (c == u'=' || c == u'\n' || c == u'\r' || c == u'\0')
            return false;
    return true;
}

QString TMemIniFile::ReadString(const QString& section, const QString& ident,
                                const QString& def) const
{
    const TEntry* entry = FindEntry(section, ident);
    // The default is for a missing key only; a key with an empty value returns the empty string.
    return entry ? entry->Value : def;
}

// Both names are checked before anything changes, so a refused write does not leave an empty new
// section behind. A new section goes to the end of the file, a new key to the end of its section.
void TMemIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    const QString name = section.trimmed();
    const QString key = ident.trimmed();
    if (!IsValidSectionName(name))
        throw EIniFileError(
            QStringLiteral("%1: the section name \"%2\" cannot be stored (it holds a line break "
                           "or NUL)")
                .arg(Where(), name));
    if (!IsValidKeyName(key))
        throw EIniFileError(QStringLiteral("%1: the key \"%2\" cannot be stored (a key must not be "
                                           "empty, hold \"=\", a line break or NUL, or start "
                                           "with \";\", \"#\" or \"[\")")
                                .arg(Where(), key));
    QString stored = value;
    // Each character is replaced on its own, so CR LF becomes two blanks and the length stays the
    // same.
    for (QChar& c : stored)
        if (c == u'\n' || c == u'\r' || c == u'\0')
            c = u' ';

    const QString foldedName = name.toCaseFolded();
    qsizetype s = fContent.SectionIndex.value(foldedName, -1);
    if (s < 0) {
        s = static_cast<qsizetype>(fContent.Sections.size());
        fContent.Sections.push_back(TSection{name, {}, {}});
        fContent.SectionIndex.insert(foldedName, s);
    }
    // Taken only after the possible push_back above, which may move the sections in memory and
    // would leave an earlier reference dangling.
    TSection& target = fContent.Sections[static_cast<size_t>(s)];
    const QString foldedKey = key.toCaseFolded();
    const qsizetype e = target.KeyIndex.value(foldedKey, -1);
    if (e >= 0) {
        // Only the value changes; the key keeps its place and the spelling it already had.
        target.Entries[static_cast<size_t>(e)].Value = stored;
        return;
    }
    target.KeyIndex.insert(foldedKey, static_cast<qsizetype>(target.Entries.size()));
    target.Entries.push_back(TEntry{key, stored});
}

int TMemIniFile::ReadInteger(const QString& section, const QString& ident, int def) const
{
    const TEntry* entry = FindEntry(section, ident);
    return entry ? StrToIntDef(entry->Value, def) : def;
}

void TMemIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool TMemIniFile::ReadBool(const QString& section, const QString& ident, bool def) const
{
    const TEntry* entry = FindEntry(section, ident);
    if (!entry)
        return def;
    const QString text = entry->Value.trimmed();
    bool ok = false;
    // Numbers are tried first, so "-1" and "007" are true and "00" is false. A number too large
    // for qlonglong fails here, matches neither word below and gives the default.
    const qlonglong number = text.toLongLong(&ok);
    if (ok)
        return number != 0;
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

void TMemIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TMemIniFile::ReadFloat(const QString& section, const QString& ident, double def) const
{
    const TEntry* entry = FindEntry(section, ident);
    if (!entry)
        return def;
    bool ok = false;
    const double value = QLocale::c().toDouble(entry->Value.trimmed(), &ok);
    // The parser accepts "inf" and "nan" as numbers, so the finite test is what sends them to the
    // default.
    return ok && std::isfinite(value) ? value : def;
}

void TMemIniFile::WriteFloat(const QString& section, const QString& ident, double value)
{
    WriteString(section, ident, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

QDate TMemIniFile::ReadDate(const QString& section, const QString& ident, const QDate& def) const
{
    const TEntry* entry = FindEntry(section, ident);
    if (!entry)
        return def;
    const QDate date = QDate::fromString(entry->Value.trimmed(), Qt::ISODate);
    return date.isValid() ? date : def;
}

void TMemIniFile::WriteDate(const QString& section, const QString& ident, const QDate& value)
{
    // An invalid date becomes an empty string: the key then exists, but ReadDate returns its
    // default.
    WriteString(section, ident, value.toString(Qt::ISODate));
}

QStringList TMemIniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    if (const TSection* s = FindSection(section))
        for (const TEntry& entry : s->Entries)
            if (!entry.Key.isEmpty())
                keys.append(entry.Key);
    return keys;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    for (const TSection& section : fContent.Sections)
        names.append(section.Name);
    return names;
}

// Values keep their leading blanks, so the stored value " x" of Name gives "Name= x". A missing
// section gives an empty list.
QStringList TMemIniFile::ReadSectionValues(const QString& section) const
{
    QStringList lines;
    if (const TSection* s = FindSection(section))
        for (const TEntry& entry : s->Entries)
            if (!entry.Key.isEmpty())
                lines.append(entry.Key + u'=' + entry.Value);
    return lines;
}

bool TMemIniFile::SectionExists(const QString& section) const
{
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& section, const QString& ident) const
{
    return FindEntry(section, ident) != nullptr;
}

void TMemIniFile::DeleteKey(const QString& section, const QString& ident)
{
    const qsizetype s = fContent.SectionIndex.value(Folded(section), -1);
    if (s < 0)
        return;
    TSection& target = fContent.Sections[static_cast<size_t>(s)];
    const qsizetype e = target.KeyIndex.value(Folded(ident), -1);
    if (e < 0)
        return;
    target.Entries.erase(target.Entries.begin() + e);
    // Entries behind the erased one moved down by one, so their indexed positions are now one too
    // high. The section itself stays, even without keys.
    Reindex(target);
}

void TMemIniFile::EraseSection(const QString& section)
{
    const qsizetype s = fContent.SectionIndex.value(Folded(section), -1);
    if (s < 0)
        return;
    fContent.Sections.erase(fContent.Sections.begin() + s);
    // Sections after the erased one have moved, so the index is rebuilt from the names.
    fContent.SectionIndex.clear();
    for (size_t i = 0; i < fContent.Sections.size(); ++i)
        fContent.SectionIndex.insert(fContent.Sections[i].Name.toCaseFolded(),
                                     static_cast<qsizetype>(i));
}

void TMemIniFile::Clear()
{
    fContent = TContent();
}

QStringList TMemIniFile::GetStrings() const
{
    QStringList lines = fContent.Preamble;
    for (const TSection& section : fContent.Sections) {
        // The separating blank line is left out when nothing precedes the section, so a file
        // without a preamble starts with its header.
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(u'[' + section.Name + u']');
        // Kept lines come out unchanged, while key lines are put together again without the blanks
        // that stood around the key: " Name = x" is written as "Name= x".
        for (const TEntry& entry : section.Entries)
            lines.append(entry.Key.isEmpty() ? entry.Value : entry.Key + u'=' + entry.Value);
    }
    return lines;
}

// An element that itself holds a line break is split into several lines by Parse.
void TMemIniFile::SetStrings(const QStringList& lines)
{
    fContent = Parse(Where(), lines.join(u'\n'));
}

QByteArray TMemIniFile::SaveToBytes() const
{
    const QStringList lines = GetStrings();
    // Without this, empty content would be saved as a single line break instead of no bytes.
    if (lines.isEmpty())
        return QByteArray();
    return (lines.join(u'\n') + u'\n').toUtf8();
}

void TMemIniFile::Rename(const QString& fileName, bool reload)
{
    // Set before loading because Load reads from fFileName. If Load then raises, the new name
    // stays, together with the old content.
    fFileName = fileName;
    if (reload)
        Load();
}

void TMemIniFile::UpdateFile() const
{
    // Content without a file name is valid in memory, so the name is first demanded here.
    if (fFileName.isEmpty())
        throw EIniFileError(QStringLiteral("Cannot write the INI text: it has no file name"));
    try {
        WriteSettingsFile(fFileName, SaveToBytes());
    } catch (const EFileWriteError& e) {
        throw EIniFileError(e.Message());
    }
}
