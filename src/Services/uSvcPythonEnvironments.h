#pragma once
// The Python environment service: detected and configured interpreters.
#include "Services/uServiceManager.h"

class TPythonEnvironmentService : public TCustomIDEService
{
    Q_OBJECT

public:
    TPythonEnvironmentService();
};

extern TPythonEnvironmentService* PythonEnvironmentService;
