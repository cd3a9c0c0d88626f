// The project watcher at the edges: the system's inotify limits (made to fail through the
// tracker's system-call seams, never by lowering the machine's own limits), its own limit of
// folders, and folders it cannot enter or reaches twice.
#include "Services/ProjectTestSupport.h"
#include "Services/uProjectFileTracker.h"
#include "support/Permissions.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Each test sets up its tree or system-call seams, opens the project through the fixture and waits
// for the watches to settle. It then compares the watch count, the text output and the number of
// change events with what it expects.
class Tracker : public ProjectFixture
{
protected:
    // Milliseconds between checks. ChangesAfter waits four times this, 1200 ms, so a change has
    // several intervals in which to be reported.
    static constexpr int Interval = 300;

    static TProjectFileTracker* Files() { return ProjectService->FileTracker(); }

    // The interval is set before the project opens, so that the tracker works with it from the
    // start. A set-up that doesn't end before the wait times out is a non-fatal failure, and the
    // project is returned all the same. Tests that have already built their tree pass an empty
    // list.
    TIDEProject* OpenWatched(const QStringList& aEntries)
    {
        MakeTree(Root(), aEntries);
        Files()->SetCheckInterval(Interval);
        TIDEProject* p = Open(Root());
        EXPECT_TRUE(QTest::qWaitFor([] { return !Files()->SettingUp(); }));
        return p;
    }
    // The log exists before the action runs, so an event sent during the action counts too. The
    // wait runs its full length instead of stopping at the first event; that is what lets a result
    // of 1 rule out a second report and a result of 0 mean silence.
    int ChangesAfter(const std::function<void()>& aAct)
    {
        TProjectEventLog events;
        aAct();
        QTest::qWait(Interval * 4);
        return events.Count("peSomethingChangedOnDisk proj");
    }
};

} // namespace

// Both cases end with three watches but get there differently. With ENOSPC the fourth call is made
// and fails, which gives 4 calls; with the tracker's own limit the fourth folder is never asked
// for, which gives 3.
TEST_F(Tracker, AWatchLimitIsToldOnceKeepsTheWatchesSetAndIsNotTriedAgain)
{
    const struct
    {
        const char* Name;
        bool SystemLimit;
        const char* Reason;
        int Calls;
    } cases[] = {
        {"the system's limit (ENOSPC)", true,
         "the system's limit of inotify watches is reached. Raise it with \"sudo sysctl "
         "fs.inotify.max_user_watches=524288\" (a file in /etc/sysctl.d/ keeps it) and open the "
         "project again.",
         4},
        {"the watcher's own limit", false,
         "the project has more folders than the 3 that Velmor watches at most (a quarter of the "
         "system's limit of inotify watches per user, fs.inotify.max_user_watches, and never more "
         "than 50000).",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // In the second round the project of the first is still open, and it has to be closed
        // before its folder is deleted. The close asks a question, which the queued answer
        // settles.
        if (ProjectService->ActiveProject()) {
            TTestPrompts prompts;
            prompts.Answer(mrYes);
            ASSERT_TRUE(ProjectService->RequestCloseActiveProject());
        }
        QDir(Root()).removeRecursively();
        int calls = 0;
        // The seam behaves like the real call: it returns -1 with errno set on failure, and
        // otherwise passes through to the kernel, so the first three watches are real and report
        // real changes.
        Files()->AddWatchCall = [&](int aFd, const char* aPath, uint32_t aMask) {
            ++calls;
            if (c.SystemLimit && calls > 3) {
                errno = ENOSPC;
                return -1;
            }
            return ::inotify_add_watch(aFd, aPath, aMask);
        };
        // The system case gets the highest limit of its own, so that ENOSPC is what stops it.
        Files()->WatchedFolderLimit = c.SystemLimit ? TProjectFileTracker::MaxWatchedFolders : 3;
        // The root, then "a" and "b" get watches; "c", "d" and "e" none.
        OpenWatched({"a/", "b/", "c/", "d/", "e/x.py"});
        const QString told =
            "Changes on disk in project \"" + Root() +
            "/\" will not be noticed beyond the 3 folders watched so far: " + c.Reason + "\r\n";
        EXPECT_EQ(OutputText().count(told), 1) << qPrintable(OutputText());
        EXPECT_EQ(Files()->WatchCount(), 3);
        EXPECT_TRUE(Files()->IsTracking());

        // Folder "a" has a watch, so the new file is noticed. The new folder "f" is noticed
        // through the root's watch, while "e" has none and its new file passes unseen.
        EXPECT_EQ(ChangesAfter([&] { Put(Root() + "/a/new.py", ""); }), 1);
        EXPECT_EQ(ChangesAfter([&] { QDir().mkpath(Root() + "/f/g"); }), 1);
        EXPECT_EQ(ChangesAfter([&] { Put(Root() + "/e/unseen.py", ""); }), 0);
        // Checked after "f/g" was made: a new folder must not lead to another attempt once the
        // limit has been met, so the count stays where the set-up left it.
        EXPECT_EQ(calls, c.Calls);
        EXPECT_EQ(OutputText().count(told), 1);
        EXPECT_FALSE(Files()->SettingUp());
        // The lambda refers to the local counter, which ends with this round, so the real call
        // must be back in place before then.
        Files()->AddWatchCall = &::inotify_add_watch;
    }
}

TEST_F(Tracker, TheWatchLimitIsAShareOfTheUsersLimit)
{
    QFile limit("/proc/sys/fs/inotify/max_user_watches");
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    const qint64 user = limit.readAll().trimmed().toLongLong();
    // The division is in whole numbers. A user limit of 65536 gives 16384; one of 524288 gives
    // 131072, which is cut to MaxWatchedFolders.
    EXPECT_EQ(TProjectFileTracker::DefaultWatchedFolderLimit(),
              std::min<qint64>(user / 4, TProjectFileTracker::MaxWatchedFolders));
}

TEST_F(Tracker, ALinkIntoTheSystemsOwnFileSystemsIsNeitherScannedNorWatched)
{
    MakeTree(Root(), {"pkg/a.py"});
    QStringList links;
    for (const char* target : {"/proc", "/sys"}) {
        // A system without one of these folders is tested with the other. The links are named
        // "intoproc" and "intosys", as mid(1) drops the leading slash.
        if (!QFileInfo(target).isDir())
            continue;
        const QString link = Root() + "/into" + QString::fromLatin1(target).mid(1);
        ASSERT_EQ(::symlink(target, QFile::encodeName(link).constData()), 0);
        links << link;
    }
    // Without a link the checks below would pass and prove nothing.
    ASSERT_FALSE(links.isEmpty());
    Files()->SetCheckInterval(Interval);
    TIDEProject* project = Open(Root());
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Files()->SettingUp(); }));
    // The root, "__velmor" and "pkg".
    EXPECT_EQ(Files()->WatchCount(), 3);
    for (const QString& link : links) {
        EXPECT_TRUE(OutputText().contains("Folder \"" + link + "\" of project \"" + Root() +
                                          "/\" is not scanned: it leads into the system's own "))
            << qPrintable(OutputText());
        // The link is missing from the project tree altogether, not just left without a watch,
        // while the ordinary file beside it is still found.
        EXPECT_EQ(project->Items()->FindItemByFullPath(link), nullptr);
    }
    EXPECT_NE(project->Items()->FindItemByFullPath(Root() + "/pkg/a.py"), nullptr);
}

TEST_F(Tracker, AWatcherThatCannotStartIsToldAndTheProjectStillOpensAndCloses)
{
    const struct
    {
        const char* Name;
        int Error;
        const char* Told;
    } cases[] = {
        {"the system's limit of instances", EMFILE,
         "Changes on disk in project \"%1/\" will not be noticed: the system's limit of inotify "
         "instances is reached (Too many open files). Close other programs that watch files, or "
         "raise the limit with \"sudo sysctl fs.inotify.max_user_instances=1024\" and open the "
         "project again.\r\n"},
        {"no memory", ENOMEM,
         "Cannot watch project \"%1/\" for changes: Cannot allocate memory\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTree(Root(c.Name), {"a.py", "pkg/b.py"});
        // The start of inotify fails as the kernel would report it, with -1 and errno. EMFILE has
        // advice of its own in the output; ENOMEM shows the general message with the system's
        // error text.
        Files()->InitCall = [&](int) {
            errno = c.Error;
            return -1;
        };
        TTestPrompts prompts;
        // The first round has no project to replace, so an answer is queued just for the second,
        // where opening closes the project of the first.
        if (ProjectService->ActiveProject())
            prompts.Answer(mrYes);
        TIDEProject* p = Open(Root(c.Name));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Walk(p), QStringList({"a.py", "pkg/", "pkg/b.py"}));
        EXPECT_FALSE(Files()->IsTracking());
        EXPECT_FALSE(Files()->SettingUp());
        // Each round has a root of its own, put in for %1, so the count can't pick up a message
        // from the other round.
        EXPECT_EQ(OutputText().count(QString(c.Told).arg(Root(c.Name))), 1)
            << qPrintable(OutputText());
    }
    // The close finds the project it was asked to track: nothing is said about it.
    EXPECT_TRUE(ProjectService->CloseActiveProject());
    EXPECT_FALSE(OutputText().contains("was not being tracked")) << qPrintable(OutputText());
}

TEST_F(Tracker, LinksBackUpAndSelfLinksEndTheWatchSetUpWithOneWatchPerFolder)
{
    MakeTree(Root(), {"a.py", "pkg/b.py", "sub/deeper/c.py"});
    // The three links are different traps: "up" leads back to the root, "again" to a folder above
    // itself, and "loop" to itself, so it never resolves. Followed blindly, the first would give
    // pkg/up/pkg/up and so on.
    ASSERT_EQ(::symlink(qPrintable(Root()), qPrintable(Root() + "/pkg/up")), 0);
    ASSERT_EQ(::symlink(qPrintable(Root() + "/sub"), qPrintable(Root() + "/sub/deeper/again")), 0);
    ASSERT_EQ(::symlink(qPrintable(Root() + "/loop"), qPrintable(Root() + "/loop")), 0);
    OpenWatched({});
    // The root, "__velmor", "pkg", "sub" and "sub/deeper": each folder once.
    EXPECT_EQ(Files()->WatchCount(), 5);
    // The file really lands in the root, which has one watch however many paths lead to it, so one
    // change is reported and not one per path.
    EXPECT_EQ(ChangesAfter([&] { Put(Root() + "/pkg/up/through-the-link.py", ""); }), 1);
    EXPECT_TRUE(QFile::exists(Root() + "/through-the-link.py"));
    EXPECT_EQ(ChangesAfter([&] { Put(Root() + "/sub/deeper/again/d.py", ""); }), 1);
    // Doing nothing must report nothing, which shows that the changes before left no late events
    // and that the links don't keep the tracker busy.
    EXPECT_EQ(ChangesAfter([] {}), 0);
}

TEST_F(Tracker, AnUnreadableFolderIsToldAndTheOthersAreStillWatched)
{
    // Root can read a folder whatever its permission bits say, and then there would be no refusal
    // to test.
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    MakeTree(Root(), {"a.py", "closed/secret/x.py", "open/b.py"});
    QFile(Root() + "/closed").setPermissions(QFileDevice::Permissions());
    OpenWatched({});
    // Given back before the checks, so that the tree can be deleted even if one of them fails. The
    // set-up has met the closed folder by now.
    QFile(Root() + "/closed")
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(OutputText().count("Cannot watch folder \"" + Root() +
                                 "/closed/\" for changes: Permission denied\r\n"),
              1)
        << qPrintable(OutputText());
    // The root, "__velmor" and "open".
    EXPECT_EQ(Files()->WatchCount(), 3);
    EXPECT_EQ(ChangesAfter([&] { Put(Root() + "/open/c.py", ""); }), 1);
}
