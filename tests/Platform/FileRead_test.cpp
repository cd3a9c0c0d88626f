/*
 * Checks reading a whole file under a size limit. A path that leads to no file gives an empty
 * optional, while something that exists but cannot be accepted raises EFileReadError. Each test
 * works in its own temporary folder, removed with the fixture.
 */
#include "Platform/FileRead.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

class FileRead : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return fDir.filePath(name); }
    QTemporaryDir fDir;
};

} // namespace

TEST_F(FileRead, ReadsEveryByteOfARegularFile)
{
    // The length is given because the data holds a zero byte, at which a plain C string would end
    // after "a".
    const QByteArray data("a\0b\r\n\xff", 6);
    QFile f(Path("bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    // Closing flushes QFile's buffer; before that the bytes may not be on disk yet.
    f.close();
    EXPECT_EQ(ReadFileIfExists(Path("bin"), 100), data);
}

TEST_F(FileRead, AnswersTheIdentityOfTheFileItRead)
{
    QFile f(Path("a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    TFileIdentity identity;
    ASSERT_TRUE(ReadFileIfExists(Path("a.txt"), 100, &identity));
    EXPECT_EQ(std::optional(identity), FileIdentityOf(Path("a.txt")));
    EXPECT_EQ(identity.Size, 5);
}

TEST_F(FileRead, MissingFileAnswersNothing)
{
    EXPECT_FALSE(ReadFileIfExists(Path("missing"), 100).has_value());
    // The link itself exists, but its target does not, and that counts as missing too.
    ASSERT_EQ(::symlink("missing", QFile::encodeName(Path("dangling")).constData()), 0);
    EXPECT_FALSE(ReadFileIfExists(Path("dangling"), 100).has_value());
    QFile plain(Path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Here a parent of the path is a file, not a folder, which is a different system error with
    // the same empty answer.
    EXPECT_FALSE(ReadFileIfExists(Path("plain/below"), 100).has_value());
}

TEST_F(FileRead, RefusesWhatIsNoRegularFileOrTooLarge)
{
    // Opening a FIFO without a writer for reading would block if it were opened the usual way.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(fDir.path()).mkdir("folder"));
    QFile f(Path("big"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte over the limit of 100 passed below.
    f.write(QByteArray(101, 'x'));
    f.close();

    const struct
    {
        const char* name;
        const char* reason;
    } cases[] = {
        {"fifo", "not a regular file"}, {"folder", "folder"}, {"big", "larger than 100 bytes"}};
    for (const auto& c : cases) {
        try {
            ReadFileIfExists(Path(c.name), 100);
            ADD_FAILURE() << c.name << " was read";
        } catch (const EFileReadError& e) {
            EXPECT_TRUE(e.Message().contains(Path(c.name))) << e.what();
            EXPECT_TRUE(e.Message().contains(c.reason)) << e.what();
        }
    }
}
