#include "Toolboxes/uTbxTodoList.h"

#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uThemeIcons.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"

#include <QAction>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

TtbxTodolist* tbxTodolist = nullptr;

// ---- Model ------------------------------------------------------------------------------------

bool TTodoListModel::Less(const TTodoItem& aLeft, const TTodoItem& aRight, int aColumn)
{
    if (int c = aLeft.FileName.compare(aRight.FileName, Qt::CaseInsensitive))
        return c < 0;
    if (int c = aLeft.FileName.compare(aRight.FileName, Qt::CaseSensitive))
        return c < 0;
    if (aColumn == colDescription)
        return aLeft.Text.compare(aRight.Text, Qt::CaseInsensitive) < 0;
    if (aColumn == colLine)
        return aLeft.LineNo < aRight.LineNo;
    return false;
}

QString TTodoListModel::DescriptionText(const QString& aText)
{
    const qsizetype cut = aText.indexOf(QLatin1Char('\r'));
    return cut < 0 ? aText : aText.left(cut) + QStringLiteral("...");
}

void TTodoListModel::SetItems(const TTodoItemList& aItems, int aColumn, Qt::SortOrder aOrder)
{
    beginResetModel();
    fItems.assign(aItems.Count() ? &aItems.Item(0) : nullptr,
                  aItems.Count() ? &aItems.Item(0) + aItems.Count() : nullptr);
    std::stable_sort(fItems.begin(), fItems.end(),
                     [aColumn, aOrder](const TTodoItem& aLeft, const TTodoItem& aRight) {
                         return aOrder == Qt::AscendingOrder ? Less(aLeft, aRight, aColumn)
                                                             : Less(aRight, aLeft, aColumn);
                     });
    endResetModel();
}

void TTodoListModel::Repaint()
{
    if (!fItems.empty())
        emit dataChanged(index(0, 0), index(int(fItems.size()) - 1, ColumnCount - 1));
}

const TTodoItem* TTodoListModel::ItemAt(int aRow) const
{
    return aRow >= 0 && aRow < int(fItems.size()) ? &fItems[std::size_t(aRow)] : nullptr;
}

int TTodoListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(fItems.size());
}

int TTodoListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TTodoListModel::data(const QModelIndex& index, int role) const
{
    const TTodoItem* item = ItemAt(index.row());
    if (!item)
        return QVariant();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case colDescription:
            return DescriptionText(item->Text);
        case colFile:
            return item->FileName;
        case colLine:
            return item->LineNo;
        default:
            return QVariant();
        }
    }
    if (role == Qt::FontRole) {
        if (!ProjectService || !ProjectService->ActiveProject())
            return QVariant();
        TBufferPage* buffer = EditorService ? EditorService->ActiveBuffer() : nullptr;
        if (!buffer || !SameFileName(buffer->FileName(), item->FileName))
            return QVariant();
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return QVariant();
}

QVariant TTodoListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case colDescription:
        return QStringLiteral("Description");
    case colFile:
        return QStringLiteral("File");
    case colLine:
        return QStringLiteral("Line");
    default:
        return QVariant();
    }
}

// ---- Window -----------------------------------------------------------------------------------

TtbxTodolist::TtbxTodolist(QWidget* parent)
    : TCustomToolBox(parent), actJumpToSource(new QAction(QStringLiteral("Jump To Source"), this)),
      PopupMenu(new QMenu(this)), fView(new QTreeView(this)), fModel(new TTodoListModel(this)),
      fProgress(new QProgressBar(this))
{
    setObjectName(QStringLiteral("tbxTodolist"));
    setWindowTitle(QStringLiteral("To-do List"));
    // The icon of the main action that shows this window (actViewTodoList).
    setWindowIcon(ThemeIcon(QStringLiteral("view-task")));
    tbxTodolist = this;

    fView->setObjectName(QStringLiteral("TodoListView"));
    fView->setModel(fModel);
    fView->setRootIsDecorated(false);
    fView->setUniformRowHeights(true);
    fView->setAllColumnsShowFocus(true);
    fView->setSelectionBehavior(QAbstractItemView::SelectRows);
    fView->setSelectionMode(QAbstractItemView::SingleSelection);
    fView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fView->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = fView->header();
    // The order is fixed: a click on the header changes nothing.
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(fSortColumn, fSortOrder);
    header->resizeSection(TTodoListModel::colDescription, 320);
    header->resizeSection(TTodoListModel::colFile, 320);
    fProgress->setObjectName(QStringLiteral("ProgressBar"));
    fProgress->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fView, 1);
    layout->addWidget(fProgress);

    actJumpToSource->setObjectName(QStringLiteral("actJumpToSource"));
    actJumpToSource->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Enter in an editor is the editor's.
    actJumpToSource->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actJumpToSource->setEnabled(false);
    addAction(actJumpToSource);
    connect(actJumpToSource, &QAction::triggered, this,
            GuardedSlot("jumping to a to-do entry", [this] { actJumpToSourceExecute(); }));
    connect(fView, &QAbstractItemView::doubleClicked, this,
            GuardedSlot("jumping to a to-do entry", [this] { actJumpToSourceExecute(); }));

    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(actJumpToSource);
    PopupMenu->addSeparator();
    PopupMenu->addAction(actCloseToolbox);
    PopupMenu->addAction(actFocusEditor);
    connect(fView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& aPos) { PopupMenu->popup(fView->viewport()->mapToGlobal(aPos)); });
    const auto update = [this] {
        actJumpToSource->setEnabled(fModel->ItemAt(fView->currentIndex().row()) != nullptr);
    };
    connect(fView->selectionModel(), &QItemSelectionModel::currentChanged, this, update);
    connect(fModel, &QAbstractItemModel::modelReset, this, update);

    if (TodoListService) {
        connect(TodoListService, &TTodoListService::TodolistChanged, this,
                &TtbxTodolist::TodolistChanged);
        connect(TodoListService, &TTodoListService::InvalidateVT, this,
                &TtbxTodolist::InvalidateVT);
    }
    TodolistChanged();
}

TtbxTodolist::~TtbxTodolist()
{
    if (tbxTodolist == this)
        tbxTodolist = nullptr;
}

void TtbxTodolist::TodolistChanged()
{
    const int focused = fView->currentIndex().row();
    fModel->SetItems(TodoListService ? TodoListService->Items() : TTodoItemList(), fSortColumn,
                     fSortOrder);
    if (focused >= 0 && focused < fModel->rowCount())
        fView->setCurrentIndex(fModel->index(focused, 0));
}

void TtbxTodolist::InvalidateVT()
{
    fModel->Repaint();
}

void TtbxTodolist::actJumpToSourceExecute()
{
    const TTodoItem* focused = fModel->ItemAt(fView->currentIndex().row());
    if (!focused || !EditorService)
        return;
    // Opening changes the active file: the list must not be rebuilt under the jump.
    const TTodoItem item = *focused;
    if (TodoListService)
        TodoListService->SetState(TodoListService->State() | tssDontUpdate);
    const auto clear = qScopeGuard([] {
        if (TodoListService)
            TodoListService->SetState(TodoListService->State() & ~TTodoServiceState(tssDontUpdate));
    });
    if (!EditorService->Open(item.FileName, TOpenOptions()))
        return;
    TBufferPage* buffer = EditorService->FindBuffer(item.FileName);
    if (!buffer || !buffer->Memo())
        return;
    buffer->Memo()->GotoXY(item.Offset, item.LineNo, true);
    buffer->Memo()->setFocus();
}
