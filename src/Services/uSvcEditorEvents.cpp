// The editor service's event bus: observers, delivery and the translation of the page hosts'
// notifications.
#include "Editor/BufferPage.h"
#include "Services/EditorForm.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "Services/uUpperLayers.h"
#include "Utils/uCommonFunctions.h"

#include <QTimer>

#include <memory>

namespace {

// Bytes of text whose outline is parsed while the file opens (about 30 ms of parsing).
constexpr long kOutlineParsedAtOpen = 256 * 1024;

} // namespace

// The bus holds the bare pointer and does not own the observer, so an observer has to unregister
// before it is destroyed.
void TEditorService::RegisterEventObserver(IEditorEventObserver* aObserver)
{
    VELMOR_ASSERT(aObserver != nullptr);
    fObservers.Add(aObserver);
}

// Function objects cannot be compared with each other, so the returned token is what identifies
// this registration later; a caller that wants to unregister has to keep it.
int TEditorService::RegisterEventObserver(TEditorEventObserverFunc aObserverFunc)
{
    return fObserverFuncs.Add(std::move(aObserverFunc));
}

void TEditorService::UnRegisterEventObserver(IEditorEventObserver* aObserver)
{
    // Unregistering from an empty bus means an observer went twice.
    VELMOR_ASSERT(!fObservers.IsEmpty());
    fObservers.Remove(aObserver);
}

void TEditorService::UnRegisterEventObserver(int aToken)
{
    fObserverFuncs.RemoveToken(aToken);
}

// The record is passed by reference, so what one observer writes into it is seen by the next and
// by the caller. An exception from an interface observer also keeps the closures from being
// called.
void TEditorService::NotifyEventObservers(TEditorEventRecord& aEventRecord)
{
    fObservers.Notify(
        [&aEventRecord](IEditorEventObserver* observer) { observer->OnEditorEvent(aEventRecord); });
    fObserverFuncs.Notify([&aEventRecord](TEditorEventObserverFunc& func) { func(aEventRecord); });
}

// Each case does the service's own work first and then picks the event type for the bus; cases
// that return instead of breaking never reach the observers.
void TEditorService::Handle_EditorForm_PageMaster_DocumentEvent(TDocumentEvent aDocumentEvent,
                                                                TBasePageModel* aPage,
                                                                const QString& Data1, void* Data2,
                                                                intptr_t& Data3)
{
    // Null for a null page and for a page that is not a text buffer; such pages skip the buffer
    // work but their events still go out.
    auto* buffer = qobject_cast<TBufferPage*>(aPage);
    TEditorEventType type;
    switch (aDocumentEvent) {
    case dePageModified:
        if (buffer && CodeService)
            CodeService->HandleBufferModified(buffer);
        type = eetDocumentModified;
        break;
    case dePageOpened:
        // Parsed before anyone hears of it, so that the structure view finds an outline; a big
        // file's outline comes from the background parse, so that its text shows at once.
        if (buffer && CodeService && IsPythonFile(buffer->FileName())) {
            const QString fileName = buffer->FileName();
            // The length is in bytes, not characters. A page without a memo counts as 0 and so
            // takes the immediate branch, which is why the other branch can use the memo
            // unchecked. With the limit at 262144, a file of exactly that size is still parsed
            // here and one byte more is deferred.
            const long length =
                buffer->Memo() ? buffer->Memo()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)
                               : 0;
            if (length <= kOutlineParsedAtOpen) {
                CodeService->NameSpaces()->ForceAccess(fileName);
            } else {
                // Even the copy of its text waits until the window has shown it (or soon, for a
                // page that is not shown).
                auto parse = [fileName] {
                    // The lambda holds the name rather than the buffer, because the page may be
                    // closed before it runs; then FindBuffer finds nothing and no parse starts.
                    if (CodeService && EditorService && EditorService->FindBuffer(fileName))
                        CodeService->NameSpaces()->ForceAccessAsync(fileName);
                };
                auto* memo = buffer->Memo();
                // Shared by both lambdas, and filled only once connect returns, so the paint
                // handler can break its own connection.
                auto painted = std::make_shared<QMetaObject::Connection>();
                *painted = QObject::connect(memo, &QsciScintillaBase::SCN_PAINTED, CodeService,
                                            [painted, parse] {
                                                QObject::disconnect(*painted);
                                                QTimer::singleShot(0, CodeService, parse);
                                            });
                // Disconnecting succeeds only while the connection still exists, so the parse is
                // started by the first paint or by this timer, not by both.
                QTimer::singleShot(1000, CodeService, [painted, parse] {
                    if (QObject::disconnect(*painted))
                        parse();
                });
            }
        }
        type = eetDocumentOpened;
        break;
    case dePageChanged:
        if (MiddlewareHooks().ActiveDocumentChanged)
            MiddlewareHooks().ActiveDocumentChanged();
        type = eetActiveDocumentChanged;
        break;
    case dePageSaved:
        // After a save under another name, observers hear eetDocumentRenamed before
        // eetDocumentSaved.
        if (buffer && !Data1.isEmpty() && !SameFileName(Data1, buffer->FileName()))
            FixBufferRenaming(Data1, buffer->FileName());
        type = eetDocumentSaved;
        break;
    case dePageRequestClose:
        type = eetDocumentRequestClose;
        break;
    case dePageClosing:
        if (buffer && CodeService && buffer->NewAndUnsaved() && IsPythonFile(buffer->FileName()))
            CodeService->NameSpaces()->Remove(buffer->FileName());
        if (buffer && AppOptions)
            AppOptions->EditorOptions()->SavePageHistoryOf(buffer);
        type = eetDocumentClosing;
        break;
    case deAllPagesClosed:
        for (const QPointer<TEditorForm>& form : fEditorWindows)
            if (form && form->PageMaster() == static_cast<TPageMasterModel*>(Data2)) {
                // Leaving the loop right after this call means the iterator is not used again,
                // even if the call changes the list.
                DestroyEditorWindow(form);
                break;
            }
        type = eetAllDocumentsClosed;
        break;
    case deIdleAfterModify:
        if (buffer && CodeService)
            CodeService->HandleBufferIdleAfterModify(buffer);
        return;
    case deIdleAfterCaretPosChanged:
        type = eetIdleAfterCaretPosChanged;
        break;
    case dePageFileNameChanged:
    default:
        return;
    }

    TEditorEventRecord record;
    record.EventType = type;
    record.ThePage = aPage;
    record.Data1 = Data1;
    record.Data2 = Data2;
    record.Data3 = Data3;
    NotifyEventObservers(record);
    // Hands an observer's answer back to the page host; if an observer throws, the caller's value
    // stays unchanged.
    Data3 = record.Data3;

    if (aDocumentEvent == dePageOpened && buffer && AppOptions)
        AppOptions->EditorOptions()->LoadPageHistoryTo(buffer);
}

void TEditorService::FixBufferRenaming(const QString& OldName, const QString& NewName)
{
    // Copies: a caller may pass a buffer's own name, which the loop below changes.
    const QString oldName = OldName;
    // Observers get the address of this local through Data2, so they must copy the name if they
    // need it after the call.
    QString newName = NewName;
    for (int i = 0; i < PagesCount(); ++i)
        if (auto* buffer = qobject_cast<TBufferPage*>(GetPage(i)))
            if (SameFileName(buffer->FileName(), oldName))
                buffer->SetFileName(newName);
    TEditorEventRecord record;
    record.EventType = eetDocumentRenamed;
    record.Data1 = oldName;
    record.Data2 = &newName;
    NotifyEventObservers(record);
}
