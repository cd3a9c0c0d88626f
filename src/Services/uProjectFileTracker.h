#pragma once
// Watches the open project's folders for files and folders that appear, vanish or are renamed,
// and says so once per burst, a while after its first change.
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

class QSocketNotifier;
class TIDEProject;

class TProjectFileTracker : public QObject
{
    Q_OBJECT

public:
    // The longest the watch set-up runs before it lets the event loop go on.
    static constexpr int SetUpSliceMs = 20;
    // Beyond this many folders a project is not watched further: each watch holds kernel memory
    // and counts against a limit that every program of the user shares. Nor beyond this share of
    // that limit (fs.inotify.max_user_watches), so that other programs keep theirs.
    static constexpr int MaxWatchedFolders = 50'000;
    static constexpr int UserLimitShareDivisor = 4;
    // The smaller of MaxWatchedFolders and the share of the user's limit.
    static int DefaultWatchedFolderLimit();

    TProjectFileTracker();
    ~TProjectFileTracker() override;

    int CheckInterval() const { return fCheckInterval; }
    void SetCheckInterval(int Value);

    // Starts watching every non-hidden folder of the project (symbolic links followed, each
    // folder once, never into the system's own file systems such as /proc); the watches are set up
    // in slices between events. Never raises: a folder that cannot be watched, or the system's
    // limit of watches, is written to the output window.
    void Track(TIDEProject* aProject);
    // Never raises; a project that was not tracked is written to the output window.
    void StopTracking(TIDEProject* aProject);

    // Called on the main thread when a burst of changes really changed the project's items
    // (names or kinds of files and folders), not when they are as the tree holds them.
    std::function<void()> OnChange;
    // Called when the watch set-up has caught up.
    std::function<void()> OnWatchesSet;

    bool IsTracking() const { return fFd >= 0; }
    bool SettingUp() const { return !fPending.empty(); }
    int WatchCount() const { return int(fWatches.size()); }

    // The system calls, replaceable so that tests can make them fail as a full system would
    // (EMFILE, ENOSPC) without touching the machine's limits. They set errno as the calls do.
    std::function<int(int aFlags)> InitCall;
    std::function<int(int aFd, const char* aPath, uint32_t aMask)> AddWatchCall;
    // DefaultWatchedFolderLimit() unless a test asks for a smaller project.
    int WatchedFolderLimit = DefaultWatchedFolderLimit();

private:
    void SetUpStep();
    void AddWatch(const QString& aFolder);
    void StopWatchingMore(const QString& aWhy);
    void ReadEvents();
    void Notice(const QString& aFolder);
    void TimerFired();
    bool FolderDiffers(const QString& aFolder) const;
    void Close();

    int fCheckInterval = 2500;
    int fFd = -1;
    TIDEProject* fProject = nullptr;
    QString fRootPath;
    std::unique_ptr<QSocketNotifier> fNotifier;
    QTimer fTimer;
    QTimer fSetUpTimer;
    // Watch descriptor to the folder it watches (ending with "/").
    std::unordered_map<int, QString> fWatches;
    std::deque<QString> fPending;
    QSet<QString> fNoticed;
    bool fOverflow = false;
    // A limit was reached: no folder gets a watch until the next Track.
    bool fWatchesStopped = false;
};
