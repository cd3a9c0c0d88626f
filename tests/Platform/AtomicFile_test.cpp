/*
 * Tests saving a file so that a failure or a kill leaves the old content recoverable, using real
 * files in a folder of each test's own. A save either writes a temporary file beside the target
 * and renames it, or, where a rename would lose links, owner or attributes, writes in place with a
 * backup. The tests provoke both paths and look at content, inode, mode and directory entries
 * afterwards. Failures come from file-size limits, permissions and children killed in mid-write.
 * The later tests cover the clean-up: which leftovers count as abandoned, which are removed, and
 * which are offered for restoring.
 */
#include "Platform/AtomicFile.h"
#include "support/Permissions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& fileName)
{
    QFile f(fileName);
    // A file that cannot be opened gives a marker text, so that it is not mistaken for an empty
    // file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Writes directly, without the code under test. An existing file is truncated and keeps its inode,
// mode and links.
void WriteRaw(const QString& fileName, const QByteArray& data)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

mode_t ModeOf(const QString& fileName)
{
    struct stat st;
    // The mask keeps the set-id and sticky bits along with the permissions. A file that cannot be
    // examined gives 0, which none of the expected modes is.
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Hidden entries matter because temporary files and backups start with a dot, and System makes
// dangling links show up. The list is sorted by name, and a folder that does not exist gives an
// empty one.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

// Follows links. When the call fails the result stays all zero.
struct stat StatOf(const QString& fileName)
{
    struct stat st = {};
    ::stat(QFile::encodeName(fileName).constData(), &st);
    return st;
}

// Where a backup goes when the file's folder takes no new file (HOME is private to the tests).
QString StateFolder()
{
    return QDir::homePath() + "/.local/state/velmor";
}

// Sets a file's modification time this many seconds into the past.
void Age(const QString& fileName, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    // Sets the access and modification times alike. The flag makes a link itself older, not the
    // file it points to.
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(fileName).constData(), times, AT_SYMLINK_NOFOLLOW),
        0);
}

// A process id that no process can have: above the largest the kernel hands out (2^22).
constexpr const char* DeadPid = "99999999";

// Runs body in a child process and answers its exit status, or -1 when it did not exit. The
// child leaves with _exit, so nothing of the test process runs twice.
int InChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    // A child ended by a signal has not exited, so it gives -1; KillASave relies on this.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets the process umask for one test.
class TUmask
{
public:
    // The umask belongs to the whole process, so the old value is kept and put back at the end of
    // the scope.
    explicit TUmask(mode_t mask) : fOld(::umask(mask)) {}
    ~TUmask() { ::umask(fOld); }

private:
    mode_t fOld;
};

class AtomicFile : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return fDir.filePath(name); }
    QTemporaryDir fDir;
};

} // namespace

TEST_F(AtomicFile, ReplacesTheContentOfAFile)
{
    // The old text is longer than the new, so a write that failed to cut the file off would leave
    // a tail. The empty content after it must give an empty file, not be taken for nothing to do.
    WriteRaw(Path("a.txt"), "old content that is longer than the new one");
    WriteFileAtomically(Path("a.txt"), "new");
    EXPECT_EQ(ReadAll(Path("a.txt")), "new");
    WriteFileAtomically(Path("a.txt"), QByteArray());
    EXPECT_EQ(ReadAll(Path("a.txt")), "");
    EXPECT_EQ(Entries(fDir.path()), QStringList{"a.txt"});
}

TEST_F(AtomicFile, NewFileGetsTheUsualPermissionsOfTheUmask)
{
    // A new file asks for 0666 less the umask: 0666 without 022 is 0644, without 077 it is 0600,
    // and without 002 it is 0664.
    const struct
    {
        mode_t umask;
        mode_t expected;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    for (const auto& c : cases) {
        const QString name = Path(QString("new-%1").arg(c.umask, 0, 8));
        {
            // The inner scope limits the changed umask to the one save.
            TUmask mask(c.umask);
            WriteFileAtomically(name, "x");
        }
        EXPECT_EQ(ModeOf(name), c.expected) << "umask " << std::oct << c.umask;
    }
}

TEST_F(AtomicFile, ExistingFileKeepsItsPermissions)
{
    for (const mode_t mode : {mode_t(0600), mode_t(0755), mode_t(0640), mode_t(0444 | 0200)}) {
        const QString name = Path(QString("kept-%1").arg(mode, 0, 8));
        WriteRaw(name, "old");
        // Set with chmod, which ignores the umask, so the file has exactly this mode before the
        // save.
        ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), mode), 0);
        WriteFileAtomically(name, "new");
        EXPECT_EQ(ModeOf(name), mode) << std::oct << mode;
        EXPECT_EQ(ReadAll(name), "new");
    }
}

TEST_F(AtomicFile, SymbolicLinkIsWrittenThroughAndStaysALink)
{
    ASSERT_TRUE(QDir(fDir.path()).mkdir("real"));
    WriteRaw(Path("real/target.ini"), "old");
    ::chmod(QFile::encodeName(Path("real/target.ini")).constData(), 0600);
    // A relative link, and a link to that link.
    ASSERT_EQ(::symlink("real/target.ini", QFile::encodeName(Path("link1")).constData()), 0);
    // The second link holds an absolute path and the first a relative one, which counts from the
    // link's own folder. The save has to follow both to reach the target, and the temporary file
    // belongs in the target's folder.
    ASSERT_EQ(::symlink(QFile::encodeName(Path("link1")).constData(),
                        QFile::encodeName(Path("link2")).constData()),
              0);

    WriteFileAtomically(Path("link2"), "through two links");

    EXPECT_TRUE(QFileInfo(Path("link1")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("link2")).isSymLink());
    EXPECT_EQ(ReadAll(Path("real/target.ini")), "through two links");
    EXPECT_EQ(ModeOf(Path("real/target.ini")), mode_t(0600));
    EXPECT_EQ(Entries(Path("real")), QStringList{"target.ini"});
}

TEST_F(AtomicFile, DanglingLinkCreatesTheFileItNames)
{
    // The link's target does not exist yet. The save must create it beside the link, not replace
    // the link with a file.
    ASSERT_EQ(::symlink("missing.txt", QFile::encodeName(Path("dangling")).constData()), 0);
    WriteFileAtomically(Path("dangling"), "created");
    EXPECT_TRUE(QFileInfo(Path("dangling")).isSymLink());
    EXPECT_EQ(ReadAll(Path("missing.txt")), "created");
}

TEST_F(AtomicFile, FailuresRaiseNameTheFileAndLeaveNoTemporaryFile)
{
    ASSERT_TRUE(QDir(fDir.path()).mkdir("folder"));
    WriteRaw(Path("plain"), "plain file");
    // Two links that name each other, so following them never reaches a file.
    ASSERT_EQ(::symlink("loop2", QFile::encodeName(Path("loop1")).constData()), 0);
    ASSERT_EQ(::symlink("loop1", QFile::encodeName(Path("loop2")).constData()), 0);
    // Taken after the set-up, so that any entry a failed save leaves behind shows as a difference.
    const QStringList before = Entries(fDir.path());

    const struct
    {
        const char* target;
        const char* reason;
    } cases[] = {
        {"folder", "folder"},
        {"folder/", "folder"},
        {"plain/below.ini", "Not a directory"},
        {"missing-folder/a.ini", "No such file or directory"},
        {"loop1", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        const QString name = Path(c.target);
        try {
            WriteFileAtomically(name, "data");
            // Reached when no exception came, which is a failure for each of these targets.
            ADD_FAILURE() << c.target << " was written";
        } catch (const EFileWriteError& e) {
            // The message names the path as the caller gave it, along with the reason.
            EXPECT_TRUE(e.Message().contains(name)) << e.what();
            EXPECT_TRUE(e.Message().contains(c.reason)) << e.what();
        }
    }
    EXPECT_EQ(Entries(fDir.path()), before);
    EXPECT_TRUE(Entries(Path("folder")).isEmpty());
    EXPECT_EQ(ReadAll(Path("plain")), "plain file");
}

TEST_F(AtomicFile, FailedWriteKeepsTheOldContent)
{
    // A file-size limit makes the write itself fail half-way, even for root.
    WriteRaw(Path("settings.ini"), "[General]\nold=1\n");
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Lowers the soft limit alone, so the old value can be set again without privileges. Eight
    // bytes are less than the 1000 to be written.
    small.rlim_cur = 8;
    // By default this signal kills the process. When it is ignored, the write fails with "File too
    // large" and the error path runs.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is noted here and checked after the limit is lifted, since the limit also covers
    // what the test program itself writes to files.
    bool raised = false;
    QString message;
    try {
        WriteFileAtomically(Path("settings.ini"), QByteArray(1000, 'x'));
    } catch (const EFileWriteError& e) {
        raised = true;
        message = e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(raised);
    EXPECT_TRUE(message.contains("settings.ini")) << message.toStdString();
    EXPECT_TRUE(message.contains("File too large")) << message.toStdString();
    EXPECT_EQ(ReadAll(Path("settings.ini")), "[General]\nold=1\n");
    EXPECT_EQ(Entries(fDir.path()), QStringList{"settings.ini"});
}

TEST_F(AtomicFile, WritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    ASSERT_TRUE(QDir(fDir.path()).mkdir("ro"));
    WriteRaw(Path("ro/a.ini"), "old");
    // Without write permission on the folder no temporary file can be made there and nothing
    // renamed, but the file itself still accepts writes.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("ro")).constData(), 0555), 0);
    // The exception is caught here so that the folder gets its write permission back in any case.
    try {
        WriteFileAtomically(Path("ro/a.ini"), "new");
    } catch (const EFileWriteError& e) {
        ADD_FAILURE() << e.what();
    }
    ::chmod(QFile::encodeName(Path("ro")).constData(), 0755);
    EXPECT_EQ(ReadAll(Path("ro/a.ini")), "new");
    EXPECT_EQ(Entries(Path("ro")), QStringList{"a.ini"});
    EXPECT_TRUE(Entries(StateFolder()).isEmpty()) << "the backup is removed";
}

TEST_F(AtomicFile, ReadOnlyFileIsNotReplaced)
{
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    WriteRaw(Path("ro.txt"), "old");
    // A rename needs rights to the folder and none to the file, so it could replace even a
    // read-only file. The save has to refuse by itself.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("ro.txt")).constData(), 0444), 0);
    EXPECT_THROW(WriteFileAtomically(Path("ro.txt"), "new"), EFileWriteError);
    EXPECT_EQ(ReadAll(Path("ro.txt")), "old");
}

TEST_F(AtomicFile, HardLinkedFileIsWrittenInPlaceAndKeepsItsLinks)
{
    WriteRaw(Path("a.txt"), "old content");
    ASSERT_EQ(::link(QFile::encodeName(Path("a.txt")).constData(),
                     QFile::encodeName(Path("b.txt")).constData()),
              0);
    // A rename would give a.txt a new inode and leave b.txt with the old content. The unchanged
    // inode and the link count of 2 show that the file was written in place.
    const ino_t inode = StatOf(Path("a.txt")).st_ino;

    WriteFileAtomically(Path("a.txt"), "new");

    EXPECT_EQ(ReadAll(Path("a.txt")), "new");
    EXPECT_EQ(ReadAll(Path("b.txt")), "new");
    EXPECT_EQ(StatOf(Path("a.txt")).st_ino, inode);
    EXPECT_EQ(StatOf(Path("a.txt")).st_nlink, nlink_t(2));
    EXPECT_EQ(Entries(fDir.path()), QStringList({"a.txt", "b.txt"}));
}

TEST_F(AtomicFile, ExtendedAttributesAreKept)
{
    WriteRaw(Path("a.txt"), "old");
    const QByteArray path = QFile::encodeName(Path("a.txt"));
    // Stores the four letters without a closing null. File systems may refuse such attributes, and
    // the test is then skipped.
    if (::setxattr(path.constData(), "user.velmor.test", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the file system refuses user extended attributes: "
                     << std::strerror(errno);

    WriteFileAtomically(Path("a.txt"), "new content");

    EXPECT_EQ(ReadAll(Path("a.txt")), "new content");
    // Zeroed, so that the four bytes read back end in a null and can be compared as a string.
    char value[16] = {};
    EXPECT_EQ(::getxattr(path.constData(), "user.velmor.test", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    EXPECT_EQ(Entries(fDir.path()), QStringList{"a.txt"});
}

TEST_F(AtomicFile, AFolderThatTakesNoNewFileStillLetsAWritableFileBeSaved)
{
    // Permission bits bind root too inside a new user namespace, where root's own files belong
    // to an owner the namespace does not know; an ordinary user needs no namespace.
    ASSERT_TRUE(QDir(fDir.path()).mkdir("ro"));
    WriteRaw(Path("ro/a.ini"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("ro")).constData(), 0555), 0);
    // The child enters the namespace so that the test process stays outside it. Expectations made
    // there would be lost, so its exit status carries the result: 77 for no namespace, 78 for a
    // folder that still takes files, 1 for a failed save, and 0 for success.
    const int status = InChild([this] {
        if (RunningAsRoot() && ::unshare(CLONE_NEWUSER) != 0)
            return 77;
        // The namespace really refuses a new file there, or the test proves nothing.
        const int probe = ::open(QFile::encodeName(Path("ro/probe")).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (probe >= 0)
            return 78;
        try {
            WriteFileAtomically(Path("ro/a.ini"), "new");
        } catch (const EFileWriteError&) {
            return 1;
        }
        return 0;
    });
    ::chmod(QFile::encodeName(Path("ro")).constData(), 0755);
    if (status == 77 || status == 78)
        GTEST_SKIP() << "no user namespace here that would make the folder read-only";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadAll(Path("ro/a.ini")), "new");
    EXPECT_EQ(Entries(Path("ro")), QStringList{"a.ini"});
    EXPECT_TRUE(Entries(StateFolder()).isEmpty()) << "the backup is removed";
}

TEST_F(AtomicFile, AFailedWriteInPlaceKeepsTheOldContentAndLeavesNoBackup)
{
    // The limit stops the backup (below the old size) or the new content (above it).
    for (const rlim_t limit : {rlim_t(4), rlim_t(32)}) {
        SCOPED_TRACE(limit);
        WriteRaw(Path("a.txt"), "sixteen bytes ok");
        ::unlink(QFile::encodeName(Path("b.txt")).constData());
        // The second name makes the save write in place. It is made anew in each round.
        ASSERT_EQ(::link(QFile::encodeName(Path("a.txt")).constData(),
                         QFile::encodeName(Path("b.txt")).constData()),
                  0);
        struct rlimit old;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = limit;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString message;
        try {
            WriteFileAtomically(Path("a.txt"), QByteArray(1000, 'x'));
        } catch (const EFileWriteError& e) {
            message = e.Message();
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_TRUE(message.contains("File too large")) << message.toStdString();
        EXPECT_EQ(ReadAll(Path("a.txt")), "sixteen bytes ok");
        EXPECT_EQ(ReadAll(Path("b.txt")), "sixteen bytes ok");
        EXPECT_EQ(Entries(fDir.path()), QStringList({"a.txt", "b.txt"}));
        // A backup can also go to the state folder, so that is checked too.
        EXPECT_TRUE(Entries(StateFolder()).isEmpty());
    }
}

TEST_F(AtomicFile, AnswersTheIdentityOfTheFileAsWritten)
{
    WriteRaw(Path("plain.txt"), "old");
    WriteRaw(Path("linked.txt"), "old");
    ASSERT_EQ(::link(QFile::encodeName(Path("linked.txt")).constData(),
                     QFile::encodeName(Path("other.txt")).constData()),
              0);
    // The three names cover a replaced file, one written in place because of its second link, and
    // one that did not exist before.
    for (const char* name : {"plain.txt", "linked.txt", "new.txt"}) {
        SCOPED_TRACE(name);
        const TFileIdentity written = WriteFileAtomically(Path(name), "new content");
        // The identity answered by the save must equal one read afterwards; otherwise a caller
        // would take its own save for a change made by someone else.
        EXPECT_EQ(std::optional(written), FileIdentityOf(Path(name)));
        // "new content" has 11 bytes.
        EXPECT_EQ(written.Size, 11);
    }
}

TEST(AtomicFileReplaceMethod, RenamesOnlyWhenTheRenameKeepsEverything)
{
    // Made-up records: the choice depends on what is passed in, so no real files or other users
    // are needed.
    struct stat file = {};
    file.st_nlink = 1;
    file.st_uid = 1000;
    file.st_gid = 100;
    struct stat sameOwner = file;
    struct stat otherUser = file;
    otherUser.st_uid = 1001;
    struct stat otherGroup = file;
    otherGroup.st_gid = 1001;
    struct stat linked = file;
    linked.st_nlink = 2;
    const struct
    {
        const char* what;
        const struct stat& target;
        // The temporary file as it was really created, or null when none could be made. Its owner
        // and group show what a rename would give the target.
        const struct stat* temp;
        bool xattrs;
        // The first case is the one where a rename loses nothing. Each of the others differs from
        // it in a single point, and that point alone must lead to writing in place.
        TReplaceMethod expected;
    } cases[] = {
        {"a plain file of our own", file, &sameOwner, false, rmRename},
        {"another user saves a file in their folder", file, &otherUser, false, rmInPlace},
        {"the file's group cannot be kept", file, &otherGroup, false, rmInPlace},
        {"other hard links", linked, &sameOwner, false, rmInPlace},
        {"extended attributes", file, &sameOwner, true, rmInPlace},
        {"no temporary file in the folder", file, nullptr, false, rmInPlace},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseReplaceMethod(c.target, c.temp, c.xattrs), c.expected) << c.what;
}

// Runs a save of aFile in a child that the file-size limit's signal kills in the middle of
// writing (after aLimit bytes); answers false when the child was not killed.
bool KillASave(const QString& aFile, rlim_t aLimit = 8)
{
    const int status = InChild([&] {
        // Here the signal keeps its default action, so crossing the limit kills the child without
        // any clean-up. The limits apply to the child and end with it.
        struct rlimit small = {aLimit, aLimit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Prevents a core dump, which would be an extra file.
        struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        WriteFileAtomically(aFile, QByteArray(1000, 'x'));
        // Reached when the save was not killed; the status is then 0 and the answer false.
        return 0;
    });
    return status == -1;
}

// The parts after "velmor" are process id, start time, eight hex digits of the boot id, and eight
// random characters.
const QRegularExpression TempOfA(R"(^\.a\.txt\.velmor-\d+-\d+-[0-9a-f]{8}-[A-Za-z0-9]{8}\.tmp$)");

// "<pid>-<start>-<boot>" of a process, as the names of its temporary files carry it.
QString WriterOf(pid_t aPid, qint64 aStart)
{
    QFile boot("/proc/sys/kernel/random/boot_id");
    EXPECT_TRUE(boot.open(QIODevice::ReadOnly));
    // The boot id is a UUID in text form; its first eight digits, without dashes, serve as the
    // tag.
    const QString tag = QString::fromLatin1(boot.readAll()).remove('-').trimmed().left(8);
    return QStringLiteral("%1-%2-%3").arg(aPid).arg(aStart).arg(tag);
}

qint64 StartTimeOf(pid_t aPid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(aPid));
    // Answers 0 when there is no such process or its record cannot be read.
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or brackets, so counting
    // starts after the last one. Item 0 is then field 3, and item 19 is field 22, the start time
    // in clock ticks since boot.
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(19).toLongLong();
}

TEST_F(AtomicFile, ASaveKilledHalfWayLeavesATemporaryFileTheNextSaveRemoves)
{
    WriteRaw(Path("a.txt"), "old");
    ASSERT_TRUE(KillASave(Path("a.txt"))) << "the child was not killed";
    // The kill hit the temporary file after 8 bytes, so the target was never touched.
    EXPECT_EQ(ReadAll(Path("a.txt")), "old");
    const QStringList left = Entries(fDir.path()).filter(TempOfA);
    ASSERT_EQ(left.size(), 1) << Entries(fDir.path()).join(' ').toStdString();

    // Its writer is known to be gone at once: the name tells its process and start time.
    WriteFileAtomically(Path("a.txt"), "second");
    EXPECT_EQ(Entries(fDir.path()), QStringList{"a.txt"});
}

TEST_F(AtomicFile, AKilledSaveOfAnotherUsersFileLeavesNoTemporaryFileAfterTheNextOpen)
{
    // A save that may give its temporary file to the file's owner does so; the file left behind
    // by a kill is then the owner's, and still ours to remove.
    WriteRaw(Path("a.txt"), "old");
    // Giving a file away takes a privilege, so the test is skipped without it.
    if (::chown(QFile::encodeName(Path("a.txt")).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "this process cannot give a file to another user";
    ASSERT_TRUE(KillASave(Path("a.txt"))) << "the child was not killed";
    const QStringList left = Entries(fDir.path()).filter(TempOfA);
    ASSERT_EQ(left.size(), 1) << Entries(fDir.path()).join(' ').toStdString();
    EXPECT_EQ(StatOf(Path(left.first())).st_uid, uid_t(65534));

    // Clean-up works by itself, without a save, and leaves the file's content alone.
    RemoveStaleTempFiles(Path("a.txt"));
    EXPECT_EQ(Entries(fDir.path()), QStringList{"a.txt"});
    EXPECT_EQ(ReadAll(Path("a.txt")), "old");
}

TEST_F(AtomicFile, AKilledInPlaceSaveLeavesABackupThatTellsTheSaveWasInterrupted)
{
    WriteRaw(Path("a.txt"), "old");
    // The second name forces the save to write in place, where a kill does damage the file.
    ASSERT_EQ(::link(QFile::encodeName(Path("a.txt")).constData(),
                     QFile::encodeName(Path("b.txt")).constData()),
              0);
    EXPECT_EQ(InterruptedSaveBackups(Path("a.txt")), QStringList());
    ASSERT_TRUE(KillASave(Path("a.txt"))) << "the child was not killed";
    // Half written, and the old content is in the backup.
    EXPECT_EQ(ReadAll(Path("a.txt")), QByteArray(8, 'x'));
    const QStringList backups = InterruptedSaveBackups(Path("a.txt"));
    ASSERT_EQ(backups.size(), 1) << Entries(fDir.path()).join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(backups.first())
                    .fileName()
                    .contains(QRegularExpression(
                        R"(^\.a\.txt\.velmor-backup-\d+-\d+-[0-9a-f]{8}-[A-Za-z0-9]{8}$)")));
    EXPECT_EQ(ReadAll(backups.first()), "old");
    // A later save is no answer: the backup stays until the user chose.
    WriteFileAtomically(Path("c.txt"), "other");
    EXPECT_EQ(InterruptedSaveBackups(Path("a.txt")), backups);
    // Both names share one inode, but a backup is found by the name of the file that was being
    // saved.
    EXPECT_EQ(InterruptedSaveBackups(Path("b.txt")), QStringList());

    // Restoring writes in place as well, so both names get the old content back and stay linked.
    // The backup is gone afterwards.
    RestoreInterruptedSave(Path("a.txt"), backups.first());
    EXPECT_EQ(ReadAll(Path("a.txt")), "old");
    EXPECT_EQ(ReadAll(Path("b.txt")), "old");
    EXPECT_EQ(StatOf(Path("a.txt")).st_nlink, nlink_t(2));
    EXPECT_EQ(Entries(fDir.path()), QStringList({"a.txt", "b.txt", "c.txt"}));
}

TEST_F(AtomicFile, AWriterIsGoneWhenItsProcessIsGoneOrItsIdBelongsToAnotherProcessNow)
{
    WriteRaw(Path("a.txt"), "text");
    const pid_t self = ::getpid();
    const qint64 start = StartTimeOf(self);
    ASSERT_GT(start, 0);
    const struct
    {
        // Who the leftover's name claims as writer, whether it was written just now, and whether
        // that writer must count as gone. For a process of this boot the start time decides; age
        // matters when the boot tag is a foreign one.
        QString writer;
        bool fresh;
        bool gone;
    } cases[] = {
        {WriterOf(self, start), true, false},
        {WriterOf(self, start), false, false},
        // The same process id with another start time: the id was given out again.
        {WriterOf(self, start + 1), true, true},
        {WriterOf(99999999, start), true, true},
        // Another boot, or another machine sharing the folder: a minute without writes.
        {QStringLiteral("%1-%2-ffffffff").arg(self).arg(start), true, false},
        {QStringLiteral("%1-%2-ffffffff").arg(self).arg(start), false, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        // "case0xyz" has eight characters, like the random ending of a real name, so the pattern
        // accepts it.
        const QString temp = QStringLiteral(".a.txt.velmor-%1-case%2xyz.tmp").arg(c.writer).arg(i);
        const QString backup =
            QStringLiteral(".a.txt.velmor-backup-%1-case%2xyz").arg(c.writer).arg(i);
        ++i;
        for (const QString& name : {temp, backup}) {
            WriteRaw(Path(name), "left over");
            if (!c.fresh)
                Age(Path(name), 120);
        }
        const QStringList backups = InterruptedSaveBackups(Path("a.txt"));
        RemoveStaleTempFiles(Path("a.txt"));
        SCOPED_TRACE(c.writer.toStdString() + (c.fresh ? " fresh" : " a minute old"));
        EXPECT_EQ(!QFileInfo::exists(Path(temp)), c.gone);
        // A backup is reported once its writer is gone. While the writer lives, the backup belongs
        // to a save still running and must not be offered for restoring.
        EXPECT_EQ(backups.contains(Path(backup)), c.gone);
        // Removed by hand, so that a file kept in this round cannot affect the next.
        QFile::remove(Path(temp));
        QFile::remove(Path(backup));
    }
}

TEST_F(AtomicFile, OnlyStaleTemporaryFilesOfExactlyThatFileAreRemoved)
{
    WriteRaw(Path("a.txt"), "text");
    WriteRaw(Path("outside"), "not ours to delete");
    const QString live = QString::number(::getpid());
    const QString dead = DeadPid;
    // These names carry a process id without start time or boot tag. The first has the right file
    // name, a dead process and eight characters at the end; each later one breaks one of the
    // conditions for removal and must stay.
    const struct
    {
        QString name;
        bool removed;
    } cases[] = {
        {".a.txt.velmor-" + dead + "-abcDEF12.tmp", true},
        {".a.txt.velmor-" + live + "-abcDEF12.tmp", false},
        {".b.txt.velmor-" + dead + "-abcDEF12.tmp", false},
        {".a.txt.velmor-" + dead + "-abcDEF12.tmp.bak", false},
        {".a.txt.velmor-" + dead + "-abc.tmp", false},
        {".a.txt.velmor-x" + dead + "-abcDEF12.tmp", false},
        {".a.txt.velmor-backup-abcDEF12", false},
        {".a.txt.abcDEF12.tmp", false},
        {"a.txt.velmor-" + dead + "-abcDEF12.tmp", false},
    };
    for (const auto& c : cases) {
        WriteRaw(Path(c.name), "left over");
        // All are old, so that none of them stays merely because it is recent.
        Age(Path(c.name), 120);
    }
    // A link and a folder under our own pattern are never ours.
    const QString link = ".a.txt.velmor-" + dead + "-link0000.tmp";
    ASSERT_EQ(::symlink("outside", QFile::encodeName(Path(link)).constData()), 0);
    Age(Path(link), 120);
    const QString folder = ".a.txt.velmor-" + dead + "-fold0000.tmp";
    ASSERT_TRUE(QDir(fDir.path()).mkdir(folder));
    Age(Path(folder), 120);
    // Another user's file, where the test may give one away.
    const QString foreign = ".a.txt.velmor-" + dead + "-user0000.tmp";
    WriteRaw(Path(foreign), "someone else's");
    // Succeeds just where the test has the privilege to give files away; otherwise the check on
    // this file is left out.
    const bool foreignMade =
        ::chown(QFile::encodeName(Path(foreign)).constData(), ::geteuid() + 1, -1) == 0;
    Age(Path(foreign), 120);

    RemoveStaleTempFiles(Path("a.txt"));

    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(Path(c.name)), !c.removed) << c.name.toStdString();
    // Asks about the link itself, and the next line about its target: neither may be deleted.
    EXPECT_TRUE(QFileInfo(Path(link)).isSymLink());
    EXPECT_EQ(ReadAll(Path("outside")), "not ours to delete");
    EXPECT_TRUE(QFileInfo(Path(folder)).isDir());
    if (foreignMade) {
        EXPECT_TRUE(QFileInfo::exists(Path(foreign)));
    }
}

TEST_F(AtomicFile, StaleTemporaryFilesAreFoundBesideTheFileALinkNames)
{
    ASSERT_TRUE(QDir(fDir.path()).mkdir("real"));
    WriteRaw(Path("real/target.ini"), "old");
    ASSERT_EQ(::symlink("real/target.ini", QFile::encodeName(Path("link.ini")).constData()), 0);
    const QString stale = QString("real/.target.ini.velmor-%1-abcdefgh.tmp").arg(DeadPid);
    WriteRaw(Path(stale), "left over");
    Age(Path(stale), 120);
    // The search has to follow the link, because the temporary file lies in the target's folder
    // under the target's name.
    RemoveStaleTempFiles(Path("link.ini"));
    EXPECT_EQ(Entries(Path("real")), QStringList{"target.ini"});
}

// Settings saved at every exit: a file that holds the bytes already is left alone (the same
// inode, no temporary file made), any other is replaced as WriteFileAtomically does.
TEST_F(AtomicFile, ASettingsFileIsWrittenOnlyWhenItsBytesChange)
{
    const struct
    {
        const char* Old; // nullptr: no file yet
        QByteArray New;
        // Also the answer expected from the call. An empty file given empty content is unchanged,
        // while a missing file given empty content still has to be created.
        bool Written;
    } cases[] = {
        {"[a]\nx=1\n", "[a]\nx=1\n", false},
        {"", "", false},
        {"[a]\nx=1\n", "[a]\nx=2\n", true},
        {"[a]\nx=1\n", "[a]\nx=1\n\n", true},
        {"[a]\nx=1\n", "[a]\n", true},
        {nullptr, "[a]\n", true},
        {nullptr, "", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const QString file = Path(QString("s%1.ini").arg(n++));
        if (c.Old)
            WriteRaw(file, c.Old);
        // The inode shows whether the file was replaced; it is 0 when there is no file yet.
        const ino_t before = StatOf(file).st_ino;
        EXPECT_EQ(WriteSettingsFile(file, c.New), c.Written);
        EXPECT_EQ(ReadAll(file), c.New);
        if (!c.Written) {
            EXPECT_EQ(StatOf(file).st_ino, before);
        }
    }
    // Big files compare past the first block read.
    QByteArray big(300 * 1024, 'x');
    WriteRaw(Path("big.json"), big);
    EXPECT_FALSE(WriteSettingsFile(Path("big.json"), big));
    // Changes the last of 307200 bytes and keeps the size, so a comparison of sizes or of the
    // first block alone would miss it.
    big[big.size() - 1] = 'y';
    EXPECT_TRUE(WriteSettingsFile(Path("big.json"), big));
    EXPECT_EQ(ReadAll(Path("big.json")), big);

    // Through a link, the file it names counts, and the link stays a link.
    WriteRaw(Path("target.ini"), "same\n");
    ASSERT_TRUE(QFile::link(Path("target.ini"), Path("link.ini")));
    // The comparison reads the content of the target, not the link.
    EXPECT_FALSE(WriteSettingsFile(Path("link.ini"), "same\n"));
    EXPECT_TRUE(WriteSettingsFile(Path("link.ini"), "other\n"));
    EXPECT_TRUE(QFileInfo(Path("link.ini")).isSymLink());
    EXPECT_EQ(ReadAll(Path("target.ini")), "other\n");
    EXPECT_FALSE(Entries(fDir.path()).join(' ').contains(".tmp"));
}

TEST_F(AtomicFile, MakingFoldersAnswersTheSystemsReasonForTheStepThatFailed)
{
    WriteRaw(Path("file"), "x");
    ASSERT_TRUE(QDir().mkpath(Path("there")));
    const struct
    {
        const char* Folder;
        // Empty means success, and a folder that exists already counts as one. Otherwise it is the
        // system's text for the error.
        QString Reason;
    } cases[] = {
        {"new/and/deep", ""},        {"there", ""},
        {"file", "Not a directory"}, {"file/below", "Not a directory"},
        {"there/../new2/x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        EXPECT_EQ(MakeFolders(Path(c.Folder)), c.Reason);
        // The folder must exist exactly when no reason was given. This also covers the plain file,
        // which exists but is no folder.
        EXPECT_EQ(QFileInfo(Path(c.Folder)).isDir(), c.Reason.isEmpty());
    }
}

TEST_F(AtomicFile, MakingAFolderWhereWritingIsNotAllowedSaysSo)
{
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    ASSERT_TRUE(QDir().mkpath(Path("locked")));
    // Read and execute without write: the folder can be entered, but nothing can be made in it, so
    // the first missing step already fails.
    ASSERT_TRUE(
        QFile::setPermissions(Path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(MakeFolders(Path("locked/sub/deeper")), "Permission denied");
    QFile::setPermissions(Path("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
