#include "Toolboxes/uTbxSearchResults.h"

TtbxSearchResults* tbxSearchResults = nullptr;

TtbxSearchResults::TtbxSearchResults(QWidget* parent) : TCustomToolBox(parent)
{
    setObjectName(QStringLiteral("tbxSearchResults"));
    setWindowTitle(QStringLiteral("Search Results"));
    tbxSearchResults = this;
}

TtbxSearchResults::~TtbxSearchResults()
{
    if (tbxSearchResults == this)
        tbxSearchResults = nullptr;
}
