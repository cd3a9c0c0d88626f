/*
 * Checks the texts that raised errors carry and what the integer parsers accept. Errors are
 * provoked inside a try block and their message is compared in the handler; a call that returns
 * normally is reported as a failure.
 */
#include "Platform/Exception.h"

#include <gtest/gtest.h>

TEST(Exception, AssertionNamesTheSourceFileAndLine)
{
    // The offset counts the lines down to the assertion, so nothing may be inserted between here
    // and there.
    const int line = __LINE__ + 2;
    try {
        VELMOR_ASSERT(1 + 1 == 3);
        FAIL() << "the assertion did not raise";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().contains("Exception_test.cpp")) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("line %1").arg(line))) << e.what();
    }
}

TEST(Exception, RuntimeErrorsHaveTheirFixedTexts)
{
    const struct
    {
        void (*raise)();
        const char* text;
    } cases[] = {
        {[] { StrToInt("12x"); }, "'12x' is not a valid integer value"},
        {[] { RaiseListIndexError(7); }, "List index out of bounds (7)"},
        {[] { RaiseInvalidCast(); }, "Invalid class typecast"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.text << " was not raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.text));
        }
    }
}

TEST(Exception, StrToIntAcceptsBlanksAndSignOnly)
{
    EXPECT_EQ(StrToInt(" -42 "), -42);
    EXPECT_EQ(StrToIntDef("", 5), 5);
    // Hexadecimal is not parsed: the default 5 comes back, not 16.
    EXPECT_EQ(StrToIntDef("0x10", 5), 5);
}
