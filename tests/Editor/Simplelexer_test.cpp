/*
 * Checks that a lexer splits text into tokens with the right text, line and column, and that it
 * raises an exception once no token is left. The LexAll helpers feed a text, call Next until that
 * exception, and collect the tokens into a list that a test compares with an expected one. One
 * table covers small texts under the two options, for simple strings and ignored spaces. Other
 * tests cover calls after the end, reuse of a lexer, an unclosed string, and long or random input
 * where the joined tokens are compared with the source.
 */
#include "Editor/Simplelexer.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>

#include <ostream>

namespace {

struct TTok
{
    QString text;
    // Starts at 1. A line break token carries the line it leads to, so the CR in "a\rb" is at 2:1,
    // while a string across lines keeps the line where it began.
    int line;
    // Starts at 1 and counts UTF-16 units: a tab adds one, and a character outside the basic plane
    // adds two. In "a\U0001F600b c" the word takes four units, so the blank is at column 5.
    int column;
    bool operator==(const TTok&) const = default;
};

// GoogleTest prints the tokens of a failed comparison through this operator. It has to sit in the
// same namespace as TTok to be found.
std::ostream& operator<<(std::ostream& os, const TTok& t)
{
    QString shown = t.text;
    // Control characters are spelled out so that a line break or NUL token stays visible and on
    // one line in a failure message.
    shown.replace('\r', "\\r").replace('\n', "\\n").replace('\t', "\\t").replace(QChar(0), "\\0");
    return os << '"' << shown.toStdString() << "\" " << t.line << ':' << t.column;
}

// Reads tokens until the lexer says it is finished; a lexer that produced more tokens than the
// text has characters would be looping.
QList<TTok> LexAll(TSimpleLexer& lexer, const QString& text)
{
    lexer.Feed(text);
    QList<TTok> tokens;
    // The bound is inclusive because a text of n characters may give n tokens and then needs one
    // more call to raise. Even an empty text gets one call.
    for (qsizetype guard = 0; guard <= text.size(); ++guard) {
        try {
            lexer.Next();
        } catch (const ESimpleLexerFinished&) {
            return tokens;
        }
        // The getters describe the token just read, so they are called after Next succeeds and
        // before it is called again.
        tokens.append({lexer.GetToken(), lexer.GetLineNo(), lexer.GetOffset()});
    }
    ADD_FAILURE() << "the lexer did not finish";
    return tokens;
}

// Each call uses a new lexer, so no option or position carries over from one case to the next.
QList<TTok> LexAll(const QString& text, bool simpleStrings = false, bool ignoreSpaces = false)
{
    TSimpleLexer lexer;
    lexer.SetUseSimpleStrings(simpleStrings);
    lexer.SetIgnoreSpaces(ignoreSpaces);
    return LexAll(lexer, text);
}

TEST(Simplelexer, SplitsTextIntoTokensWithLineAndColumn)
{
    const struct
    {
        const char* name;
        QString text;
        bool simpleStrings;
        bool ignoreSpaces;
        // Skipped blanks are missing here but still count in the columns: with ignoreSpaces, "a =
        // b1" has "=" at column 3.
        QList<TTok> tokens;
    } cases[] = {
        {"words, blanks, symbols and numbers",
         "a = b1",
         false,
         false,
         {{"a", 1, 1}, {" ", 1, 2}, {"=", 1, 3}, {" ", 1, 4}, {"b", 1, 5}, {"1", 1, 6}}},
        {"ignored spaces",
         "a = b1",
         false,
         true,
         {{"a", 1, 1}, {"=", 1, 3}, {"b", 1, 5}, {"1", 1, 6}}},
        {"digits end a word",
         "abc123def",
         false,
         false,
         {{"abc", 1, 1}, {"123", 1, 4}, {"def", 1, 7}}},
        {"a run of mixed blanks",
         "x\t \v\f y",
         false,
         false,
         {{"x", 1, 1}, {"\t \v\f ", 1, 2}, {"y", 1, 7}}},
        {"symbols are one character each",
         "((x))",
         false,
         false,
         {{"(", 1, 1}, {"(", 1, 2}, {"x", 1, 3}, {")", 1, 4}, {")", 1, 5}}},
        {"other ASCII punctuation",
         "a!%?\\`|~b",
         false,
         false,
         {{"a", 1, 1},
          {"!", 1, 2},
          {"%", 1, 3},
          {"?", 1, 4},
          {"\\", 1, 5},
          {"`", 1, 6},
          {"|", 1, 7},
          {"~", 1, 8},
          {"b", 1, 9}}},
        {"underscore words and letters of any script",
         "_x9 \u00fcber \u0436\u20ac\u65e5",
         false,
         false,
         {{"_x", 1, 1},
          {"9", 1, 3},
          {" ", 1, 4},
          {"\u00fcber", 1, 5},
          {" ", 1, 9},
          {"\u0436\u20ac\u65e5", 1, 10}}},
        {"Latin-1 characters that are not letters",
         "a\u00d7\u00a0b",
         false,
         false,
         {{"a", 1, 1}, {"\u00d7", 1, 2}, {"\u00a0", 1, 3}, {"b", 1, 4}}},
        {"characters outside the basic plane stay inside words",
         "a\U0001F600b c",
         false,
         false,
         {{"a\U0001F600b", 1, 1}, {" ", 1, 5}, {"c", 1, 6}}},
        {"CR LF is one line end",
         "ab\r\ncd",
         false,
         false,
         {{"ab", 1, 1}, {"\r\n", 2, 1}, {"cd", 2, 1}}},
        {"CR and LF alone",
         "a\rb\n\nc",
         false,
         false,
         {{"a", 1, 1}, {"\r", 2, 1}, {"b", 2, 1}, {"\n", 3, 1}, {"\n", 4, 1}, {"c", 4, 1}}},
        {"LF CR is two line ends",
         "a\n\rb",
         false,
         false,
         {{"a", 1, 1}, {"\n", 2, 1}, {"\r", 3, 1}, {"b", 3, 1}}},
        {"quotes without simple strings",
         "x = \"a b\"",
         false,
         false,
         {{"x", 1, 1},
          {" ", 1, 2},
          {"=", 1, 3},
          {" ", 1, 4},
          {"\"", 1, 5},
          {"a", 1, 6},
          {" ", 1, 7},
          {"b", 1, 8},
          {"\"", 1, 9}}},
        {"a simple string is one token",
         "x = \"a b\"",
         true,
         false,
         {{"x", 1, 1}, {" ", 1, 2}, {"=", 1, 3}, {" ", 1, 4}, {"\"a b\"", 1, 5}}},
        {"a simple string has no escapes",
         "\"a\\\"b",
         true,
         false,
         {{"\"a\\\"", 1, 1}, {"b", 1, 5}}},
        {"tokens after a string across lines carry the later line",
         "x \"a\r\nb\" y\nz",
         true,
         false,
         {{"x", 1, 1},
          {" ", 1, 2},
          {"\"a\r\nb\"", 1, 3},
          {" ", 2, 3},
          {"y", 2, 4},
          {"\n", 3, 1},
          {"z", 3, 1}}},
        {"an unterminated string ends the text before its quote",
         "a \"bc",
         true,
         false,
         {{"a", 1, 1}, {" ", 1, 2}}},
        {"a NUL does not end the text",
         QString::fromLatin1("a\0b", 3),
         false,
         false,
         {{"a", 1, 1}, {QString(QChar(0)), 1, 2}, {"b", 1, 3}}},
        {"empty text", "", false, false, {}},
        {"blanks only, ignored", " \t ", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LexAll(c.text, c.simpleStrings, c.ignoreSpaces), c.tokens);
    }
}

TEST(Simplelexer, KeepsRaisingAtTheEndAndStartsAgainOnFeed)
{
    TSimpleLexer lexer;
    lexer.Feed("a\nb");
    // Three calls use up the three tokens "a", the line break and "b".
    for (int i = 0; i < 3; ++i)
        lexer.Next();
    EXPECT_EQ(lexer.GetLineNo(), 2);
    // The second round shows that raising once does not clear the finished state.
    for (int i = 0; i < 2; ++i) {
        try {
            lexer.Next();
            ADD_FAILURE() << "no end after the last token";
        } catch (const ESimpleLexerFinished& e) {
            EXPECT_TRUE(e.Message().isEmpty());
        }
    }
    EXPECT_EQ(LexAll(lexer, "x y"), QList<TTok>({{"x", 1, 1}, {" ", 1, 2}, {"y", 1, 3}}));
}

TEST(Simplelexer, AnUnterminatedStringKeepsRaising)
{
    TSimpleLexer lexer;
    lexer.SetUseSimpleStrings(true);
    // The open string is the whole text, so the very first call raises.
    lexer.Feed("\"abc");
    EXPECT_THROW(lexer.Next(), ESimpleLexerFinished);
    EXPECT_THROW(lexer.Next(), ESimpleLexerFinished);
}

// Every character belongs to exactly one token, so the tokens put together give the text back;
// on long lines and on arbitrary bytes the lexer also finishes (LexAll's guard).
TEST(Simplelexer, TokensCoverLongLinesAndBinaryBytesExactly)
{
    QString binary;
    for (int i = 0; i < 256; ++i)
        binary += QChar(i);
    // The fixed seed gives the same characters on every run, so a failure can be repeated.
    QRandomGenerator random(1234);
    for (int i = 0; i < 20000; ++i)
        binary += QChar(static_cast<char16_t>(random.bounded(0x10000)));

    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"one long word", QString(100000, 'w')},
        {"one long number", QString(100000, '7')},
        {"one long run of blanks", QString(100000, ' ')},
        {"a long line of short tokens", QString("ab 12+").repeated(100000 / 6)},
        {"a long line of quotes", QString(100000, '"')},
        {"random code units and every byte value", binary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool simpleStrings : {false, true}) {
            // ignoreSpaces stays false, since skipped blanks would be missing from the joined
            // text.
            const QList<TTok> tokens = LexAll(c.text, simpleStrings);
            QString joined;
            for (const TTok& t : tokens) {
                // An empty token would leave the joined text unchanged, so the comparison below
                // could not reveal it.
                ASSERT_FALSE(t.text.isEmpty());
                joined += t.text;
            }
            // An unterminated string is the only thing that is not returned as a token.
            if (simpleStrings)
                EXPECT_TRUE(c.text.startsWith(joined));
            else
                EXPECT_EQ(joined, c.text);
        }
    }
}

} // namespace
