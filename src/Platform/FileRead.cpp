/*
 * Reads a whole file into memory with POSIX calls, up to a size limit. ReadFileIfExists opens the
 * file first and then examines the open descriptor, so the checks of type and size and the
 * identity concern the very file that is read, even if its name is given to another file
 * meanwhile. Failures other than a missing file go through Fail, which throws.
 */
#include "Platform/FileRead.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const QString& fileName, const QString& reason)
{
    throw EFileReadError(QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, reason));
}

QString SystemReason(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

// Owns a descriptor and closes it on every way out, the throws of Fail included. Copying is
// disabled because two owners would close the same number twice.
class TFileDescriptor
{
public:
    explicit TFileDescriptor(int fd) : fFd(fd) {}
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

} // namespace

std::optional<QByteArray> ReadFileIfExists(const QString& fileName, qint64 maxSize,
                                           TFileIdentity* identity)
{
    const QByteArray path = QFile::encodeName(fileName);
    if (path.isEmpty())
        Fail(fileName, QStringLiteral("the file name is empty"));
    // O_NONBLOCK: opening a FIFO without a writer must not wait; it is refused below anyway.
    const TFileDescriptor fd(
        ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        // ENOTDIR: a part of the path is a plain file, so no file exists under that name.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        Fail(fileName, SystemReason(errno));
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0)
        Fail(fileName, SystemReason(errno));
    if (S_ISDIR(st.st_mode))
        Fail(fileName, QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode))
        Fail(fileName, QStringLiteral("it is not a regular file"));
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(maxSize);
    // A file of exactly maxSize bytes still passes.
    if (st.st_size > maxSize)
        Fail(fileName, tooLarge);
    if (identity != nullptr)
        *identity = FileIdentityOf(st);

    QByteArray data;
    // Only a first guess of the size: the loop below goes on until read answers 0, so a file that
    // shrinks or grows meanwhile is still read to its end.
    data.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(fileName, SystemReason(errno));
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (data.size() + n > maxSize)
            Fail(fileName, tooLarge);
        data.append(buffer, n);
    }
    return data;
}
