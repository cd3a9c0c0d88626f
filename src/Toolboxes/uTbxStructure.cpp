#include "Toolboxes/uTbxStructure.h"

TtbxStructure* tbxStructure = nullptr;

TtbxStructure::TtbxStructure(QWidget* parent) : TCustomToolBox(parent)
{
    setObjectName(QStringLiteral("tbxStructure"));
    setWindowTitle(QStringLiteral("Structure"));
    tbxStructure = this;
}

TtbxStructure::~TtbxStructure()
{
    if (tbxStructure == this)
        tbxStructure = nullptr;
}
