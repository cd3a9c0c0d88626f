/*
 * Works out where the program's settings and shipped files live, keeps the options in memory and
 * moves them between memory and two INI files, one for settings and one for history. SetUpPaths
 * has to fill AppPaths before a TAppOptions is made, because the constructor opens both files
 * under the names found there. Loading hands the INI objects to one option group after another,
 * then to the services, and afterwards pushes the values to the live parts of the program. Saving
 * goes the other way: groups and services fill the INI objects first, then both files are written.
 * A failing step adds a line to an error text and the remaining steps still run. The INI string
 * list and combo history helpers are shared by the groups and open to other callers.
 */
#include "Services/uAppOptions.h"

#include "Platform/RibbonBar.h"

#include "Editor/BufferPage.h"
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uPrompts.h"
#include "Platform/uSingleInstance.h"
#include "Services/uGUIThemes.h"
#include "Services/uProject.h"
#include "Services/uServiceManager.h"
#include "Services/uShortcutManager.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcPythonShells.h"
#include "Services/uUpperLayers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unistd.h>

// Plain data that SetUpPaths fills. Folder entries end in a slash, so file names are appended to
// them without a separator.
TAppPaths AppPaths;
TAppOptions* AppOptions = nullptr;

namespace {
const QString General = QStringLiteral("General");
const QString CrLf = QStringLiteral("\r\n");

// Adds a slash unless one is there: "/usr/bin" becomes "/usr/bin/", and "/usr/bin/" stays as it
// is.
QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The default settings tree is copied only into a folder that does not exist yet, so a user's
// own files are never replaced; a copy that fails half way is left as it is.
void SeedSettingsFolder(const QString& from, const QString& to)
{
    namespace fs = std::filesystem;
    // The overloads taking an error code report a failed file operation there instead of throwing,
    // so a failed copy does not stop the start of the program.
    std::error_code ec;
    // cleanPath drops the trailing slash. With it, parent_path() of "/a/settings/" would be
    // "/a/settings", and the target itself would be created before the copy instead of just its
    // parent.
    const fs::path target(QFile::encodeName(QDir::cleanPath(to)).toStdString());
    const fs::path source(QFile::encodeName(QDir::cleanPath(from)).toStdString());
    fs::create_directories(target.parent_path(), ec);
    fs::copy(source, target, fs::copy_options::recursive, ec);
}

// A step of the load or the save: an exception of the common class is collected, anything else
// ends the whole run.
template <class F>
void RunStep(const QString& prefix, const QString& name, QString& errors, F&& step)
{
    // What a step changed before it threw stays changed; nothing is rolled back. The collected
    // line reads like "Error loading plugin options: message".
    try {
        step();
    } catch (const Exception& e) {
        errors += prefix + name + QStringLiteral(": ") + e.Message() + CrLf;
    }
}

// An unreadable file still yields a usable, empty INI object that carries the file's name, so
// callers need no null check. The message left in unreadable is also the marker by which
// WriteIniFile knows that the file on disk must be moved aside before it is written.
std::unique_ptr<TMemIniFile> OpenIni(const QString& fileName, QString& unreadable)
{
    try {
        return std::make_unique<TMemIniFile>(fileName);
    } catch (const EIniFileError& e) {
        unreadable = e.Message();
        auto empty = std::make_unique<TMemIniFile>();
        empty->Rename(fileName, false);
        return empty;
    }
}

const QString LastPositionsSection = QStringLiteral("LastPositions");
// Names an INI key cannot hold ("a=b.py", a line break, blanks at either end) are kept
// percent-encoded in a section of their own, so that every other name is stored as it always
// was. Capitals are encoded too: keys ignore case, file names do not.
const QString EncodedLastPositionsSection = QStringLiteral("LastPositions.Encoded");
const QByteArray EncodedToo = QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

struct TCaretHistoryKey
{
    QString Section;
    QString Key;
};

// Gives the same section and key for loading and saving a caret position, so both sides must go
// through it. "/src/a.py" is kept as it is under LastPositions, while "/src/A=b.py" becomes
// "/src/%41%3Db.py" in the encoded section; slashes are exempt from the encoding.
TCaretHistoryKey CaretHistoryKey(const QString& fileName)
{
    if (TMemIniFile::IsValidKeyName(fileName) && fileName.trimmed() == fileName)
        return {LastPositionsSection, fileName};
    return {EncodedLastPositionsSection,
            QString::fromLatin1(QUrl::toPercentEncoding(fileName, "/", EncodedToo))};
}
} // namespace

// Finds a free name beside the file: "settings.ini.unreadable", then "settings.ini.unreadable.1",
// ".2" and so on. The separate link test is needed because exists() follows a symbolic link and is
// false for one whose target is gone.
QString UnreadableAsideName(const QString& aFileName)
{
    const QString base = aFileName + QStringLiteral(".unreadable");
    QString name = base;
    for (int n = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('.') + QString::number(n);
    return name;
}

// Expects ProgramFolder to be set and to end in a slash. With "/usr/bin/" an installed layout
// gives "/usr/share/velmor/" and "/usr/lib/velmor/"; otherwise a program in "/work/bin/" takes
// "/work/" as its data folder and finds its helpers in "/work/bin/".
void LocateShippedFiles(TAppPaths& aPaths)
{
    const QString installedData =
        WithSlash(QDir::cleanPath(aPaths.ProgramFolder + QStringLiteral("../share/velmor")));
    // The presence of the default_settings folder decides the layout, so an installation has to
    // ship that folder under share/velmor to be recognised.
    if (QFileInfo(installedData + QStringLiteral("default_settings")).isDir()) {
        aPaths.DataFolder = installedData;
        aPaths.HelperFolder = installedData + QStringLiteral("scripts/");
        aPaths.LibFolder =
            WithSlash(QDir::cleanPath(aPaths.ProgramFolder + QStringLiteral("../lib/velmor")));
    } else {
        aPaths.DataFolder = WithSlash(QDir::cleanPath(aPaths.ProgramFolder + QStringLiteral("..")));
        aPaths.HelperFolder = aPaths.DataFolder + QStringLiteral("bin/");
        aPaths.LibFolder = aPaths.DataFolder + QStringLiteral("lib/");
    }
    aPaths.GlobalPluginsFolder = aPaths.DataFolder + QStringLiteral("plugins/");
    aPaths.EmbeddedInterpreterFolder = aPaths.DataFolder + QStringLiteral("internal_python/");
    aPaths.DefaultSettingsFolder = aPaths.DataFolder + QStringLiteral("default_settings/");
}

// Needs an existing application object, since applicationDirPath() depends on it. The order inside
// matters too: the program folder leads to the settings folder, and both are used by what follows.
void SetUpPaths()
{
    TAppPaths& p = AppPaths;
    p.ProgramFolder = WithSlash(QCoreApplication::applicationDirPath());
    // A settings folder beside the program wins over the one in the user's configuration folder,
    // which makes a self-contained copy of the program possible.
    if (QDir(p.ProgramFolder + QStringLiteral("settings")).exists()) {
        p.SettingsFolder = p.ProgramFolder + QStringLiteral("settings/");
    } else {
        // An unset and an empty XDG_CONFIG_HOME are treated alike: both fall back to .config in
        // the home folder.
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        p.SettingsFolder =
            WithSlash(config) + QStringLiteral("velmor/v1.0 Alpha Milestone 2/settings/");
    }
    p.MainSettingsFile = p.SettingsFolder + QStringLiteral("settings.ini");
    p.HistoryFile = p.SettingsFolder + QStringLiteral("history.ini");
    p.DebugTooltipTemplate = p.SettingsFolder + QStringLiteral("hintwatchtemplate.py");
    p.KeymapsFolder = p.SettingsFolder + QStringLiteral("keymaps/");
    p.LayoutsFolder = p.SettingsFolder + QStringLiteral("layouts/");
    p.EnvironmentsFile = p.SettingsFolder + QStringLiteral("environments.json");
    p.FileTemplatesFolder = p.SettingsFolder + QStringLiteral("file_templates/");
    p.ThemesFolder = p.SettingsFolder + QStringLiteral("themes/");
    p.UserPluginsFolder = p.SettingsFolder + QStringLiteral("plugins/");
    // Has to run before the seeding below, which copies from the DefaultSettingsFolder set here.
    LocateShippedFiles(p);
    // The desktop folder is taken only if it is known and exists; otherwise new projects default
    // to the home folder. TAppOptions::Apply later replaces this with the stored choice.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    p.DefaultProjectsFolder =
        WithSlash(!desktop.isEmpty() && QDir(desktop).exists() ? desktop : QDir::homePath());

    // This test must stay ahead of the mkpath loop. Creating the keymaps folder also creates its
    // parent, the settings folder, and the default files would then not be copied.
    if (!QFileInfo::exists(p.SettingsFolder))
        SeedSettingsFolder(p.DefaultSettingsFolder, p.SettingsFolder);
    for (const QString& folder : {p.KeymapsFolder, p.LayoutsFolder, p.FileTemplatesFolder,
                                  p.UserPluginsFolder, p.ThemesFolder})
        if (!QDir().mkpath(folder))
            break;
}

// ---- String lists ----------------------------------------------------------------------------

void IniReadStringList(const TMemIniFile& aIni, const QString& aSection, QStringList& aList)
{
    // The list is emptied before anything else, so a missing section means an empty list and no
    // error, and old entries never mix with those read.
    aList.clear();
    if (!aIni.SectionExists(aSection))
        return;
    // Read as text rather than as a number so that the error message can quote a damaged count as
    // it stands in the file.
    const QString countText = aIni.ReadString(aSection, QStringLiteral("Count"), QString());
    bool countValid = false;
    const int count = countText.trimmed().toInt(&countValid);
    countValid = countValid && count >= 0 && count <= MaxStringListItems;
    // With a bad count the entries are still gathered, up to the general maximum, so that the
    // caller keeps what is readable when the exception arrives.
    const int limit = countValid ? count : MaxStringListItems;

    // The keys are collected rather than counted up to, so a huge count costs nothing.
    std::vector<int> indexes;
    // Comparing the number's own text with the key accepts just the spelling IniWriteStringList
    // uses: "7" passes, while "07" and "+7" are ignored. Keys at or above a valid count are
    // skipped without an error, so with a count of 1 the key "1" is left out.
    for (const QString& key : aIni.ReadSection(aSection)) {
        bool isNumber = false;
        const int index = key.toInt(&isNumber);
        if (isNumber && index >= 0 && index < limit && QString::number(index) == key)
            indexes.push_back(index);
    }
    // Sorting as numbers puts 9 before 10, whatever the order of the keys in the section, and the
    // duplicates removed next would otherwise add the same entry twice.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    aList.reserve(qsizetype(indexes.size()));
    // Gaps close up: with a count of 3 and the keys 0 and 2, the list holds two entries and the
    // check at the end raises for the missing one.
    for (const int index : indexes)
        aList.append(aIni.ReadString(aSection, QString::number(index), QString()));

    const QString where = QStringLiteral("%1 [%2]").arg(aIni.FileName().isEmpty()
                                                            ? QStringLiteral("INI text")
                                                            : QFileInfo(aIni.FileName()).fileName(),
                                                        aSection);
    const bool hasCount = aIni.ValueExists(aSection, QStringLiteral("Count"));
    // Both errors are raised after the list is filled, so a caller that catches them can go on
    // with its contents. A section with neither a count nor numbered keys passes as an empty list.
    if (!countValid && (hasCount || !aList.isEmpty()))
        throw EStringListError(
            QStringLiteral("%1: %2; the entries found (%3) are kept")
                .arg(where, hasCount
                                ? QStringLiteral("the count \"%1\" is not a number from 0 to %2")
                                      .arg(countText)
                                      .arg(MaxStringListItems)
                                : QStringLiteral("the count is missing"))
                .arg(aList.size()));
    // An invalid count that gets this far was missing altogether and converted to 0, so this
    // compares against a real count or against 0, which never raises.
    if (aList.size() < count)
        throw EStringListError(
            QStringLiteral("%1: the count is %2 but only %3 entries are there; those are kept")
                .arg(where)
                .arg(count)
                .arg(aList.size()));
}

// The section is erased first because a shorter list would otherwise leave the higher numbered
// entries of a longer one behind. Entries are numbered from 0, as IniReadStringList expects.
void IniWriteStringList(TMemIniFile& aIni, const QString& aSection, const QStringList& aList)
{
    aIni.EraseSection(aSection);
    aIni.WriteInteger(aSection, QStringLiteral("Count"), int(aList.size()));
    for (qsizetype i = 0; i < aList.size(); ++i)
        aIni.WriteString(aSection, QString::number(i), aList[i]);
}

void IniReadComboHistory(const TMemIniFile& aIni, const QString& aSection, QComboBox* aCombo,
                         int aMax)
{
    QStringList items;
    try {
        IniReadStringList(aIni, aSection, items);
    } catch (const EStringListError&) {
        // A damaged section keeps the entries that could be read.
    }
    // Entries go from the end, so the top of the list survives. The qMax turns a negative limit
    // into 0; without it the loop would go on removing from an empty list.
    while (items.size() > qMax(aMax, 0))
        items.removeLast();
    aCombo->clear();
    aCombo->addItems(items);
    // Adding items to an empty combo box selects the first one and shows it in an editable field;
    // this clears the field while the list keeps its entries.
    aCombo->setEditText(QString());
}

// Stores the list from top to bottom. Text that is merely typed in the field is not part of the
// list and is not stored.
void IniWriteComboHistory(TMemIniFile& aIni, const QString& aSection, const QComboBox* aCombo)
{
    QStringList items;
    for (int i = 0; i < aCombo->count(); ++i)
        items << aCombo->itemText(i);
    IniWriteStringList(aIni, aSection, items);
}

// ---- Option groups ---------------------------------------------------------------------------

void TCodeExplorerOptions::Load(const TMemIniFile& aIni)
{
    ToggleOnDoubleClick =
        aIni.ReadBool(General, QStringLiteral("structurepane.ToggleOnDoubleClick"), true);
    Showlines = aIni.ReadBool(General, QStringLiteral("structurepane.ShowLines"), true);
}

void TCodeExplorerOptions::Save(TMemIniFile& aIni) const
{
    aIni.WriteBool(General, QStringLiteral("structurepane.ToggleOnDoubleClick"),
                   ToggleOnDoubleClick);
    aIni.WriteBool(General, QStringLiteral("structurepane.ShowLines"), Showlines);
}

// OnApply is optional. It is how the owner of the tree learns of a change and can call ApplyTo, as
// this group holds no tree itself.
void TCodeExplorerOptions::Apply()
{
    if (OnApply)
        OnApply();
}

// Pushes the current values to one tree; a null tree is ignored.
void TCodeExplorerOptions::ApplyTo(ICodeExplorerTree* AnExplorer) const
{
    if (!AnExplorer)
        return;
    AnExplorer->SetToggleOnDoubleClick(ToggleOnDoubleClick);
    AnExplorer->SetShowHorzGridLines(Showlines);
}

// A missing key gives the default passed beside it, so a fresh settings file turns all the
// switches on. A key or default changed here has to be matched in SaveToIni.
void TCodeServiceOptions::LoadFromIni(const TMemIniFile& aIni)
{
    UseTab = aIni.ReadBool(General, QStringLiteral("codecompletion.UseTab"), true);
    UseEnter = aIni.ReadBool(General, QStringLiteral("codecompletion.UseEnter"), true);
    PutParenthesisAfterMethods =
        aIni.ReadBool(General, QStringLiteral("codecompletion.PutParenthesisAfterMethods"), true);
    LimitToMatchedText =
        aIni.ReadBool(General, QStringLiteral("codecompletion.LimitToMatchedText"), true);
    ShowMethodSignature =
        aIni.ReadBool(General, QStringLiteral("codecompletion.ShowMethodSignature"), true);
    AutoTrigger = aIni.ReadBool(General, QStringLiteral("codecompletion.AutoTrigger"), true);
    AutoTriggerInterval =
        aIni.ReadInteger(General, QStringLiteral("codecompletion.AutoTriggerInterval"), 3000);
    EnableCodeHints =
        aIni.ReadBool(General, QStringLiteral("codecompletion.EnableCodeHints"), true);
    // The key says HoverDelay while the field says PopupDelay. SaveToIni uses the same key, and
    // renaming it on either side would lose the stored value.
    CodeHintPopupDelay =
        aIni.ReadInteger(General, QStringLiteral("codecompletion.CodeHintHoverDelay"), 1000);
}

void TCodeServiceOptions::SaveToIni(TMemIniFile& aIni) const
{
    aIni.WriteBool(General, QStringLiteral("codecompletion.UseTab"), UseTab);
    aIni.WriteBool(General, QStringLiteral("codecompletion.UseEnter"), UseEnter);
    aIni.WriteBool(General, QStringLiteral("codecompletion.PutParenthesisAfterMethods"),
                   PutParenthesisAfterMethods);
    aIni.WriteBool(General, QStringLiteral("codecompletion.LimitToMatchedText"),
                   LimitToMatchedText);
    aIni.WriteBool(General, QStringLiteral("codecompletion.ShowMethodSignature"),
                   ShowMethodSignature);
    aIni.WriteBool(General, QStringLiteral("codecompletion.AutoTrigger"), AutoTrigger);
    aIni.WriteInteger(General, QStringLiteral("codecompletion.AutoTriggerInterval"),
                      AutoTriggerInterval);
    aIni.WriteBool(General, QStringLiteral("codecompletion.EnableCodeHints"), EnableCodeHints);
    aIni.WriteInteger(General, QStringLiteral("codecompletion.CodeHintHoverDelay"),
                      CodeHintPopupDelay);
}

void TCodeServiceOptions::Apply()
{
    if (PythonShellService)
        PythonShellService->CodeServiceOptionsChanged();
}

// The single instance switch is a setting and comes from the main file; what was open last time
// comes from the history file.
void TSessionOptions::LoadFromIni(const TMemIniFile& aMainIni, const TMemIniFile& aHistoryIni)
{
    AllowSingleInstance =
        aMainIni.ReadBool(General, QStringLiteral("sessions.AllowSingleInstance"), true);
    fLastLoadedProject =
        aHistoryIni.ReadString(General, QStringLiteral("sessions.LastLoadedProject"), QString());
    fLastActiveDocument =
        aHistoryIni.ReadString(General, QStringLiteral("sessions.LastActiveDocument"), QString());
    // Last: a damaged list raises once it has kept what it holds.
    IniReadStringList(aHistoryIni, QStringLiteral("sessions.LastLoadedFiles"), fLastLoadedFiles);
}

// Writes the session as the fields hold it and does not look at the open buffers.
// TakeSessionSnapshot has to run beforehand for the current state to be stored.
void TSessionOptions::SaveToIni(TMemIniFile& aMainIni, TMemIniFile& aHistoryIni) const
{
    aMainIni.WriteBool(General, QStringLiteral("sessions.AllowSingleInstance"),
                       AllowSingleInstance);
    IniWriteStringList(aHistoryIni, QStringLiteral("sessions.LastLoadedFiles"), fLastLoadedFiles);
    aHistoryIni.WriteString(General, QStringLiteral("sessions.LastLoadedProject"),
                            fLastLoadedProject);
    aHistoryIni.WriteString(General, QStringLiteral("sessions.LastActiveDocument"),
                            fLastActiveDocument);
}

// The fields are reset before the editor service is checked, so without that service the snapshot
// is empty instead of holding files from an earlier session.
void TSessionOptions::TakeSessionSnapshot()
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    fLastLoadedProject = project ? project->RootPath() : QString();
    fLastLoadedFiles.clear();
    fLastActiveDocument.clear();
    if (!EditorService)
        return;
    EditorService->ForEachBuffer(
        [this](TBufferPage* aBuffer) { fLastLoadedFiles.append(aBuffer->FileName()); });
    if (EditorService->HasActiveBuffer())
        fLastActiveDocument = EditorService->ActiveBuffer()->FileName();
}

// The order counts: the project comes first, then the files in their stored order. The active
// document is requested once more at the end, so that the last request is for it and not for the
// last file in the list.
void TSessionOptions::LoadSessionSnapshot()
{
    if (!fLastLoadedProject.isEmpty() && ProjectService)
        ProjectService->OpenProject(fLastLoadedProject, false);
    if (!EditorService)
        return;
    for (const QString& name : fLastLoadedFiles)
        EditorService->Open(name, 0);
    if (!fLastActiveDocument.isEmpty())
        EditorService->Open(fLastActiveDocument, 0);
}

// Keeps a reference to the history INI instead of a copy, so that object must outlive this one.
// The common options made here are the single source that new and open editors are given.
TEditorOptions::TEditorOptions(TMemIniFile& aHistoryIni)
    : fHistoryIni(aHistoryIni), fCommonMemoOptions(std::make_unique<TceCommonOptions>())
{}

TEditorOptions::~TEditorOptions() = default;

void TEditorOptions::Load(const TMemIniFile& aIni)
{
    IdleAfterModifyDelay =
        aIni.ReadInteger(General, QStringLiteral("editor.IdleAfterModifyDelay"), 1000);
    IdleAfterCaretPosChangedDelay =
        aIni.ReadInteger(General, QStringLiteral("editor.IdleAfterCaretPosChangedDelay"), 1000);
    fCommonMemoOptions->LoadFromFile(aIni);
}

void TEditorOptions::Save(TMemIniFile& aIni) const
{
    aIni.WriteInteger(General, QStringLiteral("editor.IdleAfterModifyDelay"), IdleAfterModifyDelay);
    aIni.WriteInteger(General, QStringLiteral("editor.IdleAfterCaretPosChangedDelay"),
                      IdleAfterCaretPosChangedDelay);
    fCommonMemoOptions->SaveToFile(aIni);
}

// A middleware hook that returns true has done the whole job. If there is no hook or it returns
// false, the open documents are updated one by one here.
void TEditorOptions::ApplyEditorOptions()
{
    // The middleware brings the highlight set-up and every live editor up to date.
    if (MiddlewareHooks().Apply && MiddlewareHooks().Apply())
        return;
    // New editors take the options when they are made; these are the open documents.
    if (!EditorService)
        return;
    EditorService->ForEachBuffer([this](TBufferPage* aBuffer) {
        // A buffer can be without an editor control, and those are passed over.
        if (TCoreEditorControl* memo = aBuffer->Memo())
            memo->TheOptions().Assign(*fCommonMemoOptions);
    });
}

void TEditorOptions::LoadPageHistoryTo(TBufferPageEx* aPage)
{
    if (!aPage || !aPage->Memo() || aPage->FileName().isEmpty())
        return;
    const TCaretHistoryKey key = CaretHistoryKey(aPage->FileName());
    const QString value = fHistoryIni.ReadString(key.Section, key.Key, QStringLiteral("0,0"));
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    const QString column = comma < 0 ? value : value.left(comma);
    const QString line = comma < 0 ? QString() : value.mid(comma + 1, 10);
    // The default "0,0" and damaged entries must not reach the 1-based caret as 0 or below.
    aPage->Memo()->GotoXY(qMax(1, StrToIntDef(column, 1)), qMax(1, StrToIntDef(line, 1)), true);
}

// Changes just the history INI in memory; the position reaches the disk when TAppOptions::Save
// writes that file. The order of column and line must match LoadPageHistoryTo.
void TEditorOptions::SavePageHistoryOf(TBufferPageEx* aPage)
{
    if (!aPage || !aPage->Memo() || aPage->FileName().isEmpty())
        return;
    const int x = aPage->Memo()->CaretX();
    const int y = aPage->Memo()->CaretY();
    if (x == 1 && y == 1)
        return;
    const TCaretHistoryKey key = CaretHistoryKey(aPage->FileName());
    fHistoryIni.WriteString(key.Section, key.Key, QStringLiteral("%1,%2").arg(x).arg(y));
}

// The new editor gets the common options as they are now; later changes reach it through
// ApplyEditorOptions.
TCoreEditorControl* TEditorOptions::GimmeANewMemoWithCurrentOptions(QWidget* aOwner)
{
    auto* memo = new TCoreEditorControl(aOwner);
    memo->TheOptions().Assign(*fCommonMemoOptions);
    return memo;
}

// A damaged list raises, but only after the readable names are in place, so those plugins stay
// disabled while the load reports the error.
void TPluginOptions::Load(const TMemIniFile& aIni)
{
    IniReadStringList(aIni, QStringLiteral("plugins.DisabledPlugins"), DisabledPluginNames);
}

void TPluginOptions::Save(TMemIniFile& aIni) const
{
    IniWriteStringList(aIni, QStringLiteral("plugins.DisabledPlugins"), DisabledPluginNames);
}

// ---- The settings root -----------------------------------------------------------------------

TAppOptions::TAppOptions()
{
    setObjectName(QStringLiteral("options"));
    // The INI objects have to exist before the groups: the editor options take a reference to the
    // history INI, and the shortcut options in turn take the editor options. Nothing is loaded
    // into the groups yet.
    fMainIni = OpenIni(AppPaths.MainSettingsFile, fMainUnreadable);
    fHistoryIni = OpenIni(AppPaths.HistoryFile, fHistoryUnreadable);
    fCodeExplorerOptions = std::make_unique<TCodeExplorerOptions>();
    fCodeServiceOptions = std::make_unique<TCodeServiceOptions>();
    fSessionOptions = std::make_unique<TSessionOptions>();
    fEditorOptions = std::make_unique<TEditorOptions>(*fHistoryIni);
    fShortcutOptions = std::make_unique<TShortcutOptions>(fEditorOptions.get());
    fPluginOptions = std::make_unique<TPluginOptions>();
    fThemes = std::make_unique<TIDEThemes>();
    DefProjectsDir = AppPaths.DefaultProjectsFolder;
    // Yesterday is the starting value, and Load uses the same default when the file holds no date.
    LastPingDate = QDate::currentDate().addDays(-1);
}

TAppOptions::~TAppOptions() = default;

void TAppOptions::LoadFromDisk()
{
    {
        // A failure outside the common class ends the load; the loading flag must not outlive it.
        fState |= aosLoading;
        const auto loaded = qScopeGuard([this] { fState &= ~TAppOptionsState(aosLoading); });
        Load();
    }
    // Applying comes after the inner block so that the loading flag is already cleared. An
    // exception that escapes Load skips this step.
    Apply();
}

// Each group is a step of its own, so a damaged one leaves the others loaded. Errors are collected
// and shown together at the end instead of one message per group.
void TAppOptions::Load()
{
    QString errors;
    const QString prefix = QStringLiteral("Error loading ");
    for (const auto& [name, unreadable] :
         {std::pair{QFileInfo(AppPaths.MainSettingsFile).fileName(), fMainUnreadable},
          std::pair{QFileInfo(AppPaths.HistoryFile).fileName(), fHistoryUnreadable}})
        if (!unreadable.isEmpty())
            errors += prefix + name + QStringLiteral(": ") + unreadable +
                      QStringLiteral(" (the file is kept: the next save renames it aside first)") +
                      CrLf;

    TMemIniFile& main = *fMainIni;
    RunStep(prefix, QStringLiteral("global options"), errors, [&] {
        DefProjectsDir = main.ReadString(General, QStringLiteral("general.DefaultProjectDir"),
                                         AppPaths.DefaultProjectsFolder);
        HideRibbon = main.ReadBool(General, QStringLiteral("general.HideRibbon"), true);
        LastPingDate = main.ReadDate(General, QStringLiteral("general.LastPingDate"),
                                     QDate::currentDate().addDays(-1));
    });
    RunStep(prefix, QStringLiteral("sessions options"), errors,
            [&] { fSessionOptions->LoadFromIni(main, *fHistoryIni); });
    RunStep(prefix, QStringLiteral("code explorer options"), errors,
            [&] { fCodeExplorerOptions->Load(main); });
    RunStep(prefix, QStringLiteral("keymap options"), errors,
            [&] { fShortcutOptions->Load(main); });
    RunStep(prefix, QStringLiteral("code service options"), errors,
            [&] { fCodeServiceOptions->LoadFromIni(main); });
    RunStep(prefix, QStringLiteral("plugin options"), errors, [&] { fPluginOptions->Load(main); });
    // Services come after the built-in groups, so their LoadSettings can rely on the options
    // loaded above.
    for (int i = 0; i < TServiceManager::ServiceCount(); ++i) {
        IIDEService* service = TServiceManager::GetService(i);
        RunStep(prefix, service->GetServiceInfo() + QStringLiteral(" service settings"), errors,
                [&] { service->LoadSettings(); });
    }

    // Kept even when empty, so a clean load clears the errors of an earlier one. Without a GUI
    // service this text is the sole record of what went wrong.
    fLoadErrors = errors;
    if (!errors.isEmpty() && GUIService)
        GUIService->WriteLn(
            QStringLiteral("Some errors occured while loading options! %1Details:%2%3")
                .arg(CrLf, CrLf + CrLf, errors),
            2);
}

// Hands the loaded values to the parts that use them. Those that do not exist yet are skipped, so
// this can run before the ribbon or the services are there.
void TAppOptions::Apply()
{
    fCodeExplorerOptions->Apply();
    fCodeServiceOptions->Apply();
    fEditorOptions->ApplyEditorOptions();
    // Other code reads the folder from AppPaths, so the option has to be copied back there to take
    // effect.
    AppPaths.DefaultProjectsFolder = DefProjectsDir;
    if (fRibbon)
        fRibbon->SetMinimized(HideRibbon);
    if (PythonEnvironmentService)
        PythonEnvironmentService->NotifyObservers();
}

// Keeps HideRibbon in step when the user minimizes the bar, so the next save stores it. The old
// bar is disconnected first; otherwise it could still change the option, and setting the same bar
// twice would connect it twice. Null just detaches.
void TAppOptions::SetRibbon(RibbonBar* aRibbon)
{
    if (fRibbon)
        disconnect(fRibbon, nullptr, this, nullptr);
    fRibbon = aRibbon;
    if (aRibbon)
        connect(aRibbon, &RibbonBar::MinimizedChanged, this,
                [this](bool aMinimized) { HideRibbon = aMinimized; });
}

// A file that could not be read at start is renamed aside before anything is written under its
// name; when that fails the file is left alone and the failure reported.
void TAppOptions::WriteIniFile(TMemIniFile& aIni, QString& aUnreadable, QString& aErrors)
{
    const QString name = QFileInfo(aIni.FileName()).fileName();
    try {
        // If the unreadable file has vanished meanwhile, there is nothing to keep and the write
        // goes ahead at once.
        if (!aUnreadable.isEmpty() && QFileInfo(aIni.FileName()).exists()) {
            QFile file(aIni.FileName());
            const QString aside = UnreadableAsideName(aIni.FileName());
            if (!file.rename(aside))
                throw EIniFileError(
                    QStringLiteral("the unreadable file \"%1\" could not be kept as \"%2\" (%3), "
                                   "so it was not overwritten")
                        .arg(aIni.FileName(), aside, file.errorString()));
        }
        // Cleared once the old file is out of the way, so a later save does not move the newly
        // written file aside. If the rename fails, the exception skips this line, the marker stays
        // and the next save tries again.
        aUnreadable.clear();
        aIni.UpdateFile();
    } catch (const Exception& e) {
        aErrors +=
            QStringLiteral("Error saving ") + name + QStringLiteral(": ") + e.Message() + CrLf;
    }
}

// The steps up to the file writes change the INI objects in memory, apart from the themes, which
// have their own SaveToDisk. They must all be finished before the thread starts, because from then
// on the history INI belongs to it.
void TAppOptions::Save()
{
    QString errors;
    const QString prefix = QStringLiteral("Error saving ");
    TMemIniFile& main = *fMainIni;
    RunStep(prefix, QStringLiteral("global options"), errors, [&] {
        main.WriteString(General, QStringLiteral("options.version"), QStringLiteral("1.0"));
        main.WriteString(General, QStringLiteral("general.DefaultProjectDir"), DefProjectsDir);
        main.WriteBool(General, QStringLiteral("general.HideRibbon"), HideRibbon);
        // Each save sets the date to today, whatever was loaded.
        LastPingDate = QDate::currentDate();
        main.WriteDate(General, QStringLiteral("general.LastPingDate"), LastPingDate);
        fCodeExplorerOptions->Save(main);
    });
    RunStep(prefix, QStringLiteral("keymap options"), errors,
            [&] { fShortcutOptions->Save(main); });
    RunStep(prefix, QStringLiteral("code service options"), errors,
            [&] { fCodeServiceOptions->SaveToIni(main); });
    RunStep(prefix, QStringLiteral("plugin options"), errors, [&] { fPluginOptions->Save(main); });
    RunStep(prefix, QStringLiteral("sessions options"), errors,
            [&] { fSessionOptions->SaveToIni(main, *fHistoryIni); });
    RunStep(prefix, QStringLiteral("theme options"), errors, [&] { fThemes->SaveToDisk(); });
    // Services get their turn before the files are written, so that values they put into the
    // shared INI objects go out with this save.
    for (int i = 0; i < TServiceManager::ServiceCount(); ++i) {
        IIDEService* service = TServiceManager::GetService(i);
        RunStep(prefix, service->GetServiceInfo() + QStringLiteral(" service settings"), errors,
                [&] { service->SaveSettings(); });
    }
    // Both files are attempted: a main file that cannot be written must not cost the history.
    // Each write waits for the disk twice (the file, then its folder), so the two are written
    // side by side; both are on disk, or reported, when this returns.
    QString historyErrors;
    // The thread works on its own INI object, marker and error text, none of which the main file's
    // write touches, so no lock is needed. The catch is there because an exception leaving a
    // thread's function ends the program.
    std::thread history([this, &historyErrors] {
        try {
            WriteIniFile(*fHistoryIni, fHistoryUnreadable, historyErrors);
        } catch (const std::exception& e) {
            historyErrors +=
                QStringLiteral("Error saving the history: ") + QString::fromUtf8(e.what()) + CrLf;
        }
    });
    WriteIniFile(main, fMainUnreadable, errors);
    // The join has to come before historyErrors is read, and before that local goes out of scope
    // while the thread still refers to it.
    history.join();
    errors += historyErrors;
    // Thrown after everything has been attempted, so an error does not mean that nothing was
    // saved.
    if (!errors.isEmpty())
        throw ESettingsSaveError(errors);
}

// Turns the exception from Save into a result: false means that at least one part failed, with the
// details in fSaveErrors and, if there is a GUI service, in a dialog. A successful save leaves
// fSaveErrors empty.
bool TAppOptions::SaveToDisk()
{
    fSaveErrors.clear();
    try {
        Save();
        return true;
    } catch (const Exception& e) {
        fSaveErrors = e.Message();
        if (GUIService)
            GUIService->ExecuteErrorDialog(
                QStringLiteral("Couldn't save settings! %1Be sure you have write permission to "
                               "files of directory '%2'.%3Details:%4%5")
                    .arg(CrLf, AppPaths.SettingsFolder, CrLf + CrLf, CrLf, e.Message()));
        return false;
    }
}

// Both sides of a hand-over must arrive at the same name, so it is built from the user id and the
// settings folder, giving "velmor-1000-" and 16 hex digits for user 1000. Cleaning the path keeps
// a trailing slash from changing the hash, which is there to make a short name of fixed length out
// of any path. AppPaths must be filled first.
QString TAppOptions::InstanceServerName()
{
    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(AppPaths.SettingsFolder).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    return QStringLiteral("velmor-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

// True tells the caller to end this process, either because the running instance took the files or
// because the user chose to exit; false means start normally. It needs AppOptions to exist but not
// to be loaded, as it reads the INI object directly.
bool TAppOptions::HandleSingleInstance(const QStringList& aArguments)
{
    // The file was read when the options were made; an unreadable one is reported once the
    // window is up, and here it just means no hand-over.
    if (!AppOptions || !AppOptions->fMainUnreadable.isEmpty() ||
        !AppOptions->fMainIni->ReadBool(General, QStringLiteral("sessions.AllowSingleInstance"),
                                        false))
        return false;
    // The running instance has another working folder, so relative names are resolved here.
    QStringList files;
    // From "/home/u" the argument "x/../b.py" is sent as "/home/u/b.py". Without arguments an
    // empty list is handed over.
    const QDir here = QDir::current();
    for (const QString& argument : aArguments)
        files.append(QDir::cleanPath(here.absoluteFilePath(argument)));
    // Delivered and NoInstance settle the matter without a question. Unreachable falls out of the
    // switch to the dialog, because another instance exists but gave no answer in time.
    switch (HandOverFiles(InstanceServerName(), files, HandOverAnswerMs)) {
    case THandOver::Delivered:
        return true;
    case THandOver::NoInstance:
        return false;
    case THandOver::Unreachable:
        break;
    }
    // Never a silent second instance on the same settings: the user decides.
    const TModalResult answer = TaskDlg(
        QStringLiteral("Velmor Is Already Running"),
        QStringLiteral("Another Velmor window runs with the same settings, but it did not answer "
                       "in time: it may be busy or not responding.\n\nStart a second window "
                       "anyway (both windows then write the same settings), or exit?"),
        mtWarning,
        {{mrYes, QStringLiteral("Start a &Second Window")}, {mrNo, QStringLiteral("E&xit")}}, mrNo,
        mrNo);
    // Just the explicit choice of a second window lets this process go on; any other answer ends
    // it.
    return answer != mrYes;
}
