#pragma once
// The outline trees of the structure window: a module's imports, classes and functions, or its
// parse error.
#include "Services/uAppOptions.h"

#include <QAbstractItemModel>
#include <QFlags>
#include <QIcon>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TModuleNameSpace;
class TPythonNameSpace;
class TPreparedView;
class TBasePageModel;
class QTimer;

// The project explorer has explorer classes of the same names.
namespace CodeExplorers {

enum TNodeType
{
    ntClass,
    ntClassMethod,
    ntClassAttr,
    ntModuleMethod,
    ntImport,
    ntImportsHolder,
    ntModuleMethodHolder
};

enum TCodeExplorerFilter
{
    cefPrivate = 0x1,
    cefProtected = 0x2,
    cefPublic = 0x4
};
Q_DECLARE_FLAGS(TCodeExplorerFilters, TCodeExplorerFilter)

// Which filter a name falls under: "_x" protected, "__x" private, "__x__", "___x" and names
// shorter than three characters public.
TCodeExplorerFilter VisibilityOf(const QString& aName);
// A docstring as a hint shows it: without prefix letters, the runs of its quote character at
// both ends, and blanks around every line.
QString CleanDocString(const QString& aDocString);
// The image of an index of the explorer's image list (0-6, 8, 12, 20); a null icon for others.
QIcon ExplorerImage(int aIndex);

// The record of a node. Outlines are freed at every re-parse, so a node keeps copies of what its
// caption, hint and jump need rather than pointers into the outline.
// A big outline has tens of thousands of nodes, so a node keeps only what differs between
// nodes: an entity's name is its Text, and its file is the tree's (TNodeModel::FileName).
struct TNodeData
{
    QString Text;
    // As the outline keeps it, UTF-8: only a hint that shows it converts it.
    QByteArray DocString;
    int LineNo = 0;
    int OffSet = 0;
    TNodeType NodeType = ntClass;
    std::int16_t ImageIndex = -1;
    // Text names an entity the hint and the jump refer to; not for holders, imports and errors.
    bool HasEntity = false;
};

class TNodeModel;

class TCustom_CodeExplorer : public QTreeView, public ICodeExplorerTree
{
    Q_OBJECT

public:
    explicit TCustom_CodeExplorer(QWidget* aOwner = nullptr);
    ~TCustom_CodeExplorer() override;

    virtual void Clear();
    void SetFilters(bool aViewPublics, bool aViewProtecteds, bool aViewPrivates);
    TCodeExplorerFilters Filters() const { return fFilters; }

    void SetToggleOnDoubleClick(bool aValue) override;
    void SetShowHorzGridLines(bool aValue) override;
    bool ShowHorzGridLines() const { return fShowHorzGridLines; }

    // nullptr for an invalid index.
    const TNodeData* NodeData(const QModelIndex& aIndex) const;
    // The hint of a node: "name  in  file : line", then the cleaned docstring on its own line;
    // "" for nodes without an entity.
    static QString Hint(const TNodeData& aData, const QString& aFileName);

    TNodeModel* NodeModel() const { return fModel; }

protected:
    void drawRow(QPainter* aPainter, const QStyleOptionViewItem& aOption,
                 const QModelIndex& aIndex) const override;
    // Shows or hides member nodes by the filters.
    void ApplyFilters();

    TNodeModel* fModel;

private:
    TCodeExplorerFilters fFilters = TCodeExplorerFilters(cefPrivate | cefProtected | cefPublic);
    bool fShowHorzGridLines = true;
};

class TOutlineLoad;

class TSimple_CodeExplorer : public TCustom_CodeExplorer
{
    Q_OBJECT

public:
    explicit TSimple_CodeExplorer(QWidget* AOwner = nullptr);
    ~TSimple_CodeExplorer() override;

    void Clear() override;
    // Shows the module or its parse error, now. The rows shown already that the module still
    // has stay, with their expansion; rows come and go one by one, and the top row stays at the
    // top. New class rows unfold as ProcessExpandedNodes or a removed row saw them.
    void Load_NS(TModuleNameSpace* aModule);
    // The same in slices of a few milliseconds run from the event loop, so that a big module
    // never holds up the window: the first slice runs now, and a small module is shown before
    // this returns. aModuleAlive answers whether the module may still be read; the load stops
    // when it says no, and CancelLoad must be called before the module is freed. aPrepared, what
    // PrepareOutlineRows made of the module where it was parsed, spares reading the module: the
    // first tree that loads it takes the rows.
    void BeginLoad(TModuleNameSpace* aModule, std::function<bool()> aModuleAlive = {},
                   const std::shared_ptr<TPreparedView>& aPrepared = {});
    // Stops a load begun and not finished: the rows already changed stay, the rest is left as
    // it was shown.
    void CancelLoad();
    bool IsLoading() const;
    // Remembers the expanded classes and holders, the top node and the scroll offset. An empty
    // tree (cleared already) leaves what was remembered before.
    void ProcessExpandedNodes();

    bool ErrorMode() const { return fErrorMode; }
    // The file of the outline shown; "" while cleared.
    const QString& ModuleFileName() const;
    // The file was renamed: hints and jumps name the new file.
    void RenameModuleFile(const QString& aFileName);

    // The page whose file the tree shows; nullptr for the default tree.
    QPointer<TBasePageModel> Page;

private:
    friend class TOutlineLoad;
    void RunLoadSlice();
    void FinishLoad(bool aErrorMode, bool aShowedOutline, const QPersistentModelIndex& aTop);
    // Unfolds the rows just put in by the expansion remembered.
    void ExpandInserted(const QModelIndex& aParent, int aFirst, int aLast);
    // Remembers what of a row about to go was unfolded.
    void RememberRemoved(const QModelIndex& aParent, int aFirst, int aLast);
    void RestoreTopNode();

    std::unique_ptr<TOutlineLoad> fLoad;
    QTimer* fLoadTimer = nullptr;
    bool fErrorMode = false;
    bool fIsFuncsHolderExpanded = true;
    bool fIsImportsHolderExpanded = false;
    // Case-folded names, and lines, of the classes that were unfolded.
    QSet<QString> fExpandedClasses;
    QSet<int> fExpandedClassLineNos;
    bool fHasTopNodeData = false;
    TNodeData fTopNodeData;
    int fOldOffsetY = 0;
};

// The rows a tree shows for a module, made on the thread that parsed it (an outline cache's view
// preparer), so that a big module's tree is not built on the window's thread.
std::shared_ptr<TPreparedView> PrepareOutlineRows(TModuleNameSpace& aModule);

// The explorer's own model over the copied nodes: changed row by row by the loads, read by the
// view. It always has a root; an empty tree is a root without children.
class TNodeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    struct TNode
    {
        TNodeData Data;
        // Set by Reset.
        TNode* Parent = nullptr;
        int Row = 0;
        // Held in place, without an allocation each: a big module's tree has tens of thousands.
        std::vector<TNode> Children;
        // Of the data and of every child's hash in order: an update skips a subtree whose hash
        // did not change.
        std::size_t Hash = 0;
    };

    explicit TNodeModel(QObject* aParent = nullptr);
    ~TNodeModel() override;

    // Replaces every node and links each to its parent and row; nullptr empties the model.
    void Reset(std::unique_ptr<TNode> aRoot, const QString& aFileName = QString());
    // Makes room for aCount children of aParent, without a signal.
    void Reserve(TNode& aParent, std::size_t aCount);
    // Moves aCount nodes from aFirst in as rows of aParent from aRow, as one insertion.
    void InsertRows(TNode& aParent, int aRow, TNode* aFirst, int aCount);
    void RemoveRows(TNode& aParent, int aRow, int aCount);
    // Takes the fresh node's data; a change of what a row shows is announced.
    void ChangeData(TNode& aNode, const TNode& aFresh);
    // The file of every entity in the tree.
    const QString& FileName() const { return fFileName; }
    void SetFileName(const QString& aFileName) { fFileName = aFileName; }
    bool IsEmpty() const { return !fRoot || fRoot->Children.empty(); }
    TNode* NodeOf(const QModelIndex& aIndex) const;
    QModelIndex IndexOf(const TNode* aNode) const;
    const TNode* Root() const { return fRoot.get(); }

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    TNode* MutableRoot() { return fRoot.get(); }

private:
    static void Link(TNode& aNode);
    // The children's rows, and their children's parents, after the children moved.
    static void Relink(TNode& aParent, int aFrom);

    std::unique_ptr<TNode> fRoot;
    QString fFileName;
};

} // namespace CodeExplorers
