/*
 * Tests how an editor's text is loaded and saved through TTextStorage, with a real TSyntMemo and
 * files in a temporary folder. Bytes go in through LoadFromFile or LoadFromBytes, which settle the
 * coding, code page, signature flag and line-end format; the tests then compare the memo's text
 * and the bytes that a save gives back. Later tests cover the questions put to the user through
 * callbacks, and the refusals, which must leave memo and file as they were. Loading overwrites
 * settings, so the order of setting and loading matters throughout.
 */
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/TextStorage.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so a missing file never
// passes for an empty one.
QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

void WriteAll(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    // A failed ASSERT leaves only this helper, not the calling test. The file is closed when the
    // helper returns, so a load that follows sees all the bytes.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What this process has read from files and sockets so far.
qint64 BytesReadByThisProcess()
{
    const QByteArray io = ReadAll("/proc/self/io");
    // The rchar line counts bytes handed over by read calls even if no disk was touched, so
    // reading the holes of a sparse file would show. Where /proc has no such file, no line matches
    // and the result is -1.
    for (const QByteArray& line : io.split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

class TextStorageTest : public ::testing::Test
{
protected:
    // The signature is the byte order mark. With it skipped, a save writes the bytes of the text
    // alone, which the tests comparing whole files rely on.
    TextStorageTest() { memo.Lines().SetSkipSignature(true); }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Each test gets a new fixture, so no files or memo settings carry over from one test to the
    // next.
    QTemporaryDir dir;
    TSyntMemo memo;
};

TEST_F(TextStorageTest, LoadsEveryCodingAndSavesTheSameBytes)
{
    // Holds every byte value once, among them some that windows-1252 assigns no character; they
    // must still survive a load and save. LF (10) and CR (13) are not adjacent here, so the line
    // ends count as mixed and the format is tfDefault.
    QByteArray all256;
    for (int i = 0; i < 256; ++i)
        all256.append(static_cast<char>(i));
    const QByteArray cyrillic1251 = "\xcf\xf0\xe8\xe2\xe5\xf2\n\xec\xe8\xf0\n";
    // A recognised mark overrides the preset coding, but only if everything after it decodes. FF
    // FE 00 D8 41 00 is the lone surrogate D800 followed by 0041, so the load falls back to
    // windows-1252 and turns each of the six bytes, the mark included, into one character. That
    // way the save can still give back the same bytes.
    const struct
    {
        const char* name;
        QByteArray bytes;
        // The preset pair is what is set before the load; coding and codepage below are what the
        // load settles on. They may differ without any mark: byte D2 has no character in code page
        // 1253, so 1252 is used, and an empty file goes in as tcAnsi and comes out as tcUTF8.
        TTextCoding presetCoding;
        int presetCodepage;
        TTextCoding coding;
        int codepage;
        // Set before the load and expected again after it. It is false where a mark was
        // recognised, and true where there is none or its bytes became part of the text.
        bool skipSignature;
        // tfDefault means that there is no single kind of line end: either none at all, as in the
        // text x, or several, as in CR LF, LF and CR together.
        TTextFormat format;
        QString text;
    } cases[] = {
        {"utf-8 with mark, CR LF",
         "\xEF\xBB\xBF"
         "a\xC3\xA9\r\nb\r\n",
         tcAnsi, 1252, tcUTF8, 1252, false, tfCR_NL, U("a\xC3\xA9\r\nb\r\n")},
        {"utf-8 with two marks", "\xEF\xBB\xBF\xEF\xBB\xBFx", tcAnsi, 1252, tcUTF8, 1252, false,
         tfDefault, QChar(0xFEFF) + QString("x")},
        {"utf-8 mark then invalid bytes",
         "\xEF\xBB\xBF"
         "a\xFF\n",
         tcAnsi, 1252, tcAnsi, 1252, true, tfNL,
         U("\xC3\xAF\xC2\xBB\xC2\xBF"
           "a\xC3\xBF\n")},
        {"utf-16le with mark", QByteArray("\xFF\xFEh\0i\0\r\0\n\0", 10), tcAnsi, 1252, tcUnicode,
         1252, false, tfCR_NL, "hi\r\n"},
        {"utf-16be with mark, astral", QByteArray("\xFE\xFF\xD8\x3D\xDE\x00\x00\n", 8), tcAnsi,
         1252, tcSwapUnicode, 1252, false, tfNL, U("\xF0\x9F\x98\x80\n")},
        {"utf-16le with an unpaired surrogate", QByteArray("\xFF\xFE\x00\xD8\x41\x00", 6), tcAnsi,
         1252, tcAnsi, 1252, true, tfDefault,
         QString::fromLatin1(QByteArray("\xFF\xFE\x00\xD8\x41\x00", 6))},
        {"utf-16le of odd length", QByteArray("\xFF\xFE\x41\x00\x42", 5), tcAnsi, 1252, tcAnsi,
         1252, true, tfDefault,
         QString::fromLatin1(QByteArray("\xFF\xFE"
                                        "A\0B",
                                        5))},
        {"utf-16le forced, no mark", QByteArray("a\0\n\0", 4), tcUnicode, 1252, tcUnicode, 1252,
         true, tfNL, "a\n"},
        {"utf-8, NUL and mixed line ends", QByteArray("a\0b\r\nc\nd\re", 11), tcUTF8, 1252, tcUTF8,
         1252, true, tfDefault, QString::fromLatin1(QByteArray("a\0b\r\nc\nd\re", 11))},
        {"invalid utf-8 falls back to windows-1252", "caf\xE9\n", tcUTF8, 1252, tcAnsi, 1252, true,
         tfNL, U("caf\xC3\xA9\n")},
        {"cyrillic code page chosen", cyrillic1251, tcAnsi, 1251, tcAnsi, 1251, true, tfNL,
         U("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n\xD0\xBC\xD0\xB8\xD1\x80\n")},
        {"byte the code page lacks falls back", "\xD2\n", tcAnsi, 1253, tcAnsi, 1252, true, tfNL,
         U("\xC3\x92\n")},
        {"every byte value in windows-1252", all256, tcAnsi, 1252, tcAnsi, 1252, true, tfDefault,
         QString()},
        {"CR only", "a\rb\r", tcUTF8, 1252, tcUTF8, 1252, true, tfCR, "a\rb\r"},
        {"empty file", "", tcAnsi, 1252, tcUTF8, 1252, true, tfDefault, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path("case.txt");
        WriteAll(file, c.bytes);
        TTextStorage& lines = memo.Lines();
        // One memo serves all cases, and a load changes these settings. Without setting them
        // again, the fallback of one case would be the starting point of the next.
        lines.SetTextCoding(c.presetCoding);
        lines.SetCodepage(c.presetCodepage);
        lines.SetSkipSignature(c.skipSignature);
        lines.LoadFromFile(file);
        EXPECT_EQ(lines.TextCoding(), c.coding);
        EXPECT_EQ(lines.Codepage(), c.codepage);
        EXPECT_EQ(lines.SkipSignature(), c.skipSignature);
        EXPECT_EQ(lines.TextFormat(), c.format);
        // A null text means that the case does not state it; the empty file gives "", which is not
        // null and so is compared.
        if (!c.text.isNull()) {
            EXPECT_EQ(memo.AllText(), c.text);
        }
        // Loading is not an edit: the memo must count as unmodified and offer no undo back to the
        // text of the previous case.
        EXPECT_FALSE(memo.Modified());
        EXPECT_FALSE(memo.isUndoAvailable());
        // With the file gone, the bytes read below can only come from the save.
        QFile::remove(file);
        ASSERT_TRUE(lines.SaveToFile(file));
        EXPECT_EQ(ReadAll(file), c.bytes);
    }
}

TEST_F(TextStorageTest, ALargeFileWithNulBytesRoundTrips)
{
    QByteArray bytes;
    // The explicit length of 5 is needed because the literal starts with a NUL; taken as a C
    // string it would add nothing, not even the line end.
    for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i)
        bytes += QByteArray("line ") + QByteArray::number(i) + QByteArray("\0\xC3\xA9\r\n", 5);
    const QString file = Path("big.txt");
    WriteAll(file, bytes);
    memo.Lines().SetTextCoding(tcUTF8);
    memo.Lines().LoadFromFile(file);
    EXPECT_EQ(memo.Lines().TextFormat(), tfCR_NL);
    ASSERT_TRUE(memo.Lines().SaveToFile(file));
    EXPECT_TRUE(ReadAll(file) == bytes);
}

TEST_F(TextStorageTest, TheFormatDecidesTheLineEndsWritten)
{
    const struct
    {
        TTextFormat format;
        QByteArray expected;
    } cases[] = {{tfDefault, "a\r\nb\nc\rd"},
                 {tfCR_NL, "a\r\nb\r\nc\r\nd"},
                 {tfNL, "a\nb\nc\nd"},
                 {tfCR, "a\rb\rc\rd"}};
    for (const auto& c : cases) {
        memo.Lines().SetTextCoding(tcUTF8);
        memo.Lines().LoadFromBytes("a\r\nb\nc\rd");
        // The format is set after the load because a load derives it from the bytes. tfDefault
        // writes the ends as they stand in the text; the others turn each of the three ends into
        // their own. The unended last line d gets none in any case.
        memo.Lines().SetTextFormat(c.format);
        QByteArray bytes;
        ASSERT_TRUE(memo.Lines().SaveToBytes(bytes));
        EXPECT_EQ(bytes, c.expected) << c.format;
    }
}

TEST_F(TextStorageTest, EnterInsertsTheLineEndOfTheFormat)
{
    memo.Lines().SetTextCoding(tcUTF8);
    memo.Lines().LoadFromBytes("a\r\nb\r\n");
    memo.SendScintilla(QsciScintillaBase::SCI_NEWLINE);
    // The mixed ends of this text replace the CR LF format of the first load. Enter at the start
    // of the text then inserts a bare LF, so the earlier format must not linger.
    memo.Lines().LoadFromBytes("a\r\nb\n");
    memo.SendScintilla(QsciScintillaBase::SCI_NEWLINE);
    EXPECT_EQ(memo.AllBytes(), "\na\r\nb\n");
}

TEST_F(TextStorageTest, TextTheCodePageCannotHoldIsSavedOnlyAsUtf8AfterAsking)
{
    const QString file = Path("ansi.txt");
    WriteAll(file, "caf\xE9");
    memo.Lines().SetTextCoding(tcAnsi);
    memo.Lines().SetCodepage(1252);
    memo.Lines().LoadFromFile(file);
    // U+0416 has no byte in windows-1252, so from here on the text cannot be saved as tcAnsi. It
    // goes in front because the caret is at the start after a load.
    memo.InsertText(U("\xD0\x96"));

    // With no callback set nobody can agree, so the save returns false without raising and leaves
    // the file alone.
    EXPECT_FALSE(memo.Lines().SaveToFile(file));
    EXPECT_EQ(ReadAll(file), "caf\xE9");

    QStringList asked;
    memo.Lines().OnConfirmSaveAsUTF8 = [&](const QString& name) {
        asked << name;
        return false;
    };
    EXPECT_FALSE(memo.Lines().SaveToFile(file));
    EXPECT_EQ(ReadAll(file), "caf\xE9");
    // A refusal must not switch the coding, or the next save would write UTF-8 without asking.
    EXPECT_EQ(memo.Lines().TextCoding(), tcAnsi);

    memo.Lines().OnConfirmSaveAsUTF8 = [&](const QString& name) {
        asked << name;
        return true;
    };
    // Agreement converts the whole file, not just the new character: the é that was the single
    // byte E9 is now C3 A9.
    EXPECT_TRUE(memo.Lines().SaveToFile(file));
    EXPECT_EQ(ReadAll(file), "\xD0\x96"
                             "caf\xC3\xA9");
    EXPECT_EQ(memo.Lines().TextCoding(), tcUTF8);
    EXPECT_EQ(asked, QStringList({file, file}));
}

TEST_F(TextStorageTest, SavingReplacesTheFileWholeAndKeepsItsPermissions)
{
    const QString file = Path("perm.txt");
    WriteAll(file, "old");
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(file, permissions));
    memo.Lines().SetTextCoding(tcUTF8);
    memo.Lines().LoadFromBytes("new text");
    ASSERT_TRUE(memo.Lines().SaveToFile(file));
    EXPECT_EQ(ReadAll(file), "new text");
    // Qt also reports what the current user may do, in the 0x0700 bits. The mask drops those and
    // keeps the owner, group and other bits that were set above.
    EXPECT_EQ(QFile::permissions(file) & 0x7077, permissions);
}

TEST_F(TextStorageTest, SavingThroughASymbolicLinkWritesItsTarget)
{
    const QString target = Path("target.txt");
    const QString link = Path("link.txt");
    WriteAll(target, "old");
    ASSERT_TRUE(QFile::link(target, link));
    memo.Lines().SetTextCoding(tcUTF8);
    memo.Lines().LoadFromBytes("new");
    ASSERT_TRUE(memo.Lines().SaveToFile(link));
    // Putting a new file in place of the given name would turn the link into a regular file and
    // leave the target old. The two checks together rule that out.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), "new");
}

TEST_F(TextStorageTest, AFailedSaveRaisesAndWritesNothing)
{
    memo.Lines().LoadFromBytes("text");
    EXPECT_THROW(memo.Lines().SaveToFile(Path("missing/folder/x.txt")), ETextStorageError);
    EXPECT_FALSE(QFile::exists(Path("missing/folder/x.txt")));
    EXPECT_THROW(memo.Lines().LoadFromFile(Path("nothing.txt")), ETextStorageError);
    // Only regular files are read: a folder, FIFO or device never reaches the memo.
    EXPECT_THROW(memo.Lines().LoadFromFile(dir.path()), ETextStorageError);
    // Neither failed load may have cleared the memo: the old text is still there after both.
    EXPECT_EQ(memo.AllText(), "text");
}

TEST_F(TextStorageTest, LoadingAReadOnlyMemoReplacesItsText)
{
    // Scintilla ignores changes to a read-only document, so the load has to get past the flag and
    // still leave it set afterwards.
    memo.setReadOnly(true);
    memo.Lines().LoadFromBytes("abc");
    EXPECT_EQ(memo.AllText(), "abc");
    EXPECT_TRUE(memo.isReadOnly());
}

// Sets a file's modification time one minute back, keeping its content and size.
void Backdate(const QString& fileName)
{
    // utimensat takes the access time first and the modification time second; both are set to the
    // same moment.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(fileName).constData(), times, 0), 0);
}

TEST_F(TextStorageTest, ASaveOverAChangeOnDiskWritesOnlyWhenTheUserAgrees)
{
    const QString file = Path("a.txt");
    const QString other = Path("other.txt");
    const struct
    {
        const char* change;
        std::function<void()> make;
        // What a refused save must leave behind. The backdated file still holds "loaded", since
        // only its time differs.
        QByteArray expectedOnDisk;
    } cases[] = {
        {"rewritten with another length", [&] { WriteAll(file, "changed elsewhere"); },
         "changed elsewhere"},
        {"the same length at another time", [&] { Backdate(file); }, "loaded"},
        {"replaced by a new file",
         [&] {
             WriteAll(other, "replaced");
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(),
                                QFile::encodeName(file).constData()),
                       0);
         },
         "replaced"},
        {"replaced by a symbolic link",
         [&] {
             WriteAll(other, "link target");
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QFile::link(other, file));
         },
         "link target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // A link left under this name would send the WriteAll below to its target, so both names
        // are removed and each round starts from a regular file.
        QFile::remove(file);
        QFile::remove(other);
        WriteAll(file, "loaded");
        memo.Lines().LoadFromFile(file);
        memo.InsertText("edited ");
        // The change has to fall between the load and the save; made before the load, it would
        // simply be the loaded state.
        c.make();
        QStringList asked;
        bool agree = false;
        // Set anew in each round because it refers to this round's asked and agree. Reading agree
        // by reference lets the same callback refuse first and accept later.
        memo.Lines().OnConfirmOverwriteChanged = [&](const QString& name) {
            asked << name;
            return agree;
        };
        EXPECT_FALSE(memo.Lines().SaveToFile(file));
        EXPECT_EQ(ReadAll(file), c.expectedOnDisk);
        agree = true;
        // The refused save must not take the state on disk as known. This second save therefore
        // asks again, which the two entries in asked confirm.
        EXPECT_TRUE(memo.Lines().SaveToFile(file));
        EXPECT_EQ(ReadAll(file), "edited loaded");
        EXPECT_EQ(asked, QStringList({file, file}));
    }
}

TEST_F(TextStorageTest, ItsOwnSavesAGoneFileAndAnotherFileAreNoChangeOnDisk)
{
    const QString file = Path("a.txt");
    WriteAll(file, "loaded");
    memo.Lines().OnConfirmOverwriteChanged = [](const QString& name) {
        ADD_FAILURE() << "asked about " << name.toStdString();
        return false;
    };
    memo.Lines().LoadFromFile(file);
    // The first save changes the file itself, so the storage has to remember its own result;
    // otherwise the second save would ask. The caret stays behind inserted text, which gives "one
    // two loaded".
    for (const char* text : {"one ", "two "}) {
        memo.InsertText(text);
        EXPECT_TRUE(memo.Lines().SaveToFile(file));
    }
    EXPECT_EQ(ReadAll(file), "one two loaded");
    // A file saved under another name, existing or not, has nothing of this text to lose.
    WriteAll(Path("b.txt"), "someone's other file");
    EXPECT_TRUE(memo.Lines().SaveToFile(Path("b.txt")));
    EXPECT_TRUE(memo.Lines().SaveToFile(file));
    // A file that is gone has no content to lose, so the save creates it again without a question.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_TRUE(memo.Lines().SaveToFile(file));
    EXPECT_EQ(ReadAll(file), "one two loaded");
}

TEST_F(TextStorageTest, TheSameFileUnderAnotherNameIsCheckedToo)
{
    const QString file = Path("a.txt");
    WriteAll(file, "loaded");
    ASSERT_TRUE(QFile::link(file, Path("link.txt")));
    memo.Lines().LoadFromFile(file);
    // This writes into the existing file, so both its name and the link lead to the changed
    // content. Comparing only file names would miss that the save below hits the loaded file.
    WriteAll(file, "changed elsewhere");
    bool asked = false;
    memo.Lines().OnConfirmOverwriteChanged = [&](const QString&) {
        asked = true;
        return false;
    };
    EXPECT_FALSE(memo.Lines().SaveToFile(Path("link.txt")));
    EXPECT_TRUE(asked);
    EXPECT_EQ(ReadAll(file), "changed elsewhere");
}

} // namespace

TEST_F(TextStorageTest, AFileTooLargeForTheEditorIsRefusedBeforeItIsReadAndChangesNothing)
{
    // Sparse: the size costs neither disk nor memory, and reading it would show in the bytes
    // this process has read.
    const QString name = Path("huge.py");
    WriteAll(name, "");
    ASSERT_TRUE(QFile::resize(name, 3LL * 1024 * 1024 * 1024));
    memo.Lines().LoadFromBytes("kept\n");
    const TTextCoding coding = memo.Lines().TextCoding();
    const qint64 readBefore = BytesReadByThisProcess();
    try {
        memo.Lines().LoadFromFile(name);
        FAIL() << "loaded";
    } catch (const ETextTooLarge& e) {
        // The size is 3 x 1024 x 1024 x 1024 = 3221225472 bytes, given both rounded and exact.
        EXPECT_EQ(e.Message(), "Cannot open file \"" + name +
                                   "\". It is 3 GB (3221225472 bytes); the editor opens files "
                                   "of up to 512 MB.");
    }
    // The difference is not zero even without loading, because reading /proc/self/io counts too; 1
    // MB leaves room for that and is far below the 3 GB of the file.
    EXPECT_LT(BytesReadByThisProcess() - readBefore, 1024 * 1024);
    EXPECT_EQ(memo.AllText(), "kept\n");
    EXPECT_EQ(memo.Lines().TextCoding(), coding);
}

TEST_F(TextStorageTest, ALineLongerThanTheEditorShowsIsRefusedAndChangesNothing)
{
    constexpr qint64 Max = TTextStorage::MaxLineLength;
    const QByteArray atLimit(Max, 'a');
    // The limit holds for a line without its end, in bytes. CR LF, LF and a lone CR each end one
    // line, so after "1\\r\\n2\\r" the long line is number 3. The short lines come to 1048576 / 2
    // x 3 = 1572864 bytes, which would exceed the limit if a lone CR did not end a line.
    const struct
    {
        const char* Why;
        QByteArray Text;
        QString Refusal;
    } cases[] = {
        {"at the limit, after CR LF and CR", "1\r\n2\r" + atLimit + "\n4", {}},
        {"at the limit, last and unended", "1\n" + atLimit, {}},
        {"at the limit, ended by CR LF", "1\r\n" + atLimit + "\r\n", {}},
        {"short lines ended by CR alone", QByteArray("ab\r").repeated(Max / 2), {}},
        {"past it, after CR LF and CR", "1\r\n2\r" + atLimit + "b\n4",
         "Its line 3 is 1 MB (1048577 bytes) long; the editor shows lines of up to 1 MB."},
        {"past it, last and unended", "1\n2\n" + atLimit + "bc",
         "Its line 3 is 1 MB (1048578 bytes) long; the editor shows lines of up to 1 MB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        memo.Lines().LoadFromBytes("kept\n");
        // Set after the load, which settles both itself. A refused load must leave exactly these
        // values, so it may not store what it detected before it has checked the lines.
        memo.Lines().SetTextCoding(tcAnsi);
        memo.Lines().SetSkipSignature(false);
        QString refusal;
        try {
            memo.Lines().LoadFromBytes(c.Text);
        } catch (const ETextTooLarge& e) {
            refusal = e.Message();
        }
        EXPECT_EQ(refusal, c.Refusal);
        if (c.Refusal.isEmpty()) {
            // SCI_GETLENGTH counts bytes. The texts are plain ASCII, so it equals the size of the
            // input if nothing was cut off.
            EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH), c.Text.size());
        } else {
            EXPECT_EQ(memo.AllText(), "kept\n");
            EXPECT_EQ(memo.Lines().TextCoding(), tcAnsi);
            EXPECT_FALSE(memo.Lines().SkipSignature());
        }
    }
}
