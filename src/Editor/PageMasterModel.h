#pragma once

#include "Platform/Exception.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QMenu;
class QWidget;
class TBasePageModel;
class TPageMasterModel;

Q_MOC_INCLUDE(<QMenu>)
Q_MOC_INCLUDE(<QWidget>)

// What happened to a page. The ordinals are stored and compared by other units: keep them.
enum TDocumentEvent
{
    dePageModified = 0,
    dePageOpened = 1,
    dePageChanged = 2,
    dePageSaved = 3,
    dePageRequestClose = 4,
    dePageClosing = 5,
    deAllPagesClosed = 6,
    deIdleAfterModify = 7,
    deIdleAfterCaretPosChanged = 8,
    dePageFileNameChanged = 9
};

// The host's one listener. Data3 is set to 0 by the raiser; a handler may answer through it
// (1 refuses a dePageRequestClose). Data2 is the host itself for deAllPagesClosed, else nullptr.
using TDocumentEventMethod =
    std::function<void(TDocumentEvent aDocumentEvent, TBasePageModel* ThePage, const QString& Data1,
                       void* Data2, intptr_t& Data3)>;

// Interface references never count in this program, so the common base of the observers that
// used to need one carries nothing; it stays as a name that those classes derive from.
class T_NoRef_InterfacedObject
{
public:
    virtual ~T_NoRef_InterfacedObject() = default;
};

class TPageMasterException : public Exception
{
public:
    using Exception::Exception;
};

// The host's view: the tab control of one editor window.
class IPageMasterView
{
public:
    virtual ~IPageMasterView() = default;

    // Raises dePageChanged for the current active page through the model.
    virtual void _TriggerChangeEvent() = 0;
    virtual void _SetPageMaster(TPageMasterModel* aPageMaster) = 0;
    // Shows the page's sheet as a tab; the first page may become active silently.
    virtual void _AddPage(TBasePageModel* NewPage) = 0;
    // nullptr outside 0..count-1.
    virtual TBasePageModel* _GetPage(int index) = 0;
    virtual int _GetActivePageIndex() = 0;
    // Activates without any announcement.
    virtual void _SetActivePageIndex(int Value) = 0;
    virtual void _SelectNextPage() = 0;
    virtual void _SelectPreviousPage() = 0;
    virtual QWidget* _GetUnderlyingControl() = 0;
    // A new, empty sheet that implements IBasePageView; deleting it removes its tab.
    virtual QWidget* _CreateUnderlyingPageObject() = 0;
    virtual int _GetPageCount() = 0;
    // The model this view serves: a page moved to another view follows that view's model.
    virtual TPageMasterModel* _GetPageMaster() = 0;
};

// One page's tab sheet.
class IBasePageView
{
public:
    virtual ~IBasePageView() = default;

    virtual void _SetPage(TBasePageModel* aBasePage) = 0;
    virtual int _GetPageIndex() = 0;
    virtual void _SetPageIndex(int Value) = 0;
    // Value is the view (IPageMasterView) that shows the sheet as a tab.
    virtual void _SetParent(QObject* Value) = 0;
    virtual void _SetCaption(const QString& Value) = 0;
    virtual QString _GetCaption() = 0;
    virtual void _SetPopupMenu(QMenu* Value) = 0;
    virtual void _SetImageIndex(int aImageIndex) = 0;
    virtual void MoveToAnotherHost(QWidget* aHost) = 0;
};

// A page class the host can create: its name (matched by "ide://" names) and its constructor.
struct TBasePageModelClass
{
    QString className;
    std::function<TBasePageModel*(TPageMasterModel* aMaster)> create;

    template <class TPage> static TBasePageModelClass Of()
    {
        return {QString::fromLatin1(TPage::staticMetaObject.className()),
                [](TPageMasterModel* aMaster) -> TBasePageModel* { return new TPage(aMaster); }};
    }
};

// The view-independent model of one set of tabs. Order, count and the active page live in the
// view; the model adds the page life cycle and the one notification.
class TPageMasterModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int PageCount READ PageCount)
    Q_PROPERTY(TBasePageModel* ActivePage READ ActivePage WRITE SetActivePage)
    Q_PROPERTY(int ActivePageIndex READ ActivePageIndex WRITE SetActivePageIndex)
    Q_PROPERTY(QMenu* TabsPopup READ TabsPopup WRITE SetTabsPopup)
    Q_PROPERTY(QWidget* UnderlyingControl READ UnderlyingControl)

public:
    // Binds the view (_SetPageMaster) and keeps its control. The view is borrowed: it belongs to
    // the editor window, like this model.
    explicit TPageMasterModel(IPageMasterView* Adaptor, QObject* parent = nullptr);
    ~TPageMasterModel() override;

    // Creates a page of the class, shows it, lets it fill its sheet, then (MakeActive) activates
    // and announces it. A page that fails before it is announced is freed again.
    Q_INVOKABLE TBasePageModel* AddPage(const TBasePageModelClass& NewPageClass, bool MakeActive);

    // Hook for a page whose caption or state may have changed; empty here.
    virtual void PageChanged(TBasePageModel* aPage);
    // nullptr outside 0..PageCount-1.
    virtual TBasePageModel* GetPage(int index) const;
    // nullptr without pages.
    virtual TBasePageModel* ActivePage() const;
    // Activates without announcing.
    virtual void SetActivePage(TBasePageModel* aPage);
    // The dispatch: PageChanged where a caption may change, then OnDocumentEvent. Descendants do
    // their own work first and then call this.
    Q_INVOKABLE virtual void DoDocumentEvent(TDocumentEvent aDocumentEvent, TBasePageModel* ThePage,
                                             const QString& Data1, void* Data2, intptr_t& Data3);
    // Asks the page (unless NoQuery) and, unless QueryMode or refused, closes and frees it.
    Q_INVOKABLE virtual bool ClosePage(TBasePageModel* aPage, bool QueryMode, bool NoQuery);

    Q_INVOKABLE void MovePage(TBasePageModel* aPage, int aNewIndex);
    // Activates the page and always announces it, also when it was active already.
    Q_INVOKABLE void ForceActivePage(TBasePageModel* aPage);
    Q_INVOKABLE void SelectNextPage();
    Q_INVOKABLE void SelectPreviousPage();

    int PageCount() const;
    int ActivePageIndex() const;
    // Activates without announcing.
    void SetActivePageIndex(int Value);
    QMenu* TabsPopup() const;
    void SetTabsPopup(QMenu* Value);
    const TDocumentEventMethod& OnDocumentEvent() const { return fOnDocumentEvent; }
    void SetOnDocumentEvent(TDocumentEventMethod Value);
    QWidget* UnderlyingControl() const;
    // nullptr once the view's control is gone.
    IPageMasterView* Adaptor() const;

private:
    friend class TBasePageModel;
    // After the page at aIndex left the host: keep the active page, or pick the neighbour when
    // the active one left, and announce; or tell that the host is empty.
    void PageLeft(int aIndex, TBasePageModel* aFormerActive);

    QPointer<QWidget> fUnderlyingControl;
    IPageMasterView* fAdaptor;
    QPointer<QMenu> fTabsPopup;
    TDocumentEventMethod fOnDocumentEvent;
};

// One page. The host's view makes its tab sheet; the page owns the sheet and deletes it when it
// is freed, which removes its tab. Pages are freed by ClosePage (QObject children of their host,
// so that pages left over when a host goes are freed with it).
class TBasePageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(TPageMasterModel* Master READ Master)
    Q_PROPERTY(int PageIndex READ PageIndex WRITE SetPageIndex)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(QWidget* UnderlyingControl READ UnderlyingControl)

public:
    // Asks the host's view for a new sheet and binds it to this page.
    explicit TBasePageModel(TPageMasterModel* aMaster);
    ~TBasePageModel() override;

    // Raises dePageRequestClose; only an answer of exactly 1 refuses.
    virtual bool CanClose();
    // Raises dePageClosing.
    virtual void Closing();
    virtual QString Caption() const;
    virtual void SetCaption(const QString& Value);
    // Fills the sheet; called once the page is shown, before it is announced.
    Q_INVOKABLE virtual void DoUnderlyingControlReady() = 0;

    // Moves the tab into another view (an IPageMasterView control); the page then belongs to
    // that view's model, and the old host raises deAllPagesClosed when it is left empty.
    Q_INVOKABLE void MoveToAnotherHost(QWidget* aHost);
    // 0 (S_OK) for an interface the page implements, else E_NOINTERFACE. The base answers only
    // for IInterface.
    Q_INVOKABLE virtual int QueryInterface(const QString& IID);
    // Nothing is counted: both answer -1.
    Q_INVOKABLE int _AddRef();
    Q_INVOKABLE int _Release();

    TPageMasterModel* Master() const { return fMaster; }
    // -1 once the sheet is gone.
    int PageIndex() const;
    void SetPageIndex(int Value);
    int ImageIndex() const { return fImageIndex; }
    void SetImageIndex(int Value);
    // nullptr once the sheet is gone.
    IBasePageView* Adaptor() const;
    QWidget* UnderlyingControl() const;

protected:
    // Re-points the page at the host it moved to; pages that keep a typed host override it and
    // call this one.
    virtual void SetMaster(TPageMasterModel* aMaster);

private:
    IBasePageView* fAdaptor;
    TPageMasterModel* fMaster;
    QPointer<QWidget> fUnderlyingControl;
    int fImageIndex = -1;
};
