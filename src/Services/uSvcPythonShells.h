#pragma once
// Interactive Python shells.
#include "Services/uServiceManager.h"

class TPythonShellService : public TCustomIDEService
{
    Q_OBJECT

public:
    TPythonShellService();
};

extern TPythonShellService* PythonShellService;
