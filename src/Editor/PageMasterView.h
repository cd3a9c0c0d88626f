#pragma once

#include "Editor/PageMasterModel.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <functional>

class QContextMenuEvent;
class QEvent;
class QMenu;
class QMouseEvent;
class QToolButton;

// What the tab gestures need from the editor service and the shell helpers. The program fills
// these in when those services start; an entry left empty does nothing.
struct TPageMasterViewServices
{
    // The active buffer's editor control takes the focus; nothing without an active buffer.
    std::function<void()> FocusActiveBuffer;
    // The active buffer's file name; empty without an active buffer.
    std::function<QString()> ActiveBufferFileName;
    std::function<void(const QString& FileName, QWidget* Owner)> ShowShellContextMenu;
    std::function<void(const QString& FileName)> LocateInExplorer;
};
TPageMasterViewServices& PageMasterViewServices();

class TBasePageView;

// The tab control of one editor window: carries out the page model's requests and turns the
// user's tab gestures into model operations. Qt's own tab changes (on insert, removal and moves)
// never reach the model; only a change of the active page made by the user is announced.
class TPageMasterView : public QTabWidget, public IPageMasterView
{
    Q_OBJECT

public:
    explicit TPageMasterView(QWidget* parent = nullptr);
    ~TPageMasterView() override;

    void _TriggerChangeEvent() override;
    void _SetPageMaster(TPageMasterModel* aPageMaster) override;
    void _AddPage(TBasePageModel* NewPage) override;
    TBasePageModel* _GetPage(int index) override;
    int _GetActivePageIndex() override;
    void _SetActivePageIndex(int Value) override;
    void _SelectNextPage() override;
    void _SelectPreviousPage() override;
    QWidget* _GetUnderlyingControl() override;
    QWidget* _CreateUnderlyingPageObject() override;
    int _GetPageCount() override;
    TPageMasterModel* _GetPageMaster() override;

    // Shown for a tab whose sheet has no menu of its own.
    QMenu* PopupMenu() const;
    void SetPopupMenu(QMenu* Value);
    // The page-list button's menu; it lists the tabs each time it opens.
    QMenu* PageListMenu() const;
    void SetPageListMenu(QMenu* Value);
    // The images that the sheets' image indexes refer to.
    const QList<QIcon>& Images() const { return fImages; }
    void SetImages(const QList<QIcon>& Value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TBasePageView;

    void ChangeHandler(int index);
    // The close buttons: the page is asked, and when it agrees closed without asking again.
    void CloseTab(int index);
    void FillPageList();
    TBasePageView* Sheet(int index) const;
    QIcon ImageAt(int aImageIndex) const;
    void InsertSheet(TBasePageView* aSheet);
    void RemoveSheet(TBasePageView* aSheet);
    void TabMouseDown(QMouseEvent* event);
    bool TabMouseUp(QMouseEvent* event);
    void TabDblClick(QMouseEvent* event);
    bool TabContextMenu(QContextMenuEvent* event);

    QPointer<TPageMasterModel> fPageMaster;
    // Qt selects tabs by itself when one is inserted into an empty control, when the current one
    // is removed and when tabs move; while the view changes tabs for the model, those changes are
    // swallowed.
    bool fShouldEatChangeEvent = false;
    // The page behind the current index as last seen: a change that keeps it (a move) is no
    // change of the active page.
    QPointer<TBasePageModel> fCurrentPage;
    QPointer<QMenu> fPopupMenu;
    QPointer<QMenu> fPageListMenu;
    QToolButton* fPageListButton;
    QToolButton* fCloseButton;
    QList<QIcon> fImages;
};

// One tab sheet. A page's controls go into its vertical layout. Deleting the sheet removes its
// tab; its tool tip is the tab's hint.
class TBasePageView : public QWidget, public IBasePageView
{
    Q_OBJECT

public:
    explicit TBasePageView(TPageMasterView* aOwner);
    ~TBasePageView() override;

    void _SetPage(TBasePageModel* aBasePage) override;
    int _GetPageIndex() override;
    void _SetPageIndex(int Value) override;
    void _SetParent(QObject* Value) override;
    void _SetCaption(const QString& Value) override;
    QString _GetCaption() override;
    void _SetPopupMenu(QMenu* Value) override;
    void _SetImageIndex(int aImageIndex) override;
    void MoveToAnotherHost(QWidget* aHost) override;

    TBasePageModel* BasePage() const { return fBasePage; }
    QMenu* PopupMenu() const;
    int ImageIndex() const { return fImageIndex; }
    // The tab control showing this sheet, nullptr while it shows in none.
    TPageMasterView* Pager() const { return fPager; }

protected:
    bool event(QEvent* event) override;

private:
    friend class TPageMasterView;

    QPointer<TBasePageModel> fBasePage;
    // Cleared by the tab control's destructor, before Qt deletes the sheets.
    TPageMasterView* fPager = nullptr;
    QString fCaption;
    int fImageIndex = -1;
    QPointer<QMenu> fPopupMenu;
};

// The editor window's tab control, filling aPanel, named "PageMasterControl", with a close button
// on every tab, tabs that can be dragged to another place, and a close and a page-list button
// beside the tabs (aPageListMenu may be nullptr: the control then makes its own).
TPageMasterView* CreatePageMasterView(QWidget* aPanel, QMenu* aPageListMenu);
