#include "CodeCompletion/uNameSpaceCache.h"

#include "CodeCompletion/PythonParser.h"
#include "Platform/DocumentDecoding.h"
#include "Platform/FileRead.h"
#include "Platform/uFinalizing.h"
#include "Platform/uInternalLog.h"
#include "Utils/uCommonFunctions.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Larger files are not Python anyone edits; reading them would stall the main thread.
constexpr qint64 kMaxSourceSize = 64 * 1024 * 1024;
constexpr int kInstallIntervalMs = 10;
// Texts from this many characters on leave enough freed memory behind to be worth returning.
constexpr qsizetype kReturnMemoryAfterChars = 1000 * 1000;
// The pool's threads run below the window's thread.
constexpr int kWorkerNice = 10;

// A parse frees far more than it keeps (the text, its tokens), in pieces between the outline's
// objects; glibc keeps such free pages resident until asked to give them back, which for a big
// file would hold several times its size. A few milliseconds per megabyte parsed.
void ReturnFreedMemory(qsizetype aParsedChars)
{
#ifdef __GLIBC__
    if (aParsedChars >= kReturnMemoryAfterChars)
        malloc_trim(0);
#else
    Q_UNUSED(aParsedChars);
#endif
}

} // namespace

// Background parses run on a few threads of the cache's own. Only standard primitives hand work
// and results over, so that the thread sanitizer sees every hand-over (Qt's own pool synchronises
// inside the library, where the sanitizer cannot see it).
class TParsePool
{
public:
    explicit TParsePool(int aMaxThreads) : fMaxThreads(aMaxThreads) {}
    ~TParsePool()
    {
        WaitForDone();
        {
            std::lock_guard lock(fLock);
            fStopping = true;
        }
        fWake.notify_all();
        for (std::thread& t : fThreads)
            t.join();
    }
    TParsePool(const TParsePool&) = delete;
    TParsePool& operator=(const TParsePool&) = delete;

    void Start(std::function<void()> aTask)
    {
        {
            std::lock_guard lock(fLock);
            fTasks.push_back(std::move(aTask));
            ++fPending;
            if (fIdle == 0 && static_cast<int>(fThreads.size()) < fMaxThreads)
                fThreads.emplace_back([this] {
                    // Parses and frees of big outlines run for seconds: the window's thread,
                    // which shares the processor with them, keeps its turn while typing.
                    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
                    Run();
                });
        }
        fWake.notify_one();
    }

    void WaitForDone()
    {
        std::unique_lock lock(fLock);
        fDone.wait(lock, [this] { return fPending == 0; });
    }

private:
    void Run()
    {
        std::unique_lock lock(fLock);
        for (;;) {
            ++fIdle;
            fWake.wait(lock, [this] { return fStopping || !fTasks.empty(); });
            --fIdle;
            if (fTasks.empty())
                return;
            std::function<void()> task = std::move(fTasks.front());
            fTasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            if (--fPending == 0)
                fDone.notify_all();
        }
    }

    const int fMaxThreads;
    std::mutex fLock;
    std::condition_variable fWake;
    std::condition_variable fDone;
    std::deque<std::function<void()>> fTasks;
    std::vector<std::thread> fThreads;
    // From Start until the task has run, so that a wait never misses one not yet started.
    int fPending = 0;
    int fIdle = 0;
    bool fStopping = false;
};

struct TCustomNameSpaceCache::TParsedModule
{
    std::unique_ptr<TModuleNameSpace> Module;
    std::shared_ptr<TPreparedView> Prepared;
    // The entry's generation when the text was taken; 0 when there was no entry.
    quint64 Generation = 0;
    // The text came from an open buffer, so it means nothing once that buffer is gone.
    bool FromBuffer = false;
};

// Installs finished background parses on the main thread, oldest first, one per tick, while
// events are not locked. Parse tasks only append to the queue; the timer wakes when they do or
// events are unlocked, and sleeps while the queue is empty or events are locked.
class TCodeServiceEventDeamon
{
public:
    explicit TCodeServiceEventDeamon(TCustomNameSpaceCache& aCache) : fCache(aCache)
    {
        fTimer.setInterval(kInstallIntervalMs);
        QObject::connect(&fTimer, &QTimer::timeout, &fTimer, [this] { Execute(); });
    }

    void Start()
    {
        fStarted = true;
        fTimer.start();
    }

    // Any thread.
    void AddEventFor(TCustomNameSpaceCache::TParsedModule aParsed)
    {
        {
            std::lock_guard lock(fQueueLock);
            fTriggerList.push_back(std::move(aParsed));
        }
        WakeIfQueued();
    }

    void LockEvents()
    {
        std::lock_guard lock(fEventLock);
        ++fEventLockCount;
    }
    void UnlockEvents()
    {
        {
            std::lock_guard lock(fEventLock);
            --fEventLockCount;
        }
        // The timer slept while events were locked.
        WakeIfQueued();
    }

private:
    void Execute()
    {
        if (IsIDEFinalizing()) {
            fTimer.stop();
            std::lock_guard lock(fQueueLock);
            fTriggerList.clear();
            // The timer is stopped: a parse queued after this must wake it again.
            fWakePending = false;
            return;
        }
        TCustomNameSpaceCache::TParsedModule next;
        {
            // Only the pop is locked: a parse finishing during the installation must not wait.
            std::lock_guard lock(fQueueLock);
            if (fTriggerList.empty()) {
                fWakePending = false;
                fTimer.stop();
                return;
            }
            {
                std::lock_guard eventLock(fEventLock);
                if (fEventLockCount != 0) {
                    // UnlockEvents wakes the timer again.
                    fWakePending = false;
                    fTimer.stop();
                    return;
                }
            }
            next = std::move(fTriggerList.front());
            fTriggerList.pop_front();
        }
        try {
            fCache.InstallModule(next);
        } catch (const std::exception& e) {
            WriteInternal(QString::fromUtf8(e.what()));
        }
    }

    // Any thread.
    void WakeIfQueued()
    {
        {
            std::lock_guard lock(fQueueLock);
            if (fTriggerList.empty() || fWakePending)
                return;
            fWakePending = true;
        }
        // Posted to the timer: a call still queued when the daemon goes is discarded with it.
        QMetaObject::invokeMethod(
            &fTimer,
            [this] {
                if (fStarted && !fTimer.isActive())
                    fTimer.start();
            },
            Qt::QueuedConnection);
    }

    TCustomNameSpaceCache& fCache;
    QTimer fTimer;
    bool fStarted = false;
    std::mutex fQueueLock;
    std::deque<TCustomNameSpaceCache::TParsedModule> fTriggerList;
    bool fWakePending = false;
    std::mutex fEventLock;
    int fEventLockCount = 0;
};

TnsCacheItem::~TnsCacheItem()
{
    if (!IsBuiltIn)
        delete Module;
}

TCustomNameSpaceCache::TCustomNameSpaceCache()
    : fPool(std::make_unique<TParsePool>(qBound(1, QThread::idealThreadCount(), 4))),
      fDaemon(std::make_unique<TCodeServiceEventDeamon>(*this))
{}

TCustomNameSpaceCache::~TCustomNameSpaceCache()
{
    // Parses first, so that none queues into a daemon that is gone; the daemon next, which drops
    // whatever is queued, so that no installation runs into the items freed last.
    fPool->WaitForDone();
    fDaemon.reset();
    fCacheList.clear();
}

void TCustomNameSpaceCache::StartSynchronizerThread()
{
    fDaemon->Start();
}

void TCustomNameSpaceCache::StopSynchronizerThread()
{
    fPool->WaitForDone();
}

TnsCacheItem* TCustomNameSpaceCache::FindItem(const QString& aFileName) const
{
    const auto it = fCacheList.find(FileNameKey(aFileName));
    return it == fCacheList.end() ? nullptr : it->second.get();
}

QStringList TCustomNameSpaceCache::Keys() const
{
    QStringList keys;
    for (const auto& entry : fCacheList)
        keys << entry.first;
    return keys;
}

TnsCacheItem* TCustomNameSpaceCache::AddItem(const QString& aFileName)
{
    auto item = std::make_unique<TnsCacheItem>();
    item->FileName = FileNameKey(aFileName);
    item->Generation = ++fLastGeneration;
    TnsCacheItem* raw = item.get();
    fCacheList[raw->FileName] = std::move(item);
    return raw;
}

std::unique_ptr<TModuleNameSpace> TCustomNameSpaceCache::ParseSource(const QString& aSource,
                                                                     const QString& aFileName)
{
    TPythonParser parser;
    // The parser leaves what it built to its caller, even when it raises.
    auto freeOnFailure = qScopeGuard([&parser] { delete parser.ResultNameSpace(); });
    parser.GenerateNameSpace(aSource, aFileName);
    freeOnFailure.dismiss();
    return std::unique_ptr<TModuleNameSpace>(parser.ResultNameSpace());
}

QString TCustomNameSpaceCache::FileText(const QString& aFileName)
{
    std::optional<QByteArray> read;
    try {
        read = ReadFileIfExists(aFileName, kMaxSourceSize);
    } catch (const EFileReadError& e) {
        // Parsed as empty, so that completion goes on without the module.
        WriteInternal(e.Message());
        return QString();
    }
    if (!read)
        return QString();
    // Decoded as the editor decodes it, so that names and lines agree with what it shows.
    return DecodeDocumentBytes(*read).Text();
}

QString TCustomNameSpaceCache::SourceOf(const QString& aFileName, bool& aFromBuffer)
{
    QString text;
    aFromBuffer = fTextSource && fTextSource->BufferText(aFileName, text);
    return aFromBuffer ? text : FileText(aFileName);
}

bool TCustomNameSpaceCache::IsBufferOpen(const QString& aFileName)
{
    return fTextSource && fTextSource->IsBufferOpen(aFileName);
}

TModuleNameSpace* TCustomNameSpaceCache::ForceAccess(const QString& aFileName)
{
    TnsCacheItem* item = FindItem(aFileName);
    if (!item)
        item = AddItem(aFileName);
    if (!item->IsDirty)
        return item->Module;
    DoItemUpdating(item);
    qsizetype parsed = 0;
    // Not a scope guard: the observers of the update's end may throw.
    try {
        bool fromBuffer = false;
        const QString text = SourceOf(aFileName, fromBuffer);
        parsed = text.size();
        if (!item->IsBuiltIn)
            delete item->Module;
        item->Prepared.reset();
        // Observers of the update event below may look at Module even when the parse raised.
        item->Module = nullptr;
        item->IsBuiltIn = false;
        item->Module = ParseSource(text, aFileName).release();
        item->IsDirty = false;
    } catch (...) {
        DoItemUpdated(item);
        throw;
    }
    ReturnFreedMemory(parsed);
    DoItemUpdated(item);
    return item->Module;
}

void TCustomNameSpaceCache::ForceAccessAsync(const QString& aFileName)
{
    TnsCacheItem* item = FindItem(aFileName);
    // A clean entry (parsed when its buffer opened, say) would be parsed again only to be dropped.
    if (item && !item->IsDirty)
        return;
    // The entry exists from here on, so that an edit made while the parse runs is known.
    if (!item)
        item = AddItem(aFileName);
    TParsedModule request;
    request.Generation = item->Generation;
    // A buffer's text can only be taken here; a file on disk is read by the task, off the main
    // thread, and so is the decoding of a buffer's bytes.
    QByteArray bytes;
    request.FromBuffer = fTextSource && fTextSource->BufferBytes(aFileName, bytes);
    TCodeServiceEventDeamon* daemon = fDaemon.get();
    QThread* mainThread = thread();
    // Only an open buffer's outline is shown in a view.
    TViewPreparer preparer = request.FromBuffer ? fViewPreparer : TViewPreparer();
    fPool->Start([daemon, mainThread, bytes = std::move(bytes), aFileName, preparer,
                  request = std::make_shared<TParsedModule>(std::move(request))]() mutable {
        // An exception must not leave the pool's thread.
        try {
            qsizetype parsed = 0;
            {
                QString text;
                if (request->FromBuffer) {
                    text = QString::fromUtf8(bytes);
                    bytes = QByteArray();
                } else {
                    text = FileText(aFileName);
                }
                parsed = text.size();
                request->Module = ParseSource(text, aFileName);
            }
            if (preparer) {
                // The outline is shown without it, only later.
                try {
                    request->Prepared = preparer(*request->Module);
                } catch (const std::exception& e) {
                    WriteInternal(QString::fromUtf8(e.what()));
                }
            }
            // Here on the worker, with the text gone too, so the main thread never waits for it.
            ReturnFreedMemory(parsed);
            request->Module->MoveToThread(mainThread);
            daemon->AddEventFor(std::move(*request));
        } catch (const std::exception& e) {
            WriteInternal(QString::fromUtf8(e.what()));
        } catch (...) {
            WriteInternal(QStringLiteral("Background parse of %1 failed").arg(aFileName));
        }
    });
}

void TCustomNameSpaceCache::InstallModule(TParsedModule& aParsed)
{
    const QString fileName = aParsed.Module->FileName();
    const bool bufferOpen = IsBufferOpen(fileName);
    // The buffer was closed or renamed while the parse ran: its text is gone.
    if (aParsed.FromBuffer && !bufferOpen)
        return;
    TnsCacheItem* item = FindItem(fileName);
    if (!item) {
        // A removed entry comes back only for a file that is still open.
        if (!bufferOpen)
            return;
        item = AddItem(fileName);
    }
    if (!item->IsDirty)
        return;
    DoItemUpdating(item);
    // An observer may have changed the cache meanwhile.
    if (FindItem(fileName) != item) {
        return;
    }
    if (!item->IsBuiltIn)
        FreeInBackground(item->Module, std::move(item->Prepared));
    item->Prepared = std::move(aParsed.Prepared);
    item->IsBuiltIn = false;
    item->Module = aParsed.Module.release();
    // An edit made while the parse ran keeps the entry dirty, so the next parse is installed.
    if (item->Generation == aParsed.Generation)
        item->IsDirty = false;
    DoItemUpdated(item);
}

void TCustomNameSpaceCache::FreeInBackground(TModuleNameSpace* aModule,
                                             std::shared_ptr<TPreparedView> aPrepared)
{
    if (!aModule && !aPrepared)
        return;
    // Freeing a big outline takes the main thread about as long as building it took the
    // worker. Its objects get no events and have no timers or connections, and nothing reaches
    // them once the entry holds another, so a pool thread frees them. The memory is not given
    // back here: the next parse's trim does that, while the main thread builds views of the
    // new outline in memory that a trim now would take from under it.
    fPool->Start([module = std::shared_ptr<TModuleNameSpace>(aModule),
                  prepared = std::move(aPrepared)]() mutable {
        prepared.reset();
        module.reset();
    });
}

void TCustomNameSpaceCache::SetDirty(const QString& aFileName)
{
    if (TnsCacheItem* item = FindItem(aFileName)) {
        item->IsDirty = true;
        item->Generation = ++fLastGeneration;
    }
}

void TCustomNameSpaceCache::Remove(const QString& aFileName)
{
    const QString key = FileNameKey(aFileName);
    auto it = fCacheList.find(key);
    if (it == fCacheList.end())
        return;
    TnsCacheItem* item = it->second.get();
    DoItemRemoving(item);
    // The observers may have removed it themselves.
    it = fCacheList.find(key);
    if (it != fCacheList.end() && it->second.get() == item)
        fCacheList.erase(it);
}

void TCustomNameSpaceCache::UpdateFileName(const QString& aOldFileName, const QString& aNewFileName)
{
    const QString oldKey = FileNameKey(aOldFileName);
    const QString newKey = FileNameKey(aNewFileName);
    const auto it = fCacheList.find(oldKey);
    if (it == fCacheList.end() || newKey.isEmpty())
        return;
    std::unique_ptr<TnsCacheItem> moved = std::move(it->second);
    fCacheList.erase(it);
    if (const auto target = fCacheList.find(newKey); target != fCacheList.end()) {
        // Views of the entry being replaced must let go of its outline first.
        std::unique_ptr<TnsCacheItem> replaced = std::move(target->second);
        fCacheList.erase(target);
        DoItemRemoving(replaced.get());
    }
    moved->FileName = newKey;
    if (moved->Module && !moved->IsBuiltIn)
        moved->Module->SetFileName(newKey);
    fCacheList[newKey] = std::move(moved);
}

void TCustomNameSpaceCache::AddBuiltinModule(TModuleNameSpace* aModule)
{
    if (!aModule || FindItem(aModule->FileName()))
        return;
    TnsCacheItem* item = AddItem(aModule->FileName());
    item->Module = aModule;
    item->IsBuiltIn = true;
    item->IsDirty = false;
}

void TCustomNameSpaceCache::RemoveBuiltinModules()
{
    std::erase_if(fCacheList, [](const auto& entry) { return entry.second->IsBuiltIn; });
}

void TCustomNameSpaceCache::LockEvents()
{
    fDaemon->LockEvents();
}

void TCustomNameSpaceCache::UnlockEvents()
{
    fDaemon->UnlockEvents();
}

void TCustomNameSpaceCache::DoItemUpdating(TnsCacheItem* aItem)
{
    if (OnItemUpdating)
        OnItemUpdating(aItem);
}

void TCustomNameSpaceCache::DoItemUpdated(TnsCacheItem* aItem)
{
    if (OnItemUpdated)
        OnItemUpdated(aItem);
}

void TCustomNameSpaceCache::DoItemRemoving(TnsCacheItem* aItem)
{
    if (OnItemRemoving)
        OnItemRemoving(aItem);
}
