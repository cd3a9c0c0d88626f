/*
 * Shows the to-do service's entries in a table, sorted by file first, with a notice above and a
 * scan state line below. The service's signals drive the window: a full change rebuilds the model,
 * appended entries are merged in step by step, and removed files take their rows with them. The
 * model keeps its own copies in fStore; fOrder and fPending hold indexes into it, for the rows
 * shown and for those still waiting. fTaken counts the service entries taken over, and an append
 * that doesn't start there forces a rebuild. Jumping to an entry holds back service updates while
 * the file opens.
 */
#include "Toolboxes/uTbxTodoList.h"

#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uThemeIcons.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"

#include <QAction>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <utility>

TtbxTodolist* tbxTodolist = nullptr;

// ---- Model ------------------------------------------------------------------------------------

bool TTodoListModel::Less(const TTodoItem& aLeft, const TTodoItem& aRight, int aColumn)
{
    // The file is the first key whatever the column, so the entries of one file stay together.
    // Names that differ only in case, such as "A.py" and "a.py", are told apart by the second
    // comparison and don't mix.
    if (int c = aLeft.FileName.compare(aRight.FileName, Qt::CaseInsensitive))
        return c < 0;
    if (int c = aLeft.FileName.compare(aRight.FileName, Qt::CaseSensitive))
        return c < 0;
    if (aColumn == colDescription)
        return aLeft.Text.compare(aRight.Text, Qt::CaseInsensitive) < 0;
    if (aColumn == colLine)
        return aLeft.LineNo < aRight.LineNo;
    // Sorting by file leaves entries of the same file equal; the stable sorts then keep them in
    // the service's order.
    return false;
}

QString TTodoListModel::DescriptionText(const QString& aText)
{
    // Only the first line is shown: "fix this\rand that" becomes "fix this...". The cut is made at
    // a carriage return, so a text with a bare line feed is left whole.
    const qsizetype cut = aText.indexOf(QLatin1Char('\r'));
    return cut < 0 ? aText : aText.left(cut) + QStringLiteral("...");
}

void TTodoListModel::Store(const TTodoItemList& aItems, int aFrom, int aTo)
{
    for (int i = std::max(0, aFrom); i < aTo; ++i) {
        const TTodoItem& item = aItems.Item(i);
        // Each distinct name is folded once and the result shared by its rows, as a file often has
        // many entries.
        auto folded = fFolded.constFind(item.FileName);
        if (folded == fFolded.constEnd())
            folded = fFolded.insert(item.FileName, item.FileName.toCaseFolded());
        fStore.push_back(TRow{*folded, item});
    }
}

// Must stay a strict ordering with the file as first key: the binary searches in InsertPending and
// RowsOf depend on it.
bool TTodoListModel::RowLess(const TRow& aLeft, const TRow& aRight, int aColumn)
{
    // Less's order, with the case-folded names compared ordinally: the same order, without
    // folding two long paths at every comparison.
    if (int c = aLeft.Folded.compare(aRight.Folded))
        return c < 0;
    if (int c = aLeft.Item.FileName.compare(aRight.Item.FileName))
        return c < 0;
    if (aColumn == colDescription)
        return aLeft.Item.Text.compare(aRight.Item.Text, Qt::CaseInsensitive) < 0;
    if (aColumn == colLine)
        return aLeft.Item.LineNo < aRight.Item.LineNo;
    return false;
}

void TTodoListModel::SetItems(const TTodoItemList& aItems, int aColumn, Qt::SortOrder aOrder)
{
    beginResetModel();
    // Everything that refers to the old store goes with it, the waiting rows too. A step already
    // queued by InsertPending does no harm: it finds either nothing waiting or rows of the new
    // store.
    fFolded.clear();
    fStore.clear();
    fPending.clear();
    fPendingNext = 0;
    fColumn = aColumn;
    fSortOrder = aOrder;
    Store(aItems, 0, aItems.Count());
    // Marks where the next append has to start. It is counted in service entries, not in stored
    // ones, and the two drift apart once files are removed.
    fTaken = aItems.Count();
    fOrder.resize(fStore.size());
    std::iota(fOrder.begin(), fOrder.end(), 0);
    // Only the indexes are sorted; the stored items stay where they are, so an index remains valid
    // until the next reset.
    std::stable_sort(fOrder.begin(), fOrder.end(),
                     [&](int aLeft, int aRight) { return Before(aLeft, aRight, aColumn, aOrder); });
    endResetModel();
}

bool TTodoListModel::Before(int aLeft, int aRight, int aColumn, Qt::SortOrder aOrder) const
{
    const TRow& left = fStore[std::size_t(aLeft)];
    const TRow& right = fStore[std::size_t(aRight)];
    // Descending order swaps the operands instead of negating the result, so equal rows still
    // compare as equal and keep their order under a stable sort. The file names are reversed along
    // with the column.
    return aOrder == Qt::AscendingOrder ? RowLess(left, right, aColumn)
                                        : RowLess(right, left, aColumn);
}

void TTodoListModel::AddItems(const TTodoItemList& aItems, int aFrom, int aColumn,
                              Qt::SortOrder aOrder, int aTo)
{
    // A negative or too large end means up to the end of the list.
    if (aTo < 0 || aTo > aItems.Count())
        aTo = aItems.Count();
    // The new entries can only be merged if they follow directly on those taken and the sort is
    // unchanged. Otherwise the whole list is read again, including entries beyond aTo.
    if (aFrom != fTaken || aColumn != fColumn || aOrder != fSortOrder) {
        SetItems(aItems, aColumn, aOrder);
        return;
    }
    // The store can be longer than fTaken, because removed rows leave their copies behind. After
    // 10 entries with 3 removed, an append starts at service entry 7 but is stored from index 10.
    const int first = int(fStore.size());
    Store(aItems, aFrom, aTo);
    fTaken = aTo;
    if (int(fStore.size()) == first)
        return;
    // The new rows, sorted among themselves, join those still waiting: both runs are sorted,
    // so one merge keeps the whole sorted.
    const auto before = [this](int aLeft, int aRight) {
        return Before(aLeft, aRight, fColumn, fSortOrder);
    };
    // Drops the part already inserted, so that the waiting rows start at 0 and the merge below
    // sees only them.
    fPending.erase(fPending.begin(), fPending.begin() + std::ptrdiff_t(fPendingNext));
    fPendingNext = 0;
    const std::size_t waiting = fPending.size();
    // With 3 rows waiting and 2 new ones stored at 10 and 11, the size becomes 12 - 10 + 3 = 5,
    // and the last two places receive 10 and 11.
    fPending.resize(fStore.size() - std::size_t(first) + waiting);
    std::iota(fPending.begin() + std::ptrdiff_t(waiting), fPending.end(), first);
    std::stable_sort(fPending.begin() + std::ptrdiff_t(waiting), fPending.end(), before);
    // The merge is stable: where rows are equal, those that waited longer stay ahead of the new
    // ones.
    std::inplace_merge(fPending.begin(), fPending.begin() + std::ptrdiff_t(waiting), fPending.end(),
                       before);
    InsertPending();
}

// Moves waiting rows into the shown order, up to a limit of rows and of insertions per call, and
// queues itself for the rest so that the event loop can run in between. If 10, 20, 40 are shown
// and 21, 22, 50 wait, 21 and 22 go in together at row 2, then 50 at row 5.
void TTodoListModel::InsertPending()
{
    const auto before = [this](int aLeft, int aRight) {
        return Before(aLeft, aRight, fColumn, fSortOrder);
    };
    int rows = 0;
    int insertions = 0;
    // Each run of pending rows that belongs between the same two rows shown goes in with one
    // insertion; a binary search finds its place.
    auto from = fOrder.begin();
    while (fPendingNext < fPending.size() && rows < RowsPerStep && insertions < InsertionsPerStep) {
        // The search can start behind the last insertion because the waiting rows are sorted too.
        // The upper bound places a row after its equals already shown, which keeps the order of
        // arrival.
        const auto at = std::upper_bound(from, fOrder.end(), fPending[fPendingNext], before);
        // The run extends over the waiting rows that also come before the row found. When the
        // place is the end of the list, all the remaining rows belong there.
        std::size_t end = fPendingNext + 1;
        if (at != fOrder.end())
            while (end < fPending.size() && before(fPending[end], *at))
                ++end;
        else
            end = fPending.size();
        // A long run is split at the limit: with 40 rows still allowed and a run of 100, 40 go in
        // now and 60 wait for the next step.
        end = std::min(end, fPendingNext + std::size_t(RowsPerStep - rows));
        // The position is taken as a number before the insertion, which invalidates the iterators
        // into fOrder.
        const int row = int(at - fOrder.begin());
        const int count = int(end - fPendingNext);
        // The view has to be told before fOrder changes and again after it; the last row is
        // inclusive, hence the - 1.
        beginInsertRows(QModelIndex(), row, row + count - 1);
        fOrder.insert(at, fPending.begin() + std::ptrdiff_t(fPendingNext),
                      fPending.begin() + std::ptrdiff_t(end));
        endInsertRows();
        // Built anew from the row number, as the old iterators are no longer usable; it points
        // just past the rows inserted.
        from = fOrder.begin() + row + count;
        fPendingNext = end;
        rows += count;
        ++insertions;
    }
    if (fPendingNext == fPending.size()) {
        fPending.clear();
        fPendingNext = 0;
        return;
    }
    // At most one step is queued at a time, even when AddItems calls in between. With this as the
    // context object, a queued step is dropped if the model is destroyed first.
    if (!fStepScheduled) {
        fStepScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the call, or the step could not queue the next one and the
                // remaining rows would stay waiting.
                fStepScheduled = false;
                InsertPending();
            },
            Qt::QueuedConnection);
    }
}

// Takes out the entries of the named files, both shown and waiting. Names are matched exactly,
// including case.
void TTodoListModel::RemoveFiles(const QStringList& aFileNames)
{
    for (const QString& name : aFileNames) {
        // The rows of a file lie together; a removed row's stored copy stays unused until the
        // next reset.
        const auto [first, last] = RowsOf(name);
        if (first < last) {
            beginRemoveRows(QModelIndex(), first, last - 1);
            fOrder.erase(fOrder.begin() + first, fOrder.begin() + last);
            endRemoveRows();
            // The service's list is expected to have shrunk by the same entries. Counting them
            // off, here and for the waiting rows, lets the next append match fTaken instead of
            // causing a rebuild.
            fTaken -= last - first;
        }
        const auto waiting = fPending.begin() + std::ptrdiff_t(fPendingNext);
        // remove_if keeps the order of the rest, so the waiting rows remain sorted. They were
        // never announced to the view, so no remove notification is due.
        const auto gone = std::remove_if(waiting, fPending.end(), [&](int aRow) {
            return fStore[std::size_t(aRow)].Item.FileName == name;
        });
        // Has to be counted before the erase, which discards the tail being measured.
        fTaken -= int(fPending.end() - gone);
        fPending.erase(gone, fPending.end());
    }
}

// Returns the half-open range of shown rows for a file, found by binary search. With files a, a,
// b, b, c in ascending order, b gives {2, 4}; a file without rows gives an empty range, as does an
// empty name. Rows still waiting are not included.
std::pair<int, int> TTodoListModel::RowsOf(const QString& aFileName) const
{
    if (aFileName.isEmpty())
        return {0, 0};
    const QString folded = aFileName.toCaseFolded();
    // Where a row's file stands against aFileName in the rows' order: below zero before it.
    const auto compare = [&](int aRow) {
        const TRow& row = fStore[std::size_t(aRow)];
        int c = row.Folded.compare(folded);
        if (c == 0)
            c = row.Item.FileName.compare(aFileName);
        // In descending order later names stand first, so the sign is turned to keep "before"
        // meaning nearer the top.
        return fSortOrder == Qt::AscendingOrder ? c : -c;
    };
    const auto first = std::partition_point(fOrder.begin(), fOrder.end(),
                                            [&](int aRow) { return compare(aRow) < 0; });
    const auto last =
        std::partition_point(first, fOrder.end(), [&](int aRow) { return compare(aRow) == 0; });
    return {int(first - fOrder.begin()), int(last - fOrder.begin())};
}

void TTodoListModel::RepaintFile(const QString& aFileName)
{
    // An empty range has to be skipped, since last - 1 would then lie before first.
    const auto [first, last] = RowsOf(aFileName);
    if (first < last)
        emit dataChanged(index(first, 0), index(last - 1, ColumnCount - 1), {Qt::FontRole});
}

void TTodoListModel::SetActiveFile(const QString& aFileName)
{
    if (aFileName == fActiveFile)
        return;
    // Both the name and the key must be new before anything is repainted, because data reads them:
    // the old file's rows lose the bold font and the new file's rows gain it.
    const QString old = std::exchange(fActiveFile, aFileName);
    fActiveKey = FileNameKey(aFileName);
    RepaintFile(old);
    RepaintFile(fActiveFile);
}

// Maps a row through fOrder to its stored item, or gives nullptr when out of range, including the
// -1 of an invalid index. The pointer leads into the store, so don't hold it across a rebuild.
const TTodoItem* TTodoListModel::ItemAt(int aRow) const
{
    return aRow >= 0 && aRow < int(fOrder.size())
               ? &fStore[std::size_t(fOrder[std::size_t(aRow)])].Item
               : nullptr;
}

int TTodoListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent has none.
    return parent.isValid() ? 0 : int(fOrder.size());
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
        // The plain comparison comes first, so a key is computed only for names that differ in
        // spelling. With no active file no row is bold.
        if (fActiveKey.isEmpty() ||
            (item->FileName != fActiveFile && FileNameKey(item->FileName) != fActiveKey))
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

namespace {

// The service's entries, by reference: a copy of a long list costs more than the rows' update.
const TTodoItemList& ServiceItems()
{
    // Static, so that the reference returned stays valid when there is no service.
    static const TTodoItemList none;
    return TodoListService ? TodoListService->Items() : none;
}

} // namespace

TtbxTodolist::TtbxTodolist(QWidget* parent)
    : TCustomToolBox(parent), actJumpToSource(new QAction(QStringLiteral("Jump To Source"), this)),
      PopupMenu(new QMenu(this)), fOffNotice(new QFrame(this)), fOffText(new QLabel(fOffNotice)),
      fTurnOn(new QPushButton(QStringLiteral("Turn On"), fOffNotice)), fView(new QTableView(this)),
      fScanStrip(new QWidget(this)), fScanState(new QLabel(fScanStrip)),
      fModel(new TTodoListModel(this)), fProgress(new QProgressBar(this))
{
    setObjectName(QStringLiteral("tbxTodolist"));
    setWindowTitle(QStringLiteral("To-do List"));
    // The icon of the main action that shows this window (actViewTodoList).
    setWindowIcon(ThemeIcon(QStringLiteral("view-task")));
    tbxTodolist = this;

    fView->setObjectName(QStringLiteral("TodoListView"));
    fView->setModel(fModel);
    fView->setShowGrid(false);
    fView->setWordWrap(false);
    fView->setTabKeyNavigation(false);
    fView->setCornerButtonEnabled(false);
    QHeaderView* rows = fView->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height for all rows, taken from the font, spares the view from measuring each of
    // them.
    rows->setDefaultSectionSize(fView->fontMetrics().height() + 6);
    fView->setSelectionBehavior(QAbstractItemView::SelectRows);
    fView->setSelectionMode(QAbstractItemView::SingleSelection);
    fView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fView->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = fView->horizontalHeader();
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The order is fixed: a click on the header changes nothing.
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(fSortColumn, fSortOrder);
    header->resizeSection(TTodoListModel::colDescription, 320);
    header->resizeSection(TTodoListModel::colFile, 320);
    fScanState->setObjectName(QStringLiteral("ScanState"));
    fScanState->setContentsMargins(6, 3, 6, 3);
    fScanStrip->setObjectName(QStringLiteral("ScanStateStrip"));
    // The 6 matches the label's top and bottom margins of 3 each. The label sits in the strip
    // without a layout, so a long text doesn't force the window wider; the event filter sizes it
    // instead.
    fScanStrip->setFixedHeight(fScanState->fontMetrics().height() + 6);
    fScanStrip->installEventFilter(this);
    fProgress->setObjectName(QStringLiteral("ProgressBar"));
    fProgress->hide();

    fOffNotice->setObjectName(QStringLiteral("OffNotice"));
    fOffNotice->setFrameShape(QFrame::StyledPanel);
    fOffNotice->setAutoFillBackground(true);
    fOffNotice->setBackgroundRole(QPalette::AlternateBase);
    fOffText->setObjectName(QStringLiteral("OffText"));
    fOffText->setWordWrap(true);
    fTurnOn->setObjectName(QStringLiteral("TurnOn"));
    fTurnOn->setToolTip(QStringLiteral("Scan for to-do comments until Velmor closes"));
    auto* notice = new QHBoxLayout(fOffNotice);
    notice->setContentsMargins(8, 6, 8, 6);
    notice->addWidget(fOffText, 1);
    notice->addWidget(fTurnOn, 0, Qt::AlignVCenter);
    // The service is looked up at the click, not captured here, as it may be gone by then.
    connect(fTurnOn, &QPushButton::clicked, this, GuardedSlot("turning the to-do list on", [] {
                if (TodoListService)
                    TodoListService->EnableAndCollect();
            }));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fOffNotice);
    layout->addWidget(fView, 1);
    layout->addWidget(fScanStrip);
    layout->addWidget(fProgress);

    actJumpToSource->setObjectName(QStringLiteral("actJumpToSource"));
    actJumpToSource->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Enter in an editor is the editor's.
    actJumpToSource->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actJumpToSource->setEnabled(false);
    // The shortcut context covers the widget an action is added to; adding it to the menu alone
    // would not make Enter work in the list.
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
    // Resetting the model drops the current row without a currentChanged signal, so the action is
    // also updated on modelReset.
    const auto update = [this] {
        actJumpToSource->setEnabled(fModel->ItemAt(fView->currentIndex().row()) != nullptr);
    };
    connect(fView->selectionModel(), &QItemSelectionModel::currentChanged, this, update);
    connect(fModel, &QAbstractItemModel::modelReset, this, update);

    // The connections are made only here, so the service must exist before the window for its
    // signals to arrive.
    if (TodoListService) {
        connect(TodoListService, &TTodoListService::TodolistChanged, this,
                &TtbxTodolist::TodolistChanged);
        connect(TodoListService, &TTodoListService::InvalidateVT, this,
                &TtbxTodolist::InvalidateVT);
        connect(TodoListService, &TTodoListService::EntriesRemoved, this,
                &TtbxTodolist::EntriesRemoved);
        connect(TodoListService, &TTodoListService::EntriesAppended, this,
                &TtbxTodolist::EntriesAppended);
        connect(TodoListService, &TTodoListService::EnabledChanged, this,
                &TtbxTodolist::UpdateNotice);
        connect(TodoListService, &TTodoListService::TokensChanged, this,
                &TtbxTodolist::UpdateNotice);
        connect(TodoListService, &TTodoListService::EnabledChanged, this,
                &TtbxTodolist::UpdateScanState);
        connect(TodoListService, &TTodoListService::ScanStateChanged, this,
                &TtbxTodolist::UpdateScanState);
    }
    // Brings the window up to the service's present state, as signals sent before the connections
    // were missed.
    UpdateNotice();
    UpdateScanState();
    TodolistChanged();
}

void TtbxTodolist::UpdateNotice()
{
    const bool off = TodoListService && !TodoListService->Enabled();
    const bool noTokens = TodoListService && TodoListService->RecognizedTokens.isEmpty();
    // Read before the button is hidden, since hiding it takes the focus away. When the list has
    // been turned on, the focus then goes to the table.
    const bool focused = fTurnOn->hasFocus();
    // Being off takes precedence over having no tokens. If neither applies, the text doesn't
    // matter, because the notice is hidden below.
    fOffText->setText(
        off ? QStringLiteral("The to-do list is off: no file is scanned for to-do comments. Turn "
                             "it on to list the comments of the project's Python files, or of the "
                             "active file when no project is open.")
            : QStringLiteral("No to-do tokens are set, so no comment is listed: add them (TODO, "
                             "FIXME, ...) on the \"To-do List\" page of Options."));
    fTurnOn->setVisible(off);
    fOffNotice->setVisible(off || noTokens);
    if (focused && !off)
        fView->setFocus();
}

namespace {

// Gives 1 the singular and everything else, 0 included, the plural: "1 Python file", "0 Python
// files". Digits are grouped as the user's locale has it.
QString Counted(int aCount, const char* aOne, const char* aMany)
{
    return QLocale().toString(aCount) + QLatin1Char(' ') +
           QString::fromLatin1(aCount == 1 ? aOne : aMany);
}

} // namespace

bool TtbxTodolist::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    // The event is only observed and still passed on, so the strip handles its resize as usual.
    if (aWatched == fScanStrip && aEvent->type() == QEvent::Resize)
        fScanState->setGeometry(fScanStrip->rect());
    return TCustomToolBox::eventFilter(aWatched, aEvent);
}

void TtbxTodolist::UpdateScanState()
{
    const bool on = TodoListService && TodoListService->Enabled();
    fScanStrip->setVisible(on);
    if (!on)
        return;
    const TTodoListService::TScanState state = TodoListService->ScanState();
    const bool project = ProjectService && ProjectService->ActiveProject();
    // With 12 files of which 5 wait, the text is "Scanning: 7 of 12 Python files read...".
    // Scanning is tested first, so that a walk that has found no file yet isn't reported as done.
    QString text;
    if (state.Walking || state.Waiting > 0)
        text = QStringLiteral("Scanning: %1 of %2 read%3")
                   .arg(QLocale().toString(state.Files - state.Waiting),
                        Counted(state.Files, "Python file", "Python files"),
                        state.Walking ? QStringLiteral(", more being listed...")
                                      : QStringLiteral("..."));
    else if (state.Files == 0)
        text = project ? QStringLiteral("Done: the project holds no Python file.")
                       : QStringLiteral("Done: the active file is not a Python file; with no "
                                        "project open only the active file is scanned.");
    else
        text =
            QStringLiteral("Done: %1 in %2.")
                .arg(Counted(TodoListService->Items().Count(), "to-do comment", "to-do comments"),
                     Counted(state.Files, "Python file", "Python files"));
    fScanState->setText(text);
}

void TtbxTodolist::UpdateActiveFile()
{
    TBufferPage* buffer = EditorService ? EditorService->ActiveBuffer() : nullptr;
    const bool project = ProjectService && ProjectService->ActiveProject();
    // The active file is marked only within a project. Without one it is the only file scanned,
    // and every row would be bold.
    fModel->SetActiveFile(project && buffer ? buffer->FileName() : QString());
}

TtbxTodolist::~TtbxTodolist()
{
    if (tbxTodolist == this)
        tbxTodolist = nullptr;
}

void TtbxTodolist::TodolistChanged()
{
    // The rebuild clears the current row, so its number is kept and restored. It is the position
    // that survives, not the entry: after a change another entry may stand there, and if the list
    // is now too short, no row is current.
    const int focused = fView->currentIndex().row();
    UpdateActiveFile();
    fModel->SetItems(ServiceItems(), fSortColumn, fSortOrder);
    if (focused >= 0 && focused < fModel->rowCount())
        fView->setCurrentIndex(fModel->index(focused, 0));
}

void TtbxTodolist::EntriesAppended(int aFrom, int aTo)
{
    // Rows go in around the focused one, which stays on its entry.
    UpdateActiveFile();
    fModel->AddItems(ServiceItems(), aFrom, fSortColumn, fSortOrder, aTo);
}

void TtbxTodolist::EntriesRemoved(const QStringList& aFileNames)
{
    fModel->RemoveFiles(aFileNames);
}

void TtbxTodolist::InvalidateVT()
{
    // Entries are left as they are; just the marking of the active file and the visible rows are
    // refreshed.
    UpdateActiveFile();
    fView->viewport()->update();
}

void TtbxTodolist::actJumpToSourceExecute()
{
    const TTodoItem* focused = fModel->ItemAt(fView->currentIndex().row());
    if (!focused || !EditorService)
        return;
    // Opening changes the active file: the list must not be rebuilt under the jump.
    const TTodoItem item = *focused;
    // The flag is added to the service's other state bits. The entry was copied above because a
    // rebuild would clear the store it points into.
    if (TodoListService)
        TodoListService->SetState(TodoListService->State() | tssDontUpdate);
    // Runs on every way out, the early returns below included, so the service isn't left with its
    // updates held back. It looks the service up again, as opening a file may run other code.
    const auto clear = qScopeGuard([] {
        if (TodoListService)
            TodoListService->SetState(TodoListService->State() & ~TTodoServiceState(tssDontUpdate));
    });
    if (!EditorService->Open(item.FileName, TOpenOptions()))
        return;
    TBufferPage* buffer = EditorService->FindBuffer(item.FileName);
    if (!buffer || !buffer->Memo())
        return;
    // The column comes first, then the line. Focus moves to the editor last, so that typing
    // continues at the entry.
    buffer->Memo()->GotoXY(item.Offset, item.LineNo, true);
    buffer->Memo()->setFocus();
}
