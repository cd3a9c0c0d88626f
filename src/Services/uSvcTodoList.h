#pragma once
// The to-do list service: the words that introduce a to-do comment and the to-do entries of the
// active Python file (no project open) or of every Python file of the project. A scanner thread
// reads the files; a per-file cache keeps what it found. The service is created disabled: it
// then ignores every editor and project event and its list stays empty.
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TCustom_ProjectEventObserver;
class TIDEProject;
class TProjectItemNode;

struct TTodoItem
{
    QString Text; // the comment from its token on
    int TokenLength = 0;
    QString FileName;
    int LineNo = 0; // from 1
    int Offset = 0; // the token's column, from 1

    void Assign(const TTodoItem& aSource) { *this = aSource; }
};

class TTodoItemList
{
public:
    void Add(TTodoItem aItem) { fItems.push_back(std::move(aItem)); }
    // Appends copies of every entry of aOther.
    void AddCopies(const TTodoItemList& aOther);
    void Clear() { fItems.clear(); }
    void Delete(int aIndex);
    int Count() const { return int(fItems.size()); }
    const TTodoItem& Item(int aIndex) const { return fItems.at(std::size_t(aIndex)); }
    TTodoItem& Item(int aIndex) { return fItems.at(std::size_t(aIndex)); }
    std::deque<TTodoItem>& Items() { return fItems; }

private:
    // A deque: a long list grows without moving what it holds (a vector's growth would copy
    // every entry at once).
    std::deque<TTodoItem> fItems;
};

// What the scanner found in one file.
struct TTodoScanResult
{
    TTodoItemList Items;
    // The file was not read: larger than TTodoDeamon::MaxFileSize, or unreadable (Error says
    // why).
    bool TooLarge = false;
    QString Error;
};

// One file's report from the scanner: the name it was ordered by, the file's identity
// (FileNameKey, worked out on the thread) and what was found; nullptr when the file holds no
// entry and nothing is to be said about it.
struct TTodoReport
{
    QString FileName;
    QString Key;
    std::shared_ptr<const TTodoScanResult> Result;
};

// The scanner: a thread that takes the files to scan from its order list, reads each whole and
// reports what it found on the main thread, many files to a report.
class TTodoDeamon
{
public:
    using TReportsEvent = std::function<void(std::vector<TTodoReport>& aReports)>;

    // Files of this size or larger are not read.
    static constexpr qint64 MaxFileSize = 100'000'000;
    // How often the thread looks at its orders while it has nothing to do.
    static constexpr int PollMs = 50;
    // A report goes out when it holds this many files or entries, when it has waited this long
    // for more, or when no order is left.
    static constexpr int MaxFilesPerReport = 128;
    static constexpr int MaxEntriesPerReport = 1024;
    static constexpr int MaxReportDelayMs = 20;

    // aReceiver: the main-thread object whose thread runs aOnReports.
    TTodoDeamon(QObject* aReceiver, TReportsEvent aOnReports);
    // Tells the thread to stop and waits for it (at most one file's scan).
    ~TTodoDeamon();

    void AddOrder(const QString& aFileName);
    // An order for a file open in an editor: its text there, not the one on disk.
    void AddOrder(const QString& aFileName, const QString& aText);
    void AddOrders(const QStringList& aFileNames);
    void SetTokens(const QStringList& aTokens);
    // Orders not yet taken.
    int PendingOrders() const;

    // Reads the file and answers the entries on lines whose comment ("#" and what follows)
    // starts with one of aTokens.
    static std::shared_ptr<TTodoScanResult> ScanFile(const QString& aFileName,
                                                     const QStringList& aTokens);
    // The entries of a text, as ScanFile answers them.
    static void ScanText(const QString& aText, const QString& aFileName, const QStringList& aTokens,
                         TTodoItemList& aItems);

private:
    void Run();
    // Hands the reports gathered to the main thread and empties aReports.
    void Post(std::vector<TTodoReport>& aReports);

    QObject* fReceiver;
    TReportsEvent fOnReports;
    mutable std::mutex fLock;
    std::condition_variable fWake;
    struct TParseOrder
    {
        QString FileName;
        std::optional<QString> Text;
    };
    std::deque<TParseOrder> fOrders;
    QStringList fTokens;
    // Raised with every change of fTokens, so that the thread copies them only then.
    std::atomic<int> fTokensVersion{0};
    // Orders the thread has taken off fOrders and not scanned yet.
    std::atomic<int> fTakenCount{0};
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

enum TTodoServiceStateFlag
{
    tssDontUpdate = 0x1,
    tssHasPendingOrders = 0x2
};
Q_DECLARE_FLAGS(TTodoServiceState, TTodoServiceStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTodoServiceState)

class TTodoListService : public TCustomIDEService, public IEditorEventObserver
{
    Q_OBJECT
    Q_PROPERTY(QStringList RecognizedTokens MEMBER RecognizedTokens)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled NOTIFY EnabledChanged)

public:
    TTodoListService();
    ~TTodoListService() override;

    // The words that introduce a to-do comment, upper-case; the section "TodoList_Tokens".
    QStringList RecognizedTokens;

    // Clears the tokens, reads the section and upper-cases every token.
    void LoadSettings() override;
    void SaveSettings() override;
    // Registers the project observer with the project service, and unregisters it.
    void Initialize() override;
    void Finalize() override;

    bool Enabled() const { return fEnabled; }
    void SetEnabled(bool aValue);
    // Turns the service on at the user's word and collects what it would have collected had it
    // been on all along: the project's files, else the active file.
    void EnableAndCollect();
    // Replaces the tokens; an enabled service scans everything it lists again.
    void SetRecognizedTokens(const QStringList& aTokens);
    TTodoServiceState State() const { return fState; }
    void SetState(TTodoServiceState aValue) { fState = aValue; }
    const TTodoItemList& Items() const { return fTodoList; }
    // Where the collection stands: the Python files listed so far, how many of them the scanner
    // has still to report, and whether the project's walk still goes on.
    struct TScanState
    {
        int Files = 0;
        int Waiting = 0;
        bool Walking = false;
    };
    TScanState ScanState() const;
    QTimer* Timer() const { return fTimer; }
    TTodoDeamon* Deamon() const { return fDeamon.get(); }

    void OnEditorEvent(TEditorEventRecord& aEvent) override;
    void OnProjectEvent(TIDEProject* aProject, int aEvent);

    // An entry for a comment line S whose first word (up to a blank, ":" or "=") is one of
    // aTokens, ignoring case; nullptr otherwise. Only Text is filled: the trimmed line.
    static std::unique_ptr<TTodoItem> StrToTodoListItem(const QString& S,
                                                        const QStringList& aTokens);
    static QString BuildTodoText(const TTodoItem& aItem);

signals:
    void EnabledChanged(bool aEnabled);
    void TokensChanged();
    // The entries changed: the window rebuilds its rows.
    void TodolistChanged();
    // The entries of these files (names as the entries hold them) that the last notices told of
    // are gone; told before EntriesAppended.
    void EntriesRemoved(const QStringList& aFileNames);
    // Only the entries from index aFrom up to aTo are new since the last notice (and the
    // removals told); those after aTo come with a later notice.
    void EntriesAppended(int aFrom, int aTo);
    // Only the painting changed (another active file).
    void InvalidateVT();
    // ScanState changed; told at most once per report gathering, not per file.
    void ScanStateChanged();

private:
    // How long the scanner's findings are gathered before the window is told.
    static constexpr int ChangedDelayMs = 50;
    // Lists again what an enabled service lists: the project's files, else the active file.
    void CollectAll();
    // Replaces the file's entries: from the cache, else through an order to the scanner.
    void CollectFile(const QString& aFileName);
    // Starts collecting every Python file of the project. The walk goes in slices from the
    // event loop, so that a large project never holds the window.
    void CollectProject(TIDEProject* aProject);
    void ContinueProjectWalk();
    // Gives one more of the tables that get an entry a file room for fRoomFor files; false when
    // all had it.
    bool MakeRoom();
    void RemoveEntriesOf(const QString& aFileName);
    // The same, for a file whose identity is known.
    void RemoveEntriesOfKey(const QString& aKey);
    // Queues the scanner's reports and takes in what a slice allows.
    void ReportsArrived(std::vector<TTodoReport>& aReports);
    // Takes in the queued reports, a bounded number a slice; schedules itself again while some
    // remain.
    void TakeReports();
    void OrderDone(const TTodoReport& aReport);
    void TimerFired();
    // Empties the list; reports still on their way then fill only the cache.
    void ClearList();
    // Tells the window now: the whole list.
    void NotifyChanged();
    // What the scanner's reports changed, gathered: the files that lost entries and the new
    // entries, or the whole list after anything else.
    void NotifySoon();
    // aKey: the identity of the entries' file when they all come from one whose identity is
    // known.
    void AppendEntries(const TTodoItemList& aItems, const QString* aKey = nullptr);
    // Takes the entry out, filling its place from the end of its part of the list (the entries
    // the window was told of, or the others).
    void RemoveEntryAt(int aIndex);
    void MoveEntry(int aFrom, int aTo);
    // The file's identity (FileNameKey), worked out once a name.
    const QString& KeyOf(const QString& aFileName);
    static QString ActiveFileName();
    static bool ProjectOpen();

    TTodoServiceState fState;
    TTodoItemList fTodoList;
    QString fTimerFile;
    QTimer* fTimer;
    QTimer* fChangedTimer;
    bool fEnabled = false;
    bool fFinalizing = false;
    // What the scanner found, by file; nullptr: no entry.
    QHash<QString, std::shared_ptr<const TTodoScanResult>> fCachedItems;
    // The files whose entries the list holds or waits for, and those it still waits for.
    QSet<QString> fWanted;
    QSet<QString> fWaiting;
    // The files (by identity) the list holds entries of, with the names those entries give.
    QHash<QString, QStringList> fListedNames;
    // Where each file's entries are in the list, by the name they give.
    QHash<QString, std::vector<int>> fPositions;
    int fNoticedCount = 0;
    bool fOnlyAppended = true;
    // Few names (one per rescan): a list.
    QStringList fRemovedFiles;
    // The project walk under way: the folders being walked, by path (a node may be gone by the
    // next slice), each with the index of its next child and its node, found once a slice.
    struct TWalkStep
    {
        QString Folder;
        int Next = 0;
        TProjectItemNode* Node = nullptr;
    };
    QList<TWalkStep> fWalk;
    // The files of the project being walked, for MakeRoom (0: room made).
    qsizetype fRoomFor = 0;
    QTimer* fWalkTimer;
    // The scanner's reports not taken in yet, in the order they came.
    std::deque<TTodoReport> fReports;
    QTimer* fReportsTimer;
    QHash<QString, QString> fKeys;
    std::unique_ptr<TCustom_ProjectEventObserver> fProjectObserver;
    std::unique_ptr<TTodoDeamon> fDeamon;
};

extern TTodoListService* TodoListService;
