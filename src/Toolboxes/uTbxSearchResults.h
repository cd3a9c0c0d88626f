#pragma once
// The tool window that shows the results of searches in files.
#include "Toolboxes/uCustomToolBox.h"

class TtbxSearchResults : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxSearchResults(QWidget* parent = nullptr);
    ~TtbxSearchResults() override;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxSearchResults* tbxSearchResults;
