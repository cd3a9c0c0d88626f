#pragma once
// A ribbon bar: a row of tabs over pages of captioned groups of tool buttons. Left of the tabs sit
// the application menu button and the quick-access buttons, after the last tab a slot for one
// widget (it takes the free width) and at the right end the minimise and help buttons. Each tab
// has a key tip: Alt and that letter selects it. One tab at a time may carry a coloured context
// with a caption. Minimised, only the tab row shows and a tab click shows its page as a popup.
//
// Buttons are built on QActions (QToolButton::setDefaultAction), so text, icon, tooltip, enabled
// and checked state follow the action; so does visibility, which the button does by itself not.
#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAction;
class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class RibbonBar;
class TRibbonPopup;
class TRibbonTabBar;

// One group of a page: its items in columns (a large button fills a column; small buttons and
// widget rows stack three to a column) above its caption, a vertical line at its right.
//
// Where the page is too narrow for its groups, a group shrinks as ribbons do: first its large
// buttons become small ones, then the whole group becomes one drop-down button named after it,
// whose popup holds the group as it is at full size. Labels are never cut.
class RibbonGroup : public QWidget
{
    Q_OBJECT

public:
    enum TItemSize
    {
        isSmall,
        isLarge
    };
    enum TReduction
    {
        rdFull,
        rdSmall,
        rdCollapsed
    };

    QString Caption() const;
    // A button showing aAction, named after it.
    QToolButton* AddAction(QAction* aAction, TItemSize aSize = isSmall);
    // A button without an action (it shows aText and aIcon; connect to its clicked signal).
    QToolButton* AddButton(const QString& aObjectName, const QString& aText, const QIcon& aIcon,
                           TItemSize aSize = isSmall);
    // A small row holding aWidget, after the label aLabel when that is not empty. Answers the row.
    QWidget* AddWidget(QWidget* aWidget, const QString& aLabel = QString());
    // Shows aCaption on the button instead of its action's text.
    void SetItemCaption(QToolButton* aButton, const QString& aCaption);
    // Hides an item for good, whatever its action says.
    void SetItemHidden(QWidget* aItem, bool aHidden);
    // Whether the item takes a place: not hidden, and its action (if any) visible.
    bool IsItemShown(QWidget* aItem) const;
    // The items (buttons and widget rows) in the order they were added, hidden ones included.
    QList<QWidget*> Items() const;
    TItemSize ItemSize(QWidget* aItem) const;

    // How far the group is shrunk; the page sets it to fit its width.
    TReduction Reduction() const { return fReduction; }
    void SetReduction(TReduction aReduction);
    // Whether making large buttons small changes anything: a large item is shown.
    bool HasLargeItems() const;
    // The button that stands for the group while it is collapsed, and the popup it opens.
    QToolButton* CollapsedButton() const { return fCollapsedButton; }
    QWidget* CollapsedPopup() const { return fPopup; }
    void ShowCollapsedPopup();

Q_SIGNALS:
    // A button of the group was clicked (the popup of a minimised ribbon closes then).
    void ItemClicked();

protected:
    void changeEvent(QEvent* aEvent) override;

private:
    friend class RibbonPage;
    RibbonGroup(const QString& aCaption, int aRowHeight, QWidget* aParent);

    struct TItem
    {
        QWidget* Widget;
        TItemSize Size;
        QPointer<QAction> Action;
        QString Caption;
        bool Hidden;
        bool Shown;
    };

    QToolButton* NewButton(TItemSize aSize);
    // Styles a button as a large or a small one.
    void StyleButton(QToolButton* aButton, bool aLarge) const;
    // The size an item takes now: large ones are small while the group is reduced.
    TItemSize ShownSize(const TItem& aItem) const;
    void UpdateCollapsedButton();
    void AddItem(const TItem& aItem);
    const TItem* Find(const QWidget* aItem) const;
    void UpdateButton(TItem& aItem);
    void Relayout();
    // The caption's ink: between the group's text and background colours.
    void ShadeCaption();

    QList<TItem> fItems;
    QWidget* fContent;
    QHBoxLayout* fColumns;
    QVBoxLayout* fColumn;
    QLabel* fCaption;
    int fRowHeight;
    TReduction fReduction = rdFull;
    QToolButton* fCollapsedButton;
    QFrame* fPopup;
    QLabel* fPopupCaption;
};

// One tab's page: groups from left to right.
class RibbonPage : public QWidget
{
    Q_OBJECT

public:
    RibbonGroup* AddGroup(const QString& aObjectName, const QString& aCaption);
    QList<RibbonGroup*> Groups() const { return fGroups; }
    // The tab's caption as given, and its key tip letter.
    QString Caption() const { return fCaption; }
    QChar KeyTip() const { return fKeyTip; }

    // Shrinks the groups, the rightmost first, until they fit the page's width: all large
    // buttons become small before any group collapses.
    void FitGroups();
    // Any width: the groups shrink to fit it.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* aEvent) override;
    void showEvent(QShowEvent* aEvent) override;

private:
    friend class RibbonBar;
    friend class RibbonGroup;
    RibbonPage(RibbonBar* aBar, const QString& aCaption, QChar aKeyTip);
    // A group changed what it shows: fit again once the changes are done.
    void ScheduleFit();
    int NeededWidth() const;
    bool fFitting = false;
    bool fFitPending = false;
    // The width the groups were last fitted to: a resize to the same width changes nothing.
    int fFittedWidth = -1;

    RibbonBar* fBar;
    QString fCaption;
    QChar fKeyTip;
    QHBoxLayout* fLayout;
    QList<RibbonGroup*> fGroups;
};

class RibbonBar : public QWidget
{
    Q_OBJECT

public:
    explicit RibbonBar(QWidget* aParent = nullptr);
    ~RibbonBar() override;

    // Tabs. The key tip is shown underlined when the caption holds the letter, and as the tab's
    // tooltip; two tabs may share one, then repeated presses alternate between them.
    RibbonPage* AddTab(const QString& aObjectName, const QString& aCaption, QChar aKeyTip);
    int Count() const;
    RibbonPage* Page(int aIndex) const;
    int IndexOf(const RibbonPage* aPage) const;
    int CurrentIndex() const;
    void SetCurrentIndex(int aIndex);
    QTabBar* TabBar() const;

    // Quick-access buttons, icon only, left to right.
    QToolButton* AddQuickAccessAction(QAction* aAction);
    QList<QToolButton*> QuickAccessButtons() const { return fQuickAccessButtons; }

    // The application menu: fill it with actions; AddRecentItemsMenu adds the submenu that
    // SetRecentItems fills (it is disabled while empty). RecentItemTriggered names the item.
    QToolButton* ApplicationButton() const { return fApplicationButton; }
    QMenu* ApplicationMenu() const { return fApplicationMenu; }
    QMenu* AddRecentItemsMenu(const QString& aTitle);
    void SetRecentItems(const QStringList& aItems);
    QStringList RecentItems() const { return fRecentItems; }

    // The coloured context: aCaption is shown in tab aIndex on aColor, and a band of aColor runs
    // along the tab's top. One tab at a time; ClearContext removes it.
    void SetContext(int aIndex, const QString& aCaption, const QColor& aColor);
    void ClearContext();
    int ContextIndex() const { return fContextIndex; }
    QString ContextCaption() const { return fContextCaption; }
    QColor ContextColor() const { return fContextColor; }
    QLabel* ContextLabel() const { return fContextLabel; }

    // Minimised: the pages are hidden; clicking a tab or its key tip shows the page as a popup.
    // A double click on a tab, the minimise button and the context menu switch the state.
    bool IsMinimized() const { return fMinimized; }
    void SetMinimized(bool aMinimized);
    bool IsPagePopupVisible() const;
    void ShowPagePopup(int aIndex);
    void ClosePagePopup();
    QToolButton* MinimizeButton() const { return fMinimizeButton; }

    // The widget after the last tab (the ribbon takes ownership; a second call replaces it).
    void SetCornerWidget(QWidget* aWidget);
    QWidget* CornerWidget() const { return fCornerWidget; }

    // The help button at the right end of the tab row, showing aAction.
    void SetHelpAction(QAction* aAction);
    QToolButton* HelpButton() const { return fHelpButton; }

    // Gives aButton a drop-down menu: with an action, the body runs it and the arrow drops the
    // menu; without, any click drops the menu.
    static void SetDropDown(QToolButton* aButton, QMenu* aMenu);

    // Height of one small row; large buttons are three rows high.
    int RowHeight() const { return fRowHeight; }

Q_SIGNALS:
    void CurrentChanged(int aIndex);
    void MinimizedChanged(bool aMinimized);
    void RecentItemTriggered(const QString& aItem);

protected:
    void contextMenuEvent(QContextMenuEvent* aEvent) override;

private:
    friend class TRibbonTabBar;
    friend class TRibbonPopup;
    void KeyTipUsed(int aIndex);
    void TabClicked(int aIndex);
    void PopupPressedOutside(const QPoint& aGlobalPos);
    void PopupHidden();
    void UpdateMinimizeButton();

    QVBoxLayout* fLayout;
    QWidget* fTabRow;
    QHBoxLayout* fTabRowLayout;
    QToolButton* fApplicationButton;
    QMenu* fApplicationMenu;
    QPointer<QMenu> fRecentMenu;
    QStringList fRecentItems;
    QHBoxLayout* fQuickAccessLayout;
    QList<QToolButton*> fQuickAccessButtons;
    TRibbonTabBar* fTabBar;
    QHBoxLayout* fCornerLayout;
    QPointer<QWidget> fCornerWidget;
    QToolButton* fMinimizeButton;
    QToolButton* fHelpButton;
    QStackedWidget* fStack;
    TRibbonPopup* fPopup;
    QElapsedTimer fPopupShown;
    QList<RibbonPage*> fPages;
    int fContextIndex = -1;
    QString fContextCaption;
    QColor fContextColor;
    QPointer<QLabel> fContextLabel;
    bool fMinimized = false;
    int fRowHeight;
};
