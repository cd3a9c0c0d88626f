// Keymap schemes over real folders in a private settings folder.
#include "Editor/CommonOptions.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uShortcutManager.h"
#include "support/CoreTestSupport.h"
#include "uStartup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// An unreadable file gives a marker instead of an empty array, so it cannot be mistaken for a file
// that exists and is empty.
QByteArray ReadBytes(const QString& aPath)
{
    QFile f(aPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders and replaces earlier content. The ASSERT leaves only this helper: a
// failed open marks the test as failed, but the caller carries on.
void WriteBytes(const QString& aPath, const QByteArray& aBytes)
{
    QDir().mkpath(QFileInfo(aPath).absolutePath());
    QFile f(aPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << aPath.toStdString();
    f.write(aBytes);
}

// Little-endian 32-bit integers, as the "editor" file holds them.
QByteArray Ints(std::initializer_list<quint32> aValues)
{
    QByteArray bytes;
    // The lowest byte goes first, so 1 becomes 01 00 00 00 and 0x80000000 becomes 00 00 00 80.
    for (quint32 v : aValues)
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
    return bytes;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own home, and schemes
// written by one test are not seen by the next.
class ShortcutSchemes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunUnitStartup();
        // These tests count the schemes they make; the one a fresh settings folder ships with
        // has tests of its own.
        QDir(Keymaps() + "Linux editors").removeRecursively();
    }

    // Ends in a separator, since callers append scheme names directly.
    QString Keymaps() const { return AppPaths.KeymapsFolder; }

    // Loads the options the way the settings root does, with the given "shortcuts.scheme".
    void Load(TShortcutOptions& aOptions, const QString& aScheme = QString())
    {
        // An ini held in memory. With no scheme given the key stays absent instead of being
        // written empty, as in settings that never stored a choice.
        TMemIniFile ini;
        if (!aScheme.isEmpty())
            ini.WriteString("General", "shortcuts.scheme", aScheme);
        aOptions.Load(ini);
    }

    TCoreTestHome home;
};

} // namespace

TEST_F(ShortcutSchemes, ASchemeSurvivesItsFilesAndBecomesCurrentByName)
{
    TShortcutOptions options;
    Load(options);
    TShortcutScheme* emacs = options.Schemes().Add();
    // The name also becomes the folder's name, so the ampersand, the spaces and the non-ASCII
    // letter have to survive the file system as well as the ini.
    emacs->SetName("Emacs & Vi ü");
    TIDECommand* save = emacs->GlobalCommands().Add();
    save->ActionName = "actFileSave";
    save->Shortcut = TextToShortCut("Ctrl+X");
    save->Shortcut2 = TextToShortCut("Ctrl+Shift+.");
    emacs->GlobalCommands().Add()->ActionName = "actFileOpen";
    // A reference into the scheme's own mapping: changing this one entry is what makes it differ
    // from the default table further down.
    TSyntKeyCommand& first = emacs->EditorCommands().KeyMapping_().Items(0);
    first.KeyStrokes = {{TextToShortCut("Ctrl+Alt+F12")}};
    options.SetCurrentScheme(emacs);
    TMemIniFile ini;
    // The choice goes into the ini, the schemes into folders of two files each. The test adds only
    // one scheme; the other is the default one that the options hold by themselves.
    options.Save(ini);
    EXPECT_EQ(ini.ReadString("General", "shortcuts.scheme", ""), "Emacs & Vi ü");
    for (const char* file :
         {"default/global", "default/editor", "Emacs & Vi ü/global", "Emacs & Vi ü/editor"})
        EXPECT_TRUE(QFileInfo::exists(Keymaps() + file)) << file;

    TShortcutOptions again;
    // The choice is given in capitals, Ü included, and still selects the scheme. The name read
    // back keeps the spelling it was saved with.
    Load(again, "EMACS & VI Ü");
    ASSERT_EQ(again.Schemes().Count(), 2);
    TShortcutScheme* read = again.CurrentScheme();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Name(), "Emacs & Vi ü");
    ASSERT_EQ(read->GlobalCommands().Count(), 2);
    const TIDECommand* command = read->GlobalCommands().FindCommandByName("ACTFILESAVE");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->Shortcut, TextToShortCut("Ctrl+X"));
    // Ctrl is 0x4000, Shift 0x2000 and the period key 0xBE, which add up to 0x60BE = 24766.
    EXPECT_EQ(command->Shortcut2, 24766);
    EXPECT_EQ(read->GlobalCommands().FindByShortcut(24766), command);
    EXPECT_EQ(read->GlobalCommands().GetCommand(1)->ActionName, "actFileOpen");
    EXPECT_EQ(read->GlobalCommands().GetCommand(1)->Shortcut, scNone);
    EXPECT_TRUE(read->EditorCommands().KeyMapping_() == emacs->EditorCommands().KeyMapping_());
    // The equality above would also hold if the changed key stroke had never taken effect, so the
    // mapping is compared with the default table too.
    EXPECT_FALSE(read->EditorCommands().KeyMapping_() == TSyntKeyMapping::Default());
    // The default scheme came back as written: the built-in table.
    TShortcutScheme* def = again.Schemes().FindByName("Default");
    // The folder is called "default", so this lookup ignores case as well.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GlobalCommands().FindCommandByName("actDebuggerRun")->Shortcut,
              TextToShortCut("F9"));
    EXPECT_EQ(def->GlobalCommands().FindCommandByName("actFileClose")->Shortcut2,
              TextToShortCut("Ctrl+F4"));
}

TEST_F(ShortcutSchemes, AHandWrittenGlobalFileIsReadLeniently)
{
    // The comment line, the unquoted key, the single quotes and the trailing comma are all outside
    // strict JSON.
    WriteBytes(Keymaps() + "hand/global", "// written by hand\n"
                                          "[{name: 'actFileSave', shortcut: 16467},\n"
                                          " {\"name\": \"actFileOpen\", \"shortcut2\": 112},\n"
                                          " {\"shortcut\": 99999},]\n");
    TShortcutOptions options;
    Load(options, "hand");
    TShortcutScheme* scheme = options.CurrentScheme();
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(scheme->Name(), "hand");
    ASSERT_EQ(scheme->GlobalCommands().Count(), 3);
    // 16467 is 16384 for Ctrl plus 83 for S.
    EXPECT_EQ(scheme->GlobalCommands().GetCommand(0)->Shortcut, TextToShortCut("Ctrl+S"));
    // A field left out of an entry reads as scNone, and one left out of the next entry as an empty
    // name; neither makes the entry disappear, hence three commands.
    EXPECT_EQ(scheme->GlobalCommands().GetCommand(1)->Shortcut, scNone);
    EXPECT_EQ(scheme->GlobalCommands().GetCommand(1)->Shortcut2, TextToShortCut("F1"));
    // A value beyond 16 bits is no shortcut at all rather than a wrong one.
    EXPECT_EQ(scheme->GlobalCommands().GetCommand(2)->ActionName, "");
    // Cut to 16 bits, 99999 would turn into 34463, which is some other shortcut.
    EXPECT_EQ(scheme->GlobalCommands().GetCommand(2)->Shortcut, scNone);
    // The missing "editor" file was written with the editor's defaults.
    EXPECT_EQ(ReadBytes(Keymaps() + "hand/editor"), TceKeyMapping().KeyMapping_().SaveToBytes());
}

TEST_F(ShortcutSchemes, ABrokenSchemeIsReportedSkippedAndLeftAsItIs)
{
    // Both halves are valid, so a row that uses them is broken in exactly one place.
    const QByteArray goodGlobal = "[{\"name\": \"actFileSave\", \"shortcut\": 16467}]";
    const QByteArray goodEditor = TceKeyMapping().KeyMapping_().SaveToBytes();
    // Folder is also stored as the chosen scheme, and Message is the part of the error that must
    // appear. In "short" the count promises one command, but only four more bytes follow. In
    // "bad:name" both files are valid and only the folder's name is refused.
    const struct
    {
        const char* Folder;
        QByteArray Global;
        QByteArray Editor;
        const char* Message;
    } rows[] = {
        {"notarray", "{\"name\": \"actFileSave\"}", goodEditor,
         "must hold a JSON array of commands"},
        {"notjson", "[{\"name\": ", goodEditor, "notjson/global"},
        {"nocount", goodGlobal, Ints({0x80000000u}), "the number of commands is -2147483648"},
        {"short", goodGlobal, Ints({1, 2}), "short/editor"},
        {"bad:name", goodGlobal, goodEditor, "its name cannot be the name of a scheme"},
        {"default", "7", goodEditor, "must hold a JSON array of commands"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Folder);
        const QString folder = Keymaps() + row.Folder + "/";
        WriteBytes(folder + "global", row.Global);
        WriteBytes(folder + "editor", row.Editor);
        WriteBytes(Keymaps() + "good/global", goodGlobal);
        WriteBytes(Keymaps() + "good/editor", goodEditor);
        // Choosing the broken scheme forces the load to fall back to "default" as the current one.
        AppOptions->MainIni()->WriteString("General", "shortcuts.scheme", row.Folder);

        AppOptions->LoadFromDisk();
        const QString errors = AppOptions->LoadErrors();
        EXPECT_TRUE(errors.startsWith("Error loading keymap options: ")) << errors.toStdString();
        EXPECT_TRUE(errors.contains(row.Message)) << errors.toStdString();
        // One line break means one reported problem: the failure is not repeated, and nothing else
        // went wrong during the load.
        EXPECT_EQ(errors.count("\r\n"), 1) << errors.toStdString();
        // The folders after the broken one are still read, and the editors have their keys.
        TShortcutOptions* options = AppOptions->ShortcutOptions();
        EXPECT_NE(options->Schemes().FindByName("good"), nullptr);
        // A broken default is replaced by the built-in one for this run.
        EXPECT_EQ(options->Schemes().Count(), 2);
        ASSERT_NE(options->CurrentScheme(), nullptr);
        EXPECT_EQ(options->CurrentScheme()->Name(), "default");
        EXPECT_EQ(
            options->CurrentScheme()->GlobalCommands().FindCommandByName("actFileSave")->Shortcut,
            TextToShortCut("Ctrl+S"));
        EXPECT_EQ(
            AppOptions->EditorOptions()->CommonMemoOptions()->KeyMapping().KeyMapping_().Count(),
            TceKeyMapping().KeyMapping_().Count());

        // Saving keeps the broken files and the choice of the broken scheme.
        ASSERT_TRUE(AppOptions->SaveToDisk()) << AppOptions->SaveErrors().toStdString();
        // In the "default" row this also shows that the built-in scheme used in memory is not
        // written over the broken files.
        EXPECT_EQ(ReadBytes(folder + "global"), row.Global);
        EXPECT_EQ(ReadBytes(folder + "editor"), row.Editor);
        // A new ini object reads the file itself, so this sees what was saved. The stored choice
        // is still the broken scheme although "default" was current.
        EXPECT_EQ(
            TMemIniFile(AppPaths.MainSettingsFile).ReadString("General", "shortcuts.scheme", ""),
            row.Folder);
        // A folder left behind would report its error again in the next round and break the check
        // for a single line.
        QDir(folder).removeRecursively();
        QDir(Keymaps() + "default").removeRecursively();
    }
}

TEST_F(ShortcutSchemes, SanitizingLeavesOneCommandPerActionInTheListsOrder)
{
    QObject owner;
    QList<QAction*> actions;
    for (const char* name : {"actFileSave", "actFileOpen", "actEditCut"}) {
        auto* action = new QAction(&owner);
        action->setObjectName(name);
        actions << action;
    }
    TGlobalCommands commands;
    for (const char* name : {"actGone", "ACTEDITCUT", "actOldOne"})
        commands.Add()->ActionName = name;
    commands.GetCommand(1)->Shortcut = TextToShortCut("Ctrl+X");
    // Drops the two commands that match no action, keeps the one that matches regardless of case,
    // with its spelling and shortcut, and then appends the missing actions in the order of the
    // action list.
    commands.SanitizeFor(actions);
    // The count was three before the call as well, so only the names below show what changed.
    ASSERT_EQ(commands.Count(), 3);
    EXPECT_EQ(commands.GetCommand(0)->ActionName, "ACTEDITCUT");
    EXPECT_EQ(commands.GetCommand(0)->Shortcut, TextToShortCut("Ctrl+X"));
    EXPECT_EQ(commands.GetCommand(1)->ActionName, "actFileSave");
    EXPECT_EQ(commands.GetCommand(2)->ActionName, "actFileOpen");
    EXPECT_EQ(commands.GetCommand(2)->Shortcut, scNone);
    EXPECT_EQ(commands.FindCommandForAction(actions[2]), commands.GetCommand(0));
}

TEST_F(ShortcutSchemes, DeletingASchemeRemovesOnlyItsOwnFolder)
{
    WriteBytes(Keymaps() + "old/global", "[]");
    WriteBytes(Keymaps() + "old/editor", "");
    TShortcutOptions options;
    // ".." would lead to the parent of the keymaps folder, "." and the empty name to that folder
    // itself, and "a/b" below another scheme. Each must raise before anything is removed, which
    // the two checks after the loop confirm.
    for (const char* name : {"..", ".", "", "a/b"})
        EXPECT_THROW(options.DeleteScheme(name), EShortcutSchemeError) << name;
    EXPECT_TRUE(QFileInfo(Keymaps()).isDir());
    EXPECT_TRUE(QFileInfo::exists(AppPaths.SettingsFolder));
    options.DeleteScheme("old");
    EXPECT_FALSE(QFileInfo::exists(Keymaps() + "old"));
    EXPECT_TRUE(QFileInfo(Keymaps()).isDir());
}
