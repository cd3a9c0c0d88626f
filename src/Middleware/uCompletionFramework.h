#pragma once
// What completion and error highlighting share across languages: the result items, and the two
// handler bases that prepare a request on the main thread, work on it in a worker thread and
// hand the outcome back to the main thread.
//
// Every Trigger makes a request of its own (parameters, result or error list, generation), so
// that a new request never touches data a running worker still uses. Only the newest request of
// a handler reaches the popup or the editor; an older one is dropped on the main thread, as is
// one whose page or editor has gone meanwhile.
#include "Editor/BufferPageEx.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TceAutoCompleteVT;
class TCoreEditorControl;

class TceCodeCompletionResultItem
{
public:
    // The text inserted and shown.
    QString DisplayName;
    // A short kind word shown in the first column ("word", "snippet", "builtin").
    QString CompletionTypeStr;
    // Shown in the hint beside the list.
    QString HelpText;
    // For the handler's own use; never copied.
    void* Data = nullptr;
    void* Data2 = nullptr;

    // Copies the three strings only.
    void Assign(const TceCodeCompletionResultItem& Source);
};

// Owns its items.
class TceCodeCompletionResults
{
public:
    // A new item at the end.
    TceCodeCompletionResultItem* Add();
    // Appends a copy (by Assign) of each item of the other list.
    void Extend(const TceCodeCompletionResults& anotherList);
    int Count() const { return static_cast<int>(fItems.size()); }
    TceCodeCompletionResultItem* Items(int Index) const;
    void Clear() { fItems.clear(); }

private:
    std::vector<std::unique_ptr<TceCodeCompletionResultItem>> fItems;
};

struct TCodeCompletionEventParams
{
    // The page completion is asked for.
    QPointer<TBufferPageEx> Buffer;
    QPointer<TceAutoCompleteVT> Popup;
};

// The worker threads of one handler and the wait of a worker for the main thread. Workers are
// joined when the handler goes, so none outlives the handler it calls.
class THandlerWorkers
{
public:
    THandlerWorkers();
    ~THandlerWorkers();
    THandlerWorkers(const THandlerWorkers&) = delete;
    THandlerWorkers& operator=(const THandlerWorkers&) = delete;

    // Starts aWork in a new thread; threads that have ended are joined first.
    void Start(std::function<void()> aWork);
    // Stops waiting workers and joins every thread.
    void JoinAll();
    // From a worker: runs aStep on the main thread and waits until it has run, or until
    // aAbandoned answers true (then the step may still run later, or never). The main thread
    // may be waiting for this worker at shut-down, so the wait must be breakable.
    void RunOnMainThread(const std::function<void()>& aStep,
                         const std::function<bool()>& aAbandoned);
    // Wakes workers waiting in RunOnMainThread so that they look at their abandon test again.
    void WakeWaiters();
    bool Finished() const { return fFinished.load(); }
    // Where queued steps run; it goes with the handler, and its pending steps with it.
    QObject* Context() const { return fContext.get(); }

private:
    struct TThread
    {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };

    std::unique_ptr<QObject> fContext;
    std::mutex fLock;
    std::condition_variable fChanged;
    std::vector<TThread> fThreads;
    std::atomic<bool> fFinished{false};
};

// One completion request: what Prepare collected and what Compute found. A handler that needs
// more per request derives from it and answers its own kind from NewRequest.
class TCodeCompletionRequest : public std::enable_shared_from_this<TCodeCompletionRequest>
{
public:
    virtual ~TCodeCompletionRequest() = default;

    TCodeCompletionEventParams Params;
    // Filled by Compute, emptied by each PumpResults.
    TceCodeCompletionResults Results;
    quint64 Generation = 0;
    // Set by Stop and by a newer request; a Compute may read it to end early.
    std::atomic<bool> Terminated{false};
};

class TCustomCodeCompletionHandler
{
public:
    TCustomCodeCompletionHandler();
    // Stops the requests and joins their workers.
    virtual ~TCustomCodeCompletionHandler();

    // A new request with its own copy of params: Prepare on the main thread, then Compute in a
    // worker of its own. The previous request is stopped and its results no longer shown.
    void Trigger(const TCodeCompletionEventParams& params);
    // Stops the current request: its PumpResults return at once and show nothing.
    void Stop();
    // From Compute: shows the request's results in its popup on the main thread and empties the
    // list; returns when that has run, or at once when the request was stopped or the IDE is
    // shutting down. Results of a request that is no longer current, or whose page or popup
    // has gone, are dropped.
    void PumpResults(TCodeCompletionRequest& aRequest);

    // The newest request (main thread).
    std::shared_ptr<TCodeCompletionRequest> CurrentRequest() const { return fCurrentRequest; }

    // Gets ready for a first request in the background, without blocking (main thread). The
    // base has nothing to get ready.
    virtual void WarmUp() {}
    // The call tip of a callable named aName in the buffer (main thread, never waiting): its
    // parameters, one line per definition known, each followed by what else is known of it;
    // empty when nothing is known. The base knows nothing.
    virtual QString CallTip(TBufferPageEx* /*aBuffer*/, const QString& /*aName*/) { return {}; }

protected:
    // Stops the current request and joins every worker: a handler whose Compute uses its own
    // members calls it from its destructor, before those members go.
    void StopAndJoin();

    virtual std::shared_ptr<TCodeCompletionRequest> NewRequest();
    // Main thread, before the worker starts.
    virtual void Prepare(TCodeCompletionRequest& aRequest);
    // Worker thread. An exception ends the worker without a message.
    virtual void Compute(TCodeCompletionRequest& aRequest);

private:
    bool IsCurrent(const TCodeCompletionRequest& aRequest) const;

    std::shared_ptr<TCodeCompletionRequest> fCurrentRequest;
    std::atomic<quint64> fGeneration{0};
    THandlerWorkers fWorkers;
};

class TErrorHilitingErrorItem
{
public:
    QString ErrType;
    QString Message;
    // Line of the editor, from 0.
    int Line = 0;
    // Characters from the start of the line that the mark covers.
    int Offset = 0;
};

// One error-highlighting pass over an editor's text.
class TErrorHilitingRequest
{
public:
    virtual ~TErrorHilitingRequest() = default;

    QPointer<TCoreEditorControl> fMemo;
    QPointer<TBufferPageEx> fPage;
    QString fFileName;
    std::vector<TErrorHilitingErrorItem> fErrors;
    // Why the text has no marks although it may have errors (it was not checked), for the
    // page's status bar; empty when it was checked.
    QString fStatusNote;
    quint64 Generation = 0;
    std::atomic<bool> Terminated{false};

    // Appends an error; nothing clears the list but an Analyse that starts afresh.
    void AddError(const QString& ErrType, const QString& Message, int Line, int Offset);
};

class TCustomErrorHilitingHandler
{
public:
    TCustomErrorHilitingHandler();
    // Joins the workers; their passes are not applied.
    virtual ~TCustomErrorHilitingHandler();

    // aMemo must belong to a page. Prepare on the main thread, Analyse in a worker of its own,
    // then the apply step on the main thread. Only the newest pass of a handler is applied.
    void Trigger(TCoreEditorControl* aMemo);

    // Clears the error marks of the editor and puts one per error: a red wavy underline from the
    // line's start over Offset characters, and the error image in the gutter with the hint
    // "ErrType: Message". Then the scroll-marks strip is brought up to date.
    static void ApplyErrors(TCoreEditorControl& aMemo,
                            const std::vector<TErrorHilitingErrorItem>& aErrors);
    // The gutter hint of the error marks on a line (from 0); empty when it has none.
    static QString ErrorHintAt(TCoreEditorControl& aMemo, int aLine);

    // Told on the main thread when an analysis failed, after the output lines: the middleware
    // turns error highlighting off here until the IDE restarts.
    static inline std::function<void()> OnSwitchOff;

    // The newest request (main thread).
    std::shared_ptr<TErrorHilitingRequest> CurrentRequest() const { return fCurrentRequest; }

protected:
    virtual std::shared_ptr<TErrorHilitingRequest> NewRequest();
    // Main thread, before the worker starts.
    virtual void Prepare(TErrorHilitingRequest& aRequest);
    // Worker thread. An exception is reported in the output window and switches error
    // highlighting off; the errors added before it are still applied.
    virtual void Analyse(TErrorHilitingRequest& aRequest);

private:
    void Finish(const std::shared_ptr<TErrorHilitingRequest>& aRequest, const QString& aFailure,
                bool aFailed);

    std::shared_ptr<TErrorHilitingRequest> fCurrentRequest;
    std::atomic<quint64> fGeneration{0};
    // The failure is reported once, however many passes were running.
    bool fFailureReported = false;
    THandlerWorkers fWorkers;
};
