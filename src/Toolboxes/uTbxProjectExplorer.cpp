#include "Toolboxes/uTbxProjectExplorer.h"

TtbxProjectExplorer* tbxProjectExplorer = nullptr;

TtbxProjectExplorer::TtbxProjectExplorer(QWidget* parent) : TCustomToolBox(parent)
{
    setObjectName(QStringLiteral("tbxProjectExplorer"));
    setWindowTitle(QStringLiteral("Project Explorer"));
    tbxProjectExplorer = this;
}

TtbxProjectExplorer::~TtbxProjectExplorer()
{
    if (tbxProjectExplorer == this)
        tbxProjectExplorer = nullptr;
}
