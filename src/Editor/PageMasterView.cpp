/*
 * Shows the model's pages as tabs of a Qt tab control and turns gestures on the tab bar into model
 * calls. A tab change made by the user arrives through currentChanged in ChangeHandler, which has
 * the model dispatch dePageChanged; closing goes through CloseTab or a middle click to ClosePage.
 * Changes the view makes on the model's behalf set fShouldEatChangeEvent, so the same signal
 * passes silently. Sheets keep their own caption, image index and tool tip, so these follow them
 * into another control. fPager links a sheet to the control showing it and is cleared when its tab
 * is removed.
 */
#include "Editor/PageMasterView.h"

#include "Platform/uGuardedSlot.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// "R&D.txt" becomes "R&&D.txt", which is drawn as "R&D.txt". The doubled form goes to the tab,
// while the sheet's fCaption keeps the plain one.
QString TabText(const QString& aCaption)
{
    // A tab bar reads "&" as a mnemonic; file names may contain one.
    QString text = aCaption;
    return text.replace('&', QStringLiteral("&&"));
}

void FocusActiveBuffer()
{
    if (const auto& focus = PageMasterViewServices().FocusActiveBuffer)
        focus();
}

QString ActiveBufferFileName()
{
    const auto& fileName = PageMasterViewServices().ActiveBufferFileName;
    return fileName ? fileName() : QString();
}

} // namespace

// One set shared by every view, created on the first call. Entries are looked up when a gesture
// happens, so they may be filled in after the views exist.
TPageMasterViewServices& PageMasterViewServices()
{
    static TPageMasterViewServices services;
    return services;
}

// ---------------------------------------------------------------------------------------------
// TPageMasterView

TPageMasterView::TPageMasterView(QWidget* parent) : QTabWidget(parent)
{
    auto* buttons = new QWidget(this);
    auto* layout = new QHBoxLayout(buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    fPageListButton = new QToolButton(buttons);
    fPageListButton->setObjectName(QStringLiteral("PageListButton"));
    fPageListButton->setArrowType(Qt::DownArrow);
    fPageListButton->setPopupMode(QToolButton::InstantPopup);
    fPageListButton->setAutoRaise(true);
    fPageListButton->setFocusPolicy(Qt::NoFocus);
    fCloseButton = new QToolButton(buttons);
    fCloseButton->setObjectName(QStringLiteral("CloseButton"));
    fCloseButton->setText(QStringLiteral("\u00d7"));
    fCloseButton->setAutoRaise(true);
    fCloseButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(fPageListButton);
    layout->addWidget(fCloseButton);
    setCornerWidget(buttons, Qt::TopRightCorner);

    // Page observers run behind all three and may throw.
    connect(this, &QTabWidget::currentChanged, this,
            GuardedSlot("changing the page", [this](int index) { ChangeHandler(index); }));
    connect(this, &QTabWidget::tabCloseRequested, this,
            GuardedSlot("closing a page", [this](int index) { CloseTab(index); }));
    // Without tabs currentIndex() is -1, for which CloseTab finds no page and does nothing.
    connect(fCloseButton, &QToolButton::clicked, this,
            GuardedSlot("closing a page", [this] { CloseTab(currentIndex()); }));
    // Mouse events over the tabs go to the tab bar, a child widget, so they have to be caught
    // there.
    tabBar()->installEventFilter(this);
}

TPageMasterView::~TPageMasterView()
{
    // Qt deletes the sheets after this destructor has run, and removing them makes the tab bar
    // signal: nothing may reach this object or the model any more.
    disconnect(this, nullptr, this, nullptr);
    tabBar()->removeEventFilter(this);
    fShouldEatChangeEvent = true;
    fPageMaster = nullptr;
    // The search is recursive because Qt keeps the sheets in an inner stack. A cleared fPager
    // makes their destructors skip RemoveSheet, which would otherwise run on a control already
    // partly destroyed. The test spares sheets that belong to a tab control nested in a page.
    for (TBasePageView* sheet : findChildren<TBasePageView*>())
        if (sheet->fPager == this)
            sheet->fPager = nullptr;
}

// Does nothing without a model or an active page. Whatever a handler leaves in Data3 is not read,
// so a page change cannot be refused here.
void TPageMasterView::_TriggerChangeEvent()
{
    if (fPageMaster == nullptr)
        return;
    TBasePageModel* active = fPageMaster->ActivePage();
    if (active == nullptr)
        return;
    intptr_t Data3 = 0;
    fPageMaster->DoDocumentEvent(dePageChanged, active, QString(), nullptr, Data3);
}

void TPageMasterView::_SetPageMaster(TPageMasterModel* aPageMaster)
{
    fPageMaster = aPageMaster;
}

// The page must already have its sheet. The tab is appended at the end, and unless it is the first
// one the current tab stays as it was.
void TPageMasterView::_AddPage(TBasePageModel* NewPage)
{
    VELMOR_ASSERT(NewPage != nullptr && NewPage->Adaptor() != nullptr);
    NewPage->Adaptor()->_SetParent(this);
    if (count() == 1 && fPageMaster != nullptr)
        fPageMaster->SetActivePageIndex(0);
}

TBasePageView* TPageMasterView::Sheet(int index) const
{
    // widget() gives nullptr outside 0..count()-1 and qobject_cast passes that through, so callers
    // may hand in -1 for "no tab".
    return qobject_cast<TBasePageView*>(widget(index));
}

// Also nullptr when the sheet has no page bound or its page has been destroyed, since the sheet
// holds the page weakly.
TBasePageModel* TPageMasterView::_GetPage(int index)
{
    TBasePageView* sheet = Sheet(index);
    return sheet ? sheet->fBasePage.data() : nullptr;
}

int TPageMasterView::_GetActivePageIndex()
{
    return currentIndex();
}

void TPageMasterView::_SetActivePageIndex(int Value)
{
    // The rollback restores the previous value, not false, so a guarded change nested in another
    // does not end the outer silence. It also restores when an exception passes through.
    const QScopedValueRollback eat(fShouldEatChangeEvent, true);
    setCurrentIndex(Value);
}

void TPageMasterView::_SelectNextPage()
{
    // Not guarded, so the change is announced like a click. With 3 tabs, index 2 gives (2 + 1) % 3
    // = 0; the count test prevents a division by zero.
    if (count() > 0)
        setCurrentIndex((currentIndex() + 1) % count());
    FocusActiveBuffer();
}

void TPageMasterView::_SelectPreviousPage()
{
    // Adding count() keeps the operand from going negative, because % keeps the sign in C++: with
    // 3 tabs, index 0 gives (0 - 1 + 3) % 3 = 2.
    if (count() > 0)
        setCurrentIndex((currentIndex() - 1 + count()) % count());
    FocusActiveBuffer();
}

QWidget* TPageMasterView::_GetUnderlyingControl()
{
    return this;
}

QWidget* TPageMasterView::_CreateUnderlyingPageObject()
{
    return new TBasePageView(this);
}

int TPageMasterView::_GetPageCount()
{
    return count();
}

TPageMasterModel* TPageMasterView::_GetPageMaster()
{
    return fPageMaster;
}

QMenu* TPageMasterView::PopupMenu() const
{
    return fPopupMenu;
}

void TPageMasterView::SetPopupMenu(QMenu* Value)
{
    fPopupMenu = Value;
}

QMenu* TPageMasterView::PageListMenu() const
{
    return fPageListMenu;
}

void TPageMasterView::SetPageListMenu(QMenu* Value)
{
    // Without this a replaced menu would still run FillPageList on opening, and so refill the new
    // one.
    if (fPageListMenu != nullptr)
        disconnect(fPageListMenu, &QMenu::aboutToShow, this, &TPageMasterView::FillPageList);
    fPageListMenu = Value;
    fPageListButton->setMenu(Value);
    if (Value != nullptr)
        connect(Value, &QMenu::aboutToShow, this, &TPageMasterView::FillPageList);
}

void TPageMasterView::FillPageList()
{
    fPageListMenu->clear();
    for (int i = 0; i < count(); ++i) {
        // tabText() already has its "&" doubled, which a menu needs just as a tab bar does.
        QAction* action = fPageListMenu->addAction(tabIcon(i), tabText(i));
        action->setCheckable(true);
        action->setChecked(i == currentIndex());
        // The sheet is remembered, not its index, because tabs may move before the entry is
        // chosen. The weak pointer covers a deleted sheet, indexOf() one that now shows in another
        // control.
        QPointer<QWidget> sheet = widget(i);
        connect(action, &QAction::triggered, this, [this, sheet] {
            if (sheet != nullptr && indexOf(sheet) >= 0)
                setCurrentWidget(sheet);
        });
    }
}

// An index outside the list, such as the initial -1, gives an empty icon.
QIcon TPageMasterView::ImageAt(int aImageIndex) const
{
    return aImageIndex >= 0 && aImageIndex < fImages.size() ? fImages.at(aImageIndex) : QIcon();
}

void TPageMasterView::SetImages(const QList<QIcon>& Value)
{
    fImages = Value;
    for (int i = 0; i < count(); ++i)
        if (TBasePageView* sheet = Sheet(i))
            setTabIcon(i, ImageAt(sheet->fImageIndex));
}

void TPageMasterView::InsertSheet(TBasePageView* aSheet)
{
    const QScopedValueRollback eat(fShouldEatChangeEvent, true);
    const int i = addTab(aSheet, ImageAt(aSheet->fImageIndex), TabText(aSheet->fCaption));
    // A tool tip set while the sheet was in no control has reached no tab, so it is copied here.
    setTabToolTip(i, aSheet->toolTip());
    aSheet->fPager = this;
}

// removeTab() does not delete the sheet, so this serves both a move to another control and the
// sheet's own destructor. If the tab was current, Qt's choice of a successor is swallowed.
void TPageMasterView::RemoveSheet(TBasePageView* aSheet)
{
    const QScopedValueRollback eat(fShouldEatChangeEvent, true);
    removeTab(indexOf(aSheet));
    aSheet->fPager = nullptr;
}

void TPageMasterView::ChangeHandler(int index)
{
    TBasePageModel* page = _GetPage(index);
    const bool samePage = page == fCurrentPage;
    // Recorded before the tests below, so silent changes count as seen too. When the current page
    // is dragged from index 0 to 2, the signal brings a new index but the same page, and nothing
    // is announced.
    fCurrentPage = page;
    if (fShouldEatChangeEvent || samePage || page == nullptr)
        return;
    _TriggerChangeEvent();
}

void TPageMasterView::CloseTab(int index)
{
    if (fPageMaster == nullptr)
        return;
    // The first ClosePage only asks (QueryMode), the second closes without asking (NoQuery). The
    // weak pointer turns null if the page is freed in between.
    QPointer<TBasePageModel> page = _GetPage(index);
    if (page == nullptr || !fPageMaster->ClosePage(page, true, false))
        return;
    // The question may have let anything happen, closing the page included.
    if (page != nullptr && fPageMaster != nullptr)
        fPageMaster->ClosePage(page, false, true);
}

// Runs before the tab bar handles the event. Returning false lets it go on, so ordinary selecting
// and dragging still work; true swallows it.
bool TPageMasterView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != tabBar())
        return QTabWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        TabMouseDown(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseButtonRelease:
        return TabMouseUp(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonDblClick:
        TabDblClick(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::ContextMenu:
        return TabContextMenu(static_cast<QContextMenuEvent*>(event));
    default:
        return false;
    }
}

void TPageMasterView::TabMouseDown(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;
    const int i = tabBar()->tabAt(event->position().toPoint());
    // Announced like a click, so that the menu that follows acts on this tab's page.
    if (i >= 0 && i != currentIndex())
        setCurrentIndex(i);
    // Both tests are exact: Ctrl with Shift, or a second button held down, is not this gesture.
    // The file name is asked for after the switch above, when the observers of the page change
    // have run.
    if (event->modifiers() == Qt::ControlModifier && event->buttons() == Qt::RightButton) {
        const QString fileName = ActiveBufferFileName();
        const auto& show = PageMasterViewServices().ShowShellContextMenu;
        if (!fileName.isEmpty() && show)
            show(fileName, this);
    }
}

bool TPageMasterView::TabMouseUp(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton && fPageMaster != nullptr) {
        const int i = tabBar()->tabAt(event->position().toPoint());
        // Beside the tabs tabAt() gives -1, so no page is found and the click just returns the
        // focus to the editor.
        if (TBasePageModel* page = _GetPage(i)) {
            // This one call both asks and closes. The page may be gone afterwards, so it is not
            // touched again, and the release is kept from the tab bar.
            fPageMaster->ClosePage(page, false, false);
            return true;
        }
    }
    FocusActiveBuffer();
    return false;
}

void TPageMasterView::TabDblClick(QMouseEvent* event)
{
    // Other modifiers may be held along with Ctrl, unlike in TabMouseDown. The position is not
    // looked at: the active buffer's file is meant wherever on the bar the click falls.
    if (!(event->modifiers() & Qt::ControlModifier))
        return;
    const QString fileName = ActiveBufferFileName();
    const auto& locate = PageMasterViewServices().LocateInExplorer;
    if (!fileName.isEmpty() && locate)
        locate(fileName);
}

bool TPageMasterView::TabContextMenu(QContextMenuEvent* event)
{
    // Ctrl with the right button is the shell menu's gesture; the tab menu stays closed.
    if (event->modifiers() & Qt::ControlModifier)
        return true;
    const int i = tabBar()->tabAt(event->pos());
    TBasePageView* sheet = Sheet(i);
    // A sheet's own menu wins over the control's. Beside the tabs there is no sheet, so the
    // control's menu is used.
    QMenu* menu = sheet != nullptr && sheet->fPopupMenu != nullptr ? sheet->fPopupMenu.data()
                                                                   : fPopupMenu.data();
    if (menu == nullptr)
        return false;
    menu->popup(event->globalPos());
    return true;
}

// ---------------------------------------------------------------------------------------------
// TBasePageView

TBasePageView::TBasePageView(TPageMasterView* aOwner) : QWidget(aOwner)
{
    // Not shown until it is a tab.
    hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TBasePageView::~TBasePageView()
{
    // Removed through the tab control, so that Qt's pick of another tab stays silent.
    if (fPager != nullptr)
        fPager->RemoveSheet(this);
}

void TBasePageView::_SetPage(TBasePageModel* aBasePage)
{
    fBasePage = aBasePage;
}

int TBasePageView::_GetPageIndex()
{
    return fPager ? fPager->indexOf(this) : -1;
}

void TBasePageView::_SetPageIndex(int Value)
{
    if (fPager == nullptr)
        return;
    // Moving a tab can change the current index although the active page stays the same.
    const QScopedValueRollback eat(fPager->fShouldEatChangeEvent, true);
    fPager->tabBar()->moveTab(_GetPageIndex(), Value);
}

void TBasePageView::_SetParent(QObject* Value)
{
    auto* pager = qobject_cast<TPageMasterView*>(Value);
    VELMOR_ASSERT(pager != nullptr);
    // Returning early keeps the tab at its place; removing and inserting it again would put it
    // last.
    if (pager == fPager)
        return;
    // The old control must let go first, because RemoveSheet clears fPager and InsertSheet then
    // sets it to the new one. A new sheet has no control yet and is just inserted.
    if (fPager != nullptr)
        fPager->RemoveSheet(this);
    pager->InsertSheet(this);
}

void TBasePageView::_SetCaption(const QString& Value)
{
    // Kept even while the sheet is in no control; InsertSheet applies it later.
    fCaption = Value;
    if (fPager != nullptr)
        fPager->setTabText(_GetPageIndex(), TabText(Value));
}

QString TBasePageView::_GetCaption()
{
    return fCaption;
}

QMenu* TBasePageView::PopupMenu() const
{
    return fPopupMenu;
}

void TBasePageView::_SetPopupMenu(QMenu* Value)
{
    fPopupMenu = Value;
}

void TBasePageView::_SetImageIndex(int aImageIndex)
{
    // Kept so that SetImages can look the icon up again when the list is replaced.
    fImageIndex = aImageIndex;
    if (fPager != nullptr)
        fPager->setTabIcon(_GetPageIndex(), fPager->ImageAt(aImageIndex));
}

void TBasePageView::MoveToAnotherHost(QWidget* aHost)
{
    auto* target = qobject_cast<TPageMasterView*>(aHost);
    VELMOR_ASSERT(target != nullptr);
    _SetParent(target);
    {
        // Qt signals nothing if the sheet is already current, as after insertion into an empty
        // control. Swallowing the signal and announcing explicitly below gives one announcement in
        // either case.
        const QScopedValueRollback eat(target->fShouldEatChangeEvent, true);
        target->setCurrentWidget(this);
    }
    // The guard has ended by now, so tab changes that observers make in response are not
    // swallowed.
    target->_TriggerChangeEvent();
}

bool TBasePageView::event(QEvent* event)
{
    switch (event->type()) {
    // Sent once the new text is stored, so toolTip() already returns it.
    case QEvent::ToolTipChange:
        if (fPager != nullptr)
            fPager->setTabToolTip(_GetPageIndex(), toolTip());
        break;
    case QEvent::ToolTip:
        // The tool tip is the tab's hint; the sheet's controls do not show it.
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------

TPageMasterView* CreatePageMasterView(QWidget* aPanel, QMenu* aPageListMenu)
{
    VELMOR_ASSERT(aPanel != nullptr);
    auto* view = new TPageMasterView(aPanel);
    view->setObjectName(QStringLiteral("PageMasterControl"));
    view->setFocusPolicy(Qt::NoFocus);
    view->tabBar()->setFocusPolicy(Qt::NoFocus);
    // A menu made here is a child of the view and is deleted with it.
    view->SetPageListMenu(aPageListMenu != nullptr ? aPageListMenu : new QMenu(view));
    // A widget can have just one layout, so one the panel already has is reused with its margins
    // unchanged.
    if (aPanel->layout() == nullptr) {
        auto* layout = new QVBoxLayout(aPanel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    aPanel->layout()->addWidget(view);
    view->setTabsClosable(true);
    view->setMovable(true);
    return view;
}
