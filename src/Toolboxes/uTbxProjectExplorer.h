#pragma once
// The tool window that shows the active project, the module search path and the run tasks.
#include "Toolboxes/uCustomToolBox.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QStringList>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QToolBar;
class TIDEProject;
class TIDETask;
class TProjectItemNode;
class TSearchSettings;

namespace ProjectExplorer {

enum TNodeType : quint8
{
    ntProject,
    ntSysPath,
    ntTasks
};

enum TSubNodeType : quint8
{
    ntFileHolder,
    ntFolderHolder,
    ntHolder,
    ntErrorText,
    ntPath,
    ntPackage,
    ntDirectory,
    ntModule,
    ntTasksHolder,
    ntTask,
    ntCustomText
};

// What a search-path node knows: its caption, its path, and the listing of its folder (name and
// whether it is a folder), read when the node was made.
struct TSysPathData
{
    QString Text;
    QString Path;
    std::vector<std::pair<QString, bool>> Contents;
};

// One node of the tree. A project node refers to the project's own item for its name and path;
// a search-path node owns a TSysPathData; a task node keeps the task's index, resolved against
// the active project's tasks whenever it is used.
struct TNodeData
{
    TNodeData() = default;
    TNodeData(TNodeData&& aOther) noexcept;
    TNodeData& operator=(TNodeData&& aOther) noexcept;
    ~TNodeData();

    TProjectItemNode* ProjectNode() const
    {
        return NodeType == ntProject && !IsText() ? static_cast<TProjectItemNode*>(fData) : nullptr;
    }
    TSysPathData* SysPath() const
    {
        return NodeType == ntSysPath && fOwnsData ? static_cast<TSysPathData*>(fData) : nullptr;
    }
    int TaskIndex() const
    {
        return SubNodeType == ntTask ? int(reinterpret_cast<intptr_t>(fData)) : -1;
    }
    bool IsText() const { return SubNodeType == ntCustomText || SubNodeType == ntErrorText; }
    int ChildCount() const { return Children ? int(Children->size()) : 0; }

    TNodeData* Parent = nullptr;
    void* fData = nullptr;
    std::unique_ptr<std::vector<TNodeData>> Children;
    TNodeType NodeType = ntProject;
    TSubNodeType SubNodeType = ntCustomText;
    bool IsPythonPackage = false;
    // The children have been made.
    bool Fetched = false;
    // A project folder that comes back expanded.
    bool InitiallyExpanded = false;
    bool fOwnsData = false;
};

// The explorer's own lazy model: the roots are made by Rebuild, every other node when its parent
// is first expanded.
class TProjectExplorerModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static const char* const MimeType;

    explicit TProjectExplorerModel(QObject* aParent = nullptr);
    ~TProjectExplorerModel() override;

    // Fetches the search path of the current environment; false when there is none to fetch.
    std::function<bool(QStringList& aPaths)> FetchSysPath;
    // Full paths (as FileNameKey) of the project folders to make expanded.
    const QSet<QString>* ExpandedFolders = nullptr;

    // Throws every node away and makes the roots for the active project again.
    void Rebuild();
    // Throws every node away and makes none.
    void Clear();
    // Forgets the search path fetched last.
    void ForgetSysPath() { fPathsCODEEXP_.clear(); }
    bool ErrorModePATHEXP() const { return fErrorModePATHEXP_; }

    TNodeData* NodeOf(const QModelIndex& aIndex) const;
    QModelIndex IndexOf(const TNodeData* aNode) const;
    // The node of a project item by its full path, as far as the tree has made it.
    QModelIndex FindProjectIndex(const QString& aFullPath) const;
    QModelIndex TasksHolderIndex() const;
    TIDETask* TaskFromNode(const TNodeData* aNode) const;
    // The caption a node shows.
    QString Caption(const TNodeData* aNode) const;
    // Tells the views that the task nodes' enabling may have changed.
    void TasksChanged();
    // The visible nodes made so far, and their heap beyond the names, for measurements.
    size_t NodeCount() const;

    QModelIndex index(int aRow, int aColumn, const QModelIndex& aParent) const override;
    QModelIndex parent(const QModelIndex& aIndex) const override;
    int rowCount(const QModelIndex& aParent) const override;
    int columnCount(const QModelIndex& aParent) const override;
    bool hasChildren(const QModelIndex& aParent) const override;
    bool canFetchMore(const QModelIndex& aParent) const override;
    void fetchMore(const QModelIndex& aParent) override;
    QVariant data(const QModelIndex& aIndex, int aRole) const override;
    Qt::ItemFlags flags(const QModelIndex& aIndex) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& aIndexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

private:
    void MakeChildren(TNodeData* aNode);
    void MakeProjectChildren(TNodeData* aNode);
    void MakeSysPathRootChildren(TNodeData* aNode);
    void MakeListingChildren(TNodeData* aNode);
    void MakeTaskChildren(TNodeData* aNode);
    QIcon Icon(const TNodeData* aNode) const;

    TNodeData fRoot;
    bool fErrorModePATHEXP_ = false;
    QStringList fPathsCODEEXP_;
};

// What a drag of a project file carries: the program's process id, a line break, the path.
QByteArray DragPayload(const QString& aFile);

// Lists a search-path folder as the explorer shows it: sub-folders first, then Python files.
std::vector<std::pair<QString, bool>> ListSysPathFolder(const QString& aPath);

} // namespace ProjectExplorer

// The tree of the explorer: its mouse, key and drag-and-drop handling.
class TProjectExplorerTREE : public QTreeView
{
    Q_OBJECT

public:
    explicit TProjectExplorerTREE(QWidget* aParent = nullptr);

    ProjectExplorer::TProjectExplorerModel* Model() const { return fModel; }
    TProjectItemNode* ItemByNode(const QModelIndex& aNode) const;
    TIDETask* TaskFromNode(const QModelIndex& aNode) const;
    // The node under the focus, or nullptr.
    ProjectExplorer::TNodeData* FocusedNode() const;

    // Full paths (FileNameKey) of the expanded project folders; kept across rebuilds and
    // projects.
    QSet<QString> fExpandedFolders;

    std::function<void(const QModelIndex&, Qt::KeyboardModifiers)> OnNodeDblClick;
    std::function<void(const QModelIndex&, const QPoint&)> OnShellMenu;
    std::function<void(const QString& aFile, const QString& aTargetFolder)> OnMoveFile;
    std::function<void(const QPoint&)> OnContextMenu;

    // The folder a project file may be dropped into at this point of the viewport; empty when
    // no drop is accepted there.
    QString DropTarget(const QString& aFile, const QPoint& aPos) const;

protected:
    void drawRow(QPainter* aPainter, const QStyleOptionViewItem& aOption,
                 const QModelIndex& aIndex) const override;
    void mouseDoubleClickEvent(QMouseEvent* aEvent) override;
    void mouseReleaseEvent(QMouseEvent* aEvent) override;
    void contextMenuEvent(QContextMenuEvent* aEvent) override;
    void dragEnterEvent(QDragEnterEvent* aEvent) override;
    void dragMoveEvent(QDragMoveEvent* aEvent) override;
    void dropEvent(QDropEvent* aEvent) override;

private:
    ProjectExplorer::TProjectExplorerModel* fModel;
};

class TtbxProjectExplorer : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxProjectExplorer(QWidget* parent = nullptr);
    ~TtbxProjectExplorer() override;

    TProjectExplorerTREE* fVT;
    QToolBar* ToolBar;
    QMenu* popTree;
    QMenu* popTasks;

    QAction* actJumpToSrc;
    QAction* actNew;
    QAction* actNewFolder;
    QAction* actRename;
    QAction* actRemove;
    QAction* actIgnore;
    QAction* actSearchInHere;
    QAction* actCommandPromptHere;
    QAction* actLocateInShell;
    QAction* actShowShellMenu;
    QAction* actTaskExecute;
    QAction* actTaskSetDebug;
    QAction* actTaskSetExecute;
    QAction* actTaskManage;
    QAction* actAddFiles;

    // Clears the tree and makes its roots again, with the expanded folders expanded.
    void RebuildTree();
    // Every action's enabling, from the focused node and the debugger's state.
    void UpdateActions();
    // The menu the tree shows now: popTasks on a task node, else popTree.
    QMenu* CurrentPopup() const;

    // Opens the search dialog on a folder; set by the start-up, since the dialog lies above.
    static std::function<void(const TSearchSettings&)>& SearchInFolderHandler();
    // Opens the new-item wizard in a folder on a category; unset while there is no wizard.
    static std::function<void(const QString& aFolder, const QString& aCategory)>& NewItemHandler();

private:
    class TProjectObserver;
    class TProfileObserver_PathExplorer;

    void OnProjectEvent(TIDEProject* aProject, int aEvent);
    void ExpandMarked(const QModelIndex& aParent);
    void NodeDblClick(const QModelIndex& aIndex, Qt::KeyboardModifiers aModifiers);
    // The node's folder for the shell actions; empty when it has none.
    QString NodeFolder(const ProjectExplorer::TNodeData* aNode) const;
    // The node's own file or folder for the shell actions; empty when it has none.
    QString NodePath(const ProjectExplorer::TNodeData* aNode) const;
    QString TargetFolder() const;
    QString IgnorePattern(const TProjectItemNode* aItem) const;

    void NewFolderExecute();
    void RenameExecute();
    void RemoveExecute();
    void IgnoreExecute();
    void SearchInHereExecute();
    void TaskManageExecute();
    void SetTaskFlag(int aFlag);
    void MoveFile(const QString& aFile, const QString& aTargetFolder);
    void RaiseChangedOnDisk();

    std::unique_ptr<TProjectObserver> fProjectObserver;
    std::unique_ptr<TProfileObserver_PathExplorer> fProfileObserver;
    int fDebuggerToken = -1;
    // The full path of the focused project item, or empty.
    QString fFocusedPath;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxProjectExplorer* tbxProjectExplorer;
