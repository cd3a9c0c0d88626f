#include "Debugger/uSvcDebugger.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uTasks.h"

TDebuggerService* DebuggerService = nullptr;

namespace {

const QString kGeneral = QStringLiteral("General");

class TBreakPointMarks : public IBreakPointLookup
{
public:
    explicit TBreakPointMarks(const TBreakPoints& aBreakPoints) : fBreakPoints(aBreakPoints) {}

    bool HasBreakPoint(const QString& aFileName, int aLineNo) override
    {
        return fBreakPoints.FindBreakPoint(aFileName, aLineNo) != nullptr;
    }

private:
    const TBreakPoints& fBreakPoints;
};

// An enumeration stored as its ordinal; anything outside it reads as its first value.
template <typename E> E EnumValue(int aValue, E aLast)
{
    return aValue >= 0 && aValue <= int(aLast) ? E(aValue) : E(0);
}

} // namespace

// ---- TDebuggerOptions ------------------------------------------------------------------------

void TDebuggerOptions::SetBeforeDebugActionValue(int Value)
{
    BeforeDebugAction = EnumValue(Value, bdaFlush);
}

void TDebuggerOptions::SetExcHandlerActionValue(int Value)
{
    ExcHandlerAction = EnumValue(Value, ehaAlways);
    // Breaking on every exception is not offered: it reads as breaking on unhandled ones.
    if (ExcHandlerAction == ehaAlways)
        ExcHandlerAction = ehaOnlyUnhandled;
}

void TDebuggerOptions::SetDocumentModifyBehaviorValue(int Value)
{
    DocumentModifyBehavior = EnumValue(Value, dmbSetReadonly);
}

void TDebuggerOptions::Load(const TMemIniFile& aIni)
{
    SetBeforeDebugActionValue(aIni.ReadInteger(kGeneral, "debugger.BeforeDebugAction", 0));
    SetExcHandlerActionValue(aIni.ReadInteger(kGeneral, "debugger.ExcHandlerAction", 0));
    SetDocumentModifyBehaviorValue(
        aIni.ReadInteger(kGeneral, "debugger.DocumentModifyBehavior", 0));
    CaptureOutput = aIni.ReadBool(kGeneral, "debugger.CaptureOutput", true);
    HideWindow = aIni.ReadBool(kGeneral, "debugger.HideWindow", false);
    AutoScrollOutput = aIni.ReadBool(kGeneral, "debugger.AutoScrollOutput", true);
    MinimizeOnRun = aIni.ReadBool(kGeneral, "debugger.MinimizeOnRun", false);
    MinimizeOnRunWOD = aIni.ReadBool(kGeneral, "debugger.MinimizeOnRunWOD", false);
    LocateLastTraceback = aIni.ReadBool(kGeneral, "debugger.LocateLastTraceback", true);
    Port = aIni.ReadInteger(kGeneral, "debugger.Port", 5347);
    DebugTooltipsEnabled = aIni.ReadBool(kGeneral, "debugger.HintWatchEnabled", true);
}

void TDebuggerOptions::Save(TMemIniFile& aIni) const
{
    aIni.WriteInteger(kGeneral, "debugger.BeforeDebugAction", int(BeforeDebugAction));
    aIni.WriteInteger(kGeneral, "debugger.ExcHandlerAction", int(ExcHandlerAction));
    aIni.WriteInteger(kGeneral, "debugger.DocumentModifyBehavior", int(DocumentModifyBehavior));
    aIni.WriteBool(kGeneral, "debugger.CaptureOutput", CaptureOutput);
    aIni.WriteBool(kGeneral, "debugger.HideWindow", HideWindow);
    aIni.WriteBool(kGeneral, "debugger.AutoScrollOutput", AutoScrollOutput);
    aIni.WriteBool(kGeneral, "debugger.MinimizeOnRun", MinimizeOnRun);
    aIni.WriteBool(kGeneral, "debugger.MinimizeOnRunWOD", MinimizeOnRunWOD);
    aIni.WriteBool(kGeneral, "debugger.LocateLastTraceback", LocateLastTraceback);
    aIni.WriteInteger(kGeneral, "debugger.Port", Port);
    aIni.WriteBool(kGeneral, "debugger.HintWatchEnabled", DebugTooltipsEnabled);
}

// ---- TDebuggerService ------------------------------------------------------------------------

TDebuggerService::TDebuggerService()
    : fDebuggerOptions(std::make_unique<TDebuggerOptions>()),
      fStockTasks(std::make_unique<TIDETasks>()), fBreakPoints(std::make_unique<TBreakPoints>()),
      fWatches(std::make_unique<TWatches>()), fCallstack(std::make_unique<TCallStack>()),
      fThreads(std::make_unique<TThreads>()),
      fBreakPointMarks(std::make_unique<TBreakPointMarks>(*fBreakPoints))
{
    setObjectName(QStringLiteral("debugger"));
    fDebugTask = fStockTasks->Add();
    fWodTask = fStockTasks->Add();
    TCoreEditorControl::SetBreakPointLookup(fBreakPointMarks.get());
}

TDebuggerService::~TDebuggerService()
{
    TCoreEditorControl::SetBreakPointLookup(nullptr);
    // A run still going ends with the IDE, children and all; nothing reports it any more.
    if (fLatestWODProcess) {
        fLatestWODProcess->OnTerminate = nullptr;
        fLatestWODProcess->OnRead = nullptr;
        delete fLatestWODProcess.data();
    }
}

void TDebuggerService::LoadSettings()
{
    if (AppOptions)
        fDebuggerOptions->Load(*AppOptions->MainIni());
}

void TDebuggerService::SaveSettings()
{
    if (AppOptions)
        fDebuggerOptions->Save(*AppOptions->MainIni());
}

bool TDebuggerService::RequestReset()
{
    if (RequestResetHook)
        return RequestResetHook();
    if (!IsWorking())
        return true;
    if (!GUIService ||
        GUIService->ExecuteYesNoDialog(
            QStringLiteral("You are in a debugging process, sure to terminate?"),
            QStringLiteral("Yes, Terminate!"), QStringLiteral("Cancel"), true) != mrYes)
        return false;
    // TODO: a debug session is reset here once debug sessions exist; only runs are ended.
    KillWODProcess();
    return true;
}

// ---- State -----------------------------------------------------------------------------------

void TDebuggerService::SetState(TDebuggerStates Value)
{
    const TDebuggerStates oldState = fState;
    fState = Value ? Value : TDebuggerStates(dsOffline);
    // TODO: the run action's caption, the execution point and the call-stack window follow the
    // state here once they exist.
    NotifyEventObservers(TDebuggerEventRecord{oldState, fState});
}

bool TDebuggerService::IsWorking() const
{
    return fState & (dsRunning | dsRunningWODebugger | dsBroken);
}

bool TDebuggerService::CanRunWOD() const
{
    if (fState & (dsRunning | dsRunningWODebugger))
        return false;
    return (Enabled && EditorService && EditorService->ActiveBuffer()) || ExecuteTask() != nullptr;
}

TIDETask* TDebuggerService::ExecuteTask() const
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    if (TIDETask* task = project ? project->ProjectTasks()->GetExecuteTask() : nullptr)
        return task;
    return fStockTasks->GetExecuteTask();
}

bool TDebuggerService::CanTerminate() const
{
    return fState & (dsRunning | dsRunningWODebugger);
}

// ---- Observers -------------------------------------------------------------------------------

void TDebuggerService::RegisterEventObserver(IDebuggerEventObserver* aObserver)
{
    fObservers.Add(aObserver);
}

void TDebuggerService::UnRegisterEventObserver(IDebuggerEventObserver* aObserver)
{
    VELMOR_ASSERT(!fObservers.IsEmpty());
    fObservers.Remove(aObserver);
}

int TDebuggerService::add_observer(TDebuggerObserverFunc aObserverFunc)
{
    return fNewObservers.Add(std::move(aObserverFunc));
}

void TDebuggerService::remove_observer(int aToken)
{
    fNewObservers.RemoveToken(aToken);
}

void TDebuggerService::NotifyEventObservers(TDebuggerEventRecord aEvent)
{
    fObservers.Notify(
        [&aEvent](IDebuggerEventObserver* aObserver) { aObserver->OnDebuggerEvent(aEvent); });
    fNewObservers.Notify([&aEvent](TDebuggerObserverFunc& aFunc) { aFunc(aEvent); });
}
