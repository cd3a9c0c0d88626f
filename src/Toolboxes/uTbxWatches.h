#pragma once
// The tool window that shows the watches of the debug session. The debugger's watch list drives
// its rows; the window edits the list.
#include "Toolboxes/uCustomToolBox.h"

#include <functional>

class QDropEvent;
class QMenu;
class QToolBar;
class QTreeView;
class TWatches;

class TtbxWatches : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxWatches(QWidget* parent = nullptr);
    ~TtbxWatches() override;

    // The debugger's list; nullptr without a debugger service.
    TWatches* Watches() const;
    // The focused row, -1 when none is.
    int FocusedRow() const;
    // Edit and Delete need a focused row.
    void UpdateActions();

    QTreeView* WatchesView;
    QToolBar* ToolBar;
    QMenu* pmWatches;
    QAction* actAdd;
    QAction* actEdit;
    QAction* actDelete;
    QAction* actDeleteAll;

    // Answers where a drag comes from in place of the event. The offscreen platform runs no
    // drags, so tests name the source here.
    std::function<QObject*(const QDropEvent* aEvent)> DragSourceHook;

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    void actAddExecute();
    void actEditExecute();
    void actDeleteExecute();
    void actDeleteAllExecute();
    // Editor text dragged onto the list; true when the drop is taken.
    bool HandleDrag(QEvent* aEvent);
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxWatches* tbxWatches;
