#include "Editor/LanguageTestSupport.h"

#include "Editor/Snippets.h"

#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The Python expander belongs to the scripting layer. This one reads "|" as the caret's place
// (range 0) and "^" as a place numbered 1, and answers nothing for the template "fail".
class TMarkExpander : public ISnippetExpander
{
public:
    bool ExpandSnippet(const QString& aTemplate, TSnippetExpansion& aResult) override
    {
        ++Calls;
        if (aTemplate == "fail")
            return false;
        for (const QChar c : aTemplate) {
            if (c == u'|')
                aResult.Ranges.append({0, int(aResult.Text.size())});
            else if (c == u'^')
                aResult.Ranges.append({1, int(aResult.Text.size())});
            else
                aResult.Text += c;
        }
        return true;
    }
    int Calls = 0;
};

class Snippets : public LanguageFixture
{
protected:
    Snippets()
    {
        TceSnippets::SetExpander(&fExpander);
        fMemo = Open("module.py")->Memo();
        fMemo->SetTabMode(tmSpaces);
        fMemo->setTabWidth(4);
        fMemo->setFocus();
    }
    ~Snippets() override { TceSnippets::SetExpander(nullptr); }

    // The text typed as the user types it, then a real Tab key.
    void TypeAndTab(const QString& aText)
    {
        fMemo->clear();
        QTest::keyClicks(fMemo, aText);
        QTest::keyClick(fMemo, Qt::Key_Tab);
    }

    TMarkExpander fExpander;
    TCoreEditorControl* fMemo = nullptr;
};

TEST_F(Snippets, TabExpandsTheOneTriggerEndingTheTextBeforeTheCaret)
{
    fMemo->Snippets().AddEx("if", "if", "if |:\n    pass");
    fMemo->Snippets().AddEx("elif", "elif", "elif |:");
    fMemo->Snippets().AddEx("loop", "for", "for x in ^:\n    pass");
    fMemo->Snippets().AddEx("dollar", "$", "dollars|");
    fMemo->Snippets().AddEx("bad", "bad", "fail");
    const struct
    {
        const char* typed;
        const char* text;
        QPoint caret;
    } cases[] = {
        {"x = if", "x = if :\n        pass", {8, 1}},
        // Both "if" and "elif" end the text: the key is taken and nothing changes.
        {"elif", "elif", {5, 1}},
        // Triggers match case-sensitively, and a text without one gets the editor's own Tab.
        {"IF", "IF  ", {5, 1}},
        // A list of places without place 0 puts the caret at the start of the expansion.
        {"for", "for x in :\n    pass", {1, 1}},
        // No place at all: the caret goes after the expansion.
        {"pay $", "pay dollars", {12, 1}},
        // The expander gave nothing: the key is taken, the trigger stays.
        {"bad", "bad", {4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeAndTab(c.typed);
        EXPECT_EQ(fMemo->AllText(), c.text);
        EXPECT_EQ(fMemo->CaretXY(), c.caret);
    }
}

TEST_F(Snippets, ContinuationLinesTakeTheTriggersColumnAndTheCaretFollowsItsLine)
{
    fMemo->Snippets().AddEx("try", "try", "try:\n    pass\nexcept |Error:\n    raise");
    fMemo->InsertText("def f():\n    if x:\n        ");
    QTest::keyClicks(fMemo, "try");
    QTest::keyClick(fMemo, Qt::Key_Tab);
    EXPECT_EQ(fMemo->AllText(), "def f():\n    if x:\n        try:\n"
                                "            pass\n"
                                "        except Error:\n"
                                "            raise");
    // The caret at its place on the third line of the expansion.
    EXPECT_EQ(fMemo->CaretXY(), QPoint(16, 5));
}

TEST_F(Snippets, AnExpansionIsOneUndoStep)
{
    fMemo->Snippets().AddEx("main", "ifmain", "if __name__ == \"__main__\":\n    |");
    fMemo->InsertText("import os\n");
    fMemo->SetModified(false);
    fMemo->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    fMemo->SetCaretXY({1, 2});
    QTest::keyClicks(fMemo, "ifmain");
    QTest::keyClick(fMemo, Qt::Key_Tab);
    ASSERT_EQ(fMemo->AllText(), "import os\nif __name__ == \"__main__\":\n    ");
    EXPECT_EQ(fMemo->CaretXY(), QPoint(5, 3));
    QTest::keyClick(fMemo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(fMemo->AllText(), "import os\nifmain");
}

TEST_F(Snippets, EmptyTriggersAndSelectionsLeaveTabToTheEditor)
{
    // An empty trigger would end every text; alone or beside a real one it is never used.
    fMemo->Snippets().AddEx("anything", "", "never|");
    TypeAndTab("x");
    EXPECT_EQ(fMemo->AllText(), "x   ");
    fMemo->Snippets().AddEx("if", "if", "if |:");
    TypeAndTab("if");
    EXPECT_EQ(fMemo->AllText(), "if :");

    fMemo->clear();
    QTest::keyClicks(fMemo, "if");
    fMemo->SetSelectionXY({1, 1}, {3, 1});
    QTest::keyClick(fMemo, Qt::Key_Tab);
    EXPECT_EQ(fMemo->AllText().trimmed(), "if");
    EXPECT_EQ(fExpander.Calls, 1);
}

TEST_F(Snippets, ContinuationLinesAreIndentedAfterEveryKindOfLineBreak)
{
    const struct
    {
        const char* name;
        QString text;
        int caret;
        QString indented;
        int indentedCaret;
    } cases[] = {
        {"LF, caret on line 2", "a\nbc", 3, "a\n  bc", 5},
        {"CR LF, caret before the break", "a\r\nb", 1, "a\r\n  b", 1},
        {"a lone CR", "a\rb\rc", 5, "a\r  b\r  c", 9},
        {"caret right after the break", "a\nb", 2, "a\n  b", 4},
        {"break at the end", "a\n", 2, "a\n  ", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int caret = c.caret;
        EXPECT_EQ(IndentSnippetText(c.text, 2, caret), c.indented);
        EXPECT_EQ(caret, c.indentedCaret);
    }
}

TEST_F(Snippets, EditorsGetTheirProfilesSnippetsAndLoseThemWithTheLanguage)
{
    TLanguageProfile* python = fLanguages.FindByName("Python");
    python->Snippets().AddEx("main", "ifmain", "if __name__ == \"__main__\":\n    |");
    TLanguageTestPage* page = Open("script.py");
    TCoreEditorControl& memo = *page->Memo();
    TceSnippet* own = memo.Snippets().AddEx("mine", "mine", "mine|");
    // A second installation replaces the copies rather than adding to them.
    page->SetFileName(fDir.filePath("script.pyw"));
    ASSERT_EQ(memo.Snippets().Count(), 2);
    EXPECT_EQ(memo.Snippets().GetSnippet(0), own);
    EXPECT_EQ(memo.Snippets().GetSnippet(1)->Trigger(), "ifmain");
    EXPECT_EQ(memo.Snippets().GetSnippet(1)->fOriginalOwner, LanguageProfileTag);
    EXPECT_EQ(own->fOriginalOwner, memo.Snippets().Id());

    page->SetFileName(fDir.filePath("script.html"));
    ASSERT_EQ(memo.Snippets().Count(), 1);
    EXPECT_EQ(memo.Snippets().GetSnippet(0), own);
}

} // namespace
