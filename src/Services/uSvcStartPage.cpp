/*
 * Connects the start page to the editor's events. SetPageClass has to run before Initialize, which
 * subscribes and registers the class; ApplicationLoaded then asks the editor to open the page, and
 * the opened event fills fPage. The e-mail address goes from the ini file through fFeedbackEmail
 * to the page as it opens and is read back as it closes, so a page's edits reach SaveSettings only
 * after that.
 */
#include "Services/uSvcStartPage.h"

#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcEditor.h"

TStartPageService* StartPageService = nullptr;

namespace {
const QString General = QStringLiteral("General");
const QString FeedbackEmailKey = QStringLiteral("feedback.email");
const QString PageMarker = QStringLiteral("ide://TStartPage");

// A function-local static is built on first use, so SetPageClass can store into it before any
// service object exists.
TBasePageModelClass& PageClass()
{
    static TBasePageModelClass pageClass;
    return pageClass;
}

std::function<void()>& WaitForWorkers()
{
    static std::function<void()> wait;
    return wait;
}
} // namespace

TStartPageService::TStartPageService() : TCustomIDEService(QStringLiteral("TStartPageService")) {}

void TStartPageService::SetPageClass(const TBasePageModelClass& aPageClass,
                                     std::function<void()> aWaitForWorkers)
{
    PageClass() = aPageClass;
    WaitForWorkers() = std::move(aWaitForWorkers);
}

void TStartPageService::LoadSettings()
{
    if (AppOptions)
        fFeedbackEmail = AppOptions->MainIni()->ReadString(General, FeedbackEmailKey, QString());
}

void TStartPageService::SaveSettings()
{
    if (AppOptions)
        AppOptions->MainIni()->WriteString(General, FeedbackEmailKey, fFeedbackEmail);
}

void TStartPageService::Initialize()
{
    if (!EditorService)
        return;
    EditorService->RegisterEventObserver(this);
    fObserving = true;
    if (PageClass().create)
        EditorService->RegisterPageClass(PageClass());
}

void TStartPageService::Finalize()
{
    // fObserving is set only after a registration, so a second Finalize, or one after an
    // Initialize that found no editor, unregisters nothing.
    if (fObserving && EditorService)
        EditorService->UnRegisterEventObserver(this);
    fObserving = false;
    // The workers may still be talking to the network; they stop at the finalizing mark.
    if (WaitForWorkers())
        WaitForWorkers()();
}

void TStartPageService::ApplicationLoaded()
{
    if (EditorService && PageClass().create)
        EditorService->Open(PageName, TOpenOptions());
}

IStartPageView* TStartPageService::View() const
{
    // Gives nullptr both when no page is open and when the page lacks the interface, so callers
    // test just this result.
    return dynamic_cast<IStartPageView*>(fPage.data());
}

void TStartPageService::OnEditorEvent(TEditorEventRecord& aEvent)
{
    switch (aEvent.EventType) {
    case eetDocumentOpening:
        // The marker has no trailing slash, so PageName matches it too.
        if (aEvent.Data1.contains(PageMarker) && fPage) {
            aEvent.Data3 = -1;
            // On its own host, which need not be the active editor window.
            if (TPageMasterModel* host = fPage->Master())
                host->ForceActivePage(fPage);
            if (IStartPageView* view = View())
                view->FocusFilter();
        }
        break;
    case eetDocumentOpened:
        if (aEvent.ThePage && dynamic_cast<IStartPageView*>(aEvent.ThePage)) {
            fPage = aEvent.ThePage;
            // An empty address leaves the page's own value alone.
            if (!fFeedbackEmail.isEmpty())
                View()->SetFeedbackEmail(fFeedbackEmail);
        }
        break;
    case eetMRUChange:
        if (IStartPageView* view = View())
            view->ReloadHistory();
        break;
    case eetDocumentClosing:
        if (fPage && aEvent.ThePage == fPage) {
            // Read before fPage is cleared, because View goes through fPage.
            if (IStartPageView* view = View())
                fFeedbackEmail = view->FeedbackEmail();
            fPage = nullptr;
        }
        break;
    default:
        break;
    }
}
