/*
 * Checks the lexers through real memos: tokens, styles, fold levels, block ranges and identifiers.
 * A test loads raw bytes, attaches an analyzer, forces styling or the block pass where it needs
 * the result at once, and reads the outcome from Scintilla or the analyzer's client. Expected
 * results come from golden files, from the rules' own expressions, from a freshly styled editor or
 * from values written in the test. Positions are byte offsets into UTF-8 text throughout, so
 * columns and UTF-16 offsets have to be converted. One data module with all the analyzers is
 * shared by the whole suite.
 */
#include "Editor/uCoreEditorDataModule.h"
#include "Editor/uLexerDefinitions.h"
#include "Platform/Exception.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntPositions.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using SB = QsciScintillaBase;

// Gives an empty array when the file cannot be opened, so a missing expected file shows up as a
// text difference in the golden test.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString DataPath(const QString& name)
{
    return QStringLiteral(VELMOR_TEST_DATA_DIR "/lexers/") + name;
}

void SetBytes(TSyntMemo& memo, const QByteArray& bytes)
{
    memo.SendScintilla(SB::SCI_CLEARALL);
    // The length is passed along, so zero bytes and invalid UTF-8 reach the document as they are;
    // text ended by a zero byte would be cut at the first one. The random bytes of the hostile
    // test depend on this.
    memo.SendScintilla(SB::SCI_APPENDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
}

// Works only after a rule analyzer was attached. The cast gives null both for a memo without a
// lexer and for one with a lexer of another kind, and either case ends in the exception.
TSyntAnalyzerClient& ClientOf(TSyntMemo& memo)
{
    auto* client = dynamic_cast<TSyntAnalyzerClient*>(memo.lexer());
    if (!client)
        throw Exception("the memo has no rule lexer");
    return *client;
}

QString Escaped(QString text)
{
    // Backslashes come first; done later, this step would double the ones just written for line
    // ends and tabs. The result keeps a token that spans several lines on one line of the golden
    // file.
    return text.replace(u'\\', QLatin1String("\\\\"))
        .replace(u'\n', QLatin1String("\\n"))
        .replace(u'\r', QLatin1String("\\r"))
        .replace(u'\t', QLatin1String("\\t"));
}

// One line per token (line:column, text, format name), then one line per folded block.
QString Describe(TSyntMemo& memo, TSyntRuleAnalyzer& analyzer)
{
    QString out;
    TSyntAnalyzerClient& client = ClientOf(memo);
    // Token positions are byte offsets, so the pieces are cut from the bytes and turned into a
    // string only afterwards.
    const QByteArray text = memo.AllBytes();
    for (const TSyntTokenInfo& token : client.TokenList()) {
        const QPoint xy = memo.XYOfBytePos(token.StartPos);
        // A negative style marks a token without a format of its own; it is listed under the
        // default format, as a negative number could not index Formats.
        const int style = token.Style < 0 ? analyzer.DefaultStyle() : token.Style;
        out += QStringLiteral("%1:%2 \"%3\" %4 type %5\n")
                   .arg(xy.y())
                   .arg(xy.x())
                   .arg(Escaped(Utf8ToString(text.constData() + token.StartPos,
                                             token.EndPos - token.StartPos)))
                   .arg(analyzer.Formats[static_cast<size_t>(style)].DisplayName)
                   .arg(token.Type);
    }
    for (const TSyntRange& range : client.Ranges()) {
        // Leaves out ranges that are still open and those that begin and end on one line. Lines
        // are counted from 0 inside and from 1 in the output: a range from 0 to 2 is written as
        // "fold 1-3".
        if (range.Rule->Collapsable && range.IsClosed() && range.EndLine > range.StartLine)
            out += QStringLiteral("fold %1-%2 %3\n")
                       .arg(range.StartLine + 1)
                       .arg(range.EndLine + 1)
                       .arg(range.Rule->DisplayName);
    }
    return out;
}

class LexerTest : public ::testing::Test
{
protected:
    // Built once for the suite and not per test. The tests share its analyzers, so a change made
    // to one of them would carry over into later tests.
    static void SetUpTestSuite() { fModule = new TCoreEditorDataModule; }
    static void TearDownTestSuite()
    {
        delete fModule;
        fModule = nullptr;
    }

    TSyntRuleAnalyzer& Python()
    {
        // The cast is not checked at run time. It holds as long as Python is served by a rule
        // analyzer and not by one of the toolkit's lexers.
        return static_cast<TSyntRuleAnalyzer&>(
            *fModule->SyntaxManager1->FindAnalyzer(QStringLiteral("Python")));
    }

    static TCoreEditorDataModule* fModule;
};

TCoreEditorDataModule* LexerTest::fModule = nullptr;

// Golden files: the sample's tokens with their format names and its folded blocks. Run with
// VELMOR_UPDATE_GOLDEN=1 to write the expected files after a deliberate change.
TEST_F(LexerTest, SamplesGiveTheExpectedTokensFormatsAndFolds)
{
    const struct
    {
        const char* sample;
        // The analyzers belong to the data module; the table only borrows them.
        TSyntRuleAnalyzer* analyzer;
    } cases[] = {
        {"python_sample.py", &Python()},
        {"shell_sample.txt", fModule->PythonShellLexer.get()},
        {"output_sample.txt", fModule->OutputLexer.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        // A new memo for each sample, so that no tokens or line states are left from the one
        // before.
        TSyntMemo memo;
        SetBytes(memo, ReadFile(DataPath(c.sample)));
        SetSyntaxAnalyzer(memo, c.analyzer);
        const QString actual = Describe(memo, *c.analyzer);
        const QString expectedPath = DataPath(QString::fromLatin1(c.sample) + ".expected");
        if (qEnvironmentVariableIsSet("VELMOR_UPDATE_GOLDEN")) {
            // The file is closed at the end of this block, so the comparison below reads back
            // complete text. An updating run therefore compares the output with what it has just
            // written.
            QFile out(expectedPath);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(actual.toUtf8());
        }
        EXPECT_EQ(actual.toStdString(), QString::fromUtf8(ReadFile(expectedPath)).toStdString());
    }
}

// The scanners stand in for the expressions: at every position of every line they must match
// exactly what the expression matches there.
TEST_F(LexerTest, ScannersMatchWhatTheirExpressionsMatch)
{
    // Mixes string prefixes in both cases, open and escaped quotes, non-Latin letters and digits,
    // a character outside the basic plane and near misses such as "fileline 1".
    const char* const lines[] = {
        "x = rb'\\x00' + f\"{a!r}\" + u'it\\'s' + Br\"q\" + ub'no'",
        "s = '''one ''' + \"\"\"two\\\"\"\"\" + r'''open",
        "'unterminated \\",
        "\"escaped \\\\\" tail",
        "café = naïve_2 + ٣٤ + 12ab + _x9",
        "    @decorator.call(1) # comment",
        "a @ b # not a decorator; {d} [e] (f) ^ -> ::",
        "print 'a' 'b' \"\" '' ''''''",
        "😀 = 'ü😀' # astral",
        "  File \"/a/b.py\", line 12, in f — file x line\u00a0٣ line 4x FILE line",
        "fileline 1 File line 2",
    };
    const TSyntRuleAnalyzer* analyzers[] = {&Python(), fModule->PythonShellLexer.get(),
                                            fModule->OutputLexer.get()};
    int matches = 0;
    for (const TSyntRuleAnalyzer* analyzer : analyzers) {
        for (const TSyntTokenRule& rule : analyzer->TokenRules) {
            // Rules without a scanner have nothing to compare. The line break rule is left out as
            // well, since these lines carry no line end.
            if (!rule.Scanner || rule.DisplayName == QLatin1String("Line break"))
                continue;
            // The scanners have to agree with the expressions under these two options: "FILE" may
            // match like "File", and letters and digits of other scripts count too.
            const QRegularExpression regex(rule.Expression,
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::UseUnicodePropertiesOption);
            ASSERT_TRUE(regex.isValid()) << rule.Expression.toStdString();
            for (const char* text : lines) {
                const QByteArray bytes(text);
                const QString subject = QString::fromUtf8(bytes);
                const TSyntLine line{bytes.constData(), static_cast<int>(bytes.size()),
                                     static_cast<int>(bytes.size())};
                // Rules marked AfterIndentOnly may match at just one position, the first byte
                // after the leading blanks.
                int indentEnd = 0;
                while (bytes[indentEnd] == ' ')
                    ++indentEnd;
                for (int pos = 0; pos < bytes.size(); ++pos) {
                    // Skips the later bytes of a multi-byte character, as a match can start only
                    // where a character starts.
                    if ((static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80)
                        continue;
                    // The expression works on UTF-16, the scanner on bytes. In "café = " the "="
                    // is at byte 6 but at UTF-16 offset 5, because "é" takes two bytes.
                    const auto u16 = Utf16LengthOfUtf8(bytes.constData(), pos);
                    // The match must begin at this offset, but the expression gets the whole line,
                    // so conditions on the text before the offset still work.
                    const auto match = regex.match(subject, u16, QRegularExpression::NormalMatch,
                                                   QRegularExpression::AnchorAtOffsetMatchOption);
                    int expected = -1;
                    // Turns the matched length back into bytes, counted from the current position,
                    // because that is what the scanner returns. The value -1 means no match on
                    // both sides.
                    if (match.hasMatch() && (!rule.AfterIndentOnly || pos == indentEnd))
                        expected = static_cast<int>(Utf8OffsetOfUtf16(
                            bytes.constData() + pos, bytes.size() - pos, match.capturedLength()));
                    int actual = -1;
                    // The same gate as for real text: a scanner is asked only if its first-byte
                    // set holds the byte. A set that lacks a byte the expression accepts therefore
                    // shows up as -1 against a real length.
                    if (rule.FirstBytes.test(static_cast<unsigned char>(bytes[pos])) &&
                        (!rule.AfterIndentOnly || pos == indentEnd)) {
                        // Starts from state 0 each time, so nothing carries over from an earlier
                        // position or line.
                        int state = 0;
                        actual = rule.Scanner(line, pos, state);
                    }
                    matches += expected >= 0;
                    EXPECT_EQ(actual, expected)
                        << analyzer->LexerName.toStdString() << " "
                        << rule.DisplayName.toStdString() << " at " << pos << " of " << text;
                }
            }
        }
    }
    // The lines exercise the rules: most positions start some match.
    EXPECT_GT(matches, 300);
}

// Restyling from the first changed line must give what styling the whole text from scratch
// gives: after each edit the styles and fold levels agree with a fresh editor's.
TEST_F(LexerTest, IncrementalStylingAgreesWithStylingFromScratch)
{
    const QByteArray sample = ReadFile(DataPath("python_sample.py"));
    // Pieces that change more than their own place: quotes open or close strings over many lines,
    // and line ends, blanks and brackets move blocks.
    const char* const inserts[] = {"'''", "\"", "def g():\n    ", "\n",   "    ",
                                   "(",   "#",  "\"\"\"",         "\r\n", "x"};
    TSyntMemo memo;
    SetBytes(memo, sample);
    SetSyntaxAnalyzer(memo, &Python());
    // The seed is fixed, so a failing step comes back with the same edits on the next run.
    QRandomGenerator random(20261212);
    for (int step = 0; step < 120; ++step) {
        const long length = memo.SendScintilla(SB::SCI_GETLENGTH);
        long pos = random.bounded(static_cast<int>(length + 1));
        // Going one character forward and then back lands on the start of a character, so an
        // insertion does not split a multi-byte one. From the second byte of a two-byte character
        // the result is its first byte.
        pos = memo.SendScintilla(SB::SCI_POSITIONBEFORE,
                                 memo.SendScintilla(SB::SCI_POSITIONAFTER, pos));
        // About one step in three deletes up to seven bytes, cut off at the end of the text. Very
        // short texts only grow, so the document does not run empty.
        if (random.bounded(3) == 0 && length > 10) {
            const long count = std::min<long>(length - pos, random.bounded(1, 8));
            memo.SendScintilla(SB::SCI_DELETERANGE, static_cast<unsigned long>(pos), count);
        } else {
            const char* text = inserts[random.bounded(static_cast<int>(std::size(inserts)))];
            memo.SendScintilla(SB::SCI_INSERTTEXT, pos, text);
        }
        // Style only part of the text now and then, as a view would.
        memo.SendScintilla(SB::SCI_COLOURISE, 0L, random.bounded(2) ? -1L : pos);
        // Compares after each tenth edit, twelve times in all. The edits between pile up on partly
        // styled text, which is the situation under test.
        if (step % 10 != 9)
            continue;
        memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
        // Brings the fold levels up to date now; otherwise they would wait for a pause in typing.
        ClientOf(memo).UpdateParserResults();

        TSyntMemo fresh;
        SetBytes(fresh, memo.AllBytes());
        SetSyntaxAnalyzer(fresh, &Python());
        fresh.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
        ClientOf(fresh).UpdateParserResults();
        const long total = memo.SendScintilla(SB::SCI_GETLENGTH);
        for (long p = 0; p < total; ++p) {
            // Stops at the first difference, since one wrong state usually spoils the rest of the
            // text.
            ASSERT_EQ(memo.SendScintilla(SB::SCI_GETSTYLEAT, p),
                      fresh.SendScintilla(SB::SCI_GETSTYLEAT, p))
                << "step " << step << " at " << p;
        }
        for (int line = 0; line < memo.LineCount(); ++line)
            ASSERT_EQ(memo.SendScintilla(SB::SCI_GETFOLDLEVEL, line),
                      fresh.SendScintilla(SB::SCI_GETFOLDLEVEL, line))
                << "step " << step << " line " << line;
    }
}

// A change whose effect ends on its own line restyles that line only: the styling goes on after
// the lines styled before. A change that reaches further restyles what it reaches.
TEST_F(LexerTest, StylingStopsWhereTheLineStatesAgreeAgain)
{
    QByteArray text;
    // Each round adds two lines, which makes 6000, so the last one has index 5999.
    for (int i = 0; i < 3000; ++i)
        text += "def f" + QByteArray::number(i) + "(x):\n    return 'text'  # note\n";
    TSyntMemo memo;
    SetBytes(memo, text);
    SetSyntaxAnalyzer(memo, &Python());
    memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
    const long length = memo.SendScintilla(SB::SCI_GETLENGTH);
    // The quote of the last line's string.
    const long lastQuote = memo.SendScintilla(SB::SCI_POSITIONFROMLINE, 5999L) + 11;
    const long stringStyle = Python().FormatIndex(QStringLiteral("String"));
    const long tripleStyle = Python().FormatIndex(QStringLiteral("Triple quote string"));
    ASSERT_EQ(memo.SendScintilla(SB::SCI_GETSTYLEAT, lastQuote), stringStyle);

    // A letter typed on the second line: only that line is styled again.
    memo.SendScintilla(SB::SCI_INSERTTEXT, 15UL, "y");
    const long secondLineEnd = memo.SendScintilla(SB::SCI_GETLINEENDPOSITION, 1L);
    memo.SendScintilla(SB::SCI_COLOURISE, 0L, secondLineEnd);
    // Styling was asked for only up to the second line, yet the styled part reaches the end of the
    // text: the state after the changed line is the old one, so the styles below stay valid. The
    // text is one byte longer than before.
    EXPECT_EQ(memo.SendScintilla(SB::SCI_GETENDSTYLED), length + 1);
    EXPECT_EQ(memo.SendScintilla(SB::SCI_GETSTYLEAT, lastQuote + 1), stringStyle);

    // An open triple quote changes every line after it.
    memo.SendScintilla(SB::SCI_INSERTTEXT, 0UL, "'''");
    memo.SendScintilla(SB::SCI_COLOURISE, 0L, secondLineEnd);
    // Now the lines below start inside a string, so their old styles no longer count and the
    // styled part ends early.
    EXPECT_LT(memo.SendScintilla(SB::SCI_GETENDSTYLED), length);
    memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
    // The quote has moved by one byte for the letter and three for the quotes. No later line holds
    // three quotes in a row, so the string runs to the end.
    EXPECT_EQ(memo.SendScintilla(SB::SCI_GETSTYLEAT, lastQuote + 4), tripleStyle);
}

TEST_F(LexerTest, FoldLevelsFollowIndentationAndTheEndOfTheText)
{
    TSyntMemo memo;
    SetBytes(memo, "class A:\n"
                   "    def f(self):\n"
                   "        pass\n"
                   "\n"
                   "    # comment at any depth\n"
                   "    def g(self):\n"
                   "\tpass\n"
                   "x = 1\n"
                   "async def h():\n"
                   "    return 2");
    SetSyntaxAnalyzer(memo, &Python());
    ClientOf(memo).UpdateParserResults();
    const int base = SB::SC_FOLDLEVELBASE;
    const int header = SB::SC_FOLDLEVELHEADERFLAG;
    // One entry per line. The blank line and the comment stay inside the method at level 2
    // although the comment is indented less, the tab counts as deeper than four blanks, and the
    // last line belongs to its block without a line end.
    const int expected[] = {base | header, (base + 1) | header,
                            base + 2,      base + 2,
                            base + 2,      (base + 1) | header,
                            base + 2,      base,
                            base | header, base + 1};
    for (int line = 0; line < static_cast<int>(std::size(expected)); ++line)
        EXPECT_EQ(memo.SendScintilla(SB::SCI_GETFOLDLEVEL, line), expected[line]) << line;
}

// Typing restyles at once; the fold levels follow in one block pass once typing pauses.
TEST_F(LexerTest, FoldLevelsFollowEditsOnceTypingPauses)
{
    TSyntMemo memo;
    SetBytes(memo, "x = 1\ny = 2\n");
    SetSyntaxAnalyzer(memo, &Python());
    TSyntAnalyzerClient& client = ClientOf(memo);
    // Waits for the pass that follows attaching the analyzer, so it cannot be mistaken for the one
    // caused by the edits.
    ASSERT_TRUE(QTest::qWaitFor([&client] { return client.BlockPassCount() > 0; }, 5000));
    const int passes = client.BlockPassCount();
    memo.SendScintilla(SB::SCI_GOTOPOS, 0L);
    // The pieces add up to "def f():" and an indent, so the old "x = 1" becomes the body of a
    // function. Each call adds at the caret and moves it on, as typing does.
    for (const char* text : {"d", "ef", " f():", "\n", "    "})
        memo.SendScintilla(SB::SCI_ADDTEXT, static_cast<uintptr_t>(strlen(text)), text);
    memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
    EXPECT_EQ(memo.SendScintilla(SB::SCI_GETSTYLEAT, 0L),
              Python().FormatIndex(QStringLiteral("Reserved word")));
    // No events were handled since the first piece, so a delayed pass cannot have run; the new
    // style above came from styling alone.
    EXPECT_EQ(client.BlockPassCount(), passes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.BlockPassCount() > passes; }, 5000));
    // Five insertions lead to a single pass, not to one each.
    EXPECT_EQ(client.BlockPassCount(), passes + 1);
    EXPECT_TRUE(memo.SendScintilla(SB::SCI_GETFOLDLEVEL, 0L) & SB::SC_FOLDLEVELHEADERFLAG);
}

// Text that is not Python, or Python at its worst, still lexes in one pass and keeps the
// lexer's state bounded: nothing hangs, nothing crashes, and the results stay usable.
TEST_F(LexerTest, HostileTextLexesToTheEnd)
{
    QByteArray binary;
    // Covers all byte values, zero and invalid UTF-8 included. The generator has no fixed seed, so
    // the bytes differ from run to run.
    for (int i = 0; i < 200000; ++i)
        binary += static_cast<char>(QRandomGenerator::global()->bounded(256));
    const struct
    {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"binary", binary},
        {"long line", QByteArray(100000, 'a') + " = '" + QByteArray(100000, 'b')},
        {"long line of file",
         QByteArray("File: ").repeated(20000) + "line 1 " + QByteArray("file ").repeated(20000)},
        {"unterminated", QByteArray("'''") + QByteArray(50000, '\n') + "\"unterminated"},
        {"deep brackets", QByteArray(100000, '(') + QByteArray(100000, ']')},
        // Open brackets stay open while every later line ends: no line may walk over them.
        {"open brackets", "def f():\n" + QByteArray(100000, '[') + QByteArray(100000, '\n') +
                              "@d\n" + QByteArray(50000, '{')},
        {"blocks under open brackets",
         [] {
             // The brackets are never closed, so each of the 20000 functions begins while 100000
             // of them are still open.
             QByteArray text = QByteArray(100000, '(') + "\n";
             for (int i = 0; i < 20000; ++i)
                 text += "def f():\n    pass\n";
             return text;
         }()},
        {"deep blocks",
         [] {
             QByteArray text;
             for (int i = 0; i < 2000; ++i)
                 text += QByteArray(i, ' ') + "def f():\n";
             return text;
         }()},
    };
    for (const auto& c : cases) {
        for (TSyntRuleAnalyzer* analyzer :
             {&Python(), fModule->PythonShellLexer.get(), fModule->OutputLexer.get()}) {
            SCOPED_TRACE(std::string(c.name) + " " + analyzer->LexerName.toStdString());
            TSyntMemo memo;
            SetBytes(memo, c.text);
            SetSyntaxAnalyzer(memo, analyzer);
            memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
            TSyntAnalyzerClient& client = ClientOf(memo);
            const auto tokens = client.TokenList();
            // Most of these texts hold no traceback link or message line at all.
            if (analyzer != fModule->OutputLexer.get()) {
                EXPECT_FALSE(tokens.empty());
            }
            long previousEnd = 0;
            for (const TSyntTokenInfo& token : tokens) {
                // Tokens must come in order without overlapping, and each must hold at least one
                // byte. Gaps between them are allowed.
                ASSERT_GE(token.StartPos, previousEnd);
                ASSERT_GT(token.EndPos, token.StartPos);
                previousEnd = token.EndPos;
            }
            EXPECT_LE(previousEnd, memo.SendScintilla(SB::SCI_GETLENGTH));
        }
    }
}

// What the output window asks when the mouse moves: the token under it, a traceback link or not.
TEST_F(LexerTest, TheTokenAtAPositionIsFoundOnItsLine)
{
    TSyntMemo memo;
    const QByteArray text = "Traceback:\n  File \"/a/b.py\", line 7, in f\nplain\n";
    SetBytes(memo, text);
    SetSyntaxAnalyzer(memo, fModule->OutputLexer.get());
    TSyntAnalyzerClient& client = ClientOf(memo);
    TSyntTokenInfo token{};
    // The position is inside the path, yet the token found is the whole link, from "File" to the
    // line number, without the blanks before it.
    ASSERT_TRUE(client.TokenAt(text.indexOf("b.py"), token));
    EXPECT_EQ(token.Type, ottTraceback);
    EXPECT_EQ(text.mid(token.StartPos, token.EndPos - token.StartPos), "File \"/a/b.py\", line 7");
    ASSERT_TRUE(client.TokenAt(0, token));
    EXPECT_EQ(token.Type, 0);
    // On the same line but behind the link: being on a line with a token is not enough.
    EXPECT_FALSE(client.TokenAt(text.indexOf("in f"), token));
    EXPECT_FALSE(client.TokenAt(text.indexOf("plain"), token));
    // A position past the end of the text gives false, like one without a token.
    EXPECT_FALSE(client.TokenAt(text.size() + 5, token));
}

TEST_F(LexerTest, IdentifierTokensAreNamesOnly)
{
    TSyntMemo memo;
    SetBytes(memo, "@property\ndef name(self): return self.name + other_1 # skip\n'text'");
    SetSyntaxAnalyzer(memo, &Python());
    QStringList list;
    ASSERT_TRUE(Python().IdentifierTokens(memo, list));
    // Names are listed in text order and repeated as often as they occur. The decorator, the
    // reserved words, the comment and the string add none.
    EXPECT_EQ(list, QStringList({"name", "self", "self", "name", "other_1"}));
}

} // namespace

namespace {

// The block the caret is in, for the languages that have a current-block rule; "|" marks the
// caret in the text.
TEST_F(LexerTest, TheCurrentBlockIsTheInnermostRangeOfItsRule)
{
    const struct
    {
        const char* lexer;
        const char* rule;
        const char* text;
        // The expected text of the block, or null when no range of the rule holds the caret.
        const char* block;
    } cases[] = {
        {"Python", "Method block begin", "class A:\n    def f(self):\n        re|turn 1\nx = 2\n",
         "def f(self):\n        return 1\n"},
        {"C++", "function begin",
         "int g;\nint main(int argc)\n{\n    if (argc) {\n      re|turn 1;\n    }\n}\n",
         "int main(int argc)\n{\n    if (argc) {\n      return 1;\n    }\n}\n"},
        {"JavaScript", "function start",
         "var a = 1;\nfunction f() {\n  if (a) {\n    |a = 2;\n  }\n}\n",
         "function f() {\n  if (a) {\n    a = 2;\n  }\n}\n"},
        {"Style sheets", "Style begin", "body {\n  col|or: red;\n}\n", "body {\n  color: red;\n}"},
        {"C++", "function begin", "int g = |1;\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TSyntAnalyzer* analyzer = fModule->SyntaxManager1->FindAnalyzer(c.lexer);
        ASSERT_NE(analyzer, nullptr);
        const TSyntBlockRule* rule = analyzer->BlockRuleByName(c.rule);
        ASSERT_NE(rule, nullptr);
        QByteArray text(c.text);
        // The mark is taken out before the text is loaded, so its old offset is exactly the
        // caret's position in the text that remains.
        const long caret = text.indexOf('|');
        text.remove(caret, 1);
        TSyntMemo memo;
        SetBytes(memo, text);
        SetSyntaxAnalyzer(memo, analyzer);
        long start = 0;
        long end = 0;
        // Looks for the given rule only: in the C++ and JavaScript cases the caret is inside the
        // braces of an "if", but the function is the answer. The end is exclusive, and whether it
        // takes in the last line end depends on the language: the style sheet block stops at its
        // brace.
        const bool found = analyzer->RuleRangeAt(memo, *rule, caret, start, end);
        ASSERT_EQ(found, c.block != nullptr);
        if (found) {
            EXPECT_EQ(text.mid(start, end - start).toStdString(), c.block);
        }
    }
    // Goes through all registered analyzers, because each of them has to know a rule of this name.
    for (int i = 0; i < fModule->SyntaxManager1->Count(); ++i)
        EXPECT_NE(fModule->SyntaxManager1->Analyzers(i)->BlockRuleByName("Matching parens begin"),
                  nullptr);
}

TEST_F(LexerTest, IdentifiersOfTheToolkitLexersAreTheirIdentifierStyles)
{
    TSyntMemo memo;
    SetBytes(memo, "int main() {\n    return count + count2;\n} // not_me\n");
    TSyntAnalyzer* cpp = fModule->SyntaxManager1->FindAnalyzer("C++");
    SetSyntaxAnalyzer(memo, cpp);
    QStringList list;
    ASSERT_TRUE(cpp->IdentifierTokens(memo, list));
    // "int" and "return" are left out as keywords and "not_me" as part of a comment, so only the
    // identifiers in the code remain.
    EXPECT_EQ(list, QStringList({"main", "count", "count2"}));
    // Braces fold in the toolkit's lexers too.
    EXPECT_TRUE(memo.SendScintilla(SB::SCI_GETFOLDLEVEL, 0L) & SB::SC_FOLDLEVELHEADERFLAG);
}

} // namespace
