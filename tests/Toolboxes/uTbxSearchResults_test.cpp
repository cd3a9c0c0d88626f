// The search results window with the real search service and engine over real files, and the
// editor service opening the hits.
#include "Toolboxes/uTbxSearchResults.h"

#include "Services/EditorTestSupport.h"
#include "Services/Scripting/uIDE.h"
#include "Services/uSvcSearchResults.h"
#include "Toolboxes/SearchResultsMemo.h"

#include <QAction>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

namespace {

// Runs real searches over files in a temporary folder and works the results window through its
// actions. SearchFolder starts a search and waits for its end, and View gives the list of the
// current page, in which a line for the file comes before the lines of its hits. Where a test
// needs a search that stays in progress, it makes a result set without a worker and finishes it by
// hand.
class SearchResultsWindowTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        ASSERT_NE(tbxSearchResults, nullptr);
        window = tbxSearchResults;
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        // The tool-window tests of this program that run later expect no registry.
        FreeServiceManager();
    }

    // Searches the temporary folder for aText and waits until the search has finished.
    TSearchResults* SearchFolder(const QString& aText)
    {
        TSearchSettings settings;
        settings.SearchType = stInDirectories;
        settings.SearchStr = aText;
        settings.Path = dir.path() + "/";
        settings.Masks = "*.py";
        TSearchResults* results = SearchResultsService->StartSearch(settings, false);
        EXPECT_NE(results, nullptr);
        // The search runs beside the event loop, so the wait keeps events going. The processing
        // after it delivers what is still queued, so the page is up to date on return.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !results->IsSearchInProgress(); }, 10000));
        QApplication::processEvents();
        return results;
    }

    // Null when there is no page, so the tests call it after a search.
    TSearchResultsMemo* View() const
    {
        return window->CurrentPage() ? window->CurrentPage()->ListControl() : nullptr;
    }

    TtbxSearchResults* window = nullptr;
};

} // namespace

TEST_F(SearchResultsWindowTest, ASearchGetsAPageAndATabNamedAfterItsText)
{
    Write("a.py", "zero\nx = needle\n");
    TSearchResults* results = SearchFolder("needle");
    ASSERT_EQ(window->TabSet->count(), 1);
    EXPECT_EQ(window->TabSet->tabText(0), "needle ");
    EXPECT_EQ(window->CurrentResults(), results);
    // The link runs both ways: from the page to its results and from the results to their page.
    EXPECT_EQ(results->GUILink(), window->CurrentPage());
    EXPECT_EQ(View()->LineText(2), "(2):      x = needle");
    QStringList captions;
    for (QAction* action : window->pmpopup1->actions())
        captions << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(captions, QStringList({"Jump to Source", "Repeat This Search", "-", "Close Tab",
                                     "Close All Tabs", "-", "Close", "Go to Editor"}));
    EXPECT_EQ(window->actStop->text(), "Stop the search");
    EXPECT_EQ(window->actGotoNext->text(), "Go to Next Occurrence");
    EXPECT_EQ(window->actGotoPrev->text(), "Go to Previous Occurrence");
}

TEST_F(SearchResultsWindowTest, ThePageTellsHowTheSearchGoesAndSumsItUpEvenWithoutHits)
{
    // A set no worker fills: the test says what the worker would.
    TSearchSettings settings;
    settings.SearchStr = "slow";
    // Makes the set and its page but starts no search, so it counts as in progress until
    // FinishSearch.
    TSearchResults* results = SearchResultsService->NewResults(settings);
    QLabel* label = window->CurrentPage()->ProgressLabel();
    EXPECT_EQ(label->text(), "Searching: 0 files, 0 results so far");
    results->Add("/x/a.py", "needle", "needle", 1, 1);
    results->SetFilesSearched(12);
    EXPECT_EQ(label->text(), "Searching: 12 files, 1 results so far");
    results->SetStatusText("Searching /x/b.py");
    // The status loses its leading "Searching", which the label already has, and just the path is
    // appended.
    EXPECT_EQ(label->text(), "Searching: 12 files, 1 results so far - /x/b.py");
    // Comes before the final status: once the search is over, the status text replaces the running
    // counts altogether.
    results->FinishSearch();
    results->SetStatusText("Finished searching.(13 files, 1 results)");
    EXPECT_EQ(label->text(), "Finished searching.(13 files, 1 results)");

    // A real search that finds nothing says so.
    Write("a.py", "zero\n");
    // A second file without a hit makes the summary's counts differ: 2 files, 0 results.
    Write("b.py", "one\n");
    SearchFolder("needle");
    EXPECT_EQ(window->CurrentPage()->ProgressLabel()->text(),
              "Finished searching.(2 files, 0 results)");
}

TEST_F(SearchResultsWindowTest, JumpToSourceOpensTheHitAtItsLineAndColumn)
{
    const QString a = Write("a.py", "zero\n\tx = needle\n");
    SearchFolder("needle");
    View()->SetCaretXY({1, 2});
    window->UpdateActions();
    ASSERT_TRUE(window->actJumpToSource->isEnabled());
    window->actJumpToSource->trigger();
    ASSERT_NE(EditorService->ActiveBuffer(), nullptr);
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), a);
    // The tab counts as one column: tab 1, x 2, space 3, equals sign 4, space 5, so needle starts
    // at column 6.
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretXY(), QPoint(6, 2));
    // On a file line there is nothing to jump to.
    View()->SetCaretXY({1, 1});
    window->UpdateActions();
    EXPECT_FALSE(window->actJumpToSource->isEnabled());
}

TEST_F(SearchResultsWindowTest, GoToNextOccurrencePastTheLastHitChangesNothing)
{
    const QString a = Write("a.py", "needle\n");
    const QString b = Write("b.py", "xyz\nneedle\n");
    SearchFolder("needle");
    // a.py, its hit, b.py, its hit.
    View()->SetCaretXY({1, 1});
    window->actGotoNext->trigger();
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), a);
    window->actGotoNext->trigger();
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), b);
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretXY(), QPoint(1, 2));
    EXPECT_EQ(View()->CaretXY().y(), 4);

    EditorService->ActiveBuffer()->Memo()->SetCaretXY({3, 1});
    window->actGotoNext->trigger();
    EXPECT_EQ(View()->CaretXY().y(), 4);
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), b);
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretXY(), QPoint(3, 1));

    window->actGotoPrev->trigger();
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), a);
}

TEST_F(SearchResultsWindowTest, ARunningSearchsTabCannotBeClosedUntilItHasFinished)
{
    // A set the service has made and no worker has finished yet: the window sees a search in
    // progress for as long as the test wants.
    TSearchSettings settings;
    settings.SearchStr = "slow";
    TSearchResults* results = SearchResultsService->NewResults(settings);
    ASSERT_EQ(window->CurrentResults(), results);
    window->UpdateActions();
    // While the search runs, stopping is possible and closing is not; finishing swaps the two.
    EXPECT_TRUE(window->actStop->isEnabled());
    EXPECT_FALSE(window->actCloseTab->isEnabled());
    EXPECT_FALSE(window->actCloseAll->isEnabled());

    results->FinishSearch();
    results->SetStatusText("Finished");
    // UpdateActions is not called by the test here: the finish and its status must refresh the
    // actions themselves.
    EXPECT_FALSE(window->actStop->isEnabled());
    EXPECT_TRUE(window->actCloseTab->isEnabled());
    window->actCloseTab->trigger();
    EXPECT_EQ(window->TabSet->count(), 0);
    // Tab and page are kept in separate widgets, so both have to be gone.
    EXPECT_EQ(window->PageControl1->count(), 0);
    EXPECT_FALSE(window->actCloseTab->isEnabled());
    EXPECT_FALSE(window->actGotoNext->isEnabled());
}

TEST_F(SearchResultsWindowTest, CloseAllKeepsARunningSearchsPageUntilItHasFinished)
{
    Write("a.py", "needle\n");
    SearchFolder("needle");
    TSearchSettings settings;
    settings.SearchStr = "slow";
    // Made between two finished searches, so closing all has to skip a page in the middle.
    TSearchResults* running = SearchResultsService->NewResults(settings);
    SearchFolder("needle");
    ASSERT_EQ(window->TabSet->count(), 3);
    window->actCloseAll->trigger();
    ASSERT_EQ(window->TabSet->count(), 1);
    EXPECT_EQ(window->TabSet->tabText(0), "slow ");
    running->FinishSearch();
    // The earlier request to close is remembered: the page goes when its search ends, with no
    // second trigger.
    running->SetStatusText("Stopped");
    EXPECT_EQ(window->TabSet->count(), 0);
    EXPECT_EQ(window->PageControl1->count(), 0);
}

TEST_F(SearchResultsWindowTest, UpdateLineNumbersMovesTheHitsOfThatFileOnly)
{
    // Twelve lines with hits on 4, 6 and 9, the same in both files, which gives the six results
    // expected below.
    QByteArray text;
    for (int i = 1; i <= 12; ++i)
        text += (i == 4 || i == 6 || i == 9 ? "needle" : "x") + QByteArray("\n");
    const QString a = Write("a.py", text);
    Write("b.py", text);
    TSearchResults* results = SearchFolder("needle");
    ASSERT_EQ(results->Count(), 6);
    auto lines = [&](const QString& aFile) {
        QList<int> list;
        for (int i = 0; i < results->Count(); ++i)
            if (results->Items(i)->FileName == aFile)
                list << results->Items(i)->LineNo;
        return list;
    };
    const struct
    {
        const char* Name;
        int First, Count;
        bool Deleted;
        QList<int> Expected;
    } cases[] = {
        {"lines 5 to 7 deleted", 5, 3, true, {4, 0, 6}},
        {"two lines inserted at line 4", 4, 2, false, {6, 0, 8}},
        {"a line deleted below every hit", 20, 1, true, {6, 0, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        window->UpdateLineNumbers(a, c.First, c.Count, c.Deleted);
        EXPECT_EQ(lines(a), c.Expected);
    }
    // The other file has hits on the same numbers, so a shift that ignored the file name would
    // show here.
    EXPECT_EQ(lines(dir.filePath("b.py")), QList<int>({4, 6, 9}));
}

TEST_F(SearchResultsWindowTest, RepeatThisSearchHandsTheSettingsToTheDialog)
{
    Write("a.py", "needle\n");
    SearchFolder("needle");
    TSearchSettings seen;
    // The handler is static and outlives this test, so the old one is kept and put back after the
    // trigger.
    auto old = TtbxSearchResults::RepeatSearchHandler();
    TtbxSearchResults::RepeatSearchHandler() = [&](const TSearchSettings& s) { seen = s; };
    window->actRepeatSearch->trigger();
    TtbxSearchResults::RepeatSearchHandler() = old;
    EXPECT_EQ(seen.SearchStr, "needle");
    EXPECT_EQ(seen.SearchType, stInDirectories);
    EXPECT_EQ(seen.Masks, "*.py");
}
