#pragma once
// The window-list service.
#include "Services/uServiceManager.h"

class TWindowService : public TCustomIDEService
{
    Q_OBJECT

public:
    TWindowService();
};

extern TWindowService* WindowService;
