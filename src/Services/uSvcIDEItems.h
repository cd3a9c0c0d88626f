#pragma once
// The item service: file and project templates.
#include "Services/uServiceManager.h"

class TIDEItemService : public TCustomIDEService
{
    Q_OBJECT

public:
    TIDEItemService();
};

extern TIDEItemService* IDEItemService;
