#pragma once
// The tool window that shows the breakpoints.
#include "Toolboxes/uCustomToolBox.h"

class TTbxBreakpoints : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TTbxBreakpoints(QWidget* parent = nullptr);
    ~TTbxBreakpoints() override;
};

// The one instance while the GUI service holds it, else nullptr.
extern TTbxBreakpoints* TbxBreakpoints;
