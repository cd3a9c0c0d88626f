/*
 * Pins down the token lists that the Python lexer makes: texts, kinds, line and column numbers,
 * indentation and bracket depth. Most tests lex a short source with LexNoJunk, which drops
 * comments and marks indentation, or with LexFull, which does the reverse, and compare Picture of
 * the list with an expected line split by Words. The later tests work on the token list itself:
 * lookup by position, searching, deleting and growth over many blocks.
 */
#include "CodeCompletion/PythonLexer.h"
#include "Platform/Exception.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The lexer hands over a list that the caller owns. The lexer, and often the text too, is gone
// before the tokens are read, so the list has to keep alive whatever its ValStr views point to.
std::unique_ptr<TTokenList> LexNoJunk(const QString& text)
{
    TPythonLexer lexer;
    return std::unique_ptr<TTokenList>(lexer.LexNoJunk(text));
}

std::unique_ptr<TTokenList> LexFull(const QString& text)
{
    TPythonLexer lexer;
    return std::unique_ptr<TTokenList>(lexer.LexFull(text));
}

// A compact picture of a token list: texts, with "\n" for a line end, ">N" for a new
// indentation of width N and "$" for the end.
QStringList Picture(const TTokenList& list)
{
    // The line end is written as a backslash and an n, not as a real break, so expected strings
    // need "\\n" in C++.
    QStringList out;
    for (int i = 0; i < list.Count(); ++i) {
        const TToken& t = *list[i];
        switch (t.Kind) {
        case tokReturn:
            out << QStringLiteral("\\n");
            break;
        case tokNewIndent:
            out << QStringLiteral(">%1").arg(t.ValInt);
            break;
        case tokEOF:
            out << QStringLiteral("$");
            break;
        default:
            out << t.ValStr.toString();
        }
    }
    return out;
}

QStringList Words(const QString& s)
{
    // Blanks separate the expected tokens, so a token that contains one cannot be written
    // directly; a real line break inside a token is kept.
    return s.split(u' ', Qt::SkipEmptyParts);
}

TEST(PythonLexer, KeepsTokenTextsSoThatTheyGiveTheSourceBack)
{
    const auto list = LexNoJunk(QStringLiteral("var=[\"item1\"]"));
    EXPECT_EQ(Picture(*list), Words(QStringLiteral("var = [ \"item1\" ] $")));
    EXPECT_EQ((*list)[0]->Kind, tokIdentifier);
    EXPECT_EQ((*list)[3]->Kind, tokString);
    QString joined;
    // This works because the source has no blanks, which get no token, and because the end token
    // adds no text.
    for (int i = 0; i < list->Count(); ++i)
        joined += (*list)[i]->ValStr;
    EXPECT_EQ(joined, QStringLiteral("var=[\"item1\"]"));
}

TEST(PythonLexer, MarksIndentationChangesWithLinesAndColumns)
{
    const auto list = LexNoJunk(QStringLiteral("if x:\r\n    y = 1\r\nz"));
    EXPECT_EQ(Picture(*list), Words(QStringLiteral("if x : \\n >4 y = 1 \\n >0 z $")));
    struct
    {
        int Index;
        TTokenKind Kind;
        int Line;
        int Column;
    } const expected[] = {
        {0, tokKeyword, 1, 1},     {3, tokReturn, 2, 1}, {4, tokNewIndent, 2, 0},
        {5, tokIdentifier, 2, 5},  {8, tokReturn, 3, 1}, {9, tokNewIndent, 3, 0},
        {10, tokIdentifier, 3, 1}, {11, tokEOF, 4, 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Index);
        const TToken& t = *(*list)[e.Index];
        EXPECT_EQ(t.Kind, e.Kind);
        EXPECT_EQ(t.LineNo, e.Line);
        EXPECT_EQ(t.OffSet, e.Column);
    }
}

TEST(PythonLexer, Indentation)
{
    // The first line gets no indentation token, as "\tx" shows. A blank or comment line loses its
    // line end when indented by the width already in force, as with 4 after >4, but keeps it at
    // width 8. Widths add up from the left: two blanks, a tab and two blanks give 2, 8, 10, while
    // a blank, \v, a tab and a blank give 1, 1, 8, 9.
    struct
    {
        const char* Source;
        const char* Tokens;
    } const cases[] = {
        // Every line starting in column 1 gets a width 0, equal widths only the first time.
        {"a\nb\n", "a \\n >0 b \\n $"},
        {"if x:\n    a\n    b\n", "if x : \\n >4 a \\n b \\n $"},
        // Comment and blank lines take no part; their line end is dropped.
        {"if x:\n    a\n    # note\n    b\n", "if x : \\n >4 a \\n b \\n $"},
        {"if x:\n    a\n    \n    b\n", "if x : \\n >4 a \\n b \\n $"},
        {"if x:\n    a\n        \n    b\n", "if x : \\n >4 a \\n \\n b \\n $"},
        {"a\n\nb", "a \\n \\n >0 b $"},
        {"a\n# note\nb", "a \\n \\n >0 b $"},
        // Nothing inside brackets.
        {"f(a,\n  b)\nc", "f ( a , \\n b ) \\n >0 c $"},
        // A backslash at the line end continues the statement.
        {"if x:\n    a = 1 + \\\n2\n    b", "if x : \\n >4 a = 1 + \\ \\n 2 \\n b $"},
        // "..." inside brackets: ".)" closes the bracket.
        {"f(...)\nb", "f ( .. .) \\n >0 b $"},
        // A stray ")" wraps the depth: no more indentation.
        {")\nb\n  c", ") \\n b \\n c $"},
        {"", "$"},
        {"\tx", "x $"},
        // A tab reaches the next multiple of eight, a form feed starts the width again, other
        // control characters take part in no width.
        {"if x:\n    \ty\n", "if x : \\n >8 y \\n $"},
        {"if x:\n  \t  y\n", "if x : \\n >10 y \\n $"},
        {"if x:\n\f  y\n", "if x : \\n >2 y \\n $"},
        {"if x:\n    \f  y\n", "if x : \\n >2 y \\n $"},
        {"if x:\n \v\t y\n", "if x : \\n >9 y \\n $"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        EXPECT_EQ(Picture(*LexNoJunk(QString::fromUtf8(c.Source))),
                  Words(QString::fromUtf8(c.Tokens)));
    }
}

TEST(PythonLexer, CountsTabsAsEightAndWarnsAboutMixedIndentation)
{
    TPythonLexer lexer;
    std::vector<int> warnings;
    // The handler has to be set before lexing, so this test uses its own lexer instead of the
    // helper.
    lexer.OnWarning = [&](int line) { warnings.push_back(line); };
    std::unique_ptr<TTokenList> list(lexer.LexNoJunk(QStringLiteral("if x:\n\t y\n\tz\n")));
    EXPECT_EQ(Picture(*list), Words(QStringLiteral("if x : \\n >9 y \\n >8 z \\n $")));
    EXPECT_EQ(warnings, std::vector<int>{2});
}

TEST(PythonLexer, TellsKeywordsFromIdentifiers)
{
    // Matching is case-sensitive. The set counts print and len as keywords but leaves with, None
    // and nonlocal as names, so code built on these tokens has to compare the text of those.
    struct
    {
        const char* Word;
        TTokenKind Kind;
    } const cases[] = {
        {"print", tokKeyword},      {"len", tokKeyword},      {"def", tokKeyword},
        {"continue", tokKeyword},   {"Print", tokIdentifier}, {"PRINT", tokIdentifier},
        {"with", tokIdentifier},    {"None", tokIdentifier},  {"nonlocal", tokIdentifier},
        {"defined", tokIdentifier}, {"_if", tokIdentifier},   {"déf", tokIdentifier},
        {"defé", tokIdentifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Word);
        const auto list = LexNoJunk(QString::fromUtf8(c.Word));
        // The word and the end token: a name with an accented letter must not be split.
        ASSERT_EQ(list->Count(), 2);
        EXPECT_EQ((*list)[0]->Kind, c.Kind);
        EXPECT_EQ((*list)[0]->ValStr.toString(), QString::fromUtf8(c.Word));
    }
}

TEST(PythonLexer, KnowsEveryKeywordAndNothingNextToOne)
{
    const char* const keywords[] = {
        "and",    "assert", "break",  "class",   "continue", "def",   "del",    "elif",
        "else",   "except", "exec",   "finally", "for",      "from",  "global", "if",
        "import", "in",     "is",     "lambda",  "len",      "not",   "or",     "pass",
        "print",  "raise",  "return", "try",     "while",    "yield",
    };
    // EXPECT is used because ASSERT cannot return from a function that yields a value.
    const auto kindOf = [](const QString& word) {
        const auto list = LexNoJunk(word);
        EXPECT_EQ(list->Count(), 2) << word.toStdString();
        EXPECT_EQ((*list)[0]->ValStr.toString(), word);
        return (*list)[0]->Kind;
    };
    // The loop relies on no keyword becoming another one when a letter is cut off or an x is
    // added. A new keyword that breaks this needs its own case.
    for (const char* keyword : keywords) {
        const QString word = QString::fromUtf8(keyword);
        SCOPED_TRACE(keyword);
        EXPECT_EQ(kindOf(word), tokKeyword);
        // Longer, shorter, capitalised, with a digit or a letter above ASCII: plain names.
        EXPECT_EQ(kindOf(word + u'x'), tokIdentifier);
        EXPECT_EQ(kindOf(word.chopped(1)), tokIdentifier);
        EXPECT_EQ(kindOf(word.left(1).toUpper() + word.mid(1)), tokIdentifier);
        EXPECT_EQ(kindOf(word + u'2'), tokIdentifier);
        EXPECT_EQ(kindOf(word + QChar(0x00E9)), tokIdentifier);
        EXPECT_EQ(kindOf(u'_' + word), tokIdentifier);
    }
    // Names of keyword length whose letters match no keyword.
    for (const char* name : {"ab", "xyz", "self", "value", "within", "finalls", "continuo"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kindOf(QString::fromUtf8(name)), tokIdentifier);
    }
}

// Comments and long strings are scanned in steps of several characters: their ends must be
// found at every position within a step, and at the very end of the text.
TEST(PythonLexer, FindsTheEndOfCommentsAndLongStringsAtAnyPosition)
{
    // Each round moves the end by one character, so forty rounds reach every offset within a step
    // and also cover bodies longer than one.
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        const QString body(n, u'a');

        const QString comment = u'#' + body;
        const auto full = LexFull(comment + QStringLiteral("\r\nx"));
        ASSERT_GE(full->Count(), 3);
        EXPECT_EQ((*full)[0]->Kind, tokComment);
        // Neither character of the "\r\n" may slip into the comment.
        EXPECT_EQ((*full)[0]->ValStr.toString(), comment);
        EXPECT_EQ((*full)[1]->Kind, tokReturn);
        const auto last = LexFull(comment);
        // At the end of the text there is no line end token, just the comment and the end.
        ASSERT_EQ(last->Count(), 2);
        EXPECT_EQ((*last)[0]->ValStr.toString(), comment);

        // Quotes of the other kind, single quotes and escaped quotes do not end the string.
        const QString text = QStringLiteral("\"\"\"") + body + QStringLiteral("'\"\\\"\"\"\"");
        const auto list = LexNoJunk(text + QStringLiteral(" y"));
        ASSERT_EQ(list->Count(), 3);
        // After the body come a single quote, a lone double quote and an escaped one; the string
        // closes at the three quotes behind them.
        EXPECT_EQ((*list)[0]->ValStr.toString(), text);
        EXPECT_EQ((*list)[1]->ValStr.toString(), QStringLiteral("y"));

        // Lines inside the string are counted wherever their ends fall.
        const QString lines = QStringLiteral("'''") + body + QStringLiteral("\n") + body +
                              QStringLiteral("\r\n") + body + QStringLiteral("\r") + body +
                              QStringLiteral("'''\nz");
        const auto counted = LexNoJunk(lines);
        // The last token but one, just before the end token.
        const TToken& z = *(*counted)[counted->Count() - 2];
        EXPECT_EQ(z.ValStr.toString(), QStringLiteral("z"));
        EXPECT_EQ(z.LineNo, 5);

        // Unclosed: the string runs to the end of the text.
        const QString open = QStringLiteral("'''") + body;
        const auto unclosed = LexNoJunk(open);
        ASSERT_EQ(unclosed->Count(), 2);
        EXPECT_EQ((*unclosed)[0]->ValStr.toString(), open);
    }
}

TEST(PythonLexer, StopsAtANulCharacter)
{
    for (int n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        const QString body(n, u'b');
        const auto comment = LexFull(u'#' + body + QChar(0) + QStringLiteral("\nx = 1"));
        // Everything behind the NUL is lost, the line end and "x = 1" included.
        ASSERT_EQ(comment->Count(), 2);
        EXPECT_EQ((*comment)[0]->ValStr.toString(), u'#' + body);
        const auto string =
            LexNoJunk(QStringLiteral("s = '''") + body + QChar(0) + QStringLiteral("'''\nx"));
        // The tokens are s, =, the string and the end. The closing quotes lie behind the NUL, so
        // the string counts as unclosed and stops before it.
        ASSERT_EQ(string->Count(), 4);
        EXPECT_EQ((*string)[2]->ValStr.toString(), QStringLiteral("'''") + body);
    }
}

TEST(PythonLexer, SplitsTokens)
{
    // Some splits differ from Python's own: "!=", "**" and "//" fall into two tokens while "<>"
    // stays one, "1e-5" becomes three, and @, $ and ? vanish. In "'a\\\\' b'" the backslash is
    // itself escaped, so the next quote closes the string. An unclosed one-quote string ends with
    // its line.
    struct
    {
        const char* Source;
        const char* Tokens;
    } const cases[] = {
        {"r'\\d'", "r '\\d' $"},
        {"'a\\'b' c", "'a\\'b' c $"},
        {"'a\\\\' b'", "'a\\\\' b ' $"},
        {"0xFFL+1", "0xFFL + 1 $"},
        {"1..2", "1 .. 2 $"},
        {"x.)", "x .) $"},
        {"1e-5", "1e - 5 $"},
        {"a!=b<>c<=d>=e==f+=g-=h**i//j", "a ! = b <> c <= d >= e == f += g -= h * * i / / j $"},
        {"x@y$z?w", "x y z w $"},
        {"naïve2 = 1", "naïve2 = 1 $"},
        {"1_000 0o7 1j", "1 _000 0 o7 1 j $"},
        {"# only\n", "\\n $"},
        {"'open\nx", "'open \\n >0 x $"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        EXPECT_EQ(Picture(*LexNoJunk(QString::fromUtf8(c.Source))),
                  Words(QString::fromUtf8(c.Tokens)));
    }
}

TEST(PythonLexer, KeepsMultiLineStringsWhole)
{
    const auto list = LexNoJunk(QStringLiteral("x = '''a\r\nb\rc''' + y\nz"));
    const TToken& s = *(*list)[2];
    EXPECT_EQ(s.Kind, tokString);
    EXPECT_EQ(s.ValStr.toString(), QStringLiteral("'''a\r\nb\rc'''"));
    EXPECT_EQ(s.LineNo, 1);
    // A string has the position of its opening quote, not of its end.
    EXPECT_EQ(s.OffSet, 5);
    const TToken& y = *(*list)[4];
    EXPECT_EQ(y.ValStr.toString(), QStringLiteral("y"));
    EXPECT_EQ(y.LineNo, 3);
    // Columns restart after a break inside the string: the last line is "c''' + y", where y is the
    // eighth character.
    EXPECT_EQ(y.OffSet, 8);

    // A one-quote string continued by a backslash at the line end.
    const auto continued = LexNoJunk(QStringLiteral("s = 'a\\\n b'\nt"));
    EXPECT_EQ((*continued)[2]->ValStr.toString(), QStringLiteral("'a\\\n b'"));
    // Index 4 is the indentation token in front of t; the break inside the string has been
    // counted.
    EXPECT_EQ((*continued)[4]->LineNo, 3);

    // A string that starts a line keeps the line's indentation token in front of it.
    const auto first = LexNoJunk(QStringLiteral("x\n'''a\nb'''\ny"));
    EXPECT_EQ(Picture(*first), Words(QStringLiteral("x \\n >0 '''a\nb''' \\n >0 y $")));
    EXPECT_EQ((*first)[2]->LineNo, 2);
    EXPECT_EQ((*first)[3]->LineNo, 2);

    // Unterminated at the end of the text: the string ends there.
    const auto open = LexNoJunk(QStringLiteral("x = \"\"\"never closed\n\n"));
    EXPECT_EQ((*open)[2]->ValStr.toString(), QStringLiteral("\"\"\"never closed\n\n"));
    EXPECT_EQ((*open)[3]->Kind, tokEOF);
}

TEST(PythonLexer, CountsEveryKindOfLineEnd)
{
    const auto list = LexNoJunk(QStringLiteral("a\r\nb\nc\rd"));
    const QStringList names = {"a", "b", "c", "d"};
    int found = 0;
    for (int i = 0; i < list->Count(); ++i) {
        const TToken& t = *(*list)[i];
        if (t.Kind != tokIdentifier)
            continue;
        EXPECT_EQ(t.ValStr.toString(), names[found]);
        EXPECT_EQ(t.LineNo, found + 1);
        EXPECT_EQ(t.OffSet, 1);
        ++found;
    }
    EXPECT_EQ(found, 4);
    EXPECT_EQ(list->LastToken()->Kind, tokEOF);
    EXPECT_EQ(list->LastToken()->LineNo, 5);
}

TEST(PythonLexer, TracksBracketDepth)
{
    const auto list = LexNoJunk(QStringLiteral("f(a[1], {2})"));
    std::vector<int> depths;
    for (int i = 0; i < list->Count(); ++i)
        depths.push_back((*list)[i]->nBrackets);
    // f ( a [ 1 ] , { 2 } ) $
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 0, 0}));
    // The depth is an unsigned 16-bit number, so one closing bracket too many takes it from 0 to
    // 65535.
    EXPECT_EQ((*LexNoJunk(QStringLiteral(")a")))[1]->nBrackets, 65535);
}

TEST(PythonLexer, FullLexingKeepsCommentsAndDropsIndentation)
{
    const auto list = LexFull(QStringLiteral("if x:  # why\n    y = 1\n"));
    // Words would split the comment at its blank, so an underscore stands there until the split is
    // done.
    EXPECT_EQ(Picture(*list), Words(QStringLiteral("if x : #_why \\n y = 1 \\n $"))
                                  .replaceInStrings(QStringLiteral("_"), QStringLiteral(" ")));
    EXPECT_EQ((*list)[3]->Kind, tokComment);
    EXPECT_EQ((*list)[3]->OffSet, 8);
}

TEST(PythonLexer, FindsTokensByPosition)
{
    const auto list = LexNoJunk(QStringLiteral("ab cd\nx = os.path\n"));
    struct
    {
        int Line;
        int Column;
        bool Found;
        QString Text;
    } const cases[] = {
        {1, 1, true, "ab"}, {1, 2, true, "ab"}, {1, 3, true, "ab"},
        {1, 4, true, "cd"}, {1, 9, false, ""},  {2, 8, true, "path"},
        {0, 1, true, "ab"}, {2, -1, false, ""}, {40, 1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1:%2").arg(c.Line).arg(c.Column).toStdString());
        // An index of -2 cannot come from the list, so the checks below prove that it is set on
        // failure too: to the line end, or to the end token for a line past the text.
        int index = -2;
        EXPECT_EQ(list->GetTokenAtXY(c.Line, c.Column, index), c.Found);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, list->Count());
        if (c.Found)
            EXPECT_EQ((*list)[index]->ValStr.toString(), c.Text);
        else if (c.Line == 40)
            EXPECT_EQ((*list)[index]->Kind, tokEOF);
        else
            EXPECT_EQ((*list)[index]->Kind, tokReturn);
    }
}

TEST(PythonLexer, TokenListSearchesAndDeletes)
{
    const auto list = LexNoJunk(QStringLiteral("a = 1\nb = 2\n"));
    EXPECT_EQ(list->FindNext(tokReturn, 0), 3);
    EXPECT_EQ(list->FindNext(tokReturn, 4), 8);
    EXPECT_EQ(list->FindNext(tokString, 0), -1);
    EXPECT_EQ(list->FindNext(tokReturn, 100), -1);
    EXPECT_EQ(list->FindPrev(tokReturn, 7), 3);
    EXPECT_EQ(list->FindPrev(tokReturn, 2), -1);
    EXPECT_EQ(list->GetFirstTokenOfLine(2), 3);
    EXPECT_EQ(list->GetFirstTokenOfLine(9), -1);

    const int count = list->Count();
    list->Delete(0);
    EXPECT_EQ(list->Count(), count - 1);
    EXPECT_EQ((*list)[0]->ValStr.toString(), QStringLiteral("="));
    // After the deletion the last valid index is count - 2.
    EXPECT_THROW((*list)[count], Exception);
    EXPECT_THROW(list->Delete(-1), Exception);
    // Adding after a deletion reuses the freed place without disturbing the others.
    PToken added = list->Add();
    EXPECT_EQ(added, list->LastToken());
    EXPECT_EQ(list->Count(), count);
    // The end token moved from 9 to 8 and stays there, with the new token behind it.
    EXPECT_EQ((*list)[count - 2]->Kind, tokEOF);
    list->Clear();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->LastToken(), nullptr);
}

TEST(PythonLexer, ReachesTokensInEveryBlock)
{
    TTokenList list;
    // Reserving a single token makes the list grow through many additions.
    list.Reserve(1);
    std::vector<PToken> added;
    for (int i = 0; i < 3000; ++i) {
        PToken t = list.Add();
        t->LineNo = i;
        added.push_back(t);
    }
    for (int i = 0; i < list.Count(); ++i) {
        // Comparing pointers shows that no earlier token was moved when later blocks were added.
        ASSERT_EQ(list.At(i), added[i]);
        ASSERT_EQ(list[i]->LineNo, i);
    }
    // Deleting shifts the later tokens down across the block boundaries.
    list.Delete(100);
    EXPECT_EQ(list.Count(), 2999);
    for (int i = 0; i < list.Count(); ++i)
        ASSERT_EQ(list[i]->LineNo, i < 100 ? i : i + 1);
    EXPECT_EQ(list.LastToken()->LineNo, 2999);
    EXPECT_EQ(list.GetFirstTokenOfLine(2000), 1999);
}

TEST(PythonLexer, KeepsTokensInPlaceWhileTheListGrows)
{
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("name%1 = %1\n").arg(i);
    const auto list = LexNoJunk(text);
    ASSERT_GT(list->Count(), 20000);
    // Code may hold on to a PToken while more tokens are added, so growing must not move it.
    const PToken first = (*list)[0];
    for (int i = 0; i < 1000; ++i)
        list->Add();
    EXPECT_EQ((*list)[0], first);
    // The first line has 4 tokens and each later one 5, as it begins with >0. Line i therefore
    // starts at 4 + 5 * (i - 1), and the extra 1 steps over its indentation token to the name.
    EXPECT_EQ((*list)[4 + 5 * 4998 + 1]->ValStr.toString(), QStringLiteral("name4999"));
}

} // namespace
