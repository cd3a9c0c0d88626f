#include "Platform/AtomicFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Links are followed at most this often, as the kernel does (ELOOP).
constexpr int MaxLinkHops = 40;
// Keeps the temporary name within NAME_MAX whatever the target's name.
constexpr qsizetype MaxTempBaseLength = 200;

[[noreturn]] void Fail(const QString& fileName, const QString& step, int error)
{
    throw EFileWriteError(
        QStringLiteral("Cannot write file \"%1\": %2: %3")
            .arg(fileName, step, QString::fromStdString(std::system_category().message(error))));
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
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
    QByteArray suffix(8, Qt::Uninitialized);
    for (char& c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

// Owns the temporary file until it has been renamed; on any failure it is closed and removed.
class TTempFile
{
public:
    ~TTempFile()
    {
        if (fFd >= 0)
            ::close(fFd);
        if (!fPath.isEmpty())
            ::unlink(fPath.constData());
    }
    void Open(const QString& fileName, const QByteArray& target, mode_t mode)
    {
        const QByteArray base = target.mid(target.lastIndexOf('/') + 1).left(MaxTempBaseLength);
        const QByteArray prefix = FolderOf(target) + "/." + base + '.';
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray path = prefix + RandomSuffix() + ".tmp";
            fFd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                         mode);
            if (fFd >= 0) {
                fPath = path;
                return;
            }
            if (errno != EEXIST)
                break;
        }
        Fail(fileName, QStringLiteral("creating a temporary file in its folder failed"), errno);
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

private:
    int fFd = -1;
    QByteArray fPath;
};

void WriteAll(const QString& fileName, int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(fileName, QStringLiteral("writing the data failed"), errno);
        }
        p += n;
        left -= n;
    }
}

} // namespace

void WriteFileAtomically(const QString& fileName, const QByteArray& data)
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

    TTempFile temp;
    // A new file is created with 0666 so that the kernel applies the umask (and default ACLs).
    temp.Open(fileName, path, exists ? 0600 : 0666);
    if (exists) {
        struct stat own;
        // Ownership first: chown clears the set-id bits that chmod then restores.
        if (::fstat(temp.Fd(), &own) == 0 &&
            (own.st_uid != existing.st_uid || own.st_gid != existing.st_gid)) {
            // Only a privileged process may give the file away; otherwise it becomes ours.
            [[maybe_unused]] const int ignored =
                ::fchown(temp.Fd(), existing.st_uid, existing.st_gid);
        }
        if (::fchmod(temp.Fd(), existing.st_mode & 07777) != 0)
            Fail(fileName, QStringLiteral("setting the permissions failed"), errno);
    }
    WriteAll(fileName, temp.Fd(), data);
    if (::fsync(temp.Fd()) != 0)
        Fail(fileName, QStringLiteral("flushing the data to disk failed"), errno);
    temp.Close(fileName);
    if (::rename(temp.Path().constData(), path.constData()) != 0)
        Fail(fileName, QStringLiteral("replacing the file failed"), errno);
    temp.Commit();

    // Makes the rename itself durable; some file systems cannot sync a folder, which is harmless.
    const int folder = ::open(FolderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
