/*
 * Watches a project's folders with inotify and calls OnChange when the disk no longer matches the
 * item tree. Track queues the root; SetUpStep works through the queue in time slices, and AddWatch
 * places a watch and queues the subfolders it lists. ReadEvents only records which folders had
 * events and queues new ones; it compares nothing itself. Once the check timer fires, TimerFired
 * lets FolderDiffers compare the noticed folders with the tree, so a burst of events, or a write
 * already entered in the tree, need not cause a rescan. Close ends each tracking and resets the
 * state they all share.
 */
#include "Services/uProjectFileTracker.h"

#include "Platform/uGuardedSlot.h"
#include "Platform/uInternalLog.h"
#include "Services/uProject.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Names and kinds of entries only: a content change (a save of an open file through a rename
// included) is sorted out when the timer fires. Not IN_ATTRIB: touch and chmod change nothing
// the tree shows.
constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Device and inode identify a folder whatever path leads to it. When stat fails, aOk is false and
// the pair must not be used.
std::pair<dev_t, ino_t> IdOf(const QString& aPath, bool& aOk)
{
    struct stat st = {};
    aOk = ::stat(QFile::encodeName(aPath).constData(), &st) == 0;
    return {st.st_dev, st.st_ino};
}

} // namespace

// The limit is shared by the user's programs, so only a fraction is taken: with the quarter that
// AddWatch's message names, 65536 gives 16384, unless MaxWatchedFolders is lower. The clamp's
// lower bound keeps a tiny limit from dividing down to 0.
int TProjectFileTracker::DefaultWatchedFolderLimit()
{
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    bool ok = false;
    const qint64 userLimit =
        limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toLongLong(&ok) : 0;
    // ok also stays false when the file could not be opened.
    if (!ok || userLimit <= 0)
        return MaxWatchedFolders;
    return int(std::clamp<qint64>(userLimit / UserLimitShareDivisor, 1, MaxWatchedFolders));
}

TProjectFileTracker::TProjectFileTracker()
    : InitCall(&::inotify_init1), AddWatchCall(&::inotify_add_watch)
{
    fTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early.
    fTimer.setTimerType(Qt::PreciseTimer);
    fTimer.setInterval(fCheckInterval);
    connect(&fTimer, &QTimer::timeout, this,
            GuardedSlot("checking the project for changes", [this] { TimerFired(); }));
    // Not single-shot: with interval 0 it fires on every pass of the event loop, letting other
    // events in between slices, until SetUpStep stops it.
    fSetUpTimer.setInterval(0);
    connect(&fSetUpTimer, &QTimer::timeout, this,
            GuardedSlot("watching the project's folders", [this] { SetUpStep(); }));
}

TProjectFileTracker::~TProjectFileTracker()
{
    Close();
}

void TProjectFileTracker::SetCheckInterval(int Value)
{
    // Setting the interval of a running timer starts its wait anew.
    fCheckInterval = Value;
    fTimer.setInterval(Value);
}

// The first slice runs before this returns, so for a small project OnWatchesSet may already have
// been called by then; it has to be assigned beforehand.
void TProjectFileTracker::Track(TIDEProject* aProject)
{
    Close();
    fProject = aProject;
    fRootPath = aProject->RootPath();
    // ReadEvents reads until nothing is left, and without IN_NONBLOCK its last read would block
    // the thread.
    fFd = InitCall(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd < 0) {
        // Copied at once, since later calls may overwrite errno.
        const int error = errno;
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        if (error == EMFILE)
            WriteInternal(
                QStringLiteral("Changes on disk in project \"%1\" will not be noticed: the "
                               "system's limit of inotify instances is reached (%2). Close other "
                               "programs that watch files, or raise the limit with \"sudo sysctl "
                               "fs.inotify.max_user_instances=1024\" and open the project again.")
                    .arg(fRootPath, reason));
        else
            WriteInternal(QStringLiteral("Cannot watch project \"%1\" for changes: %2")
                              .arg(fRootPath, reason));
        return;
    }
    fNotifier = std::make_unique<QSocketNotifier>(fFd, QSocketNotifier::Read);
    connect(fNotifier.get(), &QSocketNotifier::activated, this,
            GuardedSlot("reading the project's changes", [this] { ReadEvents(); }));
    fPending.push_back(fRootPath);
    SetUpStep();
}

void TProjectFileTracker::StopTracking(TIDEProject* aProject)
{
    // A project whose watch could not even start is still the one tracked.
    if (!aProject || fRootPath.isEmpty() || aProject->RootPath() != fRootPath) {
        WriteInternal(QStringLiteral("Project \"%1\" was not being tracked!")
                          .arg(aProject ? aProject->Name() : QString()));
        return;
    }
    Close();
}

void TProjectFileTracker::Close()
{
    fSetUpTimer.stop();
    fTimer.stop();
    // The notifier goes before its descriptor is closed, so it never observes a closed or reused
    // number. Closing the descriptor also releases all its watches in the kernel.
    fNotifier.reset();
    if (fFd >= 0)
        ::close(fFd);
    fFd = -1;
    fProject = nullptr;
    fRootPath.clear();
    fWatches.clear();
    fPending.clear();
    fNoticed.clear();
    fOverflow = false;
    fWatchesStopped = false;
}

// The time is checked between folders, so one slow folder can overrun the slice. OnWatchesSet
// comes each time the queue runs empty, thus again after folders created later have been handled.
void TProjectFileTracker::SetUpStep()
{
    QElapsedTimer slice;
    slice.start();
    while (!fPending.empty() && slice.elapsed() < SetUpSliceMs) {
        // Taken out of the queue first, because AddWatch appends to fPending and may clear it.
        const QString folder = std::move(fPending.front());
        fPending.pop_front();
        AddWatch(folder);
    }
    if (fPending.empty()) {
        fSetUpTimer.stop();
        if (OnWatchesSet)
            OnWatchesSet();
    } else if (!fSetUpTimer.isActive()) {
        fSetUpTimer.start();
    }
}

void TProjectFileTracker::AddWatch(const QString& aFolder)
{
    if (fFd < 0 || fWatchesStopped)
        return;
    if (WatchCount() >= WatchedFolderLimit) {
        StopWatchingMore(
            QStringLiteral("the project has more folders than the %1 that Velmor watches at most "
                           "(a quarter of the system's limit of inotify watches per user, "
                           "fs.inotify.max_user_watches, and never more than %2).")
                .arg(WatchedFolderLimit)
                .arg(MaxWatchedFolders));
        return;
    }
    const int wd = AddWatchCall(fFd, QFile::encodeName(aFolder).constData(), WatchMask);
    // ENOENT is passed over in silence: a queued folder may be gone by its turn.
    if (wd < 0) {
        const int error = errno;
        if (error == ENOSPC)
            StopWatchingMore(QStringLiteral(
                "the system's limit of inotify watches is reached. Raise it with \"sudo sysctl "
                "fs.inotify.max_user_watches=524288\" (a file in /etc/sysctl.d/ keeps it) and "
                "open the project again."));
        else if (error != ENOENT)
            WriteInternal(QStringLiteral("Cannot watch folder \"%1\" for changes: %2")
                              .arg(aFolder, QString::fromLocal8Bit(std::strerror(error))));
        return;
    }
    // inotify returns the same descriptor for the same folder. Returning here without listing it
    // again also ends the descent through links that form a loop.
    const auto known = fWatches.find(wd);
    if (known != fWatches.end()) {
        // The same folder again: through a symbolic link, or moved within the project. A
        // move takes the paths of the folders below along.
        const QString old = known->second;
        // When "/p/a/" has become "/p/b/", the entry "/p/a/x/" turns into "/p/b/x/"; the trailing
        // "/" keeps "/p/ab/" out. If the old path still exists, the folder was reached by a second
        // path and the first one stays.
        if (old != aFolder && !QFile::exists(old))
            for (auto& [id, path] : fWatches)
                if (path.startsWith(old))
                    path = aFolder + path.mid(old.size());
        return;
    }
    fWatches.emplace(wd, aFolder);
    // Listed after the watch is set: a subfolder made in between is then found by the listing, by
    // an event or by both, and the second find ends at the known descriptor.
    TProjectFolderListing listing;
    QString error;
    if (!listing.Read(aFolder, error, true))
        return;
    for (const TProjectFolderListing::TFolder& sub : listing.Folders)
        fPending.push_back(aFolder + sub.Name + QLatin1Char('/'));
}

// Once: the watches set so far are kept, and no folder is tried again, neither those still to
// set up nor new ones, so a full system is not asked again and again.
void TProjectFileTracker::StopWatchingMore(const QString& aWhy)
{
    // Emptying the queue also lets SetUpStep finish, so OnWatchesSet is called even though some
    // folders stay unwatched.
    fWatchesStopped = true;
    fPending.clear();
    WriteInternal(QStringLiteral("Changes on disk in project \"%1\" will not be noticed beyond "
                                 "the %2 folders watched so far: ")
                      .arg(fRootPath)
                      .arg(WatchCount()) +
                  aWhy);
}

void TProjectFileTracker::ReadEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    bool newFolders = false;
    for (;;) {
        const ssize_t length = ::read(fFd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length with the name that follows them. Advancing first lets every
            // "continue" below move on.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Tested before the lookup because an overflow event belongs to no watch.
            if (event->mask & IN_Q_OVERFLOW) {
                fOverflow = true;
                Notice(fRootPath);
                continue;
            }
            const auto watch = fWatches.find(event->wd);
            if (watch == fWatches.end())
                continue;
            const QString folder = watch->second;
            // The kernel has dropped this watch, so its descriptor must no longer lead to a path.
            if (event->mask & IN_IGNORED) {
                fWatches.erase(watch);
                continue;
            }
            Notice(folder);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF))
                continue;
            // New folders get watches too; hidden ones are never in the tree.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                event->len > 0 && event->name[0] != '.' && !fWatchesStopped) {
                fPending.push_back(folder + QFile::decodeName(event->name) + QLatin1Char('/'));
                newFolders = true;
            }
        }
    }
    if (newFolders && !fSetUpTimer.isActive())
        fSetUpTimer.start();
}

// With an interval of 1000 ms, notices at 0 and 600 ms are both checked at about 1000 ms. A folder
// noticed repeatedly is checked once.
void TProjectFileTracker::Notice(const QString& aFolder)
{
    fNoticed.insert(aFolder);
    // Later notices of the burst do not put the check off.
    if (!fTimer.isActive())
        fTimer.start();
}

// Answers true whenever the comparison cannot be made, such as for a folder missing from the tree
// or unreadable on disk. Otherwise it compares position by position, which relies on the tree and
// the listing having the same order: files first, each group sorted by name.
bool TProjectFileTracker::FolderDiffers(const QString& aFolder) const
{
    TProjectItems* items = fProject ? fProject->Items() : nullptr;
    TProjectItemNode* node = items ? items->TopNode() : nullptr;
    if (!node || !aFolder.startsWith(node->FullPath()))
        return true;
    // Exact names: an ignored item is in the tree as well.
    for (const QStringView name :
         QStringView(aFolder).mid(node->FullPath().size()).split(u'/', Qt::SkipEmptyParts)) {
        node = node->ChildByExactName(name);
        if (!node || !node->IsFolder())
            return true;
    }
    TProjectFolderListing listing;
    QString error;
    if (!listing.Read(aFolder, error))
        return true;
    // Folders the scan left out because they lie on their own way down.
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    // Starts at the folder itself, so a link to itself is dropped as well as one to a parent: in
    // "/p/a/", a link to "/p/" is left out.
    for (const TProjectItemNode* up = node; up; up = up->Parent()) {
        bool ok = false;
        const auto id = IdOf(up->FullPath(), ok);
        if (ok)
            ancestors.push_back(id);
    }
    std::erase_if(listing.Folders, [&ancestors](const TProjectFolderListing::TFolder& f) {
        return std::find(ancestors.begin(), ancestors.end(), std::make_pair(f.Device, f.Inode)) !=
               ancestors.end();
    });
    // Equal counts also keep the indexes below within the child list.
    if (size_t(node->ChildCount()) != listing.Files.size() + listing.Folders.size())
        return true;
    size_t i = 0;
    for (const QString& file : listing.Files) {
        const TProjectItemNode* child = node->ChildByIndex(int(i++));
        // Compares the name without building a string. The length matters: by its ending alone,
        // "xa.py" would pass for "a.py".
        if (!child->IsFile() || child->FullPath().size() != aFolder.size() + file.size() ||
            !child->FullPath().endsWith(file))
            return true;
    }
    for (const TProjectFolderListing::TFolder& sub : listing.Folders) {
        const TProjectItemNode* child = node->ChildByIndex(int(i++));
        if (!child->IsFolder() || child->Name() != sub.Name)
            return true;
    }
    return false;
}

void TProjectFileTracker::TimerFired()
{
    // Both are emptied before anything else runs, so notices that arrive during OnChange are kept
    // for the next check.
    const QSet<QString> noticed = std::exchange(fNoticed, {});
    const bool overflow = std::exchange(fOverflow, false);
    if (!fProject)
        return;
    // After an overflow the lost events cannot tell which folders changed, so no folder is
    // compared. Otherwise the first difference ends the loop.
    bool changed = overflow;
    for (auto it = noticed.cbegin(); !changed && it != noticed.cend(); ++it)
        changed = FolderDiffers(*it);
    if (changed && OnChange)
        OnChange();
}
