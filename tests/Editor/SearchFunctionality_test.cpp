/*
 * Checks searching, marking and replacing on a real editor control, from single steps over a table
 * of cases to texts with a million matches. A test sets the text, then the search text and
 * options, and then steps, replaces or starts a marking pass. Steps and replacements give their
 * result on return, while marking goes on in the event loop and must be waited for before marks
 * are read. Marks are stored as byte positions and compared as character positions, so many texts
 * hold multi-byte characters. The options stay set on the search object from one search to the
 * next within a test.
 */
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Editor/ScrollMarksWindow.h"
#include "Editor/SearchFunctionality.h"

#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using SB = QsciScintillaBase;

class SearchTest : public ::testing::Test
{
protected:
    SearchTest()
    {
        editor.resize(500, 300);
        editor.show();
    }

    // Emptying the undo buffer makes this text the oldest state: undo cannot go behind it, and
    // isUndoAvailable tells whether the test itself changed anything.
    void SetText(const QString& text)
    {
        editor.SendScintilla(SB::SCI_CLEARALL);
        editor.InsertText(text);
        editor.SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
        editor.SetCaretPos(0);
    }

    TceSearchFunctionality& Search() { return editor.SearchFunctionality(); }

    // Waits, with the event loop running, until the marking pass is done.
    void WaitForMarks() { QTRY_VERIFY_WITH_TIMEOUT(!Search().IsMarking(), 10000); }

    // The search marks as [start, end) character positions.
    QList<QPair<int, int>> Marks()
    {
        QList<QPair<int, int>> out;
        for (const TSearchMark& m : Search().SearchMarks())
            out.append({editor.CharPosOfBytePos(m.Start), editor.CharPosOfBytePos(m.End)});
        return out;
    }

    // The ranges the memo paints with the search-mark indicator.
    QList<QPair<int, int>> IndicatorRanges()
    {
        // Walks the text from run to run, where a run is a stretch with the indicator either on or
        // off throughout. Marks that touch each other come out as one range, and empty marks do
        // not appear at all, so this is no count of matches.
        QList<QPair<int, int>> out;
        const long length = editor.SendScintilla(SB::SCI_GETLENGTH);
        long pos = 0;
        while (pos < length) {
            const long end = editor.SendScintilla(SB::SCI_INDICATOREND,
                                                  TceSearchFunctionality::IndicatorSearchMark, pos);
            if (editor.SendScintilla(SB::SCI_INDICATORVALUEAT,
                                     TceSearchFunctionality::IndicatorSearchMark, pos))
                out.append({editor.CharPosOfBytePos(pos), editor.CharPosOfBytePos(end)});
            // An end that does not advance, as when the indicator is nowhere set, would keep the
            // loop going for ever.
            if (end <= pos)
                break;
            pos = end;
        }
        return out;
    }

    TCoreEditorControl editor;
};

enum TOp
{
    opFindNext,
    opFindNextFrom,
    opFindPrevious,
    opReplaceNext
};

// Positions are counted in two ways: the caret from 0, the match from 1 with its end just after
// the last character. The second "foo" of "foo bar foo" covers 8 to 11 from 0, so the case expects
// 9, 12 and a caret at 8.
struct TSearchCase
{
    const char* Name;
    const char* Text;
    const char* SearchText;
    bool CaseSensitive;
    bool WholeWord;
    bool Regex;
    int Caret; // from 0
    TOp Op;
    // Counted from 1; it overrides the caret, as the case with the caret at 5 and a match found at
    // 1 shows.
    int Argument;   // the start of opFindNextFrom
    int MatchStart; // from 1; -1 for none
    int MatchEnd;
    // The start of the match after a find, the end of the new text after a replacement, and the
    // old position when nothing was found.
    int CaretAfter;
    const char* TextAfter; // nullptr: unchanged
};

// Finding next passes over a match that starts at the caret, while replacing takes it. Finding
// previous wants a match that ends no later than the caret: in "ab ab ab" a caret at 4 is inside
// the second match, so the first one is taken.
const TSearchCase kSearchCases[] = {
    {"plain next skips the match at the caret", "foo bar foo", "foo", false, false, false, 0,
     opFindNext, 0, 9, 12, 8, nullptr},
    {"next from an explicit start takes a match there", "foo bar foo", "foo", false, false, false,
     5, opFindNextFrom, 1, 1, 4, 0, nullptr},
    {"next finds a match one character after the caret", "xfoo", "foo", false, false, false, 0,
     opFindNext, 0, 2, 5, 1, nullptr},
    {"not case-sensitive by default", "FOO foo", "foo", false, false, false, 0, opFindNextFrom, 1,
     1, 4, 0, nullptr},
    {"case-sensitive skips other cases", "FOO foo", "foo", true, false, false, 0, opFindNextFrom, 1,
     5, 8, 4, nullptr},
    {"whole word skips a word's part", "food foo_x foo", "foo", false, true, false, 0,
     opFindNextFrom, 1, 12, 15, 11, nullptr},
    {"regular expression", "a1 b22 c333", "\\d{3}", false, false, true, 0, opFindNextFrom, 1, 9, 12,
     8, nullptr},
    {"regular expression anchors at line starts", "xy\nyz\n", "^y", false, false, true, 0,
     opFindNext, 0, 4, 5, 3, nullptr},
    {"whole-word regular expression", "ab1 ab ab2", "ab\\d?", false, true, true, 1, opFindNext, 0,
     5, 7, 4, nullptr},
    {"previous finds the last match before the caret", "ab ab ab", "ab", false, false, false, 6,
     opFindPrevious, 0, 4, 6, 3, nullptr},
    {"previous from inside a match takes the one before", "ab ab ab", "ab", false, false, false, 4,
     opFindPrevious, 0, 1, 3, 0, nullptr},
    {"previous of a regular expression", "a1 a22 a3", "a\\d+", false, false, true, 9,
     opFindPrevious, 0, 8, 10, 7, nullptr},
    {"previous at the very start finds nothing", "ab ab", "ab", false, false, false, 0,
     opFindPrevious, 0, -1, -1, 0, nullptr},
    {"next past the last match finds nothing", "ab ab", "ab", false, false, false, 3, opFindNext, 0,
     -1, -1, 3, nullptr},
    {"replace takes the match at the caret", "foo foo", "foo", false, false, false, 0,
     opReplaceNext, 0, 1, 4, 3, "bar foo"},
    {"replace puts the caret after a longer replacement", "x foo foo", "foo", false, false, false,
     1, opReplaceNext, 0, 3, 6, 5, "x bar foo"},
    {"replace without a match changes nothing", "abc", "x", false, false, false, 1, opReplaceNext,
     0, -1, -1, 1, nullptr},
    {"non-ASCII text counts characters", "\u00e9t\u00e9 \u00e9t\u00e9", "\u00c9T\u00c9", false,
     false, false, 0, opFindNext, 0, 5, 8, 4, nullptr},
};

TEST_F(SearchTest, FindsMovesAndReplacesAsEachCaseSays)
{
    for (const TSearchCase& c : kSearchCases) {
        SCOPED_TRACE(c.Name);
        SetText(QString::fromUtf8(c.Text));
        editor.SetCaretPos(c.Caret);
        Search().SetSearchText(QString::fromUtf8(c.SearchText));
        // Every option is set for every case, since the search object would otherwise keep the one
        // before.
        Search().SetMatchCaseSensitive(c.CaseSensitive);
        Search().SetMatchWholeWordOnly(c.WholeWord);
        Search().SetUseRegularExpressions(c.Regex);
        switch (c.Op) {
        case opFindNext:
            // -1 means to go on from the caret.
            Search().FindNext(-1);
            break;
        case opFindNextFrom:
            Search().FindNext(c.Argument);
            break;
        case opFindPrevious:
            Search().FindPrevious();
            break;
        case opReplaceNext:
            Search().ReplaceNext("bar", -1);
            break;
        }
        EXPECT_EQ(Search().WasSuccessful(), c.MatchStart != -1);
        EXPECT_EQ(Search().LastMatchStart(), c.MatchStart);
        EXPECT_EQ(Search().LastMatchEnd(), c.MatchEnd);
        EXPECT_EQ(editor.CaretPos(), c.CaretAfter);
        // A case without TextAfter must leave the text as it was, whether or not it found
        // something.
        EXPECT_EQ(editor.AllText(), QString::fromUtf8(c.TextAfter ? c.TextAfter : c.Text));
        EXPECT_TRUE(Search().ErrorString().isEmpty());
    }
}

// The caret stands on the last "one", so going on from it finds nothing and leaves it at 8. Only
// the explicit start 1 leads back to the match at the top.
TEST_F(SearchTest, NextWrapsOnlyWhenAskedToStartAgainFromTheTop)
{
    SetText("one two one");
    Search().SetSearchText("one");
    editor.SetCaretPos(8);
    Search().FindNext(-1);
    EXPECT_FALSE(Search().WasSuccessful());
    EXPECT_EQ(editor.CaretPos(), 8);
    Search().FindNext(1);
    EXPECT_TRUE(Search().WasSuccessful());
    EXPECT_EQ(editor.CaretPos(), 0);
}

// The search goes on at the end of a match, so "aaaa" holds "aa" twice and not three times. An
// empty match must move on by a character instead, or it would be found again at the same place:
// "x*" matches in "ab" at 0, at 1 and at the end, 2.
TEST_F(SearchTest, MarkingCountsAdjacentAndEmptyMatches)
{
    struct
    {
        const char* Text;
        const char* SearchText;
        bool Regex;
        QList<QPair<int, int>> Expected;
    } const cases[] = {
        {"abab", "ab", false, {{0, 2}, {2, 4}}},
        {"aaaa", "aa", false, {{0, 2}, {2, 4}}},
        {"ab", "x*", true, {{0, 0}, {1, 1}, {2, 2}}},
        {"a\n\nb", "^", true, {{0, 0}, {2, 2}, {3, 3}}},
        {"none here", "zz", false, {}},
        // Positions in bytes and characters differ from here on.
        {"\u00e9 ab \u00fc AB", "ab", false, {{2, 4}, {7, 9}}},
        {"\U0001F600ab\U0001F600ab", "ab", false, {{2, 4}, {6, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        SetText(QString::fromUtf8(c.Text));
        Search().SetSearchText(c.SearchText);
        Search().SetUseRegularExpressions(c.Regex);
        Search().BeginSearching();
        WaitForMarks();
        EXPECT_EQ(Marks(), c.Expected);
        EXPECT_EQ(Search().MatchCount(), c.Expected.size());
        EXPECT_EQ(Search().WasSuccessful(), !c.Expected.isEmpty());
        // Finishing has to remove both the stored marks and what the editor paints.
        Search().FinishSearching();
        EXPECT_EQ(Search().MatchCount(), 0);
        EXPECT_TRUE(IndicatorRanges().isEmpty());
    }
}

// Whole words are judged by the characters on both sides. In the first text just the second "ab"
// and the last one stand alone; in the third the emoji counts as part of a word, so neither does.
// The folding cases also match text whose byte length differs from the search text's: the Kelvin
// sign takes three bytes where "k" takes one.
TEST_F(SearchTest, MarksOfPlainWordsFollowTheCharactersAroundThem)
{
    struct
    {
        const char* Text;
        const char* SearchText;
        bool WholeWord;
        QList<QPair<int, int>> Expected;
    } const cases[] = {
        // Letters beyond ASCII, digits and "_" join a word; a middle dot does not.
        {"\u00e9ab ab ab\u00e9 ab_ AB", "ab", true, {{4, 6}, {15, 17}}},
        {"\u00b7ab\u00b7 ab", "ab", true, {{1, 3}, {5, 7}}},
        {"\U0001F600ab ab\U0001F600", "ab", true, {}},
        {"\u0661ab ab", "ab", true, {{4, 6}}},
        // The Kelvin sign and the long s fold to ASCII letters.
        {"Kelvin \u212Aelvin", "kelvin", false, {{0, 6}, {7, 13}}},
        {"mass ma\u017F\u017F", "MASS", false, {{0, 4}, {5, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        SetText(QString::fromUtf8(c.Text));
        Search().SetSearchText(c.SearchText);
        Search().SetMatchWholeWordOnly(c.WholeWord);
        Search().BeginSearching();
        WaitForMarks();
        EXPECT_EQ(Marks(), c.Expected);
        Search().FinishSearching();
    }
}

TEST_F(SearchTest, ExpressionsSeeWholeLinesAndLineBreaksThroughoutALongText)
{
    // The text opens with "value 0 end", without a "start" before it, and ends with a "start "
    // that no value follows. Patterns that need "start" in front of a value therefore match 1999
    // times, the others 2000 times.
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("value %1 end\nstart ").arg(i);
    SetText(text);
    Search().SetUseRegularExpressions(true);
    struct
    {
        const char* Pattern;
        int Count;
    } const cases[] = {
        {"end\\nstart", 2000},
        {"^start value \\d+ end$", 1999},
        {"\\d+ end$", 2000},
        {"(?<=start )value", 1999},
    };
    // The text stays the same, so each new search also has to replace the marks of the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pattern);
        Search().SetSearchText(c.Pattern);
        Search().BeginSearching();
        WaitForMarks();
        EXPECT_EQ(Search().MatchCount(), c.Count);
        EXPECT_TRUE(Search().ErrorString().isEmpty());
    }
}

// The caret starts at 2, behind the first match, and still goes to 0: the move is to the first
// match of the text, not to the next one. The whole-word option matters little to the count but
// the case does, as "X" is to find "x".
TEST_F(SearchTest, BeginSearchingMarksEveryMatchAndMovesToTheFirst)
{
    SetText("x = 1\nvalue = x + x\n");
    editor.SetCaretPos(2);
    Search().SetSearchText("X");
    Search().SetMatchWholeWordOnly(true);
    Search().BeginSearching();
    WaitForMarks();
    EXPECT_EQ(IndicatorRanges(), (QList<QPair<int, int>>{{0, 1}, {14, 15}, {18, 19}}));
    EXPECT_EQ(Search().MatchCount(), 3);
    EXPECT_EQ(editor.CaretPos(), 0);
    // The index counts from 1 and belongs to the match that starts at the caret.
    EXPECT_EQ(Search().CurrentMatchIndex(editor.CaretPos()), 1);
    Search().FindNext(-1);
    EXPECT_EQ(Search().CurrentMatchIndex(editor.CaretPos()), 2);
    Search().FindNext(-1);
    EXPECT_EQ(Search().CurrentMatchIndex(editor.CaretPos()), 3);
    // From the last match there is no wrapping, so this step fails.
    Search().FindNext(-1);
    EXPECT_FALSE(Search().WasSuccessful());
    // Position 19 is the end of the last match, which does not count as being on it.
    editor.SetCaretPos(19);
    EXPECT_EQ(Search().CurrentMatchIndex(editor.CaretPos()), -1);
    ASSERT_NE(editor.ScrollMarks(), nullptr);
    EXPECT_TRUE(editor.ScrollMarks()->isVisible());
    Search().FinishSearching();
    EXPECT_FALSE(editor.ScrollMarks()->isVisible());
}

TEST_F(SearchTest, WithoutAutoMoveTheCaretStays)
{
    // The caret stands away from the first match at 0, so a move would show.
    SetText("a b a");
    editor.SetCaretPos(3);
    Search().SetAutoMoveToFirstResult(false);
    Search().SetSearchText("a");
    Search().BeginSearching();
    WaitForMarks();
    EXPECT_EQ(editor.CaretPos(), 3);
    EXPECT_EQ(Search().MatchCount(), 2);
}

TEST_F(SearchTest, HighlightAllOffMarksOnlyTheFirstMatch)
{
    // Three matches are there to be marked, but with highlighting of all matches off the pass
    // stops at the first.
    SetText("ab ab ab");
    Search().SetHighlightAll(false);
    Search().SetSearchText("ab");
    Search().BeginSearching();
    WaitForMarks();
    EXPECT_EQ(Search().MatchCount(), 1);
    EXPECT_EQ(IndicatorRanges(), (QList<QPair<int, int>>{{0, 2}}));
}

TEST_F(SearchTest, MarksFollowEditsWhileSearchingAndGoWithTheirText)
{
    SetText("ab ab ab");
    Search().SetSearchText("ab");
    Search().BeginSearching();
    WaitForMarks();
    // The caret is right at the start of the second mark. Typing there pushes the mark from 3 to 5
    // and must not make it two characters longer.
    editor.SetCaretPos(3);
    QTest::keyClicks(&editor, "xy");
    // Hands on the pending edits, so that the marks are read in step with the text.
    editor.FlushTextModifications();
    EXPECT_EQ(Marks(), (QList<QPair<int, int>>{{0, 2}, {5, 7}, {8, 10}}));
    // Deleting a mark's text removes the mark.
    editor.SetSelection(5, 2);
    QTest::keyClick(&editor, Qt::Key_Delete);
    editor.FlushTextModifications();
    EXPECT_EQ(Marks(), (QList<QPair<int, int>>{{0, 2}, {6, 8}}));
}

// The caret ends behind the last replacement, at 24, the length of the new text. A single undo
// restores all three places, and nothing is left to undo since SetText emptied the buffer.
TEST_F(SearchTest, ReplaceAllIsOneUndoStep)
{
    SetText("foo x foo y foo");
    Search().SetSearchText("foo");
    EXPECT_EQ(Search().ReplaceAll("longer"), 3);
    EXPECT_EQ(editor.AllText(), "longer x longer y longer");
    EXPECT_EQ(editor.CaretPos(), 24);
    editor.undo();
    EXPECT_EQ(editor.AllText(), "foo x foo y foo");
    EXPECT_FALSE(editor.isUndoAvailable());
}

TEST_F(SearchTest, EmptyMatchesAreReplacedOnceEach)
{
    // Through the repeated replace the find bar runs, and through replace all.
    SetText("ab");
    Search().SetSearchText("x*");
    Search().SetUseRegularExpressions(true);
    // Starts at the top; the rounds after it go on from the caret that the last replacement left.
    Search().ReplaceNext("-", 1);
    int rounds = 0;
    // The bound ends the loop if an empty match were found again where it was just replaced. For
    // "ab" the replacements fall before a, between a and b, and after b.
    while (Search().WasSuccessful() && rounds++ < 20)
        Search().ReplaceNext("-", -1);
    EXPECT_EQ(editor.AllText(), "-a-b-");

    SetText("ab");
    EXPECT_EQ(Search().ReplaceAll("-"), 3);
    EXPECT_EQ(editor.AllText(), "-a-b-");
    // The expression option is still on from above, so "^" is an anchor here and not a character.
    Search().SetSearchText("^");
    SetText("a\nb\n");
    // No line starts after the final line break.
    EXPECT_EQ(Search().ReplaceAll("# "), 2);
    EXPECT_EQ(editor.AllText(), "# a\n# b\n");
}

// A replacement that finds nothing must not leave an empty undo step behind either.
TEST_F(SearchTest, ReplaceAllWithoutMatchBeepsAndChangesNothing)
{
    SetText("abc");
    Search().SetSearchText("zz");
    EXPECT_EQ(Search().ReplaceAll("y"), 0);
    EXPECT_FALSE(Search().WasSuccessful());
    EXPECT_EQ(editor.AllText(), "abc");
    EXPECT_FALSE(editor.isUndoAvailable());
}

TEST_F(SearchTest, AnInvalidExpressionSaysWhyAndMarksNothing)
{
    SetText("a(b");
    Search().SetUseRegularExpressions(true);
    Search().SetSearchText("a(");
    Search().BeginSearching();
    // A pattern that does not compile starts no pass, so there is nothing to wait for and the
    // error is there at once.
    EXPECT_FALSE(Search().IsMarking());
    EXPECT_EQ(Search().MatchCount(), 0);
    EXPECT_TRUE(Search().ErrorString().startsWith("Invalid regular expression"));
    Search().FindNext(1);
    EXPECT_FALSE(Search().WasSuccessful());
    // With the bracket escaped the pattern is valid, finds "a(" in the text and must clear the
    // earlier error.
    Search().SetSearchText("a\\(");
    Search().BeginSearching();
    WaitForMarks();
    EXPECT_TRUE(Search().ErrorString().isEmpty());
    EXPECT_EQ(Search().MatchCount(), 1);
}

TEST_F(SearchTest, AStepHungryExpressionIsReportedNotTakenForNoMatch)
{
    // Every line makes the matcher hit its step limit.
    QString text;
    for (int i = 0; i < 50; ++i)
        text += QString(3000, u'a') + "b\n";
    SetText(text);
    Search().SetUseRegularExpressions(true);
    // The nested repeats can split a run of a's in exponentially many ways, and the b before each
    // line's end makes every one of them fail.
    Search().SetSearchText("(a+)+$");
    Search().BeginSearching();
    WaitForMarks();
    EXPECT_EQ(Search().MatchCount(), 0);
    // The error is what tells a search that was cut short from one that found nothing, as both
    // have no matches. It is checked for marking and for finding, and the text must come through
    // the replacement unchanged.
    EXPECT_FALSE(Search().ErrorString().isEmpty());
    Search().FindNext(1);
    EXPECT_FALSE(Search().WasSuccessful());
    EXPECT_FALSE(Search().ErrorString().isEmpty());
    EXPECT_EQ(Search().ReplaceAll("x"), 0);
    EXPECT_EQ(editor.AllText(), text);
}

TEST_F(SearchTest, ASlowExpressionLeavesTheEventLoopRunningAndIsCancelled)
{
    // Each line costs the matcher a fraction of a millisecond without reaching its step limit:
    // the whole text takes long.
    QString text;
    for (int i = 0; i < 6000; ++i)
        text += QString(20, u'a') + "b\n";
    // The one line that ends in a's, and so the one place where the patterns below can match.
    text += "aaa\n";
    SetText(text);
    Search().SetUseRegularExpressions(true);
    // Twenty a's can be split into ones and twos in 10946 ways, all tried before a line is given
    // up: much work, but bounded.
    Search().SetSearchText("(a|aa)+$");
    QSignalSpy finished(&Search(), &TceSearchFunctionality::MarkingFinished);
    Search().BeginSearching();
    ASSERT_TRUE(Search().IsMarking());
    bool timerRan = false;
    // A zero timer fires as soon as the event loop gets its turn. That it has fired while the pass
    // is still running shows that the pass gives way in between.
    QTimer::singleShot(0, [&] { timerRan = true; });
    QTRY_VERIFY(timerRan);
    EXPECT_TRUE(Search().IsMarking());

    // A new search cancels the running one.
    Search().SetSearchText("aaa$");
    Search().MarkAllMatches();
    WaitForMarks();
    EXPECT_EQ(Search().MatchCount(), 1);

    Search().SetSearchText("(a|aa)+$");
    Search().MarkAllMatches();
    ASSERT_TRUE(Search().IsMarking());
    Search().FinishSearching();
    EXPECT_FALSE(Search().IsMarking());
    // Gives any work left over from the cancelled pass the time to run; it must not bring marks
    // back.
    QTest::qWait(100);
    EXPECT_EQ(Search().MatchCount(), 0);
    EXPECT_TRUE(IndicatorRanges().isEmpty());
}

// Only a selection that is exactly one whole word sets off the highlighting. The selected word is
// one of the marks itself, so "food", which occurs once, gives 1.
TEST_F(SearchTest, SelectingAWholeWordHighlightsItsOccurrences)
{
    SetText("Foo foo food FOO\n");
    struct
    {
        int Start;
        int Length;
        int Marks;
    } const cases[] = {
        {0, 3, 3}, // the whole word, any case, whole words only
        {4, 2, 0}, // part of a word
        {4, 4, 0}, // a word and the blank after it
        {8, 4, 1}, // "food" occurs once
        {0, 0, 0}, // no selection
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Start);
        editor.SetSelection(c.Start, c.Length);
        // The highlighting follows the selection through the event loop, so it gets a turn before
        // the marks are waited for.
        QApplication::processEvents();
        WaitForMarks();
        EXPECT_EQ(Search().MatchCount(), c.Marks);
        EXPECT_EQ(IndicatorRanges().size(), c.Marks);
    }
}

TEST_F(SearchTest, WordHighlightingFollowsTypedSelections)
{
    QTest::keyClicks(&editor, "spam eggs spam");
    // Selects backwards from the end of the text: the anchor stays at 14 and the caret goes to 10.
    QTest::keyClick(&editor, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    WaitForMarks();
    EXPECT_EQ(editor.SelectedText(), "spam");
    EXPECT_EQ(Marks(), (QList<QPair<int, int>>{{0, 4}, {10, 14}}));
    ASSERT_NE(editor.ScrollMarks(), nullptr);
    EXPECT_TRUE(editor.ScrollMarks()->isVisible());

    // Moves the caret end from 10 to 11, which leaves "pam" selected. That is part of a word, so
    // the marks and the strip must go.
    QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(Search().MatchCount(), 0);
    EXPECT_TRUE(IndicatorRanges().isEmpty());
    EXPECT_FALSE(editor.ScrollMarks()->isVisible());
}

TEST_F(SearchTest, WordHighlightingMarksTheRightCharactersAfterNonAsciiText)
{
    // The words start at characters 2 and 10 but at bytes 3 and 13, so mixing the two up would
    // shift the marks, the second more than the first.
    SetText(QString::fromUtf8("\u00e9 spam \u00e9\u00e9 Spam"));
    editor.SetSelection(2, 4);
    QApplication::processEvents();
    WaitForMarks();
    EXPECT_EQ(Marks(), (QList<QPair<int, int>>{{2, 6}, {10, 14}}));
    EXPECT_EQ(IndicatorRanges(), Marks());
}

TEST_F(SearchTest, WordHighlightingIsOffWithTheOptionAndWhileSearching)
{
    SetText("one one");
    // The selected word occurs twice, so marks would appear if the option were ignored.
    editor.TheOptions().HiliteSelectionMatchingWords = false;
    editor.SetSelection(0, 3);
    QApplication::processEvents();
    EXPECT_EQ(Search().MatchCount(), 0);

    editor.TheOptions().HiliteSelectionMatchingWords = true;
    // Drops the selection made while the option was off, so that the search below starts without
    // one.
    editor.SetCaretPos(0);
    Search().SetSearchText("e");
    Search().BeginSearching();
    WaitForMarks();
    // During a search, selecting a word must not exchange the search marks for the word's own: the
    // two marks are still those of "e".
    editor.SetSelection(0, 3);
    QApplication::processEvents();
    EXPECT_EQ(Search().MatchCount(), 2);
    EXPECT_EQ(Marks(), (QList<QPair<int, int>>{{2, 3}, {6, 7}}));
}

TEST_F(SearchTest, MarkingALargeTextKeepsEveryMatch)
{
    QString text;
    for (int i = 0; i < 200000; ++i)
        text += "x = y\n";
    SetText(text);
    // Created after the text is set, so it counts the end of this search's pass alone. However
    // many turns the pass takes, it must report its end once.
    QSignalSpy finished(&Search(), &TceSearchFunctionality::MarkingFinished);
    Search().SetSearchText("y");
    Search().BeginSearching();
    WaitForMarks();
    EXPECT_EQ(Search().MatchCount(), 200000);
    EXPECT_EQ(finished.count(), 1);
    // Each replacement makes the text longer, so the matches shift against their marked positions;
    // the end of the text and the undo below show that no place was missed.
    EXPECT_EQ(Search().ReplaceAll("zz"), 200000);
    EXPECT_TRUE(editor.AllText().endsWith("x = zz\n"));
    editor.undo();
    EXPECT_EQ(editor.AllText(), text);
}

TEST_F(SearchTest, MarkingALargeTextFindsWhatALineByLineReferenceFinds)
{
    // Many pieces' worth of lines with multi-byte characters before, between and after the
    // matches, and a match at the very end without a line break.
    const QString lines[] = {QString::fromUtf8("\u00e9t\u00e9 spam Spam_x SPAM"),
                             QString::fromUtf8("\U0001F600spam\u00e9 spam"),
                             QStringLiteral("spamspam spam"), QString()};
    QString text;
    // Ends by the length of the text, not by a number of lines, and picks the lines in a cycle of
    // four.
    for (int i = 0; text.size() < 700'000; ++i)
        text += lines[i % 4] + u'\n';
    text += QStringLiteral("spam");
    SetText(text);
    const struct
    {
        const char* Name;
        bool CaseSensitive, WholeWord;
    } cases[] = {
        {"any case", false, false},
        {"case-sensitive", true, false},
        {"whole words", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QRegularExpression reference(
            c.WholeWord ? QStringLiteral("(?<![\\p{L}\\p{N}_])spam(?![\\p{L}\\p{N}_])")
                        : QStringLiteral("spam"),
            c.CaseSensitive ? QRegularExpression::NoPatternOption
                            : QRegularExpression::CaseInsensitiveOption);
        QList<QPair<int, int>> expected;
        for (auto it = reference.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            expected.append({int(m.capturedStart()), int(m.capturedEnd())});
        }
        Search().SetSearchText("spam");
        Search().SetMatchCaseSensitive(c.CaseSensitive);
        Search().SetMatchWholeWordOnly(c.WholeWord);
        Search().BeginSearching();
        WaitForMarks();
        EXPECT_EQ(Search().MatchCount(), expected.size());
        EXPECT_TRUE(Marks() == expected);
        Search().FinishSearching();
    }
}

TEST_F(SearchTest, AnExpressionIsCutByItsStepLimitsWhateverTheLineLength)
{
    // The step limits, not a clock, decide: every line with a run of a's and no end to match
    // is cut, whether the matcher meets it in Find Next, Replace All or the marking pass.
    // A pattern cannot raise the limits.
    for (const char* pattern : {"(a|aa)+$", "(a+)+$", "(*LIMIT_MATCH=1000000000)(a|aa)+$"}) {
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QString(60, u'a') + "b\n";
        SetText(text);
        Search().SetUseRegularExpressions(true);
        Search().SetSearchText(pattern);
        // Started from the top, so that the first line already has to run into the limit.
        Search().FindNext(1);
        EXPECT_FALSE(Search().WasSuccessful()) << pattern;
        EXPECT_EQ(Search().ErrorString().toStdString(),
                  "The regular expression needs too much work on this text; the search was "
                  "stopped.")
            << pattern;
        EXPECT_EQ(Search().ReplaceAll("x"), 0) << pattern;
        EXPECT_EQ(editor.AllText(), text) << pattern;
    }
}

TEST_F(SearchTest, AnInvalidExpressionIsReportedAtItsOwnCharacter)
{
    // Some patterns open with options such as (*UCP), which have to stay at the very front of an
    // expression. The position must still be counted in the pattern as it was typed.
    for (const char* pattern : {"ab(c", "x{2,1}", "(*UCP)ab[", "(*UCP)(*CRLF)a)"}) {
        // Compiled alone, to give the message and the offset to expect. The offset counts from 0
        // and the report from 1, so an offset of 4 is shown as character 5.
        const QRegularExpression plain(pattern);
        ASSERT_FALSE(plain.isValid()) << pattern;
        Search().SetUseRegularExpressions(true);
        Search().SetSearchText(pattern);
        Search().FindNext(1);
        EXPECT_EQ(Search().ErrorString(),
                  QStringLiteral("Invalid regular expression: %1 (at character %2)")
                      .arg(plain.errorString())
                      .arg(plain.patternErrorOffset() + 1))
            << pattern;
    }
}

// Each of the 20000 lines has a b and a c standing alone, which makes 40000 replacements; the a is
// not in the set. Cancelling gives 0 and leaves the text as it was, with nothing half replaced.
TEST_F(SearchTest, ALongReplaceAllShowsAProgressThatCancelsIt)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += "a = b + c\n";
    const struct
    {
        bool Cancel;
        int Replaced;
        const char* Ends;
    } cases[] = {{false, 40000, "a = zz + zz\n"}, {true, 0, "a = b + c\n"}};
    for (const auto& c : cases) {
        SetText(text);
        Search().SetUseRegularExpressions(true);
        Search().SetSearchText("\\b[bc]\\b");
        // The progress shows at once rather than after its usual delay.
        Search().SetProgressDelayMs(0);
        bool shown = false;
        QTimer poll;
        // Runs from within ReplaceAll, which does not return until it is done: the timer can fire
        // there because the progress lets events through.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QProgressDialog* dialog = editor.findChild<QProgressDialog*>();
            // The dialog may not exist yet, or exist without being shown; the next tick looks
            // again.
            if (!dialog || !dialog->isVisible())
                return;
            shown = true;
            EXPECT_EQ(dialog->labelText(), "Replacing...");
            // Escape is the dialog's own key for cancelling.
            if (c.Cancel)
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        poll.start(0);
        const int replaced = Search().ReplaceAll("zz");
        // Stopped before the checks, so that no further tick looks for a dialog.
        poll.stop();
        EXPECT_TRUE(shown) << c.Cancel;
        EXPECT_EQ(replaced, c.Replaced) << c.Cancel;
        EXPECT_TRUE(editor.AllText().endsWith(c.Ends)) << c.Cancel;
        // Cancelling is the user's choice and no error, so no message may be left behind.
        EXPECT_TRUE(Search().ErrorString().isEmpty()) << c.Cancel;
        EXPECT_FALSE(editor.findChild<QProgressDialog*>()) << c.Cancel;
    }
}

TEST_F(SearchTest, ReplaceAllOfAMillionRegularExpressionMatchesIsOneUndoStep)
{
    QString text;
    for (int i = 0; i < 500000; ++i)
        text += "a = b + c\n";
    SetText(text);
    Search().SetUseRegularExpressions(true);
    // Two matches on each of 500000 lines give the million.
    Search().SetSearchText("\\b[bc]\\b");
    EXPECT_EQ(Search().ReplaceAll("zz"), 1000000);
    // The step limits are there for costly matching; a large number of cheap matches must not
    // reach them.
    EXPECT_TRUE(Search().ErrorString().isEmpty()) << Search().ErrorString().toStdString();
    EXPECT_TRUE(editor.AllText().endsWith("a = zz + zz\n"));
    editor.undo();
    EXPECT_EQ(editor.AllText(), text);
}

} // namespace
