/*
 * Checks a reader of length-prefixed fields, each written as a decimal length, a comma, that many
 * characters and one separator. Each test feeds a text to a fresh parser and then pulls fields in
 * order, since every successful read moves a shared position forward. The end of the text is
 * reported by an exception, just as a malformed length is, so the tables compare the message as
 * well as the fields.
 */
#include "Utils/vyxCSVParser.h"

#include <gtest/gtest.h>

namespace {

const QString kFinished = QStringLiteral("TvyxCSVParser finished parsing");
const QString kBadSize = QStringLiteral("TvyxCSVParser parse error(bad size int): ");

// Reads fields until the first failure and answers them with that failure's text.
QStringList ReadAll(TvyxCSVParser& parser, QString& failure)
{
    QStringList fields;
    // The bound turns a parser that never throws into a failed comparison instead of a hang.
    for (int guard = 0; guard < 1000; ++guard) {
        try {
            // A throwing read appends nothing, so the list holds just the fields read before the
            // failure.
            fields << parser.GetNext();
        } catch (const EvyxCSVParser& e) {
            failure = e.Message();
            return fields;
        }
    }
    failure = QStringLiteral("<never ended>");
    return fields;
}

} // namespace

TEST(vyxCSVParser, ReadsFieldsUntilTheTextIsFinished)
{
    const struct
    {
        QString text;
        QStringList fields;
        // A length that overruns the text counts as finished, not as a bad size: "5,abc;" has four
        // characters after the comma. 2147483648 is one more than a 32-bit int holds, so it is a
        // bad size.
        QString failure;
    } cases[] = {
        {"3,abc;", {"abc"}, kFinished},
        {"3,abc;0,;", {"abc", ""}, kFinished},
        {"0,;0,;", {"", ""}, kFinished},
        {"4,a,b\n;5,\r\n,,,;", {"a,b\n", "\r\n,,,"}, kFinished},
        // The separator is skipped unseen, whatever it is.
        {"1,x91,y,", {"x", "y"}, kFinished},
        // Without a final separator the last field is still read.
        {"3,abc", {"abc"}, kFinished},
        // One character before the end counts as the end.
        {"1,a;9", {"a"}, kFinished},
        {"", {}, kFinished},
        {"5,abc;", {}, kFinished},
        {"3,abc;2,x", {"abc"}, kFinished},
        {"12", {}, kFinished},
        {"ab,cd;", {}, kBadSize + "ab"},
        {",x;", {}, kBadSize},
        {"-1,x;", {}, kBadSize + "-1"},
        {"1,a;-5,abcdef;", {"a"}, kBadSize + "-5"},
        {"+1,a;", {}, kBadSize + "+1"},
        {" 1,a;", {}, kBadSize + " 1"},
        {"$1,a;", {}, kBadSize + "$1"},
        {"99999999999999999999,a;", {}, kBadSize + "99999999999999999999"},
        {"2147483648,a;", {}, kBadSize + "2147483648"},
    };
    for (const auto& c : cases) {
        TvyxCSVParser parser;
        parser.Feed(c.text);
        QString failure;
        // This call fills the failure text, so it has to come before the next check.
        EXPECT_EQ(ReadAll(parser, failure), c.fields) << c.text.toStdString();
        EXPECT_EQ(failure, c.failure) << c.text.toStdString();
    }
}

TEST(vyxCSVParser, LengthsCountCodePointsNotUtf16Units)
{
    TvyxCSVParser parser;
    // U+1F600 takes two UTF-16 units but is one character to the writer.
    parser.Feed(QString::fromUtf8("2,\U0001F600\u00e9;1,z;"));
    // Length 2 spans three UTF-16 units here; counting units would end the field after the emoji
    // and skip the accented letter as its separator.
    EXPECT_EQ(parser.GetNext(), QString::fromUtf8("\U0001F600\u00e9"));
    EXPECT_EQ(parser.GetNext(), QString("z"));
}

TEST(vyxCSVParser, AFailedReadLeavesThePositionWhereItWas)
{
    TvyxCSVParser parser;
    parser.Feed("2,ab;3,7x ;2,42;");
    EXPECT_EQ(parser.GetNext(), QString("ab"));
    try {
        parser.GetNextAsInt();
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QString("'7x ' is not a valid integer value"));
    }
    // The same field is read again as text, trailing space included, and only then does the
    // position reach 42.
    EXPECT_EQ(parser.GetNext(), QString("7x "));
    EXPECT_EQ(parser.GetNextAsInt(), 42);
}

TEST(vyxCSVParser, FeedStartsOver)
{
    TvyxCSVParser parser;
    parser.Feed("1,a;1,b;");
    EXPECT_EQ(parser.GetNext(), QString("a"));
    // "1,b;" is still unread and must be dropped.
    parser.Feed("1,c;");
    EXPECT_EQ(parser.GetNext(), QString("c"));
}

TEST(vyxCSVParser, ToStringsAppendsEveryFieldAndEndsAtTheFirstBadOne)
{
    const struct
    {
        const char* text;
        QStringList appended;
    } cases[] = {
        {"1,0;3,abc;4,0x1f;", {"0", "abc", "0x1f"}},
        {"1,a;-2,bc;1,d;", {"a"}},
        {"1,a;x,;", {"a"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        TvyxCSVParser parser;
        parser.Feed(c.text);
        // The earlier entry shows that the list is extended, not replaced.
        QStringList list{"earlier"};
        // A bad length ends the call without an exception, and the well-formed "1,d;" behind "-2"
        // is not reached.
        parser.ToStrings(list);
        EXPECT_EQ(list, QStringList{"earlier"} + c.appended) << c.text;
    }
}
