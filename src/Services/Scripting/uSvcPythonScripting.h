#pragma once
// IDE scripting and plug-ins in the embedded interpreter.
#include "Services/uServiceManager.h"

class TPythonScriptingSupport : public TCustomIDEService
{
    Q_OBJECT

public:
    TPythonScriptingSupport();
};

extern TPythonScriptingSupport* PythonScriptingSupport;
