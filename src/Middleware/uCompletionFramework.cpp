/*
 * Runs completion and error analysis on worker threads and brings their results back to the main
 * thread, where the editor is touched. Each Trigger marks the previous request as terminated,
 * numbers a new one, lets Prepare fill it on the calling thread and hands it to a worker for
 * Compute or Analyse. A completion worker waits while the main thread takes its results, and may
 * deliver several times; an error pass queues Finish once and ends. Requests are held by shared
 * pointers, so an outdated worker can finish with its own data while the generation number keeps
 * its results from being shown.
 */
#include "Middleware/uCompletionFramework.h"

#include "Editor/CoreEditorAdapter.h"
#include "Editor/ScrollMarksWindow.h"
#include "Middleware/AutoCompletePopup.h"
#include "Platform/Exception.h"
#include "Platform/uFinalizing.h"
#include "Services/uSvcGUI.h"
#include "Utils/uCommonFunctions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QThread>
#include <QToolTip>

#include <algorithm>

namespace {

using SB = QsciScintillaBase;

// The "error" user style: a red wavy underline.
constexpr int kErrorIndicator = IndicatorErrorRange;
constexpr int kErrorColor = 0x0000FF; // red, as 0xBBGGRR
constexpr int kOutputInternalChannel = 255;

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The hints of an editor's error marks, kept by marker handle because the marks float with
// edits; shown when the mouse rests on the gutter of a marked line.
class TErrorMarkHints : public QObject
{
public:
    // The first call for a memo creates the object, and the constructor makes it the memo's child,
    // so it lives as long as the memo and no caller deletes it.
    static TErrorMarkHints& Of(TCoreEditorControl& aMemo)
    {
        // No meta-object of its own: found by name, then checked.
        auto* hints = dynamic_cast<TErrorMarkHints*>(
            aMemo.findChild<QObject*>(kObjectName, Qt::FindDirectChildrenOnly));
        return hints ? *hints : *new TErrorMarkHints(aMemo);
    }

    void Clear() { fHints.clear(); }
    bool Empty() const { return fHints.empty(); }
    // Returns a copy, so the caller can delete the marks one by one without depending on fHints.
    std::vector<int> Handles() const
    {
        std::vector<int> handles;
        handles.reserve(fHints.size());
        for (const auto& hint : fHints)
            handles.push_back(hint.first);
        return handles;
    }
    void Add(int aHandle, const QString& aHint) { fHints.push_back({aHandle, aHint}); }

    // Asks Scintilla for the present line of each handle instead of storing line numbers, which
    // the first inserted line would make stale. Several errors on one line give one hint each, in
    // the order they were added.
    QString HintAt(int aLine) const
    {
        QStringList hints;
        for (const auto& [handle, hint] : fHints)
            if (fMemo.SendScintilla(SB::SCI_MARKERLINEFROMHANDLE, handle) == aLine)
                hints << hint;
        return hints.join(QLatin1Char('\n'));
    }

protected:
    // Returning true consumes the tooltip event; every false leaves it to the viewport's normal
    // handling.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || fHints.empty())
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        const QPoint at = help->pos();
        // The gutter is as wide as all margins together: widths of 40, 16 and 0 make 56, so x from
        // 0 to 55 counts as gutter.
        int gutter = 0;
        for (long margin = 0, count = fMemo.SendScintilla(SB::SCI_GETMARGINS); margin < count;
             ++margin)
            gutter += static_cast<int>(fMemo.SendScintilla(SB::SCI_GETMARGINWIDTHN, margin));
        if (at.x() < 0 || at.x() >= gutter)
            return false;
        // Only the height of the mouse matters here. The x passed is the gutter's right edge,
        // where the text begins, so the position found lies on the line beside the mouse.
        const long pos = fMemo.SendScintilla(SB::SCI_POSITIONFROMPOINT,
                                             static_cast<unsigned long>(gutter), long(at.y()));
        const int line = static_cast<int>(fMemo.SendScintilla(SB::SCI_LINEFROMPOSITION, pos));
        const QString hint = HintAt(line);
        if (hint.isEmpty())
            return false;
        // Bookmark hints of the same line are left to the memo.
        QToolTip::showText(help->globalPos(), hint, fMemo.viewport());
        return true;
    }

private:
    static inline const QString kObjectName = QStringLiteral("ErrorMarkHints");

    explicit TErrorMarkHints(TCoreEditorControl& aMemo) : QObject(&aMemo), fMemo(aMemo)
    {
        // The name must be set for Of to find this object again; without it each call would add
        // another object and another event filter.
        setObjectName(kObjectName);
        aMemo.viewport()->installEventFilter(this);
    }

    TCoreEditorControl& fMemo;
    // Marker handle and hint text. ApplyErrors empties the list together with deleting the marks,
    // so that no entry outlives its mark.
    std::vector<std::pair<int, QString>> fHints;
};

} // namespace

// ---- Result items ------------------------------------------------------------------------------

void TceCodeCompletionResultItem::Assign(const TceCodeCompletionResultItem& Source)
{
    DisplayName = Source.DisplayName;
    CompletionTypeStr = Source.CompletionTypeStr;
    HelpText = Source.HelpText;
}

TceCodeCompletionResultItem* TceCodeCompletionResults::Add()
{
    // Each item is allocated on its own, so the returned pointer stays valid when later additions
    // make the vector move its contents. The list remains the owner.
    fItems.push_back(std::make_unique<TceCodeCompletionResultItem>());
    return fItems.back().get();
}

void TceCodeCompletionResults::Extend(const TceCodeCompletionResults& anotherList)
{
    // A list extended by itself copies what it held at the start.
    const int count = anotherList.Count();
    fItems.reserve(fItems.size() + size_t(count));
    for (int i = 0; i < count; ++i)
        Add()->Assign(*anotherList.Items(i));
}

TceCodeCompletionResultItem* TceCodeCompletionResults::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[size_t(Index)].get();
}

// ---- Workers -----------------------------------------------------------------------------------

THandlerWorkers::THandlerWorkers() : fContext(std::make_unique<QObject>())
{
    // Steps queued to the context run on the thread it belongs to, hence the move to the main
    // thread, whichever thread constructs the workers. When the context is destroyed, Qt drops the
    // calls still queued to it.
    if (const QCoreApplication* app = QCoreApplication::instance())
        fContext->moveToThread(app->thread());
}

THandlerWorkers::~THandlerWorkers()
{
    JoinAll();
}

// Also clears away threads that have ended, so the list does not grow with every request. They are
// joined outside the lock, and briefly, because Done is set as a thread's last step.
void THandlerWorkers::Start(std::function<void()> aWork)
{
    std::vector<std::thread> ended;
    {
        const std::lock_guard lock(fLock);
        for (auto it = fThreads.begin(); it != fThreads.end();) {
            if (it->Done->load()) {
                ended.push_back(std::move(it->Thread));
                it = fThreads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& thread : ended)
        thread.join();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // An exception that leaves aWork would end the whole program, as for any std::thread, so the
    // Trigger methods catch everything inside the work they pass.
    std::thread thread([work = std::move(aWork), done] {
        work();
        done->store(true);
    });
    const std::lock_guard lock(fLock);
    fThreads.push_back({std::move(thread), done});
}

// Must not be called from one of these workers, as a thread cannot join itself. The list is
// swapped out so that joining happens without fLock, which a worker needs to get out of
// RunOnMainThread. A worker released by fFinished still runs its work to the end.
void THandlerWorkers::JoinAll()
{
    std::vector<TThread> threads;
    {
        const std::lock_guard lock(fLock);
        fFinished = true;
        threads.swap(fThreads);
    }
    fChanged.notify_all();
    for (TThread& entry : threads)
        entry.Thread.join();
    // Lowered again so that the same object can start and wait for new workers after a join.
    fFinished = false;
}

void THandlerWorkers::WakeWaiters()
{
    {
        // The empty locked block closes a gap: a waiter that has tested its condition but is not
        // yet asleep holds the lock, so the notification can only follow once it sleeps. Without
        // it the wake-up could be missed until the next 50 ms look.
        const std::lock_guard lock(fLock);
    }
    fChanged.notify_all();
}

// Returning does not prove that aStep ran: the wait may have been given up, and the queued step
// can still run afterwards. The step must therefore own what it uses instead of referring to the
// caller's locals. aAbandoned is called with fLock held, so it must not take that lock.
void THandlerWorkers::RunOnMainThread(const std::function<void()>& aStep,
                                      const std::function<bool()>& aAbandoned)
{
    if (OnMainThread()) {
        aStep();
        return;
    }
    // A blocking queued call that the main thread can break: it may itself be waiting for this
    // worker (joining at shut-down), which a plain blocking connection would turn into a hang.
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        fContext.get(),
        [this, aStep, ran] {
            aStep();
            {
                const std::lock_guard lock(fLock);
                *ran = true;
            }
            fChanged.notify_all();
        },
        Qt::QueuedConnection);
    // The lock guards *ran, which the main thread sets under the same lock before it notifies.
    std::unique_lock lock(fLock);
    // The shut-down mark is set without a wake-up, so it is looked at now and then.
    while (!*ran && !fFinished && !IsIDEFinalizing() && !aAbandoned())
        fChanged.wait_for(lock, std::chrono::milliseconds(50));
}

// ---- Completion --------------------------------------------------------------------------------

TCustomCodeCompletionHandler::TCustomCodeCompletionHandler() = default;

// By now the members of derived classes are gone. A class whose Compute uses its own members has
// to call StopAndJoin in its own destructor, as TPythonCompletion does.
TCustomCodeCompletionHandler::~TCustomCodeCompletionHandler()
{
    Stop();
    fWorkers.JoinAll();
}

std::shared_ptr<TCodeCompletionRequest> TCustomCodeCompletionHandler::NewRequest()
{
    return std::make_shared<TCodeCompletionRequest>();
}

void TCustomCodeCompletionHandler::Prepare(TCodeCompletionRequest& /*aRequest*/) {}

void TCustomCodeCompletionHandler::Compute(TCodeCompletionRequest& /*aRequest*/) {}

// The order matters: Params must be set before Prepare reads them, and Prepare must be done before
// the worker starts, since both use the request without a lock. The previous worker is not joined
// and may run on beside the new one. If request 4 is still computing when request 5 starts, its
// next PumpResults finds 4 unequal to 5 and discards the results.
void TCustomCodeCompletionHandler::Trigger(const TCodeCompletionEventParams& params)
{
    Stop();
    std::shared_ptr<TCodeCompletionRequest> request = NewRequest();
    request->Params = params;
    request->Generation = ++fGeneration;
    fCurrentRequest = request;
    Prepare(*request);
    fWorkers.Start([this, request] {
        try {
            Compute(*request);
        } catch (...) {
            // Ends the worker without a message.
        }
    });
}

// Does not wait: the worker may go on computing until it next looks at Terminated. The wake-up
// frees one that is blocked in PumpResults.
void TCustomCodeCompletionHandler::Stop()
{
    if (fCurrentRequest)
        fCurrentRequest->Terminated = true;
    fWorkers.WakeWaiters();
}

void TCustomCodeCompletionHandler::StopAndJoin()
{
    Stop();
    fWorkers.JoinAll();
}

bool TCustomCodeCompletionHandler::IsCurrent(const TCodeCompletionRequest& aRequest) const
{
    // Terminated covers a request stopped without a successor, the generation one that has been
    // replaced.
    return !aRequest.Terminated && aRequest.Generation == fGeneration.load();
}

// Can be called repeatedly during one Compute. Each delivery empties the results, so the next
// carries only what was added since; TPythonCompletion sends words first and built-ins later this
// way.
void TCustomCodeCompletionHandler::PumpResults(TCodeCompletionRequest& aRequest)
{
    if (!IsCurrent(aRequest) || IsIDEFinalizing()) {
        aRequest.Results.Clear();
        return;
    }
    // The step may run after the worker stopped waiting for it: it keeps the request alive, and
    // touches the results only while the worker is still waiting (the request still current).
    fWorkers.RunOnMainThread(
        [this, request = aRequest.shared_from_this()] {
            // Tested again because a Stop or a new Trigger may have come while the step lay in the
            // queue.
            if (!IsCurrent(*request) || IsIDEFinalizing())
                return;
            TceAutoCompleteVT* popup = request->Params.Popup;
            if (popup && request->Params.Buffer)
                popup->UpdateResults(request->Results);
            request->Results.Clear();
        },
        [&aRequest] { return aRequest.Terminated.load(); });
}

// ---- Error highlighting ------------------------------------------------------------------------

void TErrorHilitingRequest::AddError(const QString& ErrType, const QString& Message, int Line,
                                     int Offset)
{
    // Line counts from 0. The worker fills the list without a lock, because Finish reads it only
    // after Analyse has ended.
    fErrors.push_back({ErrType, Message, Line, Offset});
}

TCustomErrorHilitingHandler::TCustomErrorHilitingHandler() = default;

TCustomErrorHilitingHandler::~TCustomErrorHilitingHandler()
{
    if (fCurrentRequest)
        fCurrentRequest->Terminated = true;
    fWorkers.JoinAll();
}

std::shared_ptr<TErrorHilitingRequest> TCustomErrorHilitingHandler::NewRequest()
{
    return std::make_shared<TErrorHilitingRequest>();
}

void TCustomErrorHilitingHandler::Prepare(TErrorHilitingRequest& /*aRequest*/) {}

void TCustomErrorHilitingHandler::Analyse(TErrorHilitingRequest& /*aRequest*/) {}

// Needs a memo that belongs to a buffer. The file name is copied now so that Finish can tell
// whether the page still stands for the same file.
void TCustomErrorHilitingHandler::Trigger(TCoreEditorControl* aMemo)
{
    VELMOR_ASSERT(aMemo != nullptr && aMemo->UglyReferenceToBuffer_ != nullptr);
    if (fCurrentRequest)
        fCurrentRequest->Terminated = true;
    std::shared_ptr<TErrorHilitingRequest> request = NewRequest();
    request->fMemo = aMemo;
    request->fPage = aMemo->UglyReferenceToBuffer_;
    request->fFileName = request->fPage->FileName();
    request->Generation = ++fGeneration;
    fCurrentRequest = request;
    Prepare(*request);
    fWorkers.Start([this, request] {
        QString failure;
        bool failed = false;
        // Failures are carried to the main thread as text, since the report and OnSwitchOff belong
        // there. An unknown exception type leaves the text empty but still counts as failed.
        try {
            Analyse(*request);
        } catch (const Exception& e) {
            failed = true;
            failure = e.Message();
        } catch (const std::exception& e) {
            failed = true;
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failed = true;
        }
        if (IsIDEFinalizing())
            return;
        // Queued, not waited for: nothing is left for the worker to do.
        QMetaObject::invokeMethod(
            fWorkers.Context(),
            [this, request, failure, failed] { Finish(request, failure, failed); },
            Qt::QueuedConnection);
    });
}

void TCustomErrorHilitingHandler::Finish(const std::shared_ptr<TErrorHilitingRequest>& aRequest,
                                         const QString& aFailure, bool aFailed)
{
    // Comes before the generation test, so a crash in an outdated pass is reported too, but only
    // once per handler. A failed pass that is still the newest goes on to mark the errors it
    // collected before failing.
    if (aFailed && !fFailureReported) {
        fFailureReported = true;
        if (GUIService) {
            GUIService->WriteLn(
                QStringLiteral("INTERNAL FAIL! Error highlighting crashed!\r\nDetails: \r\n") +
                    aFailure,
                kOutputInternalChannel);
            GUIService->WriteLn(QStringLiteral("Error highlighting temporarily DISABLED!"),
                                kOutputInternalChannel);
        }
        if (OnSwitchOff)
            OnSwitchOff();
    }
    if (IsIDEFinalizing() || aRequest->Generation != fGeneration.load())
        return;
    // The page by its exact file name: one closed or renamed meanwhile is not marked.
    TBufferPageEx* page = aRequest->fPage;
    TCoreEditorControl* memo = aRequest->fMemo;
    // The memo comparison catches a page that meanwhile has a different editor.
    if (!page || !memo || page->Memo() != memo ||
        !SameFileName(page->FileName(), aRequest->fFileName))
        return;
    ApplyErrors(*memo, aRequest->fErrors);
    page->SetStatusNote(aRequest->fStatusNote);
}

// Replaces the marks of the previous pass; an empty list just removes them.
void TCustomErrorHilitingHandler::ApplyErrors(TCoreEditorControl& aMemo,
                                              const std::vector<TErrorHilitingErrorItem>& aErrors)
{
    TErrorMarkHints& hints = TErrorMarkHints::Of(aMemo);
    // Only the marks there are go, each by its handle and the underline by its runs: a pass
    // over a long text that finds nothing where nothing was marked costs nothing, and one that
    // marks a few lines costs a few lines, not a walk over every line of the text.
    const bool underlined = aMemo.SendScintilla(SB::SCI_INDICATOREND, kErrorIndicator, 0L) > 0;
    // Either kind of mark can exist alone: an error with offset 0 gets a gutter mark but no
    // underline. INDICATOREND asked at position 0 gives 0 when the underline occurs nowhere, so
    // one question covers the whole text.
    if (!hints.Empty() || underlined) {
        if (underlined) {
            // Clearing and filling act on the current indicator, so it has to be selected first.
            aMemo.SendScintilla(SB::SCI_SETINDICATORCURRENT, kErrorIndicator);
            aMemo.SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0L,
                                aMemo.SendScintilla(SB::SCI_GETLENGTH));
        }
        // The marks go before the hints, because the handles kept there are what finds them.
        for (const int handle : hints.Handles())
            aMemo.SendScintilla(SB::SCI_MARKERDELETEHANDLE, handle);
        hints.Clear();
    } else if (aErrors.empty()) {
        return;
    }
    aMemo.SendScintilla(SB::SCI_INDICSETSTYLE, kErrorIndicator, SB::INDIC_SQUIGGLE);
    aMemo.SendScintilla(SB::SCI_INDICSETFORE, kErrorIndicator, kErrorColor);
    aMemo.SendScintilla(SB::SCI_SETINDICATORCURRENT, kErrorIndicator);
    const int lines = aMemo.LineCount();
    for (const TErrorHilitingErrorItem& error : aErrors) {
        // A line beyond the text (the text changed since the pass began) marks nothing.
        if (error.Line < 0 || error.Line >= lines)
            continue;
        const int lineLength = aMemo.LineLength(error.Line + 1);
        const int offset = std::clamp(error.Offset, 0, lineLength);
        const long start = aMemo.BytePosOfXY({1, error.Line + 1});
        const long end = aMemo.BytePosOfXY({1 + offset, error.Line + 1});
        // With offset 0 or an empty line there is nothing to underline, yet the gutter mark and
        // its hint are still added below.
        if (end > start)
            aMemo.SendScintilla(SB::SCI_INDICATORFILLRANGE, start, end - start);
        const int handle = static_cast<int>(
            aMemo.SendScintilla(SB::SCI_MARKERADD, error.Line, TSyntMemo::MarkerError));
        hints.Add(handle, error.ErrType + QStringLiteral(": ") + error.Message);
    }
    // Reached after removing marks as well as after adding them; only the early return, where
    // nothing changed, skips it.
    aMemo.UpdateScrollMarks();
}

QString TCustomErrorHilitingHandler::ErrorHintAt(TCoreEditorControl& aMemo, int aLine)
{
    // aLine counts from 0, and a line without error marks gives an empty string.
    return TErrorMarkHints::Of(aMemo).HintAt(aLine);
}
