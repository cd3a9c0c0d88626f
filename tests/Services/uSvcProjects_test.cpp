// The project service on real folders: opening, the close questions, the events and their
// observers, renames, and the watcher on real inotify.
#include "Debugger/uSvcDebugger.h"
#include "Editor/CoreEditorAdapter.h"
#include "Services/ProjectTestSupport.h"
#include "Services/ProjectUtils.h"
#include "Services/uProjectFileTracker.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using Projects = ProjectFixture;

namespace {

// Only the fixed beginning of the message. What follows depends on how the save failed, so the
// tests compare with startsWith and leave the rest open.
const char* const SaveError = "Error while saving project settings!\r\nDetails: ";

// Fails on whatever event it is told. The service writes the name from ClassName into its failure
// line, in parentheses before the exception text, which is why the override matters to the test
// that counts that line.
class TThrowingObserver : public TCustom_ProjectEventObserver
{
public:
    void OnProjectEvent(TIDEProject*, TProjectEventType, void*) override
    {
        throw Exception("boom");
    }
    QString ClassName() const override { return "TThrowingObserver"; }
};

// Makes the next saves fail: a file where the metadata folder should be.
void BlockMetadata(TIDEProject* aProject)
{
    // The folder has to go first, because a path that is a directory cannot be opened as a file
    // for writing.
    QDir(aProject->MetaPath()).removeRecursively();
    QFile f(aProject->MetaPath());
    // A fatal assertion leaves only this helper. The calling test would carry on, and then fail at
    // its own checks of the save error.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

// The first pass starts with a project open and asks aloud, the second starts with none and is
// silent. That gives two prompts (the close question, then the error) and after that none, while
// the error text reaches the output in both passes.
TEST_F(Projects, APathThatDoesNotExistIsReportedAndLeavesNoProject)
{
    MakeTree(Root(), {"a.py"});
    Open(Root());
    // Made after the first project is open, so its loaded event is not in the log and the final
    // comparison sees only what the failed loads caused.
    TProjectEventLog events;
    for (const bool silence : {false, true}) {
        SCOPED_TRACE(silence);
        const QString gone = dir.filePath("gone");
        const QString text = "Error loading project: Given path \"" + gone + "\" does not exist!";
        TTestPrompts prompts;
        // Answers are queued in the order the questions come: first whether to close the open
        // project, then the error message.
        if (ProjectService->ActiveProject())
            prompts.Answer(mrYes);
        if (!silence)
            prompts.Answer(mrOk);
        Open(gone, silence);
        EXPECT_EQ(ProjectService->ActiveProject(), nullptr);
        EXPECT_EQ(ProjectService->ProjectCount(), 0);
        EXPECT_EQ(prompts.Requests().size(), silence ? 0 : 2);
        if (!silence) {
            EXPECT_EQ(prompts.Requests().last().Text, text);
        }
        // The output is not cleared between the passes, so the count grows from 1 after the first
        // to 2 after the silent one.
        EXPECT_EQ(OutputText().count(text + "\r\n"), silence ? 2 : 1);
    }
    // The project open before was closed before the load began; the failed one raised nothing.
    EXPECT_EQ(events.Log, QStringList({"peProjectUnloading proj", "peProjectUnloaded -"}));
}

// A failed save asks again instead of blocking: mrYes to the close question, mrOk to the error,
// then mrYes or mrNo to closing without saving. At shut-down neither question comes; the error is
// shown once and the project closes regardless.
TEST_F(Projects, TheCloseQuestionDecidesAndAFailedSaveNeverKeepsAProjectForEver)
{
    const struct
    {
        const char* Name;
        bool SaveFails;
        bool AtShutDown;
        QList<TModalResult> Answers;
        bool Closed;
        int Prompts;
    } cases[] = {
        {"asked, cancelled", false, false, {mrNo}, false, 1},
        {"asked, closed", false, false, {mrYes}, true, 1},
        {"save fails, kept", true, false, {mrYes, mrOk, mrNo}, false, 3},
        {"save fails, closed unsaved", true, false, {mrYes, mrOk, mrYes}, true, 3},
        {"save fails at shut-down", true, true, {mrOk}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTree(Root(c.Name), {"a.py"});
        {
            // This block ends before the prompts of the case are made, so the number of requests
            // checked below covers the close and not the opening.
            TTestPrompts prompts;
            if (ProjectService->ActiveProject())
                prompts.Answer(mrYes);
            Open(Root(c.Name));
        }
        TIDEProject* p = ProjectService->ActiveProject();
        ASSERT_NE(p, nullptr);
        // Done only once the project is open, so that the load is not disturbed and the later save
        // is what fails.
        if (c.SaveFails)
            BlockMetadata(p);
        TProjectEventLog events;
        TTestPrompts prompts;
        for (const TModalResult answer : c.Answers)
            prompts.Answer(answer);
        const bool closed = c.AtShutDown ? ProjectService->CloseActiveProjectAtShutDown()
                                         : ProjectService->RequestCloseActiveProject();
        EXPECT_EQ(closed, c.Closed);
        EXPECT_EQ(ProjectService->ActiveProject() == nullptr, c.Closed);
        // Fatal, because the checks below index into the requests.
        ASSERT_EQ(prompts.Requests().size(), c.Prompts);
        if (!c.AtShutDown) {
            EXPECT_EQ(prompts.Requests().first().Text,
                      QString("Are you sure to close project '%1'?").arg(c.Name));
        }
        // On a normal close request 0 is the close question and request 1 the save error. At
        // shut-down there is no question, so the error is request 0.
        if (c.SaveFails) {
            EXPECT_TRUE(prompts.Requests()[c.AtShutDown ? 0 : 1].Text.startsWith(SaveError));
        }
        // A refused close must leave the log empty: the unloading event may go out only when the
        // decision to close has been made, since observers let go of the project on it.
        EXPECT_EQ(events.Log, c.Closed ? QStringList({QString("peProjectUnloading ") + c.Name,
                                                      "peProjectUnloaded -"})
                                       : QStringList());
        if (c.Closed && !c.SaveFails) {
            EXPECT_TRUE(QFileInfo(Root(c.Name) + "/__velmor/project.hst").isFile());
        }
        // A project that was kept is closed here so that the next case starts without one. Where
        // the metadata folder is still blocked, this save fails too and its message needs one
        // answer.
        if (!c.Closed) {
            TTestPrompts more;
            if (c.SaveFails)
                more.Answer(mrOk);
            EXPECT_TRUE(ProjectService->CloseActiveProjectAtShutDown());
        }
    }
}

// The debugger is asked before observers are told, so a refusal returns false with the project
// still active and no unloading event in the log.
TEST_F(Projects, ADebuggerThatWillNotResetKeepsTheProject)
{
    MakeTree(Root(), {"a.py"});
    Open(Root());
    DebuggerService->RequestResetHook = [] { return false; };
    TProjectEventLog events;
    EXPECT_FALSE(ProjectService->CloseActiveProject());
    // Taken out before the checks, so that a later close is not refused by it as well.
    DebuggerService->RequestResetHook = nullptr;
    EXPECT_NE(ProjectService->ActiveProject(), nullptr);
    EXPECT_TRUE(events.Log.isEmpty());
}

// The throwing observer is registered ahead of the event log. That the log still receives the
// loaded event shows that the exception is caught for the one observer and does not end the round.
TEST_F(Projects, AFailingObserverIsWrittenDownAndTheOthersAreStillTold)
{
    MakeTree(Root(), {"a.py"});
    TThrowingObserver throwing;
    ProjectService->RegisterEventObserver(&throwing);
    // The same object again must not make a second entry: the failure line is expected once, and a
    // single unregistration further down has to be enough.
    ProjectService->RegisterEventObserver(&throwing);
    TProjectEventLog events;
    TIDEProject* p = Open(Root());
    ProjectService->UnRegisterEventObserver(&throwing);
    EXPECT_EQ(events.Log, QStringList({"peProjectLoaded proj"}));
    EXPECT_EQ(
        OutputText().count("INTERNAL FAIL! Project observer failure (TThrowingObserver):boom"), 1);
    // The save fails and is shown, and the event comes all the same.
    BlockMetadata(p);
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    ProjectService->SaveActiveProject();
    EXPECT_TRUE(prompts.Requests().last().Text.startsWith(SaveError));
    // The log still starts with the loaded event from above, so just the last entry is compared.
    EXPECT_EQ(events.Log.last(), "peProjectSaved proj");
}

// The editor's observers hear of the load before the project observers do, so an exception there
// stops the load with no peProjectLoaded in the log. The unload pair still comes, the first with
// the project's name, so whoever took hold of the project can let go while it exists.
TEST_F(Projects, ALoadThatFailsAfterItsLoadedEventUnloadsBeforeTheProjectIsFreed)
{
    MakeTree(Root(), {"a.py"});
    TProjectEventLog events;
    const int token = EditorService->RegisterEventObserver([](TEditorEventRecord& e) {
        if (e.EventType == eetxxxProjectLoaded)
            throw Exception("editor observer failed");
    });
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    Open(Root(), false);
    // Removed before the checks, since any later load would fail on it too.
    EditorService->UnRegisterEventObserver(token);
    EXPECT_EQ(prompts.Requests().last().Text, "Error loading project: editor observer failed");
    EXPECT_EQ(ProjectService->ActiveProject(), nullptr);
    EXPECT_EQ(events.Log, QStringList({"peProjectUnloading proj", "peProjectUnloaded -"}));
    EXPECT_FALSE(ProjectService->FileTracker()->IsTracking());
    // A load that failed must not leave a history behind, although the unload events ran as they
    // do for a normal close.
    EXPECT_FALSE(QFile::exists(Root() + "/__velmor/project.hst"));
}

// Of three open buffers only the one that is in the project and not ignored may raise the rename
// event. The other two are renamed first, while the log must stay empty.
TEST_F(Projects, RenamingAProjectFileInTheEditorRescansTheTree)
{
    MakeTree(Root(), {"a.py", "ignored.txt"});
    const QString outside = Write("out.py");
    TIDEProject* p = Open(Root());
    p->IgnoreList() = QStringList{"ignored.txt"};
    TProjectEventLog events;
    ASSERT_TRUE(EditorService->Open(Root() + "/a.py", TOpenOptions()));
    ASSERT_TRUE(EditorService->Open(Root() + "/ignored.txt", TOpenOptions()));
    ASSERT_TRUE(EditorService->Open(outside, TOpenOptions()));
    EXPECT_TRUE(EditorService->RenameBuffer(outside, dir.filePath("out2.py"), true, false));
    // The new name i2.txt is not on the ignore list, and yet this rename must raise nothing.
    EXPECT_TRUE(
        EditorService->RenameBuffer(Root() + "/ignored.txt", Root() + "/i2.txt", true, false));
    EXPECT_TRUE(events.Log.isEmpty());
    EXPECT_TRUE(EditorService->RenameBuffer(Root() + "/a.py", Root() + "/b.py", true, false));
    EXPECT_EQ(events.Log, QStringList({"peProjectItemRenamed proj"}));
    // After the rescan the tree knows the file under its new name and has dropped the old one.
    EXPECT_NE(p->Items()->FindItemByFullPath(Root() + "/b.py"), nullptr);
    EXPECT_EQ(p->Items()->FindItemByFullPath(Root() + "/a.py"), nullptr);
}

// A task follows the rename when its module is the same file after cleaning the path:
// "sub/../a.py" becomes "a.py" and is changed to "b.py". "A.py" differs in case and so is another
// file, and an empty module stays empty.
TEST_F(Projects, RenamingAProjectFileRetargetsTheTasksThatRunIt)
{
    // The folder "sub" really exists, so that "sub/../a.py" is a path the system can resolve too.
    MakeTree(Root(), {"a.py", "c.py", "sub/"});
    TIDEProject* p = Open(Root());
    const struct
    {
        QString Module;
        QString Expected;
    } cases[] = {
        {Root() + "/a.py", Root() + "/b.py"},
        // The same file written another way is still the same file.
        {Root() + "/sub/../a.py", Root() + "/b.py"},
        {Root() + "/A.py", Root() + "/A.py"},
        {Root() + "/c.py", Root() + "/c.py"},
        {"", ""},
    };
    // Tasks are added in the order of the table, which lets the loop at the end pair GetItem(i)
    // with cases[i].
    for (const auto& c : cases)
        p->ProjectTasks()->Add()->Module = c.Module;
    ASSERT_TRUE(EditorService->Open(Root() + "/a.py", TOpenOptions()));
    ASSERT_TRUE(EditorService->RenameBuffer(Root() + "/a.py", Root() + "/b.py", true, false));
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(p->ProjectTasks()->GetItem(i)->Module, cases[i].Expected) << i;
}

// Neither "new" nor "new/deep" exists beforehand, so the call has to make the parents as well. A
// path that is a file is refused with an exception.
TEST_F(Projects, TurningAFolderIntoAProjectMakesItsMetadataFolder)
{
    TProjectService::TurnAFolderIntoAProject(dir.filePath("new/deep"));
    EXPECT_TRUE(QFileInfo(dir.filePath("new/deep/__velmor")).isDir());
    Put(dir.filePath("file"), "x");
    try {
        TProjectService::TurnAFolderIntoAProject(dir.filePath("file"));
        // Reached only when nothing was thrown; without it the test would pass on a missing
        // exception.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot turn folder \"" + dir.filePath("file") +
                                   "\" into a project folder! Not a directory.");
    }
}

// ---------------------------------------------------------------------------------------------
// The watcher

class Watcher : public ProjectFixture
{
protected:
    // Milliseconds. Short, because ChangesAfter waits four of these for each act.
    static constexpr int Interval = 300;

    // The interval is set before the project opens, so that tracking begins with it. The function
    // returns only when the watches are set up, because a change made earlier might go unnoticed.
    TIDEProject* OpenWatched(const QStringList& aEntries, int aInterval = Interval)
    {
        MakeTree(Root(), aEntries);
        ProjectService->FileTracker()->SetCheckInterval(aInterval);
        TIDEProject* p = Open(Root());
        EXPECT_TRUE(QTest::qWaitFor([] { return !ProjectService->FileTracker()->SettingUp(); }));
        return p;
    }
    // The change events after aAct, once things have been quiet for three intervals.
    int ChangesAfter(const std::function<void()>& aAct)
    {
        TProjectEventLog events;
        aAct();
        // 4 * 300 = 1200 ms. An expected event comes about one interval after the change, which
        // leaves three more in which a surplus second event would show. qWait keeps the event loop
        // running; a plain sleep would hold back the timers.
        QTest::qWait(Interval * 4);
        // Counts this one event by name, so that others, such as the saved event of acts that save
        // the project, do not disturb the result.
        return events.Count("peSomethingChangedOnDisk proj");
    }
};

// The interval here is 2500 ms. The lower bound of 2400 leaves a little for timer inaccuracy, the
// upper one of 4000 for a busy machine.
TEST_F(Watcher, AnOutsideTouchOfANewFileRaisesOneEventAboutTwoAndAHalfSecondsLater)
{
    TIDEProject* p = OpenWatched({"a.py"}, 2500);
    TProjectEventLog events;
    QElapsedTimer clock;
    // Started before the file is written, so the measured time cannot come out shorter than the
    // real delay.
    clock.start();
    Put(Root() + "/new.py", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.Log.isEmpty(); }, 5000));
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 2400);
    EXPECT_LT(elapsed, 4000);
    // Half a second more, in which a second event for the same file would be caught by the
    // comparison below.
    QTest::qWait(500);
    EXPECT_EQ(events.Log, QStringList({"peSomethingChangedOnDisk proj"}));
    EXPECT_NE(p->Items()->FindItemByFullPath(Root() + "/new.py"), nullptr);
}

// The cases share one tree and build on each other: "rename a folder" moves the "sub" that an
// earlier case made, and the checks at the end look for files of earlier cases. Their order must
// be kept.
TEST_F(Watcher, ChangesOfNamesRaiseOneEventAndNothingElseDoes)
{
    TIDEProject* p = OpenWatched({"a.py", "b.py", "pkg/c.py", ".hidden/x"});
    const struct
    {
        const char* Name;
        std::function<void()> Act;
        int Events;
    } cases[] = {
        {"create", [&] { Put(Root() + "/pkg/d.py", ""); }, 1},
        {"delete", [&] { QFile::remove(Root() + "/b.py"); }, 1},
        {"rename", [&] { QFile::rename(Root() + "/a.py", Root() + "/a2.py"); }, 1},
        {"new folder, then a file in it",
         [&] {
             QDir().mkpath(Root() + "/sub/deeper");
             // Lets the event for the new folders go out first, so that the file counts as a
             // second one. It also shows that folders made after the opening are watched
             // themselves.
             QTest::qWait(Interval * 4);
             Put(Root() + "/sub/deeper/e.py", "");
         },
         2},
        {"rename a folder", [&] { QDir().rename(Root() + "/sub", Root() + "/sub2"); }, 1},
        {"a burst of 1,000 files",
         [&] {
             // A thousand separate changes are to be gathered into a single event, not one per
             // file.
             for (int i = 0; i < 1000; ++i)
                 Put(Root() + QString("/pkg/burst%1.py").arg(i), "");
         },
         1},
        {"content and attributes",
         [&] {
             // Writing to an existing file and changing its permissions leave the names in the
             // tree as they were.
             Put(Root() + "/pkg/c.py", "changed");
             QFile(Root() + "/pkg/c.py").setPermissions(QFileDevice::ReadOwner);
         },
         0},
        {"a hidden folder", [&] { Put(Root() + "/.hidden/y", ""); }, 0},
        {"create and delete again",
         [&] {
             // Both happen well within one interval. When the change is looked at, the names are
             // the same as before, so there is nothing to tell.
             Put(Root() + "/tmp.py", "");
             QFile::remove(Root() + "/tmp.py");
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ChangesAfter(c.Act), c.Events);
    }
    EXPECT_NE(p->Items()->FindItemByFullPath(Root() + "/sub2/deeper/e.py"), nullptr);
    EXPECT_NE(p->Items()->FindItemByFullPath(Root() + "/pkg/burst999.py"), nullptr);
}

// Zero events would also result if nothing had been saved, so the last check reads the file back
// and looks for the inserted text.
TEST_F(Watcher, SavingAnOpenProjectFileRaisesNothing)
{
    OpenWatched({"a.py"});
    // A failed open gives null here, so the one assertion below covers both a refused file and a
    // missing buffer.
    TBufferPage* page = EditorService->Open(Root() + "/a.py", TOpenOptions())
                            ? EditorService->ActiveBuffer()
                            : nullptr;
    ASSERT_NE(page, nullptr);
    page->Memo()->InsertText("x = 1\n");
    EXPECT_EQ(ChangesAfter([] { ASSERT_TRUE(EditorService->SaveActiveBuffer()); }), 0);
    // The first save of the project creates its own "ignore.list"; a later one changes no name.
    EXPECT_EQ(ChangesAfter([] { ProjectService->SaveActiveProject(); }), 0);
    EXPECT_EQ(ChangesAfter([] { ProjectService->SaveActiveProject(); }), 0);
    EXPECT_TRUE(Bytes(Root() + "/a.py").startsWith("x = 1\n"));
}

// Removing the watched root is told as one change and leaves an empty tree, but the project stays
// open until it is closed.
TEST_F(Watcher, ClosingStopsTheWatchAndAWatchedRootThatVanishesIsAChange)
{
    TIDEProject* p = OpenWatched({"a.py"});
    EXPECT_GT(ProjectService->FileTracker()->WatchCount(), 0);
    EXPECT_EQ(ChangesAfter([&] { QDir(Root()).removeRecursively(); }), 1);
    EXPECT_EQ(p->Items()->TopNode()->ChildCount(), 0);
    TTestPrompts prompts;
    prompts.Answer(mrOk); // the history cannot be written: its folder is gone
    EXPECT_TRUE(ProjectService->CloseActiveProjectAtShutDown());
    EXPECT_FALSE(ProjectService->FileTracker()->IsTracking());
    // With nothing tracked the call must not fail; it writes a line to the output, with an empty
    // name for the null project.
    ProjectService->FileTracker()->StopTracking(nullptr);
    EXPECT_TRUE(OutputText().contains("Project \"\" was not being tracked!"));
}

// The program's own saves must be told apart from outside changes in the same folder. A case first
// runs its outside act, if it has one, and then its own write, which must raise nothing.
TEST_F(Watcher, TheIDEsOwnMetadataWritesRaiseNothingButAnOutsideFileBesideThemDoes)
{
    TIDEProject* p = OpenWatched({"a.py"});
    // Otherwise the first save would create no new name and the first case would prove nothing.
    ASSERT_FALSE(QFile::exists(p->MetaPath() + "/ignore.list"));
    const struct
    {
        const char* Name;
        std::function<void()> Outside;
        int OutsideEvents;
        std::function<void()> Own;
    } cases[] = {
        {"first save, which creates ignore.list", nullptr, 0,
         [] { ProjectService->SaveActiveProject(); }},
        {"history written while the project is open", nullptr, 0,
         [&] { TProjectStreaming::SaveHistoryOfProject(p); }},
        {"save after the metadata folder was deleted outside",
         [&] { QDir(p->MetaPath()).removeRecursively(); }, 1,
         [] { ProjectService->SaveActiveProject(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only the last case has an outside act: deleting the metadata folder counts as one
        // change. The save after it makes the folder and its files again without an event.
        if (c.Outside) {
            EXPECT_EQ(ChangesAfter(c.Outside), c.OutsideEvents);
        }
        EXPECT_EQ(ChangesAfter(c.Own), 0);
    }
    // The tree holds them as a rescan would.
    TProjectItemNode* meta = p->Items()->TopNode()->ChildByExactName(u"__velmor");
    ASSERT_NE(meta, nullptr);
    // The folder was deleted in the last case, so these entries stem from the save that made it
    // again. They must have reached the tree although no change was announced.
    QStringList names;
    for (int i = 0; i < meta->ChildCount(); ++i)
        names << meta->ChildByIndex(i)->Name();
    EXPECT_EQ(names, QStringList({"ignore.list", "project.ppr"}));

    // A file someone else makes beside them is a change, told once after the full interval.
    ProjectService->FileTracker()->SetCheckInterval(2500);
    TProjectEventLog events;
    QElapsedTimer clock;
    clock.start();
    // Run as a separate process, which makes it a real outside change. The call waits for touch to
    // end, and 0 means that the file was made.
    ASSERT_EQ(QProcess::execute("touch", {p->MetaPath() + "/new.py"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.Log.isEmpty(); }, 5000));
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 2400);
    EXPECT_LT(elapsed, 4000);
    QTest::qWait(500);
    EXPECT_EQ(events.Log, QStringList({"peSomethingChangedOnDisk proj"}));
}

// "/usr/.." has to be cleaned to "/" before it is compared. The metadata folder of the root stands
// for the project above it, which is again "/".
TEST_F(Projects, TheRootOfTheFileSystemIsRefusedAtOnceWithAClearMessage)
{
    // Remembered because a machine may already have such a folder. The last check compares with
    // this value to show that the refused opens created none.
    const bool hadMeta = QFileInfo::exists("/__velmor");
    TProjectEventLog events;
    for (const QString& path : {QString("/"), QString("/usr/.."), QString("/__velmor")}) {
        SCOPED_TRACE(qPrintable(path));
        // A metadata folder that does not exist would be reported as a missing path, not with the
        // message expected here.
        if (path == "/__velmor" && !hadMeta)
            continue;
        Open(path);
        EXPECT_EQ(ProjectService->ActiveProject(), nullptr);
        EXPECT_TRUE(OutputText().contains(
            "Error loading project: The root folder \"/\" holds the whole file system and "
            "cannot be opened as a project: open a folder below it.\r\n"))
            << qPrintable(OutputText());
    }
    // The refusal comes before a load begins, so there is neither a loaded nor an unloading event.
    EXPECT_TRUE(events.Log.isEmpty());
    EXPECT_FALSE(ProjectService->FileTracker()->IsTracking());
    EXPECT_EQ(QFileInfo::exists("/__velmor"), hadMeta);
}
