/*
 * Shows the debugger's watch list in two columns and turns user input into calls on that list. The
 * item model asks the list for names and values on each request and keeps no copy of them here.
 * Keys, menu entries, in-place edits, double clicks and editor drags all end in Add, Change,
 * Remove or Clear, and each path first checks that there is a list, since the window can also
 * exist without a debugger service. The view's events reach this code through a filter on its
 * viewport.
 */
#include "Toolboxes/uTbxWatches.h"

#include "Debugger/uSvcDebugger.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/uPrompts.h"
#include "Toolboxes/uDebugItemModel.h"

#include <QAction>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

TtbxWatches* tbxWatches = nullptr;

namespace {

const QString kEnterExpression = QStringLiteral("Enter an expression:");

// Column 0 the expression, column 1 its value; an edit in either column replaces the
// expression.
class TWatchesItemModel : public TDebugItemModel
{
public:
    TWatchesItemModel(TWatches* aWatches, QObject* parent)
        : TDebugItemModel(aWatches, {QStringLiteral("Watch name"), QStringLiteral("Value")}, parent)
    {}

    // The cast holds because the constructor accepts nothing but a TWatches as the source.
    TWatches* Watches() const { return static_cast<TWatches*>(Source()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // A row at or past the current count gives an empty value, so a request for a row the list
        // has already dropped never indexes beyond its end.
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || !Watches() ||
            index.row() >= Watches()->Count())
            return QVariant();
        return index.column() == 0 ? Watches()->GetWatch(index.row())
                                   : Watches()->GetValue(index.row());
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Without this flag the view's edit triggers would open no editor.
        return TDebugItemModel::flags(index) | Qt::ItemIsEditable;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !Watches() || index.row() >= Watches()->Count())
            return false;
        // An editor closed without a change must not throw the value away.
        const QString text = value.toString();
        if (text != Watches()->GetWatch(index.row()))
            Watches()->Change(index.row(), text);
        // Unchanged text also counts as a successful edit; it just causes no call to Change.
        return true;
    }

protected:
    int SourceCount() const override { return Watches()->Count(); }
};

// The editor control a drag comes from, or nullptr.
TceBaseCoreEditorControl* DragSourceEditor(QObject* aSource)
{
    // The walk starts at the source itself, so a drag begun by the editor or by a widget nested in
    // it finds the same editor. A null source skips the loop.
    for (QObject* o = aSource; o; o = o->parent())
        if (auto* editor = qobject_cast<TceBaseCoreEditorControl*>(o))
            return editor;
    return nullptr;
}

} // namespace

TtbxWatches::TtbxWatches(QWidget* parent)
    : TCustomToolBox(parent), WatchesView(new QTreeView(this)), ToolBar(new QToolBar(this)),
      pmWatches(new QMenu(this)), actAdd(new QAction(QStringLiteral("Add"), this)),
      actEdit(new QAction(QStringLiteral("Edit"), this)),
      actDelete(new QAction(QStringLiteral("Delete"), this)),
      actDeleteAll(new QAction(QStringLiteral("Delete All"), this))
{
    setObjectName(QStringLiteral("tbxWatches"));
    setWindowTitle(QStringLiteral("Watches"));
    setWindowIcon(ViewActionIcon(QStringLiteral("actViewDebugWatches")));

    WatchesView->setObjectName(QStringLiteral("WatchesView"));
    // The service is asked once, here. Without one the model gets a null list, and the add, edit
    // and delete handlers then do nothing.
    WatchesView->setModel(
        new TWatchesItemModel(DebuggerService ? DebuggerService->Watches() : nullptr, this));
    WatchesView->setRootIsDecorated(false);
    WatchesView->setUniformRowHeights(true);
    WatchesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    WatchesView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double click is left out of the triggers because eventFilter takes it and opens the prompt
    // instead.
    WatchesView->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    // These calls address sections by number, which exist only once the model is set. Column 1
    // takes the remaining width, while column 0 starts at 200 pixels and can be dragged.
    WatchesView->header()->setStretchLastSection(false);
    WatchesView->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    WatchesView->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    WatchesView->header()->resizeSection(0, 200);
    WatchesView->setContextMenuPolicy(Qt::CustomContextMenu);
    WatchesView->setAcceptDrops(true);
    WatchesView->viewport()->setAcceptDrops(true);
    // A scroll area receives mouse and drag events on its viewport, so a filter on the view itself
    // would miss them.
    WatchesView->viewport()->installEventFilter(this);

    const struct
    {
        QAction* Action;
        const char* Name;
        QKeySequence Key;
        void (TtbxWatches::*Execute)();
    } actions[] = {
        {actAdd, "actAdd", QKeySequence(Qt::CTRL | Qt::Key_A), &TtbxWatches::actAddExecute},
        {actEdit, "actEdit", QKeySequence(Qt::CTRL | Qt::Key_E), &TtbxWatches::actEditExecute},
        {actDelete, "actDelete", QKeySequence(Qt::Key_Delete), &TtbxWatches::actDeleteExecute},
        {actDeleteAll, "actDeleteAll", QKeySequence(), &TtbxWatches::actDeleteAllExecute},
    };
    for (const auto& a : actions) {
        a.Action->setObjectName(QLatin1String(a.Name));
        a.Action->setShortcut(a.Key);
        // Only inside this window: Ctrl+A and Del in an editor stay the editor's.
        a.Action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The member pointer is captured by value because the table is gone when the constructor
        // returns. The states are refreshed on both sides of the call, since the command may
        // change the rows or the focus.
        connect(a.Action, &QAction::triggered, this, [this, execute = a.Execute] {
            UpdateActions();
            (this->*execute)();
            UpdateActions();
        });
        // A shortcut limited to a widget works only if the action belongs to that widget; the tool
        // bar is hidden, so the keys rely on this line.
        addAction(a.Action);
    }

    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->addActions({actAdd, actEdit, actDelete, actDeleteAll});
    ToolBar->hide();

    pmWatches->setObjectName(QStringLiteral("pmWatches"));
    pmWatches->addAction(actAdd);
    pmWatches->addAction(actEdit);
    pmWatches->addSeparator();
    pmWatches->addAction(actDelete);
    pmWatches->addAction(actDeleteAll);
    pmWatches->addSeparator();
    pmWatches->addAction(actCloseToolbox);
    pmWatches->addAction(actFocusEditor);
    connect(pmWatches, &QMenu::aboutToShow, this, &TtbxWatches::UpdateActions);
    // The view reports the position in viewport coordinates, so the viewport has to do the
    // mapping; the view's own origin would shift the menu by the header's height.
    connect(WatchesView, &QWidget::customContextMenuRequested, this, [this](const QPoint& aPos) {
        pmWatches->popup(WatchesView->viewport()->mapToGlobal(aPos));
    });

    QAbstractItemModel* model = WatchesView->model();
    // setModel gives the view a new selection model, so this connection must come after it or it
    // would listen to the old one.
    connect(WatchesView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TtbxWatches::UpdateActions);
    // These two signals share one signature and fit in one list; modelReset has another and is
    // connected separately.
    for (const auto signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        connect(model, signal, this, &TtbxWatches::UpdateActions);
    connect(model, &QAbstractItemModel::modelReset, this, &TtbxWatches::UpdateActions);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(WatchesView);

    tbxWatches = this;
    UpdateActions();
}

TtbxWatches::~TtbxWatches()
{
    // If a newer window has already taken the variable, destroying this one leaves it alone.
    if (tbxWatches == this)
        tbxWatches = nullptr;
}

TWatches* TtbxWatches::Watches() const
{
    // Relies on the view keeping the model set in the constructor; putting a proxy model in
    // between would make this cast invalid.
    return static_cast<TWatchesItemModel*>(WatchesView->model())->Watches();
}

int TtbxWatches::FocusedRow() const
{
    // This is the current index, not the selection, so edit and delete act on the row with the
    // focus.
    const QModelIndex current = WatchesView->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TtbxWatches::UpdateActions()
{
    const bool focused = FocusedRow() >= 0;
    actEdit->setEnabled(focused);
    actDelete->setEnabled(focused);
}

void TtbxWatches::actAddExecute()
{
    QString expression;
    // The list is tested first, so no prompt opens when there is nowhere to add. An empty
    // expression is dropped.
    if (Watches() && InputQuery(QStringLiteral("Add new watch"), kEnterExpression, expression) &&
        !expression.isEmpty())
        Watches()->Add(expression);
}

void TtbxWatches::actEditExecute()
{
    const int row = FocusedRow();
    if (row < 0 || !Watches())
        return;
    const QString old = Watches()->GetWatch(row);
    QString expression = old;
    // The row is checked again because the list may be shorter once the prompt returns: with row 2
    // and only 2 watches left, 2 < 2 fails and the edit is dropped.
    if (InputQuery(QStringLiteral("Edit watch"), kEnterExpression, expression) &&
        expression != old && row < Watches()->Count())
        Watches()->Change(row, expression);
}

void TtbxWatches::actDeleteExecute()
{
    const int row = FocusedRow();
    if (row >= 0 && Watches())
        Watches()->Remove(row);
}

void TtbxWatches::actDeleteAllExecute()
{
    if (Watches())
        Watches()->Clear(true);
}

bool TtbxWatches::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (aWatched != WatchesView->viewport())
        return TCustomToolBox::eventFilter(aWatched, aEvent);
    switch (aEvent->type()) {
    case QEvent::MouseButtonDblClick: {
        // A row under the pointer is edited; empty space below the rows adds a watch, whichever
        // row has the focus.
        const QPoint at = static_cast<QMouseEvent*>(aEvent)->position().toPoint();
        // Asked first: focusing the row may move the rows under the pointer.
        const bool onRow = WatchesView->indexAt(at).isValid();
        FocusRowAt(WatchesView, at);
        // Both tests are needed: a click below the rows must add even if a row still has the
        // focus, and an edit needs a focused row to act on.
        if (onRow && FocusedRow() >= 0)
            actEditExecute();
        else
            actAddExecute();
        UpdateActions();
        // Taking the event keeps the view from also handling the double click.
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return HandleDrag(aEvent);
    default:
        return TCustomToolBox::eventFilter(aWatched, aEvent);
    }
}

bool TtbxWatches::HandleDrag(QEvent* aEvent)
{
    // Enter, move and drop events all derive from QDropEvent, so one cast serves the three. Both
    // outcomes return true to keep the view's own drag handling out; a refusal is expressed by
    // ignore().
    auto* drop = static_cast<QDropEvent*>(aEvent);
    TceBaseCoreEditorControl* editor =
        DragSourceEditor(DragSourceHook ? DragSourceHook(drop) : drop->source());
    // A drag from another application has no source object and is refused here, as is one from a
    // widget outside an editor.
    if (!editor || !Watches()) {
        drop->ignore();
        return true;
    }
    // A copy: a move would take the text out of the document.
    drop->setDropAction(Qt::CopyAction);
    // accept() keeps the copy action just set, whereas acceptProposedAction() would put the
    // proposed one back.
    drop->accept();
    // Enter and move events only answer whether a drop is possible; the watch is added on the drop
    // itself, and only if text is selected.
    if (aEvent->type() == QEvent::Drop && editor->SelAvail())
        Watches()->Add(editor->SelectedText());
    return true;
}
