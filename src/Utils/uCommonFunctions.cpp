/*
 * Free functions for paths, temporary and numbered names, whole-file reading, copying and moving,
 * small string work, colour text and modifier keys, built on Qt strings and direct POSIX calls.
 * Names go through Encoded before a POSIX call, and TFd holds the descriptors used to read and
 * copy whole files. MoveFileOrCopy falls back on CopyFileContents, which CopyFileForceDir also
 * uses. The low-level helpers report failure through errno, so it has to be read before another
 * call can change it. The state shared between calls is one temporary folder per process, made on
 * first use and kept until RemovePrivateTempDirectory or the end of the process.
 */
#include "Utils/uCommonFunctions.h"
#include "Utils/uPrivateTempDirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

const QChar kSlash = QLatin1Char('/');

// Owns a POSIX file descriptor.
class TFd
{
public:
    // A negative fd is accepted, so the result of a failed open can be passed straight in and
    // tested with Valid().
    explicit TFd(int fd) : fFd(fd) {}
    ~TFd()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    // A copy would close the same descriptor twice, the second time perhaps after the number had
    // been given to another file.
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return fFd; }
    bool Valid() const { return fFd >= 0; }
    // Closes now, so that errors reported at close (network file systems) are seen.
    bool Close()
    {
        const int fd = fFd;
        // Cleared before the close, even if that fails, so the destructor does not close the same
        // number again.
        fFd = -1;
        return ::close(fd) == 0;
    }

private:
    int fFd;
};

// The pointer from constData() on the result lasts only until the end of the full expression;
// callers that need the bytes in several statements keep the array in a variable.
QByteArray Encoded(const QString& name)
{
    return QFile::encodeName(name);
}

// Any directory entry, a dangling symbolic link included, occupies a name.
bool NameTaken(const QString& name)
{
    struct stat st;
    // A failed lstat counts as a free name, also when the folder itself is missing, so the
    // searches for a numbered name then stop at their first number.
    return ::lstat(Encoded(name).constData(), &st) == 0;
}

// Trailing slashes are ignored: "/a/.git//" gives ".git". The root keeps its one slash in the loop
// and so gives an empty text.
QString LastPathPart(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(kSlash))
        p.chop(1);
    return p.mid(p.lastIndexOf(kSlash) + 1);
}

bool IsReadOnly(const QString& name)
{
    const QByteArray path = Encoded(name);
    struct stat st;
    // The stat comes first so that a missing file is not taken for a read-only one; access alone
    // fails for both.
    return ::stat(path.constData(), &st) == 0 && ::access(path.constData(), W_OK) != 0;
}

// Appends to bytes without clearing it. After a failure the part already read stays there, and
// errno holds the reason.
bool ReadAll(int fd, QByteArray& bytes)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the call before any data has moved; that is no error, and the
        // read is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, n);
    }
}

// One write may take fewer bytes than asked, so the loop moves on by what was taken: of 8192 bytes
// with 5000 written, the next call offers the remaining 3192.
bool WriteAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since going on without progress could loop for ever.
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Opens a regular file for reading; a FIFO or device is never opened, so nothing can block.
// errno tells why it failed: EISDIR for a folder, EINVAL for anything else not a regular file.
int OpenRegularFileForReading(const QByteArray& path, struct stat& st)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The type is
    // checked on the open descriptor, so the test and the later reads concern the same file even
    // if the name is replaced in between.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = error;
        return -1;
    }
    return fd;
}

// The system's words for an errno value; a file that is not a regular one is said so.
QString ReasonOf(int error)
{
    // OpenRegularFileForReading uses EINVAL as its mark for this case, and the system's own text
    // for that value would not tell the user what is wrong.
    if (error == EINVAL)
        return QStringLiteral("not a regular file");
    return QString::fromStdString(std::system_category().message(error));
}

// -1 for anything but a lower-case hexadecimal digit.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    // For example 'c' gives 99 - 97 + 10 = 12. Upper-case letters are refused, so callers lower
    // the text first.
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Qt falls back to a trash folder relative to the current folder when the home trash is
// missing and cannot be made; so the home trash is made first, as the trash standard asks.
bool EnsureHomeTrash()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // mkpath also succeeds for a folder that already exists, so this can run before each move to
    // the trash.
    return !dataHome.isEmpty() && QDir().mkpath(dataHome + QStringLiteral("/Trash/files")) &&
           QDir().mkpath(dataHome + QStringLiteral("/Trash/info"));
}

// A private folder per process; the shared /tmp is never written under a fixed name.
struct TPrivateTempDirectory
{
    // Null when no private folder could be made. fPath then names the shared temporary folder,
    // which must not be removed; RemovePrivateTempDirectory tells the two cases apart by this
    // pointer.
    std::unique_ptr<QTemporaryDir> fDir;
    QString fPath;

    TPrivateTempDirectory()
    {
        // Tried in this order; an unset XDG_RUNTIME_DIR reads as empty and is skipped.
        const QString bases[] = {QDir::tempPath(), qEnvironmentVariable("XDG_RUNTIME_DIR")};
        for (const QString& base : bases) {
            if (base.isEmpty())
                continue;
            auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/velmor-XXXXXX"));
            if (dir->isValid()) {
                fDir = std::move(dir);
                fPath = fDir->path() + kSlash;
                return;
            }
        }
        fPath = QDir::tempPath() + kSlash;
    }
};

} // namespace

// ---- Paths and file names ------------------------------------------------------------------

QString PathJoin(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const bool aEnds = a.endsWith(kSlash);
    const bool bStarts = b.startsWith(kSlash);
    // Both sides bring a slash, so one is dropped: "a/" and "/b" give "a/b". Only one slash is
    // looked at on each side; longer runs are kept.
    if (aEnds && bStarts)
        return a + b.mid(1);
    if (aEnds || bStarts)
        return a + b;
    return a + kSlash + b;
}

// "/a/b" and "/a/b/" both give "/a/", "/" gives "/", and a bare name such as "b" gives an empty
// text because it has no folder part.
QString ParentDirectory(const QString& path)
{
    QString p = path;
    if (p.endsWith(kSlash))
        p.chop(1);
    // Only the root itself is left empty here; its parent is the root.
    if (p.isEmpty())
        return path.isEmpty() ? QString() : QString(kSlash);
    const qsizetype slash = p.lastIndexOf(kSlash);
    return slash < 0 ? QString() : p.left(slash + 1);
}

QString ToForwardSlashes(const QString& s)
{
    QString r = s;
    return r.replace(QLatin1Char('\\'), kSlash);
}

QString ToBackslashes(const QString& s)
{
    QString r = s;
    // Doubled backslashes are merged before the slashes are turned, so "a\\\\b" with two
    // backslashes ends with one, while "a//b" ends with two.
    r.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return r.replace(kSlash, QLatin1Char('\\'));
}

QString ToNativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString ExtractFileExtWithoutDot(const QString& name)
{
    // Cut to the file name first, so that a dot in a folder name, as in "/a.b/c", is not taken for
    // the start of an extension.
    const QString fileName = name.mid(name.lastIndexOf(kSlash) + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

// Cuts at the first dot, whereas ExtractFileExtWithoutDot looks for the last one: "a.tar.gz" gives
// "a" here and "gz" there. A name that starts with a dot gives an empty text.
QString ExtractFileNameWithoutExt(const QString& name)
{
    const QString fileName = name.mid(name.lastIndexOf(kSlash) + 1);
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

bool IsPythonFile(const QString& name)
{
    const QString ext = ExtractFileExtWithoutDot(name).toLower();
    return ext == QLatin1String("py") || ext == QLatin1String("pyw");
}

QString FileNameKey(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // The cleaning works on the text alone: "/a/./b/../c" becomes "/a/c". A relative path is
    // resolved against the current folder, so its key changes when that folder does.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool SameFileName(const QString& a, const QString& b)
{
    return FileNameKey(a) == FileNameKey(b);
}

namespace {
// Set by whichever thread first asks for the folder.
std::atomic<bool> gTempDirectoryMade{false};

// Construction of the local static is thread-safe and happens at the first call. Its destructor at
// process exit removes the folder if it is still owned.
TPrivateTempDirectory& PrivateTempDirectory()
{
    static TPrivateTempDirectory temp;
    gTempDirectoryMade = true;
    return temp;
}
} // namespace

QString GetTempDirectory()
{
    return PrivateTempDirectory().fPath;
}

void RemovePrivateTempDirectory()
{
    // Without this test, the call below would create a folder just to delete it.
    if (!gTempDirectoryMade)
        return;
    TPrivateTempDirectory& temp = PrivateTempDirectory();
    if (!temp.fDir)
        return;
    temp.fDir->remove();
    temp.fDir.reset();
    // Later calls of GetTempDirectory still need a path that exists, so they get the shared
    // temporary folder from here on; no new private folder is made.
    temp.fPath = QDir::tempPath() + kSlash;
}

// Checks a single name, not a path. The fixed rules come first, and a name that passes them is
// tried out by creating an empty file in the temporary folder, so the answer also depends on the
// file system there.
bool IsValidFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // An unpaired surrogate has no faithful encoding, so the name on disk would differ from the
    // text.
    if (!name.isValidUtf16())
        return false;
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c))
            return false;
    }
    const QByteArray encoded = Encoded(name);
    // The limit counts encoded bytes, not characters: in UTF-8, 128 letters "é" take 256 bytes and
    // are refused.
    if (encoded.size() > 255)
        return false;
    // O_EXCL never truncates or replaces a file that is already there; only a file created
    // here is removed again.
    const QByteArray path = Encoded(GetTempDirectory()) + encoded;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(path.constData());
        return true;
    }
    // A name that already exists has been accepted by the file system, so it is valid as well.
    return errno == EEXIST;
}

// Counts up from start until a name is free: with base "image", ext "png", start 1 and
// "image1.png" taken, the answer ends in "image2.png". The file is not created here. An empty
// folder gives a name relative to the current one.
QString MakeNumberedFileName(const QString& folder, const QString& base, const QString& ext,
                             int start)
{
    QString dir = folder;
    if (!dir.isEmpty() && !dir.endsWith(kSlash))
        dir += kSlash;
    for (int n = start;; ++n) {
        // One arg call fills all four places at once, so a "%2" inside the folder or base name
        // stays as it is.
        const QString name = QStringLiteral("%1%2%3.%4").arg(dir, base, QString::number(n), ext);
        if (!NameTaken(name))
            return name;
    }
}

QString GetUniqueFileName(const QString& pattern, int start)
{
    // Without a place for the number, each round would test the same name, and a taken one would
    // never let the loop end.
    if (!pattern.contains(QLatin1Char('%')))
        throw Exception(QStringLiteral("GetUniqueFileName: No '%' found in ") + pattern);
    for (int n = start;; ++n) {
        QString name = pattern;
        // Each '%' gets the same number, also in the folder part: "a%/b%" becomes "a1/b1" and then
        // "a2/b2".
        name.replace(QLatin1Char('%'), QString::number(n));
        if (!NameTaken(name))
            return name;
    }
}

QString ResolveShellLink(const QString& name)
{
    return name;
}

bool FileIsAccessible(const QString& name)
{
    struct stat st;
    return ::stat(Encoded(name).constData(), &st) == 0;
}

// Answers true when at least one of the bits in attr is set. Only the directory, read-only and
// hidden bits are worked out here, so asking for faSysFile or faArchive alone gives false, as does
// a missing file.
bool HasFileAttribute(const QString& name, int attr)
{
    const QByteArray path = Encoded(name);
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return false;
    int attrs = 0;
    if (S_ISDIR(st.st_mode))
        attrs |= faDirectory;
    if (::access(path.constData(), W_OK) != 0)
        attrs |= faReadOnly;
    const QString part = LastPathPart(name);
    // "." and ".." begin with a dot but name folders, not hidden entries.
    if (part.startsWith(QLatin1Char('.')) && part != QLatin1String(".") &&
        part != QLatin1String(".."))
        attrs |= faHidden;
    return (attrs & attr) != 0;
}

bool SafeDirectoryExists(const QString& path)
{
    return QFileInfo(path).isDir();
}

bool DirectoryHasEntries(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return false;
    // Hidden and System are needed so that dot files, broken links and special files count too.
    // Only the first entry is looked for, so a large folder is not read in full.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return it.hasNext();
}

bool DeleteDirectory(const QString& path, bool toRecycleBin)
{
    QString p = path;
    // With a trailing slash, a symbolic link to a folder would be followed; without it, remove_all
    // deletes the link and leaves the folder it points to.
    if (p.endsWith(kSlash))
        p.chop(1);
    // Never the root, whatever spelling reached here.
    if (p.isEmpty() || FileNameKey(p) == QString(kSlash) || !QFileInfo(p).isDir())
        return false;
    if (toRecycleBin)
        return EnsureHomeTrash() && QFile::moveToTrash(p);
    // With the error code argument, a failed deletion is reported through ec and not thrown.
    // Entries removed before the failure stay removed.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(Encoded(p).toStdString()), ec);
    return !ec;
}

// ---- Whole files, copy and move ------------------------------------------------------------

QString FileToString(const QString& name, bool raiseOnError)
{
    struct stat st;
    TFd fd(OpenRegularFileForReading(Encoded(name), st));
    QByteArray bytes;
    if (!fd.Valid() || !ReadAll(fd.Get(), bytes)) {
        if (raiseOnError)
            throw EFileError(QStringLiteral("Cannot open file %1: %2").arg(name, ReasonOf(errno)));
        return QString();
    }
    return QString::fromLatin1(bytes);
}

// Copies the bytes of a regular file, replacing the content of an existing destination. When dest
// is a folder, the file goes into it under its own name: "/a/x.txt" copied to "/b" makes
// "/b/x.txt".
void CopyFileContents(const QString& source, const QString& dest)
{
    QString target = QDir::cleanPath(QFileInfo(dest).absoluteFilePath());
    if (QFileInfo(target).isDir())
        target = PathJoin(target, QFileInfo(source).fileName());
    const QByteArray src = Encoded(source);
    const QByteArray dst = Encoded(target);

    struct stat sourceStat;
    TFd in(OpenRegularFileForReading(src, sourceStat));
    if (!in.Valid())
        throw EFileError(QStringLiteral("Cannot open file %1: %2").arg(source, ReasonOf(errno)));

    // Opening the destination truncates it: when it is the source itself (same path, its own
    // folder or a hard link), that would destroy the data before it is read.
    struct stat destStat;
    // Device and inode together identify a file, whatever path leads to it.
    if (::stat(dst.constData(), &destStat) == 0 && destStat.st_dev == sourceStat.st_dev &&
        destStat.st_ino == sourceStat.st_ino)
        throw EFileError(
            QStringLiteral("Cannot create file %1: it is the file to copy itself").arg(target));

    // Remember whether the file is ours, so that a failed copy removes only what it made.
    bool created = true;
    // O_EXCL makes the open succeed only for a new file, which is how created is known for
    // certain. The new file gets mode 0666 less the umask, whatever the source's mode.
    int outFd = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (outFd < 0 && errno == EEXIST) {
        created = false;
        // O_NONBLOCK makes the open of a FIFO without a reader fail at once and not wait. It is
        // switched off again once the file is open, so that the writes work in the normal way.
        outFd = ::open(dst.constData(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    }
    TFd out(outFd);
    if (!out.Valid())
        throw EFileError(QStringLiteral("Cannot create file %1: %2").arg(target, ReasonOf(errno)));
    ::fcntl(out.Get(), F_SETFL, ::fcntl(out.Get(), F_GETFL) & ~O_NONBLOCK);

    const auto fail = [&](const QString& text) {
        // Read before the unlink, which could replace the errno of the real failure.
        const QString reason = ReasonOf(errno);
        if (created)
            ::unlink(dst.constData());
        throw EFileError(text + QStringLiteral(": ") + reason);
    };
    // Reads until end of file: a short read is not the end on a pipe or a network file system.
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(QStringLiteral("Cannot read file %1").arg(source));
        if (n <= 0)
            break;
        if (!WriteAll(out.Get(), buffer, n))
            fail(QStringLiteral("Cannot write file %1").arg(target));
    }
    // The last errors may show only at close, so the copy counts as done only after it;
    // MoveFileOrCopy deletes the source on the strength of this.
    if (!out.Close())
        fail(QStringLiteral("Cannot write file %1").arg(target));
}

// Tries a rename first, which is quick and keeps the file itself but cannot cross file systems;
// after any failure it copies and then deletes the source. Unlike CopyFileContents, the rename
// does not put the file into dest when that is a folder.
void MoveFileOrCopy(const QString& source, const QString& dest)
{
    const QString target = QDir::cleanPath(QFileInfo(dest).absoluteFilePath());
    if (::rename(Encoded(source).constData(), Encoded(target).constData()) == 0)
        return;
    // Kept at once, since the checks below make system calls that can change errno.
    const int renameError = errno;
    const QString cannotMove = QStringLiteral("Can not move file %1: %2");
    if (!NameTaken(source))
        throw EFileError(cannotMove.arg(source, ReasonOf(renameError)));
    // Deleting a file needs write permission on its folder, not on the file, so the unlink below
    // would not stop for a read-only source.
    if (IsReadOnly(source))
        throw EFileError(cannotMove.arg(source, QStringLiteral("the file is read-only")));
    CopyFileContents(source, target);
    // The copy is complete by now. If the source cannot be deleted, the error is raised and both
    // files remain.
    if (::unlink(Encoded(source).constData()) != 0)
        throw EFileError(cannotMove.arg(source, ReasonOf(errno)));
}

// Makes the missing parent folders of dest before copying. Standard exceptions become false, so
// the caller does not learn the reason; folders already made stay.
bool CopyFileForceDir(const QString& source, const QString& dest)
{
    try {
        if (!QDir().mkpath(QFileInfo(dest).absolutePath()))
            return false;
        CopyFileContents(source, dest);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int FindCharInSet(const TCharSet& charSet, const QString& s, int start)
{
    if (start < 1)
        start = 1;
    // Positions are 1-based outside and 0-based here: in "ab,c" the comma is found at i = 2 and
    // answered as 3. A start past the end gives 0.
    for (qsizetype i = start - 1; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < 256 && charSet.test(c))
            return static_cast<int>(i + 1);
    }
    return 0;
}

// Does not throw for an unreadable file: fKnown stays false, and ToFile then refuses to write the
// zero time.
TFileState::TFileState(const QString& aFileName)
{
    struct stat st;
    if (::stat(Encoded(aFileName).constData(), &st) == 0) {
        LastWriteTime = st.st_mtim;
        fKnown = true;
    }
}

bool TFileState::ToFile(const QString& aFileName) const
{
    if (!fKnown)
        return false;
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the write
    // time to restore.
    const timespec times[2] = {{0, UTIME_OMIT}, LastWriteTime};
    return ::utimensat(AT_FDCWD, Encoded(aFileName).constData(), times, 0) == 0;
}

// ---- Strings -------------------------------------------------------------------------------

QString DoubleQuoted(const QString& s)
{
    QString inner = s;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString IntToText(int n)
{
    return QString::number(n);
}

// Removes the shortcut marks of a menu caption, where a doubled ampersand stands for a real one:
// "&Save && Exit" gives "Save & Exit". A single one at the end is dropped too.
QString StripAmpersands(const QString& caption)
{
    QString result;
    result.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&')) {
            result += caption.at(i);
        } else if (i + 1 < caption.size() && caption.at(i + 1) == QLatin1Char('&')) {
            result += QLatin1Char('&');
            // Skips the second of the pair, which would otherwise be taken as the start of a new
            // mark.
            ++i;
        }
    }
    return result;
}

// "a,,b" split at "," gives three parts with allowEmpty and two without. The list is cleared
// before s and sep are read, so neither may refer to an element of it.
void SplitString(const QString& s, const QString& sep, QStringList& list, bool allowEmpty)
{
    list.clear();
    // An empty separator would split between every character; the whole text is one part.
    const QStringList parts = sep.isEmpty() ? QStringList{s} : s.split(sep);
    for (const QString& part : parts) {
        if (allowEmpty || !part.isEmpty())
            list.append(part);
    }
}

void StringsInsertFirst(const QString& s, QStringList& list)
{
    list.prepend(s);
}

void RaiseInternalError(int n)
{
    throw Exception(QStringLiteral("Internal err #%1").arg(n));
}

int TStringIntegerMap::Add(const QString& aString, int aNumber)
{
    fItems.append({aString, aNumber});
    return Count() - 1;
}

void TStringIntegerMap::Insert(int aIndex, const QString& aString, int aNumber)
{
    // An index equal to Count() is allowed here and appends, unlike in CheckIndex, which accepts
    // existing items only.
    if (aIndex < 0 || aIndex > Count())
        RaiseListIndexError(aIndex);
    fItems.insert(aIndex, {aString, aNumber});
}

// The reference points into the list and holds only until the list is next changed.
const QString& TStringIntegerMap::Strings(int aIndex) const
{
    CheckIndex(aIndex);
    return fItems.at(aIndex).first;
}

int TStringIntegerMap::GetNumber(int aIndex) const
{
    CheckIndex(aIndex);
    return fItems.at(aIndex).second;
}

void TStringIntegerMap::Delete(int aIndex)
{
    CheckIndex(aIndex);
    fItems.removeAt(aIndex);
}

void TStringIntegerMap::CheckIndex(int aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        RaiseListIndexError(aIndex);
}

// ---- Colours as text -----------------------------------------------------------------------

QString ColorOrNoneToText(TColor color)
{
    if (color == clNone)
        return QStringLiteral("None");
    // Done before the channels are taken apart, since a TColor can also be a named system colour
    // such as clBtnFace.
    const TColor rgb = ColorToRGB(color);
    // Each channel is padded to two digits, so 5 becomes "05" and the text keeps the six digits
    // TextToColorOrNone asks for.
    return QStringLiteral("#%1%2%3")
        .arg(GetRValue(rgb), 2, 16, QLatin1Char('0'))
        .arg(GetGValue(rgb), 2, 16, QLatin1Char('0'))
        .arg(GetBValue(rgb), 2, 16, QLatin1Char('0'))
        .toUpper();
}

TColor TextToColorOrNone(const QString& text)
{
    // Lowered because HexDigit knows only small letters; this also lets "None" match in any case.
    QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("none") || t == QLatin1String("#none"))
        return clNone;
    if (t.startsWith(QLatin1Char('#')))
        t.remove(0, 1);
    if (t.size() != 6)
        return clBlack;
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        const int high = HexDigit(t.at(i * 2));
        const int low = HexDigit(t.at(i * 2 + 1));
        if (high < 0 || low < 0)
            return clBlack;
        // "#ff8000" gives 15 * 16 + 15 = 255, then 8 * 16 + 0 = 128, then 0.
        channels[i] = high * 16 + low;
    }
    return RGBColor(channels[0], channels[1], channels[2]);
}

namespace {
// Read in both directions, by ColorToString and StringToColor. The order matters where two entries
// have the same value: ColorToString answers the first, while StringToColor knows both names.
const struct
{
    TColor Color;
    const char* Name;
} kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {RGBColor(0xC0, 0xDC, 0xC0), "clMoneyGreen"},
    {RGBColor(0xA6, 0xCA, 0xF0), "clSkyBlue"},
    {RGBColor(0xFF, 0xFB, 0xF0), "clCream"},
    {RGBColor(0xA4, 0xA0, 0xA0), "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};
} // namespace

QString ColorToString(TColor color)
{
    for (const auto& entry : kColorNames)
        if (entry.Color == color)
            return QLatin1String(entry.Name);
    // The unsigned cast makes a negative value print as its 32-bit pattern: 255 gives "$000000FF"
    // and -1 gives "$FFFFFFFF".
    return QStringLiteral("$%1")
        .arg(static_cast<quint32>(color), 8, 16, QLatin1Char('0'))
        .toUpper();
}

TColor StringToColor(const QString& text)
{
    const QString t = text.trimmed();
    for (const auto& entry : kColorNames)
        if (t.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
            return entry.Color;
    bool ok = false;
    qint64 value = 0;
    // The sign is taken off first so that it may stand before any of the number forms, as in "-1"
    // or "-$10".
    const bool negative = t.startsWith(QLatin1Char('-'));
    const QString digits = negative ? t.mid(1) : t;
    if (digits.startsWith(QLatin1Char('$')))
        value = digits.mid(1).toLongLong(&ok, 16);
    else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = digits.mid(2).toLongLong(&ok, 16);
    else if (!digits.isEmpty() && digits.at(0).isDigit())
        value = digits.toLongLong(&ok, 10);
    if (negative)
        value = -value;
    // The range covers both signed and unsigned spellings of 32 bits: "-1" and "$FFFFFFFF" are
    // both accepted and give the same colour. Text that matched no number form arrives here with
    // ok still false.
    if (!ok || value < INT32_MIN || value > UINT32_MAX)
        RaiseConvertError(text);
    return static_cast<TColor>(static_cast<quint32>(value));
}

// ---- Keyboard state ------------------------------------------------------------------------

int CurrentShiftState()
{
    if (!qGuiApp)
        return 0;
    // Asks for the keys held down right now, not those of the last event Qt handled, so the answer
    // is current even outside an event handler.
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    int bits = 0;
    if (m & Qt::ShiftModifier)
        bits |= 1;
    if (m & Qt::AltModifier)
        bits |= 2;
    if (m & Qt::ControlModifier)
        bits |= 4;
    return bits;
}

bool IsCtrlDown()
{
    return (CurrentShiftState() & 4) != 0;
}
