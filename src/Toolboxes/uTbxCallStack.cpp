#include "Toolboxes/uTbxCallStack.h"

TtbxCallStack* tbxCallStack = nullptr;

TtbxCallStack::TtbxCallStack(QWidget* parent) : TCustomToolBox(parent)
{
    setObjectName(QStringLiteral("tbxCallStack"));
    setWindowTitle(QStringLiteral("Call Stack"));
    tbxCallStack = this;
}

TtbxCallStack::~TtbxCallStack()
{
    if (tbxCallStack == this)
        tbxCallStack = nullptr;
}
