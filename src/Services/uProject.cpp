/*
 * Opens a folder as a project and keeps its files and folders as a tree in memory. LoadFromPath
 * settles the root, scans the disk through TProjectFolderListing into nodes, then loads the
 * settings and raises the loaded event. Each parent node owns its children, so a rescan or a
 * removal destroys whole subtrees and leaves earlier node pointers invalid. Folder paths end in
 * "/", and the prefix tests, path joins and relative paths rely on that. The ignore list does not
 * shape the tree: ignored nodes stay in it, and lookups and iterators pass over them by asking
 * IsIgnored.
 */
#include "Services/uProject.h"

#include "Platform/uInternalLog.h"
#include "Services/ProjectUtils.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

QString WithSlash(const QString& aPath)
{
    return aPath.endsWith(QLatin1Char('/')) ? aPath : aPath + QLatin1Char('/');
}

// path + name in a string of exactly that size: a large tree holds one per item.
QString JoinExact(const QString& aFolder, const QString& aName, bool aFolderSlash)
{
    // The folder must already end in "/", since none is put between the two parts. "/p/" and "src"
    // with a closing slash take 3 + 3 + 1 = 7 characters. The buffer starts uninitialized, so the
    // two copies and the slash must fill all of it.
    QString result(aFolder.size() + aName.size() + (aFolderSlash ? 1 : 0), Qt::Uninitialized);
    QChar* out = result.data();
    std::copy(aFolder.cbegin(), aFolder.cend(), out);
    std::copy(aName.cbegin(), aName.cend(), out + aFolder.size());
    if (aFolderSlash)
        out[result.size() - 1] = QLatin1Char('/');
    return result;
}

bool SameNameIgnoringCase(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

constexpr int MaxReportedUnreadable = 20;

} // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

TProjectItemNode::TProjectItemNode(TProjectItemNode* aParent, QString aFullPath, bool aIsFolder)
    : fParent(aParent), fFullPath(std::move(aFullPath))
{
    // Only folders get a child list, and having none is what makes Children() refuse a file. The
    // slash is added when missing, so callers may pass a folder path in either form.
    if (aIsFolder) {
        fChildren = std::make_unique<TChildren>();
        if (!fFullPath.endsWith(QLatin1Char('/')))
            fFullPath += QLatin1Char('/');
    }
}

TProjectItemNode::~TProjectItemNode() = default;

std::unique_ptr<TProjectItemNode> TProjectItemNode::CreateTopFolder(const QString& aFullPath)
{
    return std::unique_ptr<TProjectItemNode>(new TProjectItemNode(nullptr, aFullPath, true));
}

// The parent owns the new node. The returned pointer stays good when the child list grows, because
// the list moves its owning pointers and not the nodes.
TProjectItemNode* TProjectItemNode::CreateFolder(TProjectItemNode* aParent,
                                                 const QString& aFullPath)
{
    VELMOR_ASSERT(aParent && aParent->IsFolder());
    aParent->fChildren->push_back(
        std::unique_ptr<TProjectItemNode>(new TProjectItemNode(aParent, aFullPath, true)));
    return aParent->fChildren->back().get();
}

TProjectItemNode* TProjectItemNode::CreateFile(TProjectItemNode* aParent, const QString& aFullPath)
{
    VELMOR_ASSERT(aParent && aParent->IsFolder());
    aParent->fChildren->push_back(
        std::unique_ptr<TProjectItemNode>(new TProjectItemNode(aParent, aFullPath, false)));
    return aParent->fChildren->back().get();
}

// Destroys the node with everything below it. The top node has no parent to be taken from, so it
// is refused by the assertion; TProjectItems replaces that one itself.
void TProjectItemNode::Free(TProjectItemNode* aNode)
{
    VELMOR_ASSERT(aNode && aNode->fParent);
    TChildren& siblings = *aNode->fParent->fChildren;
    std::erase_if(siblings, [aNode](const std::unique_ptr<TProjectItemNode>& aChild) {
        return aChild.get() == aNode;
    });
}

void TProjectItemNode::ReserveChildren(size_t aCount)
{
    if (fChildren)
        fChildren->reserve(fChildren->size() + aCount);
}

// Answers an existing child of that name even when it is of the other kind, so the caller has to
// check IsFolder() on the result. Must be called on a folder, as the child list is used without a
// test.
TProjectItemNode* TProjectItemNode::EnsureChild(const QString& aName, bool aIsFolder)
{
    TChildren& children = *fChildren;
    if (TProjectItemNode* known = ChildByExactName(aName))
        return known;
    // Listings sort with QString's <, so the same order is kept here.
    auto at = std::find_if(children.begin(), children.end(), [&](const auto& aChild) {
        // Files come before folders, as ScanFolder adds them. A new file stops at the first
        // greater file name or at the first folder; a new folder passes all files first. With a.c,
        // c.c and src/ present, b.c goes in at index 1.
        return aChild->IsFolder() == aIsFolder ? QStringView(aName) < aChild->NameView()
                                               : aChild->IsFolder();
    });
    at = children.insert(at, std::unique_ptr<TProjectItemNode>(new TProjectItemNode(
                                 this, JoinExact(fFullPath, aName, false), aIsFolder)));
    return at->get();
}

const TProjectItemNode::TChildren& TProjectItemNode::Children() const
{
    if (!fChildren)
        throw EProjectItemError(QStringLiteral("A file node does not support this method!"));
    return *fChildren;
}

// The view points into the node's own path, so it must not outlive the node. "/p/src/" loses its
// last slash and gives "src"; "/" is left whole and gives an empty name.
QStringView TProjectItemNode::NameView() const
{
    QStringView path(fFullPath);
    if (IsFolder() && path.size() > 1)
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString TProjectItemNode::Name() const
{
    return NameView().toString();
}

QString TProjectItemNode::RelativePath() const
{
    const TProjectItemNode* top = this;
    while (top->fParent)
        top = top->fParent;
    // The top path ends in "/", so no leading slash is left: under "/p/", "/p/src/a.c" gives
    // "src/a.c". A folder keeps its closing slash, and the top node gives an empty string.
    return fFullPath.mid(top->fFullPath.size());
}

int TProjectItemNode::ChildCount() const
{
    return int(Children().size());
}

TProjectItemNode* TProjectItemNode::ChildByIndex(int aIndex) const
{
    const TChildren& children = Children();
    if (aIndex < 0 || size_t(aIndex) >= children.size())
        RaiseListIndexError(aIndex);
    return children[size_t(aIndex)].get();
}

// Names that differ only by case can stand side by side on disk; the first in child order wins, so
// "Makefile" is found before "makefile". Path lookups use ChildByExactName instead.
TProjectItemNode* TProjectItemNode::ChildByName(const QString& aName) const
{
    for (const auto& child : Children())
        if (SameNameIgnoringCase(child->NameView(), aName))
            return child.get();
    return nullptr;
}

TProjectItemNode* TProjectItemNode::ChildByExactName(QStringView aName) const
{
    for (const auto& child : Children())
        if (child->NameView() == aName)
            return child.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Folder listing

namespace {

// The type of the file system a device number belongs to, from the mount table ("" when it is
// not mounted). Read again only when a device is not in it yet.
QString FileSystemType(dev_t aDevice)
{
    // The table is shared by all callers in the process, so the lock is held for the lookup and
    // for reading the mount table too.
    static std::mutex lock;
    static std::unordered_map<dev_t, QString> types;
    const std::lock_guard guard(lock);
    auto found = types.find(aDevice);
    if (found == types.end()) {
        QFile mounts(QStringLiteral("/proc/self/mountinfo"));
        if (mounts.open(QIODevice::ReadOnly)) {
            // "id parent major:minor root point options [optional...] - type source super".
            for (const QByteArray& line : mounts.readAll().split('\n')) {
                // The count of optional fields varies, so the type is found from the "-". In "25
                // 30 0:23 / /sys rw shared:7 - sysfs sysfs rw" the dash is field 7, the type is
                // field 8, and the device is 0:23 from field 2.
                const QList<QByteArray> fields = line.split(' ');
                const qsizetype dash = fields.indexOf("-");
                if (fields.size() < 3 || dash < 0 || dash + 1 >= fields.size())
                    continue;
                const QList<QByteArray> numbers = fields[2].split(':');
                if (numbers.size() != 2)
                    continue;
                types[makedev(numbers[0].toUInt(), numbers[1].toUInt())] =
                    QString::fromLatin1(fields[dash + 1]);
            }
        }
        // Filling the map may have made the old iterator invalid, so the device is looked up
        // afresh. One that the table does not list gets an empty type here, which spares reading
        // the file again for it.
        found = types.try_emplace(aDevice).first;
    }
    return found->second;
}

// File systems that the kernel makes up: endless, changing, or costly to read, and never a
// project's files.
bool IsSystemFileSystem(const QString& aType)
{
    static const QStringList types = {
        QStringLiteral("proc"),     QStringLiteral("sysfs"),   QStringLiteral("devtmpfs"),
        QStringLiteral("cgroup"),   QStringLiteral("cgroup2"), QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),  QStringLiteral("devpts"),  QStringLiteral("securityfs"),
        QStringLiteral("configfs"), QStringLiteral("pstore"),  QStringLiteral("bpf"),
    };
    return types.contains(aType);
}

} // namespace

// Lists one folder without descending. On failure it answers false with the reason in aError, and
// the lists may then be partly filled and unsorted, so they are not to be used. Hidden files are
// listed, hidden folders are not.
bool TProjectFolderListing::Read(const QString& aPath, QString& aError, bool aFoldersOnly)
{
    Files.clear();
    Folders.clear();
    SystemFolders.clear();
    const QByteArray path = QFile::encodeName(aPath);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        aError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int fd = ::dirfd(dir);
    struct stat own = {};
    // When fstat fails the device stays 0, so subfolders on other device numbers are simply
    // checked against the mount table.
    const dev_t ownDevice = ::fstat(fd, &own) == 0 ? own.st_dev : 0;
    for (;;) {
        // readdir answers null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each round because the fstatat below may have set it.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        // Some file systems do not report entry types and give DT_UNKNOWN, so those entries need a
        // stat as links do. Plain files skip that call, which matters in large folders.
        const bool maybeFolder =
            entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        bool isFolder = false;
        struct stat st = {};
        if (maybeFolder && !(entry->d_type == DT_DIR && name[0] == '.')) {
            // Symbolic links are followed: a link to a folder is a folder.
            isFolder = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        } else if (entry->d_type == DT_DIR) {
            continue; // a hidden folder
        }
        // A link whose target is missing fails the stat and so counts as a file. A hidden link to
        // a folder takes neither branch and is left out, like a hidden folder.
        if (!isFolder) {
            if (!aFoldersOnly)
                Files.push_back(QFile::decodeName(name));
        } else if (name[0] != '.') {
            // Only a folder on another device can lead elsewhere; the mount table tells where.
            QString type;
            if (st.st_dev != ownDevice && IsSystemFileSystem(type = FileSystemType(st.st_dev)))
                SystemFolders.emplace_back(QFile::decodeName(name), type);
            else
                Folders.push_back({QFile::decodeName(name), st.st_dev, st.st_ino});
        }
    }
    // Kept before closedir, which may change errno.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        aError = QString::fromLocal8Bit(std::strerror(readError));
        return false;
    }
    // ext4 hands entries out in hash order; sorted, every scan looks the same.
    std::sort(Files.begin(), Files.end());
    std::sort(Folders.begin(), Folders.end(),
              [](const TFolder& a, const TFolder& b) { return a.Name < b.Name; });
    return true;
}

// ---------------------------------------------------------------------------------------------
// The tree

TProjectItems::TProjectItems(TIDEProject* aProject) : fParentProject(aProject) {}

TProjectItems::~TProjectItems() = default;

// Builds the tree anew. All nodes of the former tree are destroyed first, so no pointer or
// iterator from before the call may be used after it.
void TProjectItems::Rescan()
{
    fTopNode.reset();
    fTopNode = TProjectItemNode::CreateTopFolder(fParentProject->RootPath());
    fItemCount = 0;
    fUnreadableCount = 0;
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    struct stat st = {};
    // The root's own device and inode start the list of ancestors, so a link inside the project
    // that leads back to the root is recognized.
    if (::stat(QFile::encodeName(fTopNode->FullPath()).constData(), &st) == 0)
        ancestors.emplace_back(st.st_dev, st.st_ino);
    ScanFolder(fTopNode.get(), ancestors);
    // With 25 unreadable folders, ReportUnreadable writes 20 lines and this one reports the other
    // 5.
    if (fUnreadableCount > MaxReportedUnreadable)
        WriteInternal(QStringLiteral("%1 more folders of project \"%2\" could not be read.")
                          .arg(fUnreadableCount - MaxReportedUnreadable)
                          .arg(fParentProject->RootPath()));
    if (fItemCount >= MaxItems)
        WriteInternal(QStringLiteral("The scan of project \"%1\" stopped after %2 items.")
                          .arg(fParentProject->RootPath())
                          .arg(MaxItems));
}

void TProjectItems::ReportUnreadable(const QString& aPath, const QString& aError)
{
    if (++fUnreadableCount <= MaxReportedUnreadable)
        WriteInternal(
            QStringLiteral("Cannot read folder \"%1\" of the project: %2").arg(aPath, aError));
}

// Fills the folder depth first and answers the number of files below it, folders not counted. A
// folder that cannot be read is reported, stays in the tree without children and counts 0; the
// scan goes on with its siblings.
int TProjectItems::ScanFolder(TProjectItemNode* aFolder,
                              std::vector<std::pair<dev_t, ino_t>>& aAncestors)
{
    TProjectFolderListing listing;
    QString error;
    if (!listing.Read(aFolder->FullPath(), error)) {
        ReportUnreadable(aFolder->FullPath(), error);
        return 0;
    }
    const QString& path = aFolder->FullPath();
    for (const auto& [name, type] : listing.SystemFolders)
        WriteInternal(QStringLiteral("Folder \"%1\" of project \"%2\" is not scanned: it leads "
                                     "into the system's own %3 file system.")
                          .arg(JoinExact(path, name, false), fParentProject->RootPath(), type));
    aFolder->ReserveChildren(listing.Files.size() + listing.Folders.size());
    int files = 0;
    for (const QString& name : listing.Files) {
        // The limit covers files and folders of the whole tree together. Once it is reached, each
        // level of the recursion returns at its next item, leaving a partial tree that Rescan
        // reports.
        if (fItemCount >= MaxItems)
            return files;
        TProjectItemNode::CreateFile(aFolder, JoinExact(path, name, false));
        ++fItemCount;
        ++files;
    }
    for (const TProjectFolderListing::TFolder& sub : listing.Folders) {
        if (fItemCount >= MaxItems)
            return files;
        // A folder already on the way down (a symbolic link back up, "/" below itself) would
        // be entered for ever.
        const std::pair<dev_t, ino_t> id(sub.Device, sub.Inode);
        if (std::find(aAncestors.begin(), aAncestors.end(), id) != aAncestors.end())
            continue;
        TProjectItemNode* folder =
            TProjectItemNode::CreateFolder(aFolder, JoinExact(path, sub.Name, true));
        ++fItemCount;
        // The list holds just the folders from the root down to this one, and the pop below keeps
        // it so. A folder reached through two sibling links is therefore scanned under both, while
        // a loop is cut.
        aAncestors.push_back(id);
        files += ScanFolder(folder, aAncestors);
        aAncestors.pop_back();
    }
    return files;
}

std::unique_ptr<TProjectItemNodeIterator>
TProjectItems::CreateIterator(TProjectItemNode* aFolderItem) const
{
    // Without a folder the iterator covers the whole tree. The top node itself is not among the
    // items.
    return std::make_unique<TProjectItemNodeIterator>(fParentProject,
                                                      aFolderItem ? aFolderItem : fTopNode.get());
}

// Answers nullptr for the root itself, for paths outside it and for ignored items.
TProjectItemNode* TProjectItems::FindItemByFullPath(const QString& aPath) const
{
    if (aPath.isEmpty() || !fTopNode)
        return nullptr;
    // The tree's paths are clean already, so the query's key is walked down by its names.
    const QString key = FileNameKey(aPath);
    const QString& top = fTopNode->FullPath();
    // As the top ends in "/", "/p2/a.c" is not mistaken for a path below "/p/".
    if (!key.startsWith(top) || key.size() == top.size())
        return nullptr;
    TProjectItemNode* node = fTopNode.get();
    // With the top "/p/", the key "/p/src/a.c" leaves "src/a.c" and is walked as "src", then
    // "a.c".
    for (const QStringView name : QStringView(key).mid(top.size()).split(QLatin1Char('/'))) {
        if (!node->IsFolder())
            return nullptr;
        node = node->ChildByExactName(name);
        // Checked at every step, since a file inside an ignored folder may match no ignore line by
        // its own path.
        if (!node || fParentProject->IsIgnored(node))
            return nullptr;
    }
    return node;
}

// Puts one file into the tree without a rescan, making the folders on the way as needed. The disk
// is not consulted. Names already known are kept, so a second call with the same path adds
// nothing.
void TProjectItems::AddWrittenFile(const QString& aPath)
{
    if (!fTopNode)
        return;
    const QString key = FileNameKey(aPath);
    const QString& top = fTopNode->FullPath();
    if (!key.startsWith(top) || key.size() == top.size())
        return;
    const QList<QStringView> names = QStringView(key).mid(top.size()).split(u'/');
    TProjectItemNode* node = fTopNode.get();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        // Hidden folders are never in the tree.
        if (!last && names[i].startsWith(u'.'))
            return;
        // Every name but the last must be a folder: "__velmor/project.ppr" ensures the folder
        // "__velmor", then the file in it.
        node = node->EnsureChild(names[i].toString(), !last);
        // A file where a folder is on the way: the disk is not as the tree holds it, and the
        // watcher's next look will say so.
        if (node->IsFolder() == last)
            return;
    }
}

TProjectItemNode* TProjectItems::FindItemByRelativePath(const QString& aPath) const
{
    // The path is taken from the root and cleaned first, so one that climbs out with ".." ends
    // outside the tree and finds nothing.
    return FindItemByFullPath(fParentProject->ExpandFileName(aPath));
}

// ---------------------------------------------------------------------------------------------
// Iterator

TProjectItemNodeIterator::TProjectItemNodeIterator(const TIDEProject* aProject,
                                                   const TProjectItemNode* aNode)
    : fProject(aProject)
{
    // A file or a null node gives an iterator with no items. The nodes are gathered here once as
    // plain pointers, so later additions are not seen, and the nodes must stay alive while the
    // iterator is used.
    if (aNode && aNode->IsFolder())
        CollectVisibleNodes(aNode);
}

void TProjectItemNodeIterator::CollectVisibleNodes(const TProjectItemNode* aNode)
{
    const int count = aNode->ChildCount();
    for (int i = 0; i < count; ++i) {
        TProjectItemNode* child = aNode->ChildByIndex(i);
        // Skipping an ignored folder skips all that is below it. A visible folder comes before its
        // own content.
        if (fProject->IsIgnored(child))
            continue;
        fProxy.push_back(child);
        if (child->IsFolder())
            CollectVisibleNodes(child);
    }
}

// Must be called before the first item is read. Past the end it clears the current item and keeps
// answering false.
bool TProjectItemNodeIterator::Next()
{
    if (fIndex >= fProxy.size()) {
        fCurrent = nullptr;
        return false;
    }
    fCurrent = fProxy[fIndex++];
    return true;
}

// ---------------------------------------------------------------------------------------------
// Wildcards

bool ProjectWildcardMatch(QStringView aPattern, QStringView aSubject)
{
    // Even "*" does not match an empty subject. Matching is case-sensitive, and "/" is an ordinary
    // character, so "*" and "?" match across folder levels.
    if (aSubject.isEmpty())
        return false;
    // Greedy with one back-track point: the last "*" seen and where its run ended.
    qsizetype p = 0;
    qsizetype s = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (s < aSubject.size()) {
        if (p < aPattern.size() && aPattern[p] == u'*') {
            // The star first stands for nothing; the place in the subject is remembered so that it
            // can take more later.
            star = p++;
            resume = s;
        } else if (p < aPattern.size() && (aPattern[p] == u'?' || aPattern[p] == aSubject[s])) {
            ++p;
            ++s;
        } else if (star >= 0) {
            // On a mismatch the last star takes one more character and the rest is tried again.
            // "*ab" on "aab" matches "a", fails at the second "a" against "b", resumes at index 1
            // and then matches "ab".
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over stand for nothing, so "src*" also matches "src".
    while (p < aPattern.size() && aPattern[p] == u'*')
        ++p;
    return p == aPattern.size();
}

// ---------------------------------------------------------------------------------------------
// Roots

QString ProjectRootOfExistingPath(const QString& aPath)
{
    // A project can be named by its root folder, its metadata folder or its resource file. Any
    // other file and a missing path give an empty string, which LoadFromPath turns into its two
    // errors. A plain folder is answered as given, not yet cleaned.
    const QFileInfo info(aPath);
    if (info.isDir()) {
        if (SameNameIgnoringCase(QDir(QDir::cleanPath(info.absoluteFilePath())).dirName(),
                                 TIDEProject::MetaFolderName))
            return WithSlash(ParentDirectory(QDir::cleanPath(info.absoluteFilePath())));
        return aPath;
    }
    // The two steps up drop the file name and its folder: "/p/__velmor/project.ppr" becomes "/p/".
    if (info.exists() && SameNameIgnoringCase(info.fileName(), TIDEProject::ResourceFileName))
        return WithSlash(QDir::cleanPath(info.absoluteFilePath() + QStringLiteral("/../..")));
    return QString();
}

// ---------------------------------------------------------------------------------------------
// The project

const QString TIDEProject::MetaFolderName = QStringLiteral("__velmor");
const QString TIDEProject::ResourceFileName = QStringLiteral("project.ppr");

TIDEProject::TIDEProject() : fTasks(std::make_unique<TIDETasks>()) {}

TIDEProject::~TIDEProject() = default;

QString TIDEProject::Name() const
{
    if (fRootPath == u"/")
        return fRootPath;
    return QDir(fRootPath).dirName();
}

QString TIDEProject::MetaPath() const
{
    return PathJoin(fRootPath, MetaFolderName);
}

QString TIDEProject::ResourcePath() const
{
    return PathJoin(MetaPath(), ResourceFileName);
}

// The path is checked in full before anything changes, so a refused path leaves the project as it
// was. From then on the loaded event is raised whether or not the scan succeeds.
void TIDEProject::LoadFromPath(const QString& aPath)
{
    const QString root = ProjectRootOfExistingPath(aPath);
    if (root.isEmpty()) {
        if (!QFileInfo::exists(aPath))
            throw EProjectError(QStringLiteral("Given path \"%1\" does not exist!").arg(aPath));
        throw EProjectError(
            QStringLiteral("Given path \"%1\" is not a project, indeed just a mere file!")
                .arg(aPath));
    }
    // Clean and absolute, so that the tree's paths compare with FileNameKey as they are.
    const QString cleanRoot = WithSlash(FileNameKey(root));
    // Its scan would walk every mounted file system and its metadata would land in "/".
    if (cleanRoot == u"/")
        throw EProjectError(QStringLiteral("The root folder \"/\" holds the whole file system "
                                           "and cannot be opened as a project: open a folder "
                                           "below it."));
    fRootPath = cleanRoot;
    fProjectState |= psLoading;
    try {
        fItems = std::make_unique<TProjectItems>(this);
        // The scan first, of the folder as the user had it; the metadata folder that loading the
        // settings makes in a plain folder is put into the tree as it is written (AddWrittenFile),
        // so the watcher still finds the tree as the disk is.
        fItems->Rescan();
        // A failure in the settings does not stop the project from opening: it is shown when there
        // is a GUIService, and the scanned tree stays in use.
        try {
            TProjectStreaming::LoadProjectSettings(this);
        } catch (const std::exception& e) {
            const QString text =
                QStringLiteral("There was something wrong while loading project settings: ") +
                QString::fromUtf8(e.what());
            if (GUIService) {
                GUIService->WriteLn(text, 2);
                GUIService->ExecuteErrorDialog(text);
            }
        }
    } catch (...) {
        // Observers are told and psLoading is cleared even when the scan fails; the error then
        // goes on to the caller.
        RaiseLoaded();
        throw;
    }
    RaiseLoaded();
}

void TIDEProject::RaiseLoaded()
{
    // psLoading is removed afterwards whatever the observers do.
    struct TClearLoading
    {
        TProjectState& State;
        ~TClearLoading() { State &= ~TProjectState(psLoading); }
    } clear{fProjectState};
    // Set before the event goes out, so observers already see it set. The destructor of "clear"
    // runs after them, so psLoading is still on while they are called, and goes even if one
    // throws.
    fLoadedEventRaised = true;
    if (ProjectService)
        ProjectService->DoProjectEvent(this, peProjectLoaded, nullptr);
}

void TIDEProject::SaveSettings()
{
    TProjectStreaming::SaveProjectSettings(this);
}

bool TIDEProject::CustomizeTasks(const QString& aCaption, const QString& aOkButtonCaption,
                                 const QString& aFocusedProfile, TIDETask*& SelectedTask)
{
    const bool result =
        fTasks->CustomizeDialog(aCaption, aOkButtonCaption, aFocusedProfile, SelectedTask);
    // Only an accepted dialog is saved and announced. The save comes first, so observers of the
    // event run after it.
    if (result && ProjectService) {
        ProjectService->SaveActiveProject();
        ProjectService->DoProjectEvent(this, peProjectOptionsChanged, nullptr);
    }
    return result;
}

QString TIDEProject::ExpandFileName(const QString& aFileName) const
{
    // An absolute name is only cleaned; a relative one is taken from the root, so "src/../a.c" in
    // "/p/" gives "/p/a.c".
    return QDir::cleanPath(QDir(fRootPath).absoluteFilePath(aFileName));
}

QString TIDEProject::RelativePath(const QString& aFileName) const
{
    // Whole path parts are compared, so "/a/bc" shares only "a" with "/a/b". From root "/a/b/" to
    // "/a/c/d.txt" one part is common, one root part is left for "..", and the result is
    // "../c/d.txt". The root itself gives an empty string.
    const QStringList root = FileNameKey(fRootPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList file = FileNameKey(aFileName).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype common = 0;
    while (common < root.size() && common < file.size() && root[common] == file[common])
        ++common;
    QStringList parts;
    for (qsizetype i = common; i < root.size(); ++i)
        parts << QStringLiteral("..");
    for (qsizetype i = common; i < file.size(); ++i)
        parts << file[i];
    return parts.join(QLatin1Char('/'));
}

const std::vector<TIDEProject::TIgnoreMatcher>& TIDEProject::IgnoreMatchers() const
{
    // Equal lists that share their data compare by pointer, so an untouched list costs nothing.
    if (fIgnoreSource == fIgnoreList) {
        // Equal lists may still hold separate data; the assignment makes them share it, so the
        // next comparison is the cheap one.
        fIgnoreSource = fIgnoreList;
        return fIgnoreMatchers;
    }
    fIgnoreSource = fIgnoreList;
    fIgnoreMatchers.clear();
    for (const QString& line : std::as_const(fIgnoreList)) {
        const QString left = line.trimmed();
        if (left.isEmpty() || left.startsWith(QLatin1Char('#')))
            continue;
        // Lists written on Windows separate with "\". The line is matched untrimmed.
        QString pattern = line;
        pattern.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const auto wild = [](QStringView aText) {
            return aText.contains(u'*') || aText.contains(u'?');
        };
        if (!wild(pattern))
            fIgnoreMatchers.push_back(TIgnoreMatcher{TIgnoreMatcher::imWhole, pattern});
        else if (pattern.startsWith(u'*') && !wild(QStringView(pattern).mid(1)))
            fIgnoreMatchers.push_back(TIgnoreMatcher{TIgnoreMatcher::imSuffix, pattern.mid(1)});
        else
            fIgnoreMatchers.push_back(TIgnoreMatcher{TIgnoreMatcher::imPattern, pattern});
    }
    return fIgnoreMatchers;
}

// Tests the node's own path from the root, not its parents. The line "build" matches the folder
// "build" but neither "src/build" nor "build/a.o"; callers that walk down stop at the ignored
// folder and so never reach its files.
bool TIDEProject::IsIgnored(const TProjectItemNode* aNode) const
{
    if (fIgnoreList.isEmpty() || !aNode)
        return false;
    const std::vector<TIgnoreMatcher>& matchers = IgnoreMatchers();
    if (matchers.empty())
        return false;
    const TProjectItemNode* top = aNode;
    while (top->Parent())
        top = top->Parent();
    QStringView subject = QStringView(aNode->FullPath()).mid(top->FullPath().size());
    // Folder paths end in "/", which must go or the line "build" would not equal the folder's
    // "build/".
    if (subject.endsWith(QLatin1Char('/')))
        subject.chop(1);
    // An empty path (the root) matches nothing.
    if (subject.isEmpty())
        return false;
    for (const TIgnoreMatcher& matcher : matchers) {
        switch (matcher.Kind) {
        case TIgnoreMatcher::imWhole:
            if (subject == matcher.Text)
                return true;
            break;
        case TIgnoreMatcher::imSuffix:
            if (subject.endsWith(matcher.Text))
                return true;
            break;
        case TIgnoreMatcher::imPattern:
            if (ProjectWildcardMatch(matcher.Text, subject))
                return true;
            break;
        }
    }
    return false;
}

// Removes the item from disk and from the tree. The root cannot be removed this way, as it has no
// parent. A failure on disk is written to the log and not raised.
void TIDEProject::RemoveItems(TProjectItemNode* anItem, bool MoveToRecyleBin)
{
    VELMOR_ASSERT(anItem && anItem->Parent());
    QString error;
    if (anItem->IsFolder()) {
        if (MoveToRecyleBin) {
            QFile folder(anItem->FullPath());
            if (!folder.moveToTrash())
                error = folder.errorString();
        } else if (!DeleteDirectory(anItem->FullPath(), false)) {
            error = QStringLiteral("Cannot delete folder \"%1\"").arg(anItem->FullPath());
        }
    } else {
        QFile file(anItem->FullPath());
        if (!file.remove())
            error = file.errorString();
    }
    if (!error.isEmpty())
        WriteInternal(QStringLiteral("Something went wrong during file deletion! Details: ") +
                      error);
    // This runs after the message is written, and the node goes whatever the disk answered. The
    // caller's pointer, and any to nodes below it, are invalid from here on.
    TProjectItemNode::Free(anItem);
}
