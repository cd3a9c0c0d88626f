#include "CoreTestSupport.h"
#include "Editor/LanguageTestSupport.h"
#include "PythonTestSupport.h"

#include "Middleware/AutoCompletePopup.h"
#include "Middleware/uBuiltinCompletion.h"
#include "Services/uAppOptions.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcPythonEnvironments.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

TEST(PythonBuiltinsOutput, AJsonArrayOfObjectsGivesTheBuiltinsAndAnythingElseNone)
{
    const struct
    {
        const char* name;
        QStringList output;
        bool ok;
        QStringList names;
    } cases[] = {
        {"one object",
         {R"([{"name": "len", "type": "builtin_function_or_method", "help": "Return the number."}])"},
         true,
         {"len"}},
        {"split over lines",
         {"[{\"name\": \"abs\",", "\"type\": \"t\", \"help\": \"\"}]"},
         true,
         {"abs"}},
        {"empty array", {"[]"}, true, {}},
        {"no output", {}, false, {}},
        {"a traceback", {"Traceback (most recent call last):", "  oops"}, false, {}},
        {"an object", {R"({"name": "len"})"}, false, {}},
        {"an array of names", {R"(["len", "abs"])"}, false, {}},
        {"a name that is no text", {R"([{"name": 3, "type": "int", "help": ""}])"}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TPythonCompletion::TBuiltin> builtins{{"stale", "", ""}};
        EXPECT_EQ(TPythonCompletion::ParseBuiltins(c.output, builtins), c.ok);
        QStringList names;
        for (const auto& builtin : builtins)
            names << builtin.Name;
        EXPECT_EQ(names, c.names);
    }
    std::vector<TPythonCompletion::TBuiltin> builtins;
    ASSERT_TRUE(TPythonCompletion::ParseBuiltins({cases[0].output}, builtins));
    EXPECT_EQ(TPythonCompletion::BuiltinHelpText(builtins[0]),
              "builtin of type builtin_function_or_method\r\n\r\nReturn the number.");
}

TEST(PythonBuiltinsScript, ListsTheInterpretersBuiltinsWithTheirKindsAndFirstDocLines)
{
    const QString output =
        RunForOutput(MachinePython(), {VELMOR_BUILD_ROOT "/bin/dumpbuiltins.py"});
    std::vector<TPythonCompletion::TBuiltin> builtins;
    ASSERT_TRUE(TPythonCompletion::ParseBuiltins({output}, builtins)) << output.toStdString();
    const auto find = [&builtins](const QString& aName) -> const TPythonCompletion::TBuiltin* {
        for (const auto& builtin : builtins)
            if (builtin.Name == aName)
                return &builtin;
        return nullptr;
    };
    const struct
    {
        const char* name;
        const char* type;
    } expected[] = {{"print", "builtin_function_or_method"},
                    {"ValueError", "type"},
                    {"True", "bool"},
                    {"len", "builtin_function_or_method"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto* builtin = find(e.name);
        ASSERT_NE(builtin, nullptr);
        EXPECT_EQ(builtin->Type, e.type);
        EXPECT_FALSE(builtin->Help.isEmpty());
        EXPECT_FALSE(builtin->Help.contains('\n'));
    }
    EXPECT_EQ(find("__import__"), nullptr);
}

// ---- In a real editor --------------------------------------------------------------------------

class BuiltinCompletion : public LanguageFixture
{
protected:
    BuiltinCompletion() : fOldHelperFolder(AppPaths.HelperFolder)
    {
        TServiceManager::RegisterService(PythonEnvironmentService);
        AppPaths.HelperFolder = VELMOR_BUILD_ROOT "/bin/";
        fEnvironment = PythonEnvironmentService->Add();
        fEnvironment->SetDisplayName("machine");
        fEnvironment->ExecutablePath = MachinePython();
        PythonEnvironmentService->SetCurrentEnvironment(fEnvironment);
        fHandler = std::dynamic_pointer_cast<TPythonCompletion>(
            fLanguages.FindByName("Python")->CodeCompletionHandler);
        fPopup.OnExecute = [this](TceAutoCompleteVT* Sender, bool&) {
            Sender->ClearResults();
            TLanguageProfile* profile = fLanguages.FindForBuffer(fPage);
            profile->CodeCompletionHandler->Trigger({fPage, Sender});
        };
    }
    ~BuiltinCompletion() override
    {
        PythonEnvironmentService->SetCurrentEnvironment(nullptr);
        AppPaths.HelperFolder = fOldHelperFolder;
    }

    // A page of the file with the text; the popup serves its editor.
    TCoreEditorControl* Edit(const char* aName, const QString& aText)
    {
        fPage = Open(aName);
        TCoreEditorControl* memo = fPage->Memo();
        memo->InsertText(aText);
        memo->setFocus();
        fPopup.SetSyntMemo(memo);
        return memo;
    }
    // Ctrl+Space as the user presses it; answers the kinds and names offered once the
    // request's worker is done.
    QStringList Offered(TCoreEditorControl* aMemo)
    {
        QTest::keyClick(aMemo, Qt::Key_Space, Qt::ControlModifier);
        TLanguageProfile* profile = fLanguages.FindForBuffer(fPage);
        const auto request = profile->CodeCompletionHandler->CurrentRequest();
        EXPECT_TRUE(WaitFor([&] { return request.use_count() <= 2; }));
        QCoreApplication::processEvents();
        QStringList offered;
        for (int i = 0; i < fPopup.Results().Count(); ++i)
            offered << fPopup.Results().Items(i)->CompletionTypeStr + " " +
                           fPopup.Results().Items(i)->DisplayName;
        return offered;
    }
    // The interpreter becomes a script that counts its runs and then does aBody.
    void FakeInterpreter(const QString& aBody)
    {
        const QString script = fFakeDir.filePath(QString("python-%1").arg(++fFakes));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho run >> '%1'\n%2\n")
                       .arg(fFakeDir.filePath("runs"), aBody)
                       .toUtf8());
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        fEnvironment->ExecutablePath = script;
    }
    int Runs() const
    {
        QFile file(fFakeDir.filePath("runs"));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    TCoreTestHome fHome;
    QString fOldHelperFolder;
    TPythonEnvironment* fEnvironment = nullptr;
    std::shared_ptr<TPythonCompletion> fHandler;
    TLanguageTestPage* fPage = nullptr;
    TceAutoCompleteVT fPopup;
    QTemporaryDir fFakeDir;
    int fFakes = 0;
};

TEST_F(BuiltinCompletion, EveryLanguageOffersTheBuffersWordsOnceThenItsSnippets)
{
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    for (const char* name : {"words.py", "words.txt"}) {
        SCOPED_TRACE(name);
        TCoreEditorControl* memo = Edit(name, "foo = bar(foo)\n");
        memo->Snippets().AddEx("main", "ifmain", "if __name__ == '__main__':\n    $0");
        memo->Snippets().AddEx("nothing", "", "never");
        memo->Snippets().AddEx("loop", "for", "for $0 in :");
        EXPECT_EQ(Offered(memo),
                  QStringList({"word foo", "word bar", "snippet ifmain", "snippet for"}));
    }
}

TEST_F(BuiltinCompletion, TheInterpretersBuiltinsFollowTheWordsAndComeFromOneRunPerInterpreter)
{
    FakeInterpreter(R"(echo '[{"name": "len", "type": "builtin_function_or_method",')"
                    "\n"
                    R"(echo '"help": "Return the number of items."}]')");
    TCoreEditorControl* memo = Edit("a.py", "size = 1\n");
    EXPECT_EQ(Offered(memo), QStringList({"word size", "builtin len"}));
    EXPECT_EQ(fPopup.Results().Items(1)->HelpText,
              "builtin of type builtin_function_or_method\r\n\r\nReturn the number of items.");
    EXPECT_EQ(fHandler->BuiltinsExecutable(),
              fEnvironment->ExecutablePath + " \"" VELMOR_BUILD_ROOT "/bin/dumpbuiltins.py\"");
    // Without an environment the last interpreter is still asked, and its answer was kept.
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    EXPECT_EQ(Offered(memo), QStringList({"word size", "builtin len"}));
    EXPECT_EQ(Runs(), 1);
}

TEST_F(BuiltinCompletion, AFailingOrGarblingInterpreterAddsNoBuiltinsButTheWordsStay)
{
    const struct
    {
        const char* name;
        const char* body;
    } cases[] = {
        {"exit code 1", R"(echo '[{"name": "len", "type": "t", "help": ""}]'; exit 1)"},
        {"not JSON", "echo 'Python 3 says hello'"},
        {"no program", "exec /nonexistent/python3 \"$@\""},
    };
    TCoreEditorControl* memo = Edit("b.py", "alpha = 2\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeInterpreter(c.body);
        EXPECT_EQ(Offered(memo), QStringList({"word alpha"}));
    }
    // A failure is not kept: the next request asks again.
    EXPECT_EQ(Offered(memo), QStringList({"word alpha"}));
    EXPECT_EQ(Runs(), 4);
}

TEST_F(BuiltinCompletion, CtrlSpaceCompletesPriToPrintFromTheRealInterpreter)
{
    TCoreEditorControl* memo = Edit("c.py", "value = 1\n");
    memo->SetCaretXY({1, 2});
    QTest::keyClicks(memo, "pri");
    QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
    // No word of the text fits: the popup waits for the interpreter's names.
    ASSERT_TRUE(WaitFor([this] { return fPopup.isVisible(); }));
    ASSERT_NE(fPopup.FocusedItem(), nullptr);
    EXPECT_EQ(fPopup.FocusedItem()->DisplayName, "print");
    EXPECT_TRUE(fPopup.FocusedItem()->HelpText.startsWith(
        "builtin of type builtin_function_or_method\r\n\r\n"));
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_FALSE(fPopup.isVisible());
    EXPECT_EQ(memo->AllText(), "value = 1\nprint");
}

} // namespace
