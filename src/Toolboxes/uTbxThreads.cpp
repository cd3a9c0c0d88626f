/*
 * Lists the debugger's threads as flat rows: a small model turns the address list of a TThreads
 * object into text, and the window shows it in a tree view with a popup menu. The source is
 * fetched from the debugger service once, at construction, and may be null, in which case data
 * gives nothing. The global pointer is set last in the constructor and cleared in the destructor.
 */
#include "Toolboxes/uTbxThreads.h"

#include "Debugger/uSvcDebugger.h"
#include "Toolboxes/uDebugItemModel.h"

#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

TtbxThreads* tbxThreads = nullptr;

namespace {

// One row per address; the active thread's says so.
class TThreadsItemModel : public TDebugItemModel
{
public:
    TThreadsItemModel(TThreads* aThreads, QObject* parent)
        : TDebugItemModel(aThreads, {QStringLiteral("Thread ")}, parent)
    {}

    // The cast holds because the constructor hands the base class a TThreads or null.
    TThreads* Threads() const { return static_cast<TThreads*>(Source()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is checked against the list as it is now, since an index may be older than a
        // list that has shrunk.
        if (role != Qt::DisplayRole || !Threads() || index.row() >= Threads()->Adresses().size())
            return QVariant();
        const QString address = Threads()->Adresses().at(index.row());
        // With addresses A1 and B2 and an active thread of 1, the rows read "A1" and
        // "B2(current)".
        return index.row() == Threads()->ActiveThread() ? address + QStringLiteral("(current)")
                                                        : address;
    }

protected:
    int SourceCount() const override { return int(Threads()->Adresses().size()); }
};

} // namespace

TtbxThreads::TtbxThreads(QWidget* parent)
    : TCustomToolBox(parent), ThreadsView(new QTreeView(this)), pmThreads(new QMenu(this))
{
    setObjectName(QStringLiteral("tbxThreads"));
    setWindowTitle(QStringLiteral("Threads"));
    setWindowIcon(ViewActionIcon(QStringLiteral("actViewDebugThreads")));

    ThreadsView->setObjectName(QStringLiteral("ThreadsView"));
    ThreadsView->setModel(
        new TThreadsItemModel(DebuggerService ? DebuggerService->Threads() : nullptr, this));
    ThreadsView->setRootIsDecorated(false);
    ThreadsView->setUniformRowHeights(true);
    ThreadsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ThreadsView->setSelectionMode(QAbstractItemView::SingleSelection);
    ThreadsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ThreadsView->header()->setStretchLastSection(true);
    ThreadsView->setContextMenuPolicy(Qt::CustomContextMenu);

    pmThreads->setObjectName(QStringLiteral("pmThreads"));
    pmThreads->addAction(actCloseToolbox);
    pmThreads->addAction(actFocusEditor);
    connect(ThreadsView, &QWidget::customContextMenuRequested, this, [this](const QPoint& aPos) {
        pmThreads->popup(ThreadsView->viewport()->mapToGlobal(aPos));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ThreadsView);

    tbxThreads = this;
}

TtbxThreads::~TtbxThreads()
{
    // A later instance may have taken over the pointer; then it must stay.
    if (tbxThreads == this)
        tbxThreads = nullptr;
}
