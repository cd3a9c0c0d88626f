/*
 * Keeps the list of IDE themes, reads and writes their JSON files, and switches the application
 * from one to another. LoadFromDisk registers themes by file name only; a theme's contents are
 * read in MakeCurrent, the first time it becomes current, and until then SaveToFile leaves its
 * file alone. PrefetchCurrent may have parsed the expected file on a worker thread, and that
 * result is used only if the file still holds the same bytes. ApplyTheme passes the chosen theme
 * to the editors, then the application, then the observers. A fingerprint of the styles decides
 * whether a loaded theme needs saving.
 */
#include "Services/uGUIThemes.h"

#include "Editor/ThemeStyle.h"
#include "Platform/FileRead.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uEditorThemes.h"
#include "Services/uSvcGUI.h"
#include "Services/uThemePalette.h"
#include "Utils/uCommonFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Also cut off again in LoadFromDisk to get a theme's name from its file name.
const QString ThemeFileSuffix = QStringLiteral(".theme.json");
const QString General = QStringLiteral("General");
// Holds the display name of the current theme; PrefetchCurrent, LoadFromDisk and SaveToDisk must
// use the same key.
const QString CurrentKey = QStringLiteral("themes.current");

// The toolkit's text-to-Boolean conversion: "true" or "false" in any case, or an integer.
bool ThemeStrToBool(const QString& text)
{
    // Surrounding blanks are ignored: " TRUE " is true, "0" is false and "2" is true. Text that is
    // neither word nor an integer raises, and so does an empty one.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok);
    if (!ok)
        throw EThemeError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
    return value != 0;
}

// An enumeration member by name; empty or unknown names leave the value as it is.
template <typename E, typename Set>
void ReadEnum(const TJSONValue& aJson, const char* aMember, const QStringList& aNames, Set aSet)
{
    const QString text = aJson.S(QString::fromLatin1(aMember));
    if (text.isEmpty())
        return;
    const int value = EnumValueOf(aNames, text);
    // A negative value means that the name is unknown.
    if (value >= 0)
        aSet(static_cast<E>(value));
}

// Indexed by border side and appended to the keys, as in "BorderTypeLeft" and "BorderColorLeft".
// The order fixes which side each index means in the files.
const char* const kBorderSides[4] = {"Left", "Top", "Right", "Bottom"};

// Whether the name is a regular file holding exactly these bytes. Read in pieces, so that the
// comparison allocates nothing the size of the file.
bool FileHoldsExactly(const QString& aFileName, const QByteArray& aBytes)
{
    const QByteArray path = QFile::encodeName(aFileName);
    // O_NONBLOCK keeps the open from hanging if the name is a pipe, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. Both only matter until fstat has shown a regular file.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    // A different size settles the question without reading.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != aBytes.size())
        return false;
    char buffer[64 * 1024];
    qsizetype done = 0;
    // Reads to the end of the file rather than to the expected size. With 100000 bytes the reads
    // give 65536, 34464 and 0, and only that last one can return true.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return done == aBytes.size();
        // The length is tested first, because a file that grew after fstat could deliver more than
        // is left and memcmp would run past the end of aBytes.
        if (n > aBytes.size() - done || std::memcmp(buffer, aBytes.constData() + done, n) != 0)
            return false;
        done += n;
    }
}

} // namespace

// ---- Styles -------------------------------------------------------------------------------------

TThemeStyleCollection::TThemeStyleCollection() = default;
TThemeStyleCollection::~TThemeStyleCollection() = default;

// The collection owns the style. Each is allocated on its own, so the returned pointer stays valid
// while the list grows, which the table in ReadJson relies on; Clear and Assign end it.
TceThemeStyle* TThemeStyleCollection::Add()
{
    fItems.push_back(std::make_unique<TceThemeStyle>());
    return fItems.back().get();
}

// An index outside 0 to Count() - 1 raises instead of returning null.
TceThemeStyle* TThemeStyleCollection::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[static_cast<size_t>(Index)].get();
}

void TThemeStyleCollection::Clear()
{
    fItems.clear();
}

void TThemeStyleCollection::Assign(const TThemeStyleCollection& Source)
{
    // Clear would otherwise empty the source before it is copied.
    if (&Source == this)
        return;
    Clear();
    // Copies the styles themselves, so the two collections share none.
    for (const auto& style : Source.fItems)
        Add()->Assign(*style);
}

// Overwrites the style field by field, so an exception half way leaves it partly changed. Unknown
// enumeration names keep the present value. The description is not read, so a built-in style keeps
// its own text whatever the file says.
void ReadThemeStyleJson(TceThemeStyle& aStyle, const TJSONValue& aJson)
{
    aStyle.SetDisplayName(aJson.S(QStringLiteral("DisplayName")));
    ReadEnum<TceFormatType>(aJson, "FormatType", FormatTypeNames(),
                            [&](TceFormatType v) { aStyle.SetFormatType(v); });
    aStyle.SetBgColor(TextToColorOrNone(aJson.S(QStringLiteral("BgColor"))));
    ReadEnum<TceVertAlignment>(aJson, "VertAlignment", VertAlignmentNames(),
                               [&](TceVertAlignment v) { aStyle.SetVertAlignment(v); });
    // Raises on text that is no Boolean, which ends the reading of the whole theme.
    aStyle.SetHidden(ThemeStrToBool(aJson.S(QStringLiteral("Hidden"))));
    for (int i = 0; i < 4; ++i) {
        const QString side = QString::fromLatin1(kBorderSides[i]);
        ReadEnum<TceBorderLineType>(aJson, ("BorderType" + side).toLatin1().constData(),
                                    BorderLineTypeNames(),
                                    [&](TceBorderLineType v) { aStyle.SetBorderType(i, v); });
        aStyle.SetBorderColor(i, TextToColorOrNone(aJson.S(QStringLiteral("BorderColor") + side)));
    }
    aStyle.SetMultiLineBorder(ThemeStrToBool(aJson.S(QStringLiteral("MultiLineBorder"))));
    aStyle.SetReadOnly(ThemeStrToBool(aJson.S(QStringLiteral("ReadOnly"))));
    ReadEnum<TceChangeCase>(aJson, "ChangeCase", ChangeCaseNames(),
                            [&](TceChangeCase v) { aStyle.SetChangeCase(v); });
    // The flags are replaced only if the text could be read as a set.
    unsigned flags = 0;
    if (TextToSet(FormatFlagNames(), aJson.S(QStringLiteral("FormatFlags")), flags))
        aStyle.SetFormatFlags(flags);
    const QString extra = aJson.S(QStringLiteral("ExtraValues"));
    if (!extra.isEmpty()) {
        // "\r\n" is tried first, so that it counts as one break. The text is written with a break
        // after each line: "a\r\nb\r\n" splits into "a", "b" and an empty piece, which is then
        // removed.
        QStringList lines = extra.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        aStyle.SetExtraValues(lines);
    }
    const TJSONValue& font = aJson.Member(QStringLiteral("Font"));
    // Without a font object the style keeps the font it had.
    if (!font.IsObject())
        return;
    TceStyleFont& f = aStyle.Font();
    f.Name = font.S(QStringLiteral("Name"));
    // Limited while still 64 bits wide, so that a huge number in the file cannot wrap when it
    // becomes an int.
    f.Height = static_cast<int>(std::clamp<qint64>(font.I(QStringLiteral("Height")), -1000, 1000));
    f.Color = TextToColorOrNone(font.S(QStringLiteral("Color")));
    unsigned style = 0;
    if (TextToSet(FontStyleNames(), font.S(QStringLiteral("Style")), style))
        f.Style = style;
    f.Charset = static_cast<int>(std::clamp<qint64>(font.I(QStringLiteral("Charset")), 0, 255));
}

namespace {

// Every field a style writes to its file, in the file's order: aField(key, value) for the style's
// own members and aFontField(key, value) for the members of its "Font" object. The file and the
// fingerprint that tells whether a theme changed both come from here, so they cannot disagree.
template <class FField, class FFontField>
void ForEachStyleField(const TceThemeStyle& aStyle, FField&& aField, FFontField&& aFontField)
{
    // A field added here reaches both the file and the fingerprint, but ReadThemeStyleJson lists
    // its fields separately and needs its own line to read it back.
    aField(QStringLiteral("DisplayName"), aStyle.DisplayName());
    aField(QStringLiteral("Description"), aStyle.Description());
    // The value is used as an index into the name list, so these lists must follow the order of
    // their enumerations.
    aField(QStringLiteral("FormatType"), FormatTypeNames().at(aStyle.FormatType()));
    aField(QStringLiteral("BgColor"), ColorOrNoneToText(aStyle.BgColor()));
    aField(QStringLiteral("VertAlignment"), VertAlignmentNames().at(aStyle.VertAlignment()));
    aField(QStringLiteral("Hidden"), aStyle.Hidden());
    for (int i = 0; i < 4; ++i) {
        const QString side = QString::fromLatin1(kBorderSides[i]);
        aField(QStringLiteral("BorderType") + side, BorderLineTypeNames().at(aStyle.BorderType(i)));
        aField(QStringLiteral("BorderColor") + side, ColorOrNoneToText(aStyle.BorderColor(i)));
    }
    aField(QStringLiteral("MultiLineBorder"), aStyle.MultiLineBorder());
    aField(QStringLiteral("ReadOnly"), aStyle.ReadOnly());
    aField(QStringLiteral("ChangeCase"), ChangeCaseNames().at(aStyle.ChangeCase()));
    aField(QStringLiteral("FormatFlags"), SetToText(FormatFlagNames(), aStyle.FormatFlags()));
    QString extra;
    // Each line gets a break, the last one too; ReadThemeStyleJson counts on that when it drops
    // the empty end.
    for (const QString& line : aStyle.ExtraValues())
        extra += line + QStringLiteral("\r\n");
    aField(QStringLiteral("ExtraValues"), extra);
    const TceStyleFont& f = aStyle.Font();
    aFontField(QStringLiteral("Name"), f.Name);
    aFontField(QStringLiteral("Height"), f.Height);
    aFontField(QStringLiteral("Color"), ColorOrNoneToText(f.Color));
    aFontField(QStringLiteral("Style"), SetToText(FontStyleNames(), f.Style));
    aFontField(QStringLiteral("Charset"), f.Charset);
}

// FNV-1a over the fields; a cheap stand-in for building and comparing the whole file.
class TFingerprint
{
public:
    // The two zero bytes mark the end of a text. Without them "ab" followed by "c" would give the
    // same bytes as "a" followed by "bc".
    void Add(const QString& aText)
    {
        AddBytes(aText.constData(), aText.size() * sizeof(QChar));
        AddBytes("\0\0", 2);
    }
    void Add(bool aValue) { AddBytes(aValue ? "t" : "f", 1); }
    // Hashes the bytes as they lie in memory, which is enough because the value is compared within
    // the running program and not stored in the file.
    void Add(int aValue) { AddBytes(&aValue, sizeof aValue); }
    quint64 Value() const { return fHash; }

private:
    void AddBytes(const void* aData, qsizetype aSize)
    {
        const auto* bytes = static_cast<const unsigned char*>(aData);
        // FNV-1a mixes the byte in before it multiplies. The product is meant to overflow;
        // unsigned arithmetic just drops the upper bits.
        for (qsizetype i = 0; i < aSize; ++i)
            fHash = (fHash ^ bytes[i]) * 1099511628211ULL;
    }
    // The standard starting value of the 64-bit FNV-1a, and the result when nothing is added.
    quint64 fHash = 14695981039346656037ULL;
};

} // namespace

TJSONValue ThemeStyleToJson(const TceThemeStyle& aStyle)
{
    TJSONValue json = TJSONValue::NewObject();
    TJSONValue font = TJSONValue::NewObject();
    // The font's members are gathered in an object of their own during the same pass, which is
    // then added as the member "Font".
    ForEachStyleField(
        aStyle, [&](const QString& aKey, const auto& aValue) { json.Set(aKey, aValue); },
        [&](const QString& aKey, const auto& aValue) { font.Set(aKey, aValue); });
    json.Set(QStringLiteral("Font"), std::move(font));
    return json;
}

// ---- A theme ------------------------------------------------------------------------------------

TIDETheme::TIDETheme(TIDEThemes*) : fStyles(std::make_unique<TThemeStyleCollection>())
{
    // Needs fStyles, which the initializer has already created. Each theme therefore starts with a
    // full set of styles before a file is read over them.
    ThemeInit(*this);
    // Added here and not through the editor table, so InitEditorStyle does not know this name.
    TceThemeStyle* content = fStyles->Add();
    content->SetDisplayName(QStringLiteral("Toolwindow.Content"));
    content->SetDescription(QStringLiteral(
        "The contents of the tool windows (Project Explorer, Structure, etc..) are set here."));
    content->SetBgColor(RGBColor(245, 245, 237));
    content->SetFormatType(ftColor);
}

TIDETheme::~TIDETheme() = default;

// Name and path change together. "Dark" gives the path ThemesFolder + "Dark.theme.json", so the
// folder must end with a separator. A file under the old name is neither moved nor removed.
void TIDETheme::SetDisplayName(const QString& Value)
{
    fName = Value;
    fPath = AppPaths.ThemesFolder + Value + ThemeFileSuffix;
}

// Returns the first match in list order, ignoring case, or null. It walks the list on each call,
// so ReadJson uses a table instead.
TceThemeStyle* TIDETheme::FindStyle(const QString& aName) const
{
    for (int i = 0; i < fStyles->Count(); ++i) {
        TceThemeStyle* style = fStyles->Items(i);
        if (style->DisplayName().compare(aName, Qt::CaseInsensitive) == 0)
            return style;
    }
    return nullptr;
}

// Lays the file over the present styles: one with a known name is overwritten, a new name is
// added, and styles the file does not mention keep their values.
void TIDETheme::ReadJson(const TJSONValue& aRoot)
{
    if (!aRoot.IsObject())
        throw EThemeError(QStringLiteral("A theme file must hold a JSON object"));
    fDescription = aRoot.S(QStringLiteral("description"));
    const TJSONValue& styles = aRoot.A(QStringLiteral("styles"));
    // Checked before any style is changed or added.
    if (styles.Count() > MaxStyles)
        throw EThemeError(QStringLiteral("The theme has %1 styles; at most %2 are read")
                              .arg(styles.Count())
                              .arg(MaxStyles));
    // FindStyle through a table: the first style of each name, names folded as the
    // case-insensitive comparison folds them. A theme holds hundreds of styles.
    QHash<QString, TceThemeStyle*> byName;
    byName.reserve(fStyles->Count() + styles.Count());
    for (int i = 0; i < fStyles->Count(); ++i) {
        TceThemeStyle* style = fStyles->Items(i);
        const QString key = style->DisplayName().toCaseFolded();
        // The first style of a name keeps its place, to agree with FindStyle.
        if (!byName.contains(key))
            byName.insert(key, style);
    }
    for (const TJSONValue& element : styles.Items()) {
        // Reading the style sets its name to this same text, so the key stays right although the
        // case of the letters may change.
        const QString key = element.S(QStringLiteral("DisplayName")).toCaseFolded();
        TceThemeStyle* style = byName.value(key);
        if (!style) {
            style = fStyles->Add();
            // Entered at once, so that a second element of the same name overwrites this style and
            // does not add another.
            byName.insert(key, style);
        }
        ReadThemeStyleJson(*style, element);
    }
}

void TIDETheme::LoadFromFile(const QString& aFileName)
{
    const QFileInfo info(aFileName);
    // Tested before the file is read into memory. A missing file passes here and is left to the
    // load below.
    if (info.exists() && info.size() > MaxFileSize)
        throw EThemeError(
            QStringLiteral("The theme file \"%1\" is too large (%2 bytes; at most %3)")
                .arg(aFileName)
                .arg(info.size())
                .arg(MaxFileSize));
    LoadFromJson(TJSONValue::LoadFromFile(aFileName, TJSONMode::jmLenient), aFileName);
}

void TIDETheme::LoadFromJson(const TJSONValue& aRoot, const QString& aFileName)
{
    ReadJson(aRoot);
    // Reached only when the reading succeeded, so a failed load is not recorded as the saved
    // state. The fingerprint covers the merged styles, including those the file did not name; a
    // theme that is merely loaded is thus not rewritten.
    fSavedPath = aFileName;
    fSavedFingerprint = Fingerprint();
}

// Covers what ToJson writes from the theme: the description and the fields of each style, in
// order. The name is left out, since SaveToFile compares the path separately.
quint64 TIDETheme::Fingerprint() const
{
    TFingerprint print;
    print.Add(fDescription);
    const auto add = [&print](const QString& aKey, const auto& aValue) {
        // The key is hashed as well, so that equal values in different fields do not look alike.
        print.Add(aKey);
        print.Add(aValue);
    };
    for (int i = 0; i < fStyles->Count(); ++i)
        ForEachStyleField(*fStyles->Items(i), add, add);
    return print.Value();
}

TJSONValue TIDETheme::ToJson() const
{
    TJSONValue root = TJSONValue::Parse("{\"options.version\": \"1.0\"}");
    root.Set(QStringLiteral("description"), fDescription);
    TJSONValue styles = TJSONValue::NewArray();
    for (int i = 0; i < fStyles->Count(); ++i)
        styles.Append(ThemeStyleToJson(*fStyles->Items(i)));
    root.Set(QStringLiteral("styles"), std::move(styles));
    return root;
}

void TIDETheme::SaveToFile(const QString& aFileName) const
{
    // A theme whose file was not read holds only the starting styles, and saving it would
    // overwrite the user's file with them. fKeepFile guards a default theme whose file exists but
    // could not be read.
    if (!fFullyLoaded || fKeepFile)
        return;
    // Building the file costs far more than the fingerprint; a theme nobody changed since it
    // was read or written is left alone (its file is still compared byte by byte otherwise).
    const quint64 print = Fingerprint();
    // All three conditions must hold. A theme renamed since, or one whose file was deleted, is
    // written even if its styles are unchanged.
    if (aFileName == fSavedPath && fSavedFingerprint == print && QFileInfo::exists(aFileName))
        return;
    ToJson().SaveToFile(aFileName);
    // Recorded after the write, so that a save that raised is tried again next time.
    fSavedPath = aFileName;
    fSavedFingerprint = print;
}

void TIDETheme::xxxDeleteFromDisk()
{
    // Only the file goes; the theme itself stays in whatever list holds it.
    if (!IsValidFileName(fName))
        return;
    QFile::remove(AppPaths.ThemesFolder + fName + ThemeFileSuffix);
}

// Copies styles, name and description, but not whether the theme was loaded nor what was last
// saved. A caller that wants a copy under another name must set it afterwards, as CreateNewTheme
// does.
void TIDETheme::Assign(const TIDETheme& Source)
{
    if (&Source == this)
        return;
    fStyles->Assign(*Source.fStyles);
    // The path follows the copied name, so a copy never saves over another theme's file.
    SetDisplayName(Source.fName);
    fDescription = Source.fDescription;
}

// ---- The collection -----------------------------------------------------------------------------

struct TIDEThemes::TPrefetch
{
    struct TResult
    {
        // The file's text and its parse; no parse when the file was missing, too large or
        // malformed (reading it as usual then says why).
        QByteArray Bytes;
        std::optional<TJSONValue> Root;
    };
    // Compared with the theme's own path in MakeCurrent, so both must be put together in the same
    // way.
    QString Path;
    // The future comes from std::async, so destroying it waits for the worker. Resetting fPrefetch
    // can therefore block for a moment, but leaves no thread running.
    std::future<TResult> Result;
};

TIDEThemes::TIDEThemes() = default;

TIDEThemes::~TIDEThemes()
{
    // A window that outlives the settings (tests) goes back to the platform's look.
    if (fCurrentTheme)
        ApplyThemeToApplication(nullptr);
}

// The list owns the theme, and the pointer stays valid until Delete. The new theme has its
// starting styles but no name, and counts as not loaded.
TIDETheme* TIDEThemes::Add()
{
    fItems.push_back(std::make_unique<TIDETheme>(this));
    return fItems.back().get();
}

TIDETheme* TIDEThemes::GetTheme(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[static_cast<size_t>(Index)].get();
}

// Compares addresses only and does not look into the theme, so even a pointer to a deleted one can
// be asked about; -1 if it is not in the list.
int TIDEThemes::IndexOf(const TIDETheme* aTheme) const
{
    for (int i = 0; i < Count(); ++i)
        if (fItems[static_cast<size_t>(i)].get() == aTheme)
            return i;
    return -1;
}

TIDETheme* TIDEThemes::FindTheme(const QString& aName) const
{
    for (const auto& theme : fItems)
        if (theme->DisplayName().compare(aName, Qt::CaseInsensitive) == 0)
            return theme.get();
    return nullptr;
}

void TIDEThemes::Delete(int Index)
{
    TIDETheme* theme = GetTheme(Index);
    // Cleared before the theme is destroyed, so that fCurrentTheme does not dangle. The caller has
    // to choose another; SetCurrentTheme and LoadFromDisk test for this null.
    if (theme == fCurrentTheme)
        fCurrentTheme = nullptr;
    fItems.erase(fItems.begin() + Index);
}

TIDETheme* TIDEThemes::CreateNewTheme(const QString& aName, TIDETheme* CloneFrom)
{
    // Checked before Add, so that a refused name leaves no empty theme in the list.
    if (!IsValidFileName(aName))
        throw EThemeError(QStringLiteral("\"%1\" cannot be the name of a theme").arg(aName));
    TIDETheme* theme = Add();
    // Assign also copies the source's name and path, so it has to come before SetDisplayName.
    if (CloneFrom)
        theme->Assign(*CloneFrom);
    theme->SetDisplayName(aName);
    // There is no file to read yet. Without this SaveToFile would skip the theme, and MakeCurrent
    // would try to load it.
    theme->SetFullyLoaded(true);
    return theme;
}

// The OnError handler takes precedence over the message window; with neither, the line is dropped.
void TIDEThemes::Report(const QString& aLine) const
{
    if (OnError)
        OnError(aLine);
    else if (GUIService)
        GUIService->WriteLn(aLine, 2);
}

// Starts reading the theme that LoadFromDisk will most likely want, while other work goes on. It
// is only a head start: on any failure here the theme is read in the usual way later.
void TIDEThemes::PrefetchCurrent(const TMemIniFile& aIni)
{
    if (fPrefetch)
        return;
    QString name = aIni.ReadString(General, CurrentKey, QString());
    // The same choice LoadFromDisk ends with when no theme is set.
    if (name.isEmpty())
        name = DefaultThemeName;
    if (!IsValidFileName(name))
        return;
    auto prefetch = std::make_unique<TPrefetch>();
    prefetch->Path = AppPaths.ThemesFolder + name + ThemeFileSuffix;
    try {
        // The path is captured by value and the worker touches no member of this object, so no
        // lock is needed.
        prefetch->Result = std::async(std::launch::async, [path = prefetch->Path] {
            TPrefetch::TResult result;
            try {
                std::optional<QByteArray> bytes = ReadFileIfExists(path, TIDETheme::MaxFileSize);
                if (bytes) {
                    // Parsed before the bytes are moved away. They are kept because MakeCurrent
                    // compares them with the file.
                    result.Root = TJSONValue::Parse(*bytes, TJSONMode::jmLenient);
                    result.Bytes = std::move(*bytes);
                }
            } catch (...) {
                // The failure is not reported from the worker; an empty Root makes MakeCurrent
                // read the file itself and report what it finds.
                result.Root.reset();
            }
            return result;
        });
    } catch (const std::system_error&) {
        // No thread to spare: the theme is read when it is loaded.
        return;
    }
    // Set only once the worker has started, so an existing fPrefetch has a valid future.
    fPrefetch = std::move(prefetch);
}

void TIDEThemes::WaitForPrefetch() const
{
    // wait() leaves the result in place, so MakeCurrent can still fetch it.
    if (fPrefetch)
        fPrefetch->Result.wait();
}

// Makes the theme current and reads its file the first time. If that fails for any theme but the
// default, the theme is deleted: fCurrentTheme is then null and aTheme no longer valid, so callers
// must go on with fCurrentTheme.
void TIDEThemes::MakeCurrent(TIDETheme* aTheme)
{
    fCurrentTheme = aTheme;
    if (aTheme->FullyLoaded())
        return;
    // Set before the load, so a default theme that could not be read counts as loaded too. If its
    // file is missing, the next save creates it; if it is there, fKeepFile below prevents that.
    aTheme->SetFullyLoaded(true);
    // The worker's parse stands for the file only while the file holds the text it parsed.
    std::optional<TJSONValue> prefetched;
    if (fPrefetch && fPrefetch->Path == aTheme->Path()) {
        // Waits for the worker if it is still busy. A future gives its result only once, so the
        // prefetch is discarded right after.
        TPrefetch::TResult result = fPrefetch->Result.get();
        fPrefetch.reset();
        // The file may have been changed since the worker read it; then the old parse is dropped
        // and the file is read again.
        if (result.Root && FileHoldsExactly(aTheme->Path(), result.Bytes))
            prefetched = std::move(result.Root);
    }
    try {
        if (prefetched)
            aTheme->LoadFromJson(*prefetched, aTheme->Path());
        else
            aTheme->LoadFromFile(aTheme->Path());
    } catch (const Exception& e) {
        // A missing file of the default theme is normal, as on a first start, and is not reported.
        const bool missing = !QFileInfo::exists(aTheme->Path());
        if (aTheme->DisplayName() == DefaultThemeName) {
            // The built-in styles stand in; a file that is there but unreadable is kept as it is.
            if (!missing) {
                aTheme->SetKeepFile(true);
                Report(QStringLiteral("Error loading theme: \"%1\" Its file is left as it is. "
                                      "Error details: %2")
                           .arg(aTheme->DisplayName(), e.Message()));
            }
            return;
        }
        Report(QStringLiteral("Error loading theme: \"%1\" It will be ignored. Error details: %2")
                   .arg(aTheme->DisplayName(), e.Message()));
        // Comes after the report, which still needs the theme's name. Delete also clears
        // fCurrentTheme.
        Delete(IndexOf(aTheme));
    }
}

// Adds the default theme if no file provided one. MakeCurrent does not delete a theme of exactly
// this name when its file fails, so the built-in styles remain to work with.
void TIDEThemes::FallBackToDefault()
{
    TIDETheme* theme = FindTheme(DefaultThemeName);
    if (!theme) {
        theme = Add();
        theme->SetDisplayName(DefaultThemeName);
    }
    MakeCurrent(theme);
}

void TIDEThemes::SetCurrentTheme(TIDETheme* Value)
{
    // Ignores null and themes that are not in this list, which includes those already deleted.
    if (!Value || IndexOf(Value) < 0)
        return;
    MakeCurrent(Value);
    // MakeCurrent has deleted a theme it could not read. The fallback is chosen before ApplyTheme,
    // so that the look changes only once.
    if (!fCurrentTheme)
        FallBackToDefault();
    ApplyTheme();
}

// The observers come last, so that they find the editors and the application already in the new
// colours.
void TIDEThemes::ApplyTheme()
{
    ThemeApplyCurrent(fCurrentTheme);
    ApplyThemeToApplication(fCurrentTheme);
    NotifyObservers();
}

void TIDEThemes::NotifyObservers()
{
    // Each observer gets the theme that was current when the round began, even if one of them
    // changes it.
    TIDETheme* theme = fCurrentTheme;
    fObserverFuncs.Notify([theme](const TIDEThemeObserverFunc& f) { f(theme); });
}

int TIDEThemes::RegisterEventObserver(TIDEThemeObserverFunc aObserverFunc)
{
    const int token = fObserverFuncs.Append(std::move(aObserverFunc));
    // Kept beside the list of functions so that UnregisterEventObserver can check what it is
    // given.
    fObserverTokens.insert(token);
    return token;
}

// The token must come from RegisterEventObserver and may be used once; the assertion catches an
// unknown or repeated one.
void TIDEThemes::UnregisterEventObserver(int aToken)
{
    VELMOR_ASSERT(fObserverTokens.count(aToken) == 1);
    fObserverTokens.erase(aToken);
    fObserverFuncs.RemoveToken(aToken);
}

void TIDEThemes::LoadFromDisk()
{
    if (AppOptions)
        LoadFromDisk(*AppOptions->MainIni());
}

void TIDEThemes::LoadFromDisk(const TMemIniFile& aIni)
{
    // Whatever fails above, the IDE ends with a current theme.
    struct TEnsureCurrent
    {
        TIDEThemes& Themes;
        // Runs on each way out of the function, also when an exception passes through. It
        // therefore catches a further Exception and reports it, since a destructor that throws
        // would end the program.
        ~TEnsureCurrent()
        {
            if (!Themes.fCurrentTheme) {
                try {
                    Themes.FallBackToDefault();
                    Themes.ApplyTheme();
                } catch (const Exception& e) {
                    Themes.Report(e.Message());
                }
            }
            // A prefetch of a theme that was not loaded is of no more use.
            Themes.fPrefetch.reset();
        }
    } ensure{*this};
    fCurrentTheme = nullptr;
    const QDir folder(AppPaths.ThemesFolder);
    // Sorted by name, which makes the order of the list independent of the file system.
    for (const QString& file :
         folder.entryList({QStringLiteral("*") + ThemeFileSuffix}, QDir::Files, QDir::Name)) {
        const QString name = file.left(file.indexOf(ThemeFileSuffix));
        // FindTheme ignores case, so of two files whose names differ only in case the first is
        // taken. It also keeps themes already in the list from being added again.
        if (name.isEmpty() || FindTheme(name))
            continue;
        // Only the name is registered, and with it the path. The file is opened when the theme
        // first becomes current, so a folder full of themes costs little at startup.
        Add()->SetDisplayName(name);
    }
    const QString current = aIni.ReadString(General, CurrentKey, QString());
    // With no setting, or the name of a theme that is gone, nothing is made current here and the
    // guard above brings in the default.
    if (!current.isEmpty())
        if (TIDETheme* theme = FindTheme(current))
            SetCurrentTheme(theme);
}

void TIDEThemes::SaveToDisk()
{
    if (AppOptions)
        SaveToDisk(*AppOptions->MainIni());
}

void TIDEThemes::SaveToDisk(TMemIniFile& aIni)
{
    // With no current theme nothing is written, so the stored choice survives.
    if (!fCurrentTheme)
        return;
    aIni.WriteString(General, CurrentKey, fCurrentTheme->DisplayName());
    QDir().mkpath(AppPaths.ThemesFolder);
    // Themes that were not read, or not changed, return from SaveToFile without writing.
    // Exceptions are caught one by one, so that one file that cannot be written does not keep the
    // others from being saved.
    for (const auto& theme : fItems) {
        try {
            theme->SaveToFile(theme->Path());
        } catch (const Exception& e) {
            Report(QStringLiteral("Error saving theme: \"%1\" Error details: %2")
                       .arg(theme->DisplayName(), e.Message()));
        }
    }
}

TThemeObserverLink::~TThemeObserverLink()
{
    // fThemes is a plain pointer and may outlast its object; the weak fAlive tells whether the
    // themes still exist before it is used.
    if (fThemes && !fAlive.expired())
        fThemes->UnregisterEventObserver(fToken);
}

void TThemeObserverLink::Connect(TIDEThemeObserverFunc aObserverFunc)
{
    TIDEThemes* themes = IDEThemes();
    // A link connects once: later calls do nothing, as the single token could not undo two
    // registrations.
    if (!themes || fThemes)
        return;
    fThemes = themes;
    fAlive = themes->fAlive;
    TIDETheme* current = themes->CurrentTheme();
    // The function is passed as a copy, because it is called directly below.
    fToken = themes->RegisterEventObserver(aObserverFunc);
    // Brings the new observer up to date at once. If no theme is current yet, its first call comes
    // from NotifyObservers.
    if (current)
        aObserverFunc(current);
}

// Null until the application options exist, so callers have to test the result.
TIDEThemes* IDEThemes()
{
    return AppOptions ? AppOptions->Themes() : nullptr;
}
