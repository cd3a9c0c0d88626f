#include "Services/Scripting/uSvcPythonScripting.h"

TPythonScriptingSupport* PythonScriptingSupport = nullptr;

TPythonScriptingSupport::TPythonScriptingSupport()
    : TCustomIDEService(QStringLiteral("TPythonScriptingSupport"))
{}
