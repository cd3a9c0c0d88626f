/*
 * Keeps the page models of a tabbed window in step with the view that shows them. The view holds
 * the page order and the active index, so the models ask it each time and fall back to neutral
 * answers once its widget is gone. Each page is a QObject child of its master and owns a sheet
 * widget made by the view. Document events pass through the master, which refreshes captions
 * before calling the installed handler. Closing a page and moving it to another host both end in
 * the same step, which picks the next active page or reports that none is left.
 */
#include "Editor/PageMasterModel.h"

#include <QMenu>
#include <QWidget>

#include <memory>

namespace {

constexpr int S_OK_ = 0;
constexpr int E_NOINTERFACE_ = static_cast<int>(0x80004002u);
const QString IID_IInterface = QStringLiteral("{00000000-0000-0000-C000-000000000046}");

// For notifications whose answer is not needed: whatever the handler writes to Data3 is discarded.
void Raise(TPageMasterModel* aMaster, TDocumentEvent aEvent, TBasePageModel* aPage,
           const QString& aData1, void* aData2 = nullptr)
{
    intptr_t Data3 = 0;
    aMaster->DoDocumentEvent(aEvent, aPage, aData1, aData2, Data3);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPageMasterModel

TPageMasterModel::TPageMasterModel(IPageMasterView* Adaptor, QObject* parent)
    : QObject(parent), fAdaptor(Adaptor)
{
    // The view and its widget are kept separately because the interface pointer cannot tell when
    // the object dies; the tracked widget can, and Adaptor() relies on it.
    VELMOR_ASSERT(Adaptor != nullptr);
    fAdaptor->_SetPageMaster(this);
    fUnderlyingControl = fAdaptor->_GetUnderlyingControl();
    VELMOR_ASSERT(fUnderlyingControl != nullptr);
}

TPageMasterModel::~TPageMasterModel() = default;

IPageMasterView* TPageMasterModel::Adaptor() const
{
    // The view is the editor window's widget and may be destroyed before this model.
    return fUnderlyingControl ? fAdaptor : nullptr;
}

QWidget* TPageMasterModel::UnderlyingControl() const
{
    return fUnderlyingControl;
}

TBasePageModel* TPageMasterModel::AddPage(const TBasePageModelClass& NewPageClass, bool MakeActive)
{
    VELMOR_ASSERT(Adaptor() != nullptr);
    VELMOR_ASSERT(NewPageClass.create != nullptr);
    // Until it is announced nobody knows the page, so a page that fails to show or fill goes
    // away quietly instead of staying as a half-made tab.
    std::unique_ptr<TBasePageModel> page(NewPageClass.create(this));
    VELMOR_ASSERT(page != nullptr);
    Adaptor()->_AddPage(page.get());
    // Filled before announced: an observer of dePageChanged may look into the sheet.
    page->DoUnderlyingControlReady();
    // From here the page belongs to its master through the QObject parent set in its constructor.
    // Had a step above thrown, the unique_ptr would have deleted the page together with its sheet.
    TBasePageModel* result = page.release();
    if (MakeActive)
        ForceActivePage(result);
    return result;
}

void TPageMasterModel::PageChanged(TBasePageModel* /*aPage*/) {}

TBasePageModel* TPageMasterModel::GetPage(int index) const
{
    IPageMasterView* view = Adaptor();
    if (view == nullptr || index < 0 || index >= view->_GetPageCount())
        return nullptr;
    return view->_GetPage(index);
}

int TPageMasterModel::PageCount() const
{
    IPageMasterView* view = Adaptor();
    return view ? view->_GetPageCount() : 0;
}

// Without a view this gives -1, which GetPage rejects, so ActivePage is then null.
int TPageMasterModel::ActivePageIndex() const
{
    IPageMasterView* view = Adaptor();
    return view ? view->_GetActivePageIndex() : -1;
}

void TPageMasterModel::SetActivePageIndex(int Value)
{
    if (IPageMasterView* view = Adaptor())
        view->_SetActivePageIndex(Value);
}

TBasePageModel* TPageMasterModel::ActivePage() const
{
    return GetPage(ActivePageIndex());
}

void TPageMasterModel::SetActivePage(TBasePageModel* aPage)
{
    VELMOR_ASSERT(aPage != nullptr);
    SetActivePageIndex(aPage->PageIndex());
}

// Asks the view for its change event explicitly, after the index has been set.
void TPageMasterModel::ForceActivePage(TBasePageModel* aPage)
{
    SetActivePage(aPage);
    if (IPageMasterView* view = Adaptor())
        view->_TriggerChangeEvent();
}

void TPageMasterModel::SelectNextPage()
{
    if (IPageMasterView* view = Adaptor())
        view->_SelectNextPage();
}

void TPageMasterModel::SelectPreviousPage()
{
    if (IPageMasterView* view = Adaptor())
        view->_SelectPreviousPage();
}

// Valid indexes run from 0 to PageCount() - 1: with three pages, 2 is accepted and 3 throws. With
// the view gone the count is 0, so every index throws.
void TPageMasterModel::MovePage(TBasePageModel* aPage, int aNewIndex)
{
    if (aNewIndex < 0 || aNewIndex >= PageCount())
        throw TPageMasterException(
            QStringLiteral("Incorrect page index %1 in MovePage").arg(aNewIndex));
    aPage->SetPageIndex(aNewIndex);
}

QMenu* TPageMasterModel::TabsPopup() const
{
    return fTabsPopup;
}

void TPageMasterModel::SetTabsPopup(QMenu* Value)
{
    fTabsPopup = Value;
}

void TPageMasterModel::SetOnDocumentEvent(TDocumentEventMethod Value)
{
    fOnDocumentEvent = std::move(Value);
}

// Captions are refreshed first, so the handler sees them up to date. Data3 is passed by reference
// and carries the handler's answer back to the sender, as CanClose needs.
void TPageMasterModel::DoDocumentEvent(TDocumentEvent aDocumentEvent, TBasePageModel* ThePage,
                                       const QString& Data1, void* Data2, intptr_t& Data3)
{
    switch (aDocumentEvent) {
    case dePageChanged:
        if (TBasePageModel* active = ActivePage())
            PageChanged(active);
        break;
    case dePageSaved:
        // A save can rename other pages too, so every caption is refreshed.
        for (int i = 0; i < PageCount(); ++i)
            if (TBasePageModel* page = GetPage(i))
                PageChanged(page);
        break;
    case dePageFileNameChanged:
        if (ThePage != nullptr)
            PageChanged(ThePage);
        break;
    default:
        break;
    }
    // A copy: the handler may replace itself while it runs.
    if (TDocumentEventMethod handler = fOnDocumentEvent)
        handler(aDocumentEvent, ThePage, Data1, Data2, Data3);
}

// QueryMode only asks whether the page may close; NoQuery closes it without asking, so the two
// exclude each other. When the page is really closed, aPage is deleted and must not be used
// afterwards. The result is false only when the handler refused.
bool TPageMasterModel::ClosePage(TBasePageModel* aPage, bool QueryMode, bool NoQuery)
{
    VELMOR_ASSERT(!(QueryMode && NoQuery));
    VELMOR_ASSERT(aPage != nullptr);
    const bool result = NoQuery || aPage->CanClose();
    if (QueryMode || !result)
        return result;
    aPage->Closing();
    // The index and the active page are read before the deletion, since the page cannot be asked
    // afterwards. A null active then tells PageLeft that the closed page was the active one.
    const int i = aPage->PageIndex();
    TBasePageModel* active = ActivePage();
    if (active == aPage)
        active = nullptr;
    delete aPage;
    PageLeft(i, active);
    return result;
}

// Called once the page is out of this host, so the count covers the remaining pages. A null
// aFormerActive means the departed page was active: leaving index 2 activates 1, and leaving index
// 0 activates the page now at 0.
void TPageMasterModel::PageLeft(int aIndex, TBasePageModel* aFormerActive)
{
    if (PageCount() == 0) {
        Raise(this, deAllPagesClosed, nullptr, QString(), this);
        return;
    }
    // Only the page that was active hands the activation to its left neighbour; closing an
    // inactive tab leaves the active one where it is.
    if (aFormerActive != nullptr)
        SetActivePage(aFormerActive);
    else
        SetActivePageIndex(aIndex > 0 ? aIndex - 1 : 0);
    if (IPageMasterView* view = Adaptor())
        view->_TriggerChangeEvent();
}

// ---------------------------------------------------------------------------------------------
// TBasePageModel

TBasePageModel::TBasePageModel(TPageMasterModel* aMaster)
    : QObject(aMaster), fAdaptor(nullptr), fMaster(aMaster)
{
    VELMOR_ASSERT(aMaster != nullptr && aMaster->Adaptor() != nullptr);
    QWidget* sheet = aMaster->Adaptor()->_CreateUnderlyingPageObject();
    VELMOR_ASSERT(sheet != nullptr);
    fUnderlyingControl = sheet;
    // The sheet must be both a widget and a page view. If it is not, it is deleted here, because
    // the destructor does not run for an object whose constructor throws.
    fAdaptor = dynamic_cast<IBasePageView*>(sheet);
    if (fAdaptor == nullptr) {
        delete sheet;
        RaiseInvalidCast();
    }
    fAdaptor->_SetPage(this);
}

TBasePageModel::~TBasePageModel()
{
    // Cleared first so that Adaptor() answers null while the sheet is being destroyed; a call back
    // into the page then gets an empty caption and index -1.
    fAdaptor = nullptr;
    // The sheet is also a child of the view's widgets; if the window went first it is gone.
    delete fUnderlyingControl.data();
}

IBasePageView* TBasePageModel::Adaptor() const
{
    return fUnderlyingControl ? fAdaptor : nullptr;
}

QWidget* TBasePageModel::UnderlyingControl() const
{
    return fUnderlyingControl;
}

// The handler refuses by setting Data3 to 1. It starts at 0, so with no handler installed the page
// may close.
bool TBasePageModel::CanClose()
{
    intptr_t Data3 = 0;
    fMaster->DoDocumentEvent(dePageRequestClose, this, QString::number(PageIndex()), nullptr,
                             Data3);
    return Data3 != 1;
}

void TBasePageModel::Closing()
{
    Raise(fMaster, dePageClosing, this, QString::number(PageIndex()));
}

QString TBasePageModel::Caption() const
{
    IBasePageView* view = Adaptor();
    return view ? view->_GetCaption() : QString();
}

void TBasePageModel::SetCaption(const QString& Value)
{
    if (IBasePageView* view = Adaptor())
        view->_SetCaption(Value);
}

int TBasePageModel::PageIndex() const
{
    IBasePageView* view = Adaptor();
    return view ? view->_GetPageIndex() : -1;
}

void TBasePageModel::SetPageIndex(int Value)
{
    if (IBasePageView* view = Adaptor())
        view->_SetPageIndex(Value);
}

void TBasePageModel::SetImageIndex(int Value)
{
    // Stored even when there is no view to show it.
    fImageIndex = Value;
    if (IBasePageView* view = Adaptor())
        view->_SetImageIndex(Value);
}

// Changes the QObject parent as well, so the new master deletes the page if it is still there when
// that master is destroyed.
void TBasePageModel::SetMaster(TPageMasterModel* aMaster)
{
    fMaster = aMaster;
    setParent(aMaster);
}

void TBasePageModel::MoveToAnotherHost(QWidget* aHost)
{
    auto* targetView = dynamic_cast<IPageMasterView*>(aHost);
    VELMOR_ASSERT(targetView != nullptr);
    VELMOR_ASSERT(Adaptor() != nullptr);
    TPageMasterModel* oldMaster = fMaster;
    TPageMasterModel* newMaster = targetView->_GetPageMaster();
    VELMOR_ASSERT(newMaster != nullptr);
    // Within the same master no page leaves, so neither the re-pointing nor PageLeft is needed.
    if (newMaster == oldMaster) {
        Adaptor()->MoveToAnotherHost(aHost);
        return;
    }
    // Taken while the page is still in the old host; after the move the index would refer to the
    // new one.
    const int i = PageIndex();
    TBasePageModel* active = oldMaster->ActivePage();
    // Re-pointed first, so that the events the move raises in the new host come from it, and the
    // old host is told when it is left empty (otherwise its window would stay behind).
    SetMaster(newMaster);
    Adaptor()->MoveToAnotherHost(aHost);
    oldMaster->PageLeft(i, active == this ? nullptr : active);
}

int TBasePageModel::QueryInterface(const QString& IID)
{
    return IID.compare(IID_IInterface, Qt::CaseInsensitive) == 0 ? S_OK_ : E_NOINTERFACE_;
}

// Does no counting, and neither does _Release: the page lives until ClosePage or its parent
// deletes it, whoever holds an interface to it.
int TBasePageModel::_AddRef()
{
    return -1;
}

int TBasePageModel::_Release()
{
    return -1;
}
