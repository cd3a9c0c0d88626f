#include "Platform/AtomicFile.h"
#include "support/Permissions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteRaw(const QString& fileName, const QByteArray& data)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

mode_t ModeOf(const QString& fileName)
{
    struct stat st;
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Sets the process umask for one test.
class TUmask
{
public:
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
    WriteRaw(Path("a.txt"), "old content that is longer than the new one");
    WriteFileAtomically(Path("a.txt"), "new");
    EXPECT_EQ(ReadAll(Path("a.txt")), "new");
    WriteFileAtomically(Path("a.txt"), QByteArray());
    EXPECT_EQ(ReadAll(Path("a.txt")), "");
    EXPECT_EQ(Entries(fDir.path()), QStringList{"a.txt"});
}

TEST_F(AtomicFile, NewFileGetsTheUsualPermissionsOfTheUmask)
{
    const struct
    {
        mode_t umask;
        mode_t expected;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    for (const auto& c : cases) {
        const QString name = Path(QString("new-%1").arg(c.umask, 0, 8));
        {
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
    ASSERT_EQ(::symlink("missing.txt", QFile::encodeName(Path("dangling")).constData()), 0);
    WriteFileAtomically(Path("dangling"), "created");
    EXPECT_TRUE(QFileInfo(Path("dangling")).isSymLink());
    EXPECT_EQ(ReadAll(Path("missing.txt")), "created");
}

TEST_F(AtomicFile, FailuresRaiseNameTheFileAndLeaveNoTemporaryFile)
{
    ASSERT_TRUE(QDir(fDir.path()).mkdir("folder"));
    WriteRaw(Path("plain"), "plain file");
    ASSERT_EQ(::symlink("loop2", QFile::encodeName(Path("loop1")).constData()), 0);
    ASSERT_EQ(::symlink("loop1", QFile::encodeName(Path("loop2")).constData()), 0);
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
            ADD_FAILURE() << c.target << " was written";
        } catch (const EFileWriteError& e) {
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
    small.rlim_cur = 8;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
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

TEST_F(AtomicFile, ReadOnlyFolderRefusesTheWriteAndKeepsTheFile)
{
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    ASSERT_TRUE(QDir(fDir.path()).mkdir("ro"));
    WriteRaw(Path("ro/a.ini"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("ro")).constData(), 0555), 0);
    try {
        WriteFileAtomically(Path("ro/a.ini"), "new");
        ADD_FAILURE() << "written into a read-only folder";
    } catch (const EFileWriteError& e) {
        EXPECT_TRUE(e.Message().contains("Permission denied")) << e.what();
    }
    ::chmod(QFile::encodeName(Path("ro")).constData(), 0755);
    EXPECT_EQ(ReadAll(Path("ro/a.ini")), "old");
    EXPECT_EQ(Entries(Path("ro")), QStringList{"a.ini"});
}

TEST_F(AtomicFile, ReadOnlyFileIsNotReplaced)
{
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    WriteRaw(Path("ro.txt"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("ro.txt")).constData(), 0444), 0);
    EXPECT_THROW(WriteFileAtomically(Path("ro.txt"), "new"), EFileWriteError);
    EXPECT_EQ(ReadAll(Path("ro.txt")), "old");
}
