#pragma once
// The settings root: where the IDE keeps its files, the two INI files held in memory for the
// whole run, and the option groups the core owns.
#include "Platform/Exception.h"
#include "Platform/uSingleInstance.h"

#include <QDate>
#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QWidget;
class TBufferPageEx;
class TCoreEditorControl;
class TIDEThemes;
class TMemIniFile;
class TShortcutOptions;
class TceCommonOptions;

// Process-wide paths, computed once by SetUpPaths; every folder path ends with "/".
// The shipped files lie relative to the program: installed, <prefix>/bin/velmor finds them in
// <prefix>/share/velmor/ (data, helper scripts in scripts/) and <prefix>/lib/velmor/ (compiled
// helpers); in the build tree, <build>/bin/velmor finds the data in <build>/, the helper scripts
// beside itself in <build>/bin/ and compiled helpers in <build>/lib/.
struct TAppPaths
{
    // The folder of the running program.
    QString ProgramFolder;
    // The root of the shipped data: default_settings/, plugins/, internal_python/.
    QString DataFolder;
    // The helper scripts the IDE runs in an interpreter (dumperrors.py, dravo.py, ...).
    QString HelperFolder;
    // Compiled helpers the IDE loads or starts.
    QString LibFolder;
    QString SettingsFolder;
    QString MainSettingsFile;
    QString HistoryFile;
    QString DebugTooltipTemplate;
    QString KeymapsFolder;
    QString LayoutsFolder;
    QString EnvironmentsFile;
    QString FileTemplatesFolder;
    QString ThemesFolder;
    QString UserPluginsFolder;
    QString GlobalPluginsFolder;
    QString EmbeddedInterpreterFolder;
    QString DefaultSettingsFolder;
    QString DefaultProjectsFolder;
};

extern TAppPaths AppPaths;

// Where a settings file that could not be read is kept before its name is written again: the
// first free name of "<file>.unreadable", "<file>.unreadable.1", ...
QString UnreadableAsideName(const QString& aFileName);

// Fills the shipped files' folders of aPaths (DataFolder to DefaultSettingsFolder) from its
// ProgramFolder: the installed layout when <program folder>/../share/velmor/default_settings
// exists, else the build tree's.
void LocateShippedFiles(TAppPaths& aPaths);

// Computes AppPaths, seeds a settings folder that does not exist yet from the default settings
// and creates its sub-folders. Reports nothing: a folder that cannot be made shows up later, when
// the settings are saved.
void SetUpPaths();

// The save failed; the message lists every failed step.
class ESettingsSaveError : public Exception
{
public:
    using Exception::Exception;
};

// A string list section whose count is missing, malformed or above MaxStringListItems, or that
// lacks entries its count promises.
class EStringListError : public Exception
{
public:
    using Exception::Exception;
};

// A string list is a section of its own: "Count", then the keys "0" to Count-1. Only entries
// that are there are read, in the order of their keys, and at most MaxStringListItems of them,
// so a damaged file can neither loop nor exhaust memory nor come back padded with empty entries.
// A damaged section raises EStringListError after aList has taken the entries found.
constexpr int MaxStringListItems = 65536;
void IniReadStringList(const TMemIniFile& aIni, const QString& aSection, QStringList& aList);
// Erases the section first, so no item of a longer older list survives.
void IniWriteStringList(TMemIniFile& aIni, const QString& aSection, const QStringList& aList);
// The drop-down list of a history combo box as a string list section: at most aMax entries are
// read, and a damaged section gives the entries that could be read. The edit text is left empty.
void IniReadComboHistory(const TMemIniFile& aIni, const QString& aSection, QComboBox* aCombo,
                         int aMax);
void IniWriteComboHistory(TMemIniFile& aIni, const QString& aSection, const QComboBox* aCombo);

// What the explorer options set on a tree; the structure window's trees implement it.
class ICodeExplorerTree
{
public:
    virtual void SetToggleOnDoubleClick(bool aValue) = 0;
    virtual void SetShowHorzGridLines(bool aValue) = 0;

protected:
    ~ICodeExplorerTree() = default;
};

class TCodeExplorerOptions
{
public:
    bool Showlines = true;
    bool ToggleOnDoubleClick = true;

    void Load(const TMemIniFile& aIni);
    void Save(TMemIniFile& aIni) const;
    // Asks the structure window, through OnApply, to re-apply the options to its trees.
    void Apply();
    void ApplyTo(ICodeExplorerTree* AnExplorer) const;

    // Set by the structure window while it exists.
    std::function<void()> OnApply;
};

// Loaded, kept and saved so that the keys survive; the completion and code hints keep their
// own fixed behaviour and do not read them (the options dialog offers no page for them).
class TCodeServiceOptions
{
public:
    bool UseEnter = true;
    bool UseTab = true;
    bool PutParenthesisAfterMethods = true;
    bool LimitToMatchedText = true;
    bool ShowMethodSignature = true;
    bool AutoTrigger = true;
    int AutoTriggerInterval = 3000;
    bool EnableCodeHints = true;
    int CodeHintPopupDelay = 1000;

    void LoadFromIni(const TMemIniFile& aIni);
    void SaveToIni(TMemIniFile& aIni) const;
    void Apply();
};

class TSessionOptions
{
public:
    bool AllowSingleInstance = true;

    void LoadFromIni(const TMemIniFile& aMainIni, const TMemIniFile& aHistoryIni);
    void SaveToIni(TMemIniFile& aMainIni, TMemIniFile& aHistoryIni) const;
    // Records the open project, the open buffers and the active one.
    void TakeSessionSnapshot();
    // Reopens what the last snapshot recorded, the active document last.
    void LoadSessionSnapshot();

    const QStringList& LastLoadedFiles() const { return fLastLoadedFiles; }
    const QString& LastLoadedProject() const { return fLastLoadedProject; }
    const QString& LastActiveDocument() const { return fLastActiveDocument; }

private:
    QStringList fLastLoadedFiles;
    QString fLastLoadedProject;
    QString fLastActiveDocument;
};

class TEditorOptions
{
public:
    // The caret history goes to aHistoryIni.
    explicit TEditorOptions(TMemIniFile& aHistoryIni);
    ~TEditorOptions();

    int IdleAfterModifyDelay = 1000;
    int IdleAfterCaretPosChangedDelay = 1000;
    TceCommonOptions* CommonMemoOptions() const { return fCommonMemoOptions.get(); }

    void Load(const TMemIniFile& aIni);
    void Save(TMemIniFile& aIni) const;
    void ApplyEditorOptions();
    // Moves the caret to where it was when the file was last closed, the line centred.
    void LoadPageHistoryTo(TBufferPageEx* aPage);
    // Remembers the caret; a caret at the very start leaves an older entry in place.
    void SavePageHistoryOf(TBufferPageEx* aPage);
    TCoreEditorControl* GimmeANewMemoWithCurrentOptions(QWidget* aOwner);

private:
    TMemIniFile& fHistoryIni;
    std::unique_ptr<TceCommonOptions> fCommonMemoOptions;
};

class TPluginOptions
{
public:
    QStringList DisabledPluginNames;

    void Load(const TMemIniFile& aIni);
    void Save(TMemIniFile& aIni) const;
};

enum TAppOptionsStateFlag
{
    aosLoading = 0x1,
};
Q_DECLARE_FLAGS(TAppOptionsState, TAppOptionsStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAppOptionsState)

class RibbonBar;

class TAppOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int State READ StateValue)
    Q_PROPERTY(QString DefProjectsDir MEMBER DefProjectsDir)
    Q_PROPERTY(bool HideRibbon MEMBER HideRibbon)

public:
    // Reads "settings.ini" and "history.ini" into memory. A file that exists but cannot be read
    // or parsed starts empty and is reported by the next LoadFromDisk; the next save first keeps
    // it aside (see SaveToDisk), so its content is never lost to a write.
    TAppOptions();
    ~TAppOptions() override;

    TAppOptionsState State() const { return fState; }
    TMemIniFile* MainIni() const { return fMainIni.get(); }
    TMemIniFile* HistoryIni() const { return fHistoryIni.get(); }
    TShortcutOptions* ShortcutOptions() const { return fShortcutOptions.get(); }
    TCodeExplorerOptions* CodeExplorerOptions() const { return fCodeExplorerOptions.get(); }
    TCodeServiceOptions* CodeServiceOptions() const { return fCodeServiceOptions.get(); }
    TSessionOptions* SessionOptions() const { return fSessionOptions.get(); }
    TEditorOptions* EditorOptions() const { return fEditorOptions.get(); }
    TPluginOptions* PluginOptions() const { return fPluginOptions.get(); }
    TIDEThemes* Themes() const { return fThemes.get(); }

    QString DefProjectsDir;
    // The ribbon shows only its tabs; follows the ribbon given to SetRibbon both ways.
    bool HideRibbon = true;
    QDate LastPingDate;

    // The main window's ribbon: Apply minimises it exactly when HideRibbon is set, and the
    // user's own minimising or restoring of it is what HideRibbon keeps and saves.
    void SetRibbon(RibbonBar* aRibbon);

    // Loads every option group and every service's settings; a failing step never stops the
    // others, and all failures are written to the output window in one message. Then Apply.
    void LoadFromDisk();
    // Saves every group and service, then writes both files atomically. On failure shows one
    // error dialog listing every failed step and answers false. An unreadable file from the
    // start of the run is first renamed aside (to "<name>.unreadable", numbered when taken);
    // when that fails the file is not written at all.
    Q_INVOKABLE bool SaveToDisk();
    Q_INVOKABLE void Apply();
    Q_INVOKABLE bool IsInLoadingState() const { return fState.testFlag(aosLoading); }

    // The error lines of the last load and the last save; empty when all went well.
    const QString& LoadErrors() const { return fLoadErrors; }
    const QString& SaveErrors() const { return fSaveErrors; }

    // Before any window exists: with "sessions.AllowSingleInstance" set in "settings.ini" (as
    // the options read it when they were made; missing counts as false) and another instance
    // running, hands it aArguments made absolute against the working folder and answers true:
    // this process should end. When an instance listens but does not take them in time, the
    // user is told and chooses between a second window (false) and ending (true).
    static bool HandleSingleInstance(const QStringList& aArguments);
    // How long the running instance gets to answer (shorter in tests).
    static inline int HandOverAnswerMs = DefaultHandOverAnswerMs;
    // The name the instances of one settings folder meet under.
    static QString InstanceServerName();

private:
    int StateValue() const { return int(fState); }
    void WriteIniFile(TMemIniFile& aIni, QString& aUnreadable, QString& aErrors);
    void Load();
    void Save();

    TAppOptionsState fState;
    std::unique_ptr<TMemIniFile> fHistoryIni;
    std::unique_ptr<TMemIniFile> fMainIni;
    std::unique_ptr<TShortcutOptions> fShortcutOptions;
    std::unique_ptr<TCodeExplorerOptions> fCodeExplorerOptions;
    std::unique_ptr<TCodeServiceOptions> fCodeServiceOptions;
    std::unique_ptr<TSessionOptions> fSessionOptions;
    std::unique_ptr<TEditorOptions> fEditorOptions;
    std::unique_ptr<TPluginOptions> fPluginOptions;
    std::unique_ptr<TIDEThemes> fThemes;
    // Why a file could not be read at start; empty once it has been kept aside.
    QString fMainUnreadable;
    QString fHistoryUnreadable;
    QString fLoadErrors;
    QString fSaveErrors;
    QPointer<RibbonBar> fRibbon;
};

// Created by the core set-up; lives to the end of the process.
extern TAppOptions* AppOptions;
