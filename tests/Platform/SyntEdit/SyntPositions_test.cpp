/*
 * Checks the helpers that validate raw UTF-8 strictly and that convert between UTF-16 unit counts
 * and byte offsets. Both tests walk a table of cases and attach the failing input to the message.
 */
#include "Platform/SyntEdit/SyntPositions.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(SyntPositions, ValidatesUtf8Strictly)
{
    const struct
    {
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {QByteArray("nul \0 inside", 13), true},
        {"\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xc3", false},             // cut short
        {"\xc0\xaf", false},         // overlong
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // encoded surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xff", false},
        {"abcdefgh\x80", false}, // stray continuation after a fast ASCII run
    };
    // The size is passed along because the case with a NUL inside would end early if read as a C
    // string.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes.constData(), c.bytes.size()), c.valid)
            << c.bytes.toHex().constData();
}

TEST(SyntPositions, CountsAstralCharactersAsTwoUnits)
{
    const QByteArray text = QString::fromUtf8("a\xf0\x9f\x98\x80"
                                              "b\xc3\xa9")
                                .toUtf8();
    EXPECT_EQ(Utf16LengthOfUtf8(text.constData(), text.size()), 5);
    // The text is 1 + 4 + 1 + 2 = 8 bytes and 1 + 2 + 1 + 1 = 5 units. Unit 3 lies past the pair,
    // at byte 1 + 4 = 5; 99 is clamped to 8.
    const struct
    {
        qsizetype units;
        qsizetype byte;
    } cases[] = {{0, 0}, {1, 1}, {2, 1} /* inside the pair: snaps back */, {3, 5}, {4, 6},
                 {5, 8}, {99, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(Utf8OffsetOfUtf16(text.constData(), text.size(), c.units), c.byte) << c.units;
}

} // namespace
