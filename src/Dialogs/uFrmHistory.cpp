/*
 * Lists the paths kept by the editor service's history and opens or locates them. Reload fills a
 * one-column model, and the delegate draws the path stored in each item. Filtering hides rows in
 * the view and leaves the model alone, so code that walks the rows must ask the view which ones
 * show. The event filter ties the filter line and the list together: arrow keys move from the line
 * to the list, and typing in the list goes back to the line. Opening works on the selection, so it
 * has to come before anything that changes the filter, because a filter change selects anew.
 */
#include "Dialogs/uFrmHistory.h"

#include "Platform/uClearButton.h"
#include "Platform/uGuardedSlot.h"
#include "Services/IDEHistory.h"
#include "Services/uSvcEditor.h"
#include "Utils/uCommonUIFunctions.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Holds the full path. Items get no display text, so whatever needs the path must read this role.
constexpr int PathRole = Qt::UserRole + 1;

// One line per entry, the middle of a long path elided, with a thin rule under every row.
class THistoryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(opt.widget);
        const bool selected = opt.state.testFlag(QStyle::State_Selected);
        // The view's focus is asked, so the selected rows turn to the inactive colour together
        // when focus moves to the filter line.
        const bool focused = view && view->hasFocus();
        painter->save();
        if (selected) {
            const QPalette::ColorGroup group = focused ? QPalette::Active : QPalette::Inactive;
            painter->fillRect(opt.rect, opt.palette.color(group, QPalette::Highlight));
        }
        // Leaves 4 pixels at either side and the bottom pixel line for the rule: a row of 200 by
        // 24 gives a text area of 192 by 23.
        QRect textRect = opt.rect.adjusted(4, 0, -4, -1);
        if (!opt.icon.isNull()) {
            const QSize iconSize = opt.decorationSize;
            // Centres the icon in height: 16 pixels in an area of 23 start (23 - 16) / 2 = 3
            // pixels down.
            const QRect iconRect(textRect.left(),
                                 textRect.top() + (textRect.height() - iconSize.height()) / 2,
                                 iconSize.width(), iconSize.height());
            opt.icon.paint(painter, iconRect);
            // QRect::right() is the last pixel inside, so adding 5 leaves a gap of 4: an icon on
            // pixels 4 to 19 puts the text at 24.
            textRect.setLeft(iconRect.right() + 5);
        }
        painter->setPen(
            opt.palette.color(selected && focused ? QPalette::HighlightedText : QPalette::Text));
        const QString text = index.data(PathRole).toString() + QLatin1Char(' ');
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          opt.fontMetrics.elidedText(text, Qt::ElideMiddle, textRect.width()));
        painter->setPen(QColor(173, 170, 156));
        painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The base size knows nothing of the path, as the item has no display text, so the height
        // comes from the font: a font 15 pixels high asks for at least 23.
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
        return size;
    }
};

// Null while there is no editor service, so callers test the result.
TIDEHistory* History()
{
    return EditorService ? EditorService->History() : nullptr;
}

} // namespace

TfrmHistory::TfrmHistory(QWidget* parent)
    : QWidget(parent), vt(new QTreeView(this)),
      Label1(new QLabel(QStringLiteral("&Search:"), this)), edtFilter(new QLineEdit(this)),
      PopupMenu1(new QMenu(this)), fModel(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("frmHistory1"));
    vt->setObjectName(QStringLiteral("vt"));
    vt->setModel(fModel);
    vt->setHeaderHidden(true);
    vt->setRootIsDecorated(false);
    vt->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vt->setSelectionBehavior(QAbstractItemView::SelectRows);
    vt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view measures one row and uses its height for the others, so a delegate with heights
    // that differ by entry would not fit here.
    vt->setUniformRowHeights(true);
    vt->setFrameShape(QFrame::StyledPanel);
    vt->setItemDelegate(new THistoryDelegate(vt));
    vt->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Both objects are watched because context menu events arrive at the viewport and key presses
    // at the view itself.
    vt->viewport()->installEventFilter(this);
    vt->installEventFilter(this);
    edtFilter->setObjectName(QStringLiteral("edtFilter"));
    AddClearButton(edtFilter);
    edtFilter->installEventFilter(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setBuddy(edtFilter);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    miObselete = PopupMenu1->addAction(QStringLiteral("Remove Obselete Files"));
    miObselete->setObjectName(QStringLiteral("miObselete"));
    miClear = PopupMenu1->addAction(QStringLiteral("Clear All History"));
    miClear->setObjectName(QStringLiteral("miClear"));
    // This and the next handler change the service's history; neither touches the rows, which are
    // rebuilt by Reload.
    connect(miObselete, &QAction::triggered, this,
            GuardedSlot("removing obsolete history entries", [] {
                if (TIDEHistory* history = History())
                    history->RemoveObselete();
            }));
    connect(miClear, &QAction::triggered, this, GuardedSlot("clearing the history", [] {
                if (TIDEHistory* history = History())
                    history->Clear();
            }));
    connect(edtFilter, &QLineEdit::textChanged, this, [this] { edtFilterChange(); });
    connect(vt, &QTreeView::doubleClicked, this,
            GuardedSlot("opening from the history", [this] { OpenSelection(); }));

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Label1);
    row->addWidget(edtFilter, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(vt, 1);
    layout->addWidget(panel);
}

void TfrmHistory::Reload()
{
    // Done before the test below, so that without a history the list ends up empty instead of
    // showing old rows.
    fModel->clear();
    TIDEHistory* history = History();
    if (!history)
        return;
    QFileIconProvider icons;
    // The history keeps the newest entry last.
    for (int i = history->Count() - 1; i >= 0; --i) {
        const QString path = history->GetItem(i);
        auto* item = new QStandardItem;
        item->setData(path, PathRole);
        item->setToolTip(path);
        // A trailing slash marks a folder. The disk is asked about these entries only, and a
        // folder that is gone gets no icon.
        if (path.endsWith(QLatin1Char('/'))) {
            const QFileInfo folder(path);
            if (folder.isDir())
                item->setIcon(icons.icon(folder));
        }
        fModel->appendRow(item);
    }
}

QStringList TfrmHistory::VisiblePaths() const
{
    QStringList paths;
    for (int row = 0; row < fModel->rowCount(); ++row)
        if (!vt->isRowHidden(row, QModelIndex()))
            paths << fModel->item(row)->data(PathRole).toString();
    return paths;
}

QStringList TfrmHistory::SelectedPaths() const
{
    QStringList paths;
    // Both tests are needed: hiding a row does not deselect it, so a selected row could otherwise
    // be opened while the filter hides it.
    for (int row = 0; row < fModel->rowCount(); ++row)
        if (vt->selectionModel()->isRowSelected(row, QModelIndex()) &&
            !vt->isRowHidden(row, QModelIndex()))
            paths << fModel->item(row)->data(PathRole).toString();
    return paths;
}

int TfrmHistory::FirstVisibleRow() const
{
    for (int row = 0; row < fModel->rowCount(); ++row)
        if (!vt->isRowHidden(row, QModelIndex()))
            return row;
    // Reached with an empty model or when the filter hides each row.
    return -1;
}

void TfrmHistory::SelectFirstVisibleRow()
{
    // Comes first, so that nothing stays selected when no row is visible. The current index is not
    // reset by this.
    vt->clearSelection();
    const int row = FirstVisibleRow();
    if (row < 0)
        return;
    const QModelIndex index = fModel->index(row, 0);
    // Sets the current index as well as the selection, because OpenSelection requires the first
    // and takes its paths from the second.
    vt->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
}

void TfrmHistory::edtFilterChange()
{
    // Both sides are lowered, so the filter is a case-insensitive substring of the whole path,
    // folders included: "SRC" finds "/work/src/main.pas". An empty filter shows all rows.
    const QString filter = edtFilter->text().toLower();
    vt->setUpdatesEnabled(false);
    for (int row = 0; row < fModel->rowCount(); ++row) {
        const QString path = fModel->item(row)->data(PathRole).toString().toLower();
        vt->setRowHidden(row, QModelIndex(), !filter.isEmpty() && !path.contains(filter));
    }
    // Runs after the hiding, so it picks the first match, and Enter in the filter line then opens
    // that entry.
    SelectFirstVisibleRow();
    vt->setUpdatesEnabled(true);
}

void TfrmHistory::OpenSelection()
{
    if (!vt->currentIndex().isValid())
        return;
    // The mask drops other flags, such as the keypad flag of the numeric Enter key, which would
    // make the comparison with NoModifier fail.
    const Qt::KeyboardModifiers modifiers =
        QGuiApplication::keyboardModifiers() &
        (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    if (modifiers == Qt::NoModifier) {
        const QStringList paths = SelectedPaths();
        if (!paths.isEmpty() && EditorService)
            EditorService->Open(paths);
    } else if (modifiers.testFlag(Qt::ControlModifier)) {
        // Ctrl may come with Shift or Alt here, while Shift or Alt alone does nothing. It takes
        // the current entry, not the whole selection.
        LocateInExplorer(vt->currentIndex().data(PathRole).toString());
    }
}

// Returning true ends the event here; what is not handled goes on to the base class and then to
// the widget itself.
bool TfrmHistory::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (aWatched == edtFilter && aEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(aEvent)->key();
        // Either arrow enters the list at its first visible row. With no visible row focus stays
        // in the line, but the key is still consumed.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            vt->clearSelection();
            if (FirstVisibleRow() >= 0) {
                vt->setFocus();
                SelectFirstVisibleRow();
            }
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && FirstVisibleRow() >= 0) {
            // Must precede clear(): emptying the filter runs edtFilterChange, which replaces the
            // selection by the first row, and that would be opened instead.
            OpenSelection();
            edtFilter->clear();
            return true;
        }
    }
    if (aWatched == vt && aEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(aEvent);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OpenSelection();
            edtFilter->clear();
            return true;
        case Qt::Key_Backspace:
            edtFilter->setFocus();
            // Repeats what Backspace does inside the line: it removes the selected text if there
            // is some, otherwise the character before the cursor.
            if (edtFilter->hasSelectedText())
                edtFilter->del();
            else
                edtFilter->backspace();
            return true;
        default:
            // Typing in the list goes on in the filter; navigation keys stay with the list.
            if (!key->text().isEmpty() && key->text().at(0).isPrint() &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                edtFilter->setFocus();
                edtFilter->insert(key->text());
                return true;
            }
            break;
        }
    }
    if (aWatched == vt->viewport() && aEvent->type() == QEvent::ContextMenu) {
        auto* menu = static_cast<QContextMenuEvent*>(aEvent);
        const Qt::KeyboardModifiers modifiers =
            QGuiApplication::keyboardModifiers() &
            (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
        // Ctrl alone is meant here: Ctrl with Shift brings up the ordinary menu, unlike in
        // OpenSelection, which accepts the pair.
        if (modifiers == Qt::ControlModifier) {
            if (vt->currentIndex().isValid())
                ShowShellContextMenu(vt->currentIndex().data(PathRole).toString(),
                                     menu->globalPos());
        } else {
            PopupMenu1->popup(menu->globalPos());
        }
        return true;
    }
    return QWidget::eventFilter(aWatched, aEvent);
}
