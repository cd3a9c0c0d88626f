#pragma once
// The tool window that shows the to-do entries.
#include "Toolboxes/uCustomToolBox.h"

class TtbxTodolist : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxTodolist(QWidget* parent = nullptr);
    ~TtbxTodolist() override;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxTodolist* tbxTodolist;
