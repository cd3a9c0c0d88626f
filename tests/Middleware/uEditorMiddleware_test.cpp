// The editor middleware with the real editor service, its pages and editors: typing and the
// pause after it, gutter clicks, the Python block ends, the current block, themes and the
// completion popup.
#include "Services/EditorTestSupport.h"

#include "Debugger/uBreakPoints.h"
#include "Debugger/uSvcDebugger.h"
#include "Editor/CommonOptions.h"
#include "Editor/ScrollMarksWindow.h"
#include "Editor/SearchFunctionality.h"
#include "Editor/ThemeStyle.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Editor/uLanguageProfiles.h"
#include "Middleware/AutoCompletePopup.h"
#include "Middleware/uCompletionFramework.h"
#include "Middleware/uEditorMiddleware.h"
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"
#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"

#include <QScopeGuard>
#include <QTest>

#include <atomic>

namespace {

using SB = QsciScintillaBase;

// Records the editors error highlighting is started for, and the text each pass takes; finds no
// errors.
class TRecordingErrorHiliter : public TCustomErrorHilitingHandler
{
public:
    // Guarded pointers: an entry turns null when its editor is destroyed, so a test may keep the
    // list past the closing of a page.
    QList<QPointer<TCoreEditorControl>> Memos;
    // Each entry shares its buffer with the array it was copied from, because QByteArray copies
    // are shallow. Tests can therefore compare addresses as well as contents.
    QList<QByteArray> Texts;

protected:
    // Everything is recorded here, while the request's editor can be read. Analyse stays empty, so
    // a pass ends without errors to show.
    void Prepare(TErrorHilitingRequest& aRequest) override
    {
        Memos << aRequest.fMemo;
        Texts << aRequest.fMemo->AllBytes();
    }
    void Analyse(TErrorHilitingRequest&) override {}
};

// Offers one snippet trigger.
class TSnippetCompletion : public TCustomCodeCompletionHandler
{
public:
    // Atomic, so a test can poll it from its own thread whichever thread Compute runs on.
    std::atomic<bool> Done{false};

protected:
    void Compute(TCodeCompletionRequest& aRequest) override
    {
        TceCodeCompletionResultItem* item = aRequest.Results.Add();
        item->DisplayName = "ifmain";
        item->CompletionTypeStr = "snippet";
        PumpResults(aRequest);
        // Set after the results are pumped: a test that sees true knows they have been handed on
        // and has only the pending events left to process.
        Done = true;
    }
};

// Expands every template to itself; the Python expander is the scripting layer's.
class TVerbatimExpander : public ISnippetExpander
{
public:
    // Returning true reports success. The text passes through unchanged, so the inserted snippet
    // can be compared with its template character for character.
    bool ExpandSnippet(const QString& aTemplate, TSnippetExpansion& aResult) override
    {
        aResult.Text = aTemplate;
        return true;
    }
};

// Runs the middleware inside the real service. The helpers use two ways of counting lines: caret
// points are (column, line) from 1, as are breakpoint lines, while PosOfLine and the block checks
// count from 0.
class EditorMiddleware : public EditorFixture
{
protected:
    // The order matters. The base fixture provides the services, the data module must be published
    // before ApplicationLoaded runs, and the recording handler goes in last, once the languages
    // and the middleware can be reached.
    void SetUp() override
    {
        EditorFixture::SetUp();
        fDataModule = std::make_unique<TCoreEditorDataModule>();
        CoreEditorDataModule = fDataModule.get();
        EditorService->ApplicationLoaded();
        ASSERT_NE(Middleware, nullptr);
        Python()->ErrorHilitingHandler = fHiliter;
    }

    // The base fixture takes its services down first, while the data module is still alive. The
    // global pointer is cleared next, and the module itself goes when the fixture object is
    // destroyed.
    void TearDown() override
    {
        EditorFixture::TearDown();
        CoreEditorDataModule = nullptr;
    }

    // The profile is looked up by file name, and no x.py is created for it. Tests that change its
    // handlers change them for all Python pages of that test.
    TLanguageProfile* Python() const
    {
        return EditorService->Languages()->FindForFile(dir.filePath("x.py"));
    }
    // Returns the shared options themselves, not a copy. The tests call Middleware->Apply() after
    // a change to bring it to the open editors.
    TceCommonOptions& Options() const { return *AppOptions->EditorOptions()->CommonMemoOptions(); }
    // Opening a file that already has a page brings that page forward, which is how tests switch
    // between editors. The focus is set explicitly because the key events are meant for this
    // editor.
    void Show(TBufferPage* aPage)
    {
        EditorService->Open(aPage->FileName(), TOpenOptions());
        aPage->Memo()->setFocus();
        QApplication::processEvents();
    }
    // The editor reports a caret move when it updates its view.
    static void MoveCaret(TCoreEditorControl* aMemo, QPoint aCaret)
    {
        aMemo->SetCaretXY(aCaret);
        // repaint() paints at once instead of queueing an update, so the caret report has happened
        // by the time the caller checks the marks.
        aMemo->viewport()->repaint();
        QApplication::processEvents();
    }
    // Shows the page and types into its editor as the user does.
    void Type(TBufferPage* aPage, const QString& aText)
    {
        // The caret is left where it stands, so a test that needs the text in a certain place
        // moves the caret before calling this.
        Show(aPage);
        QTest::keyClicks(aPage->Memo(), aText);
        QApplication::processEvents();
    }
    // Waits out the pause after typing.
    static void WaitForIdle() { QTest::qWait(TceMiddleware::IdleInterval + 300); }

    // A position is a byte offset. The indicator's value there is zero where the block mark is
    // absent, and any other value counts as marked.
    static bool BlockMarkAt(TCoreEditorControl* aMemo, long aPos)
    {
        return aMemo->SendScintilla(
                   SB::SCI_INDICATORVALUEAT,
                   static_cast<unsigned long>(TceMiddleware::IndicatorCurrentBlock), aPos) != 0;
    }
    // Checks each byte position in turn, so a stray mark outside the lines a test looks at is
    // found too. An empty text gives false.
    static bool AnyBlockMark(TCoreEditorControl* aMemo)
    {
        const long length = aMemo->SendScintilla(SB::SCI_GETLENGTH);
        for (long pos = 0; pos < length; ++pos)
            if (BlockMarkAt(aMemo, pos))
                return true;
        return false;
    }
    // The line counts from 1 and the file name must match exactly. A breakpoint on the same line
    // of another file does not count.
    static bool HasBreakPoint(const QString& aFileName, int aLine)
    {
        TBreakPoints* list = DebuggerService->BreakPoints();
        for (int i = 0; i < list->Count(); ++i)
            if (list->GetBreakpoint(i)->FileName == aFileName &&
                list->GetBreakpoint(i)->LineNo == aLine)
                return true;
        return false;
    }
    // The line counts from 0, so the line that a caret point calls 5 is 4 here.
    static long PosOfLine(TCoreEditorControl* aMemo, int aLine)
    {
        return aMemo->SendScintilla(SB::SCI_POSITIONFROMLINE, static_cast<long>(aLine));
    }

    // Owns the module that the global CoreEditorDataModule points to, so the global must not be
    // used once the fixture is gone.
    std::unique_ptr<TCoreEditorDataModule> fDataModule;
    // Shared with the Python profile. Each test gets a fixture object of its own, so the records
    // start empty.
    std::shared_ptr<TRecordingErrorHiliter> fHiliter = std::make_shared<TRecordingErrorHiliter>();
};

// The second editor is typed into before the first one's pause has run out. There is one idle
// target, so the later editor replaces the earlier one and a single step runs.
TEST_F(EditorMiddleware, TypingInTwoEditorsInTurnGivesOnlyTheLastTheIdleStep)
{
    TBufferPage* a = OpenFile("a.py", "x = 1\n");
    TBufferPage* b = OpenFile("b.py", "y = 2\n");
    // Drops what opening the two files logged, so the counts below cover the typing alone.
    events.Log.clear();
    Type(a, "ab");
    Type(b, "cd");
    EXPECT_EQ(Middleware->IdleTarget(), b->Memo());
    // Every change reaches the page's master at once, so the tabs show the edit.
    EXPECT_TRUE(events.Log.contains("eetDocumentModified a.py"));
    EXPECT_TRUE(events.Log.contains("eetDocumentModified b.py"));
    EXPECT_FALSE(events.Log.contains("code: HandleBufferIdleAfterModify"));
    // The wait keeps the event loop running, which the timer needs to fire, and lasts 300 ms
    // longer than the interval.
    WaitForIdle();
    ASSERT_EQ(fHiliter->Memos.size(), 1);
    EXPECT_EQ(fHiliter->Memos[0], b->Memo());
    EXPECT_EQ(events.Log.count("code: HandleBufferIdleAfterModify"), 1);
    // The target is let go once its step has run, so a later pause cannot repeat the work for an
    // editor that has not changed since.
    EXPECT_EQ(Middleware->IdleTarget(), nullptr);
}

TEST_F(EditorMiddleware, TheErrorPassAndTheOutlineTakeOneCopyOfTheTextAfterAPause)
{
    // A big text's copy goes into memory a worker made ready first.
    const struct
    {
        const char* name;
        // Each generated line is 18 bytes: 6 for "value_", 7 digits and 5 for " = 1" with its line
        // end. Dividing the limit by 16 thus gives a text about an eighth larger than
        // PreparedCopyBytes.
        qsizetype lines;
    } cases[] = {{"small", 3}, {"big", TceMiddleware::PreparedCopyBytes / 16 + 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text;
        // The padding to seven digits keeps the lines equally long, which the size reckoning above
        // depends on.
        for (qsizetype i = 0; i < c.lines; ++i)
            text += "value_" + QByteArray::number(i).rightJustified(7, '0') + " = 1\n";
        TBufferPage* page = OpenFile(QString("%1.py").arg(c.name), text);
        QList<QByteArray> outlineTexts;
        CodeService->CallHook = [&](const QString& aCall, TBufferPage* aBuffer) {
            // What the outline's parse takes, at the moment it takes it.
            if (aCall == "HandleBufferIdleAfterModify" && aBuffer == page)
                outlineTexts << aBuffer->Memo()->AllBytes();
        };
        // Leaves only the passes of this case, so the count of one below holds for the second case
        // as well.
        fHiliter->Texts.clear();
        Show(page);
        // Moves the caret to the end so that the typed text is appended; the expected text is
        // simply the original plus "x = 2".
        page->Memo()->SendScintilla(SB::SCI_DOCUMENTEND);
        QTest::keyClicks(page->Memo(), "x = 2");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !outlineTexts.isEmpty(); }, 5000));
        ASSERT_EQ(fHiliter->Texts.size(), 1);
        ASSERT_EQ(outlineTexts.size(), 1);
        EXPECT_EQ(fHiliter->Texts[0], text + "x = 2");
        // Compares addresses, not bytes: equal contents would also come from two separate copies.
        // Both lists still hold the buffer, so its memory cannot be reused and the next comparison
        // with a fresh copy is meaningful.
        EXPECT_EQ(outlineTexts[0].constData(), fHiliter->Texts[0].constData());
        // Once the pause's work is done, the editor holds no copy of its own.
        EXPECT_NE(page->Memo()->AllBytes().constData(), outlineTexts[0].constData());
    }
}

// Switching the error highlighting off must not take the outline with it. The two share one idle
// step, and the announcement is what the outline works from.
TEST_F(EditorMiddleware, AfterAFailedErrorPassTheIdleStepOnlyAnnouncesThePause)
{
    TBufferPage* a = OpenFile("a.py", "x = 1\n");
    ASSERT_TRUE(TCustomErrorHilitingHandler::OnSwitchOff);
    // Calls the switch-off callback directly, in place of a pass that really fails. The check
    // before it shows that a callback is installed.
    TCustomErrorHilitingHandler::OnSwitchOff();
    events.Log.clear();
    Type(a, "z");
    WaitForIdle();
    EXPECT_TRUE(fHiliter->Memos.isEmpty());
    EXPECT_EQ(events.Log.count("code: HandleBufferIdleAfterModify"), 1);
}

TEST_F(EditorMiddleware, LoadingAFileRaisesNothingAndStartsNoTimer)
{
    events.Log.clear();
    TBufferPage* page = OpenFile("a.py", "def f():\n    return 1\n");
    EXPECT_FALSE(events.Log.contains("eetDocumentModified a.py"));
    // Loading puts text into the editor just as typing does, but it must not count as an edit: an
    // idle timer here would start work for a file nobody has touched.
    EXPECT_FALSE(Middleware->IdleTimerActive());
    EXPECT_FALSE(page->GetModified());
    // The editor must be registered even though nothing was announced, because later theme and
    // option changes have to reach it.
    EXPECT_TRUE(Middleware->Memos().contains(page->Memo()));
}

TEST_F(EditorMiddleware, ClosingTheTargetBeforeTheTimerFiresLeavesTheStepWithNothingToDo)
{
    TBufferPage* a = OpenFile("a.py", "x = 1\n");
    Type(a, "q");
    ASSERT_TRUE(Middleware->IdleTimerActive());
    QPointer<TCoreEditorControl> memo = a->Memo();
    // Clears the modified flag so that the close has no unsaved edit to deal with.
    a->SetModified(false);
    EditorService->CloseActivePage();
    Settle();
    // Proves that the editor is destroyed and not merely hidden. Without this the rest of the test
    // would say nothing about a target that has gone.
    ASSERT_TRUE(memo.isNull());
    EXPECT_FALSE(Middleware->Memos().contains(nullptr));
    // The log is cleared after the close, so anything found below comes from the timer.
    events.Log.clear();
    WaitForIdle();
    EXPECT_TRUE(fHiliter->Memos.isEmpty());
    EXPECT_FALSE(events.Log.contains("code: HandleBufferIdleAfterModify"));
}

// The cases run on one page, and the breakpoint's state carries over from one to the next: the
// first click sets it and the others must leave it set.
TEST_F(EditorMiddleware, OnlyAPlainLeftClickInTheGutterTogglesABreakpoint)
{
    const struct
    {
        const char* name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool doubleClick;
        bool toggles;
    } cases[] = {
        {"plain left click", Qt::LeftButton, Qt::NoModifier, false, true},
        {"Ctrl+click", Qt::LeftButton, Qt::ControlModifier, false, false},
        {"Shift+click", Qt::LeftButton, Qt::ShiftModifier, false, false},
        {"right click", Qt::RightButton, Qt::NoModifier, false, false},
        {"double click", Qt::LeftButton, Qt::NoModifier, true, false},
    };
    TBufferPage* page = OpenFile("a.py", "a = 1\nb = 2\nc = 3\n");
    TCoreEditorControl* memo = page->Memo();
    TBreakPoints* breakPoints = DebuggerService->BreakPoints();
    ASSERT_NE(breakPoints, nullptr);
    const int height = static_cast<int>(memo->SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
    // Five pixels from the left edge lies in the gutter, and one and a half line heights down is
    // the middle of the second line.
    const QPoint secondLine(5, height + height / 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList operations;
        memo->OnGutterOperation = [&](QObject*, int line, Qt::MouseButton button,
                                      Qt::KeyboardModifiers, bool) {
            operations << QString("%1 %2").arg(line).arg(button);
        };
        const bool before = HasBreakPoint(page->FileName(), 2);
        if (c.doubleClick)
            QTest::mouseDClick(memo->viewport(), c.button, c.modifiers, secondLine);
        else
            QTest::mouseClick(memo->viewport(), c.button, c.modifiers, secondLine);
        // Shows that the click reached the gutter. Otherwise a case that expects no toggle would
        // also pass when the click had missed.
        EXPECT_FALSE(operations.isEmpty());
        EXPECT_TRUE(operations.contains(QString("2 %1").arg(c.button)));
        // Expects a change exactly when the case toggles. Plain click: before is false and toggles
        // is true, so the breakpoint must exist. Ctrl+click after it: before is true and toggles
        // is false, so it must still exist.
        EXPECT_EQ(HasBreakPoint(page->FileName(), 2), before != c.toggles);
        EXPECT_FALSE(HasBreakPoint(page->FileName(), 1));
    }
}

TEST_F(EditorMiddleware, PythonBlocksEndAtTheFirstCodeLineIndentedLikeTheirHeader)
{
    TSyntAnalyzer* python = fDataModule->SyntaxManager1->FindAnalyzer("Python");
    ASSERT_NE(python, nullptr);
    // The middleware installs the check: without it every line end would close a block.
    TSyntBlockRule* endOfBlock = python->BlockRuleByName("End of block");
    ASSERT_NE(endOfBlock, nullptr);
    // Removes the check that start-up installed, so that finding one after Apply() proves that
    // Apply() puts it back.
    endOfBlock->OnBlockCheck = nullptr;
    Middleware->Apply();
    ASSERT_TRUE(endOfBlock->OnBlockCheck);

    const struct
    {
        const char* name;
        const char* text;
        int headerLine; // of the "def" range looked at, from 0
        int endLine;
    } cases[] = {
        {"a line indented like the def", "def f():\n    a = 1\nb = 2\n", 0, 1},
        {"a method closes at the next method",
         "class C:\n    def f(self):\n        pass\n    def g(self):\n        pass\n", 1, 2},
        {"async def measures its line, not the gap after async",
         "class C:\n    async def f(self):\n        pass\n    def g(self):\n        pass\n", 1, 2},
        {"a tab counts to the next multiple of 8",
         "def f():\n\tdef g():\n\t\tpass\n        h = 1\nk = 0\n", 1, 2},
        {"a tab after spaces also goes to the next multiple of 8",
         "def f():\n  \tdef g():\n\t\t  pass\n\th = 1\nk = 0\n", 1, 2},
        {"a blank line closes nothing", "def f():\n    a = 1\n\n    b = 2\nc = 3\n", 0, 3},
        {"a blank line of spaces closes nothing", "def f():\n    a = 1\n \n    b = 2\nc = 3\n", 0,
         3},
        {"a comment at the margin closes nothing",
         "def f():\n    a = 1\n# note\n    b = 2\nc = 3\n", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A bare editor without a page is enough here, since the check belongs to the analyzer's
        // rule and not to an editor.
        TCoreEditorControl memo;
        SetSyntaxAnalyzer(memo, python);
        memo.InsertText(QString::fromUtf8(c.text));
        auto* client = dynamic_cast<TSyntAnalyzerClient*>(memo.lexer());
        ASSERT_NE(client, nullptr);
        const TSyntRange* found = nullptr;
        // The rule name must match as well as the line, because ranges of other rules may start on
        // the same line as the def.
        for (const TSyntRange& range : client->Ranges())
            if (range.Rule && range.Rule->DisplayName == "Method block begin" &&
                range.StartLine == c.headerLine)
                found = &range;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->EndLine, c.endLine);
    }
}

// A pair found beside the caret has that bracket first and its partner second, so "f(a, b)|" gives
// 6 and 1. A pair found around the caret has the opening bracket first, so "f(a, [b|, c])" gives 5
// and 10.
TEST_F(EditorMiddleware, BracketsNextToTheCaretOrAroundItAreMatched)
{
    // "|" is the caret; "-" means no pair. Pairs are character offsets in the text without "|".
    const struct
    {
        const char* name;
        const char* text;
        bool inRange;
        int first;
        int second;
    } cases[] = {
        {"after a closing bracket", "f(a, b)|\n", false, 6, 1},
        {"before an opening bracket", "f|(a, [b])\n", false, 1, 8},
        {"the bracket before the caret wins", "g()|(x)\n", false, 2, 1},
        {"nested brackets of other kinds", "x = {[(1)]|}\n", false, 9, 5},
        {"inside, in range mode: the innermost pair", "f(a, [b|, c])\n", true, 5, 10},
        {"inside, next to nothing, without range mode", "f(a, [b|, c])\n", false, -1, -1},
        {"a bracket in a string is not counted", "f(\")\"|, 1)\n", true, 1, 8},
        {"an unmatched bracket", "f(a|\n", true, -1, -1},
        {"outside every pair", "a = 1|\nb = (2)\n", true, -1, -1},
    };
    TSyntAnalyzer* python = fDataModule->SyntaxManager1->FindAnalyzer("Python");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCoreEditorControl memo;
        SetSyntaxAnalyzer(memo, python);
        QString text = QString::fromUtf8(c.text);
        // The caret's offset is taken before the marker is removed and stays right afterwards, as
        // the marker stood at that very place. The texts are ASCII, so character offsets equal the
        // editor's byte positions.
        const int caret = static_cast<int>(text.indexOf(u'|'));
        text.remove(caret, 1);
        memo.InsertText(text);
        // Styles the whole text now instead of waiting for a paint, so that the string case has
        // its styles when the pair is looked for.
        memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
        memo.SendScintilla(SB::SCI_GOTOPOS, static_cast<long>(caret));
        long first = -1;
        long second = -1;
        const bool found = TceMiddleware::BracketPair(memo, c.inRange, first, second);
        // A first offset of -1 in the table stands for no pair; the offsets are compared only when
        // one was found.
        EXPECT_EQ(found, c.first >= 0);
        if (found) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(second, c.second);
        }
    }
}

TEST_F(EditorMiddleware, TheCurrentBlockFollowsTheCaretAndGoesFromEveryEditorWhenTurnedOff)
{
    Options().HiliteCurrentBlock = true;
    Middleware->Apply();
    const QByteArray text = "x = 0\n"
                            "def outer():\n"
                            "    a = 1\n"
                            "    def inner():\n"
                            "        b = 2\n"
                            "    c = 3\n"
                            "y = 4\n";
    TBufferPage* one = OpenFile("one.py", text);
    TBufferPage* two = OpenFile("two.py", text);
    // Two editors are used so that turning the option off is also tested on one that is not in
    // front.
    for (TBufferPage* page : {one, two}) {
        TCoreEditorControl* memo = page->Memo();
        Show(page);
        memo->SetCaretXY({9, 5}); // in "b = 2"
        // The first mark after opening may take a while, so it is polled for. The later caret
        // moves are checked directly, with the blocks already known.
        ASSERT_TRUE(QTest::qWaitFor([&] { return BlockMarkAt(memo, PosOfLine(memo, 4)); }));
        // The innermost block only.
        EXPECT_TRUE(BlockMarkAt(memo, PosOfLine(memo, 3)));
        EXPECT_FALSE(BlockMarkAt(memo, PosOfLine(memo, 2)));
        EXPECT_FALSE(BlockMarkAt(memo, PosOfLine(memo, 5)));
        MoveCaret(memo, {5, 6}); // in "c = 3"
        EXPECT_TRUE(BlockMarkAt(memo, PosOfLine(memo, 1)));
        EXPECT_TRUE(BlockMarkAt(memo, PosOfLine(memo, 5)));
        EXPECT_FALSE(BlockMarkAt(memo, PosOfLine(memo, 6)));
        MoveCaret(memo, {1, 1}); // outside every block
        EXPECT_FALSE(AnyBlockMark(memo));
        // Leaves a block marked in each editor. Without that, turning the option off would have
        // nothing to remove and the check below would prove nothing.
        MoveCaret(memo, {5, 3});
        EXPECT_TRUE(BlockMarkAt(memo, PosOfLine(memo, 2)));
    }

    Options().HiliteCurrentBlock = false;
    Middleware->Apply();
    for (TBufferPage* page : {one, two}) {
        // Checked before the page is shown, so it is Apply() that must have cleared the marks. The
        // caret move afterwards shows that they do not come back.
        EXPECT_FALSE(AnyBlockMark(page->Memo()));
        Show(page);
        MoveCaret(page->Memo(), {9, 5});
        EXPECT_FALSE(AnyBlockMark(page->Memo()));
    }
}

// The block shows in the theme's own colour on the screen, whatever the paper under it.
TEST_F(EditorMiddleware, TheCurrentBlockIsPaintedInTheThemesColour)
{
    Options().HiliteCurrentBlock = true;
    Middleware->Apply();
    TBufferPage* page = OpenFile("a.py", "def f():\n    a = 1\n    b = 2\nc = 3\n");
    TCoreEditorControl* memo = page->Memo();
    Show(page);
    // A known size keeps the second line and its indent in view for the grab.
    memo->resize(400, 200);
    MoveCaret(memo, {9, 3});
    ASSERT_TRUE(QTest::qWaitFor([&] { return BlockMarkAt(memo, PosOfLine(memo, 1)); }));
    const TceThemeStyle* style = Middleware->Style("Editor.Block.Current");
    ASSERT_NE(style, nullptr);
    const QColor expected = TColorToQColor(style->BgColor());
    // Pins the colour's actual value, so that a style holding some other colour cannot pass merely
    // because the painting agrees with it.
    EXPECT_EQ(expected, QColor(0xFF, 0xD9, 0xD9));
    // The blanks that indent line 2: inside the block, on neither the caret's line nor a glyph.
    const long pos = PosOfLine(memo, 1) + 1;
    const int x = static_cast<int>(memo->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, pos));
    const int y = static_cast<int>(memo->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos));
    const int height = static_cast<int>(memo->SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
    const QImage shot = memo->viewport()->grab().toImage();
    // The position is the second of the four indent blanks. Two pixels further right and half a
    // line down lies well within that blank.
    EXPECT_EQ(shot.pixelColor(x + 2, y + height / 2), expected);
}

TEST_F(EditorMiddleware, ATypedLineInsideABlockIsMarkedOnceTheBlockPassHasRun)
{
    Options().HiliteCurrentBlock = true;
    Middleware->Apply();
    TBufferPage* page = OpenFile("a.py", "def f():\n    a = 1\nb = 2\n");
    TCoreEditorControl* memo = page->Memo();
    // Column 10 is just past the nine characters of "    a = 1", so Return opens a new line below
    // it and does not split the statement.
    memo->SetCaretXY({10, 2});
    Show(page);
    QTest::keyClick(memo, Qt::Key_Return);
    Type(page, "c = 3");
    // The new line is indented by the editor and belongs to the block.
    ASSERT_TRUE(QTest::qWaitFor([&] { return BlockMarkAt(memo, PosOfLine(memo, 2)); }));
    EXPECT_TRUE(BlockMarkAt(memo, PosOfLine(memo, 0)));
    EXPECT_FALSE(BlockMarkAt(memo, PosOfLine(memo, 3)));
}

TEST_F(EditorMiddleware, AThemeChangeRecoloursTheOpenEditors)
{
    TBufferPage* page = OpenFile("a.py", "a = 1\n");
    TCoreEditorControl* memo = page->Memo();
    TIDEThemes* themes = AppOptions->Themes();
    TIDETheme* dark = themes->CreateNewTheme("dark", themes->FindTheme("default theme"));
    const struct
    {
        const char* style;
        TColor back;
        // A function and not a value, because the editor has to be asked after the theme has
        // changed.
        std::function<long()> read;
    } cases[] = {
        {"Editor.Default", RGBColor(0x10, 0x20, 0x30),
         [&] { return memo->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_DEFAULT); }},
        {"Editor.Line.Current", RGBColor(0x28, 0x28, 0x28),
         [&] { return memo->SendScintilla(SB::SCI_GETCARETLINEBACK); }},
        {"Editor.Gutter", RGBColor(0x25, 0x25, 0x26),
         [&] { return memo->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_LINENUMBER); }},
        {"Editor.RightEdge", RGBColor(0x44, 0x55, 0x66),
         [&] { return memo->SendScintilla(SB::SCI_GETEDGECOLOUR); }},
        {"Editor.Cursor", RGBColor(0xAA, 0xBB, 0xCC),
         [&] { return memo->SendScintilla(SB::SCI_GETCARETFORE); }},
    };
    // The colours are set while the theme is not yet current, so the single SetCurrentTheme below
    // has to carry them all to the editor.
    for (const auto& c : cases)
        dark->FindStyle(c.style)->SetBgColor(c.back);
    themes->SetCurrentTheme(dark);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        // The channels are put together in reverse for the comparison: red 0x10, green 0x20 and
        // blue 0x30 become 0x302010.
        const QColor expected = TColorToQColor(c.back);
        // Scintilla answers colours as 0xBBGGRR.
        EXPECT_EQ(c.read(), expected.red() | expected.green() << 8 | expected.blue() << 16);
        // Where the middleware keeps no style under this name, the case's colour is compared with
        // itself, and the editor's own answer above is what counts.
        EXPECT_EQ(Middleware->Style(c.style) ? Middleware->Style(c.style)->BgColor() : c.back,
                  c.back);
    }
    // A style the next theme lacks keeps the colour it had.
    TIDETheme* partial = themes->CreateNewTheme("partial", dark);
    // Renames the style in the copied theme, so a lookup by the old name finds nothing there while
    // the other styles stay as they were.
    for (int i = partial->StyleCount() - 1; i >= 0; --i)
        if (partial->GetStyle(i)->DisplayName() == "Editor.Default")
            partial->StyleCollection().Items(i)->SetDisplayName("Gone.Default");
    themes->SetCurrentTheme(partial);
    EXPECT_EQ(Middleware->Style("Editor.Default")->BgColor(), cases[0].back);
}

TEST_F(EditorMiddleware, TheScrollMarksStripTakesTheThemesColoursWhenItAppearsAndOnAChange)
{
    TBufferPage* page = OpenFile("a.py", "a = (\nb = 2\n");
    TCoreEditorControl* memo = page->Memo();
    TIDEThemes* themes = AppOptions->Themes();
    TIDETheme* theme = themes->CreateNewTheme("marks", themes->FindTheme("default theme"));
    theme->FindStyle("Editor.ScrollMarks.Error")->SetBgColor(RGBColor(0x12, 0x34, 0x56));
    themes->SetCurrentTheme(theme);
    // The strip does not exist until there is something to mark, so the theme change just made had
    // no strip to colour. The colour must be fetched when the strip is created.
    ASSERT_EQ(memo->ScrollMarks(), nullptr);
    TErrorHilitingErrorItem error;
    error.ErrType = "SyntaxError";
    error.Message = "'(' was never closed";
    error.Line = 0;
    error.Offset = 5;
    TCustomErrorHilitingHandler::ApplyErrors(*memo, {error});
    ASSERT_NE(memo->ScrollMarks(), nullptr);
    EXPECT_EQ(memo->ScrollMarks()->ErrorColor, RGBColor(0x12, 0x34, 0x56));

    // A copy of the first theme with another error colour. The strip exists by now, so this covers
    // the change reaching it.
    TIDETheme* next = themes->CreateNewTheme("marks2", theme);
    next->FindStyle("Editor.ScrollMarks.Error")->SetBgColor(RGBColor(0x65, 0x43, 0x21));
    themes->SetCurrentTheme(next);
    EXPECT_EQ(memo->ScrollMarks()->ErrorColor, RGBColor(0x65, 0x43, 0x21));

    // A strip that a search makes takes them too.
    TCoreEditorControl* other = OpenFile("b.py", "b = 2\nb = 3\n")->Memo();
    TceSearchFunctionality& search = other->SearchFunctionality();
    search.SetSearchText("b");
    search.BeginSearching();
    // Marking goes on after BeginSearching returns, so the strip is looked for once the marking
    // has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.IsMarking(); }, 5000));
    ASSERT_NE(other->ScrollMarks(), nullptr);
    // The search found no errors, yet the error colour must be right: a strip takes its theme
    // colours whatever caused it to be made.
    EXPECT_EQ(other->ScrollMarks()->ErrorColor, RGBColor(0x65, 0x43, 0x21));
    search.FinishSearching();
}

TEST_F(EditorMiddleware, ASnippetChosenInThePopupIsExpandedAtOnce)
{
    auto completion = std::make_shared<TSnippetCompletion>();
    Python()->CodeCompletionHandler = completion;
    TBufferPage* page = OpenFile("a.py", "");
    TCoreEditorControl* memo = page->Memo();
    TVerbatimExpander expander;
    TceSnippets::SetExpander(&expander);
    // Declared after the expander, so it runs first on leaving the test, even through a failed
    // assertion. The global pointer is thus cleared before the object it points to goes.
    const auto restore = qScopeGuard([] { TceSnippets::SetExpander(nullptr); });
    memo->Snippets().AddEx("main", "ifmain", "if __name__ == \"__main__\":\n    ");
    TceAutoCompleteVT* popup = Middleware->AutoCompletePopup();
    ASSERT_EQ(popup->SyntMemo(), memo);
    // A beginning of "ifmain", so the offered entry fits the word before the caret.
    Type(page, "ifm");
    QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return completion->Done.load(); }));
    // Lets the editor's side take the results that are already pumped and show the popup.
    QApplication::processEvents();
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(memo, Qt::Key_Return);
    // The whole text is compared: the typed "ifm" must be replaced by the expansion, and Return
    // must not add a line of its own.
    EXPECT_EQ(memo->AllText(), "if __name__ == \"__main__\":\n    ");
}

TEST_F(EditorMiddleware, APagesCompletionCommandOpensThePopupOnlyWithSomethingToOffer)
{
    TBufferPage* page = OpenFile("c.py", "alpha = 1\n");
    TCoreEditorControl* memo = page->Memo();
    TceAutoCompleteVT* popup = Middleware->AutoCompletePopup();
    // Puts the caret on the empty second line, so "al" becomes a word of its own there and "alpha"
    // remains intact to be offered.
    memo->SendScintilla(SB::SCI_DOCUMENTEND);
    Type(page, "al");
    // What a script reaches as buffer.InvokeCodeCompletion(): the language's own handler.
    page->InvokeCodeCompletion();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
    ASSERT_NE(popup->FocusedItem(), nullptr);
    EXPECT_EQ(popup->FocusedItem()->DisplayName, "alpha");
    // Closes the popup, so that the second half cannot mistake the old one for a new one.
    QTest::keyClick(memo, Qt::Key_Escape);

    // A language without a handler: no request, no empty popup.
    Python()->CodeCompletionHandler = nullptr;
    page->InvokeCodeCompletion();
    // Not being armed means that no answer is awaited. The popup therefore cannot open later, and
    // the checks need no wait.
    EXPECT_FALSE(popup->Armed());
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(EditorMiddleware, CtrlShiftSpaceInAnOpenFileShowsTheCallTipOrSaysWhyThereIsNone)
{
    // The editor's key and a script's buffer.InvokeParameterCallTips() reach the same tip.
    const struct
    {
        const char* file;
        const char* typed;
        const char* tip;
    } cases[] = {
        {"d.py", "area(1, ", "area(width, height=2)"},
        {"e.py", "x = 1",
         "No call here: put the caret between the brackets of a call to see its "
         "parameters."},
        {"notes.txt", "area(", "No parameters known for area."},
    };
    TceAutoCompleteVT* popup = Middleware->AutoCompletePopup();
    // Goes into all three files. The text file holds the definition as well, yet its tip says that
    // no parameters are known.
    const QString definition = "def area(width, height=2):\n    pass\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TBufferPage* page = OpenFile(c.file, "");
        TCoreEditorControl* memo = page->Memo();
        // Each case runs by key and then by script on the same page, with the text built afresh,
        // so both start from the same state.
        for (const bool byScript : {false, true}) {
            memo->clear();
            memo->InsertText(definition);
            memo->SendScintilla(SB::SCI_DOCUMENTEND);
            Type(page, c.typed);
            ASSERT_EQ(popup->SyntMemo(), memo);
            if (byScript)
                page->InvokeParameterCallTips();
            else
                QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(popup->LastCallTip(), c.tip);
            // The explanations are shown as real call tips too, so this holds for the cases
            // without parameters as well.
            EXPECT_TRUE(memo->SendScintilla(SB::SCI_CALLTIPACTIVE));
            // Closes the tip before the next run, so an active tip there must be one that the run
            // opened itself.
            QTest::keyClick(memo, Qt::Key_Escape);
            EXPECT_FALSE(memo->SendScintilla(SB::SCI_CALLTIPACTIVE));
        }
        // Leaves no unsaved edit behind when the next case opens its file.
        page->SetModified(false);
    }
}

TEST_F(EditorMiddleware, ThePopupSizeIsReadAndWrittenWithTheSettings)
{
    TMemIniFile ini(dir.filePath("settings.ini"));
    // Width and height differ, so mixing up the two would show.
    ini.WriteInteger("General", "editor.autocomplete.window.width", 333);
    ini.WriteInteger("General", "editor.autocomplete.window.height", 222);
    Middleware->Load(ini);
    EXPECT_EQ(Middleware->AutoCompletePopup()->HackSize(), QPoint(333, 222));
    // A size other than the loaded one, so Save() must write what the popup has now and not what
    // was read.
    Middleware->AutoCompletePopup()->resize(350, 240);
    Middleware->Save(ini);
    // The default of 0 is what a missing key would give, so the comparison also fails if nothing
    // was written.
    EXPECT_EQ(ini.ReadInteger("General", "editor.autocomplete.window.width", 0), 350);
    EXPECT_EQ(ini.ReadInteger("General", "editor.autocomplete.window.height", 0), 240);
}

} // namespace
