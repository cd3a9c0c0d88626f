#pragma once
// The help service.
#include "Services/uServiceManager.h"

class THelpService : public TCustomIDEService
{
    Q_OBJECT

public:
    THelpService();
};

extern THelpService* HelpService;
