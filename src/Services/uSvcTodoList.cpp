#include "Services/uSvcTodoList.h"

#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/DocumentDecoding.h"
#include "Platform/FileRead.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <utility>

TTodoListService* TodoListService = nullptr;

namespace {

const QString TokensSection = QStringLiteral("TodoList_Tokens");

// Where the token of a trimmed comment ends: the first line break, blank, ":" or "=".
qsizetype TokenEnd(QStringView aText)
{
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const QChar c = aText.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(' ') ||
            c == QLatin1Char(':') || c == QLatin1Char('='))
            return i;
    }
    return -1;
}

qsizetype LeadingBlanks(QStringView aText)
{
    qsizetype i = 0;
    while (i < aText.size() && aText.at(i).unicode() <= ' ')
        ++i;
    return i;
}

class TProjectEventObserver_TodoService : public TCustom_ProjectEventObserver
{
public:
    explicit TProjectEventObserver_TodoService(TTodoListService* aOwner) : fOwner(aOwner) {}
    void OnProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void*) override
    {
        fOwner->OnProjectEvent(aProject, aEvent);
    }
    QString ClassName() const override
    {
        return QStringLiteral("TProjectEventObserver_TodoService");
    }

private:
    TTodoListService* fOwner;
};

} // namespace

// ---- Lists ------------------------------------------------------------------------------------

void TTodoItemList::AddCopies(const TTodoItemList& aOther)
{
    fItems.insert(fItems.end(), aOther.fItems.begin(), aOther.fItems.end());
}

void TTodoItemList::Delete(int aIndex)
{
    if (aIndex < 0 || aIndex >= Count())
        return;
    fItems.erase(fItems.begin() + aIndex);
}

// ---- Scanner ----------------------------------------------------------------------------------

TTodoDeamon::TTodoDeamon(QObject* aReceiver, TReportsEvent aOnReports)
    : fReceiver(aReceiver), fOnReports(std::move(aOnReports)), fThread([this] { Run(); })
{}

TTodoDeamon::~TTodoDeamon()
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fStop = true;
    }
    fWake.notify_all();
    fThread.join();
}

void TTodoDeamon::AddOrder(const QString& aFileName)
{
    AddOrders(QStringList{aFileName});
}

void TTodoDeamon::AddOrder(const QString& aFileName, const QString& aText)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fOrders.push_back(TParseOrder{aFileName, aText});
    }
    fWake.notify_one();
}

void TTodoDeamon::AddOrders(const QStringList& aFileNames)
{
    if (aFileNames.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(fLock);
        for (const QString& name : aFileNames)
            fOrders.push_back(TParseOrder{name, std::nullopt});
    }
    fWake.notify_one();
}

void TTodoDeamon::SetTokens(const QStringList& aTokens)
{
    std::lock_guard<std::mutex> lock(fLock);
    if (fTokens == aTokens)
        return;
    fTokens = aTokens;
    ++fTokensVersion;
}

int TTodoDeamon::PendingOrders() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return int(fOrders.size()) + fTakenCount;
}

void TTodoDeamon::Run()
{
    // The orders taken off the list, scanned one by one without the lock: the main thread, which
    // adds orders, never waits for what the thread does with them (freeing memory among it).
    std::deque<TParseOrder> taken;
    QStringList tokens;
    int tokensVersion = -1;
    std::vector<TTodoReport> reports;
    int entries = 0;
    std::chrono::steady_clock::time_point firstReport;
    for (;;) {
        if (fStop)
            return;
        if (taken.empty()) {
            std::unique_lock<std::mutex> lock(fLock);
            // Reports gathered go out as soon as no order is left, not after a wait.
            if (reports.empty())
                fWake.wait_for(lock, std::chrono::milliseconds(PollMs),
                               [this] { return fStop || !fOrders.empty(); });
            if (fStop)
                return;
            taken.swap(fOrders);
            fTakenCount = int(taken.size());
        }
        if (taken.empty()) {
            Post(reports);
            entries = 0;
            continue;
        }
        if (fTokensVersion != tokensVersion) {
            std::lock_guard<std::mutex> lock(fLock);
            tokens = fTokens;
            tokensVersion = fTokensVersion;
        }
        TParseOrder order = std::move(taken.front());
        taken.pop_front();
        --fTakenCount;
        std::shared_ptr<TTodoScanResult> result;
        if (order.Text) {
            result = std::make_shared<TTodoScanResult>();
            ScanText(*order.Text, order.FileName, tokens, result->Items);
        } else {
            result = ScanFile(order.FileName, tokens);
        }
        const bool nothing =
            result->Items.Count() == 0 && !result->TooLarge && result->Error.isEmpty();
        if (reports.empty())
            firstReport = std::chrono::steady_clock::now();
        entries += result->Items.Count();
        const QString key = FileNameKey(order.FileName);
        reports.push_back(
            TTodoReport{std::move(order.FileName), key, nothing ? nullptr : std::move(result)});
        // When a report goes is only a matter of scheduling: what it says does not change.
        if (int(reports.size()) >= MaxFilesPerReport || entries >= MaxEntriesPerReport ||
            std::chrono::steady_clock::now() - firstReport >=
                std::chrono::milliseconds(MaxReportDelayMs)) {
            Post(reports);
            entries = 0;
        }
    }
}

void TTodoDeamon::Post(std::vector<TTodoReport>& aReports)
{
    if (aReports.empty())
        return;
    auto reports = std::make_shared<std::vector<TTodoReport>>(std::move(aReports));
    aReports.clear();
    aReports.reserve(MaxFilesPerReport);
    QMetaObject::invokeMethod(
        fReceiver,
        [done = fOnReports, reports] {
            if (done)
                done(*reports);
        },
        Qt::QueuedConnection);
}

std::shared_ptr<TTodoScanResult> TTodoDeamon::ScanFile(const QString& aFileName,
                                                       const QStringList& aTokens)
{
    auto result = std::make_shared<TTodoScanResult>();
    const QFileInfo info(aFileName);
    if (info.isFile() && info.size() >= MaxFileSize) {
        result->TooLarge = true;
        return result;
    }
    try {
        const std::optional<QByteArray> bytes = ReadFileIfExists(aFileName, MaxFileSize - 1);
        if (!bytes)
            return result;
        ScanText(DecodeDocumentBytes(*bytes).Text(), aFileName, aTokens, result->Items);
    } catch (const std::exception& e) {
        result->Error = QString::fromUtf8(e.what());
    }
    return result;
}

void TTodoDeamon::ScanText(const QString& aText, const QString& aFileName,
                           const QStringList& aTokens, TTodoItemList& aItems)
{
    int lineNo = 0;
    qsizetype start = 0;
    while (start <= aText.size()) {
        qsizetype end = aText.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = aText.size();
        ++lineNo;
        QStringView line = QStringView(aText).mid(start, end - start);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype at = line.indexOf(QLatin1Char('#'));
        if (at >= 0) {
            const QString comment = line.mid(at + 1).toString();
            if (std::unique_ptr<TTodoItem> item =
                    TTodoListService::StrToTodoListItem(comment, aTokens)) {
                item->FileName = aFileName;
                item->LineNo = lineNo;
                item->Offset = int(at + 1 + LeadingBlanks(comment)) + 1;
                item->TokenLength = int(TokenEnd(item->Text));
                aItems.Add(std::move(*item));
            }
        }
        start = end + 1;
    }
}

// ---- Service ----------------------------------------------------------------------------------

TTodoListService::TTodoListService()
    : TCustomIDEService(QStringLiteral("TTodoListService")), fTimer(new QTimer(this)),
      fChangedTimer(new QTimer(this))
{
    fTimer->setInterval(3000);
    fTimer->setSingleShot(true);
    connect(fTimer, &QTimer::timeout, this, [this] { TimerFired(); });
    fTimer->setObjectName(QStringLiteral("fTimer"));
    fChangedTimer->setObjectName(QStringLiteral("fChangedTimer"));
    fWalkTimer = new QTimer(this);
    fWalkTimer->setObjectName(QStringLiteral("fWalkTimer"));
    fWalkTimer->setSingleShot(true);
    fWalkTimer->setInterval(0);
    connect(fWalkTimer, &QTimer::timeout, this, [this] { ContinueProjectWalk(); });
    fChangedTimer->setInterval(ChangedDelayMs);
    fChangedTimer->setSingleShot(true);
    connect(fChangedTimer, &QTimer::timeout, this, [this] { NotifySoon(); });
    fProjectObserver = std::make_unique<TProjectEventObserver_TodoService>(this);
    fReportsTimer = new QTimer(this);
    fReportsTimer->setObjectName(QStringLiteral("fReportsTimer"));
    fReportsTimer->setSingleShot(true);
    fReportsTimer->setInterval(0);
    connect(fReportsTimer, &QTimer::timeout, this, [this] { TakeReports(); });
    fDeamon = std::make_unique<TTodoDeamon>(
        this, [this](std::vector<TTodoReport>& aReports) { ReportsArrived(aReports); });
}

TTodoListService::~TTodoListService()
{
    fFinalizing = true;
    fDeamon.reset();
    if (ProjectService)
        ProjectService->UnRegisterEventObserver(fProjectObserver.get());
}

void TTodoListService::LoadSettings()
{
    RecognizedTokens.clear();
    if (!AppOptions || !AppOptions->MainIni())
        return;
    QStringList tokens;
    const auto changed = qScopeGuard([this] { emit TokensChanged(); });
    // A damaged section still gives the tokens that could be read.
    const auto upperCase = [&] {
        for (const QString& token : std::as_const(tokens))
            RecognizedTokens << token.toUpper();
    };
    try {
        IniReadStringList(*AppOptions->MainIni(), TokensSection, tokens);
    } catch (...) {
        upperCase();
        throw;
    }
    upperCase();
}

void TTodoListService::SaveSettings()
{
    if (AppOptions && AppOptions->MainIni())
        IniWriteStringList(*AppOptions->MainIni(), TokensSection, RecognizedTokens);
}

void TTodoListService::Initialize()
{
    fFinalizing = false;
    if (ProjectService)
        ProjectService->RegisterEventObserver(fProjectObserver.get());
}

void TTodoListService::Finalize()
{
    fFinalizing = true;
    fTimer->stop();
    if (ProjectService)
        ProjectService->UnRegisterEventObserver(fProjectObserver.get());
}

void TTodoListService::SetEnabled(bool aValue)
{
    if (fEnabled == aValue)
        return;
    fEnabled = aValue;
    emit EnabledChanged(aValue);
}

TTodoListService::TScanState TTodoListService::ScanState() const
{
    return TScanState{int(fWanted.size()), int(fWaiting.size()), !fWalk.isEmpty()};
}

void TTodoListService::EnableAndCollect()
{
    if (fEnabled)
        return;
    SetEnabled(true);
    CollectAll();
}

void TTodoListService::SetRecognizedTokens(const QStringList& aTokens)
{
    if (RecognizedTokens == aTokens)
        return;
    RecognizedTokens = aTokens;
    emit TokensChanged();
    if (!fEnabled)
        return;
    // What the cache holds was found with the old tokens.
    fCachedItems.clear();
    CollectAll();
}

void TTodoListService::CollectAll()
{
    if (TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr) {
        OnProjectEvent(project, peProjectLoaded);
        return;
    }
    ClearList();
    const QString active = ActiveFileName();
    if (!active.isEmpty())
        CollectFile(active);
    NotifyChanged();
}

std::unique_ptr<TTodoItem> TTodoListService::StrToTodoListItem(const QString& S,
                                                               const QStringList& aTokens)
{
    const QStringView text = QStringView(S).mid(LeadingBlanks(S));
    const qsizetype end = TokenEnd(text);
    if (end <= 0)
        return nullptr;
    if (!aTokens.contains(text.left(end), Qt::CaseInsensitive))
        return nullptr;
    auto item = std::make_unique<TTodoItem>();
    item->Text = S.trimmed();
    return item;
}

QString TTodoListService::BuildTodoText(const TTodoItem& aItem)
{
    return QStringLiteral("\"\"\" ") + aItem.Text + QStringLiteral(" \"\"\"");
}

QString TTodoListService::ActiveFileName()
{
    TBufferPage* buffer = EditorService ? EditorService->ActiveBuffer() : nullptr;
    return buffer ? buffer->FileName() : QString();
}

bool TTodoListService::ProjectOpen()
{
    return ProjectService && ProjectService->ActiveProject();
}

const QString& TTodoListService::KeyOf(const QString& aFileName)
{
    auto it = fKeys.find(aFileName);
    if (it == fKeys.end())
        it = fKeys.insert(aFileName, FileNameKey(aFileName));
    return *it;
}

void TTodoListService::AppendEntries(const TTodoItemList& aItems, const QString* aKey)
{
    const int base = fTodoList.Count();
    fTodoList.AddCopies(aItems);
    // A file's entries come together: one look-up a file, not an entry.
    const QString* last = nullptr;
    std::vector<int>* positions = nullptr;
    for (int i = 0; i < aItems.Count(); ++i) {
        const QString& name = aItems.Item(i).FileName;
        if (!last || *last != name) {
            last = &name;
            QStringList& names = fListedNames[aKey ? *aKey : KeyOf(name)];
            if (!names.contains(name))
                names << name;
            positions = &fPositions[name];
        }
        positions->push_back(base + i);
    }
}

void TTodoListService::MoveEntry(int aFrom, int aTo)
{
    std::deque<TTodoItem>& items = fTodoList.Items();
    TTodoItem& moved = items[std::size_t(aFrom)];
    std::vector<int>& positions = fPositions[moved.FileName];
    std::replace(positions.begin(), positions.end(), aFrom, aTo);
    items[std::size_t(aTo)] = std::move(moved);
}

void TTodoListService::RemoveEntryAt(int aIndex)
{
    // The list's order means nothing (the window sorts), but the entries the window was told of
    // must stay in front of the others: the gap is filled from the end of each part.
    std::deque<TTodoItem>& items = fTodoList.Items();
    int gap = aIndex;
    if (aIndex < fNoticedCount) {
        --fNoticedCount;
        if (gap != fNoticedCount)
            MoveEntry(fNoticedCount, gap);
        gap = fNoticedCount;
    }
    const int last = int(items.size()) - 1;
    if (gap != last)
        MoveEntry(last, gap);
    items.pop_back();
}

void TTodoListService::RemoveEntriesOf(const QString& aFileName)
{
    RemoveEntriesOfKey(KeyOf(aFileName));
}

void TTodoListService::RemoveEntriesOfKey(const QString& aKey)
{
    // Most files have no entries listed: they cost one look-up, not a pass over the list.
    const QStringList names = fListedNames.take(aKey);
    if (names.isEmpty())
        return;
    // The window is told which files lost entries it holds; entries it has not been given yet
    // just go. Each entry goes where its position says, not by a pass over the list: the last
    // first, so that no entry filling a gap is one still to go.
    for (const QString& name : names) {
        std::vector<int> positions = fPositions.take(name);
        std::sort(positions.begin(), positions.end(), std::greater<int>());
        for (const int at : positions) {
            if (at < fNoticedCount && !fRemovedFiles.contains(name))
                fRemovedFiles << name;
            RemoveEntryAt(at);
        }
    }
}

void TTodoListService::CollectFile(const QString& aFileName)
{
    if (!IsPythonFile(aFileName))
        return;
    fState |= tssHasPendingOrders;
    RemoveEntriesOf(aFileName);
    fWanted.insert(aFileName);
    const auto cached = fCachedItems.constFind(aFileName);
    if (cached != fCachedItems.constEnd()) {
        if (*cached)
            AppendEntries((*cached)->Items);
        return;
    }
    fWaiting.insert(aFileName);
    fDeamon->SetTokens(RecognizedTokens);
    // An open file is scanned as the editor holds it, edits not yet saved included.
    TBufferPage* buffer = EditorService ? EditorService->FindBuffer(aFileName) : nullptr;
    if (buffer && buffer->Memo())
        fDeamon->AddOrder(aFileName, buffer->Memo()->AllText());
    else
        fDeamon->AddOrder(aFileName);
}

void TTodoListService::CollectProject(TIDEProject* aProject)
{
    fWalk.clear();
    if (!aProject || !aProject->Items() || !aProject->Items()->TopNode())
        return;
    fRoomFor = aProject->Items()->ItemCount();
    MakeRoom();
    fWalk.append(TWalkStep{aProject->Items()->TopNode()->FullPath(), 0});
    // The walk starts from the event loop: the event that asked for it has done enough.
    fWalkTimer->start();
    emit ScanStateChanged();
}

bool TTodoListService::MakeRoom()
{
    // Growing a table of a hundred thousand names moves them all at once, which holds the
    // window far longer than any slice; making room for them takes a page of memory a few
    // hundred names. So each table gets room for the whole project early, one table a call.
    // The cache may hold the project's files already (the project loaded again): it keeps the
    // room it has.
    const auto room = [this](auto& aTable) {
        if (aTable.capacity() >= fRoomFor)
            return false;
        aTable.reserve(std::max(aTable.size(), fRoomFor));
        return true;
    };
    if (fRoomFor == 0)
        return false;
    if (room(fWanted) || room(fWaiting) || room(fCachedItems) || room(fListedNames) ||
        room(fPositions))
        return true;
    fRoomFor = 0;
    return false;
}

void TTodoListService::ContinueProjectWalk()
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    if (fWalk.isEmpty() || !fEnabled || fFinalizing || !project || !project->Items())
        return;
    TProjectItems* items = project->Items();
    const auto folderOf = [items](const QString& aPath) -> TProjectItemNode* {
        TProjectItemNode* top = items->TopNode();
        if (top && top->FullPath() == aPath)
            return top;
        TProjectItemNode* node = items->FindItemByFullPath(aPath);
        return node && node->IsFolder() ? node : nullptr;
    };
    // The tree may have been scanned again since the last slice: the folders are found again by
    // their paths, once a slice; within the slice, which the tree cannot change under, their
    // nodes serve.
    for (TWalkStep& step : fWalk)
        step.Node = nullptr;
    // A slice ends after this many items (fewer when it made a table's room) or, on a machine
    // too busy to do them in time, after this long (a matter of scheduling only: every item is
    // walked all the same).
    const int sliceItems = MakeRoom() ? 64 : 400;
    constexpr qint64 SliceNs = 2'000'000;
    QElapsedTimer clock;
    clock.start();
    QStringList orders;
    int done = 0;
    while (!fWalk.isEmpty() && done < sliceItems) {
        if ((done & 31) == 31 && clock.nsecsElapsed() >= SliceNs)
            break;
        TWalkStep& step = fWalk.last();
        if (!step.Node)
            step.Node = folderOf(step.Folder);
        TProjectItemNode* folder = step.Node;
        if (!folder) {
            // The folder went (the tree was scanned again): what it held is not walked.
            fWalk.removeLast();
            continue;
        }
        if (step.Next >= folder->ChildCount()) {
            fWalk.removeLast();
            continue;
        }
        TProjectItemNode* child = folder->ChildByIndex(step.Next++);
        ++done;
        if (project->IsIgnored(child))
            continue;
        const QString& name = child->FullPath();
        if (child->IsFolder()) {
            fWalk.append(TWalkStep{name, 0, child});
            continue;
        }
        if (!IsPythonFile(name))
            continue;
        fWanted.insert(name);
        const auto cached = fCachedItems.constFind(name);
        if (cached != fCachedItems.constEnd()) {
            if (*cached)
                AppendEntries((*cached)->Items);
        } else {
            fWaiting.insert(name);
            orders << name;
        }
    }
    fDeamon->SetTokens(RecognizedTokens);
    fDeamon->AddOrders(orders);
    if (!fWalk.isEmpty()) {
        fWalkTimer->start();
        emit ScanStateChanged();
    } else if (!fChangedTimer->isActive()) {
        fChangedTimer->start();
    }
}

void TTodoListService::NotifyChanged()
{
    fChangedTimer->stop();
    fChangedTimer->setInterval(ChangedDelayMs);
    fOnlyAppended = true;
    fNoticedCount = fTodoList.Count();
    fRemovedFiles.clear();
    emit TodolistChanged();
    emit ScanStateChanged();
}

void TTodoListService::NotifySoon()
{
    emit ScanStateChanged();
    if (!fOnlyAppended) {
        NotifyChanged();
        return;
    }
    if (!fRemovedFiles.isEmpty()) {
        const QStringList files = std::exchange(fRemovedFiles, QStringList());
        emit EntriesRemoved(files);
    }
    if (fNoticedCount == fTodoList.Count())
        return;
    // A bounded number of entries a notice: the window's work for one stays small whatever the
    // scanner found meanwhile; the rest follow from the event loop, without the wait.
    constexpr int MaxEntriesPerNotice = 128;
    const int from = fNoticedCount;
    fNoticedCount = std::min(fTodoList.Count(), from + MaxEntriesPerNotice);
    const bool more = fNoticedCount < fTodoList.Count();
    fChangedTimer->setInterval(more ? 0 : ChangedDelayMs);
    if (more)
        fChangedTimer->start();
    emit EntriesAppended(from, fNoticedCount);
}

void TTodoListService::ClearList()
{
    fOnlyAppended = false;
    fRemovedFiles.clear();
    fWalk.clear();
    fRoomFor = 0;
    fTodoList.Clear();
    fWanted.clear();
    fWaiting.clear();
    fListedNames.clear();
    fPositions.clear();
}

void TTodoListService::OnEditorEvent(TEditorEventRecord& aEvent)
{
    if (!fEnabled)
        return;
    auto* buffer = qobject_cast<TBufferPage*>(aEvent.ThePage);
    switch (aEvent.EventType) {
    case eetDocumentModified: {
        const QString active = ActiveFileName();
        if (!buffer || !IsPythonFile(active))
            return;
        fState |= tssHasPendingOrders;
        fTimer->stop();
        fTimer->start();
        fTimerFile = active;
        fCachedItems.remove(active);
        return;
    }
    case eetActiveDocumentChanged:
        if (!buffer || ActiveFileName().isEmpty())
            return;
        if (ProjectOpen()) {
            emit InvalidateVT();
        } else if (!fState.testFlag(tssDontUpdate)) {
            ClearList();
            CollectFile(ActiveFileName());
            NotifyChanged();
        }
        return;
    case eetDocumentRenamed: {
        const QString* newName = aEvent.NewFileName();
        if (!newName)
            return;
        fState |= tssHasPendingOrders;
        fCachedItems.remove(aEvent.Data1);
        const QString oldKey = KeyOf(aEvent.Data1);
        const QStringList moved = fListedNames.take(oldKey);
        if (!moved.isEmpty()) {
            fOnlyAppended = false;
            std::vector<int> positions;
            for (const QString& name : moved)
                for (const int at : fPositions.take(name)) {
                    fTodoList.Item(at).FileName = *newName;
                    positions.push_back(at);
                }
            std::vector<int>& target = fPositions[*newName];
            target.insert(target.end(), positions.begin(), positions.end());
            QStringList& names = fListedNames[KeyOf(*newName)];
            if (!names.contains(*newName))
                names << *newName;
            // The window holds copies of the entries: it takes them again.
            if (!fChangedTimer->isActive())
                fChangedTimer->start();
        }
        if (fWanted.remove(aEvent.Data1))
            fWanted.insert(*newName);
        if (fWaiting.remove(aEvent.Data1))
            fWaiting.insert(*newName);
        emit InvalidateVT();
        return;
    }
    case eetDocumentClosing:
        if (!buffer || ProjectOpen())
            return;
        fCachedItems.remove(buffer->FileName());
        ClearList();
        NotifyChanged();
        return;
    default:
        return;
    }
}

void TTodoListService::OnProjectEvent(TIDEProject* aProject, int aEvent)
{
    if (!fEnabled)
        return;
    if (aEvent == peProjectLoaded) {
        fState |= tssHasPendingOrders;
        ClearList();
        const auto changed = qScopeGuard([this] { NotifyChanged(); });
        CollectProject(aProject);
    } else if (aEvent == peProjectUnloaded) {
        fState |= tssHasPendingOrders;
        ClearList();
        NotifyChanged();
    }
}

void TTodoListService::TimerFired()
{
    fTimer->stop();
    if (!IsPythonFile(fTimerFile))
        return;
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    const bool wanted = project
                            ? project->Items() && project->Items()->FindItemByFullPath(fTimerFile)
                            : SameFileName(fTimerFile, ActiveFileName());
    if (!wanted)
        return;
    // Only the file's rows change: the window drops them, and the new ones join as the others
    // did.
    CollectFile(fTimerFile);
    NotifySoon();
}

void TTodoListService::ReportsArrived(std::vector<TTodoReport>& aReports)
{
    for (TTodoReport& report : aReports)
        fReports.push_back(std::move(report));
    if (!fReportsTimer->isActive())
        TakeReports();
}

void TTodoListService::TakeReports()
{
    // This many files a slice, fewer when they take long (scheduling only: every report is taken
    // in, in the order it came).
    constexpr int SliceReports = 256;
    constexpr qint64 SliceNs = 2'000'000;
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    while (!fReports.empty()) {
        if (done == SliceReports || ((done & 15) == 15 && clock.nsecsElapsed() >= SliceNs)) {
            fReportsTimer->start();
            return;
        }
        const TTodoReport report = std::move(fReports.front());
        fReports.pop_front();
        OrderDone(report);
        ++done;
    }
}

void TTodoListService::OrderDone(const TTodoReport& aReport)
{
    if (fFinalizing)
        return;
    const QString& fileName = aReport.FileName;
    const TTodoScanResult* result = aReport.Result.get();
    if (GUIService && result && result->TooLarge)
        GUIService->WriteLn(
            QStringLiteral("To-do list: \"%1\" was not scanned: it is 100 MB or larger.")
                .arg(fileName),
            0);
    else if (GUIService && result && !result->Error.isEmpty())
        GUIService->WriteLn(QStringLiteral("To-do list: %1").arg(result->Error), 0);
    // The cache shares the scanner's findings; it copies nothing.
    fCachedItems.insert(fileName, aReport.Result);
    // A report for a file the list no longer shows (another file became active meanwhile) only
    // fills the cache; a file scanned twice is listed once.
    if (!fWanted.contains(fileName))
        return;
    fWaiting.remove(fileName);
    RemoveEntriesOfKey(aReport.Key);
    if (result)
        AppendEntries(result->Items, &aReport.Key);
    if (!fChangedTimer->isActive())
        fChangedTimer->start();
}
