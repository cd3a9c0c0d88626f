#pragma once
// The tool window that shows the threads of the debug session.
#include "Toolboxes/uCustomToolBox.h"

class TtbxThreads : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxThreads(QWidget* parent = nullptr);
    ~TtbxThreads() override;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxThreads* tbxThreads;
