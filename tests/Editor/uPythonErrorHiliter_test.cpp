/*
 * Checks the way of a Python error from the interpreter to the editor, first in parts and then as
 * a whole. The early tests feed fixed strings to ParseOutput and run dumperrors.py on small files.
 * The later ones open real editors and run passes in which the text goes to a dump file and the
 * reported error becomes a line marker and an indicator. A pass runs partly on a worker and
 * finishes on the main thread, so markers may be read only after Pass has returned. The program
 * folder is global state, which the fixture changes and puts back.
 */
#include "CoreTestSupport.h"
#include "LanguageTestSupport.h"
#include "PythonTestSupport.h"

#include "Editor/uPythonErrorHiliter.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uCommonFunctions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

namespace {

using SB = QsciScintillaBase;

// Polls from the main thread while its event loop keeps running, so that steps queued by a worker
// can arrive. The condition is called repeatedly, and at least twice on success, so it must have
// no side effects.
template <typename F> bool WaitFor(F condition, int aMs = 20000)
{
    QDeadlineTimer deadline(aMs);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // Asked once more because the last round of events may have met the condition just as the
    // deadline ran out.
    return condition();
}

// ---- The script's answer -----------------------------------------------------------------------

TEST(PythonErrorOutput, AFourElementArrayIsOneErrorAndAnythingElseRaisesWithTheOutput)
{
    const struct
    {
        const char* name;
        QStringList output;
        bool raises;
        int errors;
        // Holds what the parser should store, not what the script printed: the script counts lines
        // from 1 and the item from 0, so 3 becomes 2, while the offset 5 is kept as it is.
        TErrorHilitingErrorItem error;
    } cases[] = {
        {"error array",
         {R"(["SyntaxError", "invalid syntax", 3, 5])"},
         false,
         1,
         {"SyntaxError", "invalid syntax", 2, 5}},
        {"no output", {}, false, 0, {}},
        {"an empty line", {""}, false, 0, {}},
        {"empty array", {"[]"}, true, 0, {}},
        {"garbage", {"Traceback (most recent call last):", "  oops"}, true, 0, {}},
        {"three elements", {R"(["E", "m", 1])"}, true, 0, {}},
        {"line as text", {R"(["E", "m", "1", 0])"}, true, 0, {}},
        {"object", {R"({"type": "E"})"}, true, 0, {}},
        // A line the editor cannot have marks nothing.
        {"line 0", {R"(["E", "m", 0, 2])"}, false, 0, {}},
        {"unicode message",
         {R"j(["SyntaxError", "invalid character '\u00e9' (U+00E9)", 1, 1])j"},
         false,
         1,
         {"SyntaxError", "invalid character '\u00e9' (U+00E9)", 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErrorHilitingRequest request;
        // An error left from an earlier pass. The size check below expects 0 or 1 errors, so
        // parsing has to drop this one in every case, also when it raises.
        request.AddError("Earlier", "pass", 7, 7);
        try {
            TPythonErrorHiliter::ParseOutput(c.output, request);
            EXPECT_FALSE(c.raises);
        } catch (const Exception& e) {
            EXPECT_TRUE(c.raises);
            // The message carries the complete output with a line break after each line, so the
            // two garbage lines come back as two lines.
            EXPECT_EQ(e.Message(), c.output.join('\n') + '\n');
        }
        ASSERT_EQ(int(request.fErrors.size()), c.errors);
        if (c.errors) {
            const TErrorHilitingErrorItem& e = request.fErrors[0];
            EXPECT_EQ(e.ErrType, c.error.ErrType);
            EXPECT_EQ(e.Message, c.error.Message);
            EXPECT_EQ(e.Line, c.error.Line);
            EXPECT_EQ(e.Offset, c.error.Offset);
        }
    }
}

TEST(PythonErrorScript, PrintsNothingForGoodCodeAndOneArrayForTheFirstError)
{
    QTemporaryDir dir;
    const struct
    {
        const char* name;
        // A byte array, because the cases hold bytes that are not valid UTF-8 and one holds a
        // null. That one passes its length, 7, since a plain literal would end at the null after
        // "a = 1".
        QByteArray text;
        QString expected;
    } cases[] = {
        {"good code", "import os\n\ndef f(a):\n    return a\n", ""},
        {"good code with a coding line", "# -*- coding: latin-1 -*-\nname = '\xc3\xa9'\n", ""},
        {"a warning is no error", "x = 'a' is 'a'\ny = '\\d'\n", ""},
        {"syntax error", "a = 1\nb = (2 +\nc = 3)\n",
         R"(["SyntaxError", "invalid syntax. Perhaps you forgot a comma?", 2, 5])"},
        {"indentation", "def f():\nreturn 1\n",
         R"(["IndentationError", "expected an indented block after function definition on line 1", 2, 1])"},
        {"null byte", QByteArray("a = 1\0\n", 7),
         R"(["SyntaxError", "source code string cannot contain null bytes", 1, 0])"},
        {"not UTF-8", "a = 1\nb = '\xff'\n",
         R"(["UnicodeDecodeError", "invalid start byte", 2, 0])"},
        {"outside a function", "x = 1\nreturn x\n",
         R"(["SyntaxError", "'return' outside function", 2, 1])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("dump");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closing writes out the buffered text before the script, a separate process, opens the
        // file.
        file.close();
        const QString output =
            RunForOutput(MachinePython(), {VELMOR_BUILD_ROOT "/bin/dumperrors.py", path});
        // Python versions word some messages differently; the shape and position must hold.
        if (c.expected.isEmpty() || output.isEmpty()) {
            // Good code must print nothing at all. An expected error with no output also ends up
            // here, where it fails with both strings shown and lets the remaining cases run.
            EXPECT_EQ(output, c.expected.isEmpty() ? "" : c.expected + "\n");
            continue;
        }
        TErrorHilitingRequest request;
        // Without trimming, the final line break would make split return a second, empty string.
        TPythonErrorHiliter::ParseOutput(output.trimmed().split('\n'), request);
        TErrorHilitingRequest expected;
        // The expected text goes through the same parser, so both sides have the same shift from
        // line numbers starting at 1 to those starting at 0.
        TPythonErrorHiliter::ParseOutput({c.expected}, expected);
        ASSERT_EQ(request.fErrors.size(), 1u) << qPrintable(output);
        EXPECT_EQ(request.fErrors[0].ErrType, expected.fErrors[0].ErrType);
        EXPECT_EQ(request.fErrors[0].Line, expected.fErrors[0].Line);
        EXPECT_EQ(output.count('\n'), 1);
    }
}

// ---- In a real editor --------------------------------------------------------------------------

class PythonErrorHiliter : public LanguageFixture
{
protected:
    // The base class and fHome are set up before the old folder is saved, as members are
    // initialised in the order of their declaration. The body then replaces the folder.
    PythonErrorHiliter() : fOldProgramFolder(AppPaths.ProgramFolder)
    {
        // The registry's set-up computes the paths: the helper's folder is set afterwards.
        TServiceManager::RegisterService(PythonEnvironmentService);
        AppPaths.ProgramFolder = VELMOR_BUILD_ROOT "/bin/";
        TPythonEnvironment* python = PythonEnvironmentService->Add();
        python->SetDisplayName("machine");
        python->ExecutablePath = MachinePython();
        PythonEnvironmentService->SetCurrentEnvironment(python);
        // The cast gives null if the first language has a handler of another type or none; the
        // first test of this fixture checks for that.
        fHandler = std::dynamic_pointer_cast<TPythonErrorHiliter>(
            fLanguages.Items(0)->ErrorHilitingHandler);
    }
    ~PythonErrorHiliter() override { AppPaths.ProgramFolder = fOldProgramFolder; }

    TCoreEditorControl& Editor(const char* aName, const QString& aText)
    {
        TLanguageTestPage* page = Open(aName);
        page->Memo()->InsertText(aText);
        return *page->Memo();
    }
    static QList<int> MarkedLines(TCoreEditorControl& aMemo)
    {
        // SCI_MARKERGET returns one bit per marker on the line, so other markers there do not
        // disturb the test. The lines count from 0.
        QList<int> lines;
        for (int line = 0; line < aMemo.LineCount(); ++line)
            if (aMemo.SendScintilla(SB::SCI_MARKERGET, line) & (1 << TSyntMemo::MarkerError))
                lines << line;
        return lines;
    }
    // Runs a pass as the idle step does and waits until it has been applied.
    void Pass(TCoreEditorControl& aMemo)
    {
        const auto request = [this] { return fHandler->CurrentRequest(); };
        fHandler->Trigger(&aMemo);
        // Held here so that the owners of this request can be counted. The wait allows two, this
        // copy and one more, and any further owner means that the pass is still at work. A timeout
        // leaves only this helper, and the calling test goes on.
        const auto pending = request();
        // Applied means the pass's worker ended and the main thread ran its step.
        ASSERT_TRUE(WaitFor([&] { return pending.use_count() <= 2; }));
        QCoreApplication::processEvents();
    }

    TCoreTestHome fHome;
    QString fOldProgramFolder;
    std::shared_ptr<TPythonErrorHiliter> fHandler;
};

TEST_F(PythonErrorHiliter, ThePythonProfileHasTheHighlighterAndNoCompletionYet)
{
    ASSERT_NE(fHandler, nullptr);
    EXPECT_EQ(fLanguages.Items(0)->CodeCompletionHandler, nullptr);
    // Starts at 1 because the Python profile is item 0.
    for (int i = 1; i < fLanguages.Count(); ++i)
        EXPECT_EQ(fLanguages.Items(i)->ErrorHilitingHandler, nullptr);
}

TEST_F(PythonErrorHiliter, MarksARealSyntaxErrorOnItsLineAndClearsItOnceFixed)
{
    TCoreEditorControl& memo = Editor("broken.py", "import os\n\nvalue = (1 +\nprint(value)\n");
    Pass(memo);
    ASSERT_EQ(MarkedLines(memo), QList<int>({2}));
    EXPECT_TRUE(TCustomErrorHilitingHandler::ErrorHintAt(memo, 2).startsWith("SyntaxError: "))
        << qPrintable(TCustomErrorHilitingHandler::ErrorHintAt(memo, 2));
    // BytePosOfXY takes column and line counted from 1, so {1, 3} is the first character of the
    // line that MarkedLines calls 2.
    EXPECT_NE(memo.SendScintilla(SB::SCI_INDICATORVALUEAT, 9, memo.BytePosOfXY({1, 3})), 0);

    // The user fixes the line.
    memo.SetCaretXY({13, 3});
    // Column 13 is just behind the 12 characters of "value = (1 +", so the line becomes "value =
    // (1 +2)" and the bracket is closed.
    QTest::keyClicks(&memo, "2)");
    Pass(memo);
    EXPECT_TRUE(MarkedLines(memo).isEmpty());
    EXPECT_EQ(memo.SendScintilla(SB::SCI_INDICATORVALUEAT, 9, memo.BytePosOfXY({1, 3})), 0);
}

TEST_F(PythonErrorHiliter, WithoutAnEnvironmentAPassClearsAndShowsNoOtherFilesErrors)
{
    TCoreEditorControl& first = Editor("first.py", "def f(:\n    pass\n");
    TCoreEditorControl& second = Editor("second.py", "x = 1\ny = ]\n");
    Pass(first);
    Pass(second);
    // The two files have their errors on different lines, 0 and 1, so a mark that came from the
    // other file would show. The first editor must also keep its mark through the second one's
    // pass.
    ASSERT_EQ(MarkedLines(first), QList<int>({0}));
    ASSERT_EQ(MarkedLines(second), QList<int>({1}));

    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    Pass(first);
    Pass(second);
    EXPECT_TRUE(MarkedLines(first).isEmpty());
    EXPECT_TRUE(MarkedLines(second).isEmpty());
}

TEST_F(PythonErrorHiliter, TheDumpIsReadableByItsUserOnly)
{
    const QString dump = TPythonErrorHiliter::DumpFileName();
    EXPECT_TRUE(dump.startsWith(GetTempDirectory()));
    // A copy left readable by others, by whatever means, is closed again.
    {
        // The inner block ends the life of the QFile, which writes out and closes the old dump
        // before its mode is changed.
        QFile old(dump);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old text of another file, longer than the new one\n");
    }
    ::chmod(QFile::encodeName(dump).constData(), 0644);
    TCoreEditorControl& memo = Editor("private.py", "secret = 1\n");
    Pass(memo);
    // The word struct is needed because a function of the same name hides the type; the empty
    // braces zero the fields.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(dump).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(GetTempDirectory()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
    QFile copy(dump);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The new text has 11 bytes, fewer than the old one, so an exact match also shows that no tail
    // of the old text remains.
    EXPECT_EQ(copy.readAll(), "secret = 1\n");
}

TEST_F(PythonErrorHiliter, ADumpThatCannotBeWrittenSkipsThePass)
{
    TCoreEditorControl& memo = Editor("first.py", "x = (\n");
    Pass(memo);
    ASSERT_EQ(MarkedLines(memo), QList<int>({0}));
    // A folder in the dump's place: the pass must not read an older dump.
    const QString dump = TPythonErrorHiliter::DumpFileName();
    // The first pass has left a dump here, and it must go before a folder can take its name.
    // Opening that folder for writing then fails.
    ASSERT_TRUE(QFile::remove(dump));
    ASSERT_TRUE(QDir().mkdir(dump));
    Pass(memo);
    EXPECT_TRUE(MarkedLines(memo).isEmpty());
    // Frees the name again, so that later passes can write their dump.
    QDir().rmdir(dump);
}

} // namespace
