/*
 * Checks the helpers for paths, files, strings, INI points, colours as text and collections
 * against fixed expected results, mostly from tables of inputs walked in a loop. Tests that touch
 * the disk work in a temporary folder of their own, while a few also use the process-wide private
 * temporary folder or the trash under the home directory and so clean up or guard that shared
 * state. Raised errors are turned into their message text and compared word for word, which makes
 * the exact wording part of what is checked. Tests that depend on permission bits ask first
 * whether those bits have effect.
 */
#include "Utils/uCommonFunctions.h"
#include "Utils/uPrivateTempDirectory.h"

#include "Platform/TMemIniFile.h"
#include "support/Permissions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPalette>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A failed assertion here leaves only this helper: the calling test is marked as failed but runs
// on. An existing file is truncated by the open, and the bytes are on disk when the function
// returns because the QFile closes as it goes out of scope.
void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The marker text keeps a file that cannot be opened apart from one that is empty, so a comparison
// with empty contents cannot pass by accident.
QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Gives 3, 10, 17 and so on, cut to one byte. Since 7 and 256 share no factor, no value repeats
// within 256 bytes, so a dropped or shifted byte shows up in a comparison.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// Runs the callable and hands back the message of an E, or of a type derived from it. Another
// exception type passes through and fails the test, and a call that raises nothing gives the
// marker, which then shows in the mismatch.
template <class E, class F> QString MessageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<nothing raised>");
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty folder,
// which QTemporaryDir deletes with its contents when the fixture is destroyed.
class FilesTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths below
    // a folder that was not created.
    void SetUp() override { ASSERT_TRUE(fDir.isValid()); }
    // Only joins text: the name need not exist, may contain slashes, and is not cleaned, so
    // "./a.txt" keeps its dot.
    QString Path(const QString& name) const { return fDir.filePath(name); }

    QTemporaryDir fDir;
};

} // namespace

// ---- Paths and file names ------------------------------------------------------------------

TEST(PathHelpers, PathJoinPutsExactlyOneSlashBetweenTheParts)
{
    // An empty part adds no slash: "" with "b" stays relative instead of becoming "/b", and "/a"
    // with "" does not gain a trailing slash.
    const struct
    {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {"/a/", "/b", "/a/b"}, {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"},
        {"/a", "/b", "/a/b"},  {"", "b", "b"},      {"/a", "", "/a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathJoin(c.a, c.b), QString(c.joined)) << c.a << " + " << c.b;
}

TEST(PathHelpers, ParentDirectoryDropsOneTrailingSlashAndKeepsTheRoot)
{
    // The result keeps its own trailing slash: "/a/b/" loses the last slash, then everything after
    // the remaining last one, leaving "/a/". A name without a slash has no parent and gives an
    // empty string.
    const struct
    {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/a/b/", "/a/"}, {"/a/b", "/a/"}, {"/a", "/"}, {"/", "/"},
        {"//", "/"},      {"a", ""},       {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParentDirectory(c.path), QString(c.parent)) << c.path;
}

TEST(PathHelpers, SlashConversionsAreLiteralStringFunctions)
{
    // Two slashes become two backslashes, yet two backslashes shrink to one, so the halving
    // applies to backslashes already in the text and not to those made from slashes. The other
    // direction turns each backslash into a slash and merges nothing.
    EXPECT_EQ(ToBackslashes("a//b"), QString("a\\\\b"));
    EXPECT_EQ(ToBackslashes("a\\\\b"), QString("a\\b"));
    EXPECT_EQ(ToForwardSlashes("a\\b\\\\c"), QString("a/b//c"));
    EXPECT_EQ(ToNativePath("/home/u/a b.py"), QString("/home/u/a b.py"));
}

TEST(PathHelpers, ExtensionsAndBareNamesLookOnlyAtTheFileName)
{
    // The extension starts after the last dot of the file name, so the dot in "/x.d/a" does not
    // count and "a.tar.gz" gives "gz", while the bare name ends at the first dot. The extension
    // keeps its case, but the Python check ignores case.
    const struct
    {
        const char* name;
        const char* ext;
        const char* bare;
        bool python;
    } cases[] = {
        {"/x/a.py", "py", "a", true}, {"a.tar.gz", "gz", "a", false}, {"/x.d/a", "", "a", false},
        {"A.PYW", "PYW", "A", true},  {"a.pyc", "pyc", "a", false},   {"a.", "", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileExtWithoutDot(c.name), QString(c.ext)) << c.name;
        EXPECT_EQ(ExtractFileNameWithoutExt(c.name), QString(c.bare)) << c.name;
        EXPECT_EQ(IsPythonFile(c.name), c.python) << c.name;
    }
}

TEST(PathHelpers, SameFileNameIsExactAfterCleaningTheAbsolutePath)
{
    const QString cwd = QDir::currentPath();
    // The comparison works on text and needs no existing files. Relative names are resolved
    // against the current directory, but an empty name is not: it equals only another empty name,
    // not the current directory. Case and a trailing blank count as differences.
    const struct
    {
        QString a;
        QString b;
        bool same;
    } cases[] = {
        {"/p/a/./b", "/p/a/b", true},
        {"/p/a/x/../b", "/p/a/b", true},
        {"/p/a/b/", "/p/a/b", true},
        {"/p//a", "/p/a", true},
        {"rel/f.py", cwd + "/rel/f.py", true},
        {"/p/A.py", "/p/a.py", false},
        {"/p/a.py", "/p/a.py ", false},
        {"", "", true},
        {"", cwd, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameFileName(c.a, c.b), c.same)
            << c.a.toStdString() << " vs " << c.b.toStdString();
    EXPECT_EQ(FileNameKey("/p/Dir/./F.py"), QString("/p/Dir/F.py"));
}

TEST(PathHelpers, TemporaryFolderIsPrivateAndEndsWithASlash)
{
    const QString temp = GetTempDirectory();
    ASSERT_TRUE(temp.endsWith('/'));
    EXPECT_NE(QDir::cleanPath(temp), QDir::cleanPath(QDir::tempPath()));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(temp).constData(), &st), 0);
    // The mask drops the file type bits from the mode, leaving the permissions: full access for
    // the owner and none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A process that ends without its static destructors removes the folder itself first; files
// asked for afterwards go to the shared folder, never into a removed one. In a child process:
// the folder is the process's own, and the other tests here use it.
TEST(PathHelpers, TheTemporaryFolderRemovedEarlyTakesItsFilesAndLeavesTheSharedOne)
{
    // A forked child would remove the folder this process still uses; a fresh process makes
    // its own.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child and has to end with exit code 0 and print the expected line,
    // which shows on failure which of the four conditions did not hold. The second removal call
    // has no private folder left to act on, and the answer must still be the shared one.
    // std::_Exit skips static destructors, so the explicit call is what removed the folder.
    EXPECT_EXIT(
        {
            const QString temp = GetTempDirectory();
            QFile file(temp + "editordump1");
            const bool written = file.open(QIODevice::WriteOnly) && file.write("x = 1\n") == 6;
            file.close();
            RemovePrivateTempDirectory();
            const QString shared = QDir::cleanPath(QDir::tempPath());
            const bool gone = !QFileInfo::exists(temp);
            const bool fallsBack = QDir::cleanPath(GetTempDirectory()) == shared;
            RemovePrivateTempDirectory();
            const bool stillShared = QDir::cleanPath(GetTempDirectory()) == shared;
            std::fprintf(stderr, "written %d gone %d falls back %d still %d\n", written, gone,
                         fallsBack, stillShared);
            std::_Exit(written && gone && fallsBack && stillShared ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "written 1 gone 1 falls back 1 still 1");
    // The flag belongs to the whole process, so the earlier style is put back for tests that run
    // later.
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(PathHelpers, IsValidFileNameRefusesNamesThatEscapeOrBreakPortability)
{
    // The length limit lies between 255 and 256 characters. Characters outside ASCII are fine, but
    // a lone surrogate such as 0xD800 is refused because it has no valid UTF-8 form. Both
    // separators, control characters and an embedded NUL are refused too.
    const struct
    {
        QString name;
        bool valid;
    } cases[] = {
        {"theme", true},
        {"My Layout 2", true},
        {".hidden", true},
        {QString::fromUtf8("Ünïcødé"), true},
        {QString(255, 'a'), true},
        {QString(256, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"/", false},
        {"../escape", false},
        {"a/b", false},
        {"a\\b", false},
        {"a:b", false},
        {"a<b", false},
        {"a>b", false},
        {"a\"b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {QString("a") + QChar(0) + "b", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {QString("a") + QChar(0xD800), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidFileName(c.name), c.valid) << c.name.toStdString();
}

TEST(PathHelpers, IsValidFileNameLeavesExistingFilesAndNoLitterBehind)
{
    // The file is placed in the private temporary folder so that a check which tries the name out
    // there by creating or truncating a file would destroy the contents compared below.
    const QString existing = GetTempDirectory() + "keep-me.txt";
    WriteFile(existing, "precious");
    EXPECT_TRUE(IsValidFileName("keep-me.txt"));
    EXPECT_EQ(ReadFile(existing), QByteArray("precious"));
    // The folder is shared by the tests of this process, so the file must not stay behind.
    QFile::remove(existing);

    EXPECT_TRUE(IsValidFileName("probe-only.txt"));
    EXPECT_FALSE(QFileInfo::exists(GetTempDirectory() + "probe-only.txt"));
}

TEST_F(FilesTest, GetUniqueFileNameCountsUpPastTakenNames)
{
    const QString pattern = Path("Module%.py");
    // The second argument is the first number tried. It is taken as is when the name is free, and
    // raised by one for each occupied name.
    EXPECT_EQ(GetUniqueFileName(pattern, 1), Path("Module1.py"));
    WriteFile(Path("Module1.py"), "");
    EXPECT_EQ(GetUniqueFileName(pattern, 1), Path("Module2.py"));
    // A folder or a dangling link occupies the name too.
    ASSERT_TRUE(QDir().mkdir(Path("Module2.py")));
    // The link's target does not exist, so a plain existence check that follows links would call
    // Module3.py free. The expected answer of Module4.py shows that the link itself counts.
    ASSERT_TRUE(QFile::link(Path("nowhere"), Path("Module3.py")));
    EXPECT_EQ(GetUniqueFileName(pattern, 1), Path("Module4.py"));
    // Each percent sign gets the same number, so 7 turns "a%b%.txt" into "a7b7.txt".
    EXPECT_EQ(GetUniqueFileName(Path("a%b%.txt"), 7), Path("a7b7.txt"));
}

TEST(PathHelpers, GetUniqueFileNameWithoutPercentRaises)
{
    // Without a percent sign, counting could not change the name, so the call raises even though
    // no such file needs to exist.
    EXPECT_EQ(MessageOf<Exception>([] { GetUniqueFileName("/x/Module.py", 1); }),
              QString("GetUniqueFileName: No '%' found in /x/Module.py"));
}

TEST_F(FilesTest, MakeNumberedFileNameSkipsExistingFiles)
{
    WriteFile(Path("untitled3.py"), "");
    // The folder may be given with or without its trailing slash, as the two calls show. Counting
    // starts at 3, finds it taken and settles on 4.
    EXPECT_EQ(MakeNumberedFileName(fDir.path() + "/", "untitled", "py", 3), Path("untitled4.py"));
    // A percent sign in the base name is ordinary text here, unlike in GetUniqueFileName: the
    // number is put after it.
    EXPECT_EQ(MakeNumberedFileName(fDir.path(), "100%", "py", 1), Path("100%1.py"));
}

TEST_F(FilesTest, DirectoryHasEntriesCountsHiddenEntries)
{
    ASSERT_TRUE(QDir().mkdir(Path("empty")));
    ASSERT_TRUE(QDir().mkdir(Path("hidden")));
    // The dot file is the folder's only entry, so a listing that leaves out hidden names would
    // report the folder as empty.
    WriteFile(Path("hidden/.x"), "");
    EXPECT_FALSE(DirectoryHasEntries(Path("empty")));
    EXPECT_TRUE(DirectoryHasEntries(Path("hidden/")));
    EXPECT_FALSE(DirectoryHasEntries(Path("missing")));
}

TEST_F(FilesTest, DeleteDirectoryRemovesTheTree)
{
    ASSERT_TRUE(QDir().mkpath(Path("tree/a/b")));
    WriteFile(Path("tree/a/b/f.txt"), "x");
    // A link inside the tree goes, its target stays.
    WriteFile(Path("outside.txt"), "keep");
    ASSERT_TRUE(QFile::link(Path("outside.txt"), Path("tree/link")));
    EXPECT_TRUE(DeleteDirectory(Path("tree/"), false));
    EXPECT_FALSE(QFileInfo::exists(Path("tree")));
    EXPECT_EQ(ReadFile(Path("outside.txt")), QByteArray("keep"));
}

TEST_F(FilesTest, DeleteDirectoryToTheTrashMovesItIntoTheHomeTrash)
{
    // The test main gives the process a private home, so this trash is the test's own.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // This stands before the trash is wiped: a data folder outside the home directory ends the
    // test before anything is deleted.
    ASSERT_TRUE(dataHome.startsWith(QDir::homePath() + "/"));
    // A leftover "binned" from an earlier run could make the trashed folder get a different name,
    // and the exact path checked below would then be missing.
    QDir(dataHome + "/Trash").removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Path("binned")));
    WriteFile(Path("binned/f.txt"), "x");
    ASSERT_TRUE(DeleteDirectory(Path("binned"), true));
    EXPECT_FALSE(QFileInfo::exists(Path("binned")));
    EXPECT_TRUE(QFileInfo::exists(dataHome + "/Trash/files/binned/f.txt"));
    // A trash path that was resolved as relative would have put the folder below the current
    // directory.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/files/binned"));
}

TEST_F(FilesTest, DeleteDirectoryRefusesFilesAndEmptyPaths)
{
    WriteFile(Path("file.txt"), "x");
    EXPECT_FALSE(DeleteDirectory(Path("file.txt"), false));
    EXPECT_TRUE(QFileInfo::exists(Path("file.txt")));
    EXPECT_FALSE(DeleteDirectory("", false));
    EXPECT_FALSE(DeleteDirectory(Path("missing"), false));
}

TEST_F(FilesTest, FileAttributesFollowTheLinuxMeaning)
{
    WriteFile(Path(".hidden"), "");
    WriteFile(Path("plain"), "");
    ASSERT_TRUE(QDir().mkdir(Path("dir")));
    EXPECT_TRUE(HasFileAttribute(Path(".hidden"), faHidden));
    // Several attributes can be asked for in one mask. The plain file has none of the three, so
    // the answer is false.
    EXPECT_FALSE(HasFileAttribute(Path("plain"), faHidden | faReadOnly | faDirectory));
    EXPECT_TRUE(HasFileAttribute(Path("dir/"), faDirectory));
    EXPECT_FALSE(HasFileAttribute(Path("missing"), faReadOnly));
    EXPECT_TRUE(FileIsAccessible(Path("dir")));
    EXPECT_TRUE(SafeDirectoryExists(Path("dir")));
    EXPECT_FALSE(SafeDirectoryExists(Path("plain")));
    ASSERT_TRUE(QFile::link(Path("nowhere"), Path("dangling")));
    // The link exists but its target does not, so access is judged by what the link points to.
    EXPECT_FALSE(FileIsAccessible(Path("dangling")));
    // The path comes back unchanged, even though it ends in the shortcut extension and no such
    // file exists.
    EXPECT_EQ(ResolveShellLink(Path("x.LNK")), Path("x.LNK"));
}

TEST_F(FilesTest, ReadOnlyMeansTheFileIsNotWritable)
{
    // Permission bits do not stop each user, root being the usual example, so the result would
    // mean nothing where they have no effect.
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    WriteFile(Path("ro"), "");
    ASSERT_TRUE(QFile::setPermissions(Path("ro"), QFileDevice::ReadOwner));
    EXPECT_TRUE(HasFileAttribute(Path("ro"), faReadOnly));
}

// ---- Whole files, copy and move ------------------------------------------------------------

TEST_F(FilesTest, FileToStringKeepsEveryByteAsOneCharacter)
{
    // The literal is split because a hex escape takes in as many hex digits as follow, and "A" is
    // one. The explicit length of 3 is needed because the leading NUL would otherwise end the
    // array at length 0.
    WriteFile(Path("three"), QByteArray("\x00\xff"
                                        "A",
                                        3));
    const QString text = FileToString(Path("three"), true);
    ASSERT_EQ(text.size(), 3);
    EXPECT_EQ(text.at(0).unicode(), 0);
    // Each byte maps to the character with the same number. Decoding as UTF-8 would fail on a lone
    // 0xFF and lose the value.
    EXPECT_EQ(text.at(1).unicode(), 0xFF);
    EXPECT_EQ(text.at(2), QChar('A'));
}

TEST_F(FilesTest, FileToStringOfAnUnreadableFileRaisesOnlyWhenAsked)
{
    EXPECT_EQ(FileToString(Path("missing"), false), QString());
    EXPECT_EQ(MessageOf<EFileError>([&] { FileToString(Path("missing"), true); }),
              "Cannot open file " + Path("missing") + ": No such file or directory");
    // A FIFO without a writer would block a plain open; it is refused at once.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    EXPECT_EQ(FileToString(Path("fifo"), false), QString());
    EXPECT_EQ(MessageOf<EFileError>([&] { FileToString(Path("fifo"), true); }),
              "Cannot open file " + Path("fifo") + ": not a regular file");
}

TEST_F(FilesTest, CopyFileContentsCopiesEveryByteWhateverTheSize)
{
    // The sizes cover the empty file, a single byte, both sides of the 8192 boundary and the
    // boundary itself, and three times 8192 plus a rest of 5, which makes 24581.
    for (const int size : {0, 1, 8191, 8192, 8193, 3 * 8192 + 5}) {
        const QByteArray bytes = Pattern(size);
        WriteFile(Path("src"), bytes);
        // An older, longer file at the destination must not leave a tail behind.
        WriteFile(Path("dst"), Pattern(size + 100));
        CopyFileContents(Path("src"), Path("dst"));
        EXPECT_EQ(ReadFile(Path("dst")), bytes) << size;
    }
}

TEST_F(FilesTest, CopyFileContentsIntoAFolderUsesTheSourceName)
{
    WriteFile(Path("a.txt"), "abc");
    ASSERT_TRUE(QDir().mkdir(Path("sub")));
    CopyFileContents(Path("a.txt"), Path("sub"));
    EXPECT_EQ(ReadFile(Path("sub/a.txt")), QByteArray("abc"));
}

TEST_F(FilesTest, CopyFileContentsOntoItselfRaisesAndKeepsTheData)
{
    WriteFile(Path("a.txt"), "precious");
    // A hard link is the same file under another name. Comparing paths cannot reveal that, and
    // opening it for writing would truncate the source before it is read.
    ASSERT_EQ(::link(QFile::encodeName(Path("a.txt")).constData(),
                     QFile::encodeName(Path("hard.txt")).constData()),
              0);
    const struct
    {
        QString dest;
        // The path the message is expected to show: a folder has the source's name appended, and
        // the "./" is cleaned away.
        QString named;
    } cases[] = {
        {Path("a.txt"), Path("a.txt")},
        {fDir.path(), Path("a.txt")},
        {Path("./a.txt"), Path("a.txt")},
        {Path("hard.txt"), Path("hard.txt")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf<EFileError>([&] { CopyFileContents(Path("a.txt"), c.dest); }),
                  "Cannot create file " + c.named + ": it is the file to copy itself");
        // Checked after each attempt, since a refusal that came only after truncation would raise
        // the right message and still lose the data.
        EXPECT_EQ(ReadFile(Path("a.txt")), QByteArray("precious")) << c.dest.toStdString();
    }
}

// The wording tells which side failed: trouble with the source reads "Cannot open file", trouble
// with the destination "Cannot create file".
TEST_F(FilesTest, CopyFileContentsReportsEachFailure)
{
    WriteFile(Path("a.txt"), "abc");
    // Each names the system's reason.
    EXPECT_EQ(MessageOf<EFileError>([&] { CopyFileContents(Path("none"), Path("b.txt")); }),
              "Cannot open file " + Path("none") + ": No such file or directory");
    EXPECT_EQ(MessageOf<EFileError>([&] { CopyFileContents(Path("a.txt"), Path("no/b.txt")); }),
              "Cannot create file " + Path("no/b.txt") + ": No such file or directory");
    EXPECT_EQ(MessageOf<EFileError>([&] { CopyFileContents(fDir.path(), Path("b.txt")); }),
              "Cannot open file " + fDir.path() + ": Is a directory");
    EXPECT_EQ(MessageOf<EFileError>([&] { CopyFileContents("/dev/null", Path("b.txt")); }),
              "Cannot open file /dev/null: not a regular file");
    EXPECT_EQ(MessageOf<EFileError>([&] { CopyFileContents(Path("a.txt"), Path("a.txt/b.txt")); }),
              "Cannot create file " + Path("a.txt/b.txt") + ": Not a directory");
}

TEST_F(FilesTest, CopyFileContentsReportsWriteErrors)
{
    // This device opens normally and refuses writes with "no space left", which reaches the write
    // error without filling a disk.
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to provoke a write error";
    WriteFile(Path("a.txt"), Pattern(20000));
    EXPECT_EQ(MessageOf<EFileError>([&] { CopyFileContents(Path("a.txt"), "/dev/full"); }),
              QString("Cannot write file /dev/full: No space left on device"));
    // The device was there before: a failed copy removes only files it created.
    EXPECT_TRUE(QFileInfo::exists("/dev/full"));
}

TEST_F(FilesTest, MoveFileOrCopyMovesTheFile)
{
    WriteFile(Path("a.txt"), "abc");
    ASSERT_TRUE(QDir().mkdir(Path("sub")));
    // The destination does not exist and lies in the same folder, so a plain rename is enough.
    MoveFileOrCopy(Path("a.txt"), Path("b.txt"));
    EXPECT_FALSE(QFileInfo::exists(Path("a.txt")));
    EXPECT_EQ(ReadFile(Path("b.txt")), QByteArray("abc"));
    // A folder as destination: the rename fails and the copy puts the file inside.
    MoveFileOrCopy(Path("b.txt"), Path("sub"));
    EXPECT_FALSE(QFileInfo::exists(Path("b.txt")));
    EXPECT_EQ(ReadFile(Path("sub/b.txt")), QByteArray("abc"));
}

TEST_F(FilesTest, MoveFileOrCopyOfAMissingSourceRaises)
{
    // The message speaks of moving and not of opening, so a missing source is reported by the move
    // itself and not by the copy it falls back on.
    EXPECT_EQ(MessageOf<EFileError>([&] { MoveFileOrCopy(Path("none"), Path("b.txt")); }),
              "Can not move file " + Path("none") + ": No such file or directory");
}

TEST_F(FilesTest, MoveFileOrCopyIntoTheSourcesOwnFolderKeepsTheSource)
{
    WriteFile(Path("a.txt"), "precious");
    // Renaming a file onto its folder fails, and the copy that follows finds its own source as the
    // target. The source may be deleted only after a successful copy, so it has to survive here.
    EXPECT_EQ(MessageOf<EFileError>([&] { MoveFileOrCopy(Path("a.txt"), fDir.path()); }),
              "Cannot create file " + Path("a.txt") + ": it is the file to copy itself");
    EXPECT_EQ(ReadFile(Path("a.txt")), QByteArray("precious"));
}

TEST_F(FilesTest, MoveFileOrCopyOfAReadOnlyFileThatCannotBeRenamedRaises)
{
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    WriteFile(Path("ro.txt"), "x");
    ASSERT_TRUE(QDir().mkdir(Path("sub")));
    // A rename needs write access to the folder and not to the file, so this bit matters only once
    // the folder given as destination has ruled out the rename.
    ASSERT_TRUE(QFile::setPermissions(Path("ro.txt"), QFileDevice::ReadOwner));
    EXPECT_EQ(MessageOf<EFileError>([&] { MoveFileOrCopy(Path("ro.txt"), Path("sub")); }),
              "Can not move file " + Path("ro.txt") + ": the file is read-only");
    // The refusal comes before the copy, so no duplicate is left in the destination.
    EXPECT_FALSE(QFileInfo::exists(Path("sub/ro.txt")));
}

TEST_F(FilesTest, MoveFileOrCopyReportsASourceThatCannotBeDeleted)
{
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    ASSERT_TRUE(QDir().mkdir(Path("locked")));
    ASSERT_TRUE(QDir().mkdir(Path("sub")));
    WriteFile(Path("locked/a.txt"), "abc");
    // Without write permission on the folder its file can still be read and copied, but its entry
    // cannot be removed, so the failure comes at the deletion.
    ASSERT_TRUE(
        QFile::setPermissions(Path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(MessageOf<EFileError>([&] { MoveFileOrCopy(Path("locked/a.txt"), Path("sub")); }),
              "Can not move file " + Path("locked/a.txt") + ": Permission denied");
    // Write permission has to come back, or the fixture could not delete the file and its folder
    // at the end.
    QFile::setPermissions(Path("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(QFileInfo::exists(Path("locked/a.txt")));
}

TEST_F(FilesTest, CopyFileForceDirCreatesMissingFoldersAndAnswersFailures)
{
    WriteFile(Path("a.txt"), "abc");
    EXPECT_TRUE(CopyFileForceDir(Path("a.txt"), Path("x/y/z/a.txt")));
    EXPECT_EQ(ReadFile(Path("x/y/z/a.txt")), QByteArray("abc"));
    // Failures are answered with false instead of an exception, unlike in CopyFileContents.
    EXPECT_FALSE(CopyFileForceDir(Path("none"), Path("x/b.txt")));
    // A file stands where a folder is needed.
    EXPECT_FALSE(CopyFileForceDir(Path("a.txt"), Path("a.txt/c/d.txt")));
}

TEST(StringHelpers, FindCharInSetAnswersOneBasedPositions)
{
    TCharSet hash;
    hash.set('#');
    hash.set(0xE9);
    // The start is one-based and inclusive, values below 1 count as 1, and 0 means not found. In
    // the last case the low byte of U+0123 is 0x23, the code of '#': cutting characters to a byte
    // would wrongly report position 2 instead of 3.
    const struct
    {
        QString s;
        int start;
        int found;
    } cases[] = {
        {"ab#c#", 1, 3},
        {"ab#c#", 4, 5},
        {"ab#c#", -3, 3},
        {"ab#c#", 6, 0},
        {"", 1, 0},
        {"abc", 1, 0},
        {QString::fromUtf8("a\u0123\u00e9"), 1, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindCharInSet(hash, c.s, c.start), c.found)
            << c.s.toStdString() << " " << c.start;
}

TEST_F(FilesTest, FileStateGivesTheExactOldTimeBack)
{
    WriteFile(Path("f.py"), "x");
    // The first entry is the access time, which UTIME_OMIT leaves alone, and the second is the
    // modification time. The uneven nanoseconds reveal rounding to coarser units.
    const timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path("f.py")).constData(), old, 0), 0);
    // The time is taken when the object is constructed, so this must come before the rewrite
    // below, which gives the file a new time for ToFile to undo.
    const TFileState state(Path("f.py"));
    WriteFile(Path("f.py"), "y");
    ASSERT_TRUE(state.ToFile(Path("f.py")));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Path("f.py")).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);

    // A state taken from a missing file holds no time to give back, so ToFile answers false even
    // for a file that exists.
    const TFileState missing(Path("missing"));
    EXPECT_FALSE(missing.ToFile(Path("f.py")));
}

// ---- Strings -------------------------------------------------------------------------------

TEST(StringHelpers, StripAmpersandsRemovesAcceleratorSigns)
{
    // Reading from the left, a doubled sign becomes one literal sign and a single one is dropped.
    // In "&&&x" the first two give "&" and the third goes, leaving "&x".
    const struct
    {
        const char* caption;
        const char* stripped;
    } cases[] = {
        {"Sa&ve && exit", "Save & exit"}, {"&&&x", "&x"}, {"x&", "x"}, {"&&&&", "&&"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripAmpersands(c.caption), QString(c.stripped)) << c.caption;
}

TEST(StringHelpers, SplitStringKeepsEmptyPartsOnlyWhenAsked)
{
    const struct
    {
        const char* s;
        const char* sep;
        bool allowEmpty;
        QStringList parts;
    } cases[] = {
        {"a..b", ".", false, {"a", "b"}},
        {"a..b", ".", true, {"a", "", "b"}},
        {".mod", ".", false, {"mod"}},
        {"", ".", false, {}},
        {"a::b::c", "::", false, {"a", "b", "c"}},
        {"abc", "", false, {"abc"}},
    };
    for (const auto& c : cases) {
        // The old entry shows that the list is replaced and not appended to.
        QStringList list{"stale"};
        SplitString(c.s, c.sep, list, c.allowEmpty);
        EXPECT_EQ(list, c.parts) << c.s << " by " << c.sep;
    }
}

TEST(StringHelpers, SplitCommandLineGroupsQuotesAndUndoesDoubleQuoted)
{
    // Quotes group text and may begin in the middle of a word. Inside them a doubled quote stands
    // for one: of the three that end the third line, two give a literal quote and the last closes
    // the group. An empty pair is an argument of its own, an unclosed quote runs to the end, and
    // shell signs such as ';' and '$' are plain text.
    const struct
    {
        const char* line;
        QStringList parts;
    } cases[] = {
        {"python -u  x.py", {"python", "-u", "x.py"}},
        {"\"/a b/python\" \"my file.py\"", {"/a b/python", "my file.py"}},
        {"say \"he said \"\"hi\"\"\"", {"say", "he said \"hi\""}},
        {"a \"\" b", {"a", "", "b"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
        {"\"unterminated arg", {"unterminated arg"}},
        {"a;rm -rf $HOME", {"a;rm", "-rf", "$HOME"}},
        {"  ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.parts) << c.line;

    // Whatever DoubleQuoted produces must split back into exactly one argument, including an empty
    // string, text that consists of quotes, and a backslash, which is no escape sign here.
    for (const QString s : {"plain", "with blank", "a\"quote", "\"\"", "", "tab\tand \\ back"})
        EXPECT_EQ(SplitCommandLine("prog " + DoubleQuoted(s)), QStringList({"prog", s}))
            << s.toStdString();
    EXPECT_EQ(DoubleQuoted("a\"b"), QString("\"a\"\"b\""));
}

TEST(StringHelpers, SmallHelpersAnswerAsTheirNamesSay)
{
    QStringList list;
    StringsInsertFirst("b", list);
    StringsInsertFirst("a", list);
    EXPECT_EQ(list, QStringList({"a", "b"}));
    EXPECT_EQ(IntToText(-42), QString("-42"));
    EXPECT_EQ(MessageOf<Exception>([] { RaiseInternalError(7); }), QString("Internal err #7"));
}

TEST(StringIntegerMap, KeepsOneNumberWithEachString)
{
    TStringIntegerMap map;
    map.Add("b.py", 2);
    map.Insert(0, "a.py", 1);
    // An index equal to the current count is allowed and appends. Only a negative one or one
    // beyond the count is out of bounds for inserting.
    map.Insert(2, "c.py", 3);
    ASSERT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Strings(0), QString("a.py"));
    EXPECT_EQ(map.GetNumber(0), 1);
    EXPECT_EQ(map.GetNumber(2), 3);
    map.Delete(1);
    EXPECT_EQ(map.Strings(1), QString("c.py"));
    // The deletion left two entries, so 2 is now one past the last valid index.
    EXPECT_EQ(MessageOf<EListError>([&] { map.GetNumber(2); }),
              QString("List index out of bounds (2)"));
    EXPECT_EQ(MessageOf<EListError>([&] { map.Insert(-1, "x", 0); }),
              QString("List index out of bounds (-1)"));
}

// ---- INI points ----------------------------------------------------------------------------

TEST(IniPoints, PointsAreTwoIntegersJoinedByAComma)
{
    TMemIniFile ini;
    IniWritePoint(ini, "Form", "Pos", QPoint(-10, 20));
    EXPECT_EQ(ini.ReadString("Form", "Pos", ""), QString("-10,20"));
    // The default differs from the stored point in both coordinates, so falling back on it would
    // be noticed.
    EXPECT_EQ(IniReadPoint(ini, "Form", "Pos", QPoint(1, 2)), QPoint(-10, 20));
}

TEST(IniPoints, UnreadablePartsTakeTheDefaultsCoordinate)
{
    // Each coordinate falls back separately: "x,5" keeps its 5 and takes 1 from the default.
    // Blanks around a number are ignored, and 99999999999 does not fit into 32 bits, so it counts
    // as unreadable while the 4 beside it is kept.
    const struct
    {
        const char* text;
        QPoint read;
    } cases[] = {
        {"10", QPoint(10, 2)},   {"x,5", QPoint(1, 5)},
        {"7,y", QPoint(7, 2)},   {",", QPoint(1, 2)},
        {"", QPoint(1, 2)},      {" 3 , 4 ", QPoint(3, 4)},
        {"1,2,3", QPoint(1, 2)}, {"99999999999,4", QPoint(1, 4)},
    };
    for (const auto& c : cases) {
        TMemIniFile ini;
        ini.WriteString("S", "K", c.text);
        EXPECT_EQ(IniReadPoint(ini, "S", "K", QPoint(1, 2)), c.read) << c.text;
    }
    TMemIniFile empty;
    EXPECT_EQ(IniReadPoint(empty, "S", "Missing", QPoint(1, 2)), QPoint(1, 2));
}

// ---- Colours as text -----------------------------------------------------------------------

TEST(ColoursAsText, ColoursBecomeHashAndSixUpperCaseDigitsInRedGreenBlueOrder)
{
    EXPECT_EQ(ColorOrNoneToText(clNone), QString("None"));
    EXPECT_EQ(ColorOrNoneToText(RGBColor(0x12, 0xAB, 0xEF)), QString("#12ABEF"));
    EXPECT_EQ(ColorOrNoneToText(clBlack), QString("#000000"));
    // This colour depends on the palette in use, so the expected text is worked out at run time.
    // QColor::name gives lower-case digits, hence the conversion.
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
    EXPECT_EQ(ColorOrNoneToText(clWindow), base.name().toUpper());
}

TEST(ColoursAsText, TextToColorOrNoneParsesOrGivesBlack)
{
    // The hash is optional, and blanks and case are ignored. Empty text means no colour, whereas
    // malformed text gives black. "0x12ab" and "#+12345" have six characters where digits belong
    // and would pass a lenient number parser, so each character must be a hex digit.
    const struct
    {
        const char* text;
        TColor color;
    } cases[] = {
        {"#12ABEF", RGBColor(0x12, 0xAB, 0xEF)},
        {"12abef", RGBColor(0x12, 0xAB, 0xEF)},
        {"  #NONE ", clNone},
        {"None", clNone},
        {"", clNone},
        {"   ", clNone},
        {"#12345", clBlack},
        {"#1234567", clBlack},
        {"#FF00G0", clBlack},
        {"0x12ab", clBlack},
        {"#+12345", clBlack},
        {"red", clBlack},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToColorOrNone(c.text), c.color) << c.text;
    for (const TColor c : {clRed, clNavy, RGBColor(1, 2, 3), clWhite})
        EXPECT_EQ(TextToColorOrNone(ColorOrNoneToText(c)), c);
}

// ---- Collections ---------------------------------------------------------------------------

namespace {

// The program's collections are not built yet; these stand-ins have what the helpers use.
struct TFakeItem
{
    QString fName;
    int fValue = 0;
    QString DisplayName() const { return fName; }
    void Assign(const TFakeItem& source)
    {
        fName = source.fName;
        fValue = source.fValue;
    }
};

// Holds each item through its own pointer, so the addresses that Items and Add hand out stay valid
// while the collection grows. The collection keeps ownership, and an index outside the range
// throws.
class TFakeCollection
{
public:
    int Count() const { return static_cast<int>(fItems.size()); }
    TFakeItem* Items(int i) const { return fItems.at(i).get(); }
    TFakeItem* Add()
    {
        fItems.push_back(std::make_unique<TFakeItem>());
        return fItems.back().get();
    }

private:
    std::vector<std::unique_ptr<TFakeItem>> fItems;
};

} // namespace

TEST(Collections, NamesAreFoundIgnoringCaseInOrder)
{
    std::vector<std::unique_ptr<TFakeItem>> items;
    for (const char* name : {"Default", "Dark", "dark"})
        items.push_back(std::make_unique<TFakeItem>(TFakeItem{name, 0}));
    // Both "Dark" and "dark" match, and the first one wins.
    EXPECT_EQ(CollectionIndexOfName(items, "DARK"), 1);
    EXPECT_EQ(CollectionIndexOfName(items, "Light"), -1);
}

TEST(Collections, SelectEachAndAssignWorkOnRangesAndIndexedCollections)
{
    TFakeCollection source;
    for (int i = 0; i < 3; ++i)
        *source.Add() = TFakeItem{QString("item%1").arg(i), i * 10};

    // The values are 0, 10 and 20, so two items satisfy the condition and the earlier one is
    // returned.
    TFakeItem* found = CollectionSelect(source, [](TFakeItem* item) { return item->fValue >= 10; });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fName, QString("item1"));
    EXPECT_EQ(CollectionSelect(source, [](TFakeItem* item) { return item->fValue > 99; }), nullptr);

    TFakeCollection dest;
    dest.Add()->fName = "kept";
    // The items are appended after those already in the destination: "kept" stays in front.
    AssignCollectionItems(dest, source);
    QStringList names;
    CollectionEach(dest, [&](TFakeItem* item) { names << item->fName; });
    EXPECT_EQ(names, QStringList({"kept", "item0", "item1", "item2"}));
    // The destination gets items of its own, so later changes to one collection do not reach the
    // other.
    EXPECT_NE(dest.Items(1), source.Items(0));

    // Here the elements are plain values and not pointers, yet the callback still receives a
    // pointer to each one.
    std::vector<TFakeItem> values{{"x", 1}, {"y", 2}};
    int sum = 0;
    CollectionEach(values, [&](TFakeItem* item) { sum += item->fValue; });
    EXPECT_EQ(sum, 3);
}
