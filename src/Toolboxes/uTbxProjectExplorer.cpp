/*
 * Shows the active project, the Python search path and the project's tasks as one tree, and runs
 * the file and task commands on its rows. The model makes only the top rows at once and builds the
 * rest when a row is opened; the view reports clicks, menus and drops through callbacks that the
 * toolbox sets. Most commands that change the disk raise a project event, which comes back through
 * an observer and rebuilds the tree. Project rows point at items the project owns, so the model
 * has to be emptied before those items go, and what must survive a rebuild or a dialog is kept as
 * a path.
 */
#include "Toolboxes/uTbxProjectExplorer.h"

#include "Debugger/uSvcDebugger.h"
#include "Platform/uPrompts.h"
#include "Platform/uThemeIcons.h"
#include "Services/uProject.h"
#include "Services/uShortcutManager.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcSearchResults.h"
#include "Services/uTasks.h"
#include "Toolboxes/CodeExplorers.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uCommonUIFunctions.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

// Set by the constructor; the destructor resets it only if it still names that same instance.
TtbxProjectExplorer* tbxProjectExplorer = nullptr;

namespace ProjectExplorer {

namespace {

const char* const NoProjectText = "No project loaded.";
const char* const NoEnvironmentText = "I don't know which Python environment I should work with!";
const char* const InitFileName = "__init__.py";

// The name part of a project item's path, without a trailing "/", and its extension with the dot.
QStringView ItemName(const TProjectItemNode* aItem)
{
    // The result is a view, not a copy: it must not outlive the string behind the item's path.
    QStringView path = aItem->FullPath();
    // Without this, "/p/src/" would give an empty name instead of "src".
    if (path.endsWith(u'/'))
        path.chop(1);
    // With no "/" at all lastIndexOf gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The text from the last dot on: "a.tar.gz" gives ".gz" and "Makefile" gives an empty view. For
// ".bashrc" the whole name is the extension, which IgnorePattern has to tell apart.
QStringView Extension(QStringView aName)
{
    const qsizetype dot = aName.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : aName.mid(dot);
}

bool IsPythonExtension(QStringView aExt)
{
    return aExt.compare(u".py", Qt::CaseInsensitive) == 0 ||
           aExt.compare(u".pyw", Qt::CaseInsensitive) == 0;
}

// A file name compared ignoring case, with every "_" taken as a blank.
int CompareModuleNames(const QString& a, const QString& b)
{
    // Only the common length is compared character by character; the lengths decide below.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // A blank sorts before letters and digits, so "a_b.py" comes before "ab.py": at index 1
        // the blank (32) is less than "b" (98). For the same reason "__init__.py" comes ahead of
        // modules that start with a letter.
        QChar x = a[i] == u'_' ? QChar(u' ') : a[i].toCaseFolded();
        QChar y = b[i] == u'_' ? QChar(u' ') : b[i].toCaseFolded();
        if (x != y)
            return x.unicode() < y.unicode() ? -1 : 1;
    }
    // Equal so far, so the shorter name goes first. "a_b" and "A b" give 0, though they are
    // different names.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Works on a listing that was already read, so it costs no disk access. A folder named like the
// init file does not count, as its flag is true.
bool HasInitFile(const std::vector<std::pair<QString, bool>>& aContents)
{
    for (const auto& entry : aContents)
        if (!entry.second &&
            entry.first.compare(QLatin1String(InitFileName), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Lets callers test one pointer, whether the service or the project is absent.
TIDEProject* ActiveProject()
{
    return ProjectService ? ProjectService->ActiveProject() : nullptr;
}

} // namespace

// One level of a folder as pairs of name and "is a folder"; files other than Python ones are left
// out. A path that does not exist or cannot be read gives an empty list, not an error.
std::vector<std::pair<QString, bool>> ListSysPathFolder(const QString& aPath)
{
    std::vector<std::pair<QString, bool>> result;
    // Without QDir::System: FIFOs, sockets and devices are never listed, so never opened.
    QDirIterator it(aPath, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        // isDir follows symbolic links, so a link to a folder is listed as a folder and can be
        // opened like one.
        if (info.isDir())
            result.emplace_back(name, true);
        else if (IsPythonExtension(Extension(name)))
            result.emplace_back(name, false);
    }
    // Folders come before modules. Folders compare by name ignoring case, modules by
    // CompareModuleNames.
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second;
        if (a.second)
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        return CompareModuleNames(a.first, b.first) < 0;
    });
    return result;
}

// The process id, a newline, then the path, such as "4242" and "/p/a.py". DraggedFile splits at
// the first newline, so a path that itself holds a newline comes through whole.
QByteArray DragPayload(const QString& aFile)
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + aFile.toUtf8();
}

// ---- TNodeData --------------------------------------------------------------------------------

TNodeData::TNodeData(TNodeData&& aOther) noexcept
{
    *this = std::move(aOther);
}

// Takes over the data and the children of the other node and leaves it owning nothing. The vectors
// of nodes need this whenever they move their elements.
TNodeData& TNodeData::operator=(TNodeData&& aOther) noexcept
{
    if (this == &aOther)
        return *this;
    // The data held so far must go first, as fData is overwritten below.
    if (fOwnsData)
        delete static_cast<TSysPathData*>(fData);
    Parent = aOther.Parent;
    fData = aOther.fData;
    Children = std::move(aOther.Children);
    // The child nodes keep their addresses, since only the pointer to their vector moves, but
    // their Parent still names the old node. Deeper levels need no change: their parents did not
    // move.
    if (Children)
        for (TNodeData& child : *Children)
            child.Parent = this;
    NodeType = aOther.NodeType;
    SubNodeType = aOther.SubNodeType;
    IsPythonPackage = aOther.IsPythonPackage;
    Fetched = aOther.Fetched;
    InitiallyExpanded = aOther.InitiallyExpanded;
    fOwnsData = aOther.fOwnsData;
    // Without these two resets both nodes would delete the same TSysPathData.
    aOther.fData = nullptr;
    aOther.fOwnsData = false;
    return *this;
}

// Only search path rows own their data. Project rows point at items of the project, and task rows
// hold a number in the pointer, so neither may be deleted here.
TNodeData::~TNodeData()
{
    if (fOwnsData)
        delete static_cast<TSysPathData*>(fData);
}

// ---- TProjectExplorerModel --------------------------------------------------------------------

const char* const TProjectExplorerModel::MimeType = "application/x-velmor-project-file";

TProjectExplorerModel::TProjectExplorerModel(QObject* aParent) : QAbstractItemModel(aParent)
{
    // The hidden root is filled by Rebuild and not by fetchMore; this keeps canFetchMore false for
    // it.
    fRoot.Fetched = true;
}

TProjectExplorerModel::~TProjectExplorerModel() = default;

// Replaces the whole tree inside a model reset, so every index and node pointer taken earlier is
// invalid afterwards. Only the top rows are made here; the levels below wait for fetchMore.
void TProjectExplorerModel::Rebuild()
{
    beginResetModel();
    // Destroying a project node does not read the item it points at, so this works even when a
    // rescan has already freed the items.
    fRoot.Children.reset();
    auto roots = std::make_unique<std::vector<TNodeData>>();
    TIDEProject* project = ActiveProject();
    roots->reserve(project ? 3 : 2);
    {
        TNodeData node;
        node.NodeType = ntProject;
        // A project without a top node gets the same text row as no project at all.
        if (project && project->Items() && project->Items()->TopNode()) {
            TProjectItemNode* top = project->Items()->TopNode();
            node.SubNodeType = ntFolderHolder;
            node.fData = top;
            node.InitiallyExpanded = top->ChildCount() > 0;
        } else {
            node.SubNodeType = ntCustomText;
        }
        roots->push_back(std::move(node));
    }
    {
        TNodeData node;
        node.NodeType = ntSysPath;
        node.SubNodeType = ntHolder;
        roots->push_back(std::move(node));
    }
    // The tasks row exists only with a project, so the tree has either two or three top rows.
    if (project) {
        TNodeData node;
        node.NodeType = ntTasks;
        node.SubNodeType = ntTasksHolder;
        node.InitiallyExpanded = project->ProjectTasks()->Count() > 0;
        roots->push_back(std::move(node));
    }
    for (TNodeData& node : *roots)
        node.Parent = &fRoot;
    // Only the pointer to the vector moves. The addresses of the nodes, which model indexes store,
    // stay as they are.
    fRoot.Children = std::move(roots);
    endResetModel();
}

// Leaves the tree without any row until the next Rebuild. Called before project items are freed,
// so that no view can reach them through a node.
void TProjectExplorerModel::Clear()
{
    beginResetModel();
    fRoot.Children.reset();
    endResetModel();
}

// An invalid index stands for the hidden root, as is usual in Qt models, so the result is not null
// for this model's own indexes. The const is cast away because fetchMore fills the node it gets
// from here.
TNodeData* TProjectExplorerModel::NodeOf(const QModelIndex& aIndex) const
{
    if (!aIndex.isValid())
        return const_cast<TNodeData*>(&fRoot);
    return static_cast<TNodeData*>(aIndex.internalPointer());
}

// The index of a node that is attached to the tree; the root and nodes without a filled parent
// give an invalid index.
QModelIndex TProjectExplorerModel::IndexOf(const TNodeData* aNode) const
{
    if (!aNode || aNode == &fRoot || !aNode->Parent || !aNode->Parent->Children)
        return QModelIndex();
    // Siblings lie side by side in one vector, so the distance from its start is the row: the
    // third child gives 2. This holds only while the vector is not resized once attached.
    const int row = int(aNode - aNode->Parent->Children->data());
    return createIndex(row, 0, const_cast<TNodeData*>(aNode));
}

QModelIndex TProjectExplorerModel::index(int aRow, int aColumn, const QModelIndex& aParent) const
{
    const TNodeData* node = NodeOf(aParent);
    if (aColumn != 0 || aRow < 0 || aRow >= node->ChildCount())
        return QModelIndex();
    // The index carries the node's address, which NodeOf reads back. It is good until the next
    // Rebuild or Clear.
    return createIndex(aRow, 0, &(*node->Children)[size_t(aRow)]);
}

QModelIndex TProjectExplorerModel::parent(const QModelIndex& aIndex) const
{
    if (!aIndex.isValid())
        return QModelIndex();
    // For a top row the parent is the hidden root, which IndexOf turns into the invalid index that
    // Qt expects.
    return IndexOf(NodeOf(aIndex)->Parent);
}

// Counts only rows already made; a folder not opened yet reports 0 here while hasChildren may say
// true.
int TProjectExplorerModel::rowCount(const QModelIndex& aParent) const
{
    if (aParent.isValid() && aParent.column() != 0)
        return 0;
    return NodeOf(aParent)->ChildCount();
}

int TProjectExplorerModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Answers before the children exist, so that the view can draw an expander without making them.
// Once a node is fetched the real count decides, so a folder whose items are all ignored loses its
// expander after it is opened.
bool TProjectExplorerModel::hasChildren(const QModelIndex& aParent) const
{
    const TNodeData* node = NodeOf(aParent);
    if (node == &fRoot || node->Fetched)
        return node->ChildCount() > 0;
    switch (node->SubNodeType) {
    case ntFolderHolder:
        return node->ProjectNode() && node->ProjectNode()->ChildCount() > 0;
    // Whether there are paths is known only after asking the environment, so this waits until the
    // row is opened. The fetch then gives at least one row, if only the error text.
    case ntHolder:
        return true;
    case ntPath:
    case ntPackage:
    case ntDirectory:
        // Contents was read when the node was made, so no disk access happens here.
        return node->SysPath() && !node->SysPath()->Contents.empty();
    case ntTasksHolder: {
        TIDEProject* project = ActiveProject();
        return project && project->ProjectTasks()->Count() > 0;
    }
    default:
        return false;
    }
}

bool TProjectExplorerModel::canFetchMore(const QModelIndex& aParent) const
{
    const TNodeData* node = NodeOf(aParent);
    return !node->Fetched && hasChildren(aParent);
}

// Makes the children of one node, at most once between rebuilds.
void TProjectExplorerModel::fetchMore(const QModelIndex& aParent)
{
    TNodeData* node = NodeOf(aParent);
    if (node->Fetched)
        return;
    MakeChildren(node);
    // Set even when nothing was made, or the view would ask for the same empty node again and
    // again.
    node->Fetched = true;
    if (!node->Children || node->Children->empty()) {
        node->Children.reset();
        return;
    }
    // The children were made aside; the views hear of them in one insertion.
    auto children = std::move(node->Children);
    // Qt expects the rows to be missing until now, which is why the children were taken off the
    // node again. Five children are announced as rows 0 to 4 and put back before endInsertRows.
    beginInsertRows(aParent, 0, int(children->size()) - 1);
    node->Children = std::move(children);
    endInsertRows();
}

// Picks the builder by the kind of row. Each builder attaches its result to aNode and tells the
// views nothing; that is left to fetchMore. Kinds not named here are leaves.
void TProjectExplorerModel::MakeChildren(TNodeData* aNode)
{
    switch (aNode->SubNodeType) {
    case ntFolderHolder:
        MakeProjectChildren(aNode);
        break;
    case ntHolder:
        MakeSysPathRootChildren(aNode);
        break;
    case ntPath:
    case ntPackage:
    case ntDirectory:
        MakeListingChildren(aNode);
        break;
    case ntTasksHolder:
        MakeTaskChildren(aNode);
        break;
    default:
        break;
    }
}

// Makes the rows of one project folder from the project's items, without reading the disk. Names
// and extensions are worked out once per item, so the sort does not repeat it for each comparison.
void TProjectExplorerModel::MakeProjectChildren(TNodeData* aNode)
{
    TProjectItemNode* folder = aNode->ProjectNode();
    TIDEProject* project = ActiveProject();
    if (!folder || !project)
        return;
    const int count = folder->ChildCount();
    // What the sort needs to know of an item. Name and Ext are views into the item's path and
    // serve only within this call; Order is the item's place in the project.
    struct TKey
    {
        TProjectItemNode* Item;
        QStringView Name;
        QStringView Ext;
        int Order;
        bool Folder;
        bool Python;
    };
    std::vector<TKey> keys;
    keys.reserve(size_t(count));
    const bool anyIgnore = !project->IgnoreList().isEmpty();
    for (int i = 0; i < count; ++i) {
        TProjectItemNode* item = folder->ChildByIndex(i);
        // Ignored items get no row, so a row number in the tree is not the item's index in the
        // project.
        if (anyIgnore && project->IsIgnored(item))
            continue;
        const QStringView name = ItemName(item);
        // Only files have an extension here: a folder "v1.2" must not be treated as a file of type
        // ".2".
        const QStringView ext = item->IsFile() ? Extension(name) : QStringView();
        keys.push_back({item, name, ext, i, item->IsFolder(), IsPythonExtension(ext)});
    }
    // Folders first, by name; then Python files, then the others by extension; files of the same
    // extension keep the project's order.
    std::sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
        if (a.Folder != b.Folder)
            return a.Folder;
        // Order breaks ties, as std::sort may swap items that compare equal.
        if (a.Folder) {
            const int c = a.Name.compare(b.Name, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a.Order < b.Order;
        }
        if (a.Python != b.Python)
            return a.Python;
        // The names of files play no part. The items b.txt, z.py, a.py, c.md and the folder src
        // end up as src, z.py, a.py, c.md, b.txt: z.py stays before a.py because the project has
        // it first.
        const int c = a.Ext.compare(b.Ext, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.Order < b.Order;
    });
    // Sized once and never grown, so the addresses of the children are final.
    auto children = std::make_unique<std::vector<TNodeData>>(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        TNodeData& child = (*children)[i];
        child.Parent = aNode;
        child.NodeType = ntProject;
        child.fData = keys[i].Item;
        if (keys[i].Folder) {
            child.SubNodeType = ntFolderHolder;
            // Looks among the project's items, not on the disk: a package is a folder with the
            // init file directly in it.
            child.IsPythonPackage =
                keys[i].Item->ChildByName(QLatin1String(InitFileName)) != nullptr;
            // The set is filled with FileNameKey by the toolbox, so the lookup has to use the same
            // form of the path.
            child.InitiallyExpanded =
                ExpandedFolders && ExpandedFolders->contains(FileNameKey(keys[i].Item->FullPath()));
        } else {
            child.SubNodeType = ntFileHolder;
        }
    }
    aNode->Children = std::move(children);
}

// Makes one row for each search path folder, or a single row with an error text, so the result is
// never empty.
void TProjectExplorerModel::MakeSysPathRootChildren(TNodeData* aNode)
{
    fPathsCODEEXP_.clear();
    // Three cases count as failure: no callback is set, the callback returns false, or it returns
    // an empty list.
    fErrorModePATHEXP_ = !FetchSysPath || !FetchSysPath(fPathsCODEEXP_) || fPathsCODEEXP_.isEmpty();
    auto children = std::make_unique<std::vector<TNodeData>>();
    if (fErrorModePATHEXP_) {
        children->resize(1);
        TNodeData& child = children->front();
        child.Parent = aNode;
        child.NodeType = ntSysPath;
        child.SubNodeType = ntErrorText;
    } else {
        children->resize(size_t(fPathsCODEEXP_.size()));
        for (qsizetype i = 0; i < fPathsCODEEXP_.size(); ++i) {
            TNodeData& child = (*children)[size_t(i)];
            child.Parent = aNode;
            child.NodeType = ntSysPath;
            child.SubNodeType = ntPath;
            // Owned by the node from the moment fOwnsData is set, and freed by its destructor.
            auto* data = new TSysPathData;
            data->Path = fPathsCODEEXP_[i];
            // Only the caption is given a trailing "/"; Path stays as the environment reported it.
            data->Text = data->Path.endsWith(u'/') ? data->Path : data->Path + u'/';
            // Read one level ahead, because hasChildren needs to know whether there is anything to
            // open.
            data->Contents = ListSysPathFolder(data->Path);
            child.fData = data;
            child.fOwnsData = true;
        }
    }
    aNode->Children = std::move(children);
}

// Turns the stored listing of a search path folder into rows. Each subfolder is listed at the same
// time, so opening a folder with 200 subfolders reads those 200 folders but nothing below them.
void TProjectExplorerModel::MakeListingChildren(TNodeData* aNode)
{
    TSysPathData* data = aNode->SysPath();
    if (!data)
        return;
    auto children = std::make_unique<std::vector<TNodeData>>(data->Contents.size());
    for (size_t i = 0; i < data->Contents.size(); ++i) {
        const auto& [name, isFolder] = data->Contents[i];
        TNodeData& child = (*children)[i];
        child.Parent = aNode;
        child.NodeType = ntSysPath;
        auto* childData = new TSysPathData;
        childData->Text = name;
        // The full path is built from the parent's path, not from its caption, which may have a
        // "/" added.
        childData->Path = PathJoin(data->Path, name);
        if (isFolder) {
            childData->Contents = ListSysPathFolder(childData->Path);
            // The listing just read also answers the package question, so the folder is not looked
            // at twice.
            child.IsPythonPackage = HasInitFile(childData->Contents);
            child.SubNodeType = child.IsPythonPackage ? ntPackage : ntDirectory;
        } else {
            child.SubNodeType = ntModule;
        }
        child.fData = childData;
        child.fOwnsData = true;
    }
    // The listing now lives in the children.
    data->Contents.clear();
    // clear alone would keep the memory. hasChildren does not miss the listing, since fetchMore
    // marks the node as fetched and its rows are counted from then on.
    data->Contents.shrink_to_fit();
    aNode->Children = std::move(children);
}

// One row per task, in the order of the project's list.
void TProjectExplorerModel::MakeTaskChildren(TNodeData* aNode)
{
    TIDEProject* project = ActiveProject();
    if (!project)
        return;
    const int count = project->ProjectTasks()->Count();
    auto children = std::make_unique<std::vector<TNodeData>>(size_t(count));
    for (int i = 0; i < count; ++i) {
        TNodeData& child = (*children)[size_t(i)];
        child.Parent = aNode;
        child.NodeType = ntTasks;
        child.SubNodeType = ntTask;
        // The task's number is stored in the pointer itself. It is not an address, so it must not
        // be followed or deleted; keeping a number also avoids pointing at a task that may be gone
        // later.
        child.fData = reinterpret_cast<void*>(intptr_t(i));
    }
    aNode->Children = std::move(children);
}

// The task behind a row, or null when the row is not a task or there is no project.
TIDETask* TProjectExplorerModel::TaskFromNode(const TNodeData* aNode) const
{
    TIDEProject* project = ActiveProject();
    const int i = aNode ? aNode->TaskIndex() : -1;
    // The list may have become shorter since the row was made: with 3 tasks only 0 to 2 are
    // accepted.
    if (!project || i < 0 || i >= project->ProjectTasks()->Count())
        return nullptr;
    return project->ProjectTasks()->GetItem(i);
}

// Searched by kind and not by position, as the row is missing while there is no project.
QModelIndex TProjectExplorerModel::TasksHolderIndex() const
{
    for (int i = 0; i < fRoot.ChildCount(); ++i)
        if ((*fRoot.Children)[size_t(i)].SubNodeType == ntTasksHolder)
            return IndexOf(&(*fRoot.Children)[size_t(i)]);
    return QModelIndex();
}

// Makes the views ask again for text, icon and state of the task rows they already have. It adds
// and removes no rows; for that the tree has to be rebuilt.
void TProjectExplorerModel::TasksChanged()
{
    const QModelIndex holder = TasksHolderIndex();
    const int count = rowCount(holder);
    if (count > 0)
        emit dataChanged(index(0, 0, holder), index(count - 1, 0, holder));
}

// Walks from the project row down towards aFullPath. It makes no rows, so a file in a folder that
// was not fetched yet is not found and gives an invalid index.
QModelIndex TProjectExplorerModel::FindProjectIndex(const QString& aFullPath) const
{
    if (!fRoot.Children || fRoot.Children->empty())
        return QModelIndex();
    const QString key = FileNameKey(aFullPath);
    const TNodeData* node = &fRoot.Children->front();
    // The text row shown without a project has no project item, so the walk ends at once.
    while (node && node->ProjectNode()) {
        const QString nodeKey = FileNameKey(node->ProjectNode()->FullPath());
        if (nodeKey == key)
            return IndexOf(node);
        const TNodeData* next = nullptr;
        // The added "/" keeps neighbours apart: "/p/src2/a.py" does not start with "/p/src/". A
        // project at "/" is tested on its own, as "/" plus "/" would match nothing.
        if (key.startsWith(nodeKey + u'/') || nodeKey == u'/')
            for (int i = 0; i < node->ChildCount() && !next; ++i) {
                const TNodeData& child = (*node->Children)[size_t(i)];
                const QString childKey = FileNameKey(child.ProjectNode()->FullPath());
                // From "/p", the search for "/p/src/a.py" picks the child "/p/src" here; the next
                // round looks in that folder for the file.
                if (childKey == key || key.startsWith(childKey + u'/'))
                    next = &child;
            }
        node = next;
    }
    return QModelIndex();
}

// Counts the rows made so far, not those that could still be fetched; the hidden root is left out.
size_t TProjectExplorerModel::NodeCount() const
{
    size_t count = 0;
    // Held in a std::function because the walk has to call itself by name.
    std::function<void(const TNodeData&)> walk = [&](const TNodeData& aNode) {
        if (!aNode.Children)
            return;
        count += aNode.Children->size();
        for (const TNodeData& child : *aNode.Children)
            walk(child);
    };
    walk(fRoot);
    return count;
}

// The text of a row, worked out at each call, so that a new environment or task name shows without
// new nodes.
QString TProjectExplorerModel::Caption(const TNodeData* aNode) const
{
    switch (aNode->SubNodeType) {
    case ntFileHolder:
    case ntFolderHolder:
        // The top row shows the project's name instead of the folder's.
        if (aNode->Parent == &fRoot) {
            TIDEProject* project = ActiveProject();
            return project ? project->Name() : QString();
        }
        return aNode->ProjectNode() ? ItemName(aNode->ProjectNode()).toString() : QString();
    case ntCustomText:
        return QLatin1String(NoProjectText);
    case ntErrorText:
        return QLatin1String(NoEnvironmentText);
    case ntHolder: {
        TPythonEnvironment* environment =
            PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
        return environment ? QStringLiteral("sys.path (of %1)").arg(environment->DisplayName())
                           : QStringLiteral("sys.path (No Active Environment!)");
    }
    case ntPackage: {
        // The package's dotted name: its own and those of the packages right above it.
        QString text = aNode->SysPath()->Text;
        // For c inside b inside a, all packages, the text grows from "c" to "b.c" to "a.b.c". The
        // first ancestor that is not a package, such as the search path folder, ends the name.
        for (const TNodeData* p = aNode->Parent; p && p->SubNodeType == ntPackage; p = p->Parent)
            text = p->SysPath()->Text + u'.' + text;
        return text;
    }
    case ntPath:
    case ntDirectory:
    case ntModule:
        return aNode->SysPath() ? aNode->SysPath()->Text : QString();
    case ntTasksHolder:
        return QStringLiteral("Project Tasks");
    case ntTask: {
        TIDETask* task = TaskFromNode(aNode);
        return task ? task->DisplayName() : QString();
    }
    }
    return QString();
}

QIcon TProjectExplorerModel::Icon(const TNodeData* aNode) const
{
    switch (aNode->SubNodeType) {
    case ntFolderHolder:
        if (aNode->IsPythonPackage) {
            const QIcon package = CodeExplorers::ExplorerImage(16);
            return package.isNull() ? ThemeIcon(QStringLiteral("package-x-generic")) : package;
        }
        return ThemeIcon(QStringLiteral("folder"));
    case ntFileHolder: {
        // By extension: a shell icon per file would stat every row.
        static QHash<QString, QIcon> icons;
        // All files with the same extension share one icon, so only the first of them costs a
        // lookup.
        const QStringView ext = Extension(ItemName(aNode->ProjectNode()));
        const QString key = ext.toString().toLower();
        auto it = icons.constFind(key);
        if (it != icons.constEnd())
            return *it;
        QIcon icon;
        if (IsPythonExtension(ext)) {
            icon = ThemeIcon(QStringLiteral("text-x-python"));
        } else {
            static QMimeDatabase mimes;
            // A made-up name such as "x.md" is matched by its extension alone; the real file is
            // not opened.
            const QMimeType mime =
                mimes.mimeTypeForFile(QStringLiteral("x") + key, QMimeDatabase::MatchExtension);
            // The icon of the exact type is preferred, then the one of its general group, then the
            // plain text icon.
            icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
            if (icon.isNull())
                icon = ThemeIcon(QStringLiteral("text-x-generic"));
        }
        icons.insert(key, icon);
        return icon;
    }
    case ntCustomText:
        return ThemeIcon(QStringLiteral("help-about"));
    case ntHolder:
        return ThemeIcon(QStringLiteral("view-list-tree"));
    case ntPath:
    case ntDirectory:
        return ThemeIcon(QStringLiteral("folder"));
    case ntPackage:
        return ThemeIcon(QStringLiteral("package-x-generic"));
    case ntModule:
        return ThemeIcon(QStringLiteral("text-x-python"));
    case ntTasksHolder:
        return ThemeIcon(QStringLiteral("view-task"));
    case ntTask: {
        TIDETask* task = TaskFromNode(aNode);
        // A task that has both flags shows the debugging icon, as that flag is tested first.
        if (task && task->Flags().testFlag(tfUseForDebugging))
            return ThemeIcon(QStringLiteral("debug-run"));
        if (task && task->Flags().testFlag(tfUseForExecuting))
            return ThemeIcon(QStringLiteral("media-playback-start"));
        return ThemeIcon(QStringLiteral("view-task"));
    }
    case ntErrorText:
        return QIcon();
    }
    return QIcon();
}

// The tooltip gives the full path where a row has one, for a project item or a search path entry,
// and repeats the caption otherwise.
QVariant TProjectExplorerModel::data(const QModelIndex& aIndex, int aRole) const
{
    if (!aIndex.isValid())
        return QVariant();
    const TNodeData* node = NodeOf(aIndex);
    switch (aRole) {
    case Qt::DisplayRole:
        return Caption(node);
    case Qt::ToolTipRole:
        if (const TProjectItemNode* item = node->ProjectNode())
            return item->FullPath();
        if (const TSysPathData* data = node->SysPath())
            return data->Path;
        return Caption(node);
    case Qt::DecorationRole:
        return Icon(node);
    default:
        return QVariant();
    }
}

Qt::ItemFlags TProjectExplorerModel::flags(const QModelIndex& aIndex) const
{
    if (!aIndex.isValid())
        return Qt::NoItemFlags;
    const TNodeData* node = NodeOf(aIndex);
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only project files can be dragged. No row is marked as a drop target, because the tree
    // decides about drops itself in DropTarget.
    if (node->SubNodeType == ntFileHolder)
        result |= Qt::ItemIsDragEnabled;
    if (node->SubNodeType == ntTask) {
        TIDETask* task = TaskFromNode(node);
        // A special task cannot be started while the debugger is working, so its row is greyed.
        // The debugger observer calls TasksChanged to have this asked again.
        if (task && task->IsASpecialTask() && DebuggerService && DebuggerService->IsWorking())
            result &= ~Qt::ItemIsEnabled;
    }
    // Tells the view that there is nothing to expand, now or after a fetch.
    if (!hasChildren(aIndex))
        result |= Qt::ItemNeverHasChildren;
    return result;
}

QStringList TProjectExplorerModel::mimeTypes() const
{
    return {QLatin1String(MimeType)};
}

// Carries the first file among the indexes, which is enough for a tree with single selection.
// Returning null for folders and other rows keeps a drag from starting.
QMimeData* TProjectExplorerModel::mimeData(const QModelIndexList& aIndexes) const
{
    for (const QModelIndex& index : aIndexes)
        if (const TProjectItemNode* item = NodeOf(index)->ProjectNode(); item && item->IsFile()) {
            auto* mime = new QMimeData;
            mime->setData(QLatin1String(MimeType), DragPayload(item->FullPath()));
            return mime;
        }
    return nullptr;
}

} // namespace ProjectExplorer

using namespace ProjectExplorer;

namespace {

// A name typed for a new file or folder: a name, never a path.
int CheckNewName(const QString& aName)
{
    // The result is an errno value, so callers can report it just like a failed mkdir or rename.
    // "", ".", ".." and "a/b" are refused; a zero character would cut the name short in the system
    // call.
    if (aName.isEmpty() || aName == u'.' || aName == QLatin1String("..") || aName.contains(u'/') ||
        aName.contains(QChar(0)))
        return EINVAL;
    return 0;
}

QString ErrnoText(int aErrno)
{
    return QString::fromLocal8Bit(std::strerror(aErrno));
}

QString WithoutSlash(QString aPath)
{
    // The size test keeps "/" itself: "/a/" becomes "/a", but "/" stays.
    while (aPath.size() > 1 && aPath.endsWith(u'/'))
        aPath.chop(1);
    return aPath;
}

void ShowError(const QString& aMessage)
{
    // Without the GUI service the message is dropped.
    if (GUIService)
        GUIService->ExecuteErrorDialog(aMessage);
}

} // namespace

// ---- TProjectExplorerTREE ---------------------------------------------------------------------

TProjectExplorerTREE::TProjectExplorerTREE(QWidget* aParent)
    : QTreeView(aParent), fModel(new TProjectExplorerModel(this))
{
    setObjectName(QStringLiteral("fVT"));
    setModel(fModel);
    // The model only reads this set; the toolbox's handlers for expanded and collapsed keep it up
    // to date.
    fModel->ExpandedFolders = &fExpandedFolders;
    setHeaderHidden(true);
    // Lets the view measure one row instead of all of them, which matters for long listings.
    setUniformRowHeights(true);
    setAnimated(false);
    setAutoScroll(false);
    setExpandsOnDoubleClick(true);
    // The commands act on the current row, so there must not be several selected ones.
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Names are changed through the Rename action, which also moves open buffers along, and not by
    // editing in the row.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    header()->setStretchLastSection(false);
    // The column grows with its widest row, so long names can be scrolled to instead of being cut
    // off.
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

TProjectItemNode* TProjectExplorerTREE::ItemByNode(const QModelIndex& aNode) const
{
    return aNode.isValid() ? fModel->NodeOf(aNode)->ProjectNode() : nullptr;
}

TIDETask* TProjectExplorerTREE::TaskFromNode(const QModelIndex& aNode) const
{
    return aNode.isValid() ? fModel->TaskFromNode(fModel->NodeOf(aNode)) : nullptr;
}

// The pointer is good only until the tree is rebuilt or cleared, so callers ask for it anew each
// time and keep paths instead.
TNodeData* TProjectExplorerTREE::FocusedNode() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? fModel->NodeOf(current) : nullptr;
}

void TProjectExplorerTREE::drawRow(QPainter* aPainter, const QStyleOptionViewItem& aOption,
                                   const QModelIndex& aIndex) const
{
    QTreeView::drawRow(aPainter, aOption, aIndex);
    // Grey lines under every row, across the whole width.
    aPainter->save();
    aPainter->setPen(QColor(160, 160, 160));
    const int y = aOption.rect.bottom();
    // Drawn to the viewport's width, as the single column may be narrower than the view.
    aPainter->drawLine(0, y, viewport()->width(), y);
    aPainter->restore();
}

void TProjectExplorerTREE::mouseDoubleClickEvent(QMouseEvent* aEvent)
{
    // Taken before the base class runs: it may expand or collapse the row, and the same point
    // could then lie on another one.
    const QModelIndex index = indexAt(aEvent->position().toPoint());
    const Qt::KeyboardModifiers modifiers = aEvent->modifiers();
    QTreeView::mouseDoubleClickEvent(aEvent);
    if (aEvent->button() == Qt::LeftButton && index.isValid() && OnNodeDblClick)
        OnNodeDblClick(index, modifiers);
}

void TProjectExplorerTREE::mouseReleaseEvent(QMouseEvent* aEvent)
{
    QTreeView::mouseReleaseEvent(aEvent);
    // The middle button, or Ctrl with the right button, asks for the shell's menu.
    // contextMenuEvent stays quiet when Ctrl is held, so the two menus do not both open.
    const bool shellMenu =
        aEvent->button() == Qt::MiddleButton ||
        (aEvent->button() == Qt::RightButton && (aEvent->modifiers() & Qt::ControlModifier));
    if (shellMenu && currentIndex().isValid() && OnShellMenu)
        OnShellMenu(currentIndex(), aEvent->globalPosition().toPoint());
}

void TProjectExplorerTREE::contextMenuEvent(QContextMenuEvent* aEvent)
{
    // Ctrl and the right button ask for the shell's menu instead.
    if (aEvent->modifiers() & Qt::ControlModifier) {
        aEvent->accept();
        return;
    }
    if (OnContextMenu)
        OnContextMenu(aEvent->globalPos());
    aEvent->accept();
}

// The folder a dragged file would go to, or an empty string when the drop is refused. With
// "/p/a.py" dragged, a drop on "/p/src/b.py" gives "/p/src/"; a drop on "/p/c.py" gives nothing,
// as the file is in that folder already.
QString TProjectExplorerTREE::DropTarget(const QString& aFile, const QPoint& aPos) const
{
    const QModelIndex index = indexAt(aPos);
    const TProjectItemNode* item = ItemByNode(index);
    // Empty space, search path rows and task rows have no project item and take no files.
    if (!item)
        return QString();
    const QString ownFolder = QFileInfo(aFile).absolutePath();
    if (item->IsFolder())
        return SameFileName(item->FullPath(), ownFolder) ? QString() : item->FullPath();
    const QString folder = QFileInfo(item->FullPath()).absolutePath();
    if (SameFileName(folder, ownFolder))
        return QString();
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

namespace {
QString DraggedFile(const QDropEvent* aEvent)
{
    // Only from this program: drops from other programs are refused.
    const QByteArray payload =
        aEvent->mimeData()->data(QLatin1String(TProjectExplorerModel::MimeType));
    const qsizetype newline = payload.indexOf('\n');
    // Data of another kind reads as empty and has no newline. Callers take an empty result as a
    // refusal.
    if (newline < 0 || payload.left(newline).toLongLong() != QCoreApplication::applicationPid())
        return QString();
    return QString::fromUtf8(payload.mid(newline + 1));
}
} // namespace

// Checks only where the drag comes from; the row under the pointer is judged on each move.
void TProjectExplorerTREE::dragEnterEvent(QDragEnterEvent* aEvent)
{
    if (DraggedFile(aEvent).isEmpty()) {
        aEvent->ignore();
        return;
    }
    aEvent->setDropAction(Qt::MoveAction);
    aEvent->accept();
}

void TProjectExplorerTREE::dragMoveEvent(QDragMoveEvent* aEvent)
{
    const QString file = DraggedFile(aEvent);
    if (file.isEmpty() || DropTarget(file, aEvent->position().toPoint()).isEmpty()) {
        aEvent->ignore();
        return;
    }
    aEvent->setDropAction(Qt::MoveAction);
    aEvent->accept();
}

void TProjectExplorerTREE::dropEvent(QDropEvent* aEvent)
{
    const QString file = DraggedFile(aEvent);
    // Worked out again at the drop, with the same rule that the moves used for the pointer's
    // shape.
    const QString target =
        file.isEmpty() ? QString() : DropTarget(file, aEvent->position().toPoint());
    if (target.isEmpty()) {
        aEvent->ignore();
        return;
    }
    // Copy: the view would otherwise take the rows out itself.
    aEvent->setDropAction(Qt::CopyAction);
    aEvent->accept();
    // The question is asked once the drag is over.
    QMetaObject::invokeMethod(
        this,
        [this, file, target] {
            // Runs later from the event loop, when the event is gone, so the file and the target
            // are held as copies. The call is dropped if the tree is destroyed first.
            if (OnMoveFile)
                OnMoveFile(file, target);
        },
        Qt::QueuedConnection);
}

// ---- Observers --------------------------------------------------------------------------------

class TtbxProjectExplorer::TProjectObserver : public TCustom_ProjectEventObserver
{
public:
    // Keeps a plain pointer back to the toolbox, which owns this observer and unregisters it in
    // its destructor.
    explicit TProjectObserver(TtbxProjectExplorer* aOwner) : fOwner(aOwner) {}
    void OnProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void*) override
    {
        fOwner->OnProjectEvent(aProject, aEvent);
    }
    QString ClassName() const override { return QStringLiteral("TProjectObserver"); }

private:
    TtbxProjectExplorer* fOwner;
};

// A change of the environments affects both the search path rows and the caption above them, so
// the whole tree is rebuilt.
class TtbxProjectExplorer::TProfileObserver_PathExplorer : public TCustom_ProfilesObserver
{
public:
    explicit TProfileObserver_PathExplorer(TtbxProjectExplorer* aOwner) : fOwner(aOwner) {}
    void ProfilesUpdated() override { fOwner->RebuildTree(); }

private:
    TtbxProjectExplorer* fOwner;
};

// ---- TtbxProjectExplorer ----------------------------------------------------------------------

std::function<void(const TSearchSettings&)>& TtbxProjectExplorer::SearchInFolderHandler()
{
    // One handler for all instances, empty until somebody assigns it through the returned
    // reference. SearchInHereExecute does nothing while it is empty.
    static std::function<void(const TSearchSettings&)> handler;
    return handler;
}

std::function<void(const QString&, const QString&)>& TtbxProjectExplorer::NewItemHandler()
{
    // Shared and empty at first like the search handler; UpdateActions keeps "New..." disabled as
    // long as it is not set.
    static std::function<void(const QString&, const QString&)> handler;
    return handler;
}

TtbxProjectExplorer::TtbxProjectExplorer(QWidget* parent)
    : TCustomToolBox(parent), fVT(new TProjectExplorerTREE(this)), ToolBar(new QToolBar(this)),
      popTree(new QMenu(this)), popTasks(new QMenu(this)),
      actJumpToSrc(new QAction(QStringLiteral("Jump to Source"), this)),
      actNew(new QAction(QStringLiteral("New..."), this)),
      actNewFolder(new QAction(QStringLiteral("New Folder Here..."), this)),
      actRename(new QAction(QStringLiteral("Rename..."), this)),
      actRemove(new QAction(QStringLiteral("Delete..."), this)),
      actIgnore(new QAction(QStringLiteral("Ignore"), this)),
      actSearchInHere(new QAction(QStringLiteral("Search in Here.."), this)),
      actCommandPromptHere(new QAction(QStringLiteral("Command Prompt Here.."), this)),
      actLocateInShell(new QAction(QStringLiteral("Locate in File Manager"), this)),
      actShowShellMenu(new QAction(QStringLiteral("Shell Menu.. (Ctrl + Right Click)"), this)),
      actTaskExecute(new QAction(QStringLiteral("Execute Task"), this)),
      actTaskSetDebug(new QAction(QStringLiteral("Use This Task For Debugging"), this)),
      actTaskSetExecute(new QAction(QStringLiteral("Use This Task For Executing"), this)),
      actTaskManage(new QAction(QStringLiteral("Manage Tasks.."), this)),
      actAddFiles(new QAction(QStringLiteral("Add files.."), this))
{
    setObjectName(QStringLiteral("tbxProjectExplorer"));
    setWindowTitle(QStringLiteral("Project Explorer"));
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    popTree->setObjectName(QStringLiteral("popTree"));
    popTasks->setObjectName(QStringLiteral("popTasks"));

    // One row for each action: its object name, hint, shortcuts and what it runs. The loop below
    // wires them all alike; the table itself lives only during the constructor.
    const struct
    {
        QAction* Action;
        const char* Name;
        const char* Hint;
        QList<QKeySequence> Keys;
        std::function<void()> Execute;
    } actions[] = {
        {actJumpToSrc,
         "actJumpToSrc",
         nullptr,
         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
         [this] { NodeDblClick(fVT->currentIndex(), Qt::NoModifier); }},
        {actNew,
         "actNew",
         "Create new files for the project...",
         {},
         [this] {
             const QString folder = TargetFolder();
             if (!folder.isEmpty() && NewItemHandler())
                 NewItemHandler()(folder, QStringLiteral("Files"));
         }},
        {actNewFolder,
         "actNewFolder",
         "Create a new folder...",
         {},
         [this] { NewFolderExecute(); }},
        {actRename,
         "actRename",
         "Rename selected file",
         {QKeySequence(Qt::Key_F2)},
         [this] { RenameExecute(); }},
        {actRemove,
         "actRemove",
         "Remove selected files from project",
         {QKeySequence(Qt::Key_Delete)},
         [this] { RemoveExecute(); }},
        {actIgnore,
         "actIgnore",
         "Add selected file to the ignore list of the project",
         {},
         [this] { IgnoreExecute(); }},
        {actSearchInHere, "actSearchInHere", nullptr, {}, [this] { SearchInHereExecute(); }},
        {actCommandPromptHere,
         "actCommandPromptHere",
         "Create a command prompt in selected directory..",
         {},
         [this] {
             const QString folder = NodeFolder(fVT->FocusedNode());
             if (!folder.isEmpty() && !OpenCommandPromptAt(folder))
                 ShowError(QStringLiteral("Could not start a terminal in \"%1\": none of "
                                          "x-terminal-emulator, $TERMINAL and xterm could be "
                                          "started.")
                               .arg(folder));
         }},
        {actLocateInShell,
         "actLocateInShell",
         "Locate selected file in File Manager",
         {},
         [this] {
             const QString path = NodePath(fVT->FocusedNode());
             if (!path.isEmpty())
                 LocateInExplorer(WithoutSlash(path));
         }},
        {actShowShellMenu,
         "actShowShellMenu",
         "Show the shell menu for the selected file",
         {},
         [this] {
             const QString path = NodePath(fVT->FocusedNode());
             if (path.isEmpty())
                 return;
             // visualRect is in the viewport's coordinates, so its centre is mapped to the screen
             // before the menu opens there.
             const QRect rect = fVT->visualRect(fVT->currentIndex());
             ShowShellContextMenu(WithoutSlash(path), fVT->viewport()->mapToGlobal(rect.center()));
         }},
        {actTaskExecute,
         "actTaskExecute",
         nullptr,
         {},
         [this] {
             if (TIDETask* task = fVT->TaskFromNode(fVT->currentIndex()))
                 task->Invoke();
         }},
        {actTaskSetDebug,
         "actTaskSetDebug",
         nullptr,
         {},
         [this] { SetTaskFlag(tfUseForDebugging); }},
        {actTaskSetExecute,
         "actTaskSetExecute",
         nullptr,
         {},
         [this] { SetTaskFlag(tfUseForExecuting); }},
        {actTaskManage, "actTaskManage", nullptr, {}, [this] { TaskManageExecute(); }},
        {actAddFiles, "actAddFiles", nullptr, {}, [] {}},
    };
    for (const auto& a : actions) {
        a.Action->setObjectName(QLatin1String(a.Name));
        if (a.Hint) {
            a.Action->setToolTip(QLatin1String(a.Hint));
            a.Action->setStatusTip(QLatin1String(a.Hint));
        }
        a.Action->setShortcuts(a.Keys);
        // Only while the tree has the focus.
        a.Action->setShortcutContext(Qt::WidgetShortcut);
        // The state is refreshed first because the tree or the debugger may have changed since the
        // last update, and again afterwards. That also undoes the tick a checkable action gives
        // itself when clicked, so it follows the task's flags. Execute is copied, as the table is
        // gone by the time the action runs.
        connect(a.Action, &QAction::triggered, this, [this, execute = a.Execute] {
            UpdateActions();
            execute();
            UpdateActions();
        });
        // A widget shortcut works only on a widget the action was added to, so being in the menus
        // alone would not be enough.
        fVT->addAction(a.Action);
    }
    actTaskSetDebug->setCheckable(true);
    actTaskSetExecute->setCheckable(true);

    popTree->addAction(actJumpToSrc);
    popTree->addSeparator();
    popTree->addAction(actNew);
    popTree->addAction(actNewFolder);
    popTree->addAction(actRemove);
    popTree->addAction(actRename);
    popTree->addAction(actIgnore);
    popTree->addSeparator();
    popTree->addAction(actSearchInHere);
    popTree->addSeparator();
    popTree->addAction(actCommandPromptHere);
    popTree->addAction(actLocateInShell);
    popTree->addAction(actShowShellMenu);
    popTree->addSeparator();
    popTree->addAction(actCloseToolbox);
    popTree->addAction(actFocusEditor);
    popTasks->addAction(actTaskExecute);
    popTasks->addSeparator();
    popTasks->addAction(actTaskSetDebug);
    popTasks->addAction(actTaskSetExecute);
    popTasks->addSeparator();
    popTasks->addAction(actTaskManage);

    // The toolbar's one button is the main window's project options.
    if (MainActionList)
        for (QAction* action : MainActionList->Actions())
            if (action->objectName() == QLatin1String("actProjectOptions"))
                ToolBar->addAction(action);
    ToolBar->setIconSize(QSize(16, 16));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(fVT, 1);
    // Focus given to the toolbox goes to the tree, where the shortcuts work.
    setFocusProxy(fVT);

    // Asks for the current environment at each fetch and does not hold on to one, so a rebuild
    // after a switch shows the new paths. Returning false makes the model show its error row.
    fVT->Model()->FetchSysPath = [](QStringList& aPaths) {
        TPythonEnvironment* environment =
            PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
        if (!environment)
            return false;
        // The fetch blocks the window until it is done, hence the wait cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        environment->FetchSysPath();
        QApplication::restoreOverrideCursor();
        aPaths = environment->Paths();
        return !aPaths.isEmpty();
    };
    fVT->OnNodeDblClick = [this](const QModelIndex& aIndex, Qt::KeyboardModifiers aModifiers) {
        NodeDblClick(aIndex, aModifiers);
    };
    fVT->OnShellMenu = [this](const QModelIndex&, const QPoint& aPoint) {
        const QString path = NodePath(fVT->FocusedNode());
        if (!path.isEmpty())
            ShowShellContextMenu(WithoutSlash(path), aPoint);
    };
    fVT->OnContextMenu = [this](const QPoint& aPoint) {
        // The menu opens with the states of this moment, not those of the last change of focus.
        UpdateActions();
        CurrentPopup()->popup(aPoint);
    };
    fVT->OnMoveFile = [this](const QString& aFile, const QString& aTarget) {
        MoveFile(aFile, aTarget);
    };
    // Remembers opened folders by path. A model reset drops the view's own expanded state without
    // reporting collapsed rows, so this set is what brings the folders back after a rebuild.
    connect(fVT, &QTreeView::expanded, this, [this](const QModelIndex& aIndex) {
        if (TProjectItemNode* item = fVT->ItemByNode(aIndex); item && item->IsFolder())
            fVT->fExpandedFolders.insert(FileNameKey(item->FullPath()));
    });
    connect(fVT, &QTreeView::collapsed, this, [this](const QModelIndex& aIndex) {
        if (TProjectItemNode* item = fVT->ItemByNode(aIndex); item && item->IsFolder())
            fVT->fExpandedFolders.remove(FileNameKey(item->FullPath()));
    });
    connect(fVT->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        const TNodeData* node = fVT->FocusedNode();
        // Kept as a path because RebuildTree needs it after the nodes are gone. A search path or
        // task row clears it, so such a row is not focused again.
        fFocusedPath = node && node->ProjectNode() ? node->ProjectNode()->FullPath() : QString();
        UpdateActions();
    });

    tbxProjectExplorer = this;
    // The observers are owned here while the services hold plain pointers to them, so each
    // registration needs its counterpart in the destructor.
    fProjectObserver = std::make_unique<TProjectObserver>(this);
    if (ProjectService)
        ProjectService->RegisterEventObserver(fProjectObserver.get());
    fProfileObserver = std::make_unique<TProfileObserver_PathExplorer>(this);
    if (PythonEnvironmentService)
        PythonEnvironmentService->RegisterObserver(fProfileObserver.get());
    if (DebuggerService)
        fDebuggerToken = DebuggerService->add_observer([this](TDebuggerEventRecord) {
            fVT->Model()->TasksChanged();
            UpdateActions();
        });
    // The first filling; later ones are started by the observers.
    RebuildTree();
}

TtbxProjectExplorer::~TtbxProjectExplorer()
{
    // Must happen in the body: the observers are freed with the members right after it, and the
    // services would be left calling freed objects.
    if (ProjectService)
        ProjectService->UnRegisterEventObserver(fProjectObserver.get());
    if (PythonEnvironmentService)
        PythonEnvironmentService->UnRegisterObserver(fProfileObserver.get());
    if (DebuggerService && fDebuggerToken >= 0)
        DebuggerService->remove_observer(fDebuggerToken);
    if (tbxProjectExplorer == this)
        tbxProjectExplorer = nullptr;
}

void TtbxProjectExplorer::OnProjectEvent(TIDEProject*, int aEvent)
{
    switch (aEvent) {
    // These events can replace or rename items anywhere in the project, so the tree is built anew
    // and not patched.
    case peProjectLoaded:
    case peProjectItemRenamed:
    case peSomethingChangedOnDisk:
    case peProjectOptionsChanged:
        RebuildTree();
        break;
    // Cleared, not rebuilt, as new nodes would again point at items that are about to go. The tree
    // stays empty until a later event fills it.
    case peProjectUnloading:
        // The items go with the project: no node may point at them meanwhile.
        fVT->Model()->ForgetSysPath();
        fVT->Model()->Clear();
        break;
    case peProjectUnloaded:
        fVT->Model()->ForgetSysPath();
        RebuildTree();
        break;
    default:
        break;
    }
}

void TtbxProjectExplorer::RebuildTree()
{
    // The focus stays on the same file or folder when it is still there. Kept as a path: the
    // project may have been rescanned already, and the nodes then point at freed items.
    const QString focused = fFocusedPath;
    // Read before the reset, which throws the scroll position away.
    const int scroll = fVT->verticalScrollBar() ? fVT->verticalScrollBar()->value() : 0;
    TProjectExplorerModel* model = fVT->Model();
    model->Rebuild();
    // Has to come before the search below, since FindProjectIndex sees only rows that were already
    // made.
    ExpandMarked(QModelIndex());
    if (!focused.isEmpty()) {
        const QModelIndex index = model->FindProjectIndex(focused);
        if (index.isValid()) {
            fVT->setCurrentIndex(index);
            // Set after the current index, because selecting a row may scroll the view to it.
            fVT->verticalScrollBar()->setValue(scroll);
        }
    }
    UpdateActions();
}

// Opens the marked rows from aParent down, making their children on the way.
void TtbxProjectExplorer::ExpandMarked(const QModelIndex& aParent)
{
    TProjectExplorerModel* model = fVT->Model();
    const int count = model->rowCount(aParent);
    for (int i = 0; i < count; ++i) {
        const QModelIndex index = model->index(i, 0, aParent);
        TNodeData* node = model->NodeOf(index);
        // The descent ends at an unmarked row, so a marked folder inside a closed one is not
        // opened and its rows are not made.
        if (!node->InitiallyExpanded)
            continue;
        // The children must exist before the recursion counts them.
        if (model->canFetchMore(index))
            model->fetchMore(index);
        fVT->expand(index);
        ExpandMarked(index);
    }
}

// The tasks row and the tasks have their own menu; any other row, or no row at all, gets the
// tree's menu.
QMenu* TtbxProjectExplorer::CurrentPopup() const
{
    const TNodeData* node = fVT->FocusedNode();
    return node && node->NodeType == ntTasks ? popTasks : popTree;
}

// The folder that a command works in: the row's own one for folders, the containing one for
// project files and modules, and an empty string for rows without a path.
QString TtbxProjectExplorer::NodeFolder(const TNodeData* aNode) const
{
    if (!aNode)
        return QString();
    if (const TProjectItemNode* item = aNode->ProjectNode())
        return item->IsFolder() ? item->FullPath() : QFileInfo(item->FullPath()).absolutePath();
    if (const TSysPathData* data = aNode->SysPath())
        return aNode->SubNodeType == ntModule ? QFileInfo(data->Path).absolutePath() : data->Path;
    return QString();
}

QString TtbxProjectExplorer::NodePath(const TNodeData* aNode) const
{
    if (!aNode)
        return QString();
    if (const TProjectItemNode* item = aNode->ProjectNode())
        return item->FullPath();
    if (const TSysPathData* data = aNode->SysPath())
        return data->Path;
    return QString();
}

// Where new files and folders go: the focused folder, the folder of the focused file, or the
// project's root when no row is focused. On search path and task rows it is empty, so nothing is
// created there.
QString TtbxProjectExplorer::TargetFolder() const
{
    const TNodeData* node = fVT->FocusedNode();
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    if (!node)
        return project ? project->RootPath() : QString();
    if (const TProjectItemNode* item = node->ProjectNode())
        return item->IsFolder() ? item->FullPath() : ParentDirectory(item->FullPath());
    return QString();
}

QString TtbxProjectExplorer::IgnorePattern(const TProjectItemNode* aItem) const
{
    // The whole relative path, so that a nested item is hidden too; a file with an extension
    // hides every file of that kind.
    const QStringView name = ItemName(aItem);
    const QStringView ext = Extension(name);
    // "main.log" gives "*.log". For ".gitignore" the extension is the whole name, so the size test
    // fails and the item's own relative path is used; "*.gitignore" would catch other files too.
    if (aItem->IsFile() && !ext.isEmpty() && ext.size() < name.size())
        return u'*' + ext.toString();
    return WithoutSlash(aItem->RelativePath());
}

// Sets state, ticks and texts of all commands from the focused row, the project and the debugger.
// It has to run after each change of one of these, as the double click relies on the enabled
// state.
void TtbxProjectExplorer::UpdateActions()
{
    const TNodeData* node = fVT->FocusedNode();
    const TProjectItemNode* item = node ? node->ProjectNode() : nullptr;
    // The "sys.path" row and the error row belong to the same branch but have no path, so the kind
    // is tested as well.
    const bool sysPathItem = node && node->SysPath() &&
                             (node->SubNodeType == ntPath || node->SubNodeType == ntPackage ||
                              node->SubNodeType == ntDirectory || node->SubNodeType == ntModule);
    const bool module = node && node->SubNodeType == ntModule;
    const bool file = item && item->IsFile();
    // The project's top item has no parent and must not be renamed, deleted or ignored from here.
    const bool belowRoot = item && item->Parent();
    TIDETask* task = node ? fVT->Model()->TaskFromNode(node) : nullptr;
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;

    actJumpToSrc->setEnabled(file || module);
    for (QAction* a : {actLocateInShell, actShowShellMenu, actCommandPromptHere})
        a->setEnabled(item || sysPathItem);
    actSearchInHere->setEnabled((item && item->IsFolder()) || (sysPathItem && !module));
    actNewFolder->setEnabled(item != nullptr);
    actNew->setEnabled(NewItemHandler() && !TargetFolder().isEmpty());
    const QString newHint = QStringLiteral("Create new files for the project...");
    actNew->setToolTip(NewItemHandler() ? newHint
                                        : newHint + QStringLiteral(" (the new-item wizard is "
                                                                   "not part of this build)"));
    for (QAction* a : {actRename, actRemove, actIgnore})
        a->setEnabled(belowRoot);
    // Shows the pattern that would be added, such as Ignore '*.log', so the user sees that more
    // than one file may vanish.
    actIgnore->setText(belowRoot ? QStringLiteral("Ignore '%1'").arg(IgnorePattern(item))
                                 : QStringLiteral("Ignore"));
    const bool debuggerWorking = DebuggerService && DebuggerService->IsWorking();
    // A special task is blocked only while the debugger works; other tasks can be started at any
    // time.
    actTaskExecute->setEnabled(task && !(debuggerWorking && task->IsASpecialTask()));
    actTaskSetDebug->setEnabled(task != nullptr);
    actTaskSetExecute->setEnabled(task != nullptr);
    // setChecked does not emit triggered, so bringing the ticks up to date does not run the
    // actions.
    actTaskSetDebug->setChecked(task && task->Flags().testFlag(tfUseForDebugging));
    actTaskSetExecute->setChecked(task && task->Flags().testFlag(tfUseForExecuting));
    actTaskManage->setEnabled(node != nullptr && project != nullptr);
}

// Runs a task, opens a file, or with Ctrl shows the file in the file manager. Return and Enter
// come here too, through actJumpToSrc and without modifiers.
void TtbxProjectExplorer::NodeDblClick(const QModelIndex& aIndex, Qt::KeyboardModifiers aModifiers)
{
    if (!aIndex.isValid())
        return;
    TNodeData* node = fVT->Model()->NodeOf(aIndex);
    if (node->SubNodeType == ntTask) {
        // The enabled state tested next may be out of date, and it decides whether the task may
        // run.
        UpdateActions();
        if (actTaskExecute->isEnabled())
            actTaskExecute->trigger();
        return;
    }
    QString fileName;
    if (const TProjectItemNode* item = node->ProjectNode(); item && item->IsFile())
        fileName = item->FullPath();
    else if (node->SubNodeType == ntModule && node->SysPath())
        fileName = node->SysPath()->Path;
    // Folders and text rows name no file; expanding them is left to the view.
    if (fileName.isEmpty())
        return;
    // Other modifiers, such as the keypad one, are masked out so that they do not spoil the exact
    // comparisons below.
    const Qt::KeyboardModifiers keys =
        aModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Exactly Ctrl and nothing else: Ctrl with Shift matches neither branch and does nothing.
    if (keys == Qt::ControlModifier) {
        UpdateActions();
        actLocateInShell->trigger();
    } else if (keys == Qt::NoModifier && EditorService) {
        EditorService->Open(fileName, TOpenOptions(ooProjectResourceAsFile));
    }
}

// Tells all observers of the project, this toolbox included, so the tree may be rebuilt before the
// call returns. Nodes and items fetched earlier must not be used after it.
void TtbxProjectExplorer::RaiseChangedOnDisk()
{
    if (ProjectService && ProjectService->ActiveProject())
        ProjectService->DoProjectEvent(ProjectService->ActiveProject(), peSomethingChangedOnDisk,
                                       nullptr);
}

void TtbxProjectExplorer::NewFolderExecute()
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    const QString target = TargetFolder();
    if (!project || target.isEmpty())
        return;
    const QString title = QStringLiteral("New folder in ") + project->RelativePath(target);
    // Asks again after each error, with an empty field, until a folder is made or the user cancels
    // or leaves the name empty.
    for (;;) {
        QString name;
        if (!InputQuery(title, QStringLiteral("Folder Name:"), name) || name.isEmpty())
            return;
        int error = CheckNewName(name);
        // The name is checked first, so "a/b" does not reach mkdir. The mode 0777 is still reduced
        // by the process's umask. An existing name fails with EEXIST.
        if (!error && ::mkdir(QFile::encodeName(PathJoin(target, name)).constData(), 0777) != 0)
            error = errno;
        if (!error) {
            RaiseChangedOnDisk();
            return;
        }
        ShowError(QStringLiteral("Cannot create folder with that name!\r\nDetail: ") +
                  ErrnoText(error));
    }
}

void TtbxProjectExplorer::RenameExecute()
{
    const TProjectItemNode* item = fVT->ItemByNode(fVT->currentIndex());
    if (!item || !item->Parent() || !EditorService)
        return;
    // Nothing of the tree is held across the input box: a rescan may run meanwhile.
    const QString oldPath = WithoutSlash(item->FullPath());
    const bool isFolder = item->IsFolder();
    const QString oldName = ItemName(item).toString();
    // The new name is appended to this directly, so it has to end in "/".
    const QString folder = ParentDirectory(oldPath);
    const QString reasonText = QStringLiteral("Could not rename the file! Reason: ");

    QString answer = oldName;
    if (!isFolder) {
        if (!InputQuery(QStringLiteral("Rename file..."), QStringLiteral("Enter new filename"),
                        answer) ||
            answer == oldName)
            return;
        if (const int error = CheckNewName(answer)) {
            ShowError(reasonText + ErrnoText(error));
            return;
        }
        // A name typed without a dot keeps the old extension: "tool" for "a.py" becomes "tool.py",
        // while "tool.txt" stays as typed.
        if (!answer.contains(u'.'))
            answer += Extension(oldName).toString();
        try {
            // The editor service does the renaming, so that a buffer open on the file follows it.
            if (!EditorService->RenameBuffer(oldPath, folder + answer, true, true))
                return;
        } catch (const std::exception& e) {
            ShowError(reasonText + QString::fromUtf8(e.what()));
            return;
        }
        RaiseChangedOnDisk();
        return;
    }

    if (!InputQuery(QStringLiteral("Rename folder..."), QStringLiteral("Enter new folder name"),
                    answer) ||
        answer == oldName)
        return;
    // The steps below run only while this is 0, so the first failure is the one that gets
    // reported.
    int error = CheckNewName(answer);
    const QString newPath = folder + answer;
    // lstat does not follow links, so a link whose target is missing also counts as a name in use.
    struct stat st;
    // rename(2) would silently replace an empty folder of that name.
    if (!error && ::lstat(QFile::encodeName(newPath).constData(), &st) == 0)
        error = EEXIST;
    if (!error && ::rename(QFile::encodeName(oldPath).constData(),
                           QFile::encodeName(newPath).constData()) != 0)
        error = errno;
    if (error) {
        ShowError(reasonText + ErrnoText(error));
        return;
    }
    // Every open buffer below the folder follows, ignored files' included, and so does every
    // task's module.
    const QString oldPrefix = oldPath + u'/';
    // Both prefixes end in "/", so renaming "/p/src" does not touch files in "/p/src2".
    const QString newPrefix = newPath + u'/';
    // Collected first and renamed afterwards, so the editor's buffers are not changed while they
    // are being walked.
    QStringList buffers;
    EditorService->ForEachBuffer([&](TBufferPage* aBuffer) {
        const QString name = FileNameKey(aBuffer->FileName());
        if (name.startsWith(oldPrefix))
            buffers << aBuffer->FileName();
    });
    if (TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr) {
        TIDETasks* tasks = project->ProjectTasks();
        for (int i = 0; i < tasks->Count(); ++i) {
            TIDETask* task = tasks->GetItem(i);
            // With "/p/src/" renamed to "/p/lib/", the module "/p/src/x/a.py" loses its first 7
            // characters and becomes "/p/lib/x/a.py".
            if (!task->Module.isEmpty() && FileNameKey(task->Module).startsWith(oldPrefix))
                task->Module = newPrefix + FileNameKey(task->Module).mid(oldPrefix.size());
        }
    }
    // The folder already has its new name on the disk, so an exception is only reported and the
    // event below is still raised.
    try {
        for (const QString& buffer : buffers)
            EditorService->FixBufferRenaming(buffer,
                                             newPrefix + FileNameKey(buffer).mid(oldPrefix.size()));
    } catch (const std::exception& e) {
        ShowError(reasonText + QString::fromUtf8(e.what()));
    }
    // Makes the observers, this toolbox among them, rebuild from the new names.
    if (ProjectService && ProjectService->ActiveProject())
        ProjectService->DoProjectEvent(ProjectService->ActiveProject(), peProjectItemRenamed,
                                       nullptr);
}

void TtbxProjectExplorer::RemoveExecute()
{
    const TProjectItemNode* item = fVT->ItemByNode(fVT->currentIndex());
    if (!item || !item->Parent() || !GUIService)
        return;
    // A copy, since the item may be freed while the question is open.
    const QString path = item->FullPath();
    const QString message =
        item->IsFolder()
            ? QStringLiteral("Delete this folder and all its contents from project folder?")
            : QStringLiteral("Delete this file from project folder?");
    if (GUIService->ExecuteYesNoDialog(message, QStringLiteral("Yes, Delete!"),
                                       QStringLiteral("Cancel"), true) == mrYes) {
        TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
        // Looked up again: the tree may have been rescanned while the question was open.
        TProjectItemNode* again = project ? project->Items()->FindItemByFullPath(path) : nullptr;
        // The item may be gone by now; then nothing is deleted.
        if (again && again->Parent()) {
            // The explorer's nodes point into the tree until the rebuild below.
            fVT->Model()->Clear();
            project->RemoveItems(again, true);
        }
    }
    // The event leads to RebuildTree, which fills the tree again after the Clear above.
    RaiseChangedOnDisk();
}

void TtbxProjectExplorer::IgnoreExecute()
{
    const TProjectItemNode* item = fVT->ItemByNode(fVT->currentIndex());
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    if (!item || !item->Parent() || !project)
        return;
    // Nothing changes on the disk, so no event is needed: MakeProjectChildren leaves out what
    // matches the list when the tree is rebuilt.
    project->IgnoreList().append(IgnorePattern(item));
    RebuildTree();
}

void TtbxProjectExplorer::SearchInHereExecute()
{
    const QString folder = NodeFolder(fVT->FocusedNode());
    if (folder.isEmpty() || !SearchInFolderHandler())
        return;
    // Searches all files of the folder and everything below it; the handler receives only the
    // settings and supplies the rest.
    TSearchSettings settings;
    settings.SearchType = stInDirectories;
    settings.Recursive = true;
    settings.Path = folder;
    settings.Masks = QStringLiteral("*");
    SearchInFolderHandler()(settings);
}

void TtbxProjectExplorer::TaskManageExecute()
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    if (!project)
        return;
    // Null when another row is focused; the dialog then gets an empty name.
    TIDETask* focused = fVT->TaskFromNode(fVT->currentIndex());
    TIDETask* selected = nullptr;
    project->CustomizeTasks(QStringLiteral("Manage Tasks"), QStringLiteral("&Ok"),
                            focused ? focused->DisplayName() : QString(), selected);
}

void TtbxProjectExplorer::SetTaskFlag(int aFlag)
{
    if (TIDETask* task = fVT->TaskFromNode(fVT->currentIndex())) {
        // Only adds the flag: choosing the command for a task that already has it leaves it set,
        // and the following UpdateActions puts the tick back.
        task->SetFlags(task->Flags() | TIDETaskFlag(aFlag));
        // Repaints all fetched task rows, as their icons depend on the flags.
        fVT->Model()->TasksChanged();
    }
}

// Ends a drop, from the event loop and after a confirmation. Moving "/p/a.py" to "/p/src/" renames
// it to "/p/src/a.py": the name stays and only the folder changes.
void TtbxProjectExplorer::MoveFile(const QString& aFile, const QString& aTargetFolder)
{
    if (!GUIService || !EditorService)
        return;
    const QString name = QFileInfo(aFile).fileName();
    if (GUIService->ExecuteYesNoDialog(
            QStringLiteral("Move file '%1' to '%2'?").arg(name, aTargetFolder),
            QStringLiteral("Yes, Move!"), QStringLiteral("Cancel"), false) != mrYes)
        return;
    // Goes through the editor service, as the rename of a file does, so that an open buffer
    // follows the file.
    if (!EditorService->RenameBuffer(aFile, PathJoin(aTargetFolder, name), false, true)) {
        QString message =
            QStringLiteral("Can not move file '%1' to '%2'!").arg(aFile, aTargetFolder);
        // The reason is added only when the service has one; otherwise the message stands alone.
        if (!EditorService->LastRenameError().isEmpty())
            message += QStringLiteral("\r\nDetail: ") + EditorService->LastRenameError();
        ShowError(message);
    }
}
