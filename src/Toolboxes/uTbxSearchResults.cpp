/*
 * Keeps one page per result set in a stacked widget and one tab per page, so that tab i and page i
 * belong together; adding and closing both rely on this pairing. The search results service drives
 * the window through two hooks: one adds a page for a set, the other passes a notification to the
 * page that the set names as its GUI link. Status signals of a set refresh the page's progress
 * line and the window's actions. Jumps go from the focused hit of the selected page to the editor
 * service. A page whose search still runs is not closed at once by "Close All Tabs" but marked,
 * and goes when the set reports that it has stopped.
 */
#include "Toolboxes/uTbxSearchResults.h"

#include "Editor/BufferPage.h"
#include "Services/uSvcEditor.h"
#include "Toolboxes/SearchResultsMemo.h"
#include "Utils/uCommonFunctions.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

TtbxSearchResults* tbxSearchResults = nullptr;

// A page can be made without a set: nothing is connected then, and the progress line stays empty.
TSearchResultPage::TSearchResultPage(TSearchResults* aResults, QWidget* parent)
    : QWidget(parent), fListControl(new TSearchResultsMemo(this)), fProgress(new QLabel(this)),
      FPanel(new QWidget(this)), FResults(aResults)
{
    setObjectName(QStringLiteral("TSearchResultPage"));
    fListControl->setObjectName(QStringLiteral("fListControl"));
    fListControl->SetResults(aResults);
    fProgress->setObjectName(QStringLiteral("fProgress"));
    // A long file name in the text must not widen the window.
    fProgress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fProgress->setContentsMargins(4, 2, 4, 2);
    fProgress->setTextFormat(Qt::PlainText);
    if (aResults) {
        // Both signals end in UpdateProgress, which reads the set afresh. The page is the context
        // object of the connections, so they end with it.
        connect(aResults, &TSearchResults::StatusTextChanged, this, [this] { UpdateProgress(); });
        connect(aResults, &TSearchResults::ProgressChanged, this, [this] { UpdateProgress(); });
    }
    FPanel->setObjectName(QStringLiteral("FPanel"));
    FPanel->setFixedHeight(20);
    FPanel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fListControl);
    layout->addWidget(fProgress);
    layout->addWidget(FPanel);
    UpdateProgress();
}

void TSearchResultPage::UpdateProgress()
{
    // FResults is a QPointer and turns null when the set is destroyed while its page is still
    // open.
    if (!FResults) {
        fProgress->clear();
        return;
    }
    QString text;
    if (FResults->IsSearchInProgress()) {
        text = QStringLiteral("Searching: %1 files, %2 results so far")
                   .arg(FResults->FilesSearched())
                   .arg(FResults->Count());
        // The folder search names the file it is at.
        const QString status = FResults->StatusText();
        // "Searching " is 10 characters long, so mid(10) leaves what follows it: "Searching
        // lib/a.py" adds " - lib/a.py" to the counts. A status text that starts otherwise adds
        // nothing.
        if (status.startsWith(QStringLiteral("Searching ")))
            text += QStringLiteral(" - ") + status.mid(10);
    } else {
        text = FResults->StatusText();
    }
    fProgress->setText(text);
    fProgress->setToolTip(text);
}

// The handler is a function-local static returned by reference, so it can be assigned before a
// window exists. It is empty until then, which is why the repeat action tests it before the call.
std::function<void(const TSearchSettings&)>& TtbxSearchResults::RepeatSearchHandler()
{
    static std::function<void(const TSearchSettings&)> handler;
    return handler;
}

TtbxSearchResults::TtbxSearchResults(QWidget* parent)
    : TCustomToolBox(parent), PageControl1(new QStackedWidget(this)), TabSet(new QTabBar(this)),
      ToolBar(new QToolBar(this)), pmpopup1(new QMenu(this)),
      actJumpToSource(new QAction(QStringLiteral("Jump to Source"), this)),
      actGotoNext(new QAction(QStringLiteral("Go to Next Occurrence"), this)),
      actGotoPrev(new QAction(QStringLiteral("Go to Previous Occurrence"), this)),
      actRepeatSearch(new QAction(QStringLiteral("Repeat This Search"), this)),
      actStop(new QAction(QStringLiteral("Stop the search"), this)),
      actCloseTab(new QAction(QStringLiteral("Close Tab"), this)),
      actCloseAll(new QAction(QStringLiteral("Close All Tabs"), this))
{
    setObjectName(QStringLiteral("tbxSearchResults"));
    setWindowTitle(QStringLiteral("Search Results"));
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSet->setObjectName(QStringLiteral("TabSet"));
    TabSet->setShape(QTabBar::RoundedSouth);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setOrientation(Qt::Vertical);
    pmpopup1->setObjectName(QStringLiteral("pmpopup1"));

    // The table pairs each action with its object name and its code, so that all of them are
    // connected in the same way below.
    const struct
    {
        QAction* Action;
        const char* Name;
        std::function<void()> Execute;
    } actions[] = {
        {actJumpToSource, "actJumpToSource", [this] { JumpToSource(); }},
        {actGotoNext, "actGotoNext", [this] { GotoOccurrence(false); }},
        {actGotoPrev, "actGotoPrev", [this] { GotoOccurrence(true); }},
        {actRepeatSearch, "actRepeatSearch",
         [this] {
             if (TSearchResults* results = CurrentResults(); results && RepeatSearchHandler())
                 RepeatSearchHandler()(results->Settings());
         }},
        {actStop, "actStop",
         [this] {
             if (TSearchResults* results = CurrentResults())
                 results->StopSearching();
         }},
        {actCloseTab, "actCloseTab", [this] { CloseTab(TabSet->currentIndex()); }},
        {actCloseAll, "actCloseAll", [this] { CloseAll(); }},
    };
    for (const auto& a : actions) {
        a.Action->setObjectName(QLatin1String(a.Name));
        // Execute is copied into the connection because the table is a local of this constructor.
        // UpdateActions runs after the action, since closing a tab or moving to another hit
        // changes what is possible next.
        connect(a.Action, &QAction::triggered, this, [this, execute = a.Execute] {
            execute();
            UpdateActions();
        });
        addAction(a.Action);
    }
    actJumpToSource->setShortcut(Qt::Key_Return);
    // The views open the focused hit on Enter themselves, and fold a group on a file line.
    actJumpToSource->setShortcutContext(Qt::WidgetShortcut);
    actStop->setToolTip(actStop->text());

    ToolBar->addAction(actGotoPrev);
    ToolBar->addAction(actGotoNext);
    ToolBar->addSeparator();
    ToolBar->addAction(actRepeatSearch);
    ToolBar->addSeparator();
    ToolBar->addAction(actStop);
    ToolBar->addAction(actCloseTab);

    pmpopup1->addAction(actJumpToSource);
    pmpopup1->setDefaultAction(actJumpToSource);
    pmpopup1->addAction(actRepeatSearch);
    pmpopup1->addSeparator();
    pmpopup1->addAction(actCloseTab);
    pmpopup1->addAction(actCloseAll);
    pmpopup1->addSeparator();
    pmpopup1->addAction(actCloseToolbox);
    pmpopup1->addAction(actFocusEditor);
    TabSet->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu opens for a right click on the tab bar without selecting a tab, and "Close Tab"
    // works on the selected one.
    connect(TabSet, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& aPos) { pmpopup1->popup(TabSet->mapToGlobal(aPos)); });
    connect(TabSet, &QTabBar::currentChanged, this, [this](int aIndex) {
        // The tab bar reports -1 when its last tab goes. The upper bound holds because
        // AddResultsPage adds the page before the tab.
        if (aIndex >= 0 && aIndex < PageControl1->count())
            PageControl1->setCurrentIndex(aIndex);
        UpdateActions();
    });

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(PageControl1, 1);
    right->addWidget(TabSet);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addLayout(right, 1);

    tbxSearchResults = this;
    if (SearchResultsService) {
        // Both hooks capture this window, so the destructor has to take them out again.
        SearchResultsService->AddResultsPageHook = [this](TSearchResults* aResults) {
            AddResultsPage(aResults);
        };
        SearchResultsService->ResultsUpdatedHook =
            [this](const TSearchResultNotification& aNotification) {
                ResultsUpdated(aNotification);
            };
    }
    UpdateActions();
}

TtbxSearchResults::~TtbxSearchResults()
{
    // A second window may have taken the global over in the meantime; only the one it points to
    // clears it.
    if (tbxSearchResults == this)
        tbxSearchResults = nullptr;
    if (SearchResultsService) {
        SearchResultsService->AddResultsPageHook = nullptr;
        SearchResultsService->ResultsUpdatedHook = nullptr;
    }
}

// Makes the page for a set, links the two, and selects the new tab. aResults must not be null
// here, although the page itself would accept that.
void TtbxSearchResults::AddResultsPage(TSearchResults* aResults)
{
    auto* page = new TSearchResultPage(aResults, PageControl1);
    TSearchResultsMemo* view = page->ListControl();
    view->SetPopupMenu(pmpopup1);
    // A double click on a hit jumps to it; elsewhere the view folds its group.
    view->OnDblClickTakeOver = [this, view] {
        if (!view->FocusedResult())
            return false;
        // The answer of the jump is not passed on: a focused hit counts as handled even if its
        // file could not be opened, so the view does not go on with its own double-click handling.
        JumpToSource();
        return true;
    };
    // ResultsUpdated finds the page through this link; without it the set's notifications would be
    // dropped.
    aResults->SetGUILink(page);
    connect(aResults, &TSearchResults::StatusTextChanged, this,
            [this, aResults] { SearchStatusChanged(aResults); });
    // The page goes in before the tab, because the first addTab already emits currentChanged and
    // the handler then looks for page 0.
    PageControl1->addWidget(page);
    const int tab = TabSet->addTab(QStringLiteral("%1 ").arg(aResults->Name()));
    TabSet->setTabData(tab, QVariant::fromValue(static_cast<QObject*>(aResults)));
    TabSet->setCurrentIndex(tab);
    PageControl1->setCurrentWidget(page);
    UpdateActions();
}

void TtbxSearchResults::ResultsUpdated(const TSearchResultNotification& aNotification)
{
    if (!aNotification.Results)
        return;
    // A set without a page of this kind as its link is passed over.
    if (auto* page = qobject_cast<TSearchResultPage*>(aNotification.Results->GUILink()))
        page->ListControl()->ResultsUpdated(aNotification);
}

TSearchResultPage* TtbxSearchResults::CurrentPage() const
{
    if (TabSet->currentIndex() < 0)
        return nullptr;
    return qobject_cast<TSearchResultPage*>(PageControl1->currentWidget());
}

TSearchResults* TtbxSearchResults::CurrentResults() const
{
    TSearchResultPage* page = CurrentPage();
    // This can be null although a tab is selected, when the set has been destroyed before its
    // page.
    return page ? page->Results() : nullptr;
}

void TtbxSearchResults::UpdateActions()
{
    TSearchResultPage* page = CurrentPage();
    TSearchResults* results = CurrentResults();
    // results is only set when there is a page, so the test of results covers the use of page too.
    actJumpToSource->setEnabled(results && page->ListControl()->FocusedResult());
    actGotoNext->setEnabled(results);
    actGotoPrev->setEnabled(results);
    actRepeatSearch->setEnabled(results);
    const bool hasTab = TabSet->count() > 0;
    actStop->setEnabled(hasTab && results && results->IsSearchInProgress());
    // The selected tab cannot be closed while its search runs; it has to be stopped first. "Close
    // All Tabs" follows the selected tab alone, so it can be enabled while another page is still
    // searching, and CloseAll deals with that case.
    actCloseTab->setEnabled(hasTab && !actStop->isEnabled());
    actCloseAll->setEnabled(actCloseTab->isEnabled());
}

bool TtbxSearchResults::LocateHit(TSearchResult* aResult)
{
    // Locate runs first, and the focus moves to the editor only if it succeeded. On failure the
    // focus stays where it is.
    if (!aResult || !EditorService ||
        !EditorService->Locate(aResult->FileName, aResult->LineNo, aResult->Offset,
                               TLocateOptions()))
        return false;
    if (TBufferPage* buffer = EditorService->ActiveBuffer())
        buffer->Memo()->setFocus();
    return true;
}

bool TtbxSearchResults::JumpToSource()
{
    TSearchResultPage* page = CurrentPage();
    return page && LocateHit(page->ListControl()->FocusedResult());
}

void TtbxSearchResults::GotoOccurrence(bool aBackwards)
{
    TSearchResultPage* page = CurrentPage();
    if (!page)
        return;
    // This moves the focus within the results view before the editor is asked, so the list has
    // moved on even if the hit cannot be located.
    TSearchResult* result = page->ListControl()->FocusNextResult(aBackwards);
    if (!result) {
        QApplication::beep();
        return;
    }
    LocateHit(result);
}

// Removes page and tab together; an index out of range, such as the -1 of an empty tab bar, does
// nothing. The result set itself is not deleted.
void TtbxSearchResults::CloseTab(int aIndex)
{
    if (aIndex < 0 || aIndex >= TabSet->count())
        return;
    QWidget* page = PageControl1->widget(aIndex);
    // removeWidget only takes the page out of the stack, so it is deleted by hand. It happens
    // before removeTab, whose currentChanged already carries an index of the shortened row: with
    // tabs 0, 1, 2 and 1 closed, the old page 2 is page 1 by then.
    PageControl1->removeWidget(page);
    delete page;
    TabSet->removeTab(aIndex);
    // The stack chose a current page by itself when the widget was removed; the tab bar's choice
    // is the one that counts.
    if (TabSet->currentIndex() >= 0)
        PageControl1->setCurrentIndex(TabSet->currentIndex());
}

void TtbxSearchResults::CloseAll()
{
    // A running search keeps its page until it has stopped: its notifications still come.
    for (int i = TabSet->count() - 1; i >= 0; --i) {
        auto* page = qobject_cast<TSearchResultPage*>(PageControl1->widget(i));
        TSearchResults* results = page ? page->Results() : nullptr;
        if (results && results->IsSearchInProgress()) {
            results->StopSearching();
            // A second "Close All Tabs" before the search has stopped must not enter the set
            // again.
            if (!fCloseWhenFinished.contains(results))
                fCloseWhenFinished << results;
            continue;
        }
        // Going from the last tab down, a removal shifts only tabs already dealt with. With tabs
        // 0, 1, 2 and a search running on 1, tabs 2 and 0 close and the running one ends up at
        // index 0.
        CloseTab(i);
    }
}

void TtbxSearchResults::SearchStatusChanged(TSearchResults* aResults)
{
    // The mark is taken off only once the search has ended, because the left side is tested first.
    // A status change in mid-search leaves it for a later one.
    if (!aResults->IsSearchInProgress() && fCloseWhenFinished.removeAll(aResults) > 0) {
        for (int i = 0; i < PageControl1->count(); ++i) {
            auto* page = qobject_cast<TSearchResultPage*>(PageControl1->widget(i));
            if (page && page->Results() == aResults) {
                // The page is looked up by its set, as its index may have changed since it was
                // marked. The loop must end here, because count and indexes are no longer those it
                // started with.
                CloseTab(i);
                break;
            }
        }
    }
    UpdateActions();
}

void TtbxSearchResults::UpdateLineNumbers(const QString& aFileName, int aFirstLine, int aCount,
                                          bool isDeleted)
{
    for (int i = 0; i < PageControl1->count(); ++i) {
        auto* page = qobject_cast<TSearchResultPage*>(PageControl1->widget(i));
        TSearchResults* results = page ? page->Results() : nullptr;
        if (!results)
            continue;
        // The file name is not compared here; each set gets the change and has to pick out its own
        // hits in that file.
        results->UpdateLineNumbers(aFileName, aFirstLine, aCount, isDeleted);
    }
}
