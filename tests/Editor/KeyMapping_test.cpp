/*
 * Checks how key mappings are written to a binary file, read back and listed as text. The file is
 * a run of little-endian 32-bit integers: a command count, then for each command its number, its
 * keystroke count, and for each keystroke a key count followed by the keys. Loading begins with
 * the default mapping and lays the file's commands over it; damaged data raises an error and
 * leaves both the defaults and the file in place.
 */
#include "Editor/KeyMapping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Builds file contents independently of the host's byte order. For example, 1 becomes the bytes 01
// 00 00 00.
QByteArray Ints(std::initializer_list<qint32> values)
{
    QByteArray bytes;
    for (qint32 v : values) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    }
    return bytes;
}

class KeyMappingFile : public ::testing::Test
{
protected:
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. The local QFile
    // closes on return, so the data is on disk before the test loads it.
    QString Write(const QByteArray& bytes)
    {
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return fileName;
    }

    QByteArray Read()
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    // Must stay below dir, whose path its initializer uses. Nothing exists under this name until a
    // test or a load creates it.
    QString fileName = dir.filePath("editor");
    TceKeyMapping mapping;
};

} // namespace

TEST_F(KeyMappingFile, WhatIsSavedLoadsBackTheSame)
{
    TSyntKeyMapping& keys = mapping.KeyMapping_();
    // The three edits cover a replaced keystroke, a command left with none, and a second keystroke
    // made of two keys pressed in turn.
    keys.Find(301)->KeyStrokes = {{ShortCut('C', scCtrl | scShift)}};
    keys.Find(337)->KeyStrokes.clear();
    keys.Find(1)->KeyStrokes.append({ShortCut('Q', scCtrl), ShortCut('H', 0)});
    mapping.SaveToFile(fileName);

    TceKeyMapping loaded;
    loaded.KeyMapping_().Find(305)->KeyStrokes.clear(); // loading starts from the defaults
    loaded.LoadFromFile(fileName);
    EXPECT_TRUE(loaded.KeyMapping_() == keys);
    // The file starts with the number of commands, 153, then the number of the first command, 1.
    EXPECT_EQ(Read().left(8), Ints({153, 1}));
}

// Reads as one command, number 301, with one keystroke of one key.
TEST_F(KeyMappingFile, AFileNamingOneCommandChangesOnlyThatCommand)
{
    Write(Ints({1, 301, 1, 1, ShortCut('C', scCtrl | scShift)}));
    mapping.LoadFromFile(fileName);
    TSyntKeyMapping expected = TSyntKeyMapping::Default();
    expected.Find(301)->KeyStrokes = {{ShortCut('C', scCtrl | scShift)}};
    EXPECT_TRUE(mapping.KeyMapping_() == expected);
}

// Command 9999 has one keystroke of two keys, which must be read past to reach 302 with its two
// one-key keystrokes. The data then ends between commands, which is accepted although 1000 were
// promised; an end inside a command is an error.
TEST_F(KeyMappingFile, ACountLargerThanTheEntriesStopsAtTheEndAndUnknownCommandsAreSkipped)
{
    // No key is read as 65535 or -1 alike.
    Write(Ints({1000, 9999, 1, 2, 1, 2, 302, 2, 1, -1, 1, 65535}));
    mapping.LoadFromFile(fileName);
    EXPECT_EQ(mapping.KeyMapping_().Find(302)->KeyStrokes,
              QList<TSyntKeyStroke>({{scNoKey}, {scNoKey}}));
    EXPECT_EQ(mapping.KeyMapping_().Find(303)->KeyStrokes,
              TSyntKeyMapping::Default().Find(303)->KeyStrokes);
}

TEST_F(KeyMappingFile, AMissingFileIsCreatedWithTheDefaults)
{
    // Makes the mapping differ from the defaults, so the check below proves that loading restored
    // them.
    mapping.KeyMapping_().Find(301)->KeyStrokes.clear();
    mapping.LoadFromFile(fileName);
    EXPECT_TRUE(mapping.KeyMapping_() == TSyntKeyMapping::Default());
    EXPECT_EQ(Read(), TSyntKeyMapping::Default().SaveToBytes());
}

// A negative count, as 2^31 becomes in a signed 32-bit integer, is an error even for the command
// count, where too large a positive one is tolerated.
TEST_F(KeyMappingFile, AMalformedFileIsReportedLeftAsItIsAndTheDefaultsStay)
{
    const struct
    {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"shorter than a count", QByteArray("\x01\x00", 2)},
        {"cut after a command number", Ints({1, 301})},
        {"cut inside a key", Ints({1, 301, 1, 2, 0x4043}) + QByteArray("\x2D", 1)},
        {"a keystroke count of 2^31 - 1", Ints({1, 301, 0x7FFFFFFF, 1, 0x4043})},
        {"a key count of 2^31 - 1", Ints({1, 301, 1, 0x7FFFFFFF, 0x4043})},
        {"a keystroke count of 2^31", Ints({1, 301, qint32(0x80000000u), 1, 0x4043})},
        {"a command count of 2^31", Ints({qint32(0x80000000u), 301, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(c.Bytes);
        // Repeated for each case, since the previous failed load has already put the defaults
        // back.
        mapping.KeyMapping_().Find(301)->KeyStrokes.clear();
        try {
            mapping.LoadFromFile(fileName);
            ADD_FAILURE() << "no error";
        } catch (const ESyntKeyMappingError& e) {
            EXPECT_TRUE(e.Message().startsWith("Stream read error")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(fileName)) << e.Message().toStdString();
        }
        EXPECT_TRUE(mapping.KeyMapping_() == TSyntKeyMapping::Default());
        // A damaged file is not replaced by the defaults, unlike a missing one.
        EXPECT_EQ(Read(), c.Bytes);
    }
}

TEST_F(KeyMappingFile, AFileThatCannotBeReadIsReportedAndNotWritten)
{
    // A directory under the file's name exists but can't be opened as a file, which separates an
    // unreadable file from a missing one.
    ASSERT_TRUE(QDir(dir.path()).mkdir("editor"));
    EXPECT_THROW(mapping.LoadFromFile(fileName), ESyntKeyMappingError);
    EXPECT_TRUE(QFileInfo(fileName).isDir());
    EXPECT_TRUE(mapping.KeyMapping_() == TSyntKeyMapping::Default());
}

TEST(KeyMapping, AsStringListsEachCommandWithItsFirstKeystroke)
{
    const QStringList lines = TceKeyMapping().AsString().split("\r\n");
    // 153 commands, plus the empty piece after the final line break.
    ASSERT_EQ(lines.size(), 154);
    EXPECT_EQ(lines.last(), "");
    EXPECT_EQ(lines[0], QString("&Left").leftJustified(40) + ": Left");
    // A command without a keystroke still gets its line, with nothing after the colon.
    EXPECT_EQ(lines[19], QString("Move cursor to specified position").leftJustified(40) + ": ");
    EXPECT_TRUE(lines.contains(QString("&Copy").leftJustified(40) + ": Ctrl+C"));
    EXPECT_TRUE(lines.contains(QString("&Indent").leftJustified(40) + ": "));
    EXPECT_TRUE(lines.contains(QString("Mark Selection Start").leftJustified(40) + ": Ctrl+K, B"));
    // This name has 53 characters. Padding to 40 neither cuts nor extends it, so the colon follows
    // directly.
    EXPECT_TRUE(
        lines.contains(QString("Insert a character at current position (Data = PChar)") + ": "));
}
