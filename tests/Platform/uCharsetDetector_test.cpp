/*
 * Feeds byte samples to the charset detector and checks the code page it settles on. Data passes
 * through in a fixed order: reset, one or more blocks of bytes, an end mark if the detector is
 * still undecided, then the question for the result. Detect wraps that order for single samples,
 * and Utf16 builds input without a byte order mark.
 */
#include "Platform/uCharsetDetector.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

int Detect(const QByteArray& bytes)
{
    TCharsetDetector detector;
    detector.csd_Reset();
    detector.csd_HandleData(bytes.constData(), bytes.size());
    // The detector may already be sure after the data; the end mark makes it decide when it is
    // not.
    if (!detector.csd_Done())
        detector.csd_DataEnd();
    return detector.csd_GetDetectedCharset().CodePage;
}

QByteArray Utf16(const QString& text, bool bigEndian)
{
    QByteArray out;
    // Each 16-bit unit becomes two bytes. The letter d, U+0064, gives 64 00 in little-endian order
    // and 00 64 in big-endian order.
    for (QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8);
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

TEST(CharsetDetector, AnswersTheCodePagesTheLoaderActsOn)
{
    const QByteArray cyrillic =
        "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0, \xea\xe0\xea \xe4\xe5\xeb\xe0? \xdd\xf2\xee "
        "\xf2\xe5\xf1\xf2\xee\xe2\xfb\xe9 \xf2\xe5\xea\xf1\xf2 \xe4\xeb\xff "
        "\xef\xf0\xee\xe2\xe5\xf0\xea\xe8.\n";
    const struct
    {
        const char* name;
        QByteArray bytes;
        int codePage;
    } cases[] = {
        {"ascii counts as UTF-8", "print('hello')\n", 65001},
        {"utf-8", "x = '\xc3\xa9t\xc3\xa9 \xe2\x82\xac'\n", 65001},
        {"windows-1251", cyrillic, 1251},
        {"utf-16le without a mark", Utf16("def f():\n    return 1\n", false), 1200},
        {"utf-16be without a mark", Utf16("def f():\n    return 1\n", true), 1201},
        {"cyrillic utf-16le", Utf16(QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8 x = 1\n"), false),
         1200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Detect(c.bytes), c.codePage) << c.name;
}

TEST(CharsetDetector, ResetForgetsEarlierData)
{
    TCharsetDetector detector;
    const QByteArray utf16 = Utf16("abc\n", false);
    detector.csd_HandleData(utf16.constData(), utf16.size());
    // Both blocks hold the same text, first as UTF-16 and then as ASCII. Zero bytes remembered
    // from the first block could sway the second answer away from 65001.
    detector.csd_Reset();
    const QByteArray ascii = "abc\n";
    detector.csd_HandleData(ascii.constData(), ascii.size());
    detector.csd_DataEnd();
    EXPECT_TRUE(detector.csd_Done());
    EXPECT_EQ(detector.csd_GetDetectedCharset().CodePage, 65001);
}

TEST(CharsetDetector, KnowsNoCodePageForEmptyInput)
{
    // Zero stands for no answer, so a caller must not take it for a code page.
    EXPECT_EQ(Detect(QByteArray()), 0);
}

} // namespace
