/*
 * Checks that text files survive a trip through the editor: bytes go into a temporary file, a
 * fresh editor control loads them, and its text, encoding, byte order mark and line-end format are
 * compared before the file is saved and read back. The input bytes come from literals or Qt's own
 * encoders, so the editor's encoder is not judged by itself. Loading through the editor's lines
 * detects the encoding, while LoadFromFileEx is given one to use. The last tests cover the display
 * names and actions for encodings.
 */
#include "CodeCompletion/uNameSpaceCache.h"
#include "Editor/CoreEditorAdapter.h"
#include "Editor/FileEncodings.h"

#include <QAction>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that can't be opened yields a marker text instead of an empty array, so a save that wrote
// nothing is not mistaken for a correctly saved empty file.
QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ASSERT macros need a void function, and a failure here leaves only this helper: the calling test
// runs on with whatever is on disk.
void WriteAll(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Qt's encoder adds a byte order mark only when asked by a flag. None is asked for here, so UTF-16
// results start with the text itself, and tests that want a mark prepend its bytes by hand.
QByteArray Encode(const char* codec, const QString& text)
{
    QStringEncoder encoder(codec, QStringConverter::Flag::Stateless);
    return encoder(text);
}

// Mixes ASCII with characters of two and three UTF-8 bytes, so a wrong decoding shows up in the
// text. Its line ends are LF only, which lets the tests derive the CR LF and CR variants by a
// plain replace.
const QString kPython =
    QString::fromUtf8("# caf\xC3\xA9 \xE2\x82\xAC\ndef f(x):\n    return x * 2\n");
// Must stay within what windows-1251 can hold, because tests encode it to that code page and
// expect the same text back.
const QString kCyrillic = QString::fromUtf8(
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80, \xD0\xBA\xD0\xB0"
    "\xD0\xBA \xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB0? \xD0\xAD\xD1\x82\xD0\xBE \xD1\x82\xD0\xB5\xD1\x81"
    "\xD1\x82\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9 \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82.\n");

// GoogleTest builds a new fixture for every test, so the directory starts empty each time and is
// removed with its files afterwards.
class FileEncodingsTest : public ::testing::Test
{
protected:
    // Only forms the path and creates nothing.
    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

// Sized from the array, so the bytes end exactly at the last line end.
constexpr char kWithNul[] = "x = 1\0\0\ny = '\xC3\xA9'\0\n";

// Every file opens as a new control does, and saving it unchanged writes the same bytes.
TEST_F(FileEncodingsTest, FilesOpenWithTheirEncodingAndSaveUnchangedByteForByte)
{
    // Grows to at least 1024 * 1024 bytes. The size so far numbers the next function: the first
    // piece is function_0 and takes 39 bytes, so the second is function_39.
    QByteArray big;
    while (big.size() < 1024 * 1024)
        big += "def function_" + QByteArray::number(big.size()) + "(a, b):\n    return a + b\n";
    QString polish =
        QString::fromUtf8("Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 "
                          "ja\xC5\xBA\xC5\x84 \xC5\xBC\xC3\xB3\xC5\x82ta\n");
    // Rows pair raw bytes with what loading must report. Mixed line ends whose first is CR LF
    // count as ceffDos, yet the text keeps every line end as it was, or the save could not restore
    // it. One bad sequence makes the whole file ANSI even when valid UTF-8 comes before it. NUL
    // bytes alone do not push a file out of UTF-8.
    const struct
    {
        const char* name;
        QByteArray bytes;
        TceFileEncoding encoding;
        bool hasBOM;
        TceFileFormat format;
        QString text; // null: not checked
    } cases[] = {
        {"utf-8, LF", kPython.toUtf8(), cefeUTF8, false, ceffUnix, kPython},
        {"utf-8, CR LF", QString(kPython).replace("\n", "\r\n").toUtf8(), cefeUTF8, false, ceffDos,
         QString(kPython).replace("\n", "\r\n")},
        {"utf-8, CR", QString(kPython).replace("\n", "\r").toUtf8(), cefeUTF8, false, ceffMac,
         QString()},
        {"utf-8, mixed line ends", "a = 1\r\nb = 2\nc = 3\rd = 4\n", cefeUTF8, false, ceffDos,
         "a = 1\r\nb = 2\nc = 3\rd = 4\n"},
        {"utf-8 with a mark", "\xEF\xBB\xBF" + kPython.toUtf8(), cefeUTF8, true, ceffUnix, kPython},
        {"utf-16le with a mark", "\xFF\xFE" + Encode("UTF-16LE", kPython), cefeUTF16LE, true,
         ceffUnix, kPython},
        {"utf-16be with a mark", "\xFE\xFF" + Encode("UTF-16BE", kPython), cefeUTF16BE, true,
         ceffUnix, kPython},
        {"utf-16le without a mark", Encode("UTF-16LE", kPython), cefeUTF16LE, false, ceffUnix,
         kPython},
        {"utf-16be without a mark", Encode("UTF-16BE", kPython), cefeUTF16BE, false, ceffUnix,
         kPython},
        {"windows-1252",
         Encode("windows-1252", QString::fromUtf8("caf\xC3\xA9 cr\xC3\xA8me "
                                                  "br\xC3\xBBl\xC3\xA9\x65\n")),
         cefeANSI, false, ceffUnix, QString()},
        {"windows-1251", Encode("windows-1251", kCyrillic), cefeANSI, false, ceffUnix, kCyrillic},
        {"a code page outside the list", Encode("ISO-8859-2", polish), cefeANSI, false, ceffUnix,
         QString()},
        {"invalid utf-8", "ok = '\xC3\xA9'\nbad = '\xC3\x28'\n\xFF\n", cefeANSI, false, ceffUnix,
         QString()},
        {"NUL bytes", QByteArray(kWithNul, sizeof kWithNul - 1), cefeUTF8, false, ceffUnix,
         QString::fromUtf8(QByteArray(kWithNul, sizeof kWithNul - 1))},
        {"empty", "", cefeUTF8, false, ceffDos, ""},
        {"large", big, cefeUTF8, false, ceffUnix, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path("file.py");
        WriteAll(file, c.bytes);
        // A new control for each case keeps the encoding and format of the previous file from
        // leaking into this one.
        TCoreEditorControl editor;
        editor.Lines().LoadFromFile(file);
        EXPECT_EQ(editor.FileEncoding(), c.encoding);
        EXPECT_EQ(editor.FileHasBOM(), c.hasBOM);
        EXPECT_EQ(editor.FileFormat(), c.format);
        // Null and empty differ here: the row for the empty file holds \"\", which is not null, so
        // its text is still compared.
        if (!c.text.isNull()) {
            EXPECT_EQ(editor.AllText(), c.text);
        }
        // Loading must not count as an edit.
        EXPECT_FALSE(editor.Modified());
        // With the loaded file gone, the bytes compared below can only come from the save. If it
        // stayed, a save that did nothing would pass.
        QFile::remove(file);
        // A failed save ends the whole test, so later rows are not tried.
        ASSERT_TRUE(editor.SaveToFile(file));
        // Comparing inside EXPECT_TRUE keeps a mismatch in the large case from printing both
        // megabyte-sized arrays.
        EXPECT_TRUE(ReadAll(file) == c.bytes);
    }
}

// The editor and the outline cache read a file through the same decoding: names, lines and
// columns of the outline are those the editor shows, in every character set the decoder knows.
TEST_F(FileEncodingsTest, TheEditorAndTheOutlineCacheReadEveryEncodingAlike)
{
    // These samples are typed as plain characters and read by fromUtf8, so the compiler must keep
    // string literals in UTF-8. Each sample has non-ASCII text in a comment, a class name and a
    // function name, the places an outline depends on.
    const QString japanese = QString::fromUtf8("# 日本語のコメントです。これはテストです。\n"
                                               "class 名前:\n    pass\ndef 関数(引数):\n"
                                               "    return 引数\n");
    const QString polish = QString::fromUtf8("# Zażółć gęślą jaźń, komentarz po polsku\n"
                                             "class Źdźbło:\n    pass\ndef zażółć():\n"
                                             "    return \"gęślą jaźń\"\n");
    const QString french = QString::fromUtf8("# Café crème brûlée, déjà vu, à la française\n"
                                             "class Café:\n    pass\ndef crème():\n"
                                             "    return \"naïve façade\"\n");
    const QString russian = QString::fromUtf8("# Привет мир, как дела? Это тестовый текст.\n"
                                              "class Строка:\n    pass\ndef функция():\n"
                                              "    return \"строка\"\n");
    const QString chinese = QString::fromUtf8("# 这是一个中文注释，用于测试编码检测。\n"
                                              "class 名字:\n    pass\ndef 函数():\n"
                                              "    return \"字符串\"\n");
    const QString korean =
        QString::fromUtf8("# 이것은 한국어 주석입니다. 인코딩 감지를 테스트합니다.\n"
                          "class 이름:\n    pass\ndef 함수():\n"
                          "    return \"문자열\"\n");
    // The code page is the one detection must choose, which need not carry the encoder's name:
    // EUC-KR bytes are expected as 949, a superset of EUC-KR. In the last row C3 opens a two-byte
    // UTF-8 sequence but 28 can't continue it, so 1252 is used; it agrees with Latin-1 on C3,
    // hence fromLatin1 gives the expected text.
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString text;
        TceFileEncoding encoding;
        int codepage; // checked for ANSI only
    } cases[] = {
        {"utf-8", japanese.toUtf8(), japanese, cefeUTF8, 0},
        {"utf-8 with a mark", "\xEF\xBB\xBF" + polish.toUtf8(), polish, cefeUTF8, 0},
        {"utf-16le with a mark", "\xFF\xFE" + Encode("UTF-16LE", korean), korean, cefeUTF16LE, 0},
        {"utf-16be with a mark", "\xFE\xFF" + Encode("UTF-16BE", chinese), chinese, cefeUTF16BE, 0},
        {"Shift_JIS", Encode("Shift_JIS", japanese), japanese, cefeANSI, 932},
        {"EUC-JP", Encode("EUC-JP", japanese), japanese, cefeANSI, 20932},
        {"cp1250", Encode("windows-1250", polish), polish, cefeANSI, 1250},
        {"windows-1252", Encode("windows-1252", french), french, cefeANSI, 1252},
        {"KOI8-R", Encode("KOI8-R", russian), russian, cefeANSI, 20866},
        {"windows-1251", Encode("windows-1251", russian), russian, cefeANSI, 1251},
        {"GB18030", Encode("GB18030", chinese), chinese, cefeANSI, 54936},
        {"EUC-KR", Encode("EUC-KR", korean), korean, cefeANSI, 949},
        {"invalid utf-8", "x = '\xC3\x28'\n", QString::fromLatin1("x = '\xC3\x28'\n"), cefeANSI,
         1252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path("module.py");
        WriteAll(file, c.bytes);
        TCoreEditorControl editor;
        editor.Lines().LoadFromFile(file);
        // Checked against the known text first, so the next comparison can't pass with both
        // readers wrong in the same way.
        EXPECT_EQ(editor.AllText(), c.text);
        // FileText is given the path and not the editor, so this has to run before the file is
        // removed below.
        EXPECT_EQ(TCustomNameSpaceCache::FileText(file), editor.AllText());
        EXPECT_EQ(editor.FileEncoding(), c.encoding);
        // The zeros in the Unicode rows are placeholders and are not compared.
        if (c.encoding == cefeANSI) {
            EXPECT_EQ(editor.Lines().Codepage(), c.codepage);
        }
        QFile::remove(file);
        ASSERT_TRUE(editor.SaveToFile(file));
        EXPECT_TRUE(ReadAll(file) == c.bytes);
    }
}

// An edit must not change the encoding: the inserted letter takes two bytes in UTF-8 but one in
// windows-1251, and the saved file has to hold the one-byte form.
TEST_F(FileEncodingsTest, AnsiTextIsWrittenInItsCodePage)
{
    const QString file = Path("ru.txt");
    WriteAll(file, Encode("windows-1251", kCyrillic));
    TCoreEditorControl editor;
    editor.Lines().LoadFromFile(file);
    // Stops here if detection picked another code page, since the comparison at the end would then
    // say nothing about writing.
    ASSERT_EQ(editor.Lines().Codepage(), 1251);
    // Caret positions count from 1, so the text goes in front of the first character.
    editor.SetCaretXY({1, 1});
    editor.InsertText(QString::fromUtf8("\xD0\xAF "));
    ASSERT_TRUE(editor.SaveToFile(file));
    EXPECT_EQ(ReadAll(file), Encode("windows-1251", QString::fromUtf8("\xD0\xAF ") + kCyrillic));
}

// The file's UTF-8 mark overrules the requested UTF-16LE. Unlike loading through Lines(), this way
// of loading does not keep the mark: nine bytes are read and six are written.
TEST_F(FileEncodingsTest, ReloadingWithAForcedEncodingLetsAMarkWinAndDropsItOnSave)
{
    const QString file = Path("bom.py");
    WriteAll(file, "\xEF\xBB\xBFx = 1\n");
    TCoreEditorControl editor;
    QList<TceStatusChangeReason> reasons;
    editor.OnStatusChanged = [&](QObject*, TceStatusChangeReason r) { reasons << r; };
    editor.LoadFromFileEx(file, cefeUTF16LE);
    EXPECT_EQ(editor.FileEncoding(), cefeUTF8);
    EXPECT_FALSE(editor.FileHasBOM());
    // Only the presence of the encoding change is required, so other status reasons may be
    // reported during the load as well.
    EXPECT_TRUE(reasons.contains(cescrEncodingChanged));
    EXPECT_EQ(editor.AllText(), "x = 1\n");
    ASSERT_TRUE(editor.SaveToFile(file));
    EXPECT_EQ(ReadAll(file), "x = 1\n");
}

// With no mark in the file the requested encoding decides. The three characters take six bytes,
// and saving must return those six without adding a mark.
TEST_F(FileEncodingsTest, ReloadingAsUtf16ReadsAFileWithoutAMarkAsUtf16)
{
    const QString file = Path("u16.txt");
    const QByteArray bytes = Encode("UTF-16BE", "ab\n");
    WriteAll(file, bytes);
    TCoreEditorControl editor;
    editor.LoadFromFileEx(file, cefeUTF16BE);
    EXPECT_EQ(editor.AllText(), "ab\n");
    ASSERT_TRUE(editor.SaveToFile(file));
    EXPECT_EQ(ReadAll(file), bytes);
}

// The inserted character has no place in the file's code page, so saving has to ask before
// switching to UTF-8. Agreement leads to a UTF-8 file without a mark.
TEST_F(FileEncodingsTest, SavingTextTheCodePageLacksAsksAndReportsTheNewEncoding)
{
    const QString file = Path("ansi.txt");
    // The final e is written as \\x65 because a hex escape takes in every hex digit that follows:
    // \\xE9e would be read as one oversized escape.
    WriteAll(file, "caf\xE9 cr\xE8me br\xFBl\xE9\x65\n");
    TCoreEditorControl editor;
    editor.Lines().LoadFromFile(file);
    ASSERT_EQ(editor.FileEncoding(), cefeANSI);
    // No caret is set, and the expected bytes show that a freshly loaded control inserts at the
    // very start.
    editor.InsertText(QString::fromUtf8("\xE2\x86\x92"));
    QList<TceStatusChangeReason> reasons;
    // Installed after loading and typing, so the list holds only what the save reports and can be
    // compared exactly.
    editor.OnStatusChanged = [&](QObject*, TceStatusChangeReason r) { reasons << r; };
    // Has to be set before the save; returning true is the consent to write UTF-8.
    editor.Lines().OnConfirmSaveAsUTF8 = [](const QString&) { return true; };
    ASSERT_TRUE(editor.SaveToFile(file));
    EXPECT_EQ(editor.FileEncoding(), cefeUTF8);
    EXPECT_EQ(reasons, QList<TceStatusChangeReason>({cescrEncodingChanged}));
    EXPECT_EQ(ReadAll(file), QString::fromUtf8("\xE2\x86\x92"
                                               "caf\xC3\xA9 cr\xC3\xA8me "
                                               "br\xC3\xBBl\xC3\xA9\x65\n")
                                 .toUtf8());
}

// ANSI ignores the flag, as it has no mark to miss. The other encodings gain a warning when the
// mark is absent, and little-endian UTF-16 is shown without naming its byte order.
TEST(TceHelpers, DisplayNamesWarnAboutAMissingMark)
{
    const struct
    {
        TceFileEncoding encoding;
        bool bom;
        const char* name;
    } cases[] = {{cefeANSI, false, "ANSI"},     {cefeANSI, true, "ANSI"},
                 {cefeUTF8, true, "UTF-8"},     {cefeUTF8, false, "UTF-8 (no BOM!)"},
                 {cefeUTF16LE, true, "UTF-16"}, {cefeUTF16BE, false, "UTF-16 BE (no BOM!)"}};
    for (const auto& c : cases)
        EXPECT_EQ(TceHelpers::EncodingDisplayName(c.encoding, c.bom), c.name);
}

TEST(TceHelpers, EncodingActionsCarryTheEncodingAndRunTheirHandler)
{
    QObject owner;
    // Starts at a value other than the expected one, so a handler that never runs fails the last
    // check.
    TceFileEncoding chosen = cefeANSI;
    // The action keeps the encoding as an integer in its data, and the handler gets the action
    // itself, so one handler can serve several encodings. The owner is its Qt parent and deletes
    // it.
    QAction* action = TceHelpers::CreateActionForEncoding(cefeUTF16BE, &owner, [&](QAction* a) {
        chosen = static_cast<TceFileEncoding>(a->data().toInt());
    });
    EXPECT_EQ(action->text(), "UTF-16 BE");
    EXPECT_EQ(action->parent(), &owner);
    action->trigger();
    EXPECT_EQ(chosen, cefeUTF16BE);
}

} // namespace
