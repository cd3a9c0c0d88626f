/*
 * Holds each hook table in a function-local static, built on first use, so callers need no
 * initialisation order; IDEMainWindow tolerates an empty hook.
 */
#include "Services/uUpperLayers.h"

TFacadeHooks& FacadeHooks()
{
    static TFacadeHooks hooks;
    return hooks;
}

QMainWindow* IDEMainWindow()
{
    return FacadeHooks().MainWindow ? FacadeHooks().MainWindow() : nullptr;
}

TDebuggerHooks& DebuggerHooks()
{
    static TDebuggerHooks hooks;
    return hooks;
}

TMiddlewareHooks& MiddlewareHooks()
{
    static TMiddlewareHooks hooks;
    return hooks;
}

TScriptingHooks& ScriptingHooks()
{
    static TScriptingHooks hooks;
    return hooks;
}
