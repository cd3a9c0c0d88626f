/*
 * Checks the splitting of a command line into arguments, the quoting of a single argument, and
 * that the two undo each other. Blanks separate arguments, double quotes group them, a doubled
 * quote inside quotes stands for one quote, and a backslash is an ordinary character. The last
 * test ties the functions together by joining lists of awkward arguments and splitting the result
 * again.
 */
#include "Platform/uCommandLine.h"

#include <gtest/gtest.h>

namespace {

struct TSplitCase
{
    const char* line;
    QStringList arguments;
};

} // namespace

TEST(CommandLine, SplitsOnBlanksAndQuotes)
{
    // Quotes may open in the middle of an argument and are dropped, so pre"fix and"post is one
    // argument. Four quotes in a row give a single quote: one opens, two make the character, one
    // closes. A backslash before a quote does not escape it, so "C:\dir\" ends at its second quote
    // and tail is a separate argument.
    const TSplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"python -u script.py", {"python", "-u", "script.py"}},
        {"  a \t b\r\nc  ", {"a", "b", "c"}},
        {"\"/usr/bin/my python\" -c pass", {"/usr/bin/my python", "-c", "pass"}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"\"", {""}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"\"\"", {"\""}},
        {"pre\"fix and\"post", {"prefix andpost"}},
        {"--opt=\"a b\" next", {"--opt=a b", "next"}},
        {"C:\\Program\\ Files\\x.exe \\\\server\\share\\",
         {"C:\\Program\\", "Files\\x.exe", "\\\\server\\share\\"}},
        {"\"C:\\dir\\\" tail", {"C:\\dir\\", "tail"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.arguments) << c.line;
}

TEST(CommandLine, UnterminatedQuoteTakesTheRestOfTheLine)
{
    EXPECT_EQ(SplitCommandLine("run \"my file  .py"), QStringList({"run", "my file  .py"}));
    // A quote that opens at the very end still starts an argument, which stays empty.
    EXPECT_EQ(SplitCommandLine("run \""), QStringList({"run", ""}));
}

TEST(CommandLine, QuotesOnlyWhenNeeded)
{
    // An empty argument needs quotes, or it would vanish when the line is split. A backslash alone
    // is no reason for quoting, since splitting leaves it as it is.
    const struct
    {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"C:\\dir\\file.py", "C:\\dir\\file.py"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.quoted))
            << c.argument;
}

TEST(CommandLine, SplittingAJoinedLineGivesTheArgumentsBack)
{
    const QStringList awkward = {"",
                                 " ",
                                 "\"",
                                 "\"\"",
                                 "a b",
                                 "C:\\Program Files\\x.exe",
                                 "ends with\\",
                                 "back\\\"slash",
                                 "\t",
                                 "a\"b",
                                 "ünï cödé",
                                 "--opt=\"v w\"",
                                 "\\\\server\\share",
                                 "no\u00a0break",
                                 "line\nbreak"};
    // Every ordered pair and every triple of neighbours, so that each argument meets each
    // other one on both sides.
    for (const QString& first : awkward) {
        for (const QString& second : awkward) {
            const QStringList arguments = {first, second};
            EXPECT_EQ(SplitCommandLine(JoinCommandLine(arguments)), arguments)
                << qPrintable(JoinCommandLine(arguments));
        }
    }
    // The bound leaves room for two neighbours: with 15 arguments, i runs from 0 to 12 and gives
    // 13 triples.
    for (qsizetype i = 0; i + 2 < awkward.size(); ++i) {
        const QStringList arguments = awkward.mid(i, 3);
        EXPECT_EQ(SplitCommandLine(JoinCommandLine(arguments)), arguments);
    }
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(awkward)), awkward);
}
