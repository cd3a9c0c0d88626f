#include "Services/uSvcPythonEnvironments.h"

TPythonEnvironmentService* PythonEnvironmentService = nullptr;

TPythonEnvironmentService::TPythonEnvironmentService()
    : TCustomIDEService(QStringLiteral("TPythonEnvironmentService"))
{}
