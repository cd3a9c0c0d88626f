/*
 * Drives a real output window: text goes in through ConsoleWrite and is read back from the memo,
 * the clipboard or a saved file. The fixture writes two lines before each test, and several
 * expectations build on them. Tests that open a dialog first queue its answers in a TTestPrompts,
 * trigger the action, then inspect the recorded requests. The later tests lower the size limit or
 * write large amounts, and check that what remains is the newest text, unbroken and in order.
 */
#include "Toolboxes/uTbxOutput.h"

#include "Editor/CoreEditorAdapter.h"
#include "Services/uServiceManager.h"
#include "support/TestPrompts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

class OutputWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The error dialog goes through the GUI service.
        InitializeCoreServices();
        // Thirteen characters with CR LF line ends: "alpha" starts at 0 and "beta" at 7, the
        // offsets the copy test selects by.
        fOutput.ConsoleWrite(QStringLiteral("alpha\r\nbeta\r\n"));
    }

    // As a member it is constructed before SetUp runs, so the window exists before the core
    // services do.
    TtbxOutput fOutput;
};

} // namespace

TEST_F(OutputWindowTest, IsTheOutputWindowWithItsMenu)
{
    EXPECT_EQ(tbxOutput, &fOutput);
    EXPECT_EQ(fOutput.ToolBoxCaption(), QStringLiteral("Output"));
    EXPECT_EQ(fOutput.Memo()->PopupMenu(), fOutput.popOutput);
    QStringList items;
    for (QAction* action : fOutput.popOutput->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items,
              QStringList({"Clear", "Copy to Clipboard", "Save..", "-", "Close", "Go to Editor"}));
    // The separator counts as an action, so "Close" is at index 4.
    EXPECT_EQ(fOutput.popOutput->actions().at(4), fOutput.actCloseToolbox);
    EXPECT_EQ(fOutput.OutputLines(), &fOutput.Memo()->Lines());
}

TEST_F(OutputWindowTest, TheInstanceVariableGoesWithTheWindow)
{
    {
        TtbxOutput second;
        EXPECT_EQ(tbxOutput, &second);
    }
    // The variable followed the newer window and is null once that one is destroyed. It does not
    // fall back to the fixture's window, which is still alive.
    EXPECT_EQ(tbxOutput, nullptr);
}

TEST_F(OutputWindowTest, TheConsoleIsReadOnlyAndClearEmptiesIt)
{
    EXPECT_TRUE(fOutput.Memo()->isReadOnly());
    fOutput.Memo()->SetCaretPos(0);
    // Read-only blocks even an insertion made by code, so the window has to lift the state for its
    // own changes. The check after Clear makes sure it is set again.
    fOutput.Memo()->InsertText(QStringLiteral("typed"));
    EXPECT_EQ(fOutput.Memo()->AllText(), QStringLiteral("alpha\r\nbeta\r\n"));
    fOutput.actClear->trigger();
    EXPECT_EQ(fOutput.Memo()->AllText(), QString());
    EXPECT_TRUE(fOutput.Memo()->isReadOnly());
}

TEST_F(OutputWindowTest, CopyTakesTheSelectionOrElseTheWholeOutput)
{
    const struct
    {
        int SelStart, SelLength;
        const char* Expected;
    } cases[] = {{0, 0, "alpha\r\nbeta\r\n"}, {7, 4, "beta"}};
    // A selection of length 0 stands for no selection and copies everything; offset 7 with length
    // 4 is exactly "beta".
    for (const auto& c : cases) {
        fOutput.Memo()->SetSelection(c.SelStart, c.SelLength);
        fOutput.actCopy->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), QLatin1String(c.Expected));
    }
}

TEST_F(OutputWindowTest, SaveWritesTheLinesToTheChosenFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("run.txt"));
    TTestPrompts prompts;
    prompts.AnswerFiles({name});
    // Leaves the last line without a line end and adds letters outside ASCII, to test both the end
    // of the file and its encoding.
    fOutput.ConsoleWrite(QStringLiteral("gr\u00fc\u00dfe"));
    fOutput.actSave->trigger();

    ASSERT_EQ(prompts.Requests().size(), 1);
    const TPromptRequest& r = prompts.Requests().first();
    EXPECT_EQ(r.Kind, pkSaveFile);
    EXPECT_EQ(r.Title, QStringLiteral("Save Contents to"));
    EXPECT_EQ(r.Value, QStringLiteral("output.txt"));
    EXPECT_EQ(r.Filter, QStringLiteral("*.txt|*.txt"));
    EXPECT_EQ(r.DefaultExt, QStringLiteral("txt"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so nothing is translated on reading: the CR LF of the
    // window must have been saved as LF, in UTF-8, with no line end added after the last line.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("alpha\nbeta\ngr\u00fc\u00dfe"));
}

TEST_F(OutputWindowTest, SaveThatFailsNamesTheFileAndTheReasonInTheErrorDialog)
{
    QTemporaryDir dir;
    // The folders do not exist, so creating the file fails with ENOENT, whose system text is
    // looked for in the message below.
    const QString name = dir.filePath(QStringLiteral("no/such/folder/run.txt"));
    TTestPrompts prompts;
    prompts.AnswerFiles({name});
    // Answers the error dialog, which follows the file dialog. Hence request 0 is the save dialog
    // and request 1 the error.
    prompts.Answer(mrOk);
    fOutput.actSave->trigger();
    ASSERT_EQ(prompts.Requests().size(), 2);
    EXPECT_EQ(prompts.Requests().at(1).Title, QStringLiteral("Error"));
    const QString text = prompts.Requests().at(1).Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Can not save to file '%1': ").arg(name)))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << qPrintable(text);
}

TEST_F(OutputWindowTest, CancellingTheSaveDialogWritesNothing)
{
    TTestPrompts prompts;
    prompts.AnswerCancel();
    fOutput.actSave->trigger();
    // One request means that cancelling does not lead to an error dialog either.
    EXPECT_EQ(prompts.Requests().size(), 1);
}

TEST_F(OutputWindowTest, BeyondItsLimitTheOldestLinesGoAndTheFirstLineSaysSo)
{
    fOutput.SetMaxKeptBytes(4096);
    const QString note =
        QStringLiteral("*** Earlier output was dropped: the output window keeps at most 4 KB ***");
    for (int i = 0; i < 2000; ++i) {
        fOutput.ConsoleWrite(QStringLiteral("line %1\r\n").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_LE(fOutput.Memo()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH), 4096 + 11);
    }
    const QStringList lines = fOutput.Memo()->AllText().split(QStringLiteral("\r\n"));
    // At 11 bytes a line, 4096 bytes hold about 372 lines. More than 100 left shows that trimming
    // does not throw away nearly everything.
    ASSERT_GT(lines.size(), 100);
    EXPECT_EQ(lines.first(), note);
    EXPECT_EQ(lines.filter(QStringLiteral("dropped")).size(), 1);
    // What is kept is the newest output, whole lines without a gap, in order.
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("line 1999"));
    // The text ends with CR LF, so the split yields an empty last element and the newest line is
    // the one before it.
    EXPECT_EQ(lines.last(), QString());
    // Starts at 1 to skip the note and stops before the empty last element. mid(5) cuts off "line
    // ", leaving the number, which must grow by one from line to line.
    for (qsizetype i = 1; i + 2 < lines.size(); ++i)
        ASSERT_EQ(lines.at(i + 1).mid(5).toInt(), lines.at(i).mid(5).toInt() + 1) << i;

    // Clearing also forgets that output was dropped: the next text stands alone, without the note.
    fOutput.Clear();
    fOutput.ConsoleWrite(QStringLiteral("fresh\r\n"));
    EXPECT_EQ(fOutput.Memo()->AllText(), QStringLiteral("fresh\r\n"));
}

TEST_F(OutputWindowTest, ALineLongerThanTheLimitIsCutBetweenCharacters)
{
    fOutput.SetMaxKeptBytes(4096);
    // Two bytes per character, three for the euro sign: a cut in the middle would show.
    for (int i = 0; i < 50; ++i)
        fOutput.ConsoleWrite(QString(333, QChar(0x00e9)) + QChar(0x20ac));
    const QString text = fOutput.Memo()->AllText();
    // A write is 333 * 2 + 3 = 669 bytes, so the allowance of 700 covers one write beyond the
    // limit. No line end is ever written, so there is no line boundary to trim at.
    EXPECT_LE(text.toUtf8().size(), 4096 + 700);
    EXPECT_TRUE(text.startsWith(QStringLiteral("*** Earlier output was dropped")));
    const QString kept = text.mid(text.indexOf(QStringLiteral("\r\n")) + 2);
    EXPECT_GT(kept.size(), 1000);
    // A character cut in half would decode to something other than these two, so each one left is
    // checked.
    for (const QChar c : kept)
        ASSERT_TRUE(c == QChar(0x00e9) || c == QChar(0x20ac)) << int(c.unicode());
    EXPECT_TRUE(kept.endsWith(QChar(0x20ac)));
}

TEST_F(OutputWindowTest, OutputWrittenOverManyTurnsKeepsTheNewestWholeLinesWithinTheLimit)
{
    // Lines go early at the first write of a turn of the event loop when the turn would pass
    // the limit; whatever goes, the newest lines stay, whole and in order.
    fOutput.SetMaxKeptBytes(4096);
    fOutput.Clear();
    int next = 0;
    qsizetype fewestKept = 1 << 30;
    // The amounts per turn go up and down on purpose. At 12 bytes a line, 150 lines are 1800 bytes
    // and 3 lines are 36, so both a nearly idle turn and one that fills much of the limit occur.
    for (const int linesPerTurn : {3, 40, 150, 90, 1, 150, 7}) {
        for (int turn = 0; turn < 6; ++turn) {
            for (int i = 0; i < linesPerTurn; ++i) {
                fOutput.ConsoleWrite(QStringLiteral("line %1\r\n").arg(next++, 5, 10, QChar(u'0')));
                ASSERT_LE(fOutput.Memo()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH),
                          4096 + 12);
            }
            // Ends the turn, so work the window has put off until the event loop runs is done
            // before the length is measured.
            QCoreApplication::processEvents();
            // 600 lines are 7200 bytes, well past the limit. Measuring earlier would count the
            // window while it is still filling up.
            if (next > 600)
                fewestKept = std::min<qsizetype>(
                    fewestKept, fOutput.Memo()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        }
    }
    // Never down to nothing: at least a quarter of the limit stays after a turn.
    EXPECT_GE(fewestKept, 1024);
    const QStringList lines = fOutput.Memo()->AllText().split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 3);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("*** Earlier output was dropped")));
    EXPECT_EQ(lines.filter(QStringLiteral("dropped")).size(), 1);
    EXPECT_EQ(lines.at(lines.size() - 2),
              QStringLiteral("line %1").arg(next - 1, 5, 10, QChar(u'0')));
    for (qsizetype i = 1; i + 2 < lines.size(); ++i)
        ASSERT_EQ(lines.at(i + 1).mid(5).toInt(), lines.at(i).mid(5).toInt() + 1) << i;
}

TEST_F(OutputWindowTest, LargeOutputRightAfterAClearArrivesWhole)
{
    // Megabytes at once, before the room prepared at the clear may be ready: the window takes
    // its room whenever it can and loses nothing.
    fOutput.Clear();
    // A piece is 2600 lines of 100 characters, 260,000 in all, and twelve of them make 3,120,000.
    // The limit is left at its default here, and the exact size shows that nothing was dropped.
    QString piece;
    for (int i = 0; i < 2600; ++i)
        piece += QStringLiteral("%1 %2\r\n").arg(i, 4, 10, QChar(u'0')).arg(QString(93, u'x'));
    for (int i = 0; i < 12; ++i)
        fOutput.ConsoleWrite(piece);
    const QString text = fOutput.Memo()->AllText();
    EXPECT_EQ(text.size(), piece.size() * 12);
    EXPECT_TRUE(text.startsWith(piece));
    EXPECT_TRUE(text.endsWith(piece));
    // A second clear after the large text must leave none of it behind, and the next write must
    // again arrive complete.
    fOutput.Clear();
    fOutput.ConsoleWrite(piece);
    EXPECT_EQ(fOutput.Memo()->AllText(), piece);
}
