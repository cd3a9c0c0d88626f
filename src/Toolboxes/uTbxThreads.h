#pragma once
// The tool window that shows the threads of the debug session, driven by the debugger's thread
// list.
#include "Toolboxes/uCustomToolBox.h"

class QMenu;
class QTreeView;

class TtbxThreads : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxThreads(QWidget* parent = nullptr);
    ~TtbxThreads() override;

    QTreeView* ThreadsView;
    QMenu* pmThreads;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxThreads* tbxThreads;
