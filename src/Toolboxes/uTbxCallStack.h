#pragma once
// The tool window that shows the call stack of the debug session, innermost frame first.
#include "Toolboxes/uCustomToolBox.h"

class QMenu;
class QTreeView;
class TCallStack;
class TDebugItemModel;

class TtbxCallStack : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxCallStack(QWidget* parent = nullptr);
    ~TtbxCallStack() override;

    // The debugger's call stack; nullptr without a debugger service.
    TCallStack* CallStack() const;
    // Empties the list and asks the call stack for its rows again.
    Q_INVOKABLE void Reload();
    // Empties the call stack itself, then the list.
    Q_INVOKABLE void Clear();
    // The focused row, -1 when none is.
    int FocusedRow() const;
    // Jump to Source needs a focused row.
    void UpdateActions();

    QTreeView* CallStackView;
    QMenu* pmCallStack;
    QAction* actJumpToSrc;

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    void actJumpToSrcExecute();

    TDebugItemModel* fModel;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxCallStack* tbxCallStack;
