#include "Services/uSvcPythonShells.h"

TPythonShellService* PythonShellService = nullptr;

TPythonShellService::TPythonShellService()
    : TCustomIDEService(QStringLiteral("TPythonShellService"))
{}
