#pragma once
// The debugger service: runs and debug sessions, breakpoints, watches and the call stack.
#include "Debugger/uBreakPoints.h"
#include "Debugger/uDebuggerUtils.h"
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

#include <functional>
#include <memory>

class IBreakPointLookup;

// A plain object implementing the service contract itself; the registry holds it through it.
class TDebuggerService : public QObject, public IIDEService, public IEditorEventObserver
{
    Q_OBJECT
    Q_PROPERTY(TBreakPoints* BreakPoints READ BreakPoints CONSTANT)
    Q_PROPERTY(TWatches* Watches READ Watches CONSTANT)
    Q_PROPERTY(TCallStack* Callstack READ Callstack CONSTANT)
    Q_PROPERTY(TThreads* Threads READ Threads CONSTANT)

public:
    TDebuggerService();
    ~TDebuggerService() override;

    TServiceStates GetServiceState() const override { return fServiceState; }
    void SetServiceState(TServiceStates Value) override { fServiceState = Value; }
    void LoadSettings() override {}
    void SaveSettings() override {}
    void Initialize() override {}
    void PostInitialize() override {}
    void Finalize() override {}
    void ApplicationLoaded() override {}
    QString GetServiceInfo() const override { return QStringLiteral("TDebuggerService"); }
    // The breakpoint list hears of the documents itself: the editor service registers it right
    // after this service.
    // TODO: the execution point should follow the documents; debugging sessions are missing.
    void OnEditorEvent(TEditorEventRecord&) override {}

    // True when no session runs any more (or none ran).
    Q_INVOKABLE bool RequestReset();

    // TODO: debugging sessions are missing; resetting always succeeds. Tests replace the answer
    // (or raise) here.
    std::function<bool()> RequestResetHook;

    TBreakPoints* BreakPoints() const { return fBreakPoints.get(); }
    TWatches* Watches() const { return fWatches.get(); }
    TCallStack* Callstack() const { return fCallstack.get(); }
    TThreads* Threads() const { return fThreads.get(); }

private:
    TServiceStates fServiceState;
    std::unique_ptr<TBreakPoints> fBreakPoints;
    std::unique_ptr<TWatches> fWatches;
    std::unique_ptr<TCallStack> fCallstack;
    std::unique_ptr<TThreads> fThreads;
    // Answers the editors' gutters from the breakpoint list.
    std::unique_ptr<IBreakPointLookup> fBreakPointMarks;
};

extern TDebuggerService* DebuggerService;
