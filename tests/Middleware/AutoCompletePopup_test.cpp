/*
 * Drives the completion popup as a user does, with keys and mouse events sent to a real editor.
 * Opening the popup calls OnExecute, which starts a handler that pushes prepared batches of
 * results from a worker; the popup then shows those that fit the word before the caret. Results
 * reach the popup through the main thread's event loop, so a test waits for the handler and then
 * processes events before it looks at the rows. Most expectations compare the shown names, the
 * focused name and the editor's text.
 */
#include "Editor/LanguageTestSupport.h"

#include "Middleware/AutoCompletePopup.h"
#include "Middleware/uCompletionFramework.h"
#include "support/CoreTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

namespace {

struct TItem
{
    QString Name;
    QString Kind;
    QString Help;
};

// Pushes its batches one after the other from the worker, as a handler that offers the words
// of the text first and the interpreter's names later does.
class TBatchCompletion : public TCustomCodeCompletionHandler
{
public:
    // The worker reads this without a lock, so a test may replace it only before an opening or
    // once Done is true.
    std::vector<std::vector<TItem>> Batches;
    std::atomic<bool> Done{false};
    // While set, the batches after the first wait.
    std::atomic<bool> Hold{false};

protected:
    void Compute(TCodeCompletionRequest& aRequest) override
    {
        for (const auto& batch : Batches) {
            // The first batch is recognised by its address and never waits. A terminated request
            // ends the wait too, otherwise a test that stops early would leave the worker sleeping
            // here.
            while (&batch != &Batches.front() && Hold && !aRequest.Terminated)
                QThread::msleep(2);
            for (const TItem& item : batch) {
                TceCodeCompletionResultItem* result = aRequest.Results.Add();
                result->DisplayName = item.Name;
                result->CompletionTypeStr = item.Kind;
                result->HelpText = item.Help;
            }
            // One push per batch, so the popup has to cope with a list that grows while it is
            // open.
            PumpResults(aRequest);
        }
        // Set after the last push, but the main thread may not have handled that push yet. This is
        // why waiting for Done is followed by processing events.
        Done = true;
    }
};

class AutoCompletePopup : public LanguageFixture
{
protected:
    AutoCompletePopup()
    {
        fPage = Open("module.py");
        fMemo = fPage->Memo();
        fMemo->setFocus();
        fPopup.SetSyntMemo(fMemo);
        // As the middleware does: a new list and a new request per opening.
        fPopup.OnExecute = [this](TceAutoCompleteVT* Sender, bool&) {
            Sender->ClearResults();
            // Reset before the trigger: later, it could wipe out the true of a quick worker, and
            // without it a wait would end at once on the value of the previous opening.
            fHandler.Done = false;
            fHandler.Trigger({fPage, Sender});
        };
        fPopup.OnAfterComplete = [this](QObject*, TceCodeCompletionResultItem* item) {
            fCompleted << item->DisplayName;
        };
    }

    // Inserts at the caret and does not replace, so a test that loops clears the editor first. The
    // caret is given as column and line, both counted from 1.
    void SetText(const QString& aText, QPoint aCaret)
    {
        fMemo->InsertText(aText);
        fMemo->SetCaretXY(aCaret);
    }
    // Ctrl+Space, as the user presses it, and the handler's results shown.
    void OpenPopup()
    {
        QTest::keyClick(fMemo, Qt::Key_Space, Qt::ControlModifier);
        // Needs at least one row that fits, as the popup must be visible at the end. Tests that
        // expect no popup, or that hold back a batch, press the key themselves.
        ASSERT_TRUE(WaitFor([this] { return fHandler.Done.load(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(fPopup.isVisible());
    }
    QStringList Shown()
    {
        // Walks all results, also the filtered ones, so the names come in the order in which they
        // were added.
        QStringList names;
        for (int row = 0; row < fPopup.Results().Count(); ++row)
            if (fPopup.IsShown(row))
                names << fPopup.Results().Items(row)->DisplayName;
        return names;
    }
    QString Focused()
    {
        const TceCodeCompletionResultItem* item = fPopup.FocusedItem();
        // The placeholder lets a missing focus fail as a readable comparison and not as a null
        // access.
        return item ? item->DisplayName : QString("<none>");
    }

    TLanguageTestPage* fPage = nullptr;
    TCoreEditorControl* fMemo = nullptr;
    TBatchCompletion fHandler;
    TceAutoCompleteVT fPopup;
    // Names reported by OnAfterComplete; it stays empty if the popup closes without accepting a
    // row.
    QStringList fCompleted;
};

TEST_F(AutoCompletePopup, AcceptingInTheMiddleOfAWordReplacesTheWholeWord)
{
    enum TAccept
    {
        aTab,
        aEnter,
        aDoubleClick
    };
    const struct
    {
        const char* name;
        TAccept accept;
    } cases[] = {{"Tab", aTab}, {"Enter", aEnter}, {"double click", aDoubleClick}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fMemo->clear();
        fCompleted.clear();
        fHandler.Batches = {
            {{"some_other", "word", ""}, {"some_thing_else", "word", ""}, {"zeta", "word", ""}}};
        // The caret after "some_" in "some_thing".
        SetText("value = some_thing + 1", {14, 1});
        OpenPopup();
        EXPECT_EQ(fPopup.Start(), QPoint(8, 0));
        EXPECT_EQ(Shown(), QStringList({"some_other", "some_thing_else"}));
        EXPECT_EQ(Focused(), "some_other");
        // Moves off the first row, so that accepting shows that the focused row counts and not
        // simply the top one.
        QTest::keyClick(fMemo, Qt::Key_Down);
        ASSERT_EQ(Focused(), "some_thing_else");
        switch (c.accept) {
        case aTab:
            QTest::keyClick(fMemo, Qt::Key_Tab);
            break;
        case aEnter:
            QTest::keyClick(fMemo, Qt::Key_Return);
            break;
        case aDoubleClick: {
            TceCompletionList* list = fPopup.List();
            const QRect row = list->RowRect(list->CurrentRow());
            // What a double click delivers: press, release, then the double click.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
            // The click before it only focuses the row, so the text must change just once, through
            // this event.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
            break;
        }
        }
        EXPECT_FALSE(fPopup.isVisible());
        EXPECT_EQ(fMemo->AllText(), "value = some_thing_else + 1");
        // The word starts at index 8 and the new one has 15 characters, so it ends at 23, which is
        // column 24. The old rest "thing" is gone.
        EXPECT_EQ(fMemo->CaretXY(), QPoint(24, 1));
        EXPECT_EQ(fCompleted, QStringList({"some_thing_else"}));
    }
}

TEST_F(AutoCompletePopup, TypingNarrowsTheListIgnoringCase)
{
    fHandler.Batches = {{{"Print", "builtin", ""}, {"property", "builtin", ""}, {"abs", "", ""}}};
    SetText("x = ", {5, 1});
    OpenPopup();
    // Nothing is typed yet, and an empty prefix fits every name.
    EXPECT_EQ(Shown(), QStringList({"Print", "property", "abs"}));
    QTest::keyClicks(fMemo, "pR");
    EXPECT_EQ(Shown(), QStringList({"Print", "property"}));
    QTest::keyClicks(fMemo, "i");
    EXPECT_EQ(Shown(), QStringList({"Print"}));
    EXPECT_EQ(Focused(), "Print");
    // Leaves "pR", which must bring back the row that the "i" removed.
    QTest::keyClick(fMemo, Qt::Key_Backspace);
    EXPECT_TRUE(fPopup.isVisible());
    EXPECT_EQ(Shown(), QStringList({"Print", "property"}));
}

TEST_F(AutoCompletePopup, TypingAndBackingUpShowWhatAFreshFilterOfAllResultsShows)
{
    // Typing narrows the rows it shows and backing up finds earlier rows again; whatever the
    // path, the rows are those a pass over every result gives, also for results that came
    // while the user typed.
    fHandler.Batches = {{{"pri", "word", ""},
                         {"Pri", "word", ""},
                         {"print", "builtin", ""},
                         {"PRINTER", "word", ""},
                         {"prim", "word", ""},
                         {"zip", "builtin", ""}},
                        {{"prism", "word", ""}, {"pr", "word", ""}, {"Print", "word", ""}}};
    // Set before the opening, so that the worker stops after the first six names and the other
    // three can come in the middle of the typing.
    fHandler.Hold = true;
    SetText("x = ", {5, 1});
    QTest::keyClick(fMemo, Qt::Key_Space, Qt::ControlModifier);
    // Waits for the count and not for Done, which stays false as long as the second batch is held.
    ASSERT_TRUE(WaitFor([this] { return fPopup.Results().Count() == 6; }));
    // A second, simple version of the filter that starts from all results each time. It is the
    // measure for the popup, which may work from the rows it already shows.
    const auto expected = [this] {
        // The word from its start to the caret, and whether the caret ends it.
        const QString line = fMemo->LineText(1);
        // The caret's column counts from 1 and the string from 0. With "x = pri" and the caret in
        // column 8 this gives 7, and the prefix is the 3 characters from index 4, where the word
        // starts.
        const int caret = fMemo->CaretXY().x() - 1;
        const QString prefix = line.mid(4, caret - 4);
        const bool atEnd = caret >= line.size();
        QStringList names;
        for (int i = 0; i < fPopup.Results().Count(); ++i) {
            const QString name = fPopup.Results().Items(i)->DisplayName;
            // Case is ignored for the prefix but not for the word itself. At the end of "pri" the
            // name "pri" is left out while "Pri" stays; with the caret one to the left the prefix
            // is "pr" and both are shown.
            if (name.startsWith(prefix, Qt::CaseInsensitive) && !(atEnd && name == prefix))
                names << name;
        }
        return names;
    };
    const auto back = [this](int aTimes) {
        for (int i = 0; i < aTimes; ++i)
            QTest::keyClick(fMemo, Qt::Key_Backspace);
    };
    const struct
    {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"p", [this] { QTest::keyClicks(fMemo, "p"); }},
        {"pri", [this] { QTest::keyClicks(fMemo, "ri"); }},
        {"printer", [this] { QTest::keyClicks(fMemo, "nter"); }},
        {"printerz", [this] { QTest::keyClicks(fMemo, "z"); }},
        {"back to pri", [&] { back(5); }},
        {"caret inside the word",
         [this] {
             // The text stays the same and only the prefix gets shorter, so the popup has to
             // filter again on a caret move as well.
             QTest::keyClick(fMemo, Qt::Key_Left);
             QCoreApplication::processEvents();
         }},
        {"caret at its end again",
         [this] {
             QTest::keyClick(fMemo, Qt::Key_Right);
             QCoreApplication::processEvents();
         }},
        {"prin", [this] { QTest::keyClicks(fMemo, "n"); }},
        {"more results come",
         [this] {
             // Lets the second batch come while "prin" is typed: of its names only "Print" fits
             // now, and the others must turn up when the word gets shorter.
             fHandler.Hold = false;
             ASSERT_TRUE(WaitFor([this] { return fHandler.Done.load(); }));
             QCoreApplication::processEvents();
         }},
        {"back to pr", [&] { back(2); }},
        {"back to nothing", [&] { back(2); }},
        {"prism", [this] { QTest::keyClicks(fMemo, "prism"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Armed is not the same as visible. At "printerz" and at the final "prism" no row is left
        // and the popup is hidden, yet it must stay armed to show rows again after a backspace.
        ASSERT_TRUE(fPopup.Armed());
        EXPECT_EQ(Shown(), expected());
        EXPECT_EQ(fPopup.isVisible(), !expected().isEmpty());
    }
    EXPECT_EQ(fMemo->AllText(), "x = prism");
}

TEST_F(AutoCompletePopup, TypingANonWordCharacterOrLeavingTheLineClosesWithoutInserting)
{
    const struct
    {
        const char* name;
        std::function<void(TCoreEditorControl&)> act;
        // The text expected afterwards: a typed dot or blank still reaches the editor, and a caret
        // move changes nothing.
        const char* text;
    } cases[] = {
        {"dot", [](TCoreEditorControl& m) { QTest::keyClicks(&m, "."); }, "a = pri.\nb = 2"},
        {"blank", [](TCoreEditorControl& m) { QTest::keyClicks(&m, " "); }, "a = pri \nb = 2"},
        {"caret to the next line",
         [](TCoreEditorControl& m) {
             m.SetCaretXY({3, 2});
         },
         "a = pri\nb = 2"},
        {"caret left of the word",
         [](TCoreEditorControl& m) {
             m.SetCaretXY({2, 1});
         },
         "a = pri\nb = 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fMemo->clear();
        fCompleted.clear();
        fHandler.Batches = {{{"print", "builtin", ""}}};
        SetText("a = pri\nb = 2", {8, 1});
        OpenPopup();
        ASSERT_EQ(Shown(), QStringList({"print"}));
        c.act(*fMemo);
        // The editor reports caret moves once it has drawn them.
        QCoreApplication::processEvents();
        EXPECT_FALSE(fPopup.isVisible());
        EXPECT_EQ(fMemo->AllText(), c.text);
        EXPECT_TRUE(fCompleted.isEmpty());
    }
}

TEST_F(AutoCompletePopup, TwoPushesOfOneRequestShowInOneListFilteredByThePrefix)
{
    fHandler.Batches = {{{"present", "word", ""}, {"value", "word", ""}},
                        {{"print", "builtin", ""}, {"zip", "builtin", ""}, {"property", "", ""}}};
    SetText("pr", {3, 1});
    OpenPopup();
    // Both pushes count, 2 + 3 = 5, although "value" and "zip" do not fit and are not shown.
    ASSERT_EQ(fPopup.Results().Count(), 5);
    EXPECT_EQ(Shown(), QStringList({"present", "print", "property"}));
    // The focus stays on the first row when the second push adds rows below it.
    EXPECT_EQ(Focused(), "present");
}

TEST_F(AutoCompletePopup, EscapeClosesAndTheNextOpeningKeepsTheSize)
{
    fHandler.Batches = {{{"alpha", "word", ""}}};
    SetText("a", {2, 1});
    OpenPopup();
    fPopup.resize(333, 222);
    QTest::keyClick(fMemo, Qt::Key_Escape);
    EXPECT_FALSE(fPopup.isVisible());
    EXPECT_EQ(fMemo->AllText(), "a");
    // The size outlives the closing as a point of width and height, and the next opening takes it
    // from there.
    EXPECT_EQ(fPopup.HackSize(), QPoint(333, 222));
    OpenPopup();
    EXPECT_EQ(fPopup.size(), QSize(333, 222));
}

TEST_F(AutoCompletePopup, TheListKeysAndTheWheelMoveInTheListNotInTheText)
{
    std::vector<TItem> items;
    // Padded to two digits, so the names run from name00 to name39. All of them fit the typed "n",
    // and the number in a name is also its row.
    for (int i = 0; i < 40; ++i)
        items.push_back({QString("name%1").arg(i, 2, 10, QChar('0')), "word", ""});
    fHandler.Batches = {items};
    SetText("x = n", {6, 1});
    OpenPopup();
    const QPoint caret = fMemo->CaretXY();
    const struct
    {
        Qt::Key key;
        const char* focused;
    } keys[] = {{Qt::Key_Down, "name01"},
                {Qt::Key_Down, "name02"},
                {Qt::Key_Up, "name01"},
                {Qt::Key_End, "name39"},
                {Qt::Key_Home, "name00"}};
    TceCompletionList* list = fPopup.List();
    for (const auto& k : keys) {
        QTest::keyClick(fMemo, k.key);
        EXPECT_EQ(Focused(), k.focused);
        // The focused row is scrolled into view.
        EXPECT_FALSE(list->RowRect(list->CurrentRow()).isEmpty()) << k.focused;
    }
    // A click focuses a row without accepting it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->RowRect(2).center());
    // Row 2 can be clicked because Home, the last key of the table, has scrolled the list back to
    // its top.
    EXPECT_EQ(Focused(), "name02");
    EXPECT_TRUE(fPopup.isVisible());
    QTest::keyClick(fMemo, Qt::Key_PageDown);
    // How far a page goes depends on the height of the list, so the test does not name a row.
    EXPECT_NE(Focused(), "name00");
    // The same caret as before shows that none of these keys went on to the editor.
    EXPECT_EQ(fMemo->CaretXY(), caret);
    EXPECT_TRUE(fPopup.isVisible());

    QScrollBar* bar = fPopup.List()->verticalScrollBar();
    QTest::keyClick(fMemo, Qt::Key_Home);
    ASSERT_EQ(bar->value(), 0);
    QWidget* viewport = fPopup.List()->viewport();
    // Sends the event straight to the viewport with an angle delta only. Qt counts 120 for one
    // notch of a usual wheel, and a negative value scrolls down.
    const auto wheel = [viewport](int delta) {
        QWheelEvent event(QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    };
    wheel(-120);
    EXPECT_EQ(bar->value(), 1);
    wheel(-360);
    // Three notches in one event still move the list by one row, from 1 to 2: the direction counts
    // and not the amount.
    EXPECT_EQ(bar->value(), 2);
    wheel(120);
    EXPECT_EQ(bar->value(), 1);
}

TEST_F(AutoCompletePopup, TheScrollBarIsRepaintedWheneverWhatItShowsChanges)
{
    // It skips the repaints that would draw the same bar: any step that changes its picture
    // must have repainted it.
    struct TPaints : QObject
    {
        int Count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Counts only; returning false lets the event go on to the scroll bar, which then
            // paints as usual.
            Count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    std::vector<TItem> items;
    for (int i = 0; i < 300; ++i)
        items.push_back({QString("name%1").arg(i, 3, 10, QChar('0')), "word", ""});
    // These two are the only names that fit "name29_", which gives a list short enough to need no
    // scrolling. "name2" fits 102 names, the hundred from name200 to name299 and these two.
    items.push_back({"name29_a", "word", ""});
    items.push_back({"name29_b", "word", ""});
    fHandler.Batches = {items};
    SetText("x = ", {5, 1});
    OpenPopup();
    QScrollBar* bar = fPopup.List()->verticalScrollBar();
    QCoreApplication::processEvents();
    // The reference picture is taken after pending paints are done and before the filter is
    // installed, so neither is counted.
    QImage shown = bar->grab().toImage();
    bar->installEventFilter(&paints);
    const struct
    {
        const char* name;
        std::function<void()> act;
        // The bar's expected maximum after the step; -1 stands for any value above 0, as the exact
        // one depends on how many rows fit into the list.
        int maximum;
    } steps[] = {
        {"name2", [this] { QTest::keyClicks(fMemo, "name2"); }, -1},
        {"name29_", [this] { QTest::keyClicks(fMemo, "9_"); }, 0},
        {"back to name2",
         [this] {
             for (int i = 0; i < 2; ++i)
                 QTest::keyClick(fMemo, Qt::Key_Backspace);
         },
         -1},
        {"to the last row", [this] { QTest::keyClick(fMemo, Qt::Key_End); }, -1},
        {"back to nam",
         [this] {
             for (int i = 0; i < 2; ++i)
                 QTest::keyClick(fMemo, Qt::Key_Backspace);
         },
         -1},
        {"back to nothing",
         [this] {
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(fMemo, Qt::Key_Backspace);
         },
         -1},
        {"to the first row", [this] { QTest::keyClick(fMemo, Qt::Key_Home); }, -1},
    };
    int changes = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        paints.Count = 0;
        step.act();
        QCoreApplication::processEvents();
        // Read before the grab below, because grabbing makes the bar paint and would raise the
        // count by itself.
        const int painted = paints.Count;
        const QImage now = bar->grab().toImage();
        // Checked in one direction only: a changed picture needs a repaint, while a repaint that
        // draws the same picture is allowed.
        if (now != shown) {
            ++changes;
            EXPECT_GT(painted, 0);
        }
        shown = now;
        if (step.maximum >= 0)
            EXPECT_EQ(bar->maximum(), step.maximum);
        else
            EXPECT_GT(bar->maximum(), 0);
    }
    // The steps do move the slider.
    EXPECT_GE(changes, 4);
}

TEST_F(AutoCompletePopup, TheHintShowsTheFocusedItemsHelp)
{
    fHandler.Batches = {{{"len", "builtin", "Return the number of items in a container."},
                         {"list", "builtin", ""}}};
    SetText("l", {2, 1});
    OpenPopup();
    EXPECT_EQ(fPopup.HintWindow()->text(), "Return the number of items in a container.");
    EXPECT_TRUE(fPopup.HintWindow()->isVisible());
    QTest::keyClick(fMemo, Qt::Key_Down);
    // The second item has no help text, so the hint empties and hides while the list stays open.
    EXPECT_EQ(fPopup.HintWindow()->text(), "");
    EXPECT_FALSE(fPopup.HintWindow()->isVisible());
    QTest::keyClick(fMemo, Qt::Key_Escape);
    EXPECT_FALSE(fPopup.HintWindow()->isVisible());
}

TEST_F(AutoCompletePopup, ASelectionStartingLeftOfTheWordOrAColumnBlockRefuses)
{
    int asked = 0;
    // Replaces the fixture's callback and delivers the result at once, without a worker, so the
    // outcome of Execute can be checked without waiting.
    fPopup.OnExecute = [&asked](TceAutoCompleteVT* Sender, bool&) {
        ++asked;
        TceCodeCompletionResults results;
        results.Add()->DisplayName = "alpha";
        Sender->UpdateResults(results);
    };
    SetText("xy = alp\nab = alp", {9, 1});
    // The word "alp" starts in column 6 and the selection in column 1, so completing would also
    // replace text in front of the word.
    fMemo->SetSelectionXY({1, 1}, {9, 1});
    EXPECT_FALSE(fPopup.Execute());
    fMemo->SetSelectMode(msColumn);
    // This block starts exactly at the word, in column 6, so only the column mode can be the
    // reason for the refusal.
    fMemo->SetSelectionXY({6, 1}, {9, 2});
    EXPECT_FALSE(fPopup.Execute());
    // Both refusals come before the callback, so no results are asked for in vain.
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(fPopup.isVisible());
    // A selection inside the word is completed over.
    fMemo->SetSelectMode(msNormal);
    // Starts in column 7, behind the word's start in column 6, and ends with the word.
    fMemo->SetSelectionXY({7, 1}, {9, 1});
    EXPECT_TRUE(fPopup.Execute());
    EXPECT_EQ(asked, 1);
}

TEST_F(AutoCompletePopup, ThePopupShowsOnlyWhileItHasRowsToShow)
{
    // Nothing offered at all, or nothing that fits what is typed: no empty popup.
    fHandler.Batches = {};
    // With no batches the handler finishes without a push. The key is pressed directly, since
    // OpenPopup would insist on a visible popup.
    SetText("x = q", {6, 1});
    QTest::keyClick(fMemo, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([this] { return fHandler.Done.load(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(fPopup.isVisible());

    // The words do not fit, the names that come later do.
    fHandler.Batches = {{{"alpha", "word", ""}}, {{"quit", "builtin", ""}}};
    // The first push brings only "alpha", which does not fit "q"; the popup has to wait for "quit"
    // from the second push and may not give up before.
    QTest::keyClick(fMemo, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([this] { return fHandler.Done.load(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fPopup.isVisible());
    EXPECT_EQ(Shown(), QStringList({"quit"}));

    // Typing past every row hides the popup; backing up shows it again; Tab meanwhile is the
    // editor's.
    QTest::keyClicks(fMemo, "z");
    // The word is now "qz", which no result fits. The popup is hidden but not finished.
    EXPECT_FALSE(fPopup.isVisible());
    QTest::keyClick(fMemo, Qt::Key_Backspace);
    EXPECT_TRUE(fPopup.isVisible());
    EXPECT_EQ(Focused(), "quit");
    QTest::keyClicks(fMemo, "z");
    // Escape while the popup is hidden ends the completion for good. The backspace after it
    // restores "q", which "quit" fits, and still nothing may show.
    QTest::keyClick(fMemo, Qt::Key_Escape);
    QTest::keyClick(fMemo, Qt::Key_Backspace);
    EXPECT_FALSE(fPopup.isVisible());
    EXPECT_EQ(fMemo->AllText(), "x = q");
    EXPECT_TRUE(fCompleted.isEmpty());
}

TEST_F(AutoCompletePopup, TheWordBeingTypedIsNotOfferedAsItsOwnCompletion)
{
    // The text's words include the one at the caret: alone, it gives no popup.
    fHandler.Batches = {{{"pri", "word", ""}, {"Pri", "word", ""}}, {{"print", "builtin", ""}}};
    SetText("x = pri", {8, 1});
    OpenPopup();
    // Only the exact spelling is left out: "Pri" differs in case and remains a useful offer.
    EXPECT_EQ(Shown(), QStringList({"Pri", "print"}));
    fHandler.Batches = {{{"pri", "word", ""}}};
    // Closes the first list, so that a popup still visible at the end can only come from the
    // second opening.
    QTest::keyClick(fMemo, Qt::Key_Escape);
    QTest::keyClick(fMemo, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([this] { return fHandler.Done.load(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(fPopup.isVisible());
}

TEST_F(AutoCompletePopup, AnOnExecuteThatSaysNoKeepsItClosed)
{
    // The callback refuses through its second parameter and starts no handler, so there is nothing
    // to wait for before the check.
    fPopup.OnExecute = [](TceAutoCompleteVT*, bool& CanShow) { CanShow = false; };
    SetText("a", {2, 1});
    QTest::keyClick(fMemo, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(fPopup.isVisible());
    EXPECT_EQ(fMemo->AllText(), "a");
}

} // namespace
