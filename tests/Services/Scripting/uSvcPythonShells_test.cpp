// The Python shells as the user meets them: pages opened through the service, lines typed into
// the real console, the machine's Python behind the external shell and the embedded interpreter
// behind the internal one.
#include "../EditorTestSupport.h"

#include "Editor/CustomShell.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uSvcPythonShells.h"
#include "Utils/uPythonProcess.h"
#include "support/DebugTestSupport.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

// Opens shell pages through the editor service, types lines with simulated keys and compares the
// console's text afterwards. OpenShell and OpenExternal produce the page, Type sends a line and
// waits until the console is no longer busy, and InBothShells runs one check on the internal and
// then the external shell. Most expectations look at the end of the text or at the part after the
// last prompt, so cases in a table share one console and build on each other. The external
// interpreter starts with the first Enter, which is why several tests type an empty line first.
// Tests that need colours also install a data module and take it away before it is destroyed.
constexpr int kWait = 20000;

// The internal shell runs in the embedded interpreter, so SetUp insists that the scripting service
// has started before any page is opened.
class Shells : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        ASSERT_TRUE(PythonScriptingSupport->IsStarted());
    }

    // Returns null unless exactly one page was added and it is a shell page; callers assert on
    // that before they type. The focus is given to the console here, and the event loop runs once
    // so that it has taken effect.
    TShellPageBase* OpenShell(const QString& aName)
    {
        const int before = Host()->PageCount();
        EXPECT_TRUE(EditorService->Open(aName, TOpenOptions()));
        if (Host()->PageCount() != before + 1)
            return nullptr;
        auto* page = qobject_cast<TShellPageBase*>(Host()->ActivePage());
        if (page && page->Shell()) {
            page->Shell()->setFocus();
            QApplication::processEvents();
        }
        return page;
    }

    // The external shell on the machine's Python, on ports nobody else uses.
    TEmbeddedShellPage* OpenExternal()
    {
        PrepareMachinePythonDebugging();
        // The offset is subtracted so that the configured port plus ShellPortOffset gives the free
        // port just found.
        DebuggerService->DebuggerOptions()->Port = FreePortPair() - TDravoShell::ShellPortOffset;
        return qobject_cast<TEmbeddedShellPage*>(OpenShell(TPythonShellService::EmbeddedShellName));
    }

    // Runs aCheck on the internal shell's console, then on the external one's (on the machine's
    // Python).
    template <typename TCheck> void InBothShells(TCheck aCheck)
    {
        for (const bool external : {false, true}) {
            SCOPED_TRACE(external ? "external" : "internal");
            TShellPageBase* page =
                external ? OpenExternal() : OpenShell(TPythonShellService::InternalShellName);
            // This assertion leaves InBothShells itself, so if the internal shell does not open,
            // the external one is not tried.
            ASSERT_NE(page, nullptr);
            aCheck(page->Shell(), external);
        }
    }

    // Types the line into the console and presses Enter; returns once the console takes input
    // again.
    static void Type(TceCustomShell* aShell, const QString& aLine)
    {
        QTest::keyClicks(aShell, aLine);
        QTest::keyClick(aShell, Qt::Key_Return);
        // The condition is tested before any waiting, so a line that finished during the key press
        // returns at once; a longer one keeps the event loop running until Busy drops or the time
        // is up.
        EXPECT_TRUE(QTest::qWaitFor([aShell] { return !aShell->Busy; }, kWait));
    }

    // The console's text from the line after the last "# Initializing" (the external shell's
    // version greeting left out).
    static QString Transcript(TceCustomShell* aShell)
    {
        QString text = aShell->AllText();
        // The last occurrence counts, because a shell that was started again has printed this line
        // more than once.
        const qsizetype start = text.lastIndexOf("# Initializing shell process..\n");
        if (start >= 0) {
            text = text.mid(start);
            // The inner search finds the end of the first line, the outer one the end of the
            // greeting. Keeping the text from that line break on turns "# Initializing shell
            // process..\nPython 3\n>>> " into "# Initializing shell process..\n<version>\n>>> ".
            const qsizetype greetingEnd = text.indexOf('\n', text.indexOf('\n') + 1);
            text = "# Initializing shell process..\n<version>" + text.mid(greetingEnd);
        }
        return text;
    }
};

} // namespace

TEST_F(Shells, TheInternalShellRunsLinesBlocksAndErrorsAndSurvivesExit)
{
    TShellPageBase* page = OpenShell(TPythonShellService::InternalShellName);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Caption(), "Internal IDE Shell ;)");
    TceCustomShell* shell = page->Shell();
    ASSERT_TRUE(shell->hasFocus());
    // The cases run in order on one console. Shown starts right after the prompt, so it holds the
    // echo of the typed line, the output and the next prompt. It is empty for the traceback, which
    // is checked by its start and end only.
    const struct
    {
        const char* Label;
        QStringList Lines;
        QString Shown; // what the console shows after the first prompt of the case
    } cases[] = {
        {"an expression", {"6*7"}, "6*7\n42\n>>> "},
        {"an empty line without a block", {""}, "\n>>> "},
        {"a block ended by an empty line",
         {"def twice(x):", "return x * 2", "", "twice(21)"},
         "def twice(x):\n... return x * 2\n... \n>>> twice(21)\n42\n>>> "},
        {"escapes reach Python once",
         {R"(print("a\nb", '\\'))"},
         "print(\"a\\nb\", '\\\\')\na\nb \\\n>>> "},
        {"triple quotes and backslashes in a string",
         {R"(s = 'x"""y\\')", "s"},
         "s = 'x\"\"\"y\\\\'\n>>> s\n'x\"\"\"y\\\\'\n>>> "},
        {"a traceback", {"1/0"}, ""},
        {"exit() leaves the IDE up and the next line runs",
         {"exit(3)", "6*7"},
         "exit(3)\nSystemExit: 3\n>>> 6*7\n42\n>>> "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        // Four is the length of ">>> ". With start at the prompt's first character, start + 4 is
        // where the typed text will begin, so the later mid() leaves out everything from earlier
        // cases.
        const qsizetype start = shell->AllText().size() - 4;
        ASSERT_TRUE(shell->AllText().endsWith(">>> "));
        for (const QString& line : c.Lines) {
            // Indentation is the user's: the block's body is typed with it.
            Type(shell, line == "return x * 2" ? "    " + line : line);
        }
        const QString shown = shell->AllText().mid(start + 4);
        if (QString(c.Label) == "a traceback") {
            EXPECT_TRUE(shown.startsWith("1/0\nTraceback (most recent call last):\n"))
                << shown.toStdString();
            EXPECT_TRUE(shown.endsWith("ZeroDivisionError: division by zero\n>>> "))
                << shown.toStdString();
        } else {
            QString expected = c.Shown;
            // The table lists the body without its indentation, while the loop typed four spaces
            // before it. The continuation prompt's own space plus those four make the five spaces
            // expected here.
            expected.replace("... return", "...     return");
            EXPECT_EQ(shown, expected);
        }
    }
}

// Entering "a + 1" twice in a row leaves one history entry: the second Up already reaches "a = 1".
// A further Up stays on the oldest entry, and Down past the newest one brings back the half-typed
// line.
TEST_F(Shells, UpAndDownWalkTheLinesEntered)
{
    TShellPageBase* page = OpenShell(TPythonShellService::InternalShellName);
    ASSERT_NE(page, nullptr);
    TceCustomShell* shell = page->Shell();
    Type(shell, "a = 1");
    Type(shell, "a + 1");
    Type(shell, "a + 1");
    QTest::keyClicks(shell, "half-typ");
    // Lines count from 1, so LineCount() is the number of the last line, the one with the prompt.
    const auto caretLine = [shell] { return shell->LineText(shell->LineCount()); };
    const struct
    {
        Qt::Key Key;
        const char* Line;
    } steps[] = {{Qt::Key_Up, ">>> a + 1"},      {Qt::Key_Up, ">>> a = 1"},
                 {Qt::Key_Up, ">>> a = 1"},      {Qt::Key_Down, ">>> a + 1"},
                 {Qt::Key_Down, ">>> half-typ"}, {Qt::Key_Down, ">>> half-typ"}};
    for (const auto& step : steps) {
        QTest::keyClick(shell, step.Key);
        EXPECT_EQ(caretLine(), step.Line);
        // Columns count from 1 too, so the caret behind the last character is at size + 1.
        EXPECT_EQ(shell->CaretXY().x(), caretLine().size() + 1);
    }
    // Here the half-typed line is showing again, so one Up recalls "a + 1". Enter runs the
    // recalled text, and a is still 1, which gives 2.
    QTest::keyClick(shell, Qt::Key_Up);
    QTest::keyClick(shell, Qt::Key_Return);
    EXPECT_TRUE(shell->AllText().endsWith(">>> a + 1\n2\n>>> "));
}

TEST_F(Shells, TheExternalShellStartsOnTheFirstLineAndRunsBlocksErrorsAndBadOutput)
{
    TEmbeddedShellPage* page = OpenExternal();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Caption(), "Shell");
    TceCustomShell* shell = page->Shell();
    // The first Enter starts the interpreter even when the line is empty; its start message and
    // greeting come before the prompt, and later cases begin behind them.
    Type(shell, "");
    EXPECT_EQ(Transcript(shell), "# Initializing shell process..\n<version>\n>>> ");
    // Unlike the internal shell, this console shows ">>> " on the lines of a block as well. A
    // block gives no output until an empty line or the next statement closes it. The two cases
    // with an empty Shown are checked separately below.
    const struct
    {
        const char* Label;
        QStringList Lines;
        QString Shown;
    } cases[] = {
        {"an expression", {"6*7"}, "6*7\n42\n>>> "},
        {"a block closed by the next statement",
         {"def twice(x):", "    return x * 2", "twice(21)"},
         "def twice(x):\n>>>     return x * 2\n>>> twice(21)\n42\n>>> "},
        {"a block closed by an empty line",
         {"for i in range(2):", "    print(i)", ""},
         "for i in range(2):\n>>>     print(i)\n>>> \n0\n1\n>>> "},
        {"empty lines after a statement", {"", ""}, "\n>>> \n>>> "},
        {"input() meets the end of its input", {"input('name? ')"}, ""},
        {"bytes that are not UTF-8",
         {R"(print(b'caf\xe9'.decode('utf-8', 'surrogateescape')))"},
         "print(b'caf\\xe9'.decode('utf-8', 'surrogateescape'))\ncaf\\udce9\n>>> "},
        {"a line of a megabyte is cut", {"print('x' * 2**20)"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        const qsizetype start = shell->AllText().size() - 4;
        for (const QString& line : c.Lines)
            Type(shell, line);
        const QString shown = shell->AllText().mid(start + 4);
        if (QString(c.Label).startsWith("input")) {
            EXPECT_TRUE(shown.contains("EOFError")) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith("\n>>> "));
        } else if (QString(c.Label).startsWith("a line of")) {
            // 2**20 is 1048576 characters. The console keeps the first MaxLineLength of them and
            // states how many it dropped; with a limit of 1000 that would be 1047576.
            const QString expected = "print('x' * 2**20)\n" + QString(shell->MaxLineLength, 'x') +
                                     QStringLiteral(" ... [%1 more characters]\n>>> ")
                                         .arg((1 << 20) - shell->MaxLineLength);
            EXPECT_EQ(shown, expected);
        } else {
            EXPECT_EQ(shown, c.Shown);
        }
    }
}

// Expression statements show their values as in any interactive Python, in loops too, None
// never; a display hook the user sets sees every value, None included, until it is put back.
TEST_F(Shells, ExpressionValuesShowInLoopsAndTheUsersOwnDisplayHookStaysInBothShells)
{
    InBothShells([&](TceCustomShell* shell, bool external) {
        // The external interpreter is started first, so its greeting is out of the way before the
        // endings are compared.
        if (external)
            Type(shell, "");
        // The order matters: the hook set in the third case is still in place for the fourth, and
        // the fifth puts the standard one back. Endings of loops begin with a space because the
        // line before is "... " in the internal shell and ">>> " in the external one, and the
        // space is what both share.
        const struct
        {
            QStringList Lines;
            QString Ends; // how the console's text ends then
        } cases[] = {
            {{"for i in range(3): i", ""}, " \n0\n1\n2\n>>> "},
            {{"None"}, ">>> None\n>>> "},
            {{"import sys; sys.displayhook = lambda v: print('hook', v)", "5"},
             "v)\n>>> 5\nhook 5\n>>> "},
            {{"for i in range(2): None", ""}, " \nhook None\nhook None\n>>> "},
            // The value shown is the last value (builtins._: a test before may have bound "_"
            // in the shared "__main__").
            {{"sys.displayhook = sys.__displayhook__", "7", "import builtins", "builtins._"},
             "__\n>>> 7\n7\n>>> import builtins\n>>> builtins._\n7\n>>> "},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Lines.join(" / ").toStdString());
            for (const QString& line : c.Lines)
                Type(shell, line);
            EXPECT_TRUE(shell->AllText().endsWith(c.Ends))
                << shell->AllText().right(120).toStdString();
        }
    });
}

// The endless loop is a compound statement, so its own line only opens a block; the empty line
// typed afterwards runs it. The interrupt therefore has to be scheduled before that empty line.
TEST_F(Shells, CtrlCInterruptsARunningLineAndTheShellGoesOnInBothShells)
{
    InBothShells([&](TceCustomShell* shell, bool /*external*/) {
        Type(shell, "n = 5");
        Type(shell, "while True: n += 1");
        // Ctrl+C only once the loop runs: the console is busy and the interpreter is in the
        // loop.
        QTimer::singleShot(500, shell, [shell] {
            EXPECT_TRUE(shell->Busy);
            QTest::keyClick(shell, Qt::Key_C, Qt::ControlModifier);
        });
        // Returns only once the loop has been broken, since Type waits for Busy to drop. Without
        // the timer set above, nothing would end it before the time limit.
        Type(shell, "");
        EXPECT_TRUE(shell->AllText().endsWith("KeyboardInterrupt\n>>> "))
            << shell->AllText().right(200).toStdString();
        // True shows two things: the loop had really been counting, and the variables survived the
        // interrupt.
        Type(shell, "n > 5");
        EXPECT_TRUE(shell->AllText().endsWith(">>> n > 5\nTrue\n>>> "));
    });
}

TEST_F(Shells, AnInterpreterKilledFromOutsideIsSaidAndTheNextEnterStartsAnother)
{
    TEmbeddedShellPage* page = OpenExternal();
    ASSERT_NE(page, nullptr);
    TceCustomShell* shell = page->Shell();
    // Starts the interpreter and leaves a variable in it, by which the last step tells the old
    // process from the new one.
    Type(shell, "x = 1");
    const qint64 pid = page->Dravo()->ProcessId();
    // Must hold before the signal is sent: kill() with pid 0 or a negative one addresses whole
    // process groups, the test's own among them.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    // The end of the process is noticed through the event loop, so the text can be compared only
    // after the connection is reported closed.
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->Dravo()->IsConnected(); }, kWait));
    // Said at once, and no prompt: nothing would take the line.
    EXPECT_TRUE(
        shell->AllText().endsWith(">>> \n# Shell process is dead! Will start a new shell..\n"))
        << shell->AllText().right(200).toStdString();
    Type(shell, "");
    EXPECT_TRUE(shell->AllText().endsWith(">>> "));
    // The variable was set in the killed process; False proves that a fresh interpreter answers.
    Type(shell, "'x' in globals()");
    EXPECT_TRUE(shell->AllText().endsWith(">>> 'x' in globals()\nFalse\n>>> "));
}

TEST_F(Shells, AMillionLinesKeepTheLastOnesAndTheShellAnswersAfterwardsInBothShells)
{
    InBothShells([&](TceCustomShell* shell, bool /*external*/) {
        // A low limit makes the million printed lines overflow it many times over while they
        // arrive.
        shell->MaxLines = 1000;
        Type(shell, "for i in range(10**6): print(i)");
        // Closes the block, so the whole loop runs inside this call.
        Type(shell, "");
        // A thousand kept lines, and one more for the prompt that follows them.
        EXPECT_LE(shell->LineCount(), 1001);
        EXPECT_TRUE(shell->AllText().endsWith("\n999998\n999999\n>>> "))
            << shell->AllText().right(300).toStdString();
        Type(shell, "6*7");
        EXPECT_TRUE(shell->AllText().endsWith(">>> 6*7\n42\n>>> "));
    });
}

TEST_F(Shells, WhatALinePrintsShowsWhileItRunsInBothShells)
{
    InBothShells([&](TceCustomShell* shell, bool /*external*/) {
        QTemporaryDir folder;
        // Only the path is made here; the file itself must not exist until the timer has seen the
        // output.
        const QString go = folder.filePath("go");
        Type(shell, "import os, time");
        // The line waits (at most half a minute) for a file that appears only once its first
        // output is shown.
        bool shownWhileRunning = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The line breaks around the word matter: the echoed command contains 'started' as
            // well, but only the output has it on a line of its own.
            if (!shell->AllText().contains("\nstarted\n"))
                return;
            // Busy is read before the file is created, because the file is what lets the running
            // line finish.
            shownWhileRunning = shell->Busy;
            QFile(go).open(QIODevice::WriteOnly);
            watch.stop();
        });
        watch.start();
        // The doubled backslash leaves \n for Python, so exec receives a loop of several lines
        // while the console gets a single one. 'done' is printed only after that loop has ended.
        Type(shell,
             QStringLiteral("print('started'); exec(\"for _ in range(6000):\\n if "
                            "os.path.exists(r'%1'): break\\n time.sleep(0.005)\"); print('done')")
                 .arg(go));
        EXPECT_TRUE(shownWhileRunning);
        EXPECT_TRUE(shell->AllText().endsWith("\nstarted\ndone\n>>> "))
            << shell->AllText().right(200).toStdString();
    });
}

TEST_F(Shells, OnlyPromptLinesAreColouredAsPythonAlsoOnceOldLinesAreDropped)
{
    // The consoles take their lexer from the editor data module, which this fixture lacks.
    TCoreEditorDataModule dataModule;
    // The global points at a local object, so it has to be reset before this function's locals go.
    CoreEditorDataModule = &dataModule;
    TShellPageBase* page = OpenShell(TPythonShellService::InternalShellName);
    // Declared after the data module and therefore run before its destructor: the page is closed
    // and the events settled while the lexer's source still exists, and then the global is
    // cleared. It also runs when an assertion leaves the test early.
    const auto closed = qScopeGuard([this, page] {
        if (page)
            Host()->ClosePage(page, false, true);
        Settle();
        CoreEditorDataModule = nullptr;
    });
    ASSERT_NE(page, nullptr);
    TceCustomShell* shell = page->Shell();
    ASSERT_NE(shell->lexer(), nullptr);
    shell->MaxLines = 40;
    // Takes a line and a column counted from 1, whereas Scintilla counts both lines and positions
    // from 0. Column 5 is the character right after ">>> ". The offset is in bytes, which equals
    // columns for the ASCII text used here. Scintilla styles lazily, so the whole text is coloured
    // before the style is read.
    const auto styleAt = [shell](int aLine, int aColumn) {
        const long pos = shell->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, aLine - 1);
        shell->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
        return shell->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos + aColumn - 1);
    };
    // Searches from the end because each round prints the same lines again; the newest must be
    // found. Line numbers start at 1, so 0 can stand for not found.
    const auto lineOf = [shell](const QString& aText) {
        for (int line = shell->LineCount(); line >= 1; --line)
            if (shell->LineText(line) == aText)
                return line;
        return 0;
    };
    // A round adds 32 lines: the command, one line of text and 30 numbers. The first leaves 33
    // with the new prompt, and the second passes the limit of 40, so from then on old lines are
    // dropped above the ones examined.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Output that reads as code, then enough lines to drop the oldest ones.
        Type(shell, "print('if None: pass'); print('\\n'.join(map(str, range(30))))");
        const int command =
            lineOf(">>> print('if None: pass'); print('\\n'.join(map(str, range(30))))");
        const int output = lineOf("if None: pass");
        ASSERT_GT(command, 0);
        ASSERT_EQ(output, command + 1);
        // "print" on the prompt line and "if" in the output: builtin and plain text.
        EXPECT_NE(styleAt(command, 5), styleAt(output, 1));
        // Columns 1 and 4 are the starts of "if" and "None", both keywords in Python; the next
        // check adds a number on the line below. One style for all three means the output was not
        // read as code.
        EXPECT_EQ(styleAt(output, 1), styleAt(output, 4));
        EXPECT_EQ(styleAt(output, 1), styleAt(output + 1, 1));
        // Columns 5 and 9 are the first and last letters of "print", so the whole word has one
        // style.
        EXPECT_EQ(styleAt(command, 5), styleAt(command, 9));
        // The cap holds the output; the prompt comes after it.
        EXPECT_LE(shell->LineCount(), 41);
    }
}

// WCAG contrast ratio of two colours.
static double Contrast(const QColor& aOne, const QColor& aOther)
{
    // Relative luminance: each channel is made linear from its sRGB value between 0 and 1, then
    // weighted, with green counting most. Black gives 0 and white gives 1.
    const auto luminance = [](const QColor& aColour) {
        const auto channel = [](double aValue) {
            return aValue <= 0.03928 ? aValue / 12.92 : std::pow((aValue + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(aColour.redF()) + 0.7152 * channel(aColour.greenF()) +
               0.0722 * channel(aColour.blueF());
    };
    const double a = luminance(aOne);
    const double b = luminance(aOther);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black on
    // white gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TEST_F(Shells, EveryCharacterOfTheConsoleIsReadableInTheLightAndTheDarkTheme)
{
    TCoreEditorDataModule dataModule;
    CoreEditorDataModule = &dataModule;
    // The two themes the program comes with.
    TIDEThemes* themes = AppOptions->Themes();
    // The themes belong to the program's options, not to this test, so the current one is
    // remembered and set again by the guard below.
    TIDETheme* before = themes->CurrentTheme();
    const auto load = [themes](const char* aName) {
        TIDETheme* theme = themes->Add();
        theme->SetFullyLoaded(true);
        theme->LoadFromFile(
            QStringLiteral(VELMOR_BUILD_ROOT "/default_settings/themes/%1.theme.json").arg(aName));
        return theme;
    };
    TIDETheme* light = load("default theme");
    TIDETheme* dark = load("dark");
    TShellPageBase* page = OpenShell(TPythonShellService::InternalShellName);
    // Restores the theme and closes the page before the local data module is destroyed, also when
    // an assertion ends the test early.
    const auto closed = qScopeGuard([this, page, themes, before] {
        themes->SetCurrentTheme(before);
        if (page)
            Host()->ClosePage(page, false, true);
        Settle();
        CoreEditorDataModule = nullptr;
    });
    ASSERT_NE(page, nullptr);
    TceCustomShell* shell = page->Shell();
    // Prompts, keywords, builtins, strings, numbers, comments, output and a traceback.
    for (const char* line : {"def f(n):", "    return 'text' + str(n)  # a comment", "",
                             "print(f(3), [1, 2.5], {'a': None})", "1/0"})
        Type(shell, line);
    using SB = QsciScintillaBase;
    // Scintilla packs a colour with red in the lowest byte: 0x0066FF is red 255, green 102, blue
    // 0.
    const auto colour = [](long aBgr) {
        return QColor(int(aBgr & 0xFF), int(aBgr >> 8 & 0xFF), int(aBgr >> 16 & 0xFF));
    };
    for (TIDETheme* theme : {light, dark}) {
        SCOPED_TRACE(theme == dark ? "dark" : "light");
        themes->SetCurrentTheme(theme);
        QApplication::processEvents();
        // Styles the whole text under the theme just set, so the loop below does not read styles
        // of text that was never coloured.
        shell->SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
        const QColor paper = colour(shell->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_DEFAULT));
        // Lightness runs from 0 to 255, so below 128 counts as a dark background. This shows that
        // the theme really reached the console before single colours are judged.
        EXPECT_EQ(paper.lightness() < 128, theme == dark);
        const long length = shell->SendScintilla(SB::SCI_GETLENGTH);
        // Colours belong to styles, not to characters, so each style is checked once, at the first
        // place where the text uses it. Styles the text never uses are not looked at.
        QSet<long> seen;
        for (long at = 0; at < length; ++at) {
            const long style = shell->SendScintilla(SB::SCI_GETSTYLEAT, at);
            if (seen.contains(style))
                continue;
            seen.insert(style);
            const QColor ink = colour(shell->SendScintilla(SB::SCI_STYLEGETFORE, style));
            const QColor back = colour(shell->SendScintilla(SB::SCI_STYLEGETBACK, style));
            // The light theme's keywords, orange on white as in the editor, are the least.
            EXPECT_GE(Contrast(ink, back), 2.5)
                << "style " << style << " at " << at << ": " << ink.name().toStdString() << " on "
                << back.name().toStdString();
            EXPECT_EQ(back.lightness() < 128, theme == dark) << "style " << style;
        }
        // Text in a single style would meet the contrast check too; at least four styles prove
        // that the lexer coloured the lines.
        EXPECT_GT(seen.size(), 3);
    }
}

TEST_F(Shells, WithoutAnEnvironmentTheShellSaysSoAndPromptsAgain)
{
    // With no environment there is no interpreter to start. The service says it cannot open the
    // shell, yet opening it by name still gives a page, and that page explains itself when a line
    // is entered.
    PythonEnvironmentService->SetCurrentEnvironment(nullptr);
    EXPECT_FALSE(PythonShellService->CanOpenEmbeddedShell());
    auto* page =
        qobject_cast<TEmbeddedShellPage*>(OpenShell(TPythonShellService::EmbeddedShellName));
    ASSERT_NE(page, nullptr);
    Type(page->Shell(), "1");
    // The typed line is echoed but not run: no value follows, only the message and a new prompt.
    EXPECT_EQ(page->Shell()->AllText(),
              ">>> 1\n# Initializing shell process..\n# Don't know what Python Environment to "
              "work with! Please set a Python Environment.\n>>> ");
}

TEST_F(Shells, ClosingAShellWhoseLineRunsEndsItsInterpreter)
{
    TEmbeddedShellPage* page = OpenExternal();
    ASSERT_NE(page, nullptr);
    TceCustomShell* shell = page->Shell();
    // Starts the interpreter, so that there is a process whose number can be noted.
    Type(shell, "");
    const qint64 pid = page->Dravo()->ProcessId();
    ASSERT_GT(pid, 0);
    // Turns null by itself when the page is deleted, so it can be asked after the plain pointer no
    // longer may be.
    QPointer<TEmbeddedShellPage> watched(page);
    // Armed before the line is entered, so the close falls into the sixty seconds of sleep.
    QTimer::singleShot(300, [this, page] { Host()->ClosePage(page, false, true); });
    // Typed by hand instead of through Type, which would go on asking the console for Busy after
    // the page holding it had been closed.
    QTest::keyClicks(shell, "import time; time.sleep(60)");
    QTest::keyClick(shell, Qt::Key_Return);
    Settle();
    // Signal 0 delivers nothing and only tells whether the process can be signalled. An ended
    // child still counts until it is reaped, hence the waiting.
    EXPECT_TRUE(watched.isNull());
    // The process is gone (reaped or a zombie about to be): it no longer takes signals.
    EXPECT_TRUE(QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) != 0; }, kWait));
}
