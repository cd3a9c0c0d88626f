#include "Debugger/uSvcDebugger.h"

TDebuggerService* DebuggerService = nullptr;

TDebuggerService::TDebuggerService() = default;

bool TDebuggerService::RequestReset()
{
    return RequestResetHook ? RequestResetHook() : true;
}
