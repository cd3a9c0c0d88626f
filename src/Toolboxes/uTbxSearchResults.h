#pragma once
// The tool window that shows the results of searches in files: a page per search, picked with
// the tabs at the bottom.
#include "Services/uSvcSearchResults.h"
#include "Toolboxes/uCustomToolBox.h"

#include <QPointer>

#include <functional>

class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolBar;
class TSearchResultsMemo;

// One search's page: its results view, a line that tells how the search goes while it runs and
// sums it up when it has ended, and a status panel that is never shown.
class TSearchResultPage : public QWidget
{
    Q_OBJECT

public:
    TSearchResultPage(TSearchResults* aResults, QWidget* parent);

    TSearchResultsMemo* ListControl() const { return fListControl; }
    TSearchResults* Results() const { return FResults; }
    QLabel* ProgressLabel() const { return fProgress; }
    // Brings the progress line up to date with the set.
    void UpdateProgress();

private:
    TSearchResultsMemo* fListControl;
    QLabel* fProgress;
    QWidget* FPanel;
    // The set belongs to the search service.
    QPointer<TSearchResults> FResults;
};

class TtbxSearchResults : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxSearchResults(QWidget* parent = nullptr);
    ~TtbxSearchResults() override;

    void AddResultsPage(TSearchResults* aResults);
    void ResultsUpdated(const TSearchResultNotification& aNotification);
    // Moves the stored hits of a file after lines were inserted or deleted; lines from 1. Hits
    // on deleted lines get line 0.
    Q_INVOKABLE void UpdateLineNumbers(const QString& aFileName, int aFirstLine, int aCount,
                                       bool isDeleted);

    // The page of the selected tab; nullptr without tabs.
    TSearchResultPage* CurrentPage() const;
    TSearchResults* CurrentResults() const;
    // Brings the actions' enabled states up to date.
    void UpdateActions();

    // Fills the search dialog with a search's settings and shows it; the dialog sits in a layer
    // of its own, so the program wires it up.
    static std::function<void(const TSearchSettings&)>& RepeatSearchHandler();

    QStackedWidget* PageControl1;
    QTabBar* TabSet;
    QToolBar* ToolBar;
    QMenu* pmpopup1;
    QAction* actJumpToSource;
    QAction* actGotoNext;
    QAction* actGotoPrev;
    QAction* actRepeatSearch;
    QAction* actStop;
    QAction* actCloseTab;
    QAction* actCloseAll;

private:
    // Locates the hit and answers whether that worked.
    bool LocateHit(TSearchResult* aResult);
    bool JumpToSource();
    void GotoOccurrence(bool aBackwards);
    void CloseTab(int aIndex);
    void CloseAll();
    // Pages whose search was asked to stop by "Close All Tabs" close when it has finished.
    void SearchStatusChanged(TSearchResults* aResults);

    QList<QPointer<TSearchResults>> fCloseWhenFinished;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxSearchResults* tbxSearchResults;
