#pragma once
// The tool window that shows the outline of the active Python module.
#include "Toolboxes/uCustomToolBox.h"

class TtbxStructure : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxStructure(QWidget* parent = nullptr);
    ~TtbxStructure() override;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxStructure* tbxStructure;
