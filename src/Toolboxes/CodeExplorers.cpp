#include "Toolboxes/CodeExplorers.h"

#include "CodeCompletion/PythonParser.h"
#include "CodeCompletion/uNameSpaceCache.h"
#include "Platform/Exception.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace CodeExplorers {

namespace {

using TNode = TNodeModel::TNode;
using TNodeList = std::vector<TNode>;

constexpr int kClassImage = 0;
constexpr int kImportImage = 8;
constexpr int kModuleMethodHolderImage = 12;
constexpr int kImportsHolderImage = 20;

int MethodImage(const QString& aName)
{
    switch (VisibilityOf(aName)) {
    case cefPrivate:
        return 3;
    case cefProtected:
        return 5;
    default:
        return 1;
    }
}

int AttributeImage(const QString& aName)
{
    switch (VisibilityOf(aName)) {
    case cefPrivate:
        return 4;
    case cefProtected:
        return 6;
    default:
        return 2;
    }
}

bool IsQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

TNode MakeNode(const QString& aText, int aImageIndex, TNodeType aType)
{
    TNode node;
    node.Data.Text = aText;
    node.Data.ImageIndex = static_cast<std::int16_t>(aImageIndex);
    node.Data.NodeType = aType;
    return node;
}

void HashNode(TNode& aNode);

// Of the data and the children in order; the children's hashes are made first.
void HashNode(TNode& aNode)
{
    const TNodeData& d = aNode.Data;
    std::size_t h = qHashMulti(0x9e3779b9u, int(d.NodeType), d.Text, d.LineNo, d.OffSet,
                               int(d.ImageIndex), d.HasEntity);
    h ^= qHash(d.DocString) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    for (const TNode& child : aNode.Children)
        h = (h ^ child.Hash) * 0x100000001b3ull;
    aNode.Hash = h;
}

void SetEntity(TNodeData& aData, const TPythonEntity* aEntity)
{
    aData.HasEntity = true;
    aData.LineNo = static_cast<int>(aEntity->LineNo);
    aData.OffSet = aEntity->OffSet;
}

// Classes, and each group of a class's children, are ordered by name ignoring case; the sort is
// stable so that equal names keep the outline's order.
void SortByText(TNodeList& aNodes)
{
    std::stable_sort(aNodes.begin(), aNodes.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.Data.Text, b.Data.Text, Qt::CaseInsensitive) < 0;
    });
}

// The groups' nodes become the parent's children, in order; the model links them to their
// parents once the tree is whole.
void Adopt(TNode& aParent, std::initializer_list<TNodeList*> aGroups)
{
    std::size_t count = aParent.Children.size();
    for (const TNodeList* group : aGroups)
        count += group->size();
    aParent.Children.reserve(count);
    for (TNodeList* group : aGroups) {
        for (TNode& child : *group)
            aParent.Children.push_back(std::move(child));
        group->clear();
    }
}

TNode ScopeNode(TPythonNameSpace* aScope, TNodeType aType, int aImageIndex)
{
    TNode node = MakeNode(aScope->Name, aImageIndex, aType);
    SetEntity(node.Data, aScope);
    node.Data.DocString = aScope->DocStringUtf8();
    HashNode(node);
    return node;
}

TNode ClassNode(TPythonNameSpace* aClass)
{
    auto node = ScopeNode(aClass, ntClass, kClassImage);
    // The attributes as AttributeList finds them, read in place: making an entry object for
    // each would cost more than the whole tree.
    TNodeList attributes;
    const TNameList& names = aClass->Names();
    for (int i = 0; i < names.Count(); ++i) {
        const TPythonEntityKind kind = names.KindAt(i);
        if (kind != etnClassAttribute && kind != etnInstanceAttr)
            continue;
        const QString& name = names.NameAt(i);
        TNode child = MakeNode(name, AttributeImage(name), ntClassAttr);
        child.Data.HasEntity = true;
        child.Data.LineNo = static_cast<int>(names.LineNoAt(i));
        child.Data.OffSet = names.OffSetAt(i);
        HashNode(child);
        attributes.push_back(std::move(child));
    }
    TNodeList methods;
    for (TPythonNameSpace* method : aClass->MethodList())
        methods.push_back(ScopeNode(method, ntClassMethod, MethodImage(method->Name)));
    TNodeList classes;
    for (TPythonNameSpace* nested : aClass->ClassList())
        classes.push_back(ClassNode(nested));
    for (TNodeList* group : {&attributes, &methods, &classes})
        SortByText(*group);
    Adopt(node, {&attributes, &methods, &classes});
    HashNode(node);
    return node;
}

// The explorer's images, drawn here: no Part names the pictures, only their places.
QPixmap DrawImage(int aIndex)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor publicColor(0x2e, 0x9d, 0x4a);
    const QColor protectedColor(0xd8, 0x9b, 0x1c);
    const QColor privateColor(0xc8, 0x3a, 0x32);
    const auto colourOf = [&](int aPublic, int aPrivate) {
        return aIndex == aPublic ? publicColor : aIndex == aPrivate ? privateColor : protectedColor;
    };
    switch (aIndex) {
    case 0: {
        p.setPen(QPen(QColor(0x1f, 0x4e, 0x8c), 1));
        p.setBrush(QColor(0x4a, 0x86, 0xd0));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        p.setPen(QPen(Qt::white, 2));
        p.drawArc(QRectF(5, 4.5, 7, 7), 45 * 16, 270 * 16);
        break;
    }
    case 1:
    case 3:
    case 5: {
        const QColor c = colourOf(1, 3);
        p.setPen(QPen(c.darker(150), 1));
        p.setBrush(c);
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        break;
    }
    case 2:
    case 4:
    case 6: {
        const QColor c = colourOf(2, 4);
        QPainterPath diamond;
        diamond.moveTo(8, 2.5);
        diamond.lineTo(13.5, 8);
        diamond.lineTo(8, 13.5);
        diamond.lineTo(2.5, 8);
        diamond.closeSubpath();
        p.setPen(QPen(c.darker(150), 1));
        p.setBrush(c);
        p.drawPath(diamond);
        break;
    }
    case 8: {
        p.setPen(QPen(QColor(0x6a, 0x3d, 0x9a), 1.5));
        p.setBrush(QColor(0xd9, 0xc8, 0xee));
        p.drawRect(QRectF(5.5, 2.5, 8, 11));
        p.drawLine(QPointF(1.5, 8), QPointF(9, 8));
        p.drawLine(QPointF(6.5, 5.5), QPointF(9, 8));
        p.drawLine(QPointF(6.5, 10.5), QPointF(9, 8));
        break;
    }
    case 12:
    case 20: {
        const QColor c = aIndex == 12 ? publicColor : QColor(0x8a, 0x6a, 0xb8);
        p.setPen(QPen(c.darker(150), 1));
        p.setBrush(c.lighter(140));
        QPainterPath folder;
        folder.moveTo(1.5, 4.5);
        folder.lineTo(6, 4.5);
        folder.lineTo(7.5, 3);
        folder.lineTo(14.5, 3);
        folder.lineTo(14.5, 13.5);
        folder.lineTo(1.5, 13.5);
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    default:
        return QPixmap();
    }
    return pixmap;
}

} // namespace

TCodeExplorerFilter VisibilityOf(const QString& aName)
{
    if (aName.size() < 3 || aName.startsWith(QLatin1String("___")))
        return cefPublic;
    if (aName.startsWith(QLatin1String("__")))
        return aName.endsWith(QLatin1String("__")) ? cefPublic : cefPrivate;
    if (aName.startsWith(u'_'))
        return cefProtected;
    return cefPublic;
}

QString CleanDocString(const QString& aDocString)
{
    QStringView text(aDocString);
    // Prefix letters count only before a quote: a docstring a script set to "run fast" keeps
    // its first letter.
    qsizetype prefix = 0;
    while (prefix < text.size() && QStringLiteral("uUrR").contains(text[prefix]))
        ++prefix;
    if (prefix < text.size() && IsQuote(text[prefix]))
        text = text.mid(prefix);
    if (!text.isEmpty() && IsQuote(text.front())) {
        const QChar quote = text.front();
        while (!text.isEmpty() && text.front() == quote)
            text = text.mid(1);
        while (!text.isEmpty() && text.back() == quote)
            text.chop(1);
    }
    QStringList lines;
    for (QStringView line : text.split(u'\n'))
        lines << line.trimmed().toString();
    return lines.join(u'\n').trimmed();
}

QIcon ExplorerImage(int aIndex)
{
    // Main thread only, as every widget.
    static QHash<int, QIcon> images;
    const auto it = images.constFind(aIndex);
    if (it != images.constEnd())
        return *it;
    const QPixmap pixmap = DrawImage(aIndex);
    const QIcon icon = pixmap.isNull() ? QIcon() : QIcon(pixmap);
    images.insert(aIndex, icon);
    return icon;
}

// ---- TNodeModel -----------------------------------------------------------------------------

TNodeModel::TNodeModel(QObject* aParent)
    : QAbstractItemModel(aParent), fRoot(std::make_unique<TNode>())
{}

TNodeModel::~TNodeModel() = default;

void TNodeModel::Reset(std::unique_ptr<TNode> aRoot, const QString& aFileName)
{
    beginResetModel();
    fRoot = aRoot ? std::move(aRoot) : std::make_unique<TNode>();
    Link(*fRoot);
    fFileName = aFileName;
    endResetModel();
}

void TNodeModel::Link(TNode& aNode)
{
    int row = 0;
    for (TNode& child : aNode.Children) {
        child.Parent = &aNode;
        child.Row = row++;
        Link(child);
    }
}

void TNodeModel::Relink(TNode& aParent, int aFrom)
{
    std::vector<TNode>& children = aParent.Children;
    for (std::size_t i = std::size_t(aFrom); i < children.size(); ++i) {
        TNode& child = children[i];
        child.Parent = &aParent;
        child.Row = int(i);
        // Grandchildren stay where they are: only their parent moved.
        for (TNode& grandChild : child.Children)
            grandChild.Parent = &child;
    }
}

void TNodeModel::Reserve(TNode& aParent, std::size_t aCount)
{
    std::vector<TNode>& children = aParent.Children;
    if (aCount <= children.capacity())
        return;
    // The rows move: indexes kept by the view point at them by address, so every such index
    // goes to the same row in the new place.
    const auto oldBegin = reinterpret_cast<quintptr>(children.data());
    const auto oldEnd = oldBegin + children.size() * sizeof(TNode);
    children.reserve(aCount);
    Relink(aParent, 0);
    const QModelIndexList kept = persistentIndexList();
    for (const QModelIndex& index : kept) {
        const auto at = reinterpret_cast<quintptr>(index.internalPointer());
        if (at >= oldBegin && at < oldEnd)
            changePersistentIndex(
                index, createIndex(index.row(), 0, &children[(at - oldBegin) / sizeof(TNode)]));
    }
}

void TNodeModel::InsertRows(TNode& aParent, int aRow, TNode* aFirst, int aCount)
{
    std::vector<TNode>& children = aParent.Children;
    const std::size_t needed = children.size() + std::size_t(aCount);
    if (needed > children.capacity())
        Reserve(aParent, std::max(needed, children.capacity() * 2));
    beginInsertRows(IndexOf(&aParent), aRow, aRow + aCount - 1);
    children.insert(children.begin() + aRow, std::make_move_iterator(aFirst),
                    std::make_move_iterator(aFirst + aCount));
    Relink(aParent, aRow);
    for (int i = aRow; i < aRow + aCount; ++i)
        Link(children[std::size_t(i)]);
    endInsertRows();
}

void TNodeModel::RemoveRows(TNode& aParent, int aRow, int aCount)
{
    std::vector<TNode>& children = aParent.Children;
    beginRemoveRows(IndexOf(&aParent), aRow, aRow + aCount - 1);
    children.erase(children.begin() + aRow, children.begin() + aRow + aCount);
    Relink(aParent, aRow);
    endRemoveRows();
}

void TNodeModel::ChangeData(TNode& aNode, const TNode& aFresh)
{
    const bool shown =
        aNode.Data.Text != aFresh.Data.Text || aNode.Data.ImageIndex != aFresh.Data.ImageIndex;
    aNode.Data = aFresh.Data;
    aNode.Hash = aFresh.Hash;
    // A line added above moves every entity below it: their hints are read when shown, and the
    // rows themselves look the same, so only a row whose caption or image changed is announced.
    if (shown) {
        const QModelIndex index = IndexOf(&aNode);
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole});
    }
}

TNodeModel::TNode* TNodeModel::NodeOf(const QModelIndex& aIndex) const
{
    if (!aIndex.isValid() || aIndex.model() != this)
        return nullptr;
    return static_cast<TNode*>(aIndex.internalPointer());
}

QModelIndex TNodeModel::IndexOf(const TNode* aNode) const
{
    if (!aNode || aNode == fRoot.get())
        return QModelIndex();
    return createIndex(aNode->Row, 0, const_cast<TNode*>(aNode));
}

QModelIndex TNodeModel::index(int row, int column, const QModelIndex& parent) const
{
    const TNode* owner = parent.isValid() ? NodeOf(parent) : fRoot.get();
    if (!owner || column != 0 || row < 0 || row >= static_cast<int>(owner->Children.size()))
        return QModelIndex();
    return createIndex(row, 0, const_cast<TNode*>(&owner->Children[size_t(row)]));
}

QModelIndex TNodeModel::parent(const QModelIndex& child) const
{
    const TNode* node = NodeOf(child);
    return node ? IndexOf(node->Parent) : QModelIndex();
}

int TNodeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const TNode* owner = parent.isValid() ? NodeOf(parent) : fRoot.get();
    return owner ? static_cast<int>(owner->Children.size()) : 0;
}

int TNodeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TNodeModel::data(const QModelIndex& index, int role) const
{
    const TNode* node = NodeOf(index);
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        // A parse error's message spans lines; a row shows it on one.
        QString text = node->Data.Text;
        if (text.contains(u'\n') || text.contains(u'\r')) {
            text.replace(QLatin1String("\r\n"), QLatin1String(" "));
            text.replace(u'\r', u' ');
            text.replace(u'\n', u' ');
            while (text.endsWith(u' '))
                text.chop(1);
        }
        return text;
    }
    case Qt::DecorationRole:
        return node->Data.ImageIndex >= 0 ? QVariant(ExplorerImage(node->Data.ImageIndex))
                                          : QVariant();
    case Qt::ToolTipRole: {
        const QString hint = TCustom_CodeExplorer::Hint(node->Data, fFileName);
        return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    default:
        return QVariant();
    }
}

// ---- TCustom_CodeExplorer -------------------------------------------------------------------

TCustom_CodeExplorer::TCustom_CodeExplorer(QWidget* aOwner)
    : QTreeView(aOwner), fModel(new TNodeModel(this))
{
    setModel(fModel);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    // The saved offset counts rows, so that it means the same after the rows are rebuilt.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setAnimated(false);
    setAcceptDrops(false);
    setDropIndicatorShown(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

TCustom_CodeExplorer::~TCustom_CodeExplorer() = default;

void TCustom_CodeExplorer::Clear()
{
    fModel->Reset(nullptr);
}

void TCustom_CodeExplorer::SetFilters(bool aViewPublics, bool aViewProtecteds, bool aViewPrivates)
{
    fFilters.setFlag(cefPublic, aViewPublics);
    fFilters.setFlag(cefProtected, aViewProtecteds);
    fFilters.setFlag(cefPrivate, aViewPrivates);
    ApplyFilters();
    viewport()->update();
}

void TCustom_CodeExplorer::ApplyFilters()
{
    const std::function<void(const TNode*)> walk = [&](const TNode* aNode) {
        const QModelIndex parentIndex = fModel->IndexOf(aNode);
        for (const TNode& child : aNode->Children) {
            const TNodeType type = child.Data.NodeType;
            if (type == ntClassMethod || type == ntClassAttr || type == ntModuleMethod)
                setRowHidden(child.Row, parentIndex,
                             !fFilters.testFlag(VisibilityOf(child.Data.Text)));
            walk(&child);
        }
    };
    if (const TNode* root = fModel->Root())
        walk(root);
}

void TCustom_CodeExplorer::SetToggleOnDoubleClick(bool aValue)
{
    setExpandsOnDoubleClick(aValue);
}

void TCustom_CodeExplorer::SetShowHorzGridLines(bool aValue)
{
    fShowHorzGridLines = aValue;
    viewport()->update();
}

const TNodeData* TCustom_CodeExplorer::NodeData(const QModelIndex& aIndex) const
{
    const TNode* node = fModel->NodeOf(aIndex);
    return node ? &node->Data : nullptr;
}

QString TCustom_CodeExplorer::Hint(const TNodeData& aData, const QString& aFileName)
{
    if (!aData.HasEntity)
        return QString();
    switch (aData.NodeType) {
    case ntClass:
    case ntClassMethod:
    case ntClassAttr:
    case ntModuleMethod:
        break;
    default:
        return QString();
    }
    QString hint =
        QStringLiteral("%1  in  %2 : %3").arg(aData.Text, aFileName, QString::number(aData.LineNo));
    if (!aData.DocString.isEmpty())
        hint += u'\n' + CleanDocString(QString::fromUtf8(aData.DocString));
    return hint;
}

void TCustom_CodeExplorer::drawRow(QPainter* aPainter, const QStyleOptionViewItem& aOption,
                                   const QModelIndex& aIndex) const
{
    QTreeView::drawRow(aPainter, aOption, aIndex);
    if (!fShowHorzGridLines)
        return;
    const QColor line = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &aOption, this)));
    aPainter->save();
    aPainter->setPen(line.isValid() && line.alpha() > 0 ? line : palette().color(QPalette::Mid));
    const int y = aOption.rect.bottom();
    aPainter->drawLine(0, y, viewport()->width(), y);
    aPainter->restore();
}

// ---- Loading an outline ---------------------------------------------------------------------

namespace {

// Where a node's group sorts among its siblings: "Imports", then a class's attributes, its
// methods, the classes (and every other kind), and "Module methods" last.
int Rank(TNodeType aType)
{
    switch (aType) {
    case ntImportsHolder:
        return 0;
    case ntClassAttr:
        return 1;
    case ntClassMethod:
        return 2;
    case ntModuleMethodHolder:
        return 4;
    default:
        return 3;
    }
}

bool Same(const TNode& a, const TNode& b)
{
    return a.Data.NodeType == b.Data.NodeType && a.Data.Text == b.Data.Text;
}

// The entity at the same place under another name: renamed where it stands.
bool Renamed(const TNode& a, const TNode& b)
{
    return a.Data.NodeType == b.Data.NodeType && a.Data.HasEntity && b.Data.HasEntity &&
           a.Data.LineNo == b.Data.LineNo && a.Data.OffSet == b.Data.OffSet;
}

bool SortsBefore(const TNode& a, const TNode& b)
{
    const int ra = Rank(a.Data.NodeType);
    const int rb = Rank(b.Data.NodeType);
    if (ra != rb)
        return ra < rb;
    const int c = QString::compare(a.Data.Text, b.Data.Text, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.Data.Text < b.Data.Text;
}

// A slice stops once it has run this long, between two steps of a few microseconds each.
constexpr qint64 kSliceNs = 3'000'000;
// Between two slices the window's thread leaves the processor this long: on a busy machine the
// window system and the rest get it then, and a key typed meanwhile shows at once.
constexpr int kSliceBreathMs = 1;
// Module-level entries and scopes of a module loaded at once rather than in slices.
constexpr int kLoadAtOnce = 400;
// Module-level entries a slice sorts itself; more go to a pool thread.
constexpr std::size_t kSortHere = 2000;
// Rows inserted or removed at once: a step over a whole big module would outlast a slice.
constexpr int kMaxRowsPerStep = 256;

// Reads a module into the rows a tree shows it by: in steps on the main thread, or at once on any
// thread that alone sees the module.
class TRowsBuild
{
public:
    explicit TRowsBuild(TModuleNameSpace* aModule) : fModule(aModule) {}

    // Works until the rows are whole (true), or until aOvertime says the time is up or the sort
    // runs on its thread (false). Without a limit the big sort runs here too.
    template <typename F> bool Run(const F& aOvertime, bool aUnlimited)
    {
        while (fPhase != TPhase::Done)
            if (!Step(aOvertime, aUnlimited))
                return false;
        return true;
    }

    bool ErrorMode() const { return fErrorMode; }
    TNode TakeRows() { return std::move(fFresh); }

private:
    enum class TPhase
    {
        Start,
        Imports,
        Scopes,
        Sort,
        WaitForSort,
        Done
    };

    // The sort of a big module's lists, run on a pool thread: the nodes are the load's own, and
    // a load dropped meanwhile leaves them to the thread, which frees them.
    struct TSortJob
    {
        TNodeList Imports;
        TNodeList Classes;
        TNodeList Functions;
        TNode Root;
        std::atomic<bool> Done{false};

        void Run()
        {
            SortByText(Imports);
            SortByText(Classes);
            SortByText(Functions);
            TNode imports =
                MakeNode(QStringLiteral("Imports"), kImportsHolderImage, ntImportsHolder);
            Adopt(imports, {&Imports});
            HashNode(imports);
            TNode functions = MakeNode(QStringLiteral("Module methods"), kModuleMethodHolderImage,
                                       ntModuleMethodHolder);
            Adopt(functions, {&Functions});
            HashNode(functions);
            TNodeList first;
            first.push_back(std::move(imports));
            TNodeList last;
            last.push_back(std::move(functions));
            Adopt(Root, {&first, &Classes, &last});
            Done.store(true, std::memory_order_release);
        }
    };

    // One step of reading the module; false when the time is up or the sort is still running.
    template <typename F> bool Step(const F& aOvertime, bool aUnlimited)
    {
        switch (fPhase) {
        case TPhase::Start:
            fErrorMode = fModule->ErrorList().Count() > 0;
            if (fErrorMode) {
                const QString caption =
                    QStringLiteral("Parse error: ") + fModule->ErrorList()[0]->Message;
                for (int i = 0; i < fModule->ErrorList().Count(); ++i) {
                    TNode node = MakeNode(caption, -1, ntClass);
                    HashNode(node);
                    fFresh.Children.push_back(std::move(node));
                }
                fPhase = TPhase::Done;
                return true;
            }
            // Room for every list at once: a big list grown step by step moves, and the memory
            // each move takes is new to the process, which costs more than the move.
            fJob->Imports.reserve(std::size_t(fModule->Names().Count()));
            fJob->Classes.reserve(std::size_t(fModule->SubNamespaces().Count()));
            fJob->Functions.reserve(std::size_t(fModule->SubNamespaces().Count()));
            fPhase = TPhase::Imports;
            return true;
        case TPhase::Imports: {
            // Read in place: the module's lists of imports and scopes are made on first read,
            // at once, which for a big module would take longer than a slice.
            const TNameList& names = fModule->Names();
            while (fNext < names.Count()) {
                const int i = fNext++;
                if (names.KindAt(i) == etnImport) {
                    TNode node = MakeNode(names.NameAt(i), kImportImage, ntImport);
                    HashNode(node);
                    fJob->Imports.push_back(std::move(node));
                }
                if ((fNext & 255) == 0 && aOvertime())
                    return false;
            }
            fNext = 0;
            fPhase = TPhase::Scopes;
            return true;
        }
        case TPhase::Scopes: {
            const TNameSpaceList& scopes = fModule->SubNamespaces();
            while (fNext < scopes.Count()) {
                TPythonNameSpace* scope = scopes[fNext++];
                const bool isClass = scope->Kind == etsClass;
                if (isClass) {
                    fJob->Classes.push_back(ClassNode(scope));
                } else if (scope->Kind == etsMethod) {
                    fJob->Functions.push_back(
                        ScopeNode(scope, ntModuleMethod, MethodImage(scope->Name)));
                }
                if ((isClass || (fNext & 15) == 0) && aOvertime())
                    return false;
            }
            fPhase = TPhase::Sort;
            return true;
        }
        case TPhase::Sort:
            // A small module is sorted at once, so that it shows without a turn of the loop.
            if (aUnlimited ||
                fJob->Imports.size() + fJob->Classes.size() + fJob->Functions.size() < kSortHere) {
                fJob->Run();
            } else {
                fPhase = TPhase::WaitForSort;
                // A thread of its own, below the window's thread: a dropped load leaves the
                // job to it, and nothing waits for it.
                std::thread([job = fJob] {
                    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
                    job->Run();
                }).detach();
                return false;
            }
            [[fallthrough]];
        case TPhase::WaitForSort:
            if (!fJob->Done.load(std::memory_order_acquire))
                return false;
            fFresh = std::move(fJob->Root);
            fJob.reset();
            fPhase = TPhase::Done;
            return true;
        case TPhase::Done:
            return true;
        }
        return true;
    }

    TModuleNameSpace* const fModule;
    TPhase fPhase = TPhase::Start;
    bool fErrorMode = false;
    int fNext = 0;
    std::shared_ptr<TSortJob> fJob = std::make_shared<TSortJob>();
    TNode fFresh;
};

} // namespace

// The rows of an outline, made where it was parsed.
class TPreparedRows : public TPreparedView
{
public:
    TNode Rows;
    bool ErrorMode = false;
    // Taken by the first tree that loads them; another tree of the file reads the outline.
    bool Taken = false;
};

std::shared_ptr<TPreparedView> PrepareOutlineRows(TModuleNameSpace& aModule)
{
    auto prepared = std::make_shared<TPreparedRows>();
    TRowsBuild build(&aModule);
    build.Run([] { return false; }, true);
    prepared->ErrorMode = build.ErrorMode();
    prepared->Rows = build.TakeRows();
    return prepared;
}

// Makes the rows of a new outline, or takes them made already, and then changes the shown tree
// into them row by row. The first part reads the module; the second only the fresh rows and the
// shown ones.
class TOutlineLoad
{
public:
    TOutlineLoad(TSimple_CodeExplorer& aTree, TModuleNameSpace* aModule,
                 std::function<bool()> aModuleAlive)
        : fTree(aTree), fModel(*aTree.fModel), fFileName(aModule->FileName()),
          fModuleAlive(std::move(aModuleAlive)), fBuild(std::make_unique<TRowsBuild>(aModule))
    {}
    // With the rows the module's parse made: the module itself is not read.
    TOutlineLoad(TSimple_CodeExplorer& aTree, TModuleNameSpace* aModule, TPreparedRows& aRows)
        : fTree(aTree), fModel(*aTree.fModel), fFileName(aModule->FileName()),
          fErrorMode(aRows.ErrorMode), fFresh(std::move(aRows.Rows))
    {
        aRows.Taken = true;
    }

    enum class TResult
    {
        More,
        Done,
        ModuleGone
    };

    // Works until done, or until aBudgetNs of aClock have gone (never for a negative budget).
    TResult Run(const QElapsedTimer& aClock, qint64 aBudgetNs)
    {
        const auto overtime = [&] { return aBudgetNs >= 0 && aClock.nsecsElapsed() > aBudgetNs; };
        if (!fDiffing) {
            if (fBuild) {
                if (fModuleAlive && !fModuleAlive())
                    return TResult::ModuleGone;
                if (!fBuild->Run(overtime, aBudgetNs < 0))
                    return TResult::More;
                fErrorMode = fBuild->ErrorMode();
                fFresh = fBuild->TakeRows();
                fBuild.reset();
            }
            StartDiff();
        }
        return Diff(overtime) ? TResult::Done : TResult::More;
    }

    bool ErrorMode() const { return fErrorMode; }
    bool ShowedOutline() const { return fShowedOutline; }
    bool AnyRowsMoved() const { return fAnyRowsMoved; }
    const QPersistentModelIndex& Top() const { return fTop; }
    bool Diffing() const { return fDiffing; }
    // The rows made for the outline: the shown tree has taken what it needed from them.
    TNode TakeFresh() { return std::move(fFresh); }

private:
    struct TFrame
    {
        TNode* Live;
        TNode* Fresh;
        int K;
        int J;
    };

    enum class TStep
    {
        Match,
        Rename,
        Remove,
        Insert
    };

    void StartDiff()
    {
        fDiffing = true;
        fShowedOutline = !fTree.fErrorMode && !fModel.IsEmpty();
        if (fShowedOutline) {
            // What the rows about to go show unfolded is what the new ones unfold by.
            fTree.fExpandedClasses.clear();
            fTree.fExpandedClassLineNos.clear();
            fTop = fTree.indexAt(QPoint(0, 0));
            // For an outline that comes back after a parse error.
            fTree.fHasTopNodeData = fTop.isValid();
            if (const TNodeData* data = fTree.NodeData(fTop))
                fTree.fTopNodeData = *data;
            fTree.fOldOffsetY = fTree.verticalScrollBar()->value();
        }
        fModel.SetFileName(fFileName);
        fStack.push_back({fModel.MutableRoot(), &fFresh, 0, 0});
    }

    static TStep Decide(const std::vector<TNode>& aLive, int aK, const std::vector<TNode>& aFresh,
                        int aJ)
    {
        const TNode& a = aLive[std::size_t(aK)];
        const TNode& b = aFresh[std::size_t(aJ)];
        if (Same(a, b))
            return TStep::Match;
        // One row gone or come: the rows after it still pair up.
        if (std::size_t(aK) + 1 < aLive.size() && Same(aLive[std::size_t(aK) + 1], b))
            return TStep::Remove;
        if (std::size_t(aJ) + 1 < aFresh.size() && Same(a, aFresh[std::size_t(aJ) + 1]))
            return TStep::Insert;
        if (Renamed(a, b))
            return TStep::Rename;
        return SortsBefore(a, b) ? TStep::Remove : TStep::Insert;
    }

    // Pairs the shown rows with the fresh ones, in order; false when the time is up.
    template <typename F> bool Diff(const F& aOvertime)
    {
        int steps = 0;
        while (!fStack.empty()) {
            // A pairing step is a few comparisons; rows put in or taken out cost far more, so
            // the time is looked at after each of those.
            if ((fRowsMoved || (++steps & 15) == 0) && aOvertime())
                return false;
            fRowsMoved = false;
            TFrame& f = fStack.back();
            std::vector<TNode>& live = f.Live->Children;
            std::vector<TNode>& fresh = f.Fresh->Children;
            const int liveCount = int(live.size());
            const int freshCount = int(fresh.size());
            if (f.K >= liveCount && f.J >= freshCount) {
                fStack.pop_back();
                continue;
            }
            const QModelIndex parent = fModel.IndexOf(f.Live);
            if (f.J >= freshCount) {
                const int count = std::min(liveCount - f.K, kMaxRowsPerStep);
                fTree.RememberRemoved(parent, f.K, f.K + count - 1);
                fModel.RemoveRows(*f.Live, f.K, count);
                fRowsMoved = true;
                fAnyRowsMoved = true;
                continue;
            }
            if (f.K >= liveCount) {
                Insert(f, parent, std::min(freshCount - f.J, kMaxRowsPerStep));
                continue;
            }
            const TStep step = Decide(live, f.K, fresh, f.J);
            if (step == TStep::Remove) {
                int count = 1;
                while (count < kMaxRowsPerStep && f.K + count < liveCount &&
                       Decide(live, f.K + count, fresh, f.J) == TStep::Remove)
                    ++count;
                fTree.RememberRemoved(parent, f.K, f.K + count - 1);
                fModel.RemoveRows(*f.Live, f.K, count);
                fRowsMoved = true;
                fAnyRowsMoved = true;
                continue;
            }
            if (step == TStep::Insert) {
                int count = 1;
                while (count < kMaxRowsPerStep && f.J + count < freshCount &&
                       Decide(live, f.K, fresh, f.J + count) == TStep::Insert)
                    ++count;
                Insert(f, parent, count);
                continue;
            }
            TNode& liveNode = live[std::size_t(f.K)];
            TNode& freshNode = fresh[std::size_t(f.J)];
            ++f.K;
            ++f.J;
            if (liveNode.Hash == freshNode.Hash && step == TStep::Match)
                continue;
            fModel.ChangeData(liveNode, freshNode);
            if (!liveNode.Children.empty() || !freshNode.Children.empty())
                fStack.push_back({&liveNode, &freshNode, 0, 0});
        }
        return true;
    }

    void Insert(TFrame& f, const QModelIndex& aParent, int aCount)
    {
        // Room for every row still to come, at once (see the lists above).
        std::vector<TNode>& live = f.Live->Children;
        const std::size_t room = live.size() + (f.Fresh->Children.size() - std::size_t(f.J));
        if (room > live.capacity())
            fModel.Reserve(*f.Live, room);
        fModel.InsertRows(*f.Live, f.K, &f.Fresh->Children[std::size_t(f.J)], aCount);
        fTree.ExpandInserted(aParent, f.K, f.K + aCount - 1);
        f.K += aCount;
        f.J += aCount;
        fRowsMoved = true;
        fAnyRowsMoved = true;
    }

    TSimple_CodeExplorer& fTree;
    TNodeModel& fModel;
    const QString fFileName;
    const std::function<bool()> fModuleAlive;
    std::unique_ptr<TRowsBuild> fBuild;
    bool fDiffing = false;
    bool fErrorMode = false;
    TNode fFresh;
    bool fShowedOutline = false;
    QPersistentModelIndex fTop;
    std::vector<TFrame> fStack;
    bool fRowsMoved = false;
    bool fAnyRowsMoved = false;
};

// ---- TSimple_CodeExplorer -------------------------------------------------------------------

TSimple_CodeExplorer::TSimple_CodeExplorer(QWidget* AOwner)
    : TCustom_CodeExplorer(AOwner), fLoadTimer(new QTimer(this))
{
    fLoadTimer->setSingleShot(true);
    fLoadTimer->setTimerType(Qt::PreciseTimer);
    fLoadTimer->setInterval(kSliceBreathMs);
    connect(fLoadTimer, &QTimer::timeout, this, [this] { RunLoadSlice(); });
}

TSimple_CodeExplorer::~TSimple_CodeExplorer()
{
    CancelLoad();
}

void TSimple_CodeExplorer::Clear()
{
    CancelLoad();
    TCustom_CodeExplorer::Clear();
    fErrorMode = false;
}

void TSimple_CodeExplorer::Load_NS(TModuleNameSpace* aModule)
{
    VELMOR_ASSERT(aModule != nullptr);
    CancelLoad();
    TOutlineLoad load(*this, aModule, {});
    QElapsedTimer clock;
    clock.start();
    load.Run(clock, -1);
    FinishLoad(load.ErrorMode(), load.ShowedOutline(),
               load.AnyRowsMoved() ? load.Top() : QPersistentModelIndex());
}

void TSimple_CodeExplorer::BeginLoad(TModuleNameSpace* aModule, std::function<bool()> aModuleAlive,
                                     const std::shared_ptr<TPreparedView>& aPrepared)
{
    VELMOR_ASSERT(aModule != nullptr);
    // A small module is shown at once, however busy the machine is.
    if (aModule->Names().Count() + aModule->SubNamespaces().Count() < kLoadAtOnce) {
        Load_NS(aModule);
        return;
    }
    CancelLoad();
    auto* rows = dynamic_cast<TPreparedRows*>(aPrepared.get());
    if (rows && !rows->Taken)
        fLoad = std::make_unique<TOutlineLoad>(*this, aModule, *rows);
    else
        fLoad = std::make_unique<TOutlineLoad>(*this, aModule, std::move(aModuleAlive));
    RunLoadSlice();
}

void TSimple_CodeExplorer::CancelLoad()
{
    if (!fLoad)
        return;
    fLoadTimer->stop();
    fLoad.reset();
    setUpdatesEnabled(true);
}

bool TSimple_CodeExplorer::IsLoading() const
{
    return fLoad != nullptr;
}

void TSimple_CodeExplorer::RunLoadSlice()
{
    if (!fLoad)
        return;
    QElapsedTimer clock;
    clock.start();
    switch (fLoad->Run(clock, kSliceNs)) {
    case TOutlineLoad::TResult::ModuleGone:
        CancelLoad();
        return;
    case TOutlineLoad::TResult::More:
        // Rows half changed are not shown: the tree keeps its last picture until the end.
        if (fLoad->Diffing() && updatesEnabled())
            setUpdatesEnabled(false);
        // The sort on its thread is waited for without spinning.
        fLoadTimer->start(kSliceBreathMs);
        return;
    case TOutlineLoad::TResult::Done: {
        const std::unique_ptr<TOutlineLoad> load = std::move(fLoad);
        FinishLoad(load->ErrorMode(), load->ShowedOutline(),
                   load->AnyRowsMoved() ? load->Top() : QPersistentModelIndex());
        setUpdatesEnabled(true);
        // The fresh rows of a big module are many small blocks of memory: a thread below the
        // window's frees them (their texts shared with the shown rows count their users
        // atomically).
        std::thread([fresh = load->TakeFresh()]() mutable {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
            fresh = TNode();
        }).detach();
        return;
    }
    }
}

void TSimple_CodeExplorer::FinishLoad(bool aErrorMode, bool aShowedOutline,
                                      const QPersistentModelIndex& aTop)
{
    fErrorMode = aErrorMode;
    if (aErrorMode)
        return;
    if (aShowedOutline) {
        // Rows above it came or went: the row that was at the top goes there again. (Without a
        // row come or gone there is no top given, and no layout to wait for.)
        if (aTop.isValid()) {
            executeDelayedItemsLayout();
            if (visualRect(aTop).top() != 0)
                scrollTo(aTop, QAbstractItemView::PositionAtTop);
        }
        return;
    }
    RestoreTopNode();
}

void TSimple_CodeExplorer::ExpandInserted(const QModelIndex& aParent, int aFirst, int aLast)
{
    const bool filtered = Filters() != TCodeExplorerFilters(cefPrivate | cefProtected | cefPublic);
    const std::function<void(const TNode&)> walk = [&](const TNode& aNode) {
        if (filtered) {
            const TNodeType type = aNode.Data.NodeType;
            if (type == ntClassMethod || type == ntClassAttr || type == ntModuleMethod)
                setRowHidden(aNode.Row, fModel->IndexOf(aNode.Parent),
                             !Filters().testFlag(VisibilityOf(aNode.Data.Text)));
        }
        const TNodeData& data = aNode.Data;
        // A holder keeps its state while empty, for the rows it gets later.
        const bool holder =
            data.NodeType == ntImportsHolder || data.NodeType == ntModuleMethodHolder;
        if (aNode.Children.empty() && !holder)
            return;
        bool expanded = false;
        switch (data.NodeType) {
        case ntImportsHolder:
            expanded = fIsImportsHolderExpanded;
            break;
        case ntModuleMethodHolder:
            expanded = true;
            break;
        case ntClass:
            expanded = data.HasEntity && (fExpandedClasses.contains(data.Text.toCaseFolded()) ||
                                          fExpandedClassLineNos.contains(data.LineNo));
            break;
        default:
            break;
        }
        if (expanded)
            setExpanded(fModel->IndexOf(&aNode), true);
        for (const TNode& child : aNode.Children)
            walk(child);
    };
    const TNode* parent = fModel->NodeOf(aParent);
    if (!parent)
        parent = fModel->Root();
    for (int row = aFirst; row <= aLast; ++row)
        walk(parent->Children[std::size_t(row)]);
}

void TSimple_CodeExplorer::RememberRemoved(const QModelIndex& aParent, int aFirst, int aLast)
{
    const std::function<void(const TNode&)> walk = [&](const TNode& aNode) {
        if (aNode.Children.empty())
            return;
        const TNodeData& data = aNode.Data;
        const bool expanded = isExpanded(fModel->IndexOf(&aNode));
        if (data.NodeType == ntClass && data.HasEntity && expanded) {
            fExpandedClasses.insert(data.Text.toCaseFolded());
            fExpandedClassLineNos.insert(data.LineNo);
        } else if (data.NodeType == ntImportsHolder) {
            fIsImportsHolderExpanded = expanded;
        } else if (data.NodeType == ntModuleMethodHolder) {
            fIsFuncsHolderExpanded = expanded;
        }
        for (const TNode& child : aNode.Children)
            walk(child);
    };
    const TNode* parent = fModel->NodeOf(aParent);
    if (!parent)
        parent = fModel->Root();
    for (int row = aFirst; row <= aLast; ++row)
        walk(parent->Children[std::size_t(row)]);
}

const QString& TSimple_CodeExplorer::ModuleFileName() const
{
    return fModel->FileName();
}

void TSimple_CodeExplorer::RenameModuleFile(const QString& aFileName)
{
    fModel->SetFileName(aFileName);
}

void TSimple_CodeExplorer::RestoreTopNode()
{
    // The scroll bar's range follows the new rows only once they are laid out.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(fOldOffsetY);
    if (!fHasTopNodeData)
        return;
    fHasTopNodeData = false;
    // Rows above may have come or gone: the node that was at the top goes there again. Captions
    // repeat ("__init__" in every class), so the shown row nearest the old offset is taken; a
    // folded node is never unfolded for it.
    const TNode* best = nullptr;
    int bestDistance = std::numeric_limits<int>::max();
    int row = 0;
    const std::function<void(const TNode*)> find = [&](const TNode* aNode) {
        for (const TNode& child : aNode->Children) {
            if (child.Data.NodeType == fTopNodeData.NodeType &&
                child.Data.Text == fTopNodeData.Text &&
                std::abs(row - fOldOffsetY) < bestDistance) {
                best = &child;
                bestDistance = std::abs(row - fOldOffsetY);
            }
            ++row;
            if (!child.Children.empty() && isExpanded(fModel->IndexOf(&child)))
                find(&child);
        }
    };
    find(fModel->Root());
    if (best && bestDistance != 0)
        scrollTo(fModel->IndexOf(best), QAbstractItemView::PositionAtTop);
}

void TSimple_CodeExplorer::ProcessExpandedNodes()
{
    // A cleared tree or a parse error shows no classes: what the last good outline showed stays
    // remembered, so that a typing slip does not fold the tree.
    if (fModel->IsEmpty() || fErrorMode)
        return;
    fExpandedClasses.clear();
    fExpandedClassLineNos.clear();
    const std::function<void(const TNode*)> walk = [&](const TNode* aNode) {
        for (const TNode& child : aNode->Children) {
            // Only a node with children unfolds; asking the view costs a look-up per node.
            if (child.Children.empty())
                continue;
            const TNodeData& data = child.Data;
            const bool expanded = isExpanded(fModel->IndexOf(&child));
            if (data.NodeType == ntClass && data.HasEntity && expanded) {
                fExpandedClasses.insert(data.Text.toCaseFolded());
                fExpandedClassLineNos.insert(data.LineNo);
            } else if (data.NodeType == ntImportsHolder) {
                fIsImportsHolderExpanded = expanded;
            } else if (data.NodeType == ntModuleMethodHolder) {
                fIsFuncsHolderExpanded = expanded;
            }
            walk(&child);
        }
    };
    walk(fModel->Root());
    const QModelIndex top = indexAt(QPoint(0, 0));
    fHasTopNodeData = top.isValid();
    if (const TNodeData* data = NodeData(top))
        fTopNodeData = *data;
    fOldOffsetY = verticalScrollBar()->value();
}

} // namespace CodeExplorers
