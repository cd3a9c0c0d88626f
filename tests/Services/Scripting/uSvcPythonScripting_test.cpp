// Scripts reach the running IDE through the facade "ide": the services started for real, a main
// window, files in a temporary folder.
#include "../EditorTestSupport.h"

#include "Services/Scripting/delPython.h"
#include "Services/Scripting/dpObjects.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uSvcGUI.h"
#include "Services/uToolWindows.h"

#include <gmock/gmock.h>

namespace {

// Runs Python code in the embedded interpreter and compares what it prints, and what it does to
// files and pages, with fixed text. SetUp takes the engine and points its output callback at
// Output; SetVariable hands a path over, and Run clears Output, executes the code and returns what
// was printed. Names bound by one Run stay in "__main__", so a later Run of the same test can use
// them without importing again. The last test swaps the callback and the global console instead,
// to follow output on its way to the output window.
class Scripting : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        engine = PythonEngine();
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // engine that did not start.
        ASSERT_TRUE(PythonScriptingSupport->IsStarted());
        engine->OnOutput = [this](const QString& aData) { Output += aData; };
    }

    void TearDown() override
    {
        // The callback captures this fixture; left set, output printed later would be appended to
        // a destroyed object.
        engine->OnOutput = nullptr;
        EditorFixture::TearDown();
    }

    // A value handed to Python as a variable of "__main__", never spliced into source.
    void SetVariable(const QString& aName, const QString& aValue)
    {
        // Eval needs an expression, hence __import__ instead of an import statement. An attribute
        // set on the module is a global of the scripts, so quotes or backslashes in the value need
        // no escaping.
        engine->DPO(engine->Eval("__import__('__main__')"))->SetString(aName, aValue);
    }

    QString Run(const QString& aCode)
    {
        Output.clear();
        engine->Exec(aCode);
        return Output;
    }

    TPythonEngine* engine = nullptr;
    QString Output;
};

} // namespace

TEST_F(Scripting, AScriptOpensTypesIntoAndSavesAFile)
{
    const QString path = Write("driven.py", "print('first')\n");
    SetVariable("path", path);
    // The file is one line plus the empty second one, where GotoXY(1, 2) puts the caret; inserting
    // text that ends in a line break makes three lines. The raw literal leaves \U0001F600 and \n
    // for Python to interpret.
    const QString printed = Run(R"(
from velmorlib_core import ide
print(ide.HasActiveBuffer)
opened = ide.editors.Open(path, 0)
buffer = ide.ActiveBuffer
memo = buffer.Memo
memo.GotoXY(1, 2, False)
memo.InsertText("print('typed by a script \U0001F600')\n")
print(opened, buffer.FileName == path, buffer.Modified, memo.LineCount())
saved = ide.editors.SaveActiveBuffer()
print(saved, buffer.Modified, ide.HasActiveBuffer, ide.HasAnyPage)
)");
    EXPECT_EQ(printed, "False\nTrue True True 3\nTrue False True True\n");
    // Compared as bytes: the emoji, one code point in the script, must be the four bytes F0 9F 98
    // 80 on disk.
    EXPECT_EQ(Read(path),
              QString::fromUtf8("print('first')\nprint('typed by a script \xF0\x9F\x98\x80')\n")
                  .toUtf8());
}

TEST_F(Scripting, TheFacadeShowsItsServicesUnderTheirNames)
{
    // The script also asks for "EDITORS" and gets the service named 'editors', so the lookup
    // ignores case.
    const QString printed = Run(R"(
from velmorlib_core import ide
names = ['editors', 'projects', 'options', 'scripting', 'debugger', 'search_results', 'shells',
         'python_envs', 'gui', 'code_service', 'main_window']
print([type(getattr(ide, n)).__name__ for n in names])
print(ide.ActiveProject, ide.HasActiveProject, ide.EDITORS.PagesCount)
)");
    EXPECT_EQ(printed,
              "['TEditorService', 'TProjectService', 'TAppOptions', 'TPythonScriptingSupport', "
              "'TDebuggerService', 'TSearchResultsService', 'TPythonShellService', "
              "'TPythonEnvironmentService', 'TGUIService', 'TCodeService', 'TMainForm']\n"
              "None False 0\n");
    // Error text reaches the same callback as printed text, which is why Run can return it.
    EXPECT_THAT(Run("ide.nothing").toStdString(),
                ::testing::HasSubstr("delPython internal FAIL: xxx field lookup failed for "
                                     "TIDE.nothing"));
}

TEST_F(Scripting, AClosedBufferRaisesInsteadOfCrashing)
{
    const QString path = Write("closing.py", "x = 1\n");
    SetVariable("path", path);
    Run("from velmorlib_core import ide\nide.editors.Open(path, 0)\nbuffer = ide.ActiveBuffer\n"
        "memo = buffer.Memo\n");
    ASSERT_TRUE(EditorService->CloseActivePage());
    Settle();
    // A property read, a method call and a property write, each on a wrapper Python still holds
    // after the page has closed.
    for (const char* code : {"buffer.FileName", "memo.InsertText('x')", "buffer.Modified = True"}) {
        SCOPED_TRACE(code);
        EXPECT_THAT(Run(code).toStdString(), ::testing::HasSubstr("object destroyed"));
    }
    EXPECT_EQ(Run("print(ide.HasAnyPage)"), "False\n");
}

TEST_F(Scripting, PythonOutputGoesToTheOutputWindowMarkedAsInternal)
{
    struct TRecorder : IOutputConsole
    {
        void ConsoleWrite(const QString& S) override { Written << S; }
        void ConsoleClear() override {}
        void ConsoleShow() override {}
        void ConsoleTryGotoLastError() override {}
        QStringList Written;
    } recorder;
    IOutputConsole* const window = OutputConsole;
    OutputConsole = &recorder;
    engine->OnOutput = [](const QString& aData) { PythonScriptingSupport->OnPythonOutput(aData); };
    engine->Exec("print('hello')");
    // Put back before the expectation, since the recorder lives on the stack and the global must
    // not outlast it.
    OutputConsole = window;
    EXPECT_EQ(recorder.Written, QStringList({"INTERNAL PYTHON: hello\n"}));
}
