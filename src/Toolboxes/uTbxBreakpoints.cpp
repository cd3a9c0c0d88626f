/*
 * Shows the debugger's breakpoint list in a sortable tree and edits it in place. Cells are read
 * straight from the list through the row model, and the sort model on top reorders them, so a view
 * row has to be mapped back before it names a breakpoint. The list calls back into the window to
 * reload or repaint. Edits made here write to the breakpoint itself and then go through one
 * refresh that repaints the rows and the editors and sends the breakpoints to the debugger.
 */
#include "Toolboxes/uTbxBreakpoints.h"

#include "Debugger/uBreakPoints.h"
#include "Debugger/uSvcDebugger.h"
#include "Platform/uThemeIcons.h"
#include "Services/uSvcEditor.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

TTbxBreakpoints* TbxBreakpoints = nullptr;

// ---- The rows --------------------------------------------------------------------------------

TBreakpointsModel::TBreakpointsModel(QObject* parent) : QAbstractTableModel(parent) {}

// Checks against the list's present count, not fRowCount, because views may still ask for rows
// that went after the last reset. Callers have to handle nullptr.
TBreakpoint* TBreakpointsModel::BreakpointAt(int aRow) const
{
    if (!fBreakPoints || aRow < 0 || aRow >= fBreakPoints->Count())
        return nullptr;
    return fBreakPoints->GetBreakpoint(aRow);
}

// The count changes only between the begin and end calls, so views never meet a row count they
// were not told about. Views lose their current index here, which is why the window's Reload
// restores it.
void TBreakpointsModel::Reset()
{
    beginResetModel();
    fRowCount = fBreakPoints ? fBreakPoints->Count() : 0;
    endResetModel();
}

// Keeps the row count of the last reset, so it suits changed values but not added or removed
// breakpoints. With no rows there is no last cell to name, hence the check.
void TBreakpointsModel::RepaintRows()
{
    if (fRowCount > 0)
        emit dataChanged(index(0, 0), index(fRowCount - 1, ColumnCount - 1));
}

// Four cases: no count and no condition gives "Always", a count of 3 alone "3 hits", a condition
// alone its own text, and both together "3 hits and if 'x > 1'".
QString TBreakpointsModel::ConditionText(const TBreakpoint& aBreak)
{
    // A count below 1 breaks on every pass, like no count at all.
    const bool counted = aBreak.HitcountToBreak > 0;
    if (aBreak.Condition.isEmpty())
        return counted ? QStringLiteral("%1 hits").arg(aBreak.HitcountToBreak)
                       : QStringLiteral("Always");
    if (!counted)
        return aBreak.Condition;
    // The count is filled in first and the condition last, so a "%1" inside the user's condition
    // stays as typed.
    return QStringLiteral("%1 hits and if '%2'").arg(aBreak.HitcountToBreak).arg(aBreak.Condition);
}

int TBreakpointsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : fRowCount;
}

int TBreakpointsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// A row the list no longer has yields empty cells until the next reset. The file name column
// answers three roles: the check box, the full path as tooltip and the bare file name as text. The
// other columns have text only.
QVariant TBreakpointsModel::data(const QModelIndex& index, int role) const
{
    const TBreakpoint* b = index.isValid() ? BreakpointAt(index.row()) : nullptr;
    if (!b)
        return QVariant();
    if (role == Qt::CheckStateRole && index.column() == colFileName)
        return b->Enabled ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ToolTipRole && index.column() == colFileName)
        return b->FileName;
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case colFileName:
        return QFileInfo(b->FileName).fileName();
    case colLineNo:
        return b->LineNo;
    case colPasses:
        return b->RuntimeHitCount;
    case colCondition:
        return ConditionText(*b);
    default:
        return QVariant();
    }
}

// Writes through to the breakpoint, so there is no second copy of the state to keep in step. Only
// the check box can be edited; anything else returns false and changes nothing.
bool TBreakpointsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TBreakpoint* b = index.isValid() ? BreakpointAt(index.row()) : nullptr;
    if (!b || role != Qt::CheckStateRole || index.column() != colFileName)
        return false;
    // A partially checked value counts as unchecked.
    b->Enabled = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // Comes after the write, since the window's slot repaints the editors and sends the
    // breakpoints with the new state.
    emit BreakpointEnabledChanged(b);
    return true;
}

Qt::ItemFlags TBreakpointsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Without this flag the view would draw the box but ignore clicks on it.
    if (index.isValid() && index.column() == colFileName)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant TBreakpointsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case colFileName:
        return QStringLiteral("Filename");
    case colLineNo:
        return QStringLiteral("Line no");
    case colPasses:
        return QStringLiteral("Total passes");
    case colCondition:
        return QStringLiteral("Condition");
    default:
        return QVariant();
    }
}

bool TBreakpointsSortModel::lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const
{
    auto* model = qobject_cast<TBreakpointsModel*>(sourceModel());
    const TBreakpoint* left = model ? model->BreakpointAt(aLeft.row()) : nullptr;
    const TBreakpoint* right = model ? model->BreakpointAt(aRight.row()) : nullptr;
    // A missing breakpoint comes before a present one, and two missing ones are equal. That keeps
    // the order consistent, which sorting needs, even while the list has shrunk under the model.
    if (!left || !right)
        return left == nullptr && right != nullptr;
    switch (aLeft.column()) {
    case TBreakpointsModel::colFileName:
        return QFileInfo(left->FileName)
                   .fileName()
                   .compare(QFileInfo(right->FileName).fileName(), Qt::CaseInsensitive) < 0;
    case TBreakpointsModel::colLineNo:
        return left->LineNo < right->LineNo;
    case TBreakpointsModel::colPasses:
        return left->RuntimeHitCount < right->RuntimeHitCount;
    case TBreakpointsModel::colCondition:
        // Only the condition string counts: "Always" and "3 hits" both have an empty condition and
        // so compare as equal.
        return left->Condition.compare(right->Condition, Qt::CaseInsensitive) < 0;
    default:
        return false;
    }
}

// ---- The window ------------------------------------------------------------------------------

std::function<bool(TBreakpoint*, int)>& TTbxBreakpoints::PropsDialogHandler()
{
    static std::function<bool(TBreakpoint*, int)> handler;
    return handler;
}

TTbxBreakpoints::TTbxBreakpoints(QWidget* parent)
    : TCustomToolBox(parent), BreakPointsView(new QTreeView(this)),
      Model(new TBreakpointsModel(this)), SortModel(new TBreakpointsSortModel(this)),
      BreakPointsPopupMenu(new QMenu(this)),
      actProperties(new QAction(QStringLiteral("&Properties... (DISABLED IN THIS RELEASE)"), this)),
      actGotoSource(new QAction(QStringLiteral("&Go to Source"), this)),
      actEnabled(new QAction(QStringLiteral("Enabled"), this)),
      actDelete(new QAction(QStringLiteral("Delete"), this)),
      actEnableAll(new QAction(QStringLiteral("&Enable All"), this)),
      actDisableAll(new QAction(QStringLiteral("&Disable All"), this))
{
    setObjectName(QStringLiteral("TbxBreakpoints"));
    setWindowTitle(QStringLiteral("Breakpoints"));
    // The icon of the main action that shows this window (actViewDebugBreakpoints).
    setWindowIcon(ThemeIcon(QStringLiteral("media-record")));
    TbxBreakpoints = this;

    // Without a debugger service the window still works, with an empty list; the methods that use
    // fBreakPoints check it first.
    fBreakPoints = DebuggerService ? DebuggerService->BreakPoints() : nullptr;
    Model->SetBreakPoints(fBreakPoints);
    if (fBreakPoints) {
        // Both callbacks capture this window, so the destructor has to take them back before the
        // list can call them again.
        fBreakPoints->OnReloadView = [this] { Reload(); };
        fBreakPoints->OnRepaintView = [this] { SimpleReload(); };
    }

    SortModel->setSourceModel(Model);
    BreakPointsView->setObjectName(QStringLiteral("BreakPointsView"));
    // The view sees the sort model only. This has to come before the connection to
    // selectionModel() below, because setting a model gives the view a new selection model.
    BreakPointsView->setModel(SortModel);
    BreakPointsView->setRootIsDecorated(false);
    BreakPointsView->setUniformRowHeights(true);
    BreakPointsView->setAllColumnsShowFocus(true);
    BreakPointsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    BreakPointsView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Turns off text editing only; the check boxes still work, as their clicks do not open an
    // editor.
    BreakPointsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BreakPointsView->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = BreakPointsView->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(fSortColumn, fSortDirection);
    SortModel->sort(fSortColumn, fSortDirection);
    // The header's own click flips the indicator its way first; the slot sets the window's.
    connect(header, &QHeaderView::sectionClicked, this, &TTbxBreakpoints::SortByColumn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BreakPointsView);

    struct
    {
        QAction* Action;
        const char* Name;
        QList<QKeySequence> Keys;
    } const actions[] = {
        {actProperties, "actProperties", {}},
        {actGotoSource,
         "actGotoSource",
         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}},
        {actEnabled, "actEnabled", {}},
        {actDelete, "actDelete", {QKeySequence(QKeySequence::Delete)}},
        {actEnableAll, "actEnableAll", {}},
        {actDisableAll, "actDisableAll", {}},
    };
    for (const auto& a : actions) {
        a.Action->setObjectName(QLatin1String(a.Name));
        a.Action->setShortcuts(a.Keys);
        // Enter and Del in an editor are the editor's.
        a.Action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut context refers to the widgets an action was added to, so the action has to
        // belong to the window and not just to the popup menu.
        addAction(a.Action);
    }
    actEnabled->setCheckable(true);
    actProperties->setEnabled(false);
    connect(actProperties, &QAction::triggered, this, &TTbxBreakpoints::actPropertiesExecute);
    connect(actGotoSource, &QAction::triggered, this, &TTbxBreakpoints::actGotoSourceExecute);
    // Uses triggered, not toggled: UpdateActions calls setChecked whenever the focus moves, and
    // that must not count as an edit by the user.
    connect(actEnabled, &QAction::triggered, this, &TTbxBreakpoints::actEnabledExecute);
    connect(actDelete, &QAction::triggered, this, &TTbxBreakpoints::actDeleteExecute);
    connect(actEnableAll, &QAction::triggered, this, [this] { SetAllEnabled(true); });
    connect(actDisableAll, &QAction::triggered, this, [this] { SetAllEnabled(false); });

    BreakPointsPopupMenu->setObjectName(QStringLiteral("BreakPointsPopupMenu"));
    BreakPointsPopupMenu->addAction(actProperties);
    BreakPointsPopupMenu->addSeparator();
    BreakPointsPopupMenu->addAction(actGotoSource);
    BreakPointsPopupMenu->addAction(actEnabled);
    BreakPointsPopupMenu->addAction(actDelete);
    BreakPointsPopupMenu->addSeparator();
    BreakPointsPopupMenu->addAction(actEnableAll);
    BreakPointsPopupMenu->addAction(actDisableAll);
    BreakPointsPopupMenu->addSeparator();
    BreakPointsPopupMenu->addAction(actCloseToolbox);
    BreakPointsPopupMenu->addAction(actFocusEditor);
    // A breakpoint's Enabled can change while the focus stays put, so the menu brings its check
    // mark up to date each time it opens.
    connect(BreakPointsPopupMenu, &QMenu::aboutToShow, this, &TTbxBreakpoints::UpdateActions);
    connect(BreakPointsView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& aPos) {
                BreakPointsPopupMenu->popup(BreakPointsView->viewport()->mapToGlobal(aPos));
            });

    connect(BreakPointsView, &QAbstractItemView::doubleClicked, this,
            [this] { actGotoSourceExecute(); });
    // Remembers the breakpoint and not the row, because the row number means something else after
    // a sort or a reload.
    connect(BreakPointsView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        fFocused = FocusedBreakpoint();
        UpdateActions();
    });
    connect(Model, &TBreakpointsModel::BreakpointEnabledChanged, this, [this] {
        Refresh();
        UpdateActions();
    });

    // Takes the first row count, as SetBreakPoints does not count. It runs last because it uses
    // the view, the sort model and the actions set up above.
    Reload();
}

TTbxBreakpoints::~TTbxBreakpoints()
{
    // A window created later has put its own callbacks on the list and itself in TbxBreakpoints;
    // an older one that goes after it must leave both alone.
    if (fBreakPoints && TbxBreakpoints == this) {
        fBreakPoints->OnReloadView = nullptr;
        fBreakPoints->OnRepaintView = nullptr;
    }
    if (TbxBreakpoints == this)
        TbxBreakpoints = nullptr;
}

void TTbxBreakpoints::Reload()
{
    // The model's reset drops the focus; it is put back on the same breakpoint.
    TBreakpoint* focused = fFocused;
    Model->Reset();
    SortModel->sort(fSortColumn, fSortDirection);
    FocusBreakpoint(focused);
    // A model reset clears the current index without a currentChanged signal, so the actions would
    // keep their old state if no breakpoint got the focus back.
    UpdateActions();
}

void TTbxBreakpoints::SimpleReload()
{
    Model->RepaintRows();
}

// Looks for the same object in the list's order, then maps its row to the sorted view. A null or
// unlisted breakpoint leaves the focus as it is.
void TTbxBreakpoints::FocusBreakpoint(TBreakpoint* aBreak)
{
    if (!aBreak || !fBreakPoints)
        return;
    for (int i = 0; i < Model->rowCount(); ++i)
        if (Model->BreakpointAt(i) == aBreak) {
            const QModelIndex index = SortModel->mapFromSource(Model->index(i, 0));
            BreakPointsView->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
}

// The view's row is a sorted position. With the list's breakpoint 4 sorted to the top, view row 0
// maps back to source row 4.
TBreakpoint* TTbxBreakpoints::FocusedBreakpoint() const
{
    const QModelIndex current = BreakPointsView->currentIndex();
    if (!current.isValid())
        return nullptr;
    return Model->BreakpointAt(SortModel->mapToSource(current).row());
}

void TTbxBreakpoints::UpdateActions()
{
    TBreakpoint* focused = FocusedBreakpoint();
    for (QAction* action : {actEnabled, actGotoSource, actDelete, actProperties})
        action->setEnabled(focused != nullptr);
    actEnabled->setChecked(focused && focused->Enabled);
}

// Starting from file names ascending, a click on that column gives descending, and a click on the
// passes column then gives passes ascending.
void TTbxBreakpoints::SortByColumn(int aColumn)
{
    if (aColumn == fSortColumn)
        fSortDirection =
            fSortDirection == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else {
        fSortColumn = aColumn;
        fSortDirection = Qt::AscendingOrder;
    }
    BreakPointsView->header()->setSortIndicator(fSortColumn, fSortDirection);
    SortModel->sort(fSortColumn, fSortDirection);
}

// The handler's answer is not used: the refresh runs whether or not the dialog was shown. Without
// a handler nothing happens.
void TTbxBreakpoints::ShowPropsDialog(TBreakpoint* aBreak, int aFocusControl)
{
    if (!aBreak || !PropsDialogHandler())
        return;
    PropsDialogHandler()(aBreak, aFocusControl);
    Refresh();
    UpdateActions();
}

// Expects the breakpoints to hold their new values already. The services are checked separately,
// so the debugger still gets the breakpoints when there is no editor service.
void TTbxBreakpoints::Refresh()
{
    SimpleReload();
    if (EditorService)
        EditorService->RepaintAllEditors(QString(), 0);
    if (DebuggerService)
        DebuggerService->SendBreakpoints();
}

// Writes the breakpoints directly instead of through setData, so the debugger is sent the list
// once and not once per row.
void TTbxBreakpoints::SetAllEnabled(bool aEnabled)
{
    if (!fBreakPoints)
        return;
    for (int i = 0; i < fBreakPoints->Count(); ++i)
        fBreakPoints->GetBreakpoint(i)->Enabled = aEnabled;
    Refresh();
    UpdateActions();
}

void TTbxBreakpoints::actPropertiesExecute()
{
    ShowPropsDialog(FocusedBreakpoint(), 0);
}

void TTbxBreakpoints::actGotoSourceExecute()
{
    const TBreakpoint* focused = FocusedBreakpoint();
    if (!focused || !EditorService)
        return;
    // Copies: opening the file may change the list under the breakpoint.
    const QString fileName = focused->FileName;
    const int lineNo = focused->LineNo;
    EditorService->Locate(fileName, lineNo, 0, TLocateOptions(loCenter));
}

// aChecked is the state after the click, which Qt has already flipped, so it is stored as it
// comes.
void TTbxBreakpoints::actEnabledExecute(bool aChecked)
{
    TBreakpoint* focused = FocusedBreakpoint();
    if (!focused)
        return;
    focused->Enabled = aChecked;
    Refresh();
    UpdateActions();
}

void TTbxBreakpoints::actDeleteExecute()
{
    TBreakpoint* focused = FocusedBreakpoint();
    if (!focused || !fBreakPoints)
        return;
    // The row that takes the deleted one's place gets the focus, so Del can go on deleting.
    const int row = BreakPointsView->currentIndex().row();
    // The row was read before this, while the view still had the old rows. The pointer is not used
    // again after the removal.
    fBreakPoints->Remove(focused);
    Reload();
    Refresh();
    const int rows = SortModel->rowCount();
    if (rows > 0)
        BreakPointsView->selectionModel()->setCurrentIndex(
            SortModel->index(std::min(row, rows - 1), 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
