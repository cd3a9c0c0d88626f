/*
 * Checks how document bytes become text, and how charset names, code pages and decoder names map
 * onto one another. Encode turns a sample text into bytes, DecodeDocumentBytes turns them back,
 * and the result is compared with the sample, so a wrong choice of encoding shows up as wrong
 * text. A byte order mark is expected to win over a preset or a detection, and bytes that fit no
 * choice read as Windows-1252. The last test covers the name mapping alone.
 */
#include "Platform/DocumentDecoding.h"
#include "Platform/uCharsetDetector.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in QString's own global
// namespace. Inside the anonymous one below it would not be found.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QByteArray Encode(const char* charset, const QString& text)
{
    // No byte order mark is written without the WriteBom flag, which is why the cases that need a
    // mark prepend its bytes by hand.
    QStringEncoder encoder(charset, QStringConverter::Flag::Stateless);
    return encoder(text);
}

// Enough text of each script for the detector to be sure.
const QString kJapanese = QString::fromUtf8("# 日本語のコメントです。これはテストです。\n"
                                            "class 名前:\n    pass\ndef 関数(引数):\n"
                                            "    return 引数\n");
// The letters must exist in the charset a case encodes them to. Here ł becomes 0xB3 in
// windows-1250, which windows-1252 would read as ³, so confusing the two fails the text
// comparison.
const QString kPolish = QString::fromUtf8("# Zażółć gęślą jaźń, komentarz po polsku\n"
                                          "class Źdźbło:\n    pass\ndef zażółć():\n"
                                          "    return \"gęślą jaźń\"\n");
const QString kFrench = QString::fromUtf8("# Café crème brûlée, déjà vu, à la française\n"
                                          "class Café:\n    pass\ndef crème():\n"
                                          "    return \"naïve façade\"\n");
// Serves both windows-1251 and KOI8-R, so only the bytes tell the cases apart: П is 0xCF in the
// first and 0xF0 in the second, where 0xCF would be a lowercase о.
const QString kRussian = QString::fromUtf8("# Привет мир, как дела? Это тестовый текст.\n"
                                           "class Строка:\n    pass\ndef функция():\n"
                                           "    return \"строка\"\n");
const QString kChinese = QString::fromUtf8("# 这是一个中文注释，用于测试编码检测。\n"
                                           "class 名字:\n    pass\ndef 函数():\n"
                                           "    return \"字符串\"\n");
// Big5 has no room for simplified forms such as 这, so its case needs this text instead of
// kChinese.
const QString kTraditional = QString::fromUtf8("# 這是一個中文註釋，用於測試編碼檢測。\n"
                                               "class 名字:\n    pass\ndef 函數():\n"
                                               "    return \"字符串\"\n");
const QString kKorean =
    QString::fromUtf8("# 이것은 한국어 주석입니다. 인코딩 감지를 테스트합니다.\n"
                      "class 이름:\n    pass\ndef 함수():\n"
                      "    return \"문자열\"\n");

TEST(DocumentDecoding, AMarkDecidesThenTheDetectionAndInvalidBytesFallBackToWindows1252)
{
    // C3 A9 is a valid é, but C3 must be followed by a byte from 80 to BF and 28 is "(". That one
    // bad pair turns the whole document to Windows-1252, so the valid é also reads as two
    // characters, Ã and ©. QString::fromLatin1 can state the expected text because the two
    // charsets differ only in 80 to 9F.
    const QByteArray invalidUtf8 = "ok = '\xC3\xA9'\nbad = '\xC3\x28'\n";
    const struct
    {
        const char* name;
        QByteArray bytes;
        // The expected text leaves out a mark that was accepted: FF FE before the Korean bytes
        // gives plain kKorean with hasBom set. A rejected mark stays in the text and hasBom is
        // false.
        QString text;
        TTextCoding coding;
        int codepage; // checked for ANSI only
        QByteArray charset;
        bool hasBom;
        bool fellBack;
    } cases[] = {
        {"utf-8", kPolish.toUtf8(), kPolish, tcUTF8, 0, {}, false, false},
        {"ascii is utf-8", "x = 1\n", "x = 1\n", tcUTF8, 0, {}, false, false},
        {"empty is utf-8", "", "", tcUTF8, 0, {}, false, false},
        {"utf-8 with a mark",
         "\xEF\xBB\xBF" + kJapanese.toUtf8(),
         kJapanese,
         tcUTF8,
         0,
         {},
         true,
         false},
        {"utf-16le with a mark",
         "\xFF\xFE" + Encode("UTF-16LE", kKorean),
         kKorean,
         tcUnicode,
         0,
         {},
         true,
         false},
        {"utf-16be with a mark",
         "\xFE\xFF" + Encode("UTF-16BE", kKorean),
         kKorean,
         tcSwapUnicode,
         0,
         {},
         true,
         false},
        {"utf-16le without a mark",
         Encode("UTF-16LE", kFrench),
         kFrench,
         tcUnicode,
         0,
         {},
         false,
         false},
        {"Shift_JIS", Encode("Shift_JIS", kJapanese), kJapanese, tcAnsi, 932, "Shift_JIS", false,
         false},
        {"EUC-JP", Encode("EUC-JP", kJapanese), kJapanese, tcAnsi, 20932, "EUC-JP", false, false},
        {"cp1250", Encode("windows-1250", kPolish), kPolish, tcAnsi, 1250, "windows-1250", false,
         false},
        {"windows-1252", Encode("windows-1252", kFrench), kFrench, tcAnsi, 1252, "windows-1252",
         false, false},
        {"windows-1251", Encode("windows-1251", kRussian), kRussian, tcAnsi, 1251, "windows-1251",
         false, false},
        {"KOI8-R", Encode("KOI8-R", kRussian), kRussian, tcAnsi, 20866, "KOI8-R", false, false},
        {"GB18030", Encode("GB18030", kChinese), kChinese, tcAnsi, 54936, "GB18030", false, false},
        {"Big5", Encode("Big5", kTraditional), kTraditional, tcAnsi, 950, "Big5", false, false},
        // The detector names Korean text by the Windows superset of EUC-KR.
        {"EUC-KR", Encode("EUC-KR", kKorean), kKorean, tcAnsi, 949, "windows-949", false, false},
        {"invalid utf-8", invalidUtf8, QString::fromLatin1(invalidUtf8), tcAnsi, 1252,
         "windows-1252", false, true},
        // The mark is text like the rest once the bytes after it are not what it announces.
        {"a utf-8 mark before invalid bytes", "\xEF\xBB\xBF\xFF\n",
         QString::fromLatin1("\xEF\xBB\xBF\xFF\n"), tcAnsi, 1252, "windows-1252", false, true},
        {"a utf-16 mark before an odd length", QByteArray("\xFF\xFE\x41", 3),
         QString::fromLatin1("\xFF\xFE\x41"), tcAnsi, 1252, "windows-1252", false, true},
        {"a second mark is text",
         "\xEF\xBB\xBF\xEF\xBB\xBFx",
         QChar(0xFEFF) + QString("x"),
         tcUTF8,
         0,
         {},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TDecodedDocument document = DecodeDocumentBytes(c.bytes);
        EXPECT_EQ(document.Text(), c.text);
        // Utf8 holds the text converted to UTF-8 whatever the source encoding was, again without
        // the accepted mark.
        EXPECT_EQ(document.Utf8, c.text.toUtf8());
        EXPECT_EQ(document.Encoding.Coding, c.coding);
        // For the Unicode codings the code page and charset in the table are only fillers, so they
        // are not compared.
        if (c.coding == tcAnsi) {
            EXPECT_EQ(document.Encoding.Codepage, c.codepage);
            EXPECT_EQ(document.Encoding.Charset, c.charset);
        }
        EXPECT_EQ(document.HasBom, c.hasBom);
        EXPECT_EQ(document.FellBack, c.fellBack);
    }
}

TEST(DocumentDecoding, APresetCodingIsKeptAndAskedNoDetection)
{
    int asked = 0;
    // Counts its calls and leaves the encoding argument untouched, so the preset stays in force
    // after a detection that has nothing to say.
    const TEncodingDetection detect = [&](QByteArrayView, TDocumentEncoding&) { ++asked; };
    const QByteArray cyrillic = Encode("windows-1251", kRussian);
    // Only the ANSI presets reach the detection, once each; a UTF-16 preset or a mark settles the
    // matter with no call. Byte D2 is unassigned in windows-1253, so that case is expected to read
    // as Ò, its Latin-1 character, while the coding stays tcAnsi.
    const struct
    {
        const char* name;
        QByteArray bytes;
        TDocumentEncoding preset;
        QString text;
        TTextCoding coding;
        int asked;
    } cases[] = {
        {"a code page chosen", cyrillic, {tcAnsi, 1251, "windows-1251"}, kRussian, tcAnsi, 1},
        {"utf-16 chosen",
         Encode("UTF-16BE", "ab\n"),
         {tcSwapUnicode, 0, {}},
         "ab\n",
         tcSwapUnicode,
         0},
        {"a mark wins over the coding chosen",
         "\xEF\xBB\xBFx\n",
         {tcUnicode, 0, {}},
         "x\n",
         tcUTF8,
         0},
        {"a code page that lacks a byte",
         "\xD2\n",
         {tcAnsi, 1253, "windows-1253"},
         QString::fromLatin1("\xD2\n"),
         tcAnsi,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is shared by the cases, so it must restart before each decode.
        asked = 0;
        const TDecodedDocument document = DecodeDocumentBytes(c.bytes, c.preset, detect);
        EXPECT_EQ(document.Text(), c.text);
        EXPECT_EQ(document.Encoding.Coding, c.coding);
        EXPECT_EQ(asked, c.asked);
    }
    // Without a detection the preset code page decides.
    const TDecodedDocument kept =
        DecodeDocumentBytes(cyrillic, {tcAnsi, 1251, "windows-1251"}, TEncodingDetection());
    EXPECT_EQ(kept.Text(), kRussian);
    EXPECT_EQ(kept.Encoding.Codepage, 1251);
}

TEST(DocumentDecoding, ValidUtf8IsSharedNotCopied)
{
    const QByteArray bytes = kChinese.toUtf8();
    // EXPECT_EQ compares two char pointers by address, not by content, which is what proves the
    // sharing. constData matters too: data() on the returned array would detach it and give a new
    // address.
    EXPECT_EQ(DecodeDocumentBytes(bytes).Utf8.constData(), bytes.constData());
}

// Every name the detector answers reaches a decoder when the decoder knows the character set,
// and the code page of each names the same decoder.
TEST(CharsetNames, MapDetectorNamesAndCodePagesToTheDecoder)
{
    // Lookup ignores case, as the two Shift_JIS rows show. Some names lead to a wider Windows
    // charset: ISO-8859-1 gives 1252 and TIS-620 gives 874. EUC-KR and UHC must stay apart, as
    // 51949 and 949.
    const struct
    {
        const char* detectorName;
        int codepage;
        const char* decoderName; // "" when the decoder lacks it
    } cases[] = {
        {"SHIFT_JIS", 932, "Shift_JIS"},
        {"shift_jis", 932, "Shift_JIS"},
        {"WINDOWS-1250", 1250, "windows-1250"},
        {"ISO-8859-1", 1252, "windows-1252"},
        {"ISO-8859-2", 28592, "ISO-8859-2"},
        {"KOI8-R", 20866, "KOI8-R"},
        {"IBM866", 866, "IBM866"},
        {"MAC-CYRILLIC", 10007, "x-mac-cyrillic"},
        {"GB18030", 54936, "GB18030"},
        {"EUC-KR", 51949, "EUC-KR"},
        {"UHC", 949, "windows-949"},
        {"EUC-JP", 20932, "EUC-JP"},
        {"TIS-620", 874, "windows-874"},
        {"ISO-2022-JP", 50220, "ISO-2022-JP"},
        {"VISCII", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detectorName);
        EXPECT_EQ(CodePageOfCharsetName(c.detectorName), c.codepage);
        EXPECT_EQ(DecoderNameOfCharset(c.detectorName), QByteArray(c.decoderName));
        // Code page 0 means the name has none, as with VISCII, so there is no way back to a
        // decoder name.
        if (c.codepage != 0) {
            EXPECT_EQ(CodepageName(c.codepage), QByteArray(c.decoderName));
        }
    }
    // A name the table lacks still reaches a decoder that knows it.
    EXPECT_EQ(DecoderNameOfCharset("ISO-8859-14"), QByteArray("ISO-8859-14"));
    // A name unknown to table and decoder alike answers an empty name instead of failing.
    EXPECT_EQ(DecoderNameOfCharset("NO-SUCH-CHARSET"), QByteArray());
    // Code pages outside the table go by the decoder's own aliases.
    EXPECT_EQ(CodepageName(936), QByteArray("windows-936"));
    EXPECT_EQ(CodepageName(737), QByteArray("windows-737"));
    EXPECT_EQ(CodepageName(500), QByteArray("cp500"));
    EXPECT_EQ(CodepageName(0), QByteArray());
    EXPECT_EQ(CodepageName(99999), QByteArray());
}

} // namespace
