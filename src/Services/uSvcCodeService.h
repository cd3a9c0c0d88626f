#pragma once
// The code service: outlines of Python modules, navigation and statement extraction.
#include "Services/uServiceManager.h"

class TCodeService : public TCustomIDEService
{
    Q_OBJECT

public:
    TCodeService();
};

extern TCodeService* CodeService;
