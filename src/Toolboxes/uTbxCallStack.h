#pragma once
// The tool window that shows the call stack of the debug session.
#include "Toolboxes/uCustomToolBox.h"

class TtbxCallStack : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxCallStack(QWidget* parent = nullptr);
    ~TtbxCallStack() override;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxCallStack* tbxCallStack;
