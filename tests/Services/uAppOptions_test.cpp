/*
 * Checks how the program finds and seeds its settings folder, loads and saves its options through
 * INI files, and decides whether to hand over to a running instance. The settings tests share a
 * pattern: a TCoreTestHome comes first, settings files are written into it, and then
 * RunUnitStartup sets up the globals AppPaths and AppOptions. Files must be in place before that
 * startup, because it decides what to seed and which content the options start from. LoadFromDisk
 * and SaveToDisk then run, and the results are read both from the option objects and from the
 * files through a fresh TMemIniFile. The string list and folder layout tests need no home, since
 * they work on local objects.
 */
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "EditorTestSupport.h"
#include "Platform/RibbonBar.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uSingleInstance.h"
#include "Services/IDEHistory.h"
#include "Services/uAppOptions.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcEditor.h"
#include "support/CoreTestSupport.h"
#include "support/TestPrompts.h"
#include "uStartup.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The bytes 0xFF and 0xFE cannot occur in UTF-8, while the lines around them are ordinary INI
// text. The space after \xfe ends the escape; without it the "b" of "broken" would be read as
// another hex digit.
const QByteArray InvalidUtf8 = "[General]\ngeneral.HideRibbon=0\nname=\xff\xfe broken\n";

// The fallback tells an absent key from an empty one: a test that expects "" here also proves that
// the key was written.
QString Read(const TMemIniFile& ini, const QString& key)
{
    return ini.ReadString("General", key, "<missing>");
}

} // namespace

TEST(SettingsFolder, FirstStartSeedsTheDefaultsAndCreatesTheSubFolders)
{
    // The home must exist before the startup runs, because the startup creates and fills the
    // settings folder that home.SettingsFolder() names.
    TCoreTestHome home;
    RunUnitStartup();
    // "firstrun" is shipped in the default settings.
    EXPECT_TRUE(QFileInfo::exists(home.SettingsFolder() + "firstrun"));
    // These folders are expected on every start, seeded or not; the next test checks "themes" for
    // a folder that existed before.
    for (const char* folder : {"keymaps", "layouts", "file_templates", "plugins", "themes"})
        EXPECT_TRUE(QFileInfo(home.SettingsFolder() + folder).isDir()) << folder;
    EXPECT_EQ(AppPaths.LayoutsFolder, home.SettingsFolder() + "layouts/");
    EXPECT_EQ(AppPaths.MainSettingsFile, home.SettingsFolder() + "settings.ini");
    EXPECT_EQ(AppPaths.HistoryFile, home.SettingsFolder() + "history.ini");
    EXPECT_EQ(AppPaths.DefaultSettingsFolder,
              QDir::cleanPath(VELMOR_BUILD_ROOT "/default_settings") + "/");
}

TEST(SettingsFolder, AnExistingFolderIsNotSeeded)
{
    TCoreTestHome home;
    // Writing a file creates the settings folder, so the startup meets an existing one. The
    // missing "firstrun" then shows that nothing was seeded, although the subfolders are still
    // made.
    home.WriteSettingsFile("settings.ini", "[General]\n");
    RunUnitStartup();
    EXPECT_FALSE(QFileInfo::exists(home.SettingsFolder() + "firstrun"));
    EXPECT_TRUE(QFileInfo(home.SettingsFolder() + "themes").isDir());
}

// Builds each folder layout in a temporary directory and checks which paths LocateShippedFiles
// derives from the program folder alone.
TEST(SettingsFolder, TheShippedFilesAreFoundInTheInstalledOrTheBuildTreesLayout)
{
    struct TCase
    {
        const char* Name;
        QStringList Folders;        // made below the root
        // Data is empty in the build tree layouts, so the expected data folder is the root itself
        // and the default settings are root + "default_settings/".
        QString Data, Helpers, Lib; // expected, relative to the root
    };
    // What decides is share/velmor/default_settings, not share/velmor. In the third case
    // share/velmor exists without it, so the paths must equal those of the plain build tree.
    const TCase cases[] = {
        {"installed",
         {"bin", "share/velmor/default_settings"},
         "share/velmor/",
         "share/velmor/scripts/",
         "lib/velmor/"},
        {"build tree", {"bin", "default_settings"}, "", "bin/", "lib/"},
        // A share/velmor left without its settings is no installation.
        {"stray share folder", {"bin", "default_settings", "share/velmor"}, "", "bin/", "lib/"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString root = dir.path() + "/";
        for (const QString& folder : c.Folders)
            ASSERT_TRUE(QDir().mkpath(root + folder));
        TAppPaths paths;
        // This is the one input; the other fields are filled in from it and from what exists on
        // disk. Folder paths carry a trailing slash, as the expected values below do.
        paths.ProgramFolder = root + "bin/";
        LocateShippedFiles(paths);
        EXPECT_EQ(paths.DataFolder, root + c.Data);
        EXPECT_EQ(paths.HelperFolder, root + c.Helpers);
        EXPECT_EQ(paths.LibFolder, root + c.Lib);
        EXPECT_EQ(paths.DefaultSettingsFolder, root + c.Data + "default_settings/");
        EXPECT_EQ(paths.GlobalPluginsFolder, root + c.Data + "plugins/");
        EXPECT_EQ(paths.EmbeddedInterpreterFolder, root + c.Data + "internal_python/");
    }
}

TEST(StringLists, WritingErasesTheSectionFirst)
{
    TMemIniFile ini;
    // The old section is longer than the new list and holds a foreign key. Had the write only
    // replaced keys, "3=old", "4=older" and "extra" would survive next to the new Count=3.
    ini.SetStrings({"[list]", "Count=5", "0=a", "3=old", "4=older", "extra=kept?"});
    IniWriteStringList(ini, "list", {"x", "y", "z"});
    EXPECT_EQ(ini.ReadSectionValues("list"), QStringList({"Count=3", "0=x", "1=y", "2=z"}));
}

// A count that is missing or wrong raises EStringListError, but only after the list has been
// filled with the entries found, so a caller may catch the error and go on with the list.
TEST(StringLists, ReadingKeepsTheEntriesThereAndReportsADamagedCount)
{
    // The count may shorten the list but not lengthen it: " 1 " is trimmed to 1 and drops "b"
    // silently, whereas 3 with two entries is an error. The upper limit is 65536, so 2147483647 is
    // refused although it fits an int, and the last case does not even fit 64 bits.
    const struct
    {
        const char* Count; // nullptr: no "Count" key
        QStringList Expected;
        const char* Error; // nullptr: none
    } cases[] = {
        {"2", {"a", "b"}, nullptr},
        {" 1 ", {"a"}, nullptr}, // the count bounds the list
        {nullptr, {"a", "b"}, "the count is missing; the entries found (2) are kept"},
        {"3", {"a", "b"}, "the count is 3 but only 2 entries are there"},
        {"-4", {"a", "b"}, "the count \"-4\" is not a number from 0 to 65536"},
        {"abc", {"a", "b"}, "the count \"abc\" is not a number"},
        {"2147483647", {"a", "b"}, "the count \"2147483647\" is not a number"},
        {"99999999999999999999", {"a", "b"}, "is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Count ? c.Count : "none");
        TMemIniFile ini;
        QStringList lines{"[list]", "0=a", "1=b"};
        // Position 1 is directly below the section header; at position 0 the key would stand
        // outside [list].
        if (c.Count)
            lines.insert(1, QString("Count=%1").arg(c.Count));
        ini.SetStrings(lines);
        // The old content must be replaced on both paths, with and without an error.
        QStringList list{"stale"};
        if (c.Error) {
            // A plain try block is used because the message is examined as well; EXPECT_THROW
            // would only check the type.
            try {
                IniReadStringList(ini, "list", list);
                ADD_FAILURE() << "no error raised";
            } catch (const EStringListError& e) {
                // The prefix names the source of the section. This INI was filled from strings,
                // hence "INI text"; lists read from a settings file carry its name instead, such
                // as "history.ini [History]".
                EXPECT_TRUE(e.Message().startsWith("INI text [list]: "))
                    << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(c.Error)) << e.Message().toStdString();
            }
        } else {
            EXPECT_NO_THROW(IniReadStringList(ini, "list", list));
        }
        // Checked outside the branches on purpose: the entries must be there even when the call
        // threw.
        EXPECT_EQ(list, c.Expected);
    }
}

TEST(StringLists, EntriesAreReadInTheOrderOfTheirNumbersSkippingGapsAndOtherKeys)
{
    TMemIniFile ini;
    // The keys are out of order to show that sorting is by number: 0, 2, 3, 10. Sorting as text
    // would put 10 before 2. "01" and "-1" do not count as indexes, and the gaps at 1 and 4 to 9
    // are not padded with empty entries.
    ini.SetStrings({"[list]", "Count=x", "10=k", "2=c", "0=a", "01=not an index", "-1=neither",
                    "name=neither", "3="});
    QStringList list;
    EXPECT_THROW(IniReadStringList(ini, "list", list), EStringListError);
    // An empty entry that is there is an entry.
    EXPECT_EQ(list, QStringList({"a", "c", "", "k"}));
    // A missing section is an empty list, and so is one without entries or count.
    for (const QStringList& lines : {QStringList(), QStringList({"[list]", "other=1"})}) {
        ini.SetStrings(lines);
        // The list still holds four entries on the first pass, so this also shows that it is
        // cleared. A missing count is an error only when there are entries it should have counted.
        EXPECT_NO_THROW(IniReadStringList(ini, "list", list));
        EXPECT_TRUE(list.isEmpty());
    }
}

// Follows damaged counts through the whole cycle: three different load steps report them, the
// entries survive, and saving repairs the count.
TEST(Settings, ADamagedListCountIsReportedItsEntriesKeptAndWrittenBackWithoutPadding)
{
    TCoreTestHome home;
    // Taking this count at its word would mean a list of two billion entries, or as many padding
    // lines on saving.
    home.WriteSettingsFile("settings.ini",
                           "[plugins.DisabledPlugins]\nCount=2147483647\n0=django\n1=pep8\n");
    home.WriteSettingsFile("history.ini", "[General]\n"
                                          "sessions.LastActiveDocument=/src/b.py\n"
                                          "[History]\nCount=many\n0=/src/a.py\n1=/src/b.py\n"
                                          "[sessions.LastLoadedFiles]\nCount=?\n0=/src/b.py\n");
    RunUnitStartup();
    // The editor service keeps the recent files from its initialisation on.
    TServiceManager::InitializeServices();
    AppOptions->LoadFromDisk();
    const QString errors = AppOptions->LoadErrors();
    // Each load step adds one line that names the step, the file and the section, ended by \r\n.
    // The check uses contains, so the order of the steps is left open.
    for (const char* expected :
         {"Error loading plugin options: settings.ini [plugins.DisabledPlugins]: the count "
          "\"2147483647\" is not a number from 0 to 65536; the entries found (2) are kept\r\n",
          "Error loading TEditorService service settings: history.ini [History]: the count "
          "\"many\" is not a number from 0 to 65536; the entries found (2) are kept\r\n",
          "Error loading sessions options: history.ini [sessions.LastLoadedFiles]: the count "
          "\"?\" is not a number from 0 to 65536; the entries found (1) are kept\r\n"})
        EXPECT_TRUE(errors.contains(expected)) << errors.toStdString();
    EXPECT_EQ(AppOptions->PluginOptions()->DisabledPluginNames, QStringList({"django", "pep8"}));
    EXPECT_EQ(EditorService->History()->Items(), QStringList({"/src/a.py", "/src/b.py"}));
    EXPECT_EQ(AppOptions->SessionOptions()->LastLoadedFiles(), QStringList({"/src/b.py"}));
    // The rest of the group still loaded.
    EXPECT_EQ(AppOptions->SessionOptions()->LastActiveDocument(), "/src/b.py");

    ASSERT_TRUE(AppOptions->SaveToDisk()) << AppOptions->SaveErrors().toStdString();
    // Read from disk again, so that the check covers what was written and not what AppOptions
    // holds in memory. The count is now the number of entries kept, 2.
    const TMemIniFile main(home.SettingsFolder() + "settings.ini");
    EXPECT_EQ(main.ReadSectionValues("plugins.DisabledPlugins"),
              QStringList({"Count=2", "0=django", "1=pep8"}));
    const TMemIniFile history(home.SettingsFolder() + "history.ini");
    EXPECT_EQ(history.ReadSectionValues("History"),
              QStringList({"Count=2", "0=/src/a.py", "1=/src/b.py"}));
}

// Changes the options, saves them, checks the raw keys in the files, then starts up a second time
// in the same home and checks that the values return.
TEST(Settings, SaveWritesEveryKeyAndTheNextRunReadsThemBack)
{
    TCoreTestHome home;
    RunUnitStartup();
    TAppOptions& o = *AppOptions;
    o.LoadFromDisk();
    // With no ping stored yet the date is yesterday. The test does not assign it, yet the saved
    // file below must hold today's date.
    EXPECT_EQ(o.LastPingDate, QDate::currentDate().addDays(-1));
    o.DefProjectsDir = "/work/projects/";
    o.HideRibbon = false;
    o.CodeExplorerOptions()->Showlines = false;
    o.CodeExplorerOptions()->ToggleOnDoubleClick = false;
    TCodeServiceOptions& cs = *o.CodeServiceOptions();
    // The numbers set here and below all differ (1234, 567, 11, 22), so two keys swapped between
    // fields would show up.
    cs.UseTab = cs.UseEnter = cs.PutParenthesisAfterMethods = cs.LimitToMatchedText = false;
    cs.ShowMethodSignature = cs.AutoTrigger = cs.EnableCodeHints = false;
    cs.AutoTriggerInterval = 1234;
    cs.CodeHintPopupDelay = 567;
    o.SessionOptions()->AllowSingleInstance = false;
    o.EditorOptions()->IdleAfterModifyDelay = 11;
    o.EditorOptions()->IdleAfterCaretPosChangedDelay = 22;
    o.PluginOptions()->DisabledPluginNames = QStringList{"django", "pep8"};
    ASSERT_TRUE(o.SaveToDisk()) << o.SaveErrors().toStdString();

    const TMemIniFile main(home.SettingsFolder() + "settings.ini");
    // Key names are part of the file format and do not always match the fields: Showlines is
    // stored as "structurepane.ShowLines" and CodeHintPopupDelay as
    // "codecompletion.CodeHintHoverDelay". Booleans are written as 0 or 1.
    const struct
    {
        const char* Key;
        QString Value;
    } keys[] = {
        {"options.version", "1.0"},
        {"general.DefaultProjectDir", "/work/projects/"},
        {"general.HideRibbon", "0"},
        {"general.LastPingDate", QDate::currentDate().toString(Qt::ISODate)},
        {"structurepane.ToggleOnDoubleClick", "0"},
        {"structurepane.ShowLines", "0"},
        {"codecompletion.UseTab", "0"},
        {"codecompletion.UseEnter", "0"},
        {"codecompletion.PutParenthesisAfterMethods", "0"},
        {"codecompletion.LimitToMatchedText", "0"},
        {"codecompletion.ShowMethodSignature", "0"},
        {"codecompletion.AutoTrigger", "0"},
        {"codecompletion.AutoTriggerInterval", "1234"},
        {"codecompletion.EnableCodeHints", "0"},
        {"codecompletion.CodeHintHoverDelay", "567"},
        {"sessions.AllowSingleInstance", "0"},
        {"editor.IdleAfterModifyDelay", "11"},
        {"editor.IdleAfterCaretPosChangedDelay", "22"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(Read(main, k.Key), k.Value) << k.Key;
    EXPECT_EQ(main.ReadSectionValues("plugins.DisabledPlugins"),
              QStringList({"Count=2", "0=django", "1=pep8"}));
    const TMemIniFile history(home.SettingsFolder() + "history.ini");
    // The empty string, rather than "<missing>", means that the keys are written even when no
    // project or document was open.
    EXPECT_EQ(Read(history, "sessions.LastLoadedProject"), "");
    EXPECT_EQ(Read(history, "sessions.LastActiveDocument"), "");
    // The default of -1 tells an absent Count from a written 0.
    EXPECT_EQ(history.ReadInteger("sessions.LastLoadedFiles", "Count", -1), 0);

    // A new run reads the same values back.
    FreeServiceManager();
    // The first run's services are released before this second startup. The home stays the same,
    // so the new run finds the files just saved.
    RunUnitStartup();
    AppOptions->LoadFromDisk();
    // Bound anew instead of reusing o, which refers to the object AppOptions pointed to in the
    // first run.
    TAppOptions& n = *AppOptions;
    EXPECT_TRUE(n.LoadErrors().isEmpty()) << n.LoadErrors().toStdString();
    EXPECT_EQ(n.DefProjectsDir, "/work/projects/");
    // Loading also passes the project folder on to AppPaths.
    EXPECT_EQ(AppPaths.DefaultProjectsFolder, "/work/projects/");
    EXPECT_FALSE(n.HideRibbon);
    EXPECT_EQ(n.LastPingDate, QDate::currentDate());
    EXPECT_FALSE(n.CodeExplorerOptions()->Showlines);
    EXPECT_FALSE(n.CodeExplorerOptions()->ToggleOnDoubleClick);
    EXPECT_FALSE(n.CodeServiceOptions()->UseTab);
    EXPECT_FALSE(n.CodeServiceOptions()->ShowMethodSignature);
    EXPECT_EQ(n.CodeServiceOptions()->AutoTriggerInterval, 1234);
    EXPECT_EQ(n.CodeServiceOptions()->CodeHintPopupDelay, 567);
    EXPECT_FALSE(n.SessionOptions()->AllowSingleInstance);
    EXPECT_EQ(n.EditorOptions()->IdleAfterModifyDelay, 11);
    EXPECT_EQ(n.EditorOptions()->IdleAfterCaretPosChangedDelay, 22);
    EXPECT_EQ(n.PluginOptions()->DisabledPluginNames, QStringList({"django", "pep8"}));
}

// Saving must merge into the existing content. Keys, whole sections and comments that the options
// do not handle have to come through a load and save unchanged.
TEST(Settings, KeysOfOtherOwnersSurviveLoadAndSave)
{
    TCoreTestHome home;
    home.WriteSettingsFile("settings.ini", "; hand-written\n"
                                           "[General]\n"
                                           "shortcuts.scheme=Emacs\n"
                                           "themes.current=Dark Blue\n"
                                           "debugger.Port=6000\n"
                                           "[editor.memooptions]\n"
                                           "TabWidth=2\n");
    home.WriteSettingsFile("history.ini", "[History]\nCount=1\n0=/src/a.py\n"
                                          "[LastPositions]\n/src/a.py=4,7\n");
    RunUnitStartup();
    AppOptions->LoadFromDisk();
    ASSERT_TRUE(AppOptions->SaveToDisk());
    const TMemIniFile main(home.SettingsFolder() + "settings.ini");
    EXPECT_EQ(Read(main, "shortcuts.scheme"), "Emacs");
    EXPECT_EQ(Read(main, "themes.current"), "Dark Blue");
    EXPECT_EQ(Read(main, "debugger.Port"), "6000");
    EXPECT_EQ(main.ReadString("editor.memooptions", "TabWidth", ""), "2");
    // Even the comment above the first section keeps its place at the top of the file.
    EXPECT_TRUE(home.ReadSettingsFile("settings.ini").startsWith("; hand-written\n"));
    const TMemIniFile history(home.SettingsFolder() + "history.ini");
    EXPECT_EQ(history.ReadString("History", "0", ""), "/src/a.py");
    EXPECT_EQ(history.ReadString("LastPositions", "/src/a.py", ""), "4,7");
}

TEST(Settings, EveryFailingLoadStepIsReportedAndTheOthersStillLoad)
{
    // Locals are destroyed in reverse order, so the log has to be declared before the home.
    QStringList log; // outlives the tracers
    TCoreTestHome home;
    home.WriteSettingsFile("settings.ini", "[General]\ncodecompletion.AutoTriggerInterval=42\n");
    RunUnitStartup();
    bool loadingSeen = false;
    // The failing tracer is registered first, so the log entry of the second one proves that the
    // loop went on after the exception.
    TTracerService* a = AddTracer("TBrokenService", log);
    a->RaiseIn = "LoadSettings";
    a->RaiseMessage = "bad keymap";
    AddTracer("TSecondService", log)->OnStep = [&loadingSeen](const QString&) {
        loadingSeen = AppOptions->IsInLoadingState();
    };
    AppOptions->LoadFromDisk();
    // Compared as a whole, which also shows that no other step failed.
    EXPECT_EQ(AppOptions->LoadErrors(),
              "Error loading TBrokenService service settings: bad keymap\r\n");
    EXPECT_TRUE(log.contains("TSecondService.LoadSettings"));
    EXPECT_TRUE(loadingSeen);
    // The loading state must be cleared even though a step threw.
    EXPECT_FALSE(AppOptions->IsInLoadingState());
    // The value comes from settings.ini, so the options themselves loaded in spite of the broken
    // service.
    EXPECT_EQ(AppOptions->CodeServiceOptions()->AutoTriggerInterval, 42);
}

TEST(Settings, EveryFailingSaveStepIsListedAndTheFilesAreStillWritten)
{
    QStringList log; // outlives the tracers
    TCoreTestHome home;
    RunUnitStartup();
    for (const char* name : {"TFirstService", "TSecondService"}) {
        // The message contains the service's name, so each error line can be matched to the
        // service that raised it.
        TTracerService* t = AddTracer(name, log);
        t->RaiseIn = "SaveSettings";
        t->RaiseMessage = QString("%1 refused").arg(name);
    }
    AppOptions->LoadFromDisk();
    AppOptions->HideRibbon = false;
    TTestPrompts prompts;
    // The answer is queued before the save, because SaveToDisk shows its error dialog before it
    // returns.
    prompts.Answer(mrOk);
    EXPECT_FALSE(AppOptions->SaveToDisk());
    EXPECT_EQ(AppOptions->SaveErrors(),
              "Error saving TFirstService service settings: TFirstService refused\r\n"
              "Error saving TSecondService service settings: TSecondService refused\r\n");
    // One error dialog lists every failed step in its details.
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests()[0].Title, "Error");
    EXPECT_TRUE(prompts.Requests()[0].Text.startsWith(
        "Couldn't save settings! \r\nBe sure you have write permission to files of directory '" +
        home.SettingsFolder() + "'."));
    EXPECT_TRUE(prompts.Requests()[0].Text.endsWith(AppOptions->SaveErrors()));
    // Both services refused, but the changed option reached the disk: failing steps are collected
    // and do not stop the files from being written.
    const TMemIniFile main(home.SettingsFolder() + "settings.ini");
    EXPECT_EQ(Read(main, "general.HideRibbon"), "0");
    EXPECT_TRUE(QFileInfo::exists(home.SettingsFolder() + "history.ini"));
}

TEST(Settings, TheRibbonIsMinimisedAsTheSettingSaysAndTheUsersChoiceIsSaved)
{
    TCoreTestHome home;
    home.WriteSettingsFile("settings.ini", "[General]\ngeneral.HideRibbon=1\n");
    RunUnitStartup();
    RibbonBar ribbon;
    // The ribbon has to be attached before loading, as LoadFromDisk is what minimises it.
    AppOptions->SetRibbon(&ribbon);
    AppOptions->LoadFromDisk();
    EXPECT_TRUE(ribbon.IsMinimized());

    // The user restores it with its own button; that is what the next start shows.
    ribbon.MinimizeButton()->click();
    EXPECT_FALSE(ribbon.IsMinimized());
    TTestPrompts prompts;
    ASSERT_TRUE(AppOptions->SaveToDisk());
    // The saved value follows the ribbon's present state: the file said 1 at the start and says 0
    // after the click, with no option assigned by the test.
    EXPECT_EQ(Read(TMemIniFile(home.SettingsFolder() + "settings.ini"), "general.HideRibbon"), "0");
    // The options dialog's OK applies the options again; the ribbon stays as the user left it.
    AppOptions->Apply();
    EXPECT_FALSE(ribbon.IsMinimized());
    // The ribbon is a local of this test, so it is detached before it goes out of scope.
    AppOptions->SetRibbon(nullptr);
}

// The two files are saved independently: a failure on settings.ini is reported, and history.ini is
// written all the same.
TEST(Settings, AMainFileThatCannotBeWrittenDoesNotCostTheHistory)
{
    TCoreTestHome home;
    RunUnitStartup();
    // A folder where the file should be: refused by the atomic writer, even for root.
    ASSERT_TRUE(QDir().mkpath(home.SettingsFolder() + "settings.ini"));
    AppOptions->HistoryIni()->WriteString("General", "sessions.LastLoadedProject", "/p/");
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    EXPECT_FALSE(AppOptions->SaveToDisk());
    EXPECT_TRUE(AppOptions->SaveErrors().startsWith("Error saving settings.ini: "));
    // Each error ends in one \r\n, so a count of 1 means that exactly one step failed.
    EXPECT_EQ(AppOptions->SaveErrors().count("\r\n"), 1);
    EXPECT_TRUE(home.ReadSettingsFile("history.ini").contains("[General]"));
}

TEST(Settings, ASettingsFolderThatCannotBeMadeIsReportedAndTheIDEGoesOn)
{
    TCoreTestHome home;
    // The folder's parent is a plain file.
    QDir().mkpath(home.Root() + "/config");
    // No folder can be created below a plain file, so the settings folder stays missing whatever
    // rights the user running the test has.
    QFile blocker(home.Root() + "/config/velmor");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunUnitStartup();
    AppOptions->LoadFromDisk();
    // Files that do not exist are no load error; the trouble is first reported on saving, once for
    // each file.
    EXPECT_TRUE(AppOptions->LoadErrors().isEmpty());
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    EXPECT_FALSE(AppOptions->SaveToDisk());
    EXPECT_TRUE(AppOptions->SaveErrors().contains("Error saving settings.ini: "));
    EXPECT_TRUE(AppOptions->SaveErrors().contains("Error saving history.ini: "));
}

// A file that cannot be decoded is left alone while loading. The first save moves its content to a
// free ".unreadable" name and then writes a new file.
TEST(Settings, AnUnreadableFileIsReportedKeptAsideAndNeverOverwritten)
{
    for (const char* name : {"settings.ini", "history.ini"}) {
        SCOPED_TRACE(name);
        TCoreTestHome home;
        home.WriteSettingsFile(name, InvalidUtf8);
        // The plain ".unreadable" name is already taken, so the copy must go to ".unreadable.1"
        // and the older one must stay untouched.
        home.WriteSettingsFile(QString(name) + ".unreadable", "an older one");
        ASSERT_NO_THROW(RunUnitStartup());
        AppOptions->LoadFromDisk();
        EXPECT_TRUE(AppOptions->LoadErrors().startsWith(QString("Error loading %1: ").arg(name)))
            << AppOptions->LoadErrors().toStdString();
        EXPECT_TRUE(AppOptions->LoadErrors().contains("not valid UTF-8"));
        // Nothing was written while loading.
        EXPECT_EQ(home.ReadSettingsFile(name), InvalidUtf8);

        ASSERT_TRUE(AppOptions->SaveToDisk()) << AppOptions->SaveErrors().toStdString();
        EXPECT_EQ(home.ReadSettingsFile(QString(name) + ".unreadable"), "an older one");
        EXPECT_EQ(home.ReadSettingsFile(QString(name) + ".unreadable.1"), InvalidUtf8);
        EXPECT_TRUE(home.ReadSettingsFile(name).contains("[General]"));
        // Only the first save keeps it aside.
        ASSERT_TRUE(AppOptions->SaveToDisk());
        // By now the file is the valid one written by the first save, so another copy would be
        // wrong.
        EXPECT_FALSE(QFileInfo::exists(home.SettingsFolder() + name + ".unreadable.2"));
    }
}

TEST(SingleInstance, WithoutTheKeyOnDiskThereIsNoHandOver)
{
    // No file content, the key switched off, and bytes that are not UTF-8: each must count as "not
    // allowed" and not as an error that stops the start.
    const struct
    {
        const char* Content;
    } cases[] = {{""}, {"[General]\nsessions.AllowSingleInstance=0\n"}, {"\xff\xfe"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Content);
        TCoreTestHome home;
        home.WriteSettingsFile("settings.ini", c.Content);
        RunUnitStartup();
        // False tells the caller to go on starting. LoadFromDisk has not run, so the decision
        // cannot depend on loaded options.
        EXPECT_FALSE(TAppOptions::HandleSingleInstance({"a.py"}));
    }
}

TEST(SingleInstance, WithTheKeyButNoRunningInstanceThisOneStarts)
{
    TCoreTestHome home;
    home.WriteSettingsFile("settings.ini", "[General]\nsessions.AllowSingleInstance=1\n");
    RunUnitStartup();
    // The key permits a hand-over, but nobody listens on the socket, so the process starts
    // normally and without a question.
    EXPECT_FALSE(TAppOptions::HandleSingleInstance({"a.py"}));
}

TEST(SingleInstance, AnInstanceThatDoesNotAnswerInTimeLetsTheUserChoose)
{
    TCoreTestHome home;
    home.WriteSettingsFile("settings.ini", "[General]\nsessions.AllowSingleInstance=1\n");
    RunUnitStartup();
    // An instance that listens and never answers: its socket takes connections into its queue,
    // and nobody reads them.
    const QByteArray path =
        QFile::encodeName(InstanceSocketPath(TAppOptions::InstanceServerName()));
    ASSERT_FALSE(path.isEmpty());
    ::unlink(path.constData());
    // The path was unlinked first because bind fails when a file of that name already exists.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array. The strict comparison leaves room for the terminating zero,
    // which the zero-initialised addr supplies after the memcpy.
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    // HandOverAnswerMs is static and outlives the test, so it is restored here. The guard also
    // runs when a later ASSERT returns early, which keeps the socket and the short wait away from
    // other tests.
    const auto cleanUp = qScopeGuard([&] {
        ::close(listener);
        ::unlink(path.constData());
        TAppOptions::HandOverAnswerMs = DefaultHandOverAnswerMs;
    });
    // Shortens the wait, which is gone through once for each of the two answers below.
    TAppOptions::HandOverAnswerMs = 300;

    for (const TModalResult choice : {mrYes, mrNo}) {
        SCOPED_TRACE(choice);
        TTestPrompts prompts;
        prompts.Answer(choice);
        // A second window (false), or the end of this process (true).
        EXPECT_EQ(TAppOptions::HandleSingleInstance({"a.py"}), choice == mrNo);
        ASSERT_EQ(prompts.Requests().size(), 1);
        EXPECT_EQ(prompts.Requests()[0].Title, "Velmor Is Already Running");
        EXPECT_TRUE(prompts.Requests()[0].Text.startsWith(
            "Another Velmor window runs with the same settings, but it did not answer in time"));
        // Dismissing the dialog with Escape counts as No, which ends this process instead of
        // opening a second window.
        EXPECT_EQ(prompts.Requests()[0].Escape, mrNo);
    }
}

namespace {
using EditorOptionsApply = EditorFixture;
}

// The editor options go from settings.ini into the open editors and new ones, and back.
TEST_F(EditorOptionsApply, LoadedOptionsReachOpenEditorsAndNewOnesAndAreSavedBack)
{
    TCoreEditorControl* open = OpenFile("a.txt", "")->Memo();
    // The values go into the INI object in memory, not into the file. LoadFromDisk is expected to
    // take the editor options from that object.
    TMemIniFile& main = *AppOptions->MainIni();
    main.WriteString("editor.memooptions", "TabWidth", "2");
    main.WriteString("editor.memooptions", "SmartTabs", "0");
    main.WriteString("editor.memooptions", "Gutter_ShowLineNumbers", "0");
    AppOptions->LoadFromDisk();
    EXPECT_TRUE(AppOptions->LoadErrors().isEmpty()) << AppOptions->LoadErrors().toStdString();

    // Opened after the load, while the first editor was open before it, so the loop covers both
    // ways the options reach an editor.
    TCoreEditorControl* later = OpenFile("b.txt", "")->Memo();
    for (TCoreEditorControl* memo : {open, later}) {
        EXPECT_EQ(memo->tabWidth(), 2);
        // Margin 1 shows the line numbers; width 0 means hidden, as Gutter_ShowLineNumbers=0 asks.
        EXPECT_EQ(memo->marginWidth(1), 0);
        QTest::keyClick(memo, Qt::Key_Tab);
        // Both files are empty, so the text is just what the Tab key inserted: two spaces for a
        // TabWidth of 2.
        EXPECT_EQ(memo->AllText(), "  ");
    }

    TceCommonOptions& options = *AppOptions->EditorOptions()->CommonMemoOptions();
    options.SetRightEdge(99);
    AppOptions->Apply();
    // Setting the option alone changes no editor; Apply hands it on. The column is asked of
    // Scintilla itself to show that it arrived in the widget.
    EXPECT_EQ(open->SendScintilla(QsciScintillaBase::SCI_GETEDGECOLUMN), 99);
    ASSERT_TRUE(AppOptions->SaveToDisk());
    const TMemIniFile saved(home.SettingsFolder() + "settings.ini");
    // AutoIndent was not touched by the test: options left at their default are saved too.
    for (const auto& [key, value] : {std::pair{"TabWidth", "2"}, std::pair{"SmartTabs", "0"},
                                     std::pair{"Gutter_ShowLineNumbers", "0"},
                                     std::pair{"RightEdge", "99"}, std::pair{"AutoIndent", "1"}})
        EXPECT_EQ(saved.ReadString("editor.memooptions", key, "<missing>"), value) << key;
}

TEST_F(EditorOptionsApply, ABadEditorOptionIsReportedAndTheHistoryStillLoads)
{
    AppOptions->HistoryIni()->WriteString("History", "Count", "1");
    AppOptions->HistoryIni()->WriteString("History", "0", "/src/a.py");
    // No such colour name exists, so reading this option must fail.
    AppOptions->MainIni()->WriteString("editor.memooptions", "DefaultColor", "clPaleMauve");
    AppOptions->LoadFromDisk();
    EXPECT_TRUE(AppOptions->LoadErrors().contains("DefaultColor: 'clPaleMauve'"))
        << AppOptions->LoadErrors().toStdString();
    // The bad value is dropped and the colour stays white, while the recent files below are loaded
    // as usual.
    EXPECT_EQ(AppOptions->EditorOptions()->CommonMemoOptions()->DefaultColor(), clWhite);
    EXPECT_EQ(EditorService->History()->Items(), QStringList({"/src/a.py"}));
}
