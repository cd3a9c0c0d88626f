/*
 * Tests the Python error highlighter from its parser up to the marks in a real editor. The first
 * two tests need no editor: they feed lines to ParseOutput and run the dump script with the
 * machine's interpreter. The fixture makes that interpreter the current environment and drives
 * passes in two ways: Pass goes through Trigger and waits for the worker, while Prepared and
 * Analyse run the steps by hand, so that a test can interfere between them. UseSpy must come
 * before a pass whose interpreter runs are to be counted. The helper folder, memory limit and
 * callback are shared state and are put back.
 */
#include "CoreTestSupport.h"
#include "Editor/LanguageTestSupport.h"
#include "PythonTestSupport.h"

#include "Middleware/uPythonErrorHiliter.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uCommonFunctions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

using SB = QsciScintillaBase;

// ---- The script's answer -----------------------------------------------------------------------

TEST(PythonErrorOutput, AFourElementArrayIsOneErrorAndAnythingElseRaisesWithTheOutput)
{
    const struct
    {
        const char* name;
        QStringList output;
        bool raises;
        int errors;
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
        // An error of an earlier pass is in the request already. The size check below then shows
        // that ParseOutput drops it, also when it raises or finds nothing.
        request.AddError("Earlier", "pass", 7, 7);
        try {
            TPythonErrorHiliter::ParseOutput(c.output, request);
            EXPECT_FALSE(c.raises);
        } catch (const Exception& e) {
            EXPECT_TRUE(c.raises);
            // The exception carries the whole output, each line ended by a newline: the empty
            // array gives "[]\n".
            EXPECT_EQ(e.Message(), c.output.join('\n') + '\n');
        }
        // An assertion, because the lines below index the first error.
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
        // Bytes, not a string, since some cases are not valid UTF-8. The null byte case gives its
        // length, 7, because a length taken from the literal would end at the null after 5 bytes.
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
        // All cases share one path, so each has to truncate what the case before it wrote.
        const QString path = dir.filePath("dump");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        const QString output =
            RunForOutput(MachinePython(), {VELMOR_BUILD_ROOT "/bin/dumperrors.py", path});
        // Python versions word some messages differently; the shape and position must hold.
        if (c.expected.isEmpty() || output.isEmpty()) {
            // Good code must print nothing at all. When an error was expected but nothing came,
            // this comparison fails and the parsing below is skipped.
            EXPECT_EQ(output, c.expected.isEmpty() ? "" : c.expected + "\n");
            continue;
        }
        TErrorHilitingRequest request;
        TPythonErrorHiliter::ParseOutput(output.trimmed().split('\n'), request);
        TErrorHilitingRequest expected;
        // The expected array goes through the same parser, so both sides have their line number
        // converted alike and can be compared directly.
        TPythonErrorHiliter::ParseOutput({c.expected}, expected);
        ASSERT_EQ(request.fErrors.size(), 1u) << qPrintable(output);
        EXPECT_EQ(request.fErrors[0].ErrType, expected.fErrors[0].ErrType);
        EXPECT_EQ(request.fErrors[0].Line, expected.fErrors[0].Line);
        // One newline means one line: the script stops at the first error and prints nothing after
        // it.
        EXPECT_EQ(output.count('\n'), 1);
    }
}

// ---- In a real editor --------------------------------------------------------------------------

class PythonErrorHiliter : public LanguageFixture
{
protected:
    // The old helper folder is saved in the initialiser list, before the body overwrites it, and
    // the destructor writes it back.
    PythonErrorHiliter() : fOldHelperFolder(AppPaths.HelperFolder)
    {
        // The registry's set-up computes the paths: the helper's folder is set afterwards.
        TServiceManager::RegisterService(PythonEnvironmentService);
        AppPaths.HelperFolder = VELMOR_BUILD_ROOT "/bin/";
        TPythonEnvironment* python = PythonEnvironmentService->Add();
        python->SetDisplayName("machine");
        python->ExecutablePath = MachinePython();
        PythonEnvironmentService->SetCurrentEnvironment(python);
        // The cast gives null when the first language has another kind of handler or none. The
        // test below asserts that it is not null; the others rely on it.
        fHandler = std::dynamic_pointer_cast<TPythonErrorHiliter>(
            fLanguages.Items(0)->ErrorHilitingHandler);
    }
    ~PythonErrorHiliter() override { AppPaths.HelperFolder = fOldHelperFolder; }

    TCoreEditorControl& Editor(const char* aName, const QString& aText)
    {
        TLanguageTestPage* page = Open(aName);
        page->Memo()->InsertText(aText);
        return *page->Memo();
    }
    // Answers 0-based line numbers in ascending order. SCI_MARKERGET returns a bit mask of all
    // markers on a line, so the error marker's bit is tested by itself and other markers do not
    // disturb the result.
    static QList<int> MarkedLines(TCoreEditorControl& aMemo)
    {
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
        // Holding the request here keeps it alive after the pass, so its use count can be watched.
        const auto pending = request();
        // Applied means the pass's worker ended and the main thread ran its step.
        ASSERT_TRUE(WaitFor([&] { return pending.use_count() <= 2; }));
        QCoreApplication::processEvents();
    }

    // A pass of fDirect's prepared on the main thread, as Trigger does, but not started.
    std::shared_ptr<TPythonErrorHiliter::TRequest> Prepared(TCoreEditorControl& aMemo)
    {
        // Prepare fills in the copy of the text and the name of the dump file. The caller can
        // change both the request and the disk before it hands the request to Analyse.
        auto request = std::make_shared<TPythonErrorHiliter::TRequest>();
        request->fMemo = &aMemo;
        fDirect.Prepare(*request);
        return request;
    }

    // The interpreter becomes a script that keeps what each run is given (the dump's name, mode
    // and text) in a folder of its own, then runs the real one.
    void UseSpy()
    {
        // The interpreter is called with the helper script as $1 and the dump as $2. Each run
        // makes a folder with mktemp, so runs do not overwrite each other's records, and exec
        // passes the arguments on unchanged, so the real interpreter's output still reaches the
        // highlighter. The record is made first because the dump is gone after the pass.
        const QString script = fSpyDir.filePath("python-spy");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "run=$(mktemp -d '%1/run.XXXXXX')\n"
                                  "printf %s \"$2\" > \"$run/name\"\n"
                                  "stat -c %a \"$2\" > \"$run/mode\"\n"
                                  "cat \"$2\" > \"$run/text\"\n"
                                  "exec '%2' \"$@\"\n")
                       .arg(fSpyDir.path(), MachinePython())
                       .toUtf8());
        file.close();
        // The script is started as a program, so it needs the execute bit, which a newly written
        // file lacks.
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        PythonEnvironmentService->CurrentEnvironment()->ExecutablePath = script;
    }
    // What one run was given: the dump's path, its permission bits as octal text, and its bytes.
    struct TSpyRun
    {
        QString Dump;
        QString Mode;
        QByteArray Text;
    };
    // The folders come sorted by name and their endings are random, so the order of the list says
    // nothing about the order of the runs. A record that cannot be read comes back empty.
    QList<TSpyRun> SpyRuns() const
    {
        const auto read = [](const QString& aPath) {
            QFile file(aPath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QList<TSpyRun> runs;
        for (const QString& run : QDir(fSpyDir.path()).entryList({"run.*"}, QDir::Dirs)) {
            const QDir folder(fSpyDir.filePath(run));
            runs << TSpyRun{QString::fromUtf8(read(folder.filePath("name"))),
                            QString::fromUtf8(read(folder.filePath("mode"))).trimmed(),
                            read(folder.filePath("text"))};
        }
        return runs;
    }

    // Exposes the steps that Trigger runs, to run them in an order of the test's own.
    class TDirectHiliter : public TPythonErrorHiliter
    {
    public:
        using TPythonErrorHiliter::Analyse;
        using TPythonErrorHiliter::Prepare;
    };

    TCoreTestHome fHome;
    QString fOldHelperFolder;
    std::shared_ptr<TPythonErrorHiliter> fHandler;
    // A highlighter apart from fHandler, for passes that a test runs step by step.
    TDirectHiliter fDirect;
    QTemporaryDir fSpyDir;
};

TEST_F(PythonErrorHiliter, OnlyThePythonProfileHasTheHighlighter)
{
    ASSERT_NE(fHandler, nullptr);
    // Starts at 1 because the profile at index 0 is the one that must have the handler.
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
    // Columns and lines count from 1 here, so {1, 3} is the start of the line that MarkedLines
    // calls 2. The marker and the indicator are separate in Scintilla and both must be set.
    EXPECT_NE(memo.SendScintilla(SB::SCI_INDICATORVALUEAT, 9, memo.BytePosOfXY({1, 3})), 0);

    // The user fixes the line.
    memo.SetCaretXY({13, 3});
    // The line has 12 characters, so column 13 is its end and typing makes it "value = (1 +2)".
    QTest::keyClicks(&memo, "2)");
    Pass(memo);
    EXPECT_TRUE(MarkedLines(memo).isEmpty());
    EXPECT_EQ(memo.SendScintilla(SB::SCI_INDICATORVALUEAT, 9, memo.BytePosOfXY({1, 3})), 0);
}

// Valid code of about aBytes.
QByteArray ValidCode(qint64 aBytes)
{
    // Whole functions are added until the size is reached, so the result can exceed aBytes by less
    // than one function. The running number gives each function a name of its own.
    QByteArray code;
    for (int n = 0; code.size() < aBytes; ++n)
        code += "def f" + QByteArray::number(n) + "(a, b=2):\n    return [a * i for i in (a, b)]\n";
    return code;
}

TEST_F(PythonErrorHiliter, ATextTooLargeToCheckIsNeitherCopiedNorCheckedAndItsStatusSaysWhy)
{
    TCoreEditorControl& memo = Editor("big.py", "value = (1 +\n");
    TBufferPageEx* page = memo.UglyReferenceToBuffer_;
    Pass(memo);
    ASSERT_EQ(MarkedLines(memo), QList<int>({0}));
    EXPECT_EQ(page->StatusNote(), "");

    UseSpy();
    // Padding as long as the limit, added to the 13 bytes already there, takes the text just past
    // it. It is a comment on the line after the error, so the code's meaning stays the same and
    // size alone decides.
    const QByteArray padding(TPythonErrorHiliter::MaxCheckedBytes, '#');
    memo.SendScintilla(SB::SCI_APPENDTEXT, padding.size(), padding.constData());
    EXPECT_TRUE(Prepared(memo)->fText.isEmpty()) << "no copy of a text that is not checked";
    Pass(memo);
    EXPECT_TRUE(SpyRuns().isEmpty());
    EXPECT_TRUE(MarkedLines(memo).isEmpty()) << "marks of an earlier text are cleared";
    EXPECT_EQ(page->StatusNote(), "Error marks are off for this file: it is larger than 1 MB");

    // Back within the limit: checked again, the note gone.
    memo.SendScintilla(SB::SCI_DELETERANGE, memo.SendScintilla(SB::SCI_GETLENGTH) - padding.size(),
                       long(padding.size()));
    Pass(memo);
    // One run in total: the first pass came before the spy and the oversized one started no
    // interpreter.
    EXPECT_EQ(SpyRuns().size(), 1);
    EXPECT_EQ(MarkedLines(memo), QList<int>({0}));
    EXPECT_EQ(page->StatusNote(), "");
}

TEST_F(PythonErrorHiliter, ACheckNeedingMoreMemoryThanItsLimitLeavesNoMarksAndSaysWhy)
{
    // The error comes last, so the interpreter must take the whole text in before it finds it.
    TCoreEditorControl& memo =
        Editor("deep.py", QString::fromLatin1(ValidCode(200 * 1024) + "value = (1 +\n"));
    TBufferPageEx* page = memo.UglyReferenceToBuffer_;
    // The text ends in a newline, so the last line is empty and the faulty one is the line before
    // it.
    const int errorLine = memo.LineCount() - 2;
    bool switchedOff = false;
    TCustomErrorHilitingHandler::OnSwitchOff = [&switchedOff] { switchedOff = true; };
    // The callback refers to a local variable. The guard is declared after that variable and so
    // clears the callback first, also when an assertion leaves the test early.
    const auto restore = qScopeGuard([] {
        TPythonErrorHiliter::AddressSpaceLimit = 1024LL * 1024 * 1024;
        TCustomErrorHilitingHandler::OnSwitchOff = nullptr;
    });

    const struct
    {
        const char* Name;
        // In bytes. The second case checks the same text under the larger limit, which shows that
        // the limit caused the first result and that the note goes away again.
        qint64 Limit;
        QList<int> Marked;
        bool Noted;
    } cases[] = {
        // A limit the compiler's tree of this text does not fit in.
        {"bounded below the need", 32LL * 1024 * 1024, {}, true},
        {"the program's own limit", 1024LL * 1024 * 1024, {errorLine}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPythonErrorHiliter::AddressSpaceLimit = c.Limit;
        Pass(memo);
        EXPECT_EQ(MarkedLines(memo), c.Marked);
        EXPECT_EQ(page->StatusNote(), c.Noted ? TPythonErrorHiliter::OutOfMemoryNote() : "");
    }
    // Running out of memory is no failure of the highlighter: it stays on.
    EXPECT_FALSE(switchedOff);
}

TEST_F(PythonErrorHiliter, WithoutAnEnvironmentAPassClearsAndShowsNoOtherFilesErrors)
{
    TCoreEditorControl& first = Editor("first.py", "def f(:\n    pass\n");
    TCoreEditorControl& second = Editor("second.py", "x = 1\ny = ]\n");
    Pass(first);
    Pass(second);
    ASSERT_EQ(MarkedLines(first), QList<int>({0}));
    ASSERT_EQ(MarkedLines(second), QList<int>({1}));

    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    Pass(first);
    Pass(second);
    EXPECT_TRUE(MarkedLines(first).isEmpty());
    EXPECT_TRUE(MarkedLines(second).isEmpty());
}

TEST_F(PythonErrorHiliter, TheScriptReadsAPrivateDumpOfTheTextThatGoesWithThePass)
{
    UseSpy();
    TCoreEditorControl& memo = Editor("private.py", "secret = 1\n");
    Pass(memo);
    const QList<TSpyRun> runs = SpyRuns();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].Dump.startsWith(GetTempDirectory())) << qPrintable(runs[0].Dump);
    EXPECT_EQ(runs[0].Mode, "600");
    EXPECT_EQ(runs[0].Text, "secret = 1\n");
    // The dump is removed by the time the pass has been applied.
    EXPECT_FALSE(QFileInfo::exists(runs[0].Dump));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(GetTempDirectory()).constData(), &info), 0);
    // Neither the group nor others have any right to the folder, so the names of the dumps are
    // hidden as well as their text.
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(PythonErrorHiliter, ADumpThatCannotBeMadeAnewSkipsThePass)
{
    // Whatever is in the pass's place, the script must not read it: it may hold another text.
    const struct
    {
        const char* name;
        bool folder;
    } cases[] = {{"a folder", true}, {"a file with an error", false}};
    UseSpy();
    TCoreEditorControl& memo = Editor("fine.py", "x = 1\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Prepare has chosen the dump's name but not made the file, which leaves room to put
        // something else in its place.
        const auto request = Prepared(memo);
        ASSERT_FALSE(request->fDumpFile.isEmpty());
        if (c.folder) {
            ASSERT_TRUE(QDir().mkdir(request->fDumpFile));
        } else {
            QFile planted(request->fDumpFile);
            ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
            // The editor's text is valid and this one is not, so an error in the result would show
            // that the planted file was read.
            planted.write("x = (\n");
        }
        request->AddError("Earlier", "pass", 0, 1);
        fDirect.Analyse(*request);
        EXPECT_TRUE(request->fErrors.empty());
        EXPECT_TRUE(SpyRuns().isEmpty());
        // The pass must not delete what it did not make, so the test removes it itself.
        EXPECT_TRUE(QFileInfo::exists(request->fDumpFile));
        QFileInfo(request->fDumpFile).isDir() ? QDir().rmdir(request->fDumpFile)
                                              : QFile::remove(request->fDumpFile);
    }
}

TEST_F(PythonErrorHiliter, PassesRunningAtOnceEachReadTheirOwnText)
{
    TCoreEditorControl& first = Editor("first.py", "x = (\n");
    TCoreEditorControl& second = Editor("second.py", "a = 1\n\nb = ]\n");
    // The script runs one at a time, but the dumps are written side by side.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const auto one = Prepared(first);
        const auto two = Prepared(second);
        // Both threads use the same highlighter; what differs between the passes is held in their
        // requests.
        std::thread other([&] { fDirect.Analyse(*two); });
        fDirect.Analyse(*one);
        // Joined before the first assertion, because leaving the test with a joinable thread would
        // end the whole program.
        other.join();
        ASSERT_EQ(one->fErrors.size(), 1u);
        ASSERT_EQ(two->fErrors.size(), 1u);
        EXPECT_EQ(one->fErrors[0].Line, 0);
        EXPECT_EQ(two->fErrors[0].Line, 2);
        // Each let go of its copy of the text once it was written.
        EXPECT_TRUE(one->fText.isNull());
        EXPECT_TRUE(two->fText.isNull());
    }
}

TEST_F(PythonErrorHiliter, APassSupersededBeforeItStartsWritesNothingAndLetsGoOfTheText)
{
    UseSpy();
    TCoreEditorControl& memo = Editor("old.py", "x = (\n");
    const auto request = Prepared(memo);
    ASSERT_EQ(request->fText, "x = (\n");
    // Set after Prepare, as when a newer pass replaces one that is still waiting for its worker.
    request->Terminated = true;
    // Any file made in the private folder, even one removed again at once, is seen here.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    // The watch starts after Prepare, so it reports what Analyse does. IN_MOVED_TO also catches a
    // file that is made elsewhere and renamed into the folder.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(GetTempDirectory()).constData(),
                                  IN_CREATE | IN_MOVED_TO),
              0);
    fDirect.Analyse(*request);
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(request->fErrors.empty());
    EXPECT_TRUE(request->fText.isNull());
    EXPECT_TRUE(SpyRuns().isEmpty());
}

} // namespace
