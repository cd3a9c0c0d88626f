#pragma once
// Search in files: the settings of a search, its result sets, the worker threads that fill them
// and the service that keeps every set until shut-down.
#include "Services/uServiceManager.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TSearchResults;
class TSearchResult;
class TSearchEngine;
class TvyxBaseSearchInFilesThread;

enum TSearchType
{
    stInEditors,     // open documents, unsaved text included
    stInProject,     // files of the active project that no ignore pattern hides
    stInDirectories, // files matching masks in a folder
};

class TSearchSettings
{
public:
    TSearchType SearchType = stInEditors;
    // Used as typed: never trimmed.
    QString SearchStr;
    bool MatchCase = false;
    bool WholeWords = false;
    bool UseRegularExpr = false;
    // Folder of a directory search.
    QString Path;
    // File masks separated by ";"; pieces are not trimmed, and compared ignoring case.
    QString Masks;
    // Include sub-folders.
    bool Recursive = false;

    void Assign(const TSearchSettings& Source) { *this = Source; }
};

// One hit. Line and offset are what TEditorService::Locate takes: LineNo from 1, Offset the
// 1-based column of the hit's first character in UTF-16 units, the editor's own columns.
class TSearchResult
{
public:
    TSearchResult(const QString& FN, const QString& S, const QString& FT, int X, int Y);

    int LineNo;
    int Offset;
    QString FileName;
    // The line without its line break. A line longer than TSearchResults::MaxLineTextKept keeps
    // only a piece around the hit; LineTextStart is where that piece begins in the line (0 for a
    // whole line), so the hit lies at Offset - 1 - LineTextStart in LineText.
    QString LineText;
    // The matched characters, at most MaxLineTextKept of them.
    QString FoundText;
    int LineTextStart = 0;
    // Its place in its set, from 0.
    int Index = -1;
};

enum TSearchNotifyType
{
    nttBeginFile,
    nttResult,
    nttEndFile,
};

// Handed to the results view for every event of a search, in the order found.
struct TSearchResultNotification
{
    QString FFoundText;
    QString FLineText;
    unsigned Fx = 0; // offset of the hit, from 1
    int Fy = 0;      // line number, from 1
    TSearchNotifyType NotifyType = nttBeginFile;
    TSearchResults* Results = nullptr;
    // The hit just stored, for nttResult: its index in the set (Results->Items(ResultIndex)),
    // or, from a caller that made it with Add, the hit itself. Neither when the set's hit limit
    // dropped it.
    TSearchResult* Result = nullptr;
    int ResultIndex = -1;
    QString FFileName;
    // As TSearchResult::LineTextStart.
    int FLineTextStart = 0;
};

// The result set of one search. Lives on the main thread; workers reach it only through queued
// calls that die with it.
class TSearchResults : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString StatusText READ StatusText)
    Q_PROPERTY(bool IsSearchInProgress READ IsSearchInProgress)
    Q_PROPERTY(int Count READ Count)
    Q_PROPERTY(bool HitLimitReached READ HitLimitReached)
    Q_PROPERTY(int SkippedLines READ SkippedLines)
    Q_PROPERTY(int FilesSearched READ FilesSearched)

public:
    // Hits kept per set; the search stops when it has found this many.
    static constexpr int MaxHitsKept = 50'000;
    // Characters of a line kept per hit.
    static constexpr int MaxLineTextKept = 400;

    explicit TSearchResults(const TSearchSettings& aSettings);
    ~TSearchResults() override;

    TSearchResult* Add(const QString& Fn, const QString& S, const QString& Ft, int X, int Y);
    // Stores a hit without making its TSearchResult, which Items makes when it is asked for. The
    // file name and the line text are kept once for the hits that share them. Answers the
    // hit's index.
    int AddHit(const QString& aFileName, const QString& aLineText, int aLineTextStart, int aOffset,
               int aLineNo, const QString& aFoundText);
    int Count() const { return int(fHits.size()); }
    TSearchResult* Items(int Index) const;
    // Moves the hits of a file after lines were inserted or deleted; lines from 1. Hits on
    // deleted lines get line 0.
    void UpdateLineNumbers(const QString& aFileName, int aFirstLine, int aCount, bool isDeleted);
    // Asks the worker to end; nothing when no search runs.
    Q_INVOKABLE void StopSearching();
    // In-progress flag off, then OnSearchFinish.
    Q_INVOKABLE void FinishSearch();

    QString Name() const { return fName; }
    const TSearchSettings& Settings() const { return fSettings; }
    QString StatusText() const { return fStatusText; }
    void SetStatusText(const QString& Value);
    bool IsSearchInProgress() const { return fIsSearchInProgress; }
    // The worker while the search runs, else nullptr.
    TvyxBaseSearchInFilesThread* Thread() const { return fThread; }
    void SetThread(TvyxBaseSearchInFilesThread* Value);
    // The results page that shows the set; the results window sets it.
    QObject* GUILink() const { return fGUILink; }
    void SetGUILink(QObject* Value) { fGUILink = Value; }

    // The search stopped at MaxHitsKept hits.
    bool HitLimitReached() const { return fHitLimitReached; }
    void SetHitLimitReached() { fHitLimitReached = true; }
    // Lines that the regular expression gave up on (too costly to match); they gave no hits.
    int SkippedLines() const { return fSkippedLines; }
    void AddSkippedLines(int aCount) { fSkippedLines += aCount; }

    // Files taken up so far, as the worker last said; the final count once it has finished.
    int FilesSearched() const { return fFilesSearched; }
    void SetFilesSearched(int aCount);
    // Files that could not be opened or read; they were searched as empty.
    int UnreadableFiles() const { return fUnreadableFiles; }
    void SetUnreadableFiles(int aCount) { fUnreadableFiles = aCount; }

    std::function<void(QObject* Sender)> OnSearchFinish;

signals:
    void StatusTextChanged(const QString& aText);
    // New hits or a new count of files searched.
    void ProgressChanged();

private:
    // A stored hit: indexes into the file names and texts, and its place.
    struct THitRecord
    {
        int File;
        int Line; // its line's text in fTexts
        int LineNo;
        int Offset;
        int LineTextStart;
        int FoundLength;
        int Found; // in fTexts when the found text is not a piece of the line's, else -1
    };
    std::vector<THitRecord> fHits;
    std::vector<QString> fFileNames;
    std::vector<QString> fTexts;
    // The hits made into TSearchResult objects so far, by index.
    mutable std::vector<std::unique_ptr<TSearchResult>> fMade;
    QString fName;
    QPointer<TvyxBaseSearchInFilesThread> fThread;
    TSearchSettings fSettings;
    QString fStatusText;
    QPointer<QObject> fGUILink;
    bool fIsSearchInProgress = true;
    bool fHitLimitReached = false;
    int fSkippedLines = 0;
    int fFilesSearched = 0;
    int fUnreadableFiles = 0;
};

class TSearchResultsService : public TCustomIDEService
{
    Q_OBJECT
    Q_PROPERTY(int ResultsCount READ ResultsCount)

public:
    TSearchResultsService();
    ~TSearchResultsService() override;

    // Stops every running search and joins its worker before any set goes.
    void Finalize() override;

    // A set for a copy of aSettings, kept until shut-down; the results window is asked for a
    // page for it.
    TSearchResults* NewResults(const TSearchSettings& aSettings);
    int ResultsCount() const { return int(fItems.size()); }
    Q_INVOKABLE TSearchResults* Results(int Index) const;

    // Creates the thread for the scope, gives it the settings and starts it; the thread frees
    // itself. Answers the set of the search.
    TSearchResults* StartSearch(const TSearchSettings& aSettings, bool aCurrentDocumentOnly);

    // The results window's side (it lives in a higher layer): a page for a new set, and every
    // notification of a search, on the main thread, in order.
    std::function<void(TSearchResults*)> AddResultsPageHook;
    std::function<void(const TSearchResultNotification&)> ResultsUpdatedHook;

    // Passes a notification to the results window.
    void ResultsUpdated(const TSearchResultNotification& aNotification);

private:
    std::vector<std::unique_ptr<TSearchResults>> fItems;
};

extern TSearchResultsService* SearchResultsService;

// One search. Created not started; Resume prepares the search on the calling (main) thread, then
// runs DoSearch on the worker; SearchFinished runs on the main thread after it. The thread
// frees itself when it has ended.
class TvyxBaseSearchInFilesThread : public QThread
{
    Q_OBJECT

public:
    TvyxBaseSearchInFilesThread();
    ~TvyxBaseSearchInFilesThread() override;

    const TSearchSettings& SearchSettings() const { return fSearchSettings; }
    void SetSearchSettings(const TSearchSettings& Value) { fSearchSettings.Assign(Value); }
    // The set, once Resume has prepared the search.
    TSearchResults* Results() const { return fResults; }

    // Main thread only.
    void Resume();
    // Asks the worker to end as soon as it can; any thread.
    void Terminate();
    bool Terminated() const { return fTerminated.load(std::memory_order_relaxed); }

    // What searching one file gave; defined where the search runs.
    struct TFileHits;

    // A file to search: its name, and its text when an open buffer supplied it.
    struct TSearchSource
    {
        QString FileName;
        bool FromBuffer = false;
        QString Text;
        // Listed by the folder walk as a regular file.
        bool Listed = false;
    };

protected:
    // Main thread.
    virtual void SearchFinished();
    // Main thread: the engine, the set, and what the worker needs of services.
    virtual void PrepareSearch();
    // Worker thread.
    virtual void DoSearch();

    void run() override;

    TSearchSettings fSearchSettings;
    std::unique_ptr<TSearchEngine> fSearchEngine;
    int fDoneFilesCount = 0;
    QPointer<TSearchResults> fResults;
    std::vector<TSearchSource> fFiles;

    // Worker side.
    // Appends the next files of a list that is still being made, in order; false once no more
    // will come.
    using TFileFeed = std::function<bool(std::vector<TSearchSource>& aMore)>;
    // Searches the files in order, in parallel where they come from disk; hands hits over. A
    // feed adds files while the first ones are searched.
    void SearchFiles(const TFileFeed& aFeed = nullptr);
    // Posts the count of files searched, and a status text when one is given.
    void PostProgress(const QString& aText);
    // The directories search reports the file it is at and runs below normal priority.
    bool fDirectorySearch = false;
    int fUnreadableFolders = 0;
    bool fFileListCapped = false;

private:
    void EmitFile(const QString& aFileName, const TFileHits& aHits);
    void Post(const TSearchResultNotification& aNotification);
    void Flush(bool aForce);

    std::atomic<bool> fTerminated{false};
    // The set as the worker's queued calls name it; it outlives the worker.
    TSearchResults* fResultsTarget = nullptr;
    QString fPrepareError;
    QString fError;
    int fEmittedHits = 0;
    int fSkippedLines = 0;
    int fTooLargeFiles = 0;
    int fUnreadableFiles = 0;
    bool fHitLimitReached = false;
    std::vector<TSearchResultNotification> fBatch;
    qint64 fBatchStartMs = 0;
    qint64 fLastStatusMs = -1000;
};

// Open documents, each file once, the active one first; their current text.
class TvyxSearchInEditorsThread : public TvyxBaseSearchInFilesThread
{
    Q_OBJECT

public:
    bool CurrentDocumentOnly() const { return fCurrentDocumentOnly; }
    void SetCurrentDocumentOnly(bool Value) { fCurrentDocumentOnly = Value; }

protected:
    void PrepareSearch() override;

private:
    bool fCurrentDocumentOnly = false;
};

// Files of the active project that no ignore pattern hides, the active document's first; an
// open document's current text in place of its file.
class TvyxSearchInProjectThread : public TvyxBaseSearchInFilesThread
{
    Q_OBJECT

protected:
    void PrepareSearch() override;
};

// Regular files below Path that match Masks, optionally in sub-folders, read from disk.
class TvyxSearchDirectoriesThread : public TvyxBaseSearchInFilesThread
{
    Q_OBJECT

protected:
    void PrepareSearch() override;
    void DoSearch() override;
};
