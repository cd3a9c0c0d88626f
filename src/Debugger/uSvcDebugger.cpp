#include "Debugger/uSvcDebugger.h"

TDebuggerService* DebuggerService = nullptr;

TDebuggerService::TDebuggerService() = default;
