#include "Toolboxes/uTbxWatches.h"

TtbxWatches* tbxWatches = nullptr;

TtbxWatches::TtbxWatches(QWidget* parent) : TCustomToolBox(parent)
{
    setObjectName(QStringLiteral("tbxWatches"));
    setWindowTitle(QStringLiteral("Watches"));
    tbxWatches = this;
}

TtbxWatches::~TtbxWatches()
{
    if (tbxWatches == this)
        tbxWatches = nullptr;
}
