#include "Toolboxes/uTbxBreakpoints.h"

TTbxBreakpoints* TbxBreakpoints = nullptr;

TTbxBreakpoints::TTbxBreakpoints(QWidget* parent) : TCustomToolBox(parent)
{
    setObjectName(QStringLiteral("TbxBreakpoints"));
    setWindowTitle(QStringLiteral("Breakpoints"));
    TbxBreakpoints = this;
}

TTbxBreakpoints::~TTbxBreakpoints()
{
    if (TbxBreakpoints == this)
        TbxBreakpoints = nullptr;
}
