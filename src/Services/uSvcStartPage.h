#pragma once
// The start page service.
#include "Services/uServiceManager.h"

class TStartPageService : public TCustomIDEService
{
    Q_OBJECT

public:
    TStartPageService();
};

extern TStartPageService* StartPageService;
