/*
 * Lists the debugger's call stack and jumps to the source of a chosen frame. The item model reads
 * frames from the stack by row, and the stack's own changes reach the view through the base model.
 * Enter, the menu and a double click all end in the same jump, which works on the focused row.
 */
#include "Toolboxes/uTbxCallStack.h"

#include "Debugger/uSvcDebugger.h"
#include "Editor/BufferPage.h"
#include "Services/uSvcEditor.h"
#include "Toolboxes/uDebugItemModel.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

TtbxCallStack* tbxCallStack = nullptr;

namespace {

// The frame's name, line and file.
class TCallStackItemModel : public TDebugItemModel
{
public:
    TCallStackItemModel(TCallStack* aCallStack, QObject* parent)
        : TDebugItemModel(aCallStack,
                          {QStringLiteral("Frame"), QStringLiteral("Line"), QStringLiteral("File")},
                          parent)
    {}

    // The cast holds because the constructor accepts nothing but a TCallStack as source. The
    // result is nullptr once the stack is gone.
    TCallStack* CallStack() const { return static_cast<TCallStack*>(Source()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The stack is checked again for each cell, since a view may ask for a row that the stack
        // has already dropped.
        if (role != Qt::DisplayRole || !CallStack() || index.row() >= CallStack()->Count())
            return QVariant();
        const TCallStackItem* item = CallStack()->GetItem(index.row());
        switch (index.column()) {
        case 0:
            return item->Name;
        case 1:
            return item->LineNo;
        default:
            return item->FileName;
        }
    }

protected:
    // Needs no null check: the base's rowCount asks only while the source exists.
    int SourceCount() const override { return CallStack()->Count(); }
};

} // namespace

// Without a debugger service the model gets nullptr and stays empty, and the window can still be
// shown.
TtbxCallStack::TtbxCallStack(QWidget* parent)
    : TCustomToolBox(parent), CallStackView(new QTreeView(this)), pmCallStack(new QMenu(this)),
      actJumpToSrc(new QAction(QStringLiteral("Jump to Source"), this)),
      fModel(
          new TCallStackItemModel(DebuggerService ? DebuggerService->Callstack() : nullptr, this))
{
    setObjectName(QStringLiteral("tbxCallStack"));
    setWindowTitle(QStringLiteral("Call Stack"));
    setWindowIcon(ViewActionIcon(QStringLiteral("actViewDebugCallStack")));

    CallStackView->setObjectName(QStringLiteral("CallStackView"));
    CallStackView->setModel(fModel);
    CallStackView->setRootIsDecorated(false);
    CallStackView->setUniformRowHeights(true);
    CallStackView->setSelectionBehavior(QAbstractItemView::SelectRows);
    CallStackView->setSelectionMode(QAbstractItemView::SingleSelection);
    CallStackView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The file column takes the remaining width by its own Stretch mode, while the user can drag
    // the other two.
    CallStackView->header()->setStretchLastSection(false);
    CallStackView->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    CallStackView->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    CallStackView->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    CallStackView->header()->resizeSection(0, 160);
    CallStackView->header()->resizeSection(1, 60);
    CallStackView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse events of an item view arrive at its viewport, so a filter on the view itself would
    // miss the double click.
    CallStackView->viewport()->installEventFilter(this);

    actJumpToSrc->setObjectName(QStringLiteral("actJumpToSrc"));
    actJumpToSrc->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Only inside this window: Enter in an editor stays the editor's.
    actJumpToSrc->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(actJumpToSrc, &QAction::triggered, this, &TtbxCallStack::actJumpToSrcExecute);
    addAction(actJumpToSrc);

    pmCallStack->setObjectName(QStringLiteral("pmCallStack"));
    pmCallStack->addAction(actJumpToSrc);
    pmCallStack->setDefaultAction(actJumpToSrc);
    pmCallStack->addSeparator();
    pmCallStack->addAction(actCloseToolbox);
    pmCallStack->addAction(actFocusEditor);
    connect(pmCallStack, &QMenu::aboutToShow, this, &TtbxCallStack::UpdateActions);
    connect(CallStackView, &QWidget::customContextMenuRequested, this, [this](const QPoint& aPos) {
        pmCallStack->popup(CallStackView->viewport()->mapToGlobal(aPos));
    });

    // Has to follow setModel, which gives the view the selection model used here.
    connect(CallStackView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TtbxCallStack::UpdateActions);
    // A reset drops the focused row without a currentChanged signal, so it needs a connection of
    // its own to turn the jump off.
    connect(fModel, &QAbstractItemModel::modelReset, this, &TtbxCallStack::UpdateActions);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CallStackView);

    tbxCallStack = this;
    UpdateActions();
}

TtbxCallStack::~TtbxCallStack()
{
    // A newer window may have taken the global over, and it keeps it.
    if (tbxCallStack == this)
        tbxCallStack = nullptr;
}

TCallStack* TtbxCallStack::CallStack() const
{
    return static_cast<TCallStackItemModel*>(fModel)->CallStack();
}

void TtbxCallStack::Reload()
{
    fModel->Reload();
}

// The reload runs even without a call stack, so the view ends up empty either way.
void TtbxCallStack::Clear()
{
    if (CallStack())
        CallStack()->Clear();
    Reload();
}

int TtbxCallStack::FocusedRow() const
{
    const QModelIndex current = CallStackView->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TtbxCallStack::UpdateActions()
{
    actJumpToSrc->setEnabled(FocusedRow() >= 0);
}

// The row is checked against the stack once more, because the stack may have become shorter than
// the view's rows. Each missing piece ends the jump silently.
void TtbxCallStack::actJumpToSrcExecute()
{
    const int row = FocusedRow();
    if (row < 0 || !CallStack() || row >= CallStack()->Count() || !EditorService)
        return;
    const TCallStackItem* frame = CallStack()->GetItem(row);
    // Frames of generated code ("<string>", "<frozen ...>") have no file to open.
    if (frame->FileName.contains(QLatin1Char('<')))
        return;
    // The keyboard focus moves to the editor only when the place was found; otherwise it stays in
    // this window.
    if (EditorService->Locate(frame->FileName, frame->LineNo, 1, TLocateOptions(loCenter)))
        if (TBufferPage* buffer = EditorService->ActiveBuffer())
            buffer->Memo()->setFocus();
}

// The order matters: the jump reads the focused row, so the row under the mouse has to get the
// focus first. Returning true keeps the view from handling the double click as well.
bool TtbxCallStack::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (aWatched == CallStackView->viewport() && aEvent->type() == QEvent::MouseButtonDblClick) {
        FocusRowAt(CallStackView, static_cast<QMouseEvent*>(aEvent)->position().toPoint());
        actJumpToSrcExecute();
        return true;
    }
    return TCustomToolBox::eventFilter(aWatched, aEvent);
}
