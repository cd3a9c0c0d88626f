#pragma once
// The tool window that shows the watches of the debug session.
#include "Toolboxes/uCustomToolBox.h"

class TtbxWatches : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxWatches(QWidget* parent = nullptr);
    ~TtbxWatches() override;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxWatches* tbxWatches;
