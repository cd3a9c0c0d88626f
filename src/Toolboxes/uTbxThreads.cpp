#include "Toolboxes/uTbxThreads.h"

TtbxThreads* tbxThreads = nullptr;

TtbxThreads::TtbxThreads(QWidget* parent) : TCustomToolBox(parent)
{
    setObjectName(QStringLiteral("tbxThreads"));
    setWindowTitle(QStringLiteral("Threads"));
    tbxThreads = this;
}

TtbxThreads::~TtbxThreads()
{
    if (tbxThreads == this)
        tbxThreads = nullptr;
}
