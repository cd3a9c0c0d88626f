#pragma once
// The IDE themes: named sets of styles kept as "<name>.theme.json" in the settings' themes
// folder, the current one applied to every editor and told to every view that colours itself.
#include "Platform/Exception.h"
#include "Platform/ObserverList.h"

#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class TIDETheme;
class TIDEThemes;
class TJSONValue;
class TMemIniFile;
class TceThemeStyle;

// A theme file that cannot be read or written.
class EThemeError : public Exception
{
public:
    using Exception::Exception;
};

class TThemeStyleCollection
{
public:
    TThemeStyleCollection();
    ~TThemeStyleCollection();
    TThemeStyleCollection(const TThemeStyleCollection&) = delete;
    TThemeStyleCollection& operator=(const TThemeStyleCollection&) = delete;

    // Appends a new style with the defaults and answers it.
    TceThemeStyle* Add();
    int Count() const { return static_cast<int>(fItems.size()); }
    TceThemeStyle* Items(int Index) const;
    void Clear();
    // Replaces the styles with copies of the source's.
    void Assign(const TThemeStyleCollection& Source);

private:
    std::vector<std::unique_ptr<TceThemeStyle>> fItems;
};

class TIDETheme
{
public:
    // Theme files are refused beyond this size, before they are read, and beyond this many styles.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
    static constexpr int MaxStyles = 10000;

    // The new theme starts with the editor's built-in styles and "Toolwindow.Content".
    explicit TIDETheme(TIDEThemes* aCollection = nullptr);
    ~TIDETheme();
    TIDETheme(const TIDETheme&) = delete;
    TIDETheme& operator=(const TIDETheme&) = delete;

    const QString& DisplayName() const { return fName; }
    // Also makes the path: the themes folder, the name and ".theme.json".
    void SetDisplayName(const QString& Value);
    const QString& Path() const { return fPath; }
    const QString& Description() const { return fDescription; }
    void SetDescription(const QString& Value) { fDescription = Value; }
    TThemeStyleCollection& StyleCollection() { return *fStyles; }
    const TThemeStyleCollection& StyleCollection() const { return *fStyles; }
    int StyleCount() const { return fStyles->Count(); }
    TceThemeStyle* GetStyle(int Index) const { return fStyles->Items(Index); }
    // Ignoring case; nullptr when there is none.
    TceThemeStyle* FindStyle(const QString& aName) const;

    // Raises EJSONError for malformed text and EThemeError for content the styles refuse. Styles
    // read before the failure keep what they took.
    void LoadFromFile(const QString& aFileName);
    // The same with the file's text already parsed; aFileName is where it came from.
    void LoadFromJson(const TJSONValue& aRoot, const QString& aFileName);
    // Does nothing unless the theme is fully loaded; raises EFileWriteError.
    void SaveToFile(const QString& aFileName) const;
    // A missing file is not an error.
    void xxxDeleteFromDisk();
    // The styles, the name (and so the path) and the description.
    void Assign(const TIDETheme& Source);

    bool FullyLoaded() const { return fFullyLoaded; }
    void SetFullyLoaded(bool Value) { fFullyLoaded = Value; }
    // Set when the file exists but could not be read: it is never written over.
    bool KeepFile() const { return fKeepFile; }
    void SetKeepFile(bool Value) { fKeepFile = Value; }

    // The theme's content as the file holds it.
    TJSONValue ToJson() const;
    // Changes whenever anything the file holds changes.
    quint64 Fingerprint() const;
    void ReadJson(const TJSONValue& aRoot);

private:
    QString fName;
    QString fPath;
    QString fDescription;
    std::unique_ptr<TThemeStyleCollection> fStyles;
    bool fFullyLoaded = false;
    bool fKeepFile = false;
    // The file last read or written and the fingerprint the theme had then.
    mutable QString fSavedPath;
    mutable quint64 fSavedFingerprint = 0;
};

// Reads one element of "styles" into the style; raises EThemeError on a bad Boolean.
void ReadThemeStyleJson(TceThemeStyle& aStyle, const TJSONValue& aJson);
TJSONValue ThemeStyleToJson(const TceThemeStyle& aStyle);

using TIDEThemeObserverFunc = std::function<void(TIDETheme* aTheme)>;

class TIDEThemes
{
public:
    static inline const QString DefaultThemeName = QStringLiteral("default theme");

    TIDEThemes();
    ~TIDEThemes();
    TIDEThemes(const TIDEThemes&) = delete;
    TIDEThemes& operator=(const TIDEThemes&) = delete;

    TIDETheme* Add();
    int Count() const { return static_cast<int>(fItems.size()); }
    TIDETheme* GetTheme(int Index) const;
    int IndexOf(const TIDETheme* aTheme) const;
    // Ignoring case; nullptr when there is none.
    TIDETheme* FindTheme(const QString& aName) const;
    void Delete(int Index);

    // Raises EThemeError for a name that cannot be a file name.
    TIDETheme* CreateNewTheme(const QString& aName, TIDETheme* CloneFrom);

    TIDETheme* CurrentTheme() const { return fCurrentTheme; }
    // Loads the theme when it is only listed, then applies it. A theme whose file cannot be read
    // is reported and dropped, and the default theme becomes current instead.
    void SetCurrentTheme(TIDETheme* Value);
    void ApplyTheme();
    void NotifyObservers();

    // Answers the token that unregisters the closure.
    int RegisterEventObserver(TIDEThemeObserverFunc aObserverFunc);
    // The token must be registered (an assertion).
    void UnregisterEventObserver(int aToken);

    // The themes folder and "themes.current" of the main settings.
    void LoadFromDisk();
    void SaveToDisk();
    void LoadFromDisk(const TMemIniFile& aIni);
    void SaveToDisk(TMemIniFile& aIni);

    // Starts reading and parsing the file of the theme the settings name (the default theme when
    // they name none) on a worker thread, while the window is built. Loading that theme later
    // takes the parse only when the file still holds exactly the text it was made from; anything
    // else (another theme, a changed, missing or malformed file) is read as usual.
    void PrefetchCurrent(const TMemIniFile& aIni);
    // Waits until the worker of PrefetchCurrent, if one runs, has read and parsed the file.
    void WaitForPrefetch() const;

    // Where the error lines go; by default the output window's channel 2.
    std::function<void(const QString&)> OnError;

private:
    struct TPrefetch;
    void Report(const QString& aLine) const;
    // Makes "default theme" current, adding it when missing.
    void FallBackToDefault();
    void MakeCurrent(TIDETheme* aTheme);

    std::vector<std::unique_ptr<TIDETheme>> fItems;
    TIDETheme* fCurrentTheme = nullptr;
    TObserverList<TIDEThemeObserverFunc> fObserverFuncs;
    std::set<int> fObserverTokens;
    // Expires with the collection, so links to it know when it has gone.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    std::unique_ptr<TPrefetch> fPrefetch;

    friend class TThemeObserverLink;
};

// A view's registration with the themes of the settings, undone when the view goes (or never,
// when the themes went first).
class TThemeObserverLink
{
public:
    TThemeObserverLink() = default;
    ~TThemeObserverLink();
    TThemeObserverLink(const TThemeObserverLink&) = delete;
    TThemeObserverLink& operator=(const TThemeObserverLink&) = delete;

    // Registers the closure and calls it at once with the current theme, if there is one.
    void Connect(TIDEThemeObserverFunc aObserverFunc);

private:
    TIDEThemes* fThemes = nullptr;
    std::weak_ptr<bool> fAlive;
    int fToken = -1;
};

// The themes of the settings; nullptr before the settings exist.
TIDEThemes* IDEThemes();
