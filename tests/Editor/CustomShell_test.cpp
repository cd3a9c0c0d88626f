// The shell control on a real memo: keys typed into it, the prompt guard, Enter and output.
#include "Editor/CustomShell.h"

#include "Editor/ShellForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSplitter>
#include <QTest>

#include <functional>
#include <memory>

namespace {

class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shell = std::make_unique<TceCustomShell>();
        // Plays the interpreter: a command that ends in a colon asks for more, and further lines
        // keep asking until an empty one. So "if x:" starts a block, "    y()" continues it and ""
        // ends it.
        shell->OnAcceptInput = [this](const QString& aCommand, bool& aMore) {
            accepted << aCommand;
            aMore = aCommand.endsWith(u':') ||
                    (!accepted.isEmpty() && continuing && !aCommand.isEmpty());
            continuing = aMore;
        };
        shell->resize(500, 300);
        // Showing the control writes the first prompt, so a test finds ">>> " in place before it
        // types anything.
        shell->show();
        shell->setFocus();
    }

    void Key(Qt::Key aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier)
    {
        QTest::keyClick(shell.get(), aKey, aModifiers);
    }

    std::unique_ptr<TceCustomShell> shell;
    QStringList accepted;
    bool continuing = false;
};

} // namespace

TEST_F(ShellTest, TheFirstShowingWritesThePrompt)
{
    EXPECT_EQ(shell->AllText(), ">>> ");
    EXPECT_EQ(shell->Tag, 0);
    // The prompt is four characters long, so input begins at column 5.
    EXPECT_EQ(shell->CaretXY(), QPoint(5, 1));
    // Only the first showing may write a prompt. Hiding and showing again must leave the text as
    // it is.
    shell->hide();
    shell->show();
    EXPECT_EQ(shell->AllText(), ">>> ");
}

TEST_F(ShellTest, ThePromptGuardKeepsThePromptWhateverTheKey)
{
    // Filled once for both paste cases. The refused cut runs between them, so it must leave the
    // clipboard alone as well, or the later paste would not insert "pasted".
    QApplication::clipboard()->setText("pasted");
    // The first eight cases touch the prompt and must change nothing; the last four act on the
    // command alone. The border is column 5: Backspace there would eat the prompt's blank, while
    // Delete there takes the "a". A selection that covers even one prompt character, such as 4 to
    // 6, is refused as a whole.
    const struct
    {
        const char* Name;
        // Caret column from 1 on the line ">>> ab", or a selection from..to (columns).
        int Caret;
        int SelFrom, SelTo;
        std::function<void(TceCustomShell*)> Keys;
        const char* Expected;
    } cases[] = {
        {"Backspace right after the prompt", 5, 0, 0,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_Backspace); }, ">>> ab"},
        {"Ctrl+Backspace right after the prompt", 5, 0, 0,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_Backspace, Qt::ControlModifier); },
         ">>> ab"},
        {"Delete inside the prompt", 2, 0, 0,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_Delete); }, ">>> ab"},
        {"typing inside the prompt", 3, 0, 0, [](TceCustomShell* s) { QTest::keyClicks(s, "x"); },
         ">>> ab"},
        {"paste inside the prompt", 1, 0, 0,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_V, Qt::ControlModifier); }, ">>> ab"},
        {"Delete of a selection over the prompt", 0, 3, 6,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_Delete); }, ">>> ab"},
        {"cut of a selection over the prompt", 0, 1, 7,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_X, Qt::ControlModifier); }, ">>> ab"},
        {"typing over a selection over the prompt", 0, 4, 6,
         [](TceCustomShell* s) { QTest::keyClicks(s, "z"); }, ">>> ab"},
        {"Backspace after the command's first character", 6, 0, 0,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_Backspace); }, ">>> b"},
        {"Delete at the prompt's end", 5, 0, 0,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_Delete); }, ">>> b"},
        {"paste after the prompt", 5, 0, 0,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_V, Qt::ControlModifier); },
         ">>> pastedab"},
        {"Delete of a selection inside the command", 0, 5, 6,
         [](TceCustomShell* s) { QTest::keyClick(s, Qt::Key_Delete); }, ">>> b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // One shell serves all cases, so each starts by replacing the whole text. InsertText may
        // overwrite the prompt; the guard holds for what comes in as keys.
        shell->SetSelection(0, shell->TextLength());
        shell->InsertText(">>> ab");
        if (c.Caret > 0)
            shell->SetCaretXY({c.Caret, 1});
        else
            shell->SetSelectionXY({c.SelFrom, 1}, {c.SelTo, 1});
        c.Keys(shell.get());
        EXPECT_EQ(shell->AllText(), c.Expected);
    }
}

TEST_F(ShellTest, CopyInsideThePromptWorks)
{
    // Emptied so that text left by another test cannot pass for the copy.
    QApplication::clipboard()->clear();
    // Columns 1 to 4 cover the three characters of ">>>" without the blank. Copying changes no
    // text, so it is let through.
    shell->SetSelectionXY({1, 1}, {4, 1});
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), ">>>");
    EXPECT_EQ(shell->AllText(), ">>> ");
}

TEST_F(ShellTest, EnterHandsTheCommandWithoutItsPromptAndContinuesWithTheSecondPrompt)
{
    QTest::keyClicks(shell.get(), "if x:");
    Key(Qt::Key_Return);
    EXPECT_EQ(shell->AllText(), ">>> if x:\n... ");
    // The blanks typed after the second prompt are part of the command and must reach the handler,
    // while the prompt itself is cut off.
    QTest::keyClicks(shell.get(), "    y()");
    Key(Qt::Key_Return);
    EXPECT_EQ(shell->AllText(), ">>> if x:\n...     y()\n... ");
    // Enter on the keypad counts like Return. The command is empty, which ends the block.
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(accepted, QStringList({"if x:", "    y()", ""}));
    // The finished command leaves the line whole; the shell writes output and the next prompt.
    EXPECT_EQ(shell->AllText(), ">>> if x:\n...     y()\n... ");
}

TEST_F(ShellTest, OutputGoesOnNewLinesAfterTheLastLineAndTheNextPromptAfterIt)
{
    QTest::keyClicks(shell.get(), "print(1)");
    // Replaces the fixture's handler and does what a running command would: it writes its output
    // and asks for the next prompt before Enter returns.
    shell->OnAcceptInput = [this](const QString& aCommand, bool&) {
        accepted << aCommand;
        // Both kinds of line break become one, and the last of them does not leave an empty line
        // above the prompt.
        shell->InsertOutput(QStringLiteral("1\r\n2\n"));
        shell->NewPrompt();
    };
    // The caret is elsewhere when the output arrives.
    shell->SetCaretXY({6, 1});
    // The caret stands inside the command, yet the whole command is handed over and the line is
    // not split.
    Key(Qt::Key_Return);
    EXPECT_EQ(accepted, QStringList({"print(1)"}));
    EXPECT_EQ(shell->AllText(), ">>> print(1)\n1\n2\n>>> ");
    EXPECT_EQ(shell->CaretXY(), QPoint(5, 4));
    // The last line now holds an unused prompt, so the output starts on a line of its own below
    // it.
    shell->InsertOutput(QStringLiteral("tail"));
    shell->NewPrompt();
    EXPECT_EQ(shell->AllText(), ">>> print(1)\n1\n2\n>>> \ntail\n>>> ");
}

TEST_F(ShellTest, OutputWrittenInPiecesReadsAsIfWrittenAtOnce)
{
    // Pieces come as the running command prints: they may end inside a line, inside a line
    // being cut, or between the CR and the LF of one line break.
    const struct
    {
        const char* Label;
        QStringList Pieces;
        const char* Shown;
    } cases[] = {
        {"lines split across pieces", {"1\n2", "3\n4", "\n"}, ">>> x\n1\n23\n4\n>>> "},
        {"a CR LF split", {"a\r", "\nb\r\n"}, ">>> x\na\nb\n>>> "},
        {"a lone CR ends a line", {"a\rb"}, ">>> x\na\nb\n>>> "},
        {"a long line cut across pieces",
         {"abc", "defgh", "ij\nkl"},
         ">>> x\nabcdef ... [4 more characters]\nkl\n>>> "},
        {"a long line cut at the end", {"abcdefgh"}, ">>> x\nabcdef ... [2 more characters]\n>>> "},
        {"no output", {}, ">>> x\n>>> "},
    };
    // Of the ten characters "abcdefghij" six are shown and four counted, although they come in
    // three pieces. The count is known only when the line ends, at a line break or, for
    // "abcdefgh", at the next prompt.
    shell->MaxLineLength = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        shell->clear();
        shell->NewPrompt();
        QTest::keyClicks(shell.get(), "x");
        const QStringList pieces = c.Pieces;
        // The pieces are captured by value, since the handler stays on the shell after this round
        // of the loop.
        shell->OnAcceptInput = [this, pieces](const QString&, bool&) {
            for (const QString& piece : pieces)
                shell->WriteOutput(piece);
            shell->NewPrompt();
        };
        Key(Qt::Key_Return);
        EXPECT_EQ(shell->AllText(), QString::fromUtf8(c.Shown));
    }
}

TEST_F(ShellTest, StreamedOutputKeepsTheLastLinesOnly)
{
    // A thousand lines are written against a limit of 50, so old lines have to go while the output
    // is still coming.
    shell->MaxLines = 50;
    shell->OnAcceptInput = [this](const QString&, bool&) {
        for (int i = 0; i < 1000; ++i)
            shell->WriteOutput(QString::number(i) + u'\n');
        shell->NewPrompt();
    };
    QTest::keyClicks(shell.get(), "x");
    Key(Qt::Key_Return);
    // At most 50 and not exactly 50: the test leaves open how many lines are dropped at a time.
    EXPECT_LE(shell->LineCount(), 50);
    EXPECT_TRUE(shell->AllText().endsWith("\n998\n999\n>>> ")) << shell->AllText().toStdString();
    // The caret must follow the new prompt on the last line, even though lines above it were
    // removed.
    EXPECT_EQ(shell->CaretXY(), QPoint(5, shell->LineCount()));
}

TEST(ShellFormTest, HasAnInputEditorUnderTheOutputEditor)
{
    TShellForm form;
    form.show();
    // Found by its object name, so renaming the splitter makes this null and ends the test here.
    auto* splitter = form.findChild<QSplitter*>("fSplitter");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->widget(0), form.OutputMemo);
    EXPECT_EQ(splitter->widget(1), form.InputMemo);
    EXPECT_EQ(form.InputMemo->height(), 70);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    // 240 / 255 is about 0.941; the tolerance allows for rounding where the opacity is stored.
    EXPECT_NEAR(form.windowOpacity(), 240 / 255.0, 0.01);
    // The added 100 pixels must all go to the output editor, so the input editor keeps its height
    // of 70.
    form.resize(form.width(), form.height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(form.InputMemo->height(), 70);
}
