#include "Toolboxes/uTbxTodoList.h"

TtbxTodolist* tbxTodolist = nullptr;

TtbxTodolist::TtbxTodolist(QWidget* parent) : TCustomToolBox(parent)
{
    setObjectName(QStringLiteral("tbxTodolist"));
    setWindowTitle(QStringLiteral("To-do List"));
    tbxTodolist = this;
}

TtbxTodolist::~TtbxTodolist()
{
    if (tbxTodolist == this)
        tbxTodolist = nullptr;
}
