#pragma once
// The tool window that shows the active project, the module search path and the run tasks.
#include "Toolboxes/uCustomToolBox.h"

class TtbxProjectExplorer : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxProjectExplorer(QWidget* parent = nullptr);
    ~TtbxProjectExplorer() override;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxProjectExplorer* tbxProjectExplorer;
