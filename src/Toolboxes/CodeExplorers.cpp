#include "Toolboxes/CodeExplorers.h"

#include "CodeCompletion/PythonParser.h"
#include "Platform/Exception.h"

#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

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

TNodeModel::TNodeModel(QObject* aParent) : QAbstractItemModel(aParent) {}

TNodeModel::~TNodeModel() = default;

void TNodeModel::Reset(std::unique_ptr<TNode> aRoot, const QString& aFileName)
{
    beginResetModel();
    fRoot = std::move(aRoot);
    if (fRoot)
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

// ---- TSimple_CodeExplorer -------------------------------------------------------------------

TSimple_CodeExplorer::TSimple_CodeExplorer(QWidget* AOwner) : TCustom_CodeExplorer(AOwner) {}

TSimple_CodeExplorer::~TSimple_CodeExplorer() = default;

void TSimple_CodeExplorer::Clear()
{
    TCustom_CodeExplorer::Clear();
    fErrorMode = false;
}

void TSimple_CodeExplorer::Load_NS(TModuleNameSpace* aModule)
{
    VELMOR_ASSERT(aModule != nullptr);
    const QString fileName = aModule->FileName();
    auto root = std::make_unique<TNode>();
    fErrorMode = aModule->ErrorList().Count() > 0;
    if (fErrorMode) {
        TNodeList errors;
        const QString caption = QStringLiteral("Parse error: ") + aModule->ErrorList()[0]->Message;
        for (int i = 0; i < aModule->ErrorList().Count(); ++i)
            errors.push_back(MakeNode(caption, -1, ntClass));
        Adopt(*root, {&errors});
    } else {
        TNodeList roots;
        TNode imports = MakeNode(QStringLiteral("Imports"), kImportsHolderImage, ntImportsHolder);
        TNodeList importNodes;
        for (TPythonImport* import : aModule->ImportList())
            importNodes.push_back(MakeNode(import->Name, kImportImage, ntImport));
        SortByText(importNodes);
        Adopt(imports, {&importNodes});

        TNodeList classes;
        for (TPythonNameSpace* cls : aModule->ClassList())
            classes.push_back(ClassNode(cls));
        SortByText(classes);

        TNode functions = MakeNode(QStringLiteral("Module methods"), kModuleMethodHolderImage,
                                   ntModuleMethodHolder);
        TNodeList functionNodes;
        for (TPythonNameSpace* function : aModule->MethodList())
            functionNodes.push_back(
                ScopeNode(function, ntModuleMethod, MethodImage(function->Name)));
        SortByText(functionNodes);
        Adopt(functions, {&functionNodes});

        TNodeList importsHolder;
        importsHolder.push_back(std::move(imports));
        TNodeList functionsHolder;
        functionsHolder.push_back(std::move(functions));
        Adopt(*root, {&importsHolder, &classes, &functionsHolder});
    }
    fModel->Reset(std::move(root), fileName);
    if (!fErrorMode)
        RestoreExpandedNodes();
    ApplyFilters();
}

const QString& TSimple_CodeExplorer::ModuleFileName() const
{
    return fModel->FileName();
}

void TSimple_CodeExplorer::RenameModuleFile(const QString& aFileName)
{
    fModel->SetFileName(aFileName);
}

void TSimple_CodeExplorer::RestoreExpandedNodes()
{
    const std::function<void(const TNode*)> expand = [&](const TNode* aNode) {
        for (const TNode& child : aNode->Children) {
            const TNodeData& data = child.Data;
            bool expanded = false;
            switch (data.NodeType) {
            case ntImportsHolder:
                expanded = fIsImportsHolderExpanded;
                break;
            case ntModuleMethodHolder:
                expanded = true;
                break;
            case ntClass:
                expanded = fExpandedClasses.contains(data.Text, Qt::CaseInsensitive) ||
                           fExpandedClassLineNos.contains(data.LineNo);
                break;
            default:
                break;
            }
            if (expanded)
                setExpanded(fModel->IndexOf(&child), true);
            expand(&child);
        }
    };
    expand(fModel->Root());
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
                fExpandedClasses << data.Text;
                fExpandedClassLineNos << data.LineNo;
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
