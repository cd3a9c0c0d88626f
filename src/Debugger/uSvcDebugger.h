#pragma once
// The debugger service: runs and debug sessions, breakpoints, watches and the call stack.
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

#include <functional>

// A plain object implementing the service contract itself; the registry holds it through it.
class TDebuggerService : public QObject, public IIDEService, public IEditorEventObserver
{
    Q_OBJECT

public:
    TDebuggerService();

    TServiceStates GetServiceState() const override { return fServiceState; }
    void SetServiceState(TServiceStates Value) override { fServiceState = Value; }
    void LoadSettings() override {}
    void SaveSettings() override {}
    void Initialize() override {}
    void PostInitialize() override {}
    void Finalize() override {}
    void ApplicationLoaded() override {}
    QString GetServiceInfo() const override { return QStringLiteral("TDebuggerService"); }
    // TODO: breakpoints and the execution point should follow the documents; debugging
    // sessions are missing.
    void OnEditorEvent(TEditorEventRecord&) override {}

    // True when no session runs any more (or none ran).
    Q_INVOKABLE bool RequestReset();

    // TODO: debugging sessions are missing; resetting always succeeds. Tests replace the answer
    // (or raise) here.
    std::function<bool()> RequestResetHook;

private:
    TServiceStates fServiceState;
};

extern TDebuggerService* DebuggerService;
