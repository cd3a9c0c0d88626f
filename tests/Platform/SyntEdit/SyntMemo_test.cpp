/*
 * Exercises the memo through the routes a user or host takes: Scintilla messages, key events,
 * drops, undo and numbered commands, then compares text, caret, logs and tooltips with literal
 * results. Each test gets its own fixture and so a fresh memo, but within a test the steps build
 * on the state left by the ones before. Position checks run against tables computed from the
 * QString alone, so the memo's own mapping is not used to judge itself. Lines and columns are
 * 1-based with x as the column, while character and byte positions start at 0.
 */
#include "Platform/SyntEdit/SyntCommands.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntSyncEdit.h"
#include "Platform/SyntEdit/TextStorage.h"

#include <QHelpEvent>
#include <QMimeData>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Four UTF-8 bytes but two UTF-16 units, so byte and character positions drift apart by two after
// each one, and there is a position between its halves that a caret must not take.
const QString kEmoji = QString::fromUtf8("\xf0\x9f\x98\x80");

// Where every byte and every UTF-16 position of a text falls, worked out from the QString alone:
// a byte position inside a character counts the whole character, and a position between the
// halves of a surrogate pair maps back to the pair's first byte.
struct TPositionReference
{
    // Holds one entry more than the text has bytes, because the position after the last byte is
    // valid too.
    std::vector<int> CharOfByte;  // byte 0..length
    std::vector<long> ByteOfChar; // unit 0..size
};

// Walks the text one whole character at a time and fills both tables in step. For "a" followed by
// kEmoji, CharOfByte becomes 0,1,3,3,3,3 and ByteOfChar becomes 0,1,1,5.
TPositionReference ReferencePositions(const QString& text)
{
    // Position 0 maps to 0 both ways. Seeding it here means an empty text still yields tables with
    // one valid entry.
    TPositionReference ref{{0}, {0}};
    int units = 0;
    long bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair has to be encoded as a unit; converting its halves separately would not
        // give the character's real UTF-8 length.
        const qsizetype width = text[i].isHighSurrogate() ? 2 : 1;
        const long length = text.mid(i, width).toUtf8().size();
        units += width;
        // units is already advanced here, so every position after the character's first byte, up
        // to its end, counts the character as passed.
        ref.CharOfByte.insert(ref.CharOfByte.end(), length, units);
        // Adds an entry only for a surrogate pair: the position between the halves gets the byte
        // where the pair starts, which is why bytes is advanced afterwards.
        ref.ByteOfChar.insert(ref.ByteOfChar.end(), width - 1, bytes);
        bytes += length;
        ref.ByteOfChar.push_back(bytes);
        i += width;
    }
    return ref;
}

// Both mappings at every position of the text and a little beyond both ends, which clamp.
void ExpectPositionsMatchText(const TSyntMemo& memo, const QString& text, const QString& label)
{
    const TPositionReference ref = ReferencePositions(text);
    // The tables include the end position, so their sizes are one above the lengths.
    const long bytes = static_cast<long>(ref.CharOfByte.size()) - 1;
    const int units = static_cast<int>(ref.ByteOfChar.size()) - 1;
    // A wrong length would make the comparisons below meaningless, so this stops the helper. It
    // returns from the helper only; the calling test carries on with its next case.
    ASSERT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH), bytes) << qPrintable(label);
    EXPECT_EQ(memo.TextLength(), units) << qPrintable(label);
    // Starts two before the text and ends two past it, so the clamping at both ends is checked
    // along with every position between.
    for (long b = -2; b <= bytes + 2; ++b) {
        const int expected = ref.CharOfByte[std::clamp(b, 0L, bytes)];
        if (memo.CharPosOfBytePos(b) != expected) {
            ADD_FAILURE() << qPrintable(label) << ": byte " << b << " gives character "
                          << memo.CharPosOfBytePos(b) << ", expected " << expected;
            // One mismatch usually shifts all later positions, so only the first in each direction
            // is reported.
            break;
        }
    }
    for (int c = -2; c <= units + 2; ++c) {
        const long expected = ref.ByteOfChar[std::clamp(c, 0, units)];
        if (memo.BytePosOfCharPos(c) != expected) {
            ADD_FAILURE() << qPrintable(label) << ": character " << c << " gives byte "
                          << memo.BytePosOfCharPos(c) << ", expected " << expected;
            break;
        }
    }
}

class SyntMemoTest : public ::testing::Test
{
protected:
    // Replaces the text by edits rather than by loading, so it goes through the undo history and
    // sets the modified flag; tests below rely on both.
    void SetText(const QString& text)
    {
        QString copy = text;
        memo.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        memo.InsertText(copy);
    }

    // A drop from another application, as the window system delivers it.
    void DropText(const QString& text)
    {
        QMimeData mime;
        mime.setText(text);
        // The enter event goes first, as in a real drag, and both events go to the viewport, the
        // widget that lies under the mouse in a scroll area.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &drop);
    }

    TSyntMemo memo;
};

// Insertions and deletions reach the memo's listeners once they are done, with the lines they
// added or removed, whether they come from typing, editing keys or an undo.
TEST_F(SyntMemoTest, TypingReportsEachChangeWithTheLinesItAddedOrRemoved)
{
    SetText("one\ntwo\n");
    // Delivers what the setup may have left pending before the listener is connected, so the
    // reports start with the first typed key.
    memo.FlushTextModifications();
    QStringList reports;
    QObject::connect(&memo, &TSyntMemo::TextModified, &memo,
                     [&](int position, int type, int length, int linesAdded) {
                         // Reported after the change: the line count already holds it.
                         reports << QStringLiteral("%1 %2 %3 %4 %5")
                                        .arg(type & QsciScintillaBase::SC_MOD_INSERTTEXT ? "ins"
                                                                                         : "del")
                                        .arg(position)
                                        .arg(length)
                                        .arg(linesAdded)
                                        .arg(memo.LineCount());
                     });
    memo.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 3L);
    QTest::keyClicks(&memo, "x");
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClick(&memo, Qt::Key_Backspace);
    QTest::keyClick(&memo, Qt::Key_Backspace);
    // Undo restores the deletions in reverse order: the x at 3 first, then the line break at 4,
    // which brings the count back to 4 lines.
    memo.ExecCommand(SyntCommand::Undo);
    memo.FlushTextModifications();
    // The two deletions are one undo step.
    EXPECT_EQ(reports, QStringList({"ins 3 1 0 3", "ins 4 1 1 4", "del 4 1 -1 3", "del 3 1 0 3",
                                    "ins 3 1 0 3", "ins 4 1 1 4"}));
    EXPECT_EQ(memo.AllText(), "onex\n\ntwo\n");
}

TEST_F(SyntMemoTest, CaretSettersClampToTheText)
{
    SetText("abc\nde\n\nlast");
    const struct
    {
        QPoint set;
        QPoint read;
    } cases[] = {
        {{1, 1}, {1, 1}}, {{0, 0}, {1, 1}},  {{-1, 3}, {1, 3}},
        {{3, 2}, {3, 2}}, {{99, 2}, {3, 2}}, {{5, 99}, {5, 4}},
        {{9, 3}, {1, 3}}, {{4, 1}, {4, 1}},  {{-5, -5}, {1, 1}},
    };
    for (const auto& c : cases) {
        memo.SetCaretXY(c.set);
        EXPECT_EQ(memo.CaretXY(), c.read) << c.set.x() << "," << c.set.y();
    }
}

TEST_F(SyntMemoTest, ColumnsCountUtf16UnitsAndNeverSplitAnAstralCharacter)
{
    SetText("a" + kEmoji + "b\n" + kEmoji);
    EXPECT_EQ(memo.LineLength(1), 4);
    const struct
    {
        QPoint set;
        QPoint read;
        long byte;
    } cases[] = {
        {{1, 1}, {1, 1}, 0}, {{2, 1}, {2, 1}, 1}, {{3, 1}, {2, 1}, 1},
        {{4, 1}, {4, 1}, 5}, {{5, 1}, {5, 1}, 6}, {{3, 2}, {3, 2}, 11},
    };
    for (const auto& c : cases) {
        memo.SetCaretXY(c.set);
        EXPECT_EQ(memo.CaretXY(), c.read) << c.set.x();
        EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), c.byte) << c.set.x();
    }
    memo.SetSelectionXY({2, 1}, {4, 1});
    EXPECT_EQ(memo.SelectedText(), kEmoji);
    EXPECT_EQ(memo.SelStart(), 1);
    EXPECT_EQ(memo.SelLength(), 2);
    // The first line with its break takes 5 units and the second emoji 2, so the end is character
    // 7. Character 6 splits that emoji and maps to its first byte, 7.
    EXPECT_EQ(memo.CharPosOfBytePos(11), 7);
    EXPECT_EQ(memo.BytePosOfCharPos(7), 11);
    EXPECT_EQ(memo.BytePosOfCharPos(6), 7);
}

TEST_F(SyntMemoTest, CharacterAndBytePositionsMapAsTheDecodedTextCountsThem)
{
    // Each repeat is 6 units but 11 bytes, so the line reaches 6000 units and 11000 bytes, with
    // every UTF-8 width from one to four mixed in it.
    const QString longLine = QStringLiteral("ab\u00fc\u20ac\U0001F600").repeated(1000);
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"empty", ""},
        {"ASCII", "def f(x):\n    return x\n"},
        {"two-byte", QStringLiteral("caf\u00e9\nna\u00efve \u00fc")},
        {"three-byte", QStringLiteral("\u20ac \u2192 \u2211\n\u4e2d\u6587\n")},
        {"four-byte", QStringLiteral("\U0001F600a\n\U0001F600\U0001D11E\n\U0001F600")},
        {"CRLF", QStringLiteral("a\r\n\u03b2\u20ac\r\n\r\n\U0001F600\r\n")},
        {"CR", QStringLiteral("a\r\u03b2\r\r\U0001F600\rz")},
        {"long lines", longLine + "\r\n" + QString(5000, 'x') + "\n" +
                           QStringLiteral("\u00e9\U0001F600").repeated(700)},
    };
    for (const auto& c : cases) {
        // Loaded as a file is, in one piece without change notifications, and loaded over
        // another text that nobody asked a position of.
        memo.Lines().SetTextCoding(tcUTF8);
        memo.Lines().LoadFromBytes("a\nb\n");
        memo.Lines().LoadFromBytes(c.text.toUtf8());
        ExpectPositionsMatchText(memo, c.text, c.name);
    }
}

// The steps share one memo and must run in this order, since the positions and line counts of each
// depend on the text left by the previous one. The text starts with 4 lines.
TEST_F(SyntMemoTest, PositionsFollowEditsThatAddAndRemoveLines)
{
    SetText(QStringLiteral("a\U0001F600b\r\nc\u00e9\n\u20ac\u20ac\n\U0001D11E end"));
    ExpectPositionsMatchText(memo, memo.AllText(), "before");
    const struct
    {
        const char* name;
        int linesAdded;
        std::function<void()> edit;
    } steps[] = {
        {"insert lines", 3,
         [&] {
             memo.SetCaretPos(3);
             // Mixes all three kinds of line end, each counting as one line. The final lone CR
             // stays a break of its own because b follows it; before an LF the two would merge
             // into one.
             memo.InsertText(QStringLiteral("x\ny\r\n\U0001F600\u00e9\r"));
         }},
        {"type a line break", 1,
         [&] {
             memo.SetCaretXY({2, 5});
             QTest::keyClick(&memo, Qt::Key_Return);
             QTest::sendKeyEvent(QTest::Click, &memo, Qt::Key_Eacute, QStringLiteral("\u00e9"),
                                 Qt::NoModifier);
             QTest::keyClicks(&memo, "z");
         }},
        {"delete across lines", -4,
         [&] {
             // The second argument is a length, not an end position. The 14 units from position 1
             // include four breaks: an LF, a CRLF, a lone CR and the CRLF after b. Ending one unit
             // earlier would leave the last LF behind and remove only three lines.
             memo.SetSelection(1, 14);
             QTest::keyClick(&memo, Qt::Key_Backspace);
         }},
        {"undo", 4, [&] { memo.ExecCommand(SyntCommand::Undo); }},
        {"delete everything", -7,
         [&] {
             // Eight lines stand after the undo, and an empty text still counts as one, hence -7.
             memo.SetSelection(0, memo.TextLength());
             QTest::keyClick(&memo, Qt::Key_Delete);
         }},
    };
    for (const auto& step : steps) {
        const int lines = memo.LineCount();
        step.edit();
        // AllText decodes the bytes as they stand; it knows nothing of Scintilla's line index.
        EXPECT_EQ(memo.LineCount() - lines, step.linesAdded) << step.name;
        ExpectPositionsMatchText(memo, memo.AllText(), step.name);
    }
}

TEST_F(SyntMemoTest, TextWithNulIsReadWhole)
{
    // The NUL is appended as a QChar because a C string literal would end at it. Any read that
    // treats the text as zero-terminated would return only "ab".
    const QString text = QString("ab") + QChar(0) + "cdefghij";
    SetText(text);
    EXPECT_EQ(memo.AllText(), text);
    EXPECT_EQ(memo.TextLength(), 11);
}

// Clients that share one log show the order in which they are called relative to each other. The
// log is held by reference and must outlive the client.
struct TRecordingClient : TSyntMemoClient
{
    TRecordingClient(QString name, QStringList& log) : Name(std::move(name)), Log(log) {}
    void BeforeCommand(TSyntMemo& memo, int command, void*, bool& handled) override
    {
        // Logged before the hook runs, so a command that the hook refuses still leaves its trace.
        Log << Name + ":before:" + QString::number(command);
        if (OnBefore)
            OnBefore(memo, handled);
    }
    void AfterCommand(TSyntMemo&, int command, void*, bool&) override
    {
        Log << Name + ":after:" + QString::number(command);
    }
    QString Name;
    QStringList& Log;
    std::function<void(TSyntMemo&, bool&)> OnBefore;
};

// All before calls precede the first after call, and clients are called in the order they were
// added. The empty "text:" entry shows that the document is still untouched during the before
// calls.
TEST_F(SyntMemoTest, ClientsHearEveryCommandBeforeAndAfterItRuns)
{
    QStringList log;
    TRecordingClient a("a", log), b("b", log);
    memo.AddClient(&a);
    memo.AddClient(&b);
    a.OnBefore = [&](TSyntMemo& m, bool&) { log << "text:" + m.AllText(); };
    QString x = "x";
    // The command takes its text as a pointer to a QString, so the string must live until the call
    // returns.
    memo.ExecCommand(SyntCommand::String, &x);
    EXPECT_EQ(log,
              QStringList({"a:before:342", "text:", "b:before:342", "a:after:342", "b:after:342"}));
    EXPECT_EQ(memo.AllText(), "x");
}

// Dispatch stops at the first client that sets handled: the later client gets no before call, and
// not even the guard gets an after call.
TEST_F(SyntMemoTest, AHandledCommandIsNotRunAndNotReportedAfterwards)
{
    QStringList log;
    TRecordingClient guard("guard", log), later("later", log);
    guard.OnBefore = [](TSyntMemo&, bool& handled) { handled = true; };
    memo.AddClient(&guard);
    memo.AddClient(&later);
    QString x = "x";
    memo.ExecCommand(SyntCommand::String, &x);
    EXPECT_EQ(log, QStringList({"guard:before:342"}));
    EXPECT_EQ(memo.AllText(), "");
}

// The second client is removed while the before calls are still going round, so it must miss both
// its before and its after call, while the command itself still completes.
TEST_F(SyntMemoTest, AClientRemovedDuringDispatchIsNotCalledAgain)
{
    QStringList log;
    TRecordingClient first("first", log), second("second", log);
    first.OnBefore = [&](TSyntMemo& m, bool&) { m.RemoveClient(&second); };
    memo.AddClient(&first);
    memo.AddClient(&second);
    memo.ExecCommand(SyntCommand::Tab);
    EXPECT_EQ(log, QStringList({"first:before:352", "first:after:352"}));
}

// The numbers in the log are 341 for a typed character, 331 for Backspace and 352 for Tab. With a
// tab width of 4, Tab after "a" fills up to the next stop with three spaces.
TEST_F(SyntMemoTest, TypedCharactersAndEditingKeysRunAsCommands)
{
    QStringList log;
    TRecordingClient client("c", log);
    memo.AddClient(&client);
    memo.setTabWidth(4);
    memo.show();
    QTest::keyClicks(&memo, "ab");
    QTest::keyClick(&memo, Qt::Key_Backspace);
    QTest::keyClick(&memo, Qt::Key_Tab);
    EXPECT_EQ(memo.AllText(), "a   ");
    EXPECT_EQ(log, QStringList({"c:before:341", "c:after:341", "c:before:341", "c:after:341",
                                "c:before:331", "c:after:331", "c:before:352", "c:after:352"}));
}

// Typing arrives as command 341 and a drop as 342, the same command a program uses to insert a
// string, so one guard covers both.
TEST_F(SyntMemoTest, AGuardCanRefuseTypingAndDrops)
{
    QStringList log;
    TRecordingClient guard("g", log);
    guard.OnBefore = [](TSyntMemo&, bool& handled) { handled = true; };
    memo.AddClient(&guard);
    memo.show();
    QTest::keyClicks(&memo, "z");
    DropText("dropped");
    EXPECT_EQ(memo.AllText(), "");
    EXPECT_EQ(log, QStringList({"g:before:341", "g:before:342"}));
    memo.RemoveClient(&guard);
    // Repeating the same drop without the guard proves that the earlier one was stopped by the
    // guard and not by a malformed event.
    DropText("dropped");
    EXPECT_EQ(memo.AllText(), "dropped");
}

// Smart tab moves to the next word start on the closest line above that isn't blank. In the first
// such case bar starts at column 8, so z gets six spaces; in the second the empty and blank lines
// are skipped and bar at column 5 gives three. When the line above is too short, it falls back to
// tab stops: from column 6 to column 9.
TEST_F(SyntMemoTest, TabFollowsTheTabMode)
{
    const struct
    {
        TTabMode mode;
        QString text;
        QPoint caret;
        QString expected;
    } cases[] = {
        {tmSpaces, "ab", {3, 1}, "ab  "},
        {tmTabChar, "ab", {3, 1}, "ab\t"},
        {tmSmartTab, "foo    bar(x)\nz", {2, 2}, "foo    bar(x)\nz      "},
        {tmSmartTab, "foo bar\n\n   \nz", {2, 4}, "foo bar\n\n   \nz   "},
        {tmSmartTab, "ab\nabcdefg", {6, 2}, "ab\nabcde   fg"},
    };
    memo.setTabWidth(4);
    for (const auto& c : cases) {
        SetText(c.text);
        memo.SetTabMode(c.mode);
        memo.SetCaretXY(c.caret);
        memo.ExecCommand(SyntCommand::Tab);
        EXPECT_EQ(memo.AllText(), c.expected) << c.text.toStdString();
    }
}

TEST_F(SyntMemoTest, BlockIndentAndUnindentShiftTheSelectedLines)
{
    memo.SetTabMode(tmSpaces);
    memo.setTabWidth(4);
    // Differs from the tab width on purpose of the check: the expected shift of two spaces shows
    // that block indent follows the indentation width.
    memo.setIndentationWidth(2);
    SetText("a\n\nb\nc");
    memo.SetSelectionXY({1, 1}, {1, 4});
    memo.ExecCommand(SyntCommand::BlockIndent);
    EXPECT_EQ(memo.AllText(), "  a\n\n  b\nc");
    memo.ExecCommand(SyntCommand::BlockUnindent);
    // The second unindent finds no leading space left and must not eat into the text.
    memo.ExecCommand(SyntCommand::BlockUnindent);
    EXPECT_EQ(memo.AllText(), "a\n\nb\nc");
}

TEST_F(SyntMemoTest, ModifiedFlagCanBeSetWithoutAnEdit)
{
    QList<bool> changes;
    QObject::connect(&memo, &TSyntMemo::ModifiedChanged, [&](bool m) { changes << m; });
    memo.SetModified(true);
    EXPECT_TRUE(memo.Modified());
    // Makes the current state the unmodified one, which is the state the undo below returns to.
    memo.SetModified(false);
    EXPECT_FALSE(memo.Modified());
    SetText("x");
    EXPECT_TRUE(memo.Modified());
    memo.undo();
    EXPECT_FALSE(memo.Modified());
    // One signal for each real change of the flag: the two calls, the insertion and its undo.
    EXPECT_EQ(changes, QList<bool>({true, false, true, false}));
}

TEST_F(SyntMemoTest, BookmarksFloatWithEditsAndAreDecoratedWhenSet)
{
    SetText("one\ntwo\nthree");
    int decorated = -1;
    // The handler gets the bookmark by reference, so what it writes into Hint is kept and can be
    // read back from the memo.
    memo.OnSetBookmark = [&](TSyntBookmark& b) {
        decorated = b.Index;
        b.Hint = "hint";
    };
    memo.SetCaretXY({1, 2});
    // The commands for the ten digits are consecutive, so the bookmark's index is added to the
    // first one.
    memo.ExecCommand(SyntCommand::ToggleBookmark0 + 3);
    EXPECT_EQ(decorated, 3);
    EXPECT_EQ(memo.Bookmark(3).Hint, "hint");
    memo.SetCaretXY({1, 1});
    QString line = "new\n";
    memo.ExecCommand(SyntCommand::String, &line);
    EXPECT_EQ(memo.BookmarkLine(3), 3);
    memo.ExecCommand(SyntCommand::GotoBookmark0 + 3);
    EXPECT_EQ(memo.CaretXY(), QPoint(1, 3));
    memo.ExecCommand(SyntCommand::ToggleBookmark0 + 3);
    EXPECT_EQ(memo.BookmarkLine(3), 0);
}

// The tooltip a resting mouse gets at a point of the viewport; empty when none shows.
QString ToolTipAt(TSyntMemo& memo, QPoint at)
{
    // A hidden tooltip may stay up for a moment. Without the wait, the tip of an earlier case
    // could be taken for this one's answer.
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    QHelpEvent help(QEvent::ToolTip, at, memo.viewport()->mapToGlobal(at));
    QApplication::sendEvent(memo.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST_F(SyntMemoTest, TheGutterShowsTheHintsOfTheBookmarksOnTheLineUnderTheMouse)
{
    memo.resize(300, 300);
    memo.show();
    memo.setWrapMode(QsciScintilla::WrapCharacter);
    SetText("one\n" + QString(200, u'x') + "\nthree\nfour");
    // Bookmark 7 gets no hint.
    memo.OnSetBookmark = [](TSyntBookmark& b) {
        if (b.Index != 7)
            b.Hint = "mark " + QString::number(b.Index);
    };
    memo.SetBookmark(7, 1);
    memo.SetBookmark(3, 2);
    memo.SetBookmark(5, 4);
    memo.SetBookmark(6, 4);
    memo.SetBookmark(8, 3);
    memo.RemoveBookmark(8);
    // Wrapping happens while the memo is idle.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return memo.SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 1L) > 1; }));

    const int height = int(memo.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0L));
    const auto lineY = [&](int line, int displayLine) {
        const long start = memo.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line - 1);
        return int(memo.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, start)) +
               displayLine * height + height / 2;
    };
    // The middle of margin 1, reached by adding the full width of margin 0 to its left.
    const int gutter = int(memo.SendScintilla(QsciScintillaBase::SCI_GETMARGINWIDTHN, 1L)) / 2 +
                       int(memo.SendScintilla(QsciScintillaBase::SCI_GETMARGINWIDTHN, 0L));
    const int text =
        int(memo.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL,
                               memo.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 1L))) +
        5;
    const struct
    {
        const char* Where;
        QPoint At;
        QString Tip;
    } cases[] = {
        {"the bookmark's line", {gutter, lineY(2, 0)}, "mark 3"},
        {"a wrapped part of it", {gutter, lineY(2, 1)}, "mark 3"},
        {"its text", {text, lineY(2, 0)}, ""},
        {"a line whose bookmark was removed", {gutter, lineY(3, 0)}, ""},
        {"two bookmarks on one line", {gutter, lineY(4, 0)}, "mark 5\nmark 6"},
        {"a bookmark without a hint", {gutter, lineY(1, 0)}, ""},
        {"below the last line", {gutter, lineY(4, 2)}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToolTipAt(memo, c.At).toStdString(), c.Tip.toStdString()) << c.Where;
}

TEST_F(SyntMemoTest, SyncEditingMirrorsAWordEditOntoItsOtherOccurrencesInTheRange)
{
    SetText("ab = ab + 1\nab");
    memo.SyncEdit().AddRange(0, 11);
    // The caret sits right behind the first ab, which still selects that word for sync editing
    // when the command runs.
    memo.SetCaretXY({3, 1});
    memo.ExecCommand(SyntCommand::ToggleSyncEditing);
    ASSERT_TRUE(memo.SyncEdit().Active());
    QString c = "c";
    memo.ExecCommand(SyntCommand::Char, &c);
    EXPECT_EQ(memo.AllText(), "abc = abc + 1\nab");
    memo.ExecCommand(SyntCommand::DeleteLastChar);
    memo.ExecCommand(SyntCommand::DeleteLastChar);
    EXPECT_EQ(memo.AllText(), "a = a + 1\nab");
    // A single undo takes back the typed character and both deletions, in both occurrences.
    memo.undo();
    EXPECT_EQ(memo.AllText(), "ab = ab + 1\nab");
    memo.SetCaretXY({2, 2});
    memo.ExecCommand(SyntCommand::ToggleSyncEditing);
    EXPECT_FALSE(memo.SyncEdit().Active());
}

} // namespace
