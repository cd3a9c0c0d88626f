#pragma once

#include "Platform/Exception.h"
#include "Platform/TColor.h"

#include "Platform/uCommandLine.h"
#include <QList>
#include <QPoint>

#include <QString>
#include <QStringList>

#include <bitset>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

// Raised by the whole-file, copy and move helpers.
class EFileError : public Exception
{
public:
    using Exception::Exception;
};

// ---- Paths and file names ------------------------------------------------------------------

// Joins two path parts with exactly one "/" between them.
QString PathJoin(const QString& a, const QString& b);
// The folder part of a path, with its trailing "/", after dropping one trailing "/".
QString ParentDirectory(const QString& path);
QString ToForwardSlashes(const QString& s);
// A string function only: never applied to a real path (see ToNativePath).
QString ToBackslashes(const QString& s);
// The platform's spelling of a path; "/" stays "/".
QString ToNativePath(const QString& path);
QString ExtractFileExtWithoutDot(const QString& name);
QString ExtractFileNameWithoutExt(const QString& name);
bool IsPythonFile(const QString& name);

// A path's identity: the cleaned absolute path, case kept. Two paths name the same file when
// their keys are equal; symbolic links are not resolved, so the user's spelling survives.
QString FileNameKey(const QString& path);
bool SameFileName(const QString& a, const QString& b);

// The process's private temporary folder (mode 0700, removed at exit), ending with "/".
QString GetTempDirectory();
bool IsValidFileName(const QString& name);
QString MakeNumberedFileName(const QString& folder, const QString& base, const QString& ext,
                             int start);
QString GetUniqueFileName(const QString& pattern, int start);
// Shortcut files do not exist here and symbolic links are transparent.
QString ResolveShellLink(const QString& name);

// File attribute bits for HasFileAttribute.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;

bool FileIsAccessible(const QString& name);
bool HasFileAttribute(const QString& name, int attr);
bool SafeDirectoryExists(const QString& path);
bool DirectoryHasEntries(const QString& path);
bool DeleteDirectory(const QString& path, bool toRecycleBin);

// ---- Whole files, copy and move ------------------------------------------------------------

// Each byte becomes one character (Latin-1), so the length equals the file size.
QString FileToString(const QString& name, bool raiseOnError);
void CopyFileContents(const QString& source, const QString& dest);
void MoveFileOrCopy(const QString& source, const QString& dest);
bool CopyFileForceDir(const QString& source, const QString& dest);

using TCharSet = std::bitset<256>;
// 1-based position of the first character at or after start whose code is in the set; 0 when
// none. Characters above 255 never match.
int FindCharInSet(const TCharSet& charSet, const QString& s, int start);

// Remembers a file's last-write time to the nanosecond, so that a file rewritten without a real
// change can get its old time back.
class TFileState
{
public:
    explicit TFileState(const QString& aFileName);

    // Zero when the file's time could not be read.
    timespec LastWriteTime{};

    // Answers false when the time was never read or cannot be set.
    bool ToFile(const QString& aFileName) const;

private:
    bool fKnown = false;
};

// ---- Strings -------------------------------------------------------------------------------

// s in double quotes with every inner quote doubled; SplitCommandLine reads it back whole.
QString DoubleQuoted(const QString& s);
QString IntToText(int n);
QString StripAmpersands(const QString& caption);
void SplitString(const QString& s, const QString& sep, QStringList& list, bool allowEmpty);
void StringsInsertFirst(const QString& s, QStringList& list);
[[noreturn]] void RaiseInternalError(int n);

// A string list that keeps one integer with each string.
class TStringIntegerMap
{
public:
    int Count() const { return static_cast<int>(fItems.size()); }
    int Add(const QString& aString, int aNumber);
    void Insert(int aIndex, const QString& aString, int aNumber);
    const QString& Strings(int aIndex) const;
    int GetNumber(int aIndex) const;
    void Delete(int aIndex);
    void Clear() { fItems.clear(); }

private:
    void CheckIndex(int aIndex) const;

    QList<std::pair<QString, int>> fItems;
};

// ---- INI points ----------------------------------------------------------------------------
// Any INI object with ReadString(section, key, def) and WriteString(section, key, value) works.

template <class TIni>
void IniWritePoint(TIni& ini, const QString& section, const QString& key, const QPoint& point)
{
    ini.WriteString(section, key, QStringLiteral("%1,%2").arg(point.x()).arg(point.y()));
}

template <class TIni>
QPoint IniReadPoint(TIni& ini, const QString& section, const QString& key, const QPoint& def)
{
    const QString text =
        ini.ReadString(section, key, QStringLiteral("%1,%2").arg(def.x()).arg(def.y()));
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    const QString xText = comma < 0 ? text : text.left(comma);
    const QString yText = comma < 0 ? QString() : text.mid(comma + 1);
    return QPoint(StrToIntDef(xText, def.x()), StrToIntDef(yText, def.y()));
}

// ---- Colours as text -----------------------------------------------------------------------

QString ColorOrNoneToText(TColor color);
// Never raises: text that does not parse gives black.
TColor TextToColorOrNone(const QString& text);
// The toolkit's colour names: "clWhite", "clBtnFace", "clNone"; a colour without a name as
// "$00BBGGRR".
QString ColorToString(TColor color);
// The inverse, names ignoring case; numbers in decimal or as "$" or "0x" hexadecimal. Raises
// EConvertError ("'<text>' is not a valid integer value") for anything else.
TColor StringToColor(const QString& text);

// ---- Keyboard state ------------------------------------------------------------------------

// Modifier bits: Shift 1, Alt 2, Ctrl 4.
int CurrentShiftState();
bool IsCtrlDown();
constexpr bool IsVistaOr7()
{
    return false;
}

// ---- Collections ---------------------------------------------------------------------------
// A collection is any range of items, item pointers or smart pointers, or an object with
// Count() and Items(i). Items show a DisplayName().

template <class Item> using TSelectPredicate = std::function<bool(Item*)>;
template <class Item> using TEachPredicate = std::function<void(Item*)>;

namespace CollectionDetail {

template <class T> struct IsSmartPointer : std::false_type
{
};
template <class T, class D> struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type
{
};
template <class T> struct IsSmartPointer<std::shared_ptr<T>> : std::true_type
{
};

template <class E> auto* ItemPointer(E&& entry)
{
    using Plain = std::remove_cvref_t<E>;
    if constexpr (std::is_pointer_v<Plain>)
        return entry;
    else if constexpr (IsSmartPointer<Plain>::value)
        return entry.get();
    else
        return &entry;
}

template <class C>
concept IndexedCollection = requires(C& c)
{
    c.Count();
    c.Items(0);
};

template <class C> struct ItemTypeOf
{
    using type = std::remove_pointer_t<decltype(ItemPointer(*std::begin(std::declval<C&>())))>;
};
template <IndexedCollection C> struct ItemTypeOf<C>
{
    using type = std::remove_pointer_t<decltype(ItemPointer(std::declval<C&>().Items(0)))>;
};
template <class C> using ItemType = typename ItemTypeOf<C>::type;

template <class C, class F> void ForEachItem(C& collection, F&& f)
{
    if constexpr (IndexedCollection<C>) {
        const int count = static_cast<int>(collection.Count());
        for (int i = 0; i < count; ++i)
            f(ItemPointer(collection.Items(i)));
    } else {
        for (auto&& entry : collection)
            f(ItemPointer(entry));
    }
}

} // namespace CollectionDetail

// Appends to dest one new item per source item (dest.Add() answers the new item), each assigned
// from its source item; dest is not cleared.
template <class Dest, class Source> void AssignCollectionItems(Dest& dest, const Source& source)
{
    CollectionDetail::ForEachItem(source, [&dest](auto* item) { dest.Add()->Assign(*item); });
}

template <class C> int CollectionIndexOfName(const C& collection, const QString& name)
{
    int index = 0;
    int found = -1;
    CollectionDetail::ForEachItem(collection, [&](auto* item) {
        if (found < 0 && item->DisplayName().compare(name, Qt::CaseInsensitive) == 0)
            found = index;
        ++index;
    });
    return found;
}

template <class C>
auto* CollectionSelect(C& collection,
                       const TSelectPredicate<CollectionDetail::ItemType<C>>& predicate)
{
    CollectionDetail::ItemType<C>* found = nullptr;
    CollectionDetail::ForEachItem(collection, [&](auto* item) {
        if (!found && predicate(item))
            found = item;
    });
    return found;
}

template <class C>
void CollectionEach(C& collection, const TEachPredicate<CollectionDetail::ItemType<C>>& proc)
{
    CollectionDetail::ForEachItem(collection, [&](auto* item) { proc(item); });
}
