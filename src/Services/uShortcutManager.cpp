/*
 * Holds named sets of shortcuts, reads and writes them as folders of JSON files, and puts the
 * current set into force on the main actions and the editors. Load fills the scheme list, picks
 * the current scheme and applies it; Save walks the same list back to disk. Two facts learnt in
 * Load steer Save: the folders that could not be read, and a chosen name that matched no scheme.
 * The current scheme is a plain pointer into the owning list, so it has to be reset or chosen anew
 * whenever the list is cleared or replaced.
 */
#include "Services/uShortcutManager.h"

#include "Editor/BufferPage.h"
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/AtomicFile.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcEditor.h"
#include "Utils/uCommonFunctions.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

// Null while no list is registered; the code here then leaves out the part that concerns actions.
// FixCtrlAltPeriod relies on its caller for that test.
IMainActionList* MainActionList = nullptr;

namespace {

// Section and key of the chosen scheme's name; Load and Save must agree on the pair.
const QString General = QStringLiteral("General");
const QString SchemeKey = QStringLiteral("shortcuts.scheme");
const QString GlobalFileName = QStringLiteral("global");
const QString EditorFileName = QStringLiteral("editor");

// Shortcuts are kept as text and parsed when a default scheme is built. A nullptr stands for an
// empty slot, and Action is matched to the object name of a QAction ignoring case.
struct TDefaultShortcut
{
    const char* Action;
    const char* Shortcut;
    const char* Shortcut2;
};

// The shortcuts of the default scheme; every other action has none.
const TDefaultShortcut kDefaultShortcuts[] = {
    {"actFileNewModule", "CTRL+T", nullptr},
    {"actFileSave", "CTRL+S", nullptr},
    {"actFileSaveAll", "CTRL+SHIFT+S", nullptr},
    {"actFileClose", "CTRL+W", "CTRL+F4"},
    {"actFileCloseAll", "CTRL+SHIFT+W", nullptr},
    {"actFileExit", "ALT+F4", nullptr},
    {"actEditCut", "CTRL+X", nullptr},
    {"actEditCopy", "CTRL+C", nullptr},
    {"actEditPaste", "CTRL+V", nullptr},
    {"actEditDelete", "DEL", nullptr},
    {"actEditSelectAll", "CTRL+A", nullptr},
    {"actSearchFind", "CTRL+F", nullptr},
    {"actSearchFindInFiles", "CTRL+SHIFT+F", nullptr},
    {"actSearchAgain", "F3", nullptr},
    {"actSearchPrevious", "SHIFT+F3", nullptr},
    {"actSearchReplace", "CTRL+R", nullptr},
    {"actViewHistory", "CTRL+H", nullptr},
    {"actViewDebugBreakpoints", "CTRL+ALT+B", nullptr},
    {"actViewDebugCallStack", "CTRL+ALT+C", nullptr},
    {"actViewDebugWatches", "CTRL+ALT+W", nullptr},
    {"actViewDebugThreads", "CTRL+ALT+T", nullptr},
    {"actViewDebugShell", "CTRL+ALT+S", nullptr},
    {"actDebuggerRun", "F9", nullptr},
    {"actDebuggerRunToCursor", "F4", nullptr},
    {"actDebuggerTerminate", "CTRL+F2", nullptr},
    {"actDebuggerStepOver", "F8", nullptr},
    {"actDebuggerTraceInto", "F7", nullptr},
    {"actDebuggerRunUntilReturn", "SHIFT+F8", nullptr},
    {"actDebuggerRunWOD", "F5", nullptr},
    {"actFocusGotoBar", "ALT+D", "F6"},
    {"actFocusGotoBarForSearch", "CTRL+K", nullptr},
    {"actViewToggleFullScreen", "F11", nullptr},
    {"actPythonHelp", "F1", nullptr},
    {"actOpenPythonShell", "CTRL+SHIFT+.", nullptr},
};

TShortCut DefaultShortCut(const char* aText)
{
    return aText ? TextToShortCut(QLatin1String(aText)) : scNone;
}

// JSON integers outside the 16-bit range are no shortcut.
TShortCut ShortCutFromJson(qint64 aValue)
{
    // The test runs on the 64-bit value before the cast, so a large number cannot wrap round into
    // some other shortcut: 65535 is kept, while 65536, 0 and -1 give scNone.
    return aValue > 0 && aValue <= 0xFFFF ? TShortCut(aValue) : scNone;
}

} // namespace

// ---- Commands -------------------------------------------------------------------------------

void TIDECommand::Assign(const TIDECommand& Source)
{
    ActionName = Source.ActionName;
    Shortcut = Source.Shortcut;
    Shortcut2 = Source.Shortcut2;
}

// Each command is its own heap object, so the returned pointer survives later growth of the
// vector. It ends with Delete, Clear or an Assign onto this list.
TIDECommand* TGlobalCommands::Add()
{
    fItems.push_back(std::make_unique<TIDECommand>());
    return fItems.back().get();
}

// Frees the command. Index must lie in 0..Count()-1, as it is not tested here.
void TGlobalCommands::Delete(int Index)
{
    fItems.erase(fItems.begin() + Index);
}

void TGlobalCommands::Assign(const TGlobalCommands& Source)
{
    // Assigning a list to itself would clear the source before it is copied.
    if (&Source == this)
        return;
    fItems.clear();
    for (const auto& item : Source.fItems)
        Add()->Assign(*item);
}

// A linear scan in which the earliest match wins, so a second command of the same name is not
// reached.
TIDECommand* TGlobalCommands::FindCommandByName(const QString& anActionName) const
{
    for (const auto& item : fItems)
        if (item->ActionName.compare(anActionName, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

TIDECommand* TGlobalCommands::FindCommandForAction(const QAction* anAction) const
{
    // The action's object name is the key that ties it to a command; a null action has no command.
    return anAction ? FindCommandByName(anAction->objectName()) : nullptr;
}

// Either slot counts and the earliest command wins. Asking for scNone finds the first command with
// an empty slot.
TIDECommand* TGlobalCommands::FindByShortcut(TShortCut aShortcut) const
{
    for (const auto& item : fItems)
        if (item->Shortcut == aShortcut || item->Shortcut2 == aShortcut)
            return item.get();
    return nullptr;
}

// Works in two passes. With commands X and actFileSave and actions actFileSave and actFileExit, X
// is deleted, actFileExit is appended, and the count of 2 equals that of the actions.
void TGlobalCommands::SanitizeFor(const QList<QAction*>& anActionList)
{
    const auto known = [&anActionList](const QString& aName) {
        return std::any_of(anActionList.begin(), anActionList.end(), [&aName](QAction* a) {
            return a->objectName().compare(aName, Qt::CaseInsensitive) == 0;
        });
    };
    // Runs backwards so that a deletion does not shift the entries still to be visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (!known(fItems[i]->ActionName))
            Delete(i);
    // New commands go to the end, so the result need not follow the order of the actions.
    for (QAction* action : anActionList)
        if (!FindCommandForAction(action))
            Add()->ActionName = action->objectName();
    // Two commands naming one action would leave an action without its own.
    VELMOR_ASSERT(Count() == anActionList.size());
}

void TGlobalCommands::LoadFromFile(const QString& aFileName)
{
    const QFileInfo info(aFileName);
    // Tested before parsing, so an oversized file is refused without being read. A missing file
    // passes here and is left for the read below to report.
    if (info.exists() && info.size() > MaxFileSize)
        throw EShortcutSchemeError(
            QStringLiteral("The keymap file \"%1\" is too large (%2 bytes; at most %3)")
                .arg(aFileName)
                .arg(info.size())
                .arg(MaxFileSize));
    const TJSONValue root = TJSONValue::LoadFromFile(aFileName, TJSONMode::jmLenient);
    // The shape is checked before the first Add, so a file of another kind leaves the list as it
    // was.
    if (!root.IsArray())
        throw EShortcutSchemeError(
            QStringLiteral("The keymap file \"%1\" must hold a JSON array of commands")
                .arg(aFileName));
    // Entries are appended as they come, after whatever the list holds already; duplicates are not
    // merged.
    for (const TJSONValue& element : root.Items()) {
        TIDECommand* command = Add();
        command->ActionName = element.S(QStringLiteral("name"));
        command->Shortcut = ShortCutFromJson(element.I(QStringLiteral("shortcut")));
        command->Shortcut2 = ShortCutFromJson(element.I(QStringLiteral("shortcut2")));
    }
}

void TGlobalCommands::SaveToFile(const QString& aFileName) const
{
    // The whole document is built in memory before the file is touched. Shortcuts are stored as
    // plain integers, the form ShortCutFromJson takes back.
    TJSONValue root = TJSONValue::NewArray();
    for (const auto& item : fItems) {
        TJSONValue command = TJSONValue::NewObject();
        command.Set(QStringLiteral("name"), item->ActionName);
        command.Set(QStringLiteral("shortcut"), int(item->Shortcut));
        command.Set(QStringLiteral("shortcut2"), int(item->Shortcut2));
        root.Append(std::move(command));
    }
    root.SaveToFile(aFileName);
}

// ---- Schemes --------------------------------------------------------------------------------

void TShortcutScheme::Assign(const TShortcutScheme& Source)
{
    if (&Source == this)
        return;
    // The copy goes into the objects this scheme already holds, so a reference obtained from
    // GlobalCommands() or EditorCommands() stays valid, though pointers to single commands do not.
    fGlobalCommands.Assign(Source.fGlobalCommands);
    fEditorCommands.Assign(Source.fEditorCommands);
    fName = Source.fName;
}

// The scheme's address stays the same while the list grows, which is what lets TShortcutOptions
// keep a pointer to the current one.
TShortcutScheme* TShortcutSchemes::Add()
{
    fItems.push_back(std::make_unique<TShortcutScheme>());
    return fItems.back().get();
}

// Frees the scheme. If it is the current one of a TShortcutOptions, another must be made current
// there before that pointer is used again.
void TShortcutSchemes::Delete(int Index)
{
    fItems.erase(fItems.begin() + Index);
}

TShortcutScheme* TShortcutSchemes::FindByName(const QString& aName) const
{
    for (const auto& item : fItems)
        if (item->Name().compare(aName, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

// Frees the old schemes, so pointers into this list end here; a current scheme has to be chosen
// again from the copies.
void TShortcutSchemes::Assign(const TShortcutSchemes& Source)
{
    if (&Source == this)
        return;
    fItems.clear();
    for (const auto& item : Source.fItems)
        Add()->Assign(*item);
}

// ---- Options --------------------------------------------------------------------------------

TShortcutOptions::TShortcutOptions(TEditorOptions* aEditorOptions) : fEditorOptions(aEditorOptions)
{}

void TShortcutOptions::SetCurrentScheme(TShortcutScheme* aScheme)
{
    fCurrentScheme = aScheme;
    // An explicit choice replaces the remembered name, so the next Save writes the name of this
    // scheme.
    fUnfoundSchemeName.clear();
    ApplyCurrentScheme();
}

void TShortcutOptions::Load(const TMemIniFile& aIni)
{
    // Dropped before Clear, which frees the object it points to.
    fCurrentScheme = nullptr;
    fSchemes.Clear();
    fSkippedFolders.clear();
    QStringList errors;
    const QDir keymaps(AppPaths.KeymapsFolder);
    const QStringList folders =
        keymaps.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& folder : folders) {
        // The folder name becomes the scheme name, and Save turns it back into a path, so it must
        // qualify as a file name.
        if (!IsValidFileName(folder)) {
            fSkippedFolders << folder;
            errors << QStringLiteral("The keymap folder \"%1\" is skipped: its name cannot be the "
                                     "name of a scheme")
                          .arg(keymaps.filePath(folder));
            continue;
        }
        // Read into a scheme outside the list: if "global" loads and "editor" fails, no half-read
        // scheme is left in fSchemes.
        auto scheme = std::make_unique<TShortcutScheme>(folder);
        const QString path = keymaps.filePath(folder) + QLatin1Char('/');
        try {
            scheme->GlobalCommands().LoadFromFile(path + GlobalFileName);
            scheme->EditorCommands().LoadFromFile(path + EditorFileName);
        } catch (const Exception& e) {
            // Remembered so that Save does not write over files that could not be read.
            fSkippedFolders << folder;
            errors << QStringLiteral("The keymap scheme \"%1\" is skipped and its files are left "
                                     "as they are: %2")
                          .arg(folder, e.Message());
            continue;
        }
        fSchemes.Add()->Assign(*scheme);
    }
    const QString chosen = aIni.ReadString(General, SchemeKey, QString());
    fUnfoundSchemeName.clear();
    fCurrentScheme = fSchemes.FindByName(chosen);
    // If the settings name "work" and that folder failed to read, "work" is remembered, the
    // default scheme becomes current, and Save still writes "work" as the choice.
    if (!fCurrentScheme) {
        fUnfoundSchemeName = chosen;
        EnsureDefaultScheme();
    }
    // Applied before the collected errors are raised, so a bad folder does not keep the other
    // schemes from taking effect.
    ApplyCurrentScheme();
    if (!errors.isEmpty())
        throw EShortcutSchemeError(errors.join(QStringLiteral("; ")));
}

void TShortcutOptions::Save(TMemIniFile& aIni)
{
    // Never loaded (a run that ended before the settings were read): nothing of ours to write.
    if (!fCurrentScheme)
        return;
    aIni.WriteString(General, SchemeKey,
                     fUnfoundSchemeName.isEmpty() ? fCurrentScheme->Name() : fUnfoundSchemeName);
    QStringList errors;
    for (int i = 0; i < fSchemes.Count(); ++i) {
        const TShortcutScheme* scheme = fSchemes.GetScheme(i);
        const QString name = scheme->Name();
        // A scheme that cannot be written adds a message and the loop goes on, so the others still
        // reach the disk.
        if (!IsValidFileName(name)) {
            errors << QStringLiteral("\"%1\" cannot be the name of a keymap scheme").arg(name);
            continue;
        }
        // Matters above all for "default": if its folder failed to read, EnsureDefaultScheme built
        // a scheme of that name in memory, and writing it would replace the user's files.
        const bool skipped =
            std::any_of(fSkippedFolders.begin(), fSkippedFolders.end(), [&name](const QString& f) {
                return f.compare(name, Qt::CaseInsensitive) == 0;
            });
        if (skipped)
            continue;
        const QString folder = AppPaths.KeymapsFolder + name;
        try {
            // MakeFolders answers a reason, empty on success. The exception is caught a few lines
            // below and joins the error list.
            if (const QString reason = MakeFolders(folder); !reason.isEmpty())
                throw EShortcutSchemeError(
                    QStringLiteral("The keymap folder \"%1\" cannot be created: %2")
                        .arg(folder, reason));
            scheme->GlobalCommands().SaveToFile(folder + QLatin1Char('/') + GlobalFileName);
            scheme->EditorCommands().SaveToFile(folder + QLatin1Char('/') + EditorFileName);
        } catch (const Exception& e) {
            errors << e.Message();
        }
    }
    if (!errors.isEmpty())
        throw EShortcutSchemeError(errors.join(QStringLiteral("; ")));
}

void TShortcutOptions::SetDefaultShortcuts(TGlobalCommands& aCommands,
                                           const QList<QAction*>& anActions)
{
    // The actions come first to fix the order; the table then fills in the slots by name.
    aCommands.Clear();
    for (QAction* action : anActions)
        aCommands.Add()->ActionName = action->objectName();
    for (const TDefaultShortcut& row : kDefaultShortcuts) {
        TIDECommand* command = aCommands.FindCommandByName(QLatin1String(row.Action));
        // A row whose action is not in the list still gets a command, at the end. With an empty
        // action list the result is the table alone.
        if (!command) {
            command = aCommands.Add();
            command->ActionName = QLatin1String(row.Action);
        }
        // Both slots are set, so actFileClose gets CTRL+W and CTRL+F4, and a nullptr in the table
        // gives scNone.
        command->Shortcut = DefaultShortCut(row.Shortcut);
        command->Shortcut2 = DefaultShortCut(row.Shortcut2);
    }
}

void TShortcutOptions::EnsureDefaultScheme()
{
    // Names match ignoring case, so a folder called "Default" is used and nothing is built.
    fCurrentScheme = fSchemes.FindByName(DefaultSchemeName);
    if (fCurrentScheme)
        return;
    fCurrentScheme = fSchemes.Add();
    fCurrentScheme->SetName(DefaultSchemeName);
    SetDefaultShortcuts(fCurrentScheme->GlobalCommands(),
                        MainActionList ? MainActionList->Actions() : QList<QAction*>());
    fCurrentScheme->EditorCommands().ResetDefaults();
}

void TShortcutOptions::ApplyCurrentScheme()
{
    if (!fCurrentScheme)
        return;
    if (MainActionList) {
        for (QAction* action : MainActionList->Actions()) {
            const TIDECommand* command =
                fCurrentScheme->GlobalCommands().FindCommandForAction(action);
            // An action the scheme does not mention keeps the shortcuts it has. A command with
            // scNone, by contrast, overwrites the primary one.
            if (!command)
                continue;
            MainActionList->SetPrimaryShortCut(action, command->Shortcut);
            // Replaced, not added to: applying a scheme again must not pile them up.
            MainActionList->SetSecondaryShortCuts(action, command->Shortcut2 != scNone
                                                              ? QList<TShortCut>{command->Shortcut2}
                                                              : QList<TShortCut>());
        }
        // Has to follow the loop, since it looks at the primary shortcuts just set.
        FixCtrlAltPeriod();
    }
    if (fEditorOptions) {
        // The mapping is copied into the common options first, because ApplyEditorOptions hands
        // those on to the editors.
        fEditorOptions->CommonMemoOptions()->KeyMapping().Assign(fCurrentScheme->EditorCommands());
        fEditorOptions->ApplyEditorOptions();
    }
}

// Replaces the value the text parser gives for Ctrl+Alt+. by the one built from the key code
// VK_OEM_PERIOD. It changes primary shortcuts on the actions, not the scheme, so saved files keep
// the parsed value.
void TShortcutOptions::FixCtrlAltPeriod()
{
    const TShortCut text = TextToShortCut(QStringLiteral("Ctrl+Alt+."));
    const TShortCut period = ShortCut(VK_OEM_PERIOD, scCtrl | scAlt);
    for (QAction* action : MainActionList->Actions())
        if (MainActionList->PrimaryShortCut(action) == text)
            MainActionList->SetPrimaryShortCut(action, period);
}

void TShortcutOptions::DeleteScheme(const QString& aSchemeName)
{
    // The name is joined straight onto the keymaps folder, so anything but a plain file name could
    // make the deletion hit another folder.
    if (!IsValidFileName(aSchemeName))
        throw EShortcutSchemeError(
            QStringLiteral("\"%1\" cannot be the name of a keymap scheme").arg(aSchemeName));
    // The list in memory is not changed: a scheme still in Schemes() would have its folder written
    // again by the next Save.
    DeleteDirectory(AppPaths.KeymapsFolder + aSchemeName, false);
}

void TShortcutOptions::DumpKeys() const
{
    if (!EditorService || !fCurrentScheme)
        return;
    QStringList actions;
    // Reads the shortcuts back from the actions, so the list shows the primary ones in force.
    // Labels are padded on the right to 40 characters to line up the second column.
    if (MainActionList)
        for (QAction* action : MainActionList->Actions())
            actions << QStringLiteral("%1: %2")
                           .arg(MainActionList->Category(action) + QLatin1Char('.') +
                                    action->text(),
                                -40)
                           .arg(ShortCutToText(MainActionList->PrimaryShortCut(action)));
    // Each line starts with its category, so sorting also groups the actions by category.
    actions.sort();
    // A positive width pads on the left: the 21 characters of the first heading get 19 spaces
    // before them.
    QString text =
        QStringLiteral("Shortcut scheme: ") + fCurrentScheme->Name() + QStringLiteral("\n\n") +
        QStringLiteral("%1").arg(QStringLiteral("APPLICATION COMMANDS:"), 40) +
        QStringLiteral("\n\n") + actions.join(QLatin1Char('\n')) + QStringLiteral("\n\n\n") +
        QStringLiteral("%1").arg(QStringLiteral("EDITOR COMMANDS:"), 40) + QStringLiteral("\n");
    QString editor = fCurrentScheme->EditorCommands().AsString();
    editor.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text += editor;
    TBufferPage* buffer = EditorService->NewDocument(QStringLiteral("Keys%.txt"), false, QString());
    if (buffer && buffer->Memo())
        buffer->Memo()->setText(text);
}
