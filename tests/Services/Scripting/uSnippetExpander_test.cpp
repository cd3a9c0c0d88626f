// Snippets added by a script through the facade and expanded by a real Tab key with the shipped
// "snippetlib" in the embedded interpreter.
#include "../EditorTestSupport.h"

#include "Editor/uCoreEditorDataModule.h"
#include "Services/Scripting/delPython.h"
#include "Services/Scripting/dpObjects.h"
#include "Services/Scripting/uSnippetExpander.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uSvcGUI.h"
#include "Services/uToolWindows.h"

#include <QTest>

#include <gmock/gmock.h>

namespace {

// Runs the editor with the real interpreter, but puts a recorder in place of the output console so
// that each message can be compared exactly.
class SnippetExpansion : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The language table is filled once the application has loaded.
        fDataModule = std::make_unique<TCoreEditorDataModule>();
        // The global is set before the editor service is told that the application is loaded, as
        // that step fills the language table the snippets are added to.
        CoreEditorDataModule = fDataModule.get();
        EditorService->ApplicationLoaded();
        engine = PythonEngine();
        ASSERT_TRUE(PythonScriptingSupport->IsStarted());
        // What Python prints goes to the output window, as in the IDE.
        engine->OnOutput = [](const QString& aData) {
            PythonScriptingSupport->OnPythonOutput(aData);
        };
        // The real console is remembered for TearDown, because the recorder is a member and goes
        // away with the fixture.
        fWindow = OutputConsole;
        OutputConsole = &fRecorder;
    }

    void TearDown() override
    {
        // Put back before the base tears down, so that anything it prints goes to the real
        // console.
        OutputConsole = fWindow;
        engine->OnOutput = nullptr;
        EditorFixture::TearDown();
        // Cleared after the base is done; the module itself is only deleted with the fixture's
        // members.
        CoreEditorDataModule = nullptr;
    }

    // Adds a snippet to the Python language the way a plug-in does; the template reaches
    // Python as a variable, never spliced into source.
    void AddPythonSnippet(const QString& aTrigger, const QString& aTemplate)
    {
        // The names become globals of the main module, where the script run by Exec finds them.
        // Quotes, line ends and dollar signs in a template thus need no escaping.
        auto main = engine->DPO(engine->Eval("__import__('__main__')"));
        main->SetString("trigger", aTrigger);
        main->SetString("template", aTemplate);
        engine->Exec("from velmorlib_core import ide\n"
                     "ide.editors.Languages.FindByName('Python').Snippets.AddEx("
                     "'test', trigger, template)\n");
    }

    // A new Python file with the text, shown, the trigger typed at its end and Tab pressed.
    TCoreEditorControl* TypeAndTab(const char* aName, const QString& aBefore, const QString& aTyped)
    {
        TBufferPage* page = OpenFile(aName, aBefore.toUtf8());
        TCoreEditorControl* memo = page->Memo();
        memo->setFocus();
        // The caret goes to the end first, so the typed trigger follows the given text.
        memo->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(memo, aTyped);
        QTest::keyClick(memo, Qt::Key_Tab);
        return memo;
    }

    struct TRecorder : IOutputConsole
    {
        void ConsoleWrite(const QString& S) override { Written += S; }
        void ConsoleClear() override {}
        void ConsoleShow() override {}
        void ConsoleTryGotoLastError() override {}
        QString Written;
    } fRecorder;
    IOutputConsole* fWindow = nullptr;
    TPythonEngine* engine = nullptr;
    std::unique_ptr<TCoreEditorDataModule> fDataModule;
};

TEST_F(SnippetExpansion, TheShippedLibraryExpandsPlacesAndRejectsBrokenTemplates)
{
    const struct
    {
        QString templ;
        QString text;
        // Pairs of place number and offset in the expanded text, in template order. In the first
        // case "for " is 4 long, "for  in " is 8, and the whole text of 14 + 1 + 4 characters ends
        // at 19. The emoji counts as two units, so the place after it is at 5 + 2 = 7.
        QList<QPair<int, int>> ranges;
        bool fails;
    } cases[] = {
        {"for $1 in ${2:items}:\n    $0", "for  in items:\n    ", {{1, 4}, {2, 8}, {0, 19}}, false},
        {"cost: $$5${0}", "cost: $5", {{0, 8}}, false},
        {"plain", "plain", {}, false},
        // Offsets count UTF-16 units on this side.
        {QString::fromUtf8("s = '\xF0\x9F\x98\x80$0'"),
         QString::fromUtf8("s = '\xF0\x9F\x98\x80'"),
         {{0, 7}},
         false},
        {"broken ${", "", {}, true},
        {"broken ${1:open", "", {}, true},
        {"a lone $ sign", "", {}, true},
    };
    TPythonSnippetExpander expander;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ.toStdString());
        fRecorder.Written.clear();
        TSnippetExpansion result;
        // A broken template makes the call return false and does not throw; the reason goes to the
        // output console.
        EXPECT_EQ(expander.ExpandSnippet(c.templ, result), !c.fails);
        if (c.fails) {
            EXPECT_THAT(fRecorder.Written.toStdString(), ::testing::HasSubstr("SnippetError"));
            EXPECT_THAT(fRecorder.Written.toStdString(),
                        ::testing::HasSubstr("INTERNAL FAIL: Snippet expansion somehow failed!"));
            continue;
        }
        EXPECT_EQ(result.Text, c.text);
        EXPECT_EQ(result.Ranges, c.ranges);
        // A successful expansion is silent, and the recorder was emptied for this case, so any
        // output would belong to it.
        EXPECT_EQ(fRecorder.Written, "");
    }
}

TEST_F(SnippetExpansion, AScriptsSnippetExpandsWithTabIndentedToTheTrigger)
{
    AddPythonSnippet("ifmain", "if __name__ == '__main__':\n    main($0)\n");
    TCoreEditorControl* memo = TypeAndTab("a.py", "def main():\n    pass\n", "    ifmain");
    // The four spaces typed before the trigger are repeated on each further line of the template,
    // even the empty last one, and add to the template's own indent: 4 + 4 before main.
    EXPECT_EQ(memo->AllText(), "def main():\n    pass\n"
                               "    if __name__ == '__main__':\n"
                               "        main()\n"
                               "    ");
    EXPECT_EQ(memo->CaretXY(), QPoint(14, 4));
    EXPECT_EQ(fRecorder.Written, "");
}

TEST_F(SnippetExpansion, ATemplateThatRaisesLeavesTheTriggerAndSaysSoInTheOutputWindow)
{
    AddPythonSnippet("oops", "${");
    TCoreEditorControl* memo = TypeAndTab("b.py", "", "oops");
    // The Tab key is used up by the failed attempt: the trigger stays and no tab is inserted.
    EXPECT_EQ(memo->AllText(), "oops");
    EXPECT_EQ(memo->CaretXY(), QPoint(5, 1));
    EXPECT_THAT(fRecorder.Written.toStdString(), ::testing::HasSubstr("SnippetError"));
    EXPECT_THAT(fRecorder.Written.toStdString(),
                ::testing::HasSubstr("INTERNAL FAIL: Snippet expansion somehow failed!"));

    // SystemExit from a replaced expander is told, and the IDE goes on.
    fRecorder.Written.clear();
    // Replacing the function in the module is enough, because the expander looks it up there for
    // each expansion.
    engine->Exec("import snippetlib\n"
                 "def _leave(template):\n"
                 "    raise SystemExit(3)\n"
                 "snippetlib.expand_snippet = _leave\n");
    // The trigger is still in front of the caret, so the same key tries the expansion again.
    QTest::keyClick(memo, Qt::Key_Tab);
    // Running the module's source again brings back the real function, so the replacement does not
    // stay behind in the interpreter.
    engine->Exec("import importlib\nimportlib.reload(snippetlib)\n");
    EXPECT_EQ(memo->AllText(), "oops");
    EXPECT_THAT(fRecorder.Written.toStdString(), ::testing::HasSubstr("SystemExit: 3"));
}

} // namespace
