/*
 * Runs the built-in language commands on a real editor page and checks the text, selection and
 * caret they leave. A test opens a file whose extension picks the language, fills the memo through
 * Editor, places the caret or a selection, then calls Run with an index into that profile's
 * command list. Both helpers work on the page in fPage, so Editor has to come before Run. The
 * first test pins the order of the profiles and some of their commands.
 */
#include "LanguageTestSupport.h"

#include "Platform/SyntEdit/SyntCommands.h"

namespace {

using SB = QsciScintillaBase;

class BuiltinLanguages : public LanguageFixture
{
protected:
    TCoreEditorControl& Editor(const char* file, const QString& text)
    {
        fPage = Open(file);
        fPage->Memo()->InsertText(text);
        // Forgets the insertion above, so that a single undo in a test takes back the command and
        // not the starting text.
        fPage->Memo()->SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
        return *fPage->Memo();
    }
    // Runs the i-th language command of the page's profile, as its key would.
    void Run(int index) { fPage->Memo()->ExecCommand(LanguageCommandBase + index, nullptr); }

    // Null until Editor is called, and replaced by each further call; Run dereferences it without
    // a check.
    TLanguageTestPage* fPage = nullptr;
};

TEST_F(BuiltinLanguages, TheTableHoldsTheTwelveLanguagesInOrder)
{
    const char* const names[] = {"Python",       "HTML",   "CSS", "JavaScript",
                                 "C/C++",        "D",      "XML", "Batch script",
                                 "Shell script", "Pascal", "PHP", "no_language"};
    // Stops the test on a wrong count, as the loop and the fixed indexes below would otherwise
    // reach past the list.
    ASSERT_EQ(fLanguages.Count(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(fLanguages.Items(i)->DisplayName(), QString::fromLatin1(names[i]));
    TLanguageProfile* python = fLanguages.Items(0);
    ASSERT_EQ(python->LanguageCommands.Count(), 2);
    EXPECT_EQ(python->LanguageCommands.Items(0)->Name, "Comment/Uncomment");
    EXPECT_EQ(python->LanguageCommands.Items(0)->Shortcut, TExtendedShortcut({16575}));
    EXPECT_EQ(python->LanguageCommands.Items(1)->Name, "Expanding auto select");
    EXPECT_EQ(python->LanguageCommands.Items(1)->Shortcut, TExtendedShortcut({24643}));
    EXPECT_EQ(fLanguages.Items(1)->SyntaxAnalyzerForCustomization_,
              fLanguages.Items(1)->SyntaxAnalyzer_);
    EXPECT_EQ(fLanguages.Items(11)->LanguageCommands.Items(0)->Shortcut,
              TExtendedShortcut({TextToShortCut("CTRL+U")}));
    EXPECT_EQ(fLanguages.Items(11)->SyntaxAnalyzer_, nullptr);
}

TEST_F(BuiltinLanguages, CommentTogglesTheSelectedLines)
{
    const struct
    {
        const char* name;
        const char* text;
        QPoint anchor;
        QPoint caret;
        const char* expected;
    } cases[] = {
        {"caret line", "a\nb\nc", {2, 2}, {2, 2}, "a\n#b\nc"},
        {"three lines ending at column 1", "a\nb\nc\nd", {1, 1}, {1, 4}, "#a\n#b\n#c\nd"},
        // The line the selection ends on at column 1 is not selected.
        {"one line ending at column 1", "a\nb\nc", {1, 1}, {1, 2}, "#a\nb\nc"},
        {"backwards selection", "a\nb\nc", {2, 3}, {1, 2}, "a\n#b\n#c"},
        {"uncomment", "#a\n  # x\n#c", {1, 1}, {3, 2}, "a\n   x\n#c"},
        {"uncomment skips lines without #", "#a\nb\n  #c", {1, 1}, {5, 3}, "a\nb\n  c"},
        {"only the first #", "##a", {3, 1}, {3, 1}, "#a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCoreEditorControl& memo = Editor("c.py", c.text);
        // The anchor goes first and the caret second, so the backwards case really has its caret
        // above its anchor.
        memo.SetSelectionXY(c.anchor, c.caret);
        Run(0);
        EXPECT_EQ(memo.AllText().toStdString(), c.expected);
        // One undo step takes it all back.
        memo.undo();
        EXPECT_EQ(memo.AllText().toStdString(), c.text);
    }
}

TEST_F(BuiltinLanguages, UncommentKeepsTheCaretOnItsText)
{
    TCoreEditorControl& memo = Editor("c.py", "  # value = 1\n");
    // Column 8 stands before the "u" of "value". Removing the "#" in column 3 shifts the text left
    // by one, so the caret must follow to column 7.
    memo.SetCaretXY({8, 1});
    Run(0);
    EXPECT_EQ(memo.LineText(1), "   value = 1");
    EXPECT_EQ(memo.CaretXY(), QPoint(7, 1));
    EXPECT_EQ(memo.WordAtCursor(), "value");
}

TEST_F(BuiltinLanguages, ExpandingSelectGrowsFromWordToLineToBlock)
{
    TCoreEditorControl& memo = Editor("e.py", "class A:\n"
                                              "    def f(self):\n"
                                              "        total = 1\n"
                                              "        return total\n"
                                              "x = 2\n");
    // Column 12 is inside "total". No caret is set after this, because each further run grows the
    // selection left by the one before.
    memo.SetCaretXY({12, 3});
    Run(1);
    EXPECT_EQ(memo.SelectedText(), "total");
    Run(1);
    EXPECT_EQ(memo.SelectedText(), "        total = 1");
    Run(1);
    // The line step took the indentation but no line end; the block step starts at "def" and
    // includes the last line end.
    EXPECT_EQ(memo.SelectedText(), "def f(self):\n        total = 1\n        return total\n");
    Run(1);
    EXPECT_TRUE(memo.SelectedText().startsWith("class A:\n"));
    EXPECT_TRUE(memo.SelectedText().endsWith("return total\n"));
    // Nothing encloses the whole class: the selection stays.
    const QString before = memo.SelectedText();
    Run(1);
    EXPECT_EQ(memo.SelectedText(), before);
}

TEST_F(BuiltinLanguages, EnterAfterAColonIndentsOneStepDeeper)
{
    const struct
    {
        const char* name;
        const char* text;
        QPoint caret;
        const char* newLine;
    } cases[] = {
        {"def", "    def f(x):", {14, 1}, "        "},
        {"trailing blanks", "if x:  ", {8, 1}, "    "},
        {"plain assignment", "    x = 1", {10, 1}, "    "},
        {"colon then comment", "if x:  # why", {13, 1}, ""},
        {"inside the header", "def f():", {6, 1}, "():"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCoreEditorControl& memo = Editor("i.py", c.text);
        // The expected indents rest on this width: four blanks before "def" plus one step of four
        // give eight.
        memo.setTabWidth(4);
        memo.SetCaretXY(c.caret);
        memo.ExecCommand(SyntCommand::LineBreak, nullptr);
        EXPECT_EQ(memo.LineText(2), QString::fromLatin1(c.newLine));
        EXPECT_EQ(memo.LineCount(), 2);
        EXPECT_EQ(memo.TabMode(), tmSmartTab);
    }
}

TEST_F(BuiltinLanguages, CaseCommandsChangeTheSelectionOnly)
{
    TCoreEditorControl& memo = Editor("t.txt", "Hello World straße");
    // With nothing selected the command leaves the text alone.
    Run(0);
    EXPECT_EQ(memo.AllText(), "Hello World straße");
    memo.SetSelectionXY({7, 1}, {19, 1});
    Run(0);
    // "ß" becomes "SS", so the text grows by one character and the selection has to grow with it.
    // Lower case then gives "strasse", not the old spelling.
    EXPECT_EQ(memo.AllText(), "Hello WORLD STRASSE");
    EXPECT_EQ(memo.SelectedText(), "WORLD STRASSE");
    Run(1);
    EXPECT_EQ(memo.AllText(), "Hello world strasse");
    EXPECT_EQ(memo.SelectedText(), "world strasse");
}

TEST_F(BuiltinLanguages, HtmlCommentTogglesAroundTheSelectionOrTheCaretLine)
{
    TCoreEditorControl& memo = Editor("p.html", "  <p>one</p>\n<b>two</b>");
    memo.SetCaretXY({5, 1});
    Run(0);
    // Without a selection the markers go around the line's text, after its indentation.
    EXPECT_EQ(memo.LineText(1), "  <!-- <p>one</p> -->");
    Run(0);
    EXPECT_EQ(memo.LineText(1), "  <p>one</p>");
    // Columns 4 to 7 cover just "two", so the tags stay outside the comment.
    memo.SetSelectionXY({4, 2}, {7, 2});
    Run(0);
    EXPECT_EQ(memo.LineText(2), "<b><!-- two --></b>");
}

} // namespace
