/*
 * Drives the base classes for code completion and error highlighting with scripted handlers whose
 * timing the tests control. A trigger on the main thread creates a request, a worker fills it, and
 * the outcome goes back through the main thread to the popup or the editor. Gates hold a worker
 * back while the test starts a newer request, stops the handler or closes the page. The tests then
 * open the gate, wait for the worker's counter and run the queued events, so that an outdated
 * result would have had its chance to appear before they check that it did not.
 */
#include "CoreTestSupport.h"
#include "Editor/LanguageTestSupport.h"

#include "Middleware/AutoCompletePopup.h"
#include "Middleware/uCompletionFramework.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcGUI.h"
#include "Services/uToolWindows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QThread>
#include <QToolTip>

#include <condition_variable>
#include <mutex>

namespace {

using SB = QsciScintillaBase;

// Runs the main thread's queued work until the condition holds or five seconds pass.
// A door workers wait at until the test opens it.
class TGate
{
public:
    // The flag is set under the lock, so a worker that has just found the gate closed cannot miss
    // the wake-up. Nothing closes a gate again, and opening it twice does no harm.
    void Open()
    {
        {
            const std::lock_guard lock(fLock);
            fOpen = true;
        }
        fChanged.notify_all();
    }
    // Returns at once when the gate is already open. The condition is checked again after each
    // wake-up, so a spurious one does not let a worker through.
    void Wait()
    {
        std::unique_lock lock(fLock);
        fChanged.wait(lock, [this] { return fOpen; });
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fOpen = false;
};

QStringList Names(const TceCodeCompletionResults& aResults)
{
    QStringList names;
    for (int i = 0; i < aResults.Count(); ++i)
        names << aResults.Items(i)->DisplayName;
    return names;
}

// ---- Result lists ------------------------------------------------------------------------------

TEST(CompletionResults, AddAppendsAndExtendCopiesTheThreeStringsOnly)
{
    // Its address merely serves as a value that is not null, so that a copied pointer would be
    // noticed.
    int marker = 0;
    TceCodeCompletionResults first;
    TceCodeCompletionResultItem* a = first.Add();
    a->DisplayName = "print";
    a->CompletionTypeStr = "builtin";
    a->HelpText = "Prints the values.";
    a->Data = &marker;
    a->Data2 = &marker;
    first.Add()->DisplayName = "property";
    ASSERT_EQ(first.Count(), 2);
    // The second Add must not move the first item, because callers go on using the pointer they
    // were given.
    EXPECT_EQ(first.Items(0), a);

    TceCodeCompletionResults second;
    second.Add()->DisplayName = "own";
    second.Extend(first);
    ASSERT_EQ(Names(second), QStringList({"own", "print", "property"}));
    const TceCodeCompletionResultItem* copy = second.Items(1);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->CompletionTypeStr, "builtin");
    EXPECT_EQ(copy->HelpText, "Prints the values.");
    EXPECT_EQ(copy->Data, nullptr);
    EXPECT_EQ(copy->Data2, nullptr);

    // The copies are the list's own: clearing the source leaves them.
    first.Clear();
    EXPECT_EQ(second.Items(2)->DisplayName, "property");
    // A list extended by itself doubles once.
    second.Extend(second);
    // Three items become six. The source grows while it is read, so a loop that asked for its
    // count anew each time would never end. Index 6 is then the first one past the end.
    EXPECT_EQ(second.Count(), 6);
    EXPECT_THROW(second.Items(6), EListError);
}

// ---- Completion requests -----------------------------------------------------------------------

// Pushes the names it is given per request, the first request only after the gate opens.
class TSlowCompletion : public TCustomCodeCompletionHandler
{
public:
    // A failed assertion must not leave a worker waiting for ever.
    ~TSlowCompletion() override { FirstGate.Open(); }

    // One list of names per request, by its number; later requests use the last list again. It
    // must be filled before the first Trigger, as Compute does not allow for an empty one.
    std::vector<QStringList> Pushes;
    TGate FirstGate;
    // Counted on the workers and read on the main thread, hence atomic.
    std::atomic<int> Finished{0};

protected:
    struct TRequest : TCodeCompletionRequest
    {
        int Index = 0;
    };
    // Numbered on the main thread, in the order of the triggers.
    std::shared_ptr<TCodeCompletionRequest> NewRequest() override
    {
        auto request = std::make_shared<TRequest>();
        request->Index = fCreated++;
        return request;
    }
    void Compute(TCodeCompletionRequest& aRequest) override
    {
        // The cast holds because NewRequest creates nothing but TRequest.
        const int index = static_cast<TRequest&>(aRequest).Index;
        if (index == 0)
            FirstGate.Wait();
        // With two lists, request 0 takes the first, and requests 1, 2 and later ones the second.
        for (const QString& name : Pushes[size_t(std::min<int>(index, int(Pushes.size()) - 1))]) {
            aRequest.Results.Add()->DisplayName = name;
            // The names are handed over one at a time, so a request can be overtaken between two
            // of them.
            PumpResults(aRequest);
        }
        ++Finished;
    }

private:
    // Touched only in NewRequest, on the main thread, so it needs no lock.
    int fCreated = 0;
};

class CompletionFramework : public LanguageFixture
{
protected:
    CompletionFramework()
    {
        fPage = Open("module.py");
        fPopup.SetSyntMemo(fPage->Memo());
    }

    TLanguageTestPage* fPage = nullptr;
    TceAutoCompleteVT fPopup;
};

TEST_F(CompletionFramework, ResultsOfASupersededRequestNeverReachThePopup)
{
    TSlowCompletion handler;
    handler.Pushes = {{"stale"}, {"fresh", "fresher"}};
    handler.Trigger({fPage, &fPopup});
    handler.Trigger({fPage, &fPopup});
    // Request 0 is still waiting at the gate, so these two names can come only from request 1,
    // which does not wait there.
    ASSERT_TRUE(WaitFor([&] { return fPopup.Results().Count() == 2; }));
    handler.FirstGate.Open();
    ASSERT_TRUE(WaitFor([&] { return handler.Finished == 2; }));
    // Runs whatever the stale worker may still have queued; without it the check would pass even
    // if a late result were on its way.
    QCoreApplication::processEvents();
    EXPECT_EQ(Names(fPopup.Results()), QStringList({"fresh", "fresher"}));
}

TEST_F(CompletionFramework, AStoppedRequestOrAClosedPageShowsNothing)
{
    for (const bool closePage : {false, true}) {
        SCOPED_TRACE(closePage ? "page closed" : "stopped");
        fPopup.ClearResults();
        // The closing round uses a page of its own and leaves the fixture's page open.
        TLanguageTestPage* page = closePage ? Open("other.py") : fPage;
        TSlowCompletion handler;
        handler.Pushes = {{"late"}};
        handler.Trigger({page, &fPopup});
        // The worker is held at the gate, so the stop or the closing is sure to come before its
        // first hand-over.
        if (closePage)
            fMaster->ClosePage(page, false, true);
        else
            handler.Stop();
        handler.FirstGate.Open();
        // Compute also has to reach its end after a stop: a hand-over that is no longer wanted
        // must return and not block the worker.
        ASSERT_TRUE(WaitFor([&] { return handler.Finished == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(fPopup.Results().Count(), 0);
    }
}

// Pushes until it is told to stop, so that its worker is always waiting for the main thread.
class TEndlessCompletion : public TCustomCodeCompletionHandler
{
public:
    std::atomic<int> Pumps{0};

protected:
    void Compute(TCodeCompletionRequest& aRequest) override
    {
        // Stopping is cooperative: the loop ends once the flag is set and the hand-over in
        // progress has returned.
        while (!aRequest.Terminated) {
            aRequest.Results.Add()->DisplayName = "again";
            PumpResults(aRequest);
            ++Pumps;
        }
    }
};

TEST_F(CompletionFramework, FreeingAHandlerWhoseWorkerWaitsForTheMainThreadDoesNotHang)
{
    // Held by pointer so that the test can choose the moment of destruction.
    auto handler = std::make_unique<TEndlessCompletion>();
    handler->Trigger({fPage, &fPopup});
    // WaitFor runs the main thread's events, which lets the hand-overs through. More than three of
    // them show that the worker is going round its loop.
    ASSERT_TRUE(WaitFor([&] { return handler->Pumps > 3; }));
    // The worker is now blocked in a hand-over the main thread never runs: the destructor must
    // end the wait and join it.
    QThread::msleep(20);
    handler.reset();
    // A hand-over still queued runs now, after the handler has gone, and must not touch it.
    QCoreApplication::processEvents();
    SUCCEED();
}

// ---- Error highlighting ------------------------------------------------------------------------

// Collects what goes to the output window.
class TOutputRecorder : public IOutputConsole
{
public:
    // Text is added and not replaced, so a second report would show up in the comparison.
    void ConsoleWrite(const QString& S) override { Text += S; }
    void ConsoleClear() override { Text.clear(); }
    void ConsoleShow() override {}
    void ConsoleTryGotoLastError() override {}
    QString Text;
};

// Reports the errors it is given; the pass number picks them. A pass may wait at a gate or
// raise after adding its errors.
class TScriptedHiliter : public TCustomErrorHilitingHandler
{
public:
    struct TPass
    {
        std::vector<TErrorHilitingErrorItem> Errors;
        bool Raise = false;
        // Not owned. The gate has to outlive the handler, whose destructor opens it, so the tests
        // declare the gate first.
        TGate* Gate = nullptr;
    };

    // A failed assertion must not leave a worker waiting for ever.
    ~TScriptedHiliter() override
    {
        for (TPass& pass : Passes)
            if (pass.Gate)
                pass.Gate->Open();
    }

    // Chosen by request number, and the last pass serves all later requests. That lets a test put
    // in a single new pass before each trigger. It must not be empty when a worker starts.
    std::vector<TPass> Passes;
    std::atomic<int> Started{0};
    std::atomic<int> Finished{0};

protected:
    struct TRequest : TErrorHilitingRequest
    {
        int Index = 0;
    };
    // Numbered on the main thread, in the order of the triggers.
    std::shared_ptr<TErrorHilitingRequest> NewRequest() override
    {
        auto request = std::make_shared<TRequest>();
        request->Index = fCreated++;
        return request;
    }
    void Analyse(TErrorHilitingRequest& aRequest) override
    {
        ++Started;
        const int index = static_cast<TRequest&>(aRequest).Index;
        // A copy: the test sets the next passes once this one has finished.
        const TPass pass = Passes[size_t(std::min<int>(index, int(Passes.size()) - 1))];
        if (pass.Gate)
            pass.Gate->Wait();
        // The errors are added before the exception is thrown, so a failing pass still has
        // something to apply.
        for (const TErrorHilitingErrorItem& e : pass.Errors)
            aRequest.AddError(e.ErrType, e.Message, e.Line, e.Offset);
        // Counted before the throw, so failing passes count as well. It does not mean that the
        // errors have reached the editor: that step comes after Analyse.
        ++Finished;
        if (pass.Raise)
            throw Exception(QStringLiteral("the analyser broke"));
    }

private:
    int fCreated = 0;
};

class ErrorHiliting : public CompletionFramework
{
protected:
    ErrorHiliting()
    {
        fMemo = fPage->Memo();
        fMemo->InsertText("import os, sys\nvalue = 1\n\nprint(value)\n");
        TServiceManager::RegisterService(GUIService);
        // The console pointer and OnSwitchOff are shared by all tests. The destructor resets both,
        // or they would lead to a fixture that no longer exists.
        fOldConsole = OutputConsole;
        OutputConsole = &fOutput;
        TCustomErrorHilitingHandler::OnSwitchOff = [this] { ++fSwitchedOff; };
    }
    ~ErrorHiliting() override
    {
        TCustomErrorHilitingHandler::OnSwitchOff = nullptr;
        OutputConsole = fOldConsole;
    }

    // Line and column count from 0, as in the error items, while BytePosOfXY counts from 1, hence
    // the two additions.
    bool IndicatorAt(int aLine, int aColumn)
    {
        const long pos = fMemo->BytePosOfXY({aColumn + 1, aLine + 1});
        return fMemo->SendScintilla(SB::SCI_INDICATORVALUEAT, 9, pos) != 0;
    }
    // The underlined characters of a line, as columns from 0.
    QList<int> Underlined(int aLine)
    {
        QList<int> columns;
        for (int c = 0; c < fMemo->LineLength(aLine + 1); ++c)
            if (IndicatorAt(aLine, c))
                columns << c;
        return columns;
    }
    bool MarkedLine(int aLine)
    {
        // Scintilla answers with one bit per marker on the line, so the error bit is picked out; a
        // bookmark may share the line.
        return fMemo->SendScintilla(SB::SCI_MARKERGET, aLine) & (1 << TSyntMemo::MarkerError);
    }
    bool AnyMark()
    {
        // Scintilla gives the first line from 0 on that carries the marker, or -1 when there is
        // none.
        return fMemo->SendScintilla(SB::SCI_MARKERNEXT, 0L, 1L << TSyntMemo::MarkerError) >= 0;
    }

    TCoreTestHome fHome;
    TCoreEditorControl* fMemo = nullptr;
    TOutputRecorder fOutput;
    IOutputConsole* fOldConsole = nullptr;
    int fSwitchedOff = 0;
};

TEST_F(ErrorHiliting, AnErrorUnderlinesItsLineFromTheStartAndMarksTheGutterWithItsHint)
{
    TScriptedHiliter handler;
    handler.Passes = {{{{"SyntaxError", "invalid syntax", 0, 5}}}};
    handler.Trigger(fMemo);
    ASSERT_TRUE(WaitFor([&] { return MarkedLine(0); }));
    EXPECT_EQ(Underlined(0), QList<int>({0, 1, 2, 3, 4}));
    EXPECT_TRUE(Underlined(1).isEmpty());
    EXPECT_FALSE(MarkedLine(1));
    EXPECT_EQ(TCustomErrorHilitingHandler::ErrorHintAt(*fMemo, 0), "SyntaxError: invalid syntax");
    EXPECT_EQ(TCustomErrorHilitingHandler::ErrorHintAt(*fMemo, 1), "");

    // The mouse resting on the first line's gutter shows the hint.
    const int lineHeight = int(fMemo->SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
    const QPoint gutter(3, lineHeight / 2);
    QHelpEvent help(QEvent::ToolTip, gutter, fMemo->viewport()->mapToGlobal(gutter));
    // sendEvent returns after the event has been handled, so the tooltip's text can be read
    // straight away.
    QCoreApplication::sendEvent(fMemo->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "SyntaxError: invalid syntax");
    // The tooltip is global to the application and would otherwise stay for the next test.
    QToolTip::hideText();
}

TEST_F(ErrorHiliting, EachPassReplacesTheMarksOfThePassBefore)
{
    const struct
    {
        const char* name;
        std::vector<TErrorHilitingErrorItem> errors;
        QList<int> markedLines;
        QList<int> underlinedOnLine3;
    } cases[] = {
        {"one error", {{"NameError", "x", 3, 2}}, {3}, {0, 1}},
        {"two errors", {{"E", "a", 1, 3}, {"E", "b", 3, 5}}, {1, 3}, {0, 1, 2, 3, 4}},
        // The text changed since the pass began: a line beyond it marks nothing, an offset
        // beyond the line's end stops there.
        {"past the text",
         {{"E", "gone", 40, 1}, {"E", "long", 3, 99}},
         {3},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"no errors", {}, {}, {}},
    };
    TScriptedHiliter handler;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handler.Passes = {{c.errors}};
        // Finished keeps counting over the rows, so the wait is for a rise and not for a fixed
        // number.
        const int before = handler.Finished;
        handler.Trigger(fMemo);
        ASSERT_TRUE(WaitFor([&] { return handler.Finished > before; }));
        QCoreApplication::processEvents();
        QList<int> marked;
        for (int line = 0; line < fMemo->LineCount(); ++line)
            if (MarkedLine(line))
                marked << line;
        EXPECT_EQ(marked, c.markedLines);
        EXPECT_EQ(Underlined(3), c.underlinedOnLine3);
    }
}

// The marks float with edits; a pass must find them where they went, and leave a bookmark be.
TEST_F(ErrorHiliting, APassTakesAwayMarksThatMovedWithEditsAndNothingElse)
{
    const struct
    {
        const char* name;
        long at;
        long deleted;
        const char* inserted;
        int bookmarkLine;
    } edits[] = {
        {"lines put in above", 0, 0, "a = 1\nb = 2\n", 5},
        {"joined to the line above", 14, 1, "", 2},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        fMemo->SendScintilla(SB::SCI_CLEARALL);
        fMemo->InsertText("import os, sys\nvalue = 1\n\nprint(value)\n");
        fMemo->SetBookmark(0, 4);
        // Called directly on the main thread, with no worker, so the marks are there when it
        // returns.
        TCustomErrorHilitingHandler::ApplyErrors(*fMemo, {{"E", "first", 1, 5}});
        ASSERT_TRUE(MarkedLine(1));
        fMemo->SendScintilla(SB::SCI_DELETERANGE, edit.at, edit.deleted);
        fMemo->SendScintilla(SB::SCI_INSERTTEXT, edit.at, edit.inserted);

        TCustomErrorHilitingHandler::ApplyErrors(*fMemo, {});
        // The whole text is searched, since the edit has moved the mark away from the line where
        // it was set.
        EXPECT_FALSE(AnyMark());
        for (int line = 0; line < fMemo->LineCount(); ++line)
            EXPECT_TRUE(Underlined(line).isEmpty()) << "line " << line;
        EXPECT_EQ(TCustomErrorHilitingHandler::ErrorHintAt(*fMemo, 0), "");
        EXPECT_EQ(fMemo->SendScintilla(SB::SCI_MARKERNEXT, 0L, 1L << TSyntMemo::MarkerBookmark0),
                  edit.bookmarkLine);
    }
}

TEST_F(ErrorHiliting, ErrorsOfASupersededPassNeverReachTheEditor)
{
    TGate gate;
    TScriptedHiliter handler;
    // The first pass waits at the gate; the second has none and can finish while the first is
    // held.
    handler.Passes = {{{{"Stale", "old text", 1, 3}}, false, &gate}, {{{"Fresh", "new", 3, 2}}}};
    handler.Trigger(fMemo);
    handler.Trigger(fMemo);
    ASSERT_TRUE(WaitFor([&] { return MarkedLine(3); }));
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return handler.Finished == 2; }));
    // The worker counts itself finished before it leaves Analyse. The pause gives it time to queue
    // an apply step, which processEvents would then run.
    QThread::msleep(20);
    QCoreApplication::processEvents();
    EXPECT_FALSE(MarkedLine(1));
    EXPECT_TRUE(Underlined(1).isEmpty());
    EXPECT_EQ(TCustomErrorHilitingHandler::ErrorHintAt(*fMemo, 3), "Fresh: new");
}

TEST_F(ErrorHiliting, APageClosedOrRenamedBeforeTheApplyStepIsNotMarked)
{
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "renamed");
        TLanguageTestPage* page = Open(close ? "closed.py" : "renamed.py");
        // Closing the page may delete the editor; a QPointer then turns null instead of dangling.
        QPointer<TCoreEditorControl> memo = page->Memo();
        memo->InsertText("x = (\n");
        TGate gate;
        TScriptedHiliter handler;
        handler.Passes = {{{{"SyntaxError", "'(' was never closed", 0, 5}}, false, &gate}};
        handler.Trigger(memo);
        // The analysis is still held at the gate, so the page changes after the trigger and before
        // anything can be applied. The other round turns renamed.py into renamed.pyw.
        if (close)
            fMaster->ClosePage(page, false, true);
        else
            page->SetFileName(page->FileName() + "w");
        gate.Open();
        ASSERT_TRUE(WaitFor([&] { return handler.Finished == 1; }));
        QThread::msleep(20);
        QCoreApplication::processEvents();
        // After closing there is no editor to look at, so that round shows only that the late
        // result does no harm.
        if (!close) {
            EXPECT_FALSE(memo->SendScintilla(SB::SCI_MARKERGET, 0L) &
                         (1 << TSyntMemo::MarkerError));
        }
    }
}

TEST_F(ErrorHiliting, AFailingAnalysisIsReportedOnceSwitchesOffAndStillAppliesItsErrors)
{
    TScriptedHiliter handler;
    handler.Passes = {{{{"SyntaxError", "before the failure", 1, 4}}, true}};
    handler.Trigger(fMemo);
    ASSERT_TRUE(WaitFor([&] { return MarkedLine(1); }));
    // A pass that was already running fails too: still one report.
    handler.Trigger(fMemo);
    // The second request falls back on the single pass listed, so it raises as well.
    ASSERT_TRUE(WaitFor([&] { return handler.Finished == 2; }));
    QThread::msleep(20);
    QCoreApplication::processEvents();
    // The full text is compared, so a report from the second failure would make it differ.
    EXPECT_EQ(fOutput.Text, "INTERNAL FAIL! Error highlighting crashed!\r\nDetails: \r\n"
                            "the analyser broke\r\n"
                            "Error highlighting temporarily DISABLED!\r\n");
    EXPECT_EQ(fSwitchedOff, 1);
    // Offset 4 underlines columns 0 to 3, although the analysis raised after adding the error.
    EXPECT_EQ(Underlined(1), QList<int>({0, 1, 2, 3}));
}

TEST_F(ErrorHiliting, AnEditorOutsideAPageIsRefused)
{
    TCoreEditorControl loose;
    TScriptedHiliter handler;
    // The refusal comes before any worker starts, which is why Started is still 0.
    EXPECT_THROW(handler.Trigger(&loose), EAssertionFailed);
    EXPECT_EQ(handler.Started, 0);
}

} // namespace
