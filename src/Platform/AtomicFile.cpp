#include "Platform/AtomicFile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

namespace {

// Links are followed at most this often, as the kernel does (ELOOP).
constexpr int MaxLinkHops = 40;
// Keeps the temporary name within NAME_MAX whatever the target's name.
constexpr qsizetype MaxTempBaseLength = 200;
constexpr qsizetype TempRandomLength = 8;
// A temporary file nobody has written to for this long is no longer being saved.
constexpr time_t StaleTempSeconds = 60;

QString SystemReason(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

[[noreturn]] void Fail(const QString& fileName, const QString& step, int error)
{
    throw EFileWriteError(QStringLiteral("Cannot write file \"%1\": %2: %3")
                              .arg(fileName, step, SystemReason(error)));
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray BaseOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The file a chain of symbolic links finally names; the path itself when it is no link or does
// not exist yet (a dangling link then names the file to create).
QByteArray ResolveLinks(const QString& fileName, QByteArray path)
{
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
        if (n < 0)
            Fail(fileName, QStringLiteral("reading the symbolic link failed"), errno);
        if (n >= target.size())
            Fail(fileName, QStringLiteral("reading the symbolic link failed"), ENAMETOOLONG);
        target.truncate(n);
        path = target.startsWith('/') ? target : FolderOf(path) + '/' + target;
    }
    Fail(fileName, QStringLiteral("resolving the symbolic link failed"), ELOOP);
}

QByteArray RandomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(TempRandomLength, Qt::Uninitialized);
    for (char& c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

// The file's name as its temporary files carry it. A long name is cut and marked with a hash
// of the whole, so that two long names sharing a beginning still get different temporary names.
QByteArray TempBase(const QByteArray& target)
{
    const QByteArray base = BaseOf(target);
    if (base.size() <= MaxTempBaseLength)
        return base;
    const QByteArray hash = QCryptographicHash::hash(base, QCryptographicHash::Sha1).toHex();
    return base.left(MaxTempBaseLength - 9) + '~' + hash.left(8);
}

// ".<name>.velmor-": what every temporary file of this file starts with.
QByteArray TempPrefix(const QByteArray& target)
{
    return "." + TempBase(target) + ".velmor-";
}

// The process id in "<pid>-<random>", or 0 when the text is not of that form.
pid_t TempOwnerPid(QByteArrayView middle)
{
    const qsizetype dash = middle.indexOf('-');
    if (dash < 1 || dash > 10 || middle.size() - dash - 1 != TempRandomLength)
        return 0;
    qint64 pid = 0;
    for (const char c : middle.first(dash)) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : middle.sliced(dash + 1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return 0;
    return pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

bool ProcessIsAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// target is the file after its links were resolved.
void RemoveStaleTempFilesBeside(const QByteArray& target)
{
    const QByteArray prefix = TempPrefix(target);
    const QByteArray suffix = ".tmp";
    DIR* folder = ::opendir(FolderOf(target).constData());
    if (folder == nullptr)
        return;
    const uid_t self = ::geteuid();
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArrayView name(entry->d_name);
        if (name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix) ||
            !name.endsWith(suffix))
            continue;
        const pid_t pid =
            TempOwnerPid(name.sliced(prefix.size(), name.size() - prefix.size() - suffix.size()));
        if (pid == 0)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != self)
            continue;
        // Written to within the last minute (or in the future): a save may still be running.
        if (now - st.st_mtim.tv_sec < StaleTempSeconds || ProcessIsAlive(pid))
            continue;
        ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

bool HasExtendedAttributes(const QByteArray& path)
{
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    if (size >= 0)
        return size > 0;
    // A file system without them has none; any other doubt keeps the file in place.
    return errno != ENOTSUP && errno != ENOSYS;
}

class TFileDescriptor
{
public:
    explicit TFileDescriptor(int fd = -1) : fFd(fd) {}
    ~TFileDescriptor()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fFd; }

private:
    int fFd;
};

// Owns the temporary file until it has been renamed; on any failure it is closed and removed.
class TTempFile
{
public:
    ~TTempFile() { Discard(); }
    // Creates the temporary file beside target; answers 0 or the reason it could not.
    int TryOpen(const QByteArray& target, mode_t mode)
    {
        const QByteArray prefix =
            FolderOf(target) + '/' + TempPrefix(target) + QByteArray::number(::getpid()) + '-';
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray path = prefix + RandomSuffix() + ".tmp";
            fFd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                         mode);
            if (fFd >= 0) {
                fPath = path;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }
    int Fd() const { return fFd; }
    const QByteArray& Path() const { return fPath; }
    void Close(const QString& fileName)
    {
        const int fd = fFd;
        fFd = -1;
        if (::close(fd) != 0)
            Fail(fileName, QStringLiteral("closing the temporary file failed"), errno);
    }
    void Commit() { fPath.clear(); }
    void Discard()
    {
        if (fFd >= 0)
            ::close(fFd);
        fFd = -1;
        if (!fPath.isEmpty())
            ::unlink(fPath.constData());
        fPath.clear();
    }

private:
    int fFd = -1;
    QByteArray fPath;
};

// Answers 0 or the reason of the failure.
int WriteAllAt(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    off_t offset = 0;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(left), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
        offset += n;
    }
    return 0;
}

void SyncFolder(const QByteArray& folderPath)
{
    // Some file systems cannot sync a folder, which is harmless.
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

QByteArray StateFolder()
{
    QByteArray base = qgetenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as for every XDG folder variable.
    if (!base.startsWith('/'))
        base = QFile::encodeName(QDir::homePath()) + "/.local/state";
    return base + "/velmor";
}

// A durable copy of a file's old content while the file is written in place.
class TBackup
{
public:
    ~TBackup()
    {
        if (!fPath.isEmpty() && !fKeep)
            ::unlink(fPath.constData());
    }
    // Beside the file when its folder takes a new file, else in the user's state folder.
    void Create(const QString& fileName, const QByteArray& target, const QByteArray& old)
    {
        int error = TryCreate(FolderOf(target), "." + TempBase(target) + ".velmor-backup-", old);
        if (error != 0) {
            const QByteArray state = StateFolder();
            QDir().mkpath(QFile::decodeName(state));
            error = TryCreate(state, TempBase(target) + ".velmor-backup-", old);
        }
        if (error != 0)
            Fail(fileName, QStringLiteral("making a backup of the old content failed"), error);
    }
    const QByteArray& Path() const { return fPath; }
    // The file could not be put back: the backup is all that is left of the old content.
    void Keep() { fKeep = true; }

private:
    int TryCreate(const QByteArray& folder, const QByteArray& prefix, const QByteArray& old)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray path = folder + '/' + prefix + RandomSuffix();
            const TFileDescriptor fd(::open(
                path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (fd.Get() < 0) {
                if (errno == EEXIST)
                    continue;
                return errno;
            }
            int error = WriteAllAt(fd.Get(), old);
            if (error == 0 && ::fsync(fd.Get()) != 0)
                error = errno;
            if (error != 0) {
                ::unlink(path.constData());
                return error;
            }
            fPath = path;
            SyncFolder(folder);
            return 0;
        }
        return EEXIST;
    }

    QByteArray fPath;
    bool fKeep = false;
};

// Replaces the whole content of an open file; answers 0 or the reason, and the failed step.
int Overwrite(int fd, const QByteArray& data, QString& step)
{
    int error = WriteAllAt(fd, data);
    step = QStringLiteral("writing the data failed");
    if (error == 0 && ::ftruncate(fd, data.size()) != 0) {
        error = errno;
        step = QStringLiteral("cutting the file to its new length failed");
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
        step = QStringLiteral("flushing the data to disk failed");
    }
    return error;
}

QByteArray ReadAllFrom(const QString& fileName, int fd)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(fileName, QStringLiteral("reading the old content for a backup failed"), errno);
        }
        if (n == 0)
            return data;
        data.append(buffer, n);
    }
}

// Keeps the file itself (its inode, hence its hard links, owner, group, extended attributes and
// folder) and guards its old content with a backup until the new content is on the disk.
TFileIdentity WriteInPlace(const QString& fileName, const QByteArray& target,
                           const QByteArray& data)
{
    const TFileDescriptor fd(
        ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (fd.Get() < 0)
        Fail(fileName, QStringLiteral("opening the file for writing failed"), errno);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0)
        Fail(fileName, QStringLiteral("examining the file failed"), errno);
    if (!S_ISREG(st.st_mode))
        Fail(fileName, QStringLiteral("it is not a regular file"), EINVAL);

    const QByteArray old = ReadAllFrom(fileName, fd.Get());
    TBackup backup;
    backup.Create(fileName, target, old);

    QString step;
    const int error = Overwrite(fd.Get(), data, step);
    if (error != 0) {
        QString ignored;
        if (Overwrite(fd.Get(), old, ignored) == 0)
            Fail(fileName, step, error);
        backup.Keep();
        throw EFileWriteError(
            QStringLiteral("Cannot write file \"%1\": %2: %3. Its old content is kept in \"%4\".")
                .arg(fileName, step, SystemReason(error), QFile::decodeName(backup.Path())));
    }
    if (::fstat(fd.Get(), &st) != 0)
        Fail(fileName, QStringLiteral("examining the file failed"), errno);
    return FileIdentityOf(st);
}

} // namespace

TReplaceMethod ChooseReplaceMethod(const struct stat& target, const struct stat* temp,
                                   bool hasExtendedAttributes)
{
    if (temp == nullptr || target.st_nlink > 1 || hasExtendedAttributes)
        return rmInPlace;
    if (temp->st_uid != target.st_uid || temp->st_gid != target.st_gid)
        return rmInPlace;
    return rmRename;
}

void RemoveStaleTempFiles(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    try {
        const QByteArray path = QFile::encodeName(QFileInfo(fileName).absoluteFilePath());
        RemoveStaleTempFilesBeside(ResolveLinks(fileName, path));
    } catch (const EFileWriteError&) {
        // A link that cannot be followed has no temporary files to find.
    }
}

TFileIdentity WriteFileAtomically(const QString& fileName, const QByteArray& data)
{
    if (fileName.isEmpty())
        Fail(fileName, QStringLiteral("no file name given"), ENOENT);
    QByteArray path = QFile::encodeName(QFileInfo(fileName).absoluteFilePath());
    if (path.endsWith('/'))
        Fail(fileName, QStringLiteral("the name is a folder"), EISDIR);
    path = ResolveLinks(fileName, path);

    struct stat existing;
    const bool exists = ::stat(path.constData(), &existing) == 0;
    if (!exists && errno != ENOENT)
        Fail(fileName, QStringLiteral("examining the file failed"), errno);
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            Fail(fileName, QStringLiteral("the name is a folder"), EISDIR);
        if (!S_ISREG(existing.st_mode))
            Fail(fileName, QStringLiteral("it is not a regular file"), EINVAL);
        // A rename would replace a read-only file without asking its permission bits.
        if (::access(path.constData(), W_OK) != 0)
            Fail(fileName, QStringLiteral("the file is not writable"), errno);
    }
    RemoveStaleTempFilesBeside(path);

    TTempFile temp;
    // A new file is created with 0666 so that the kernel applies the umask (and default ACLs).
    const int tempError = temp.TryOpen(path, exists ? 0600 : 0666);
    if (!exists && tempError != 0)
        Fail(fileName, QStringLiteral("creating a temporary file in its folder failed"), tempError);
    if (exists) {
        struct stat own;
        bool ownKnown = false;
        if (tempError == 0) {
            // Ownership first: chown clears the set-id bits that chmod then restores.
            ownKnown = ::fstat(temp.Fd(), &own) == 0;
            if (ownKnown && (own.st_uid != existing.st_uid || own.st_gid != existing.st_gid)) {
                // Only a privileged process may give the file away; the check below sees whether
                // it could.
                if (::fchown(temp.Fd(), existing.st_uid, existing.st_gid) == 0)
                    ownKnown = ::fstat(temp.Fd(), &own) == 0;
            }
        }
        const TReplaceMethod method =
            ChooseReplaceMethod(existing, ownKnown ? &own : nullptr, HasExtendedAttributes(path));
        if (method == rmInPlace) {
            temp.Discard();
            return WriteInPlace(fileName, path, data);
        }
        if (::fchmod(temp.Fd(), existing.st_mode & 07777) != 0)
            Fail(fileName, QStringLiteral("setting the permissions failed"), errno);
    }
    if (const int error = WriteAllAt(temp.Fd(), data); error != 0)
        Fail(fileName, QStringLiteral("writing the data failed"), error);
    if (::fsync(temp.Fd()) != 0)
        Fail(fileName, QStringLiteral("flushing the data to disk failed"), errno);
    struct stat written;
    if (::fstat(temp.Fd(), &written) != 0)
        Fail(fileName, QStringLiteral("examining the temporary file failed"), errno);
    temp.Close(fileName);
    if (::rename(temp.Path().constData(), path.constData()) != 0)
        Fail(fileName, QStringLiteral("replacing the file failed"), errno);
    temp.Commit();
    // Makes the rename itself durable.
    SyncFolder(FolderOf(path));
    return FileIdentityOf(written);
}

namespace {

// True when the file is a regular file whose bytes are exactly aData; any doubt answers false.
bool HoldsAlready(const QString& fileName, const QByteArray& aData)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool same = false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == aData.size()) {
        same = true;
        char buffer[65536];
        qsizetype at = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            if (at + got > aData.size() ||
                std::memcmp(buffer, aData.constData() + at, size_t(got)) != 0) {
                same = false;
                break;
            }
            at += got;
        }
        same = same && at == aData.size();
    }
    ::close(fd);
    return same;
}

} // namespace

bool WriteSettingsFile(const QString& fileName, const QByteArray& data)
{
    if (HoldsAlready(fileName, data))
        return false;
    WriteFileAtomically(fileName, data);
    return true;
}
