/*
 * Turns a template's content folder into a flat list of entries and replays that list below a
 * target folder with plain POSIX calls. The list's order carries both directions: a folder comes
 * before its contents, so its mkdir precedes theirs, and undoing backwards meets folders after the
 * files made in them. One copier takes the entries in turn and logs the names it creates or moves
 * aside; the first failure or a cancel ends the loop and plays that log back. In a widget
 * application this happens on a worker thread, which reports through atomics, and its result is
 * read after the join.
 */
#include "Services/uTemplateCopy.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const QString CrLf = QStringLiteral("\r\n");

// The pointer taken from the returned array lives only as long as the array, so it is used within
// the same call expression or the array is kept in a local.
QByteArray Enc(const QString& aPath)
{
    return QFile::encodeName(aPath);
}

QString Dec(const char* aPath)
{
    return QFile::decodeName(aPath);
}

QString ErrnoText(int aError)
{
    return QString::fromLocal8Bit(std::strerror(aError));
}

// The canonical path of an existing name, or empty.
QString RealPath(const QString& aPath)
{
    char buffer[PATH_MAX];
    // Resolving also fails for a dangling link or a folder that may not be searched, so empty
    // means "cannot be resolved", not just "absent".
    if (!::realpath(Enc(aPath).constData(), buffer))
        return QString();
    return Dec(buffer);
}

// Compares text only, so both paths must already be canonical. The added slash keeps "/a/bc" from
// counting as inside "/a/b"; the root "/" ends in one already.
bool IsInside(const QString& aPath, const QString& aRoot)
{
    return aPath == aRoot || aPath.startsWith(aRoot == QLatin1String("/") ? aRoot : aRoot + u'/');
}

// Walks depth first and appends to the caller's list. A walker serves one walk: after an exception
// fChain is left as it was.
class TContentWalker
{
public:
    TContentWalker(const QString& aRoot, std::vector<TTemplateEntry>& aOut)
        : fRoot(aRoot), fOut(aOut)
    {}

    void Walk(const QString& aFolder, const QString& aRelative, const struct stat& aFolderStat)
    {
        // On the chain before its entries are looked at, so that a link to this very folder is
        // caught too.
        fChain.emplace_back(aFolderStat.st_dev, aFolderStat.st_ino);
        QStringList names;
        DIR* dir = ::opendir(Enc(aFolder).constData());
        if (!dir)
            throw ETemplateAbort(QStringLiteral("The template's folder \"%1\" cannot be read: %2")
                                     .arg(aFolder, ErrnoText(errno)));
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                names << Dec(name);
            // One name over the limit is enough: Entry then throws before the surplus name is
            // added, and a huge folder is not read to its end.
            if (names.size() > MaxTemplateEntries)
                break;
        }
        ::closedir(dir);
        // A steady order, whatever the file system returns.
        std::sort(names.begin(), names.end());
        for (const QString& name : std::as_const(names)) {
            const QString path = aFolder + u'/' + name;
            const QString relative = aRelative.isEmpty() ? name : aRelative + u'/' + name;
            Entry(path, relative);
        }
        // Only ancestors stay on the chain, so two links in different branches may lead to the
        // same folder, which is then listed under both names.
        fChain.pop_back();
    }

private:
    void Entry(const QString& aPath, const QString& aRelative)
    {
        // Tested before adding: entry 100000 still fits, the next one throws.
        if (int(fOut.size()) >= MaxTemplateEntries)
            throw ETemplateAbort(
                QStringLiteral("The template holds more than %1 files and folders.")
                    .arg(MaxTemplateEntries));
        struct stat st;
        if (::lstat(Enc(aPath).constData(), &st) != 0)
            throw ETemplateAbort(QStringLiteral("The template's file \"%1\" cannot be read: %2")
                                     .arg(aPath, ErrnoText(errno)));
        QString source = aPath;
        if (S_ISLNK(st.st_mode)) {
            const QString target = RealPath(aPath);
            // stat overwrites st, so the type, mode and inode used below are those of the link's
            // target.
            if (target.isEmpty() || ::stat(Enc(aPath).constData(), &st) != 0)
                throw ETemplateAbort(
                    QStringLiteral("The template holds \"%1\", a symbolic link that leads nowhere.")
                        .arg(aPath));
            if (!IsInside(target, fRoot))
                throw ETemplateAbort(QStringLiteral("The template holds \"%1\", a symbolic link "
                                                    "that leads outside its content folder.")
                                         .arg(aPath));
            // The bytes are read from the resolved path, while aRelative keeps the link's own name
            // for the target.
            source = target;
        }
        if (S_ISDIR(st.st_mode)) {
            // With "sub/loop" leading to "sub", the chain holds the root and "sub", and the second
            // matches. A link to the content root passes IsInside and is caught here as well.
            for (const auto& [device, inode] : fChain)
                if (device == st.st_dev && inode == st.st_ino)
                    throw ETemplateAbort(
                        QStringLiteral("The template holds \"%1\", a symbolic link "
                                       "that leads back into its own folder.")
                            .arg(aPath));
            // The folder goes in before its contents, as the copy needs it. The mask keeps the
            // nine permission bits and drops set-user-ID, set-group-ID and sticky.
            fOut.push_back({aRelative, source, true, mode_t(st.st_mode & 0777)});
            Walk(source, aRelative, st);
        } else if (S_ISREG(st.st_mode)) {
            fOut.push_back({aRelative, source, false, mode_t(st.st_mode & 0777)});
        } else {
            throw ETemplateAbort(
                QStringLiteral("The template holds \"%1\", which is neither a file nor a folder.")
                    .arg(aPath));
        }
    }

    // Canonical, as IsInside requires.
    QString fRoot;
    std::vector<TTemplateEntry>& fOut;
    // Device and inode of each folder from the root down to the one being walked.
    std::vector<std::pair<dev_t, ino_t>> fChain;
};

// An undoable step of a copy.
struct TUndoStep
{
    enum TKind
    {
        ukCreatedFile,
        ukCreatedFolder,
        ukRenamed
    };
    TKind Kind;
    // The name created, or for ukRenamed the name the item had before.
    QByteArray Path;
    // Where the item lies now; empty unless Kind is ukRenamed.
    QByteArray MovedTo;
};

// rename() that never replaces an existing name.
int RenameNoReplace(const QByteArray& aFrom, const QByteArray& aTo)
{
#ifdef RENAME_NOREPLACE
    // Checks and renames in one step. EINVAL and ENOSYS mean that the file system or kernel lacks
    // the flag and lead to the fallback; other errors, EEXIST among them, are final.
    const int rc =
        ::renameat2(AT_FDCWD, aFrom.constData(), AT_FDCWD, aTo.constData(), RENAME_NOREPLACE);
    if (rc == 0 || (errno != EINVAL && errno != ENOSYS))
        return rc;
#endif
    struct stat st;
    // lstat makes a dangling link count as a taken name. EEXIST matches what renameat2 reports, so
    // callers need not know which way was used.
    if (::lstat(aTo.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(aFrom.constData(), aTo.constData());
}

// write may take fewer bytes than offered: if 100000 of 131072 go out, the next round offers the
// remaining 31072.
bool WriteAllBytes(int aFd, const char* aData, ssize_t aSize)
{
    while (aSize > 0) {
        const ssize_t n = ::write(aFd, aData, size_t(aSize));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        aData += n;
        aSize -= n;
    }
    return true;
}

// Copies the bytes of aSource into the open aOut and gives it aMode; answers the errno of a
// failure, 0 on success.
int CopyInto(const QByteArray& aSource, int aOut, mode_t aMode)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type check below could
    // refuse it.
    const int in = ::open(aSource.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st;
    // Only regular files are read: anything else could block for ever.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return EINVAL;
    }
    static constexpr size_t BufferSize = 128 * 1024;
    // One 128 KiB buffer per thread, reused from file to file and kept off the worker's stack.
    thread_local std::vector<char> buffer(BufferSize);
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), BufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAllBytes(aOut, buffer.data(), n)) {
            // A failure must not be answered as 0, which callers take for success.
            error = errno ? errno : EIO;
            break;
        }
    }
    ::close(in);
    // Set on the open descriptor, so the umask does not narrow it, and done last, so a read-only
    // mode cannot hinder the writing.
    if (!error && ::fchmod(aOut, aMode) != 0)
        error = errno;
    return error;
}

// Handles one entry per call and keeps the undo log between calls. After a false answer the caller
// reads Error and calls Rollback.
class TCopier
{
public:
    TCopier(const QString& aRoot, bool aReplaceFiles) : fRoot(aRoot), fReplace(aReplaceFiles) {}

    // Answers false with fError set on failure.
    bool Copy(const TTemplateEntry& aEntry)
    {
        const QString target = fRoot + u'/' + aEntry.Relative;
        const QByteArray path = Enc(target);
        struct stat st;
        // lstat sees a dangling link as existing, so it is moved aside like any other taken name.
        const bool exists = ::lstat(path.constData(), &st) == 0;
        if (aEntry.IsFolder) {
            if (exists) {
                struct stat followed;
                // An existing folder, or a link to one, is used as it is and not logged, so
                // Rollback leaves it alone.
                if (::stat(path.constData(), &followed) == 0 && S_ISDIR(followed.st_mode))
                    return true;
                if (!MoveAside(target, path, aEntry))
                    return false;
            }
            // The umask applies here; the Mode listed for a folder is not used.
            if (::mkdir(path.constData(), 0777) != 0)
                return Fail(aEntry, target, errno);
            fUndo.push_back({TUndoStep::ukCreatedFolder, path, {}});
            return true;
        }
        if (fReplace)
            return Replace(aEntry, target, path);
        if (exists && !MoveAside(target, path, aEntry))
            return false;
        // O_EXCL makes the open fail if the name was taken again since the check. The file stays
        // private to its owner until CopyInto sets the real mode.
        const int out =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0)
            return Fail(aEntry, target, errno);
        // Logged before the first byte is copied, so that a half-written file is removed as well.
        fUndo.push_back({TUndoStep::ukCreatedFile, path, {}});
        int error = CopyInto(Enc(aEntry.Source), out, aEntry.Mode);
        // close can report a write error that surfaced late; an earlier error takes precedence.
        if (::close(out) != 0 && !error)
            error = errno;
        if (error)
            return Fail(aEntry, target, error);
        Written << target;
        return true;
    }

    // Takes back every step, newest first.
    void Rollback()
    {
        QStringList left;
        // For a clash on "a.txt" the log holds the rename to "a#1.txt", then the new "a.txt".
        // Backwards, the new file is unlinked first, which frees the name for the old one to
        // return to.
        for (auto it = fUndo.rbegin(); it != fUndo.rend(); ++it) {
            int rc = 0;
            switch (it->Kind) {
            case TUndoStep::ukCreatedFile:
                rc = ::unlink(it->Path.constData());
                break;
            case TUndoStep::ukCreatedFolder:
                // rmdir refuses a folder that is not empty, so files others put there survive and
                // the folder is reported.
                rc = ::rmdir(it->Path.constData());
                break;
            case TUndoStep::ukRenamed:
                rc = RenameNoReplace(it->MovedTo, it->Path);
                break;
            }
            // One failed step does not stop the rest; the name noted is where the item lies now.
            if (rc != 0)
                left << Dec(it->Kind == TUndoStep::ukRenamed ? it->MovedTo.constData()
                                                             : it->Path.constData());
        }
        fUndo.clear();
        Written.clear();
        if (!left.isEmpty())
            RollbackError =
                QStringLiteral("These could not be taken back:") + CrLf + left.join(CrLf);
    }

    QString Error;
    QString RollbackError;
    QStringList Written;

private:
    bool MoveAside(const QString& aTarget, const QByteArray& aPath, const TTemplateEntry& aEntry)
    {
        const qsizetype slash = aTarget.lastIndexOf(u'/');
        // NumberedClashName only finds a free name and does not reserve it. EEXIST means somebody
        // else took it first, so another is sought, up to 100 times.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray aside =
                Enc(NumberedClashName(aTarget.left(slash), aTarget.mid(slash + 1)));
            if (RenameNoReplace(aPath, aside) == 0) {
                fUndo.push_back({TUndoStep::ukRenamed, aPath, aside});
                return true;
            }
            if (errno != EEXIST)
                return Fail(aEntry, aTarget, errno);
        }
        return Fail(aEntry, aTarget, EEXIST);
    }

    // Writes the file through a temporary file in its folder and a rename over the old name.
    bool Replace(const TTemplateEntry& aEntry, const QString& aTarget, const QByteArray& aPath)
    {
        const qsizetype slash = aTarget.lastIndexOf(u'/');
        // The temporary file sits in the target's own folder because rename cannot cross file
        // systems. mkostemp overwrites the X's in place, so temp holds the real name afterwards.
        QByteArray temp =
            Enc(aTarget.left(slash + 1) + QStringLiteral(".") + aTarget.mid(slash + 1)) +
            ".velmor-new-XXXXXX";
        const int out = ::mkostemp(temp.data(), O_CLOEXEC);
        if (out < 0)
            return Fail(aEntry, aTarget, errno);
        int error = CopyInto(Enc(aEntry.Source), out, aEntry.Mode);
        if (::close(out) != 0 && !error)
            error = errno;
        // Swaps the name in one step: a reader finds the old file or the complete new one. A link
        // under that name is itself replaced, not followed.
        if (!error && ::rename(temp.constData(), aPath.constData()) != 0)
            error = errno;
        if (error) {
            ::unlink(temp.constData());
            return Fail(aEntry, aTarget, error);
        }
        Written << aTarget;
        return true;
    }

    // Answers false so that callers can return it directly. The errno is passed in because later
    // calls may change it.
    bool Fail(const TTemplateEntry& aEntry, const QString& aTarget, int aError)
    {
        Error = QStringLiteral("Cannot copy \"%1\" to \"%2\"!").arg(aEntry.Source, aTarget) + CrLf +
                ErrnoText(aError);
        return false;
    }

    QString fRoot;
    bool fReplace;
    // Oldest first; a step is added once its system call has succeeded.
    std::vector<TUndoStep> fUndo;
};

} // namespace

std::vector<TTemplateEntry> ListTemplateContent(const QString& aContentFolder)
{
    std::vector<TTemplateEntry> entries;
    const QString folder = QDir::cleanPath(aContentFolder);
    struct stat st;
    // Only a name that does not exist counts as an empty template. A dangling link passes this
    // lstat, fails to resolve below and raises.
    if (::lstat(Enc(folder).constData(), &st) != 0 && errno == ENOENT)
        return entries;
    const QString root = RealPath(folder);
    if (root.isEmpty() || ::stat(Enc(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ETemplateAbort(
            QStringLiteral("The template's folder \"%1\" cannot be read.").arg(aContentFolder));
    // st now describes the resolved root and becomes the first link of the walker's chain.
    TContentWalker(root, entries).Walk(root, QString(), st);
    return entries;
}

QString ContentFileOf(const QString& aContentFolder, const QString& aName)
{
    if (aName.isEmpty() || QDir::isAbsolutePath(aName))
        return QString();
    // Whole parts are compared: "a..b" is accepted, while "a/../b" is refused even though it would
    // stay inside.
    for (const QString& part : aName.split(u'/'))
        if (part == QLatin1String(".."))
            return QString();
    const QString path = QDir::cleanPath(aContentFolder + u'/' + aName);
    const QString root = RealPath(aContentFolder);
    const QString real = RealPath(path);
    struct stat st;
    if (root.isEmpty() || real.isEmpty() || !IsInside(real, root) || real == root ||
        ::stat(Enc(real).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QString();
    // The path before links are resolved, so a linked file keeps the name the template gave it.
    return path;
}

void CheckTargetLinks(const QString& aTargetRoot, const std::vector<TTemplateEntry>& aEntries)
{
    const QString root = RealPath(aTargetRoot);
    // A target that does not exist yet holds no links.
    if (root.isEmpty())
        return;
    for (const TTemplateEntry& entry : aEntries) {
        // Files need no check: the copy moves a taken name aside or renames over it, and neither
        // writes through a link. Each folder on the way to a file has an entry of its own.
        if (!entry.IsFolder)
            continue;
        const QString path = aTargetRoot + u'/' + entry.Relative;
        struct stat st;
        if (::lstat(Enc(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        const QString real = RealPath(path);
        // A link that leads nowhere is let through, since the copier moves it aside and makes a
        // real folder.
        if (!real.isEmpty() && !IsInside(real, root))
            throw ETemplateAbort(
                QStringLiteral("The target folder holds \"%1\", a symbolic link that leads "
                               "outside it; the template would write through it.")
                    .arg(path));
    }
}

QString NumberedClashName(const QString& aFolder, const QString& aName)
{
    // The search skips a leading dot, so ".conf.bak" splits into ".conf" and ".bak" and gives
    // ".conf#1.bak".
    const qsizetype dot = aName.indexOf(u'.', aName.startsWith(u'.') ? 1 : 0);
    const QString base = dot < 0 ? aName : aName.left(dot);
    const QString extensions = dot < 0 ? QString() : aName.mid(dot);
    QString folder = aFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    for (int n = 1;; ++n) {
        const QString name = folder + base + u'#' + QString::number(n) + extensions;
        struct stat st;
        // Only ENOENT proves the name free; a dangling link still occupies it.
        if (::lstat(Enc(name).constData(), &st) != 0 && errno == ENOENT)
            return name;
    }
}

QStringList MakeFolderPath(const QString& aFolder, bool& aOk)
{
    QStringList missing;
    QString path = QDir::cleanPath(QDir(aFolder).absolutePath());
    struct stat st;
    // Climbs from the wanted folder to the nearest existing name. If only "/a" exists, "/a/b/c"
    // leaves "/a/b" and "/a/b/c" to make, in that order.
    while (::lstat(Enc(path).constData(), &st) != 0 && errno == ENOENT) {
        missing.prepend(path);
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        path = path.left(slash);
    }
    QStringList made;
    for (const QString& folder : std::as_const(missing)) {
        if (::mkdir(Enc(folder).constData(), 0777) != 0) {
            RemoveMadeFolders(made);
            aOk = false;
            return {};
        }
        made << folder;
    }
    // Also decides the case where nothing was missing: a plain file at aFolder gives aOk false, a
    // link to a folder gives true.
    aOk = ::stat(Enc(aFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!aOk) {
        RemoveMadeFolders(made);
        return {};
    }
    return made;
}

void RemoveMadeFolders(const QStringList& aFolders)
{
    // Innermost first, since a parent can only go once its child is gone. Failures are ignored,
    // which leaves folders that hold something.
    for (auto it = aFolders.crbegin(); it != aFolders.crend(); ++it)
        ::rmdir(Enc(*it).constData());
}

TTemplateCopyResult CopyTemplateEntries(const QString& aTargetRoot,
                                        const std::vector<TTemplateEntry>& aEntries,
                                        bool aReplaceFiles, const QStringList& aCreatedFolders,
                                        TTemplateCopyProgress& aProgress)
{
    TTemplateCopyResult result;
    TCopier copier(QDir::cleanPath(aTargetRoot), aReplaceFiles);
    bool ok = true;
    for (const TTemplateEntry& entry : aEntries) {
        // Looked at between entries, so a file being copied is finished first, and a cancel during
        // the last entry comes too late to matter.
        if (aProgress.Cancelled.load()) {
            result.WasCancelled = true;
            ok = false;
            break;
        }
        if (!copier.Copy(entry)) {
            result.Error = copier.Error;
            ok = false;
            break;
        }
        // Folders count too, which matches the progress window's maximum of aEntries.size().
        aProgress.Done.fetch_add(1);
    }
    if (!ok) {
        // The copier's files and folders lie inside aCreatedFolders, so they must go first or
        // rmdir would find those folders occupied.
        copier.Rollback();
        RemoveMadeFolders(aCreatedFolders);
        QStringList left;
        for (const QString& folder : aCreatedFolders)
            if (QFileInfo::exists(folder))
                left << folder;
        result.RollbackError = copier.RollbackError;
        if (!left.isEmpty())
            result.RollbackError +=
                (result.RollbackError.isEmpty() ? QStringLiteral("These could not be taken back:")
                                                : QString()) +
                CrLf + left.join(CrLf);
        return result;
    }
    result.Ok = true;
    result.Written = copier.Written;
    return result;
}

TTemplateCopyResult RunTemplateCopy(const QString& aTargetRoot,
                                    const std::vector<TTemplateEntry>& aEntries, bool aReplaceFiles,
                                    const QStringList& aCreatedFolders)
{
    TTemplateCopyProgress progress;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return CopyTemplateEntries(aTargetRoot, aEntries, aReplaceFiles, aCreatedFolders, progress);

    TTemplateCopyResult result;
    std::atomic<bool> finished{false};
    // The worker uses this function's locals by reference, so each normal way out from here must
    // pass the join.
    std::thread worker([&] {
        result =
            CopyTemplateEntries(aTargetRoot, aEntries, aReplaceFiles, aCreatedFolders, progress);
        // Set before the wake-up is posted: the other way round, the loop could wake, see false
        // and go back to waiting.
        finished.store(true);
        // Wakes the waiting loop at once.
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    });

    // A short copy keeps the user's clicks and keys for afterwards; a long one shows its progress
    // in a modal window, which blocks input elsewhere while painting goes on.
    QTimer tick;
    // WaitForMoreEvents sleeps until an event comes. The tick supplies one every 50 ms, so the
    // delay below is noticed even when nothing else happens.
    tick.start(50);
    QElapsedTimer clock;
    clock.start();
    while (!finished.load() && clock.elapsed() < ProgressDelayMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    if (!finished.load()) {
        QProgressDialog dialog(
            QStringLiteral("Copying the template's files to \"%1\"...").arg(aTargetRoot),
            QStringLiteral("Cancel"), 0, int(aEntries.size()));
        dialog.setObjectName(QStringLiteral("dlgTemplateProgress"));
        dialog.setWindowTitle(QStringLiteral("New.."));
        dialog.setWindowModality(Qt::ApplicationModal);
        // Otherwise reaching the maximum would reset and hide the window while the worker may
        // still be finishing.
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setMinimumDuration(0);
        // Only raises the flag. The loop below keeps running until the worker has seen it and
        // taken the copy back.
        QObject::connect(&dialog, &QProgressDialog::canceled,
                         [&progress] { progress.Cancelled.store(true); });
        // With the dialog as context the connection ends when the dialog is destroyed, though tick
        // outlives it.
        QObject::connect(&tick, &QTimer::timeout, &dialog,
                         [&dialog, &progress] { dialog.setValue(progress.Done.load()); });
        dialog.show();
        while (!finished.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // Makes the worker's write to result visible here and must come before the locals it refers to
    // go away.
    worker.join();
    return result;
}
