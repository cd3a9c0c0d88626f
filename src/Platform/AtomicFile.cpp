#include "Platform/AtomicFile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <utility>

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

// The first eight letters of the kernel's boot id: a process id and start time mean something
// only under the boot (and on the machine) that gave them.
const QByteArray& BootTag()
{
    static const QByteArray tag = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        QByteArray id = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        id.replace('-', QByteArray()).replace('\n', QByteArray());
        id = id.left(8);
        for (const char c : id)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return QByteArray("00000000");
        return id.size() == 8 ? id : QByteArray("00000000");
    }();
    return tag;
}

// When the process started, in clock ticks since the boot (field 22 of /proc/<pid>/stat); 0 when
// there is no such process, -1 when it cannot be told.
qint64 ProcessStartTime(pid_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ESRCH ? 0 : -1;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    // The command name in brackets may hold blanks and brackets: the fields follow the last ')'.
    const QByteArrayView text(buffer, n);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.sliced(close + 1).toByteArray().simplified().split(' ');
    // After the name come the state (field 3) and then the others: field 22 is at index 19.
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 start = fields[19].toLongLong(&ok);
    return ok ? start : -1;
}

// Who wrote a temporary or backup file: "<pid>-<start>-<boot>" in its name. Older names carry
// the process id alone.
struct TWriter
{
    pid_t Pid = 0;
    qint64 Start = 0;
    QByteArray Boot;
};

QByteArray WriterTag()
{
    const pid_t pid = ::getpid();
    return QByteArray::number(pid) + '-' +
           QByteArray::number(std::max<qint64>(0, ProcessStartTime(pid))) + '-' + BootTag();
}

bool IsNumber(QByteArrayView text, qsizetype maxLength, qint64& value)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool IsRandomSuffix(QByteArrayView text)
{
    if (text.size() != TempRandomLength)
        return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Reads "<pid>-<random>" or "<pid>-<start>-<boot>-<random>"; false when the text is neither.
bool ParseWriter(QByteArrayView middle, TWriter& writer)
{
    const QList<QByteArray> parts = middle.toByteArray().split('-');
    if ((parts.size() != 2 && parts.size() != 4) || !IsRandomSuffix(parts.last()))
        return false;
    qint64 pid = 0;
    if (!IsNumber(parts[0], 10, pid) || pid <= 0 || pid > INT_MAX)
        return false;
    writer = TWriter{pid_t(pid), 0, QByteArray()};
    if (parts.size() == 2)
        return true;
    if (!IsNumber(parts[1], 20, writer.Start) || parts[2].size() != 8)
        return false;
    writer.Boot = parts[2];
    return true;
}

bool ProcessIsAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether the process that wrote a file is gone. Under this boot the process id and its start
// time tell (a process id alone may have been given to another process since). A name without
// them, or from another boot or machine sharing the folder, has a process id that means nothing
// for sure here: such a writer counts as gone once nobody has written the file for a minute.
bool WriterIsGone(const TWriter& writer, const struct stat& st)
{
    if (writer.Pid == 0)
        return ::time(nullptr) - st.st_mtim.tv_sec >= StaleTempSeconds;
    if (!writer.Boot.isEmpty() && writer.Boot == BootTag()) {
        const qint64 start = ProcessStartTime(writer.Pid);
        return start == 0 || (start > 0 && start != writer.Start);
    }
    if (::time(nullptr) - st.st_mtim.tv_sec < StaleTempSeconds)
        return false;
    return !writer.Boot.isEmpty() || !ProcessIsAlive(writer.Pid);
}

// target is the file after its links were resolved.
void RemoveStaleTempFilesBeside(const QByteArray& target)
{
    const QByteArray prefix = TempPrefix(target);
    const QByteArray suffix = ".tmp";
    DIR* folder = ::opendir(FolderOf(target).constData());
    if (folder == nullptr)
        return;
    // Ours: made by this user, or given to the file's owner as a save does where it may.
    const uid_t self = ::geteuid();
    struct stat targetStat;
    const uid_t owner = ::stat(target.constData(), &targetStat) == 0 ? targetStat.st_uid : self;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArrayView name(entry->d_name);
        if (name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix) ||
            !name.endsWith(suffix))
            continue;
        TWriter writer;
        if (!ParseWriter(name.sliced(prefix.size(), name.size() - prefix.size() - suffix.size()),
                         writer))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || (st.st_uid != self && st.st_uid != owner))
            continue;
        if (WriterIsGone(writer, st))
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
        const QByteArray prefix = FolderOf(target) + '/' + TempPrefix(target) + WriterTag() + '-';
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

// What the backups of a file start with: beside it, and in the state folder, where the hash of
// the whole path tells files of the same name apart.
QByteArray BackupPrefixBeside(const QByteArray& target)
{
    return "." + TempBase(target) + ".velmor-backup-";
}

QByteArray BackupPrefixInStateFolder(const QByteArray& target)
{
    return TempBase(target) + '.' +
           QCryptographicHash::hash(target, QCryptographicHash::Sha1).toHex().left(8) +
           ".velmor-backup-";
}

// A durable copy of a file's old content while the file is written in place. Its name carries
// its writer, so that a later start can tell a save that was interrupted.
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
        const QByteArray writer = WriterTag() + '-';
        int error = TryCreate(FolderOf(target), BackupPrefixBeside(target) + writer, old);
        if (error != 0) {
            const QByteArray state = StateFolder();
            QDir().mkpath(QFile::decodeName(state));
            error = TryCreate(state, BackupPrefixInStateFolder(target) + writer, old);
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

QStringList InterruptedSaveBackups(const QString& fileName)
{
    QStringList found;
    if (fileName.isEmpty())
        return found;
    QByteArray target;
    try {
        target = ResolveLinks(fileName, QFile::encodeName(QFileInfo(fileName).absoluteFilePath()));
    } catch (const EFileWriteError&) {
        return found;
    }
    const uid_t self = ::geteuid();
    const std::pair<QByteArray, QByteArray> places[] = {
        {FolderOf(target), BackupPrefixBeside(target)},
        {StateFolder(), BackupPrefixInStateFolder(target)},
    };
    for (const auto& [folderPath, prefix] : places) {
        DIR* folder = ::opendir(folderPath.constData());
        if (folder == nullptr)
            continue;
        while (const dirent* entry = ::readdir(folder)) {
            const QByteArrayView name(entry->d_name);
            if (name.size() <= prefix.size() || !name.startsWith(prefix))
                continue;
            const QByteArrayView middle = name.sliced(prefix.size());
            TWriter writer;
            // Names from before the writer was recorded carry the random letters alone.
            if (!IsRandomSuffix(middle) && !ParseWriter(middle, writer))
                continue;
            struct stat st;
            if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode) || st.st_uid != self)
                continue;
            if (WriterIsGone(writer, st))
                found << QFile::decodeName(folderPath + '/' + name.toByteArray());
        }
        ::closedir(folder);
    }
    found.sort();
    return found;
}

void RestoreInterruptedSave(const QString& fileName, const QString& backup)
{
    QFile file(backup);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileWriteError(QStringLiteral("Cannot restore \"%1\" from \"%2\": %3")
                                  .arg(fileName, backup, file.errorString()));
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFileWriteError(QStringLiteral("Cannot restore \"%1\" from \"%2\": %3")
                                  .arg(fileName, backup, file.errorString()));
    file.close();
    WriteFileAtomically(fileName, old);
    QFile::remove(backup);
}

void DiscardInterruptedSaveBackup(const QString& backup)
{
    QFile::remove(backup);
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

QString MakeFolders(const QString& aFolder)
{
    const QString clean = QDir::cleanPath(QDir(aFolder).absolutePath());
    struct stat st;
    // Each folder from the top down; one that is there already is passed.
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        const QString step = slash < 0 ? clean : clean.left(slash);
        const QByteArray path = QFile::encodeName(step);
        if (::mkdir(path.constData(), 0777) != 0) {
            const int error = errno;
            if (error != EEXIST)
                return SystemReason(error);
            if (::stat(path.constData(), &st) != 0)
                return SystemReason(errno);
            if (!S_ISDIR(st.st_mode))
                return SystemReason(ENOTDIR);
        }
        if (slash < 0)
            return QString();
        from = slash + 1;
    }
}
