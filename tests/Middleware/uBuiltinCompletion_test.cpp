/*
 * Checks what the completion popup offers for Python built-ins, from the raw interpreter output up
 * to key presses in an editor. The first tests parse JSON text, first made up and then printed by
 * the real helper script. The rest share a fixture in which Ctrl+Space makes the popup ask the
 * language's handler, a worker gathers the names, and the main thread must run its events before
 * they can be read. Shell scripts often play the interpreter and log their runs, so a test can
 * tell a kept answer from a new one. The environment and the page must be set before the key is
 * pressed.
 */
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

#include <functional>

namespace {

TEST(PythonBuiltinsOutput, AJsonArrayOfObjectsGivesTheBuiltinsAndAnythingElseNone)
{
    // A row gives the output as a list of lines, the expected return value and the expected names.
    // The row split over lines breaks off in the middle of an object, so the lines have to be read
    // as one JSON text and not one by one.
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
        // The list starts with an old entry, so a parse that appends, or fails without emptying
        // the list, is caught: for "no output" the names must be empty and not "stale".
        std::vector<TPythonCompletion::TBuiltin> builtins{{"stale", "", "", ""}};
        EXPECT_EQ(TPythonCompletion::ParseBuiltins(c.output, builtins), c.ok);
        QStringList names;
        for (const auto& builtin : builtins)
            names << builtin.Name;
        EXPECT_EQ(names, c.names);
    }
    // The help text is built from a parsed entry: the type, a blank line with CRLF ends, then the
    // help.
    std::vector<TPythonCompletion::TBuiltin> builtins;
    ASSERT_TRUE(TPythonCompletion::ParseBuiltins({cases[0].output}, builtins));
    EXPECT_EQ(TPythonCompletion::BuiltinHelpText(builtins[0]),
              "builtin of type builtin_function_or_method\r\n\r\nReturn the number.");
}

TEST(PythonBuiltinsScript, ListsTheInterpretersBuiltinsWithTheirKindsAndFirstDocLines)
{
    // The script runs under the machine's own Python. Its whole output goes in as a single string,
    // where the rows above pass separate lines; ParseBuiltins has to take both.
    const QString output =
        RunForOutput(MachinePython(), {VELMOR_BUILD_ROOT "/bin/dumpbuiltins.py"});
    std::vector<TPythonCompletion::TBuiltin> builtins;
    ASSERT_TRUE(TPythonCompletion::ParseBuiltins({output}, builtins)) << output.toStdString();
    // Gives null for a name that is not listed. The pointer leads into the vector, so it holds
    // only while the vector is left unchanged.
    const auto find = [&builtins](const QString& aName) -> const TPythonCompletion::TBuiltin* {
        for (const auto& builtin : builtins)
            if (builtin.Name == aName)
                return &builtin;
        return nullptr;
    };
    // The type is that of the object itself: True is an instance of bool, while ValueError is a
    // class and therefore has the type "type".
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
        // The popup's help is one line, so a docstring that runs over several lines has to arrive
        // cut.
        EXPECT_FALSE(builtin->Help.contains('\n'));
    }
    // Python does have this built-in, so its absence shows that the script leaves it out.
    EXPECT_EQ(find("__import__"), nullptr);
}

// ---- In a real editor --------------------------------------------------------------------------

class BuiltinCompletion : public LanguageFixture
{
protected:
    // The helper folder must lead to the build's bin folder, where dumpbuiltins.py lies, before
    // anything asks for built-ins. fHandler is the handler the Python profile itself uses, so a
    // test that calls WarmUp or ForgetBuiltins on it changes what the next key press finds.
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
        // fPage is read when the key is pressed, not when the handler is set, so the popup follows
        // whichever page Edit opened last. The old results go first because the new ones arrive
        // later, from the worker.
        fPopup.OnExecute = [this](TceAutoCompleteVT* Sender, bool&) {
            Sender->ClearResults();
            TLanguageProfile* profile = fLanguages.FindForBuffer(fPage);
            profile->CodeCompletionHandler->Trigger({fPage, Sender});
        };
        // Unlike the list, a call tip is answered at once through the return value, so it can use
        // only what is known at that moment.
        fPopup.OnCallTip = [this](TceAutoCompleteVT*, const QString& aName) {
            return fLanguages.FindForBuffer(fPage)->CodeCompletionHandler->CallTip(fPage, aName);
        };
    }
    // The service and AppPaths are shared beyond this fixture, so the current environment and the
    // helper folder are put back for the tests that follow.
    ~BuiltinCompletion() override
    {
        PythonEnvironmentService->SetCurrentEnvironment(nullptr);
        AppPaths.HelperFolder = fOldHelperFolder;
    }

    // A page of the file with the text; the popup serves its editor.
    TCoreEditorControl* Edit(const char* aName, const QString& aText)
    {
        // Set before any key press, since OnExecute and OnCallTip look up the language through it.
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
        // This copy and the handler's own reference make two. While the worker runs it holds a
        // third, so a count of two or less means the worker has let go of the request.
        const auto request = profile->CodeCompletionHandler->CurrentRequest();
        EXPECT_TRUE(WaitFor([&] { return request.use_count() <= 2; }));
        // Results the worker has queued for the main thread are delivered here; without it the
        // list could be read too early.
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
        // A new number gives a new path, python-1, then python-2, so each fake counts as another
        // interpreter and the answer kept for the one before does not serve it.
        const QString script = fFakeDir.filePath(QString("python-%1").arg(++fFakes));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The run is logged before the body starts, so a body that fails or replaces the shell is
        // still counted. The log is shared by all fakes of a test, and Runs therefore adds up over
        // them.
        file.write(QStringLiteral("#!/bin/sh\necho run >> '%1'\n%2\n")
                       .arg(fFakeDir.filePath("runs"), aBody)
                       .toUtf8());
        file.close();
        // The script is started directly through its #! line, which needs the execute permission.
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        fEnvironment->ExecutablePath = script;
    }
    // One line stands for one run. A missing log means that no fake has run yet and gives 0.
    int Runs() const
    {
        QFile file(fFakeDir.filePath("runs"));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    TCoreTestHome fHome;
    QString fOldHelperFolder;
    // Made by the service's Add and not deleted here. FakeInterpreter changes its path in place.
    TPythonEnvironment* fEnvironment = nullptr;
    std::shared_ptr<TPythonCompletion> fHandler;
    TLanguageTestPage* fPage = nullptr;
    TceAutoCompleteVT fPopup;
    // Goes away with the fixture, scripts and log included, so the run count of every test starts
    // at 0.
    QTemporaryDir fFakeDir;
    int fFakes = 0;
};

TEST_F(BuiltinCompletion, EveryLanguageOffersTheBuffersWordsOnceThenItsSnippets)
{
    // No interpreter has been asked in this test and none is set now, so the Python page has the
    // same sources as the text page: words and snippets.
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    for (const char* name : {"words.py", "words.txt"}) {
        SCOPED_TRACE(name);
        // "foo" stands twice in the text and is expected once, and the words keep the order in
        // which they first appear.
        TCoreEditorControl* memo = Edit(name, "foo = bar(foo)\n");
        memo->Snippets().AddEx("main", "ifmain", "if __name__ == '__main__':\n    $0");
        // A snippet with an empty second argument has nothing to show in the list, and it is
        // missing from the expected names.
        memo->Snippets().AddEx("nothing", "", "never");
        memo->Snippets().AddEx("loop", "for", "for $0 in :");
        EXPECT_EQ(Offered(memo),
                  QStringList({"word foo", "word bar", "snippet ifmain", "snippet for"}));
    }
}

// A module long enough that the view styles only its start.
QString BigModule()
{
    QString text;
    // A line has 29 characters with its newline, so the text comes to 145,000.
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("alpha = beta(gamma)  # delta\n");
    return text;
}

TEST_F(BuiltinCompletion, AWordTypedNearTheEndOfABigBufferIsOffered)
{
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    // One file per way of finding names: rules, a built-in lexer, no lexer.
    for (const char* name : {"big.py", "big.cpp", "big.txt"}) {
        SCOPED_TRACE(name);
        TCoreEditorControl* memo = Edit(name, BigModule());
        // The caret goes to the end, so the new word is typed far behind the part that has been
        // styled.
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(memo, "zebra_9 = 1");
        // The new line takes the caret away from the word, so zebra_9 is part of the text and not
        // the word being typed.
        QTest::keyClick(memo, Qt::Key_Return);
        const QStringList offered = Offered(memo);
        EXPECT_TRUE(offered.contains("word zebra_9")) << offered.join(", ").toStdString();
        EXPECT_TRUE(offered.startsWith("word alpha"));
        // Each word once, however often the text repeats it.
        EXPECT_EQ(offered.count("word beta"), 1);
        // A number alone is no word, although digits inside one, as in zebra_9, are kept.
        EXPECT_FALSE(offered.contains("word 1"));
    }
}

TEST_F(BuiltinCompletion, CtrlSpaceDoesNotStyleTheRestOfTheBuffer)
{
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    for (const char* name : {"unstyled.py", "unstyled.cpp"}) {
        SCOPED_TRACE(name);
        TCoreEditorControl* memo = Edit(name, BigModule() + "omega_7 = 1\n");
        const long length = memo->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        const long styledBefore = memo->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
        // The test proves something only while part of the text is unstyled; if everything were
        // styled already, the comparison after the key would hold by itself.
        ASSERT_LT(styledBefore, length);
        // The key is handled before keyClick returns, so the next check sees what the main thread
        // did for it and nothing that came later.
        QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
        // Right after the key: the main thread styled nothing more.
        EXPECT_EQ(memo->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED), styledBefore);
        // The wait is written out here instead of calling Offered, because the styled length has
        // to be checked between the key and the wait.
        TLanguageProfile* profile = fLanguages.FindForBuffer(fPage);
        const auto request = profile->CodeCompletionHandler->CurrentRequest();
        ASSERT_TRUE(WaitFor([&] { return request.use_count() <= 2; }));
        QCoreApplication::processEvents();
        // The unstyled end is still read for words.
        bool found = false;
        for (int i = 0; i < fPopup.Results().Count(); ++i)
            found = found || fPopup.Results().Items(i)->DisplayName == "omega_7";
        EXPECT_TRUE(found);
    }
}

TEST_F(BuiltinCompletion, TheInterpretersBuiltinsFollowTheWordsAndComeFromOneRunPerInterpreter)
{
    // Two echo commands print one array over two lines, so the answer has to be joined before it
    // is parsed.
    FakeInterpreter(R"(echo '[{"name": "len", "type": "builtin_function_or_method",')"
                    "\n"
                    R"(echo '"help": "Return the number of items."}]')");
    TCoreEditorControl* memo = Edit("a.py", "size = 1\n");
    EXPECT_EQ(Offered(memo), QStringList({"word size", "builtin len"}));
    EXPECT_EQ(fPopup.Results().Items(1)->HelpText,
              "builtin of type builtin_function_or_method\r\n\r\nReturn the number of items.");
    // The built-ins are filed under the full command line: the executable, a space and the
    // script's path in quotes. HasBuiltins and DiskCacheKey are given the same form.
    EXPECT_EQ(fHandler->BuiltinsExecutable(),
              fEnvironment->ExecutablePath + " \"" VELMOR_BUILD_ROOT "/bin/dumpbuiltins.py\"");
    // Without an environment the last interpreter is still asked, and its answer was kept.
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    EXPECT_EQ(Offered(memo), QStringList({"word size", "builtin len"}));
    EXPECT_EQ(Runs(), 1);
}

TEST_F(BuiltinCompletion, AFailingOrGarblingInterpreterAddsNoBuiltinsButTheWordsStay)
{
    // The first row prints valid JSON and still counts as a failure because of its exit code. In
    // the last row exec replaces the shell with a program that does not exist, after the run has
    // been logged.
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
    // Three rows and one repeated request make four runs.
    EXPECT_EQ(Runs(), 4);
}

TEST_F(BuiltinCompletion, TheBuiltinsAreKeptOnDiskPerInterpreterAndAChangedOrDamagedCopyIsNotUsed)
{
    FakeInterpreter(R"(echo '[{"name": "len", "type": "t", "help": ""}]')");
    TCoreEditorControl* memo = Edit("d.py", "size = 1\n");
    ASSERT_EQ(Offered(memo), QStringList({"word size", "builtin len"}));
    ASSERT_EQ(Runs(), 1);
    const QString commandLine = fHandler->BuiltinsExecutable();
    // This path belongs to the interpreter as it is now. Once the script file changes, the same
    // command line gives another key, so the path has to be worked out again at the end.
    const QString kept =
        TPythonCompletion::DiskCacheFile(TPythonCompletion::DiskCacheKey(commandLine));
    ASSERT_TRUE(QFile::exists(kept));
    // Without aAppend the file is emptied first. The QFile closes as the lambda returns, so the
    // bytes are on disk before the next request reads them.
    const auto write = [](const QString& aPath, const QByteArray& aBytes, bool aAppend) {
        QFile file(aPath);
        ASSERT_TRUE(file.open(aAppend ? QIODevice::Append : QIODevice::WriteOnly));
        file.write(aBytes);
    };
    // The order of the rows matters: the run after the damaged copy writes a good one, which the
    // next row then empties. The last row adds a shell comment to the script, which changes the
    // file but not what it prints. runs is the number of new runs a row may cause.
    const struct
    {
        const char* name;
        std::function<void()> between;
        int runs;
    } cases[] = {
        {"a later start reads the kept copy", [] {}, 0},
        {"a damaged copy", [&] { write(kept, "velmor-builtins 1\n9999\n[{", false); }, 1},
        {"a copy cut short", [&] { write(kept, QByteArray(), false); }, 1},
        {"the interpreter changed", [&] { write(fEnvironment->ExecutablePath, "\n#\n", true); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Runs();
        c.between();
        // What a new start of the IDE has: no built-ins in memory.
        fHandler->ForgetBuiltins();
        EXPECT_EQ(Offered(memo), QStringList({"word size", "builtin len"}));
        EXPECT_EQ(Runs() - before, c.runs);
    }
    // The last answer replaced the damaged copy, under the changed interpreter's key.
    std::vector<TPythonCompletion::TBuiltin> builtins;
    QFile file(TPythonCompletion::DiskCacheFile(TPythonCompletion::DiskCacheKey(commandLine)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The answer stands last in the kept file, without the newline that echo adds.
    EXPECT_TRUE(file.readAll().endsWith(R"("help": ""}])"));
}

TEST_F(BuiltinCompletion, AWarmUpReadsTheBuiltinsAheadAndARequestMeanwhileWaitsForItsAnswer)
{
    TCoreEditorControl* memo = Edit("e.py", "size = 1\n");
    // Ahead of the first request: the request then shows them without a run of its own.
    FakeInterpreter(R"(echo '[{"name": "len", "type": "t", "help": ""}]')");
    fHandler->WarmUp();
    // Blocks until the warm-up has ended, so the checks below do not depend on how fast the script
    // is.
    fHandler->WaitForWarmUp();
    EXPECT_TRUE(fHandler->HasBuiltins(fEnvironment->ExecutablePath + " \"" VELMOR_BUILD_ROOT
                                                                     "/bin/dumpbuiltins.py\""));
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(Offered(memo), QStringList({"word size", "builtin len"}));
    EXPECT_EQ(Runs(), 1);

    // A request while a slow interpreter still runs for the warm-up: one run serves both.
    FakeInterpreter(R"(sleep 0.5; echo '[{"name": "abs", "type": "t", "help": ""}]')");
    // The second fake has a new path, so the kept "len" is no use to it. The request comes during
    // the half-second sleep and has to join the run already going.
    fHandler->WarmUp();
    EXPECT_EQ(Offered(memo), QStringList({"word size", "builtin abs"}));
    fHandler->WaitForWarmUp();
    // One run for each fake; a third would mean that the request had started its own.
    EXPECT_EQ(Runs(), 2);
}

TEST_F(BuiltinCompletion, CtrlShiftSpaceShowsTheParametersOfTheCallAroundTheCaret)
{
    // The second raw string needs the delimiter x, because the signature contains a bracket
    // followed by a quote, which would end a plain one.
    FakeInterpreter(
        R"(echo '[{"name": "len", "type": "t", "help": "Return the size.",')"
        "\n"
        R"x(echo '"signature": "(obj, /)"}, {"name": "abs", "type": "t", "help": ""}]')x");
    // A call tip does not wait for an interpreter, so the built-ins must be in memory before the
    // first key.
    fHandler->WarmUp();
    fHandler->WaitForWarmUp();
    // The parameters of the first area run over two lines with a comment behind them and still
    // have to read "width, height=2". fetch has spare spaces to be trimmed, and "undef nothing"
    // must not pass for a definition.
    const QString definitions = "def area(width,\n"
                                "         height=2):  # (in metres)\n"
                                "    return width * height\n"
                                "async  def fetch( url ): pass\n"
                                "class Shape:\n"
                                "    def area(self): pass\n"
                                "undef nothing(a): pass\n";
    // The tip belongs to the innermost call still open at the caret. In "n = len([1, area(2)" the
    // bracket of area is closed and the square one is no call, which leaves len. "area(3, " finds
    // both definitions of area, one to a line. abs has neither signature nor help, so its name
    // stands alone.
    const struct
    {
        const char* last;
        const char* tip;
    } cases[] = {
        {"x = area(3, ", "area(width, height=2)\narea(self)"},
        {"n = len([1, area(2)", "len(obj, /)\nReturn the size."},
        {"await fetch(", "fetch(url)"},
        {"a = abs (", "abs"},
        {"y = nothing(", "No parameters known for nothing."},
        {"x = (1 + ", "No call here: put the caret between the brackets of a call to see its "
                      "parameters."},
        {"z = area(1) + ", "No call here: put the caret between the brackets of a call to see its "
                           "parameters."},
    };
    TCoreEditorControl* memo = Edit("f.py", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        memo->clear();
        memo->InsertText(definitions + c.last);
        // The caret must stand behind the last characters, since the call is looked for around it.
        memo->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(fPopup.LastCallTip(), c.tip);
        EXPECT_TRUE(memo->SendScintilla(QsciScintillaBase::SCI_CALLTIPACTIVE));
        // Typing inside the call keeps it; Escape closes it and leaves the text alone.
        QTest::keyClicks(memo, "1");
        EXPECT_TRUE(memo->SendScintilla(QsciScintillaBase::SCI_CALLTIPACTIVE));
        QTest::keyClick(memo, Qt::Key_Escape);
        EXPECT_FALSE(memo->SendScintilla(QsciScintillaBase::SCI_CALLTIPACTIVE));
        EXPECT_EQ(memo->AllText(), definitions + c.last + "1");
    }
    // Leaving the call's line closes it too.
    QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(memo->SendScintilla(QsciScintillaBase::SCI_CALLTIPACTIVE));
    QTest::keyClick(memo, Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_FALSE(memo->SendScintilla(QsciScintillaBase::SCI_CALLTIPACTIVE));
}

TEST_F(BuiltinCompletion, CtrlSpaceCompletesPriToPrintFromTheRealInterpreter)
{
    TCoreEditorControl* memo = Edit("c.py", "value = 1\n");
    // Columns and lines count from 1, so this is the start of the empty second line.
    memo->SetCaretXY({1, 2});
    QTest::keyClicks(memo, "pri");
    QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
    // No word of the text fits: the popup waits for the interpreter's names.
    ASSERT_TRUE(WaitFor([this] { return fPopup.isVisible(); }));
    ASSERT_NE(fPopup.FocusedItem(), nullptr);
    EXPECT_EQ(fPopup.FocusedItem()->DisplayName, "print");
    EXPECT_TRUE(fPopup.FocusedItem()->HelpText.startsWith(
        "builtin of type builtin_function_or_method\r\n\r\n"));
    // With the popup open, Return takes the focused item: "pri" becomes "print" and no line break
    // is added.
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_FALSE(fPopup.isVisible());
    EXPECT_EQ(memo->AllText(), "value = 1\nprint");
}

} // namespace
