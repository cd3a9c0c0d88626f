// The recent-files history, fed by real documents through the editor service.
#include "EditorTestSupport.h"

#include "Platform/TMemIniFile.h"

#include <QDir>

namespace {

// Checks the order, the announcements and the storage of the recent-files list, filled by opening
// real documents or by adding paths directly. SetUp switches on the logging of list changes, which
// the shared observer otherwise leaves out. Tests clear that log just before the step they look at
// and then count the announcements, because the documents opened beforehand cause some too.
class History : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        events.LogMRU = true;
    }

    TIDEHistory& Items() const { return *EditorService->History(); }
    // Counts log lines equal to the bare event name, so the announcement must carry no page and no
    // data to be counted.
    int MRUChanges() const { return int(events.Log.count("eetMRUChange")); }
};

} // namespace

TEST_F(History, OpenedFilesGoToTheEndOnceEachAndActivatingOneChangesNothing)
{
    const TBufferPage* x = OpenFile("x.py");
    OpenFile("y.py");
    // Closed so that the next call really opens the file again: x.py then moves from first to last
    // place and is not listed twice.
    Host()->ClosePage(const_cast<TBufferPage*>(x), false, true);
    OpenFile("x.py");
    EXPECT_EQ(Items().Items(), QStringList({dir.filePath("y.py"), dir.filePath("x.py")}));
    // Names differing in case are two files.
    OpenFile("X.py");
    EXPECT_EQ(Items().Count(), 3);
    events.Log.clear();
    // y.py is still open, so this only activates its page. The list neither changes its order nor
    // announces anything.
    EditorService->Open(dir.filePath("y.py"), TOpenOptions());
    EXPECT_EQ(MRUChanges(), 0);
    EXPECT_EQ(Items().GetItem(0), dir.filePath("y.py"));
}

TEST_F(History, TheChangeIsAnnouncedAfterEveryOtherObserverHeardOfTheOpen)
{
    events.Log.clear();
    OpenFile("a.py");
    // The list changes after the observers heard of the opened document but before the page is
    // announced as active.
    EXPECT_EQ(events.Log, QStringList({"eetDocumentOpening [a.py]", "eetDocumentOpened a.py",
                                       "eetMRUChange", "eetActiveDocumentChanged a.py"}));
}

TEST_F(History, ARenamedFileKeepsItsPlaceUnderTheNewName)
{
    OpenFile("a.py");
    OpenFile("b.py");
    OpenFile("c.py");
    events.Log.clear();
    EditorService->FixBufferRenaming(dir.filePath("a.py"), dir.filePath("Z.py"));
    EXPECT_EQ(Items().Items(),
              QStringList({dir.filePath("Z.py"), dir.filePath("b.py"), dir.filePath("c.py")}));
    EXPECT_EQ(MRUChanges(), 1);
    // Renamed onto a listed name: one entry is left for the file.
    EditorService->FixBufferRenaming(dir.filePath("Z.py"), dir.filePath("c.py"));
    EXPECT_EQ(Items().Items(), QStringList({dir.filePath("c.py"), dir.filePath("b.py")}));
    events.Log.clear();
    // A name that is not in the list changes nothing and so is not announced.
    EditorService->FixBufferRenaming(dir.filePath("none.py"), dir.filePath("other.py"));
    EXPECT_EQ(MRUChanges(), 0);
}

TEST_F(History, OnlyNewUnsavedBuffersLeaveTheListWhenClosed)
{
    OpenFile("real.py");
    TBufferPage* page = EditorService->NewDocument("Module%.py", true, QString());
    // An unmodified page can be closed without a question about saving.
    page->SetModified(false);
    // Copied now, because the page does not outlive the closing.
    const QString name = page->FileName();
    ASSERT_TRUE(Items().Items().contains(name));
    EXPECT_TRUE(EditorService->CloseAllPages());
    EXPECT_EQ(Items().Items(), QStringList({dir.filePath("real.py")}));
}

TEST_F(History, RemoveObseleteKeepsFilesAndFoldersThatExist)
{
    const QString gone = Write("gone.py");
    const QString here = Write("here.py");
    QDir(dir.path()).mkdir("proj");
    // The slash at the end marks an entry as a folder; GetProjectsInHistory below picks out just
    // that one.
    for (const QString& path : {gone, here, dir.filePath("proj") + "/"})
        Items().Add(path);
    QFile::remove(gone);
    events.Log.clear();
    Items().RemoveObselete();
    EXPECT_EQ(Items().Items(), QStringList({here, dir.filePath("proj") + "/"}));
    EXPECT_EQ(MRUChanges(), 1);
    // The list passed in is added to, not replaced, so "kept" stays in front.
    QStringList projects{"kept"};
    Items().GetProjectsInHistory(projects);
    EXPECT_EQ(projects, QStringList({"kept", dir.filePath("proj") + "/"}));
}

TEST_F(History, EachChangeOfTheListIsAnnouncedOnce)
{
    Items().Add("/a.py");
    Items().Add("/b.py");
    // The cases run in this order on one list: a third entry is added, one deleted, then all
    // cleared. Each step is announced once, even a clean-up that removes nothing.
    const struct
    {
        const char* Name;
        std::function<void()> Act;
    } cases[] = {
        {"Add", [&] { Items().Add("/c.py"); }},
        {"Delete", [&] { Items().Delete(0); }},
        {"Clear", [&] { Items().Clear(); }},
        {"Load", [&] { Items().Load(*AppOptions->HistoryIni()); }},
        {"RemoveObselete with nothing to remove", [&] { Items().RemoveObselete(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        events.Log.clear();
        c.Act();
        EXPECT_EQ(MRUChanges(), 1);
    }
    EXPECT_THROW(Items().Delete(5), EListError);
}

TEST_F(History, SurvivesARestartInHistoryIni)
{
    OpenFile("a.py");
    Items().Add(dir.filePath("proj") + "/");
    ASSERT_TRUE(AppOptions->SaveToDisk());
    // A separate reader on the saved file, so the values come from the disk and not from the
    // options in memory.
    const TMemIniFile ini(home.SettingsFolder() + "history.ini");
    EXPECT_EQ(ini.ReadString("History", "Count", ""), "2");
    EXPECT_EQ(ini.ReadString("History", "0", ""), dir.filePath("a.py"));
    EXPECT_EQ(ini.ReadString("History", "1", ""), dir.filePath("proj") + "/");

    // Emptied first, so that the entries found after loading can only come from the file.
    Items().Clear();
    AppOptions->LoadFromDisk();
    EXPECT_EQ(Items().Items(), QStringList({dir.filePath("a.py"), dir.filePath("proj") + "/"}));
}

TEST_F(History, ADamagedSectionStillListsAndAnnouncesTheEntriesItHolds)
{
    TMemIniFile ini;
    ini.SetStrings({"[History]", "Count=not a number", "0=/a.py", "1=/b.py"});
    events.Log.clear();
    // The unreadable count still raises its error, but only after the entries 0 and 1 were taken
    // in and announced once.
    EXPECT_THROW(Items().Load(ini), EStringListError);
    EXPECT_EQ(Items().Items(), QStringList({"/a.py", "/b.py"}));
    EXPECT_EQ(MRUChanges(), 1);
}
