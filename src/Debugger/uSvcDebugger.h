#pragma once
// The debugger service: runs and debug sessions, breakpoints, watches and the call stack.
#include "Debugger/uBreakPoints.h"
#include "Debugger/uDebuggerUtils.h"
#include "Platform/Exception.h"
#include "Platform/FileIdentity.h"
#include "Platform/ObserverList.h"
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uIDEProcess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFlags>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IBreakPointLookup;
class IExecutionPointLookup;
class TBasePageModel;
class TDravoConnection;
struct TDravoBreak;
struct TDravoPasses;
class TIDETask;
class TIDETasks;
class TMemIniFile;

Q_MOC_INCLUDE("Services/uTasks.h")

enum TDebuggerState
{
    dsRunning = 0x1,
    dsRunningWODebugger = 0x2,
    dsBroken = 0x4,
    dsOffline = 0x8,
};
Q_DECLARE_FLAGS(TDebuggerStates, TDebuggerState)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDebuggerStates)

enum TWhatToRun
{
    wtrAuto_Debug,
    wtrAuto_WOD,
    wtrCurrFile_Debug,
    wtrCurrFile_WOD,
};

enum TBeforeDebugAction
{
    bdaDoNothing,
    bdaSaveAll,
    bdaFlush,
};

enum TExcHandlerAction
{
    ehaNever,
    ehaOnlyUnhandled,
    ehaAlways,
};

enum TDocumentModifiedBehavior
{
    dmbAllow,
    dmbWarnOnce,
    dmbSetReadonly,
};

struct TDebuggerEventRecord
{
    TDebuggerStates OldState;
    TDebuggerStates NewState;
};

class IDebuggerEventObserver
{
public:
    virtual ~IDebuggerEventObserver() = default;
    virtual void OnDebuggerEvent(TDebuggerEventRecord aEvent) = 0;
};

using TDebuggerObserverFunc = std::function<void(TDebuggerEventRecord aEvent)>;

class EDebuggerError : public Exception
{
public:
    using Exception::Exception;
};

class EDebuggerStartError : public EDebuggerError
{
public:
    using EDebuggerError::EDebuggerError;
};

class EDebuggerWarning : public EDebuggerError
{
public:
    using EDebuggerError::EDebuggerError;
};

// The "debugger.*" keys of section "General" in "settings.ini".
class TDebuggerOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int BeforeDebugAction READ BeforeDebugActionValue WRITE SetBeforeDebugActionValue)
    Q_PROPERTY(int ExcHandlerAction READ ExcHandlerActionValue WRITE SetExcHandlerActionValue)
    Q_PROPERTY(int DocumentModifyBehavior READ DocumentModifyBehaviorValue WRITE
                   SetDocumentModifyBehaviorValue)
    Q_PROPERTY(bool CaptureOutput MEMBER CaptureOutput)
    Q_PROPERTY(bool HideWindow MEMBER HideWindow)
    Q_PROPERTY(bool AutoScrollOutput MEMBER AutoScrollOutput)
    Q_PROPERTY(bool MinimizeOnRun MEMBER MinimizeOnRun)
    Q_PROPERTY(bool MinimizeOnRunWOD MEMBER MinimizeOnRunWOD)
    Q_PROPERTY(bool LocateLastTraceback MEMBER LocateLastTraceback)
    Q_PROPERTY(int Port MEMBER Port)
    Q_PROPERTY(bool DebugTooltipsEnabled MEMBER DebugTooltipsEnabled)

public:
    // Saving first makes the session run what the editor shows.
    TBeforeDebugAction BeforeDebugAction = bdaSaveAll;
    TExcHandlerAction ExcHandlerAction = ehaNever;
    TDocumentModifiedBehavior DocumentModifyBehavior = dmbAllow;
    // Copied into the task of every run.
    bool CaptureOutput = true;
    // Kept; there are no console windows to hide.
    bool HideWindow = false;
    bool AutoScrollOutput = true;
    bool MinimizeOnRun = false;
    bool MinimizeOnRunWOD = false;
    bool LocateLastTraceback = true;
    int Port = 5347;
    bool DebugTooltipsEnabled = true;
    // The lines of the debug tooltip template ("hintwatchtemplate.py" in the settings folder).
    QStringList DebugTooltipCode;

    // Values outside an enumeration read as its first; an ExcHandlerAction of 2 reads as 1.
    void Load(const TMemIniFile& aIni);
    void Save(TMemIniFile& aIni) const;
    // A missing or unreadable template leaves the code empty.
    void LoadTooltipCode(const QString& aFileName);
    // Writes the code back when it differs from what was read, so that a template that could
    // not be read is never replaced by nothing. Raises EFileWriteError.
    void SaveTooltipCode(const QString& aFileName);

private:
    int BeforeDebugActionValue() const { return int(BeforeDebugAction); }
    void SetBeforeDebugActionValue(int Value);
    int ExcHandlerActionValue() const { return int(ExcHandlerAction); }
    void SetExcHandlerActionValue(int Value);
    int DocumentModifyBehaviorValue() const { return int(DocumentModifyBehavior); }
    void SetDocumentModifyBehaviorValue(int Value);

    QStringList fLoadedTooltipCode;
};

// A plain object implementing the service contract itself; the registry holds it through it.
class TDebuggerService : public QObject, public IIDEService, public IEditorEventObserver
{
    Q_OBJECT
    Q_PROPERTY(TBreakPoints* BreakPoints READ BreakPoints CONSTANT)
    Q_PROPERTY(TWatches* Watches READ Watches CONSTANT)
    Q_PROPERTY(TCallStack* Callstack READ Callstack CONSTANT)
    Q_PROPERTY(TThreads* Threads READ Threads CONSTANT)
    Q_PROPERTY(TDebuggerOptions* DebuggerOptions READ DebuggerOptions CONSTANT)
    Q_PROPERTY(int State READ StateValue)
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(TIDETask* DebugTask READ DebugTask CONSTANT)
    Q_PROPERTY(TIDETask* WodTask READ WodTask CONSTANT)

public:
    TDebuggerService();
    ~TDebuggerService() override;

    TServiceStates GetServiceState() const override { return fServiceState; }
    void SetServiceState(TServiceStates Value) override { fServiceState = Value; }
    void LoadSettings() override;
    void SaveSettings() override;
    void Initialize() override {}
    void PostInitialize() override {}
    void Finalize() override {}
    void ApplicationLoaded() override {}
    QString GetServiceInfo() const override { return QStringLiteral("TDebuggerService"); }
    // A flushed file that is saved or renamed during the session is not put back afterwards.
    // The breakpoint list hears of the documents itself: the editor service registers it right
    // after this service.
    void OnEditorEvent(TEditorEventRecord& aEvent) override;

    // True when no session runs any more (or none ran); a running one is ended when the user
    // agrees.
    Q_INVOKABLE bool RequestReset();

    // When set, answers RequestReset instead of the question. Tests replace the answer (or raise)
    // here.
    std::function<bool()> RequestResetHook;

    // ---- State ----
    TDebuggerStates State() const { return fState; }
    // An empty set is stored as dsOffline; the run action's caption, the execution point and the
    // call stack follow; observers hear of every change.
    void SetState(TDebuggerStates Value);
    Q_INVOKABLE bool IsBroken() const { return fState.testFlag(dsBroken); }
    Q_INVOKABLE bool IsWorking() const;
    Q_INVOKABLE bool CanRun() const;
    Q_INVOKABLE bool CanRunWOD() const;
    Q_INVOKABLE bool CanRunCurrFile() const;
    Q_INVOKABLE bool CanRunWODCurrFile() const;
    Q_INVOKABLE bool CanStep() const;
    Q_INVOKABLE bool CanStepOut() const;
    Q_INVOKABLE bool CanTerminate() const;
    Q_INVOKABLE bool CanBreakNow() const { return false; }

    // ---- Observers ----
    // An observer already registered is not added again.
    void RegisterEventObserver(IDebuggerEventObserver* aObserver);
    void UnRegisterEventObserver(IDebuggerEventObserver* aObserver);
    // Closures cannot be compared: the answer is the token that removes this one.
    int add_observer(TDebuggerObserverFunc aObserverFunc);
    void remove_observer(int aToken);
    // The interfaces, then the closures, each in registration order.
    void NotifyEventObservers(TDebuggerEventRecord aEvent);

    // ---- Debug sessions (uSvcDebuggerSession.cpp) ----
    // Broken: continues. Running: nothing. Offline: debugs the active project's debug task, else
    // the active buffer's file; nothing without either.
    Q_INVOKABLE void StartDebugging(int aRunWhat);
    Q_INVOKABLE void StartDebuggingEx(TIDETask* aTask);
    Q_INVOKABLE void ResumeDebugging();
    Q_INVOKABLE void StepInto();
    Q_INVOKABLE void StepOver();
    Q_INVOKABLE void RunUntilReturn();
    // Neither is offered by the debugger script: both do nothing.
    Q_INVOKABLE void RunToCursor();
    Q_INVOKABLE void BreakNow();
    // Ends the session at once: the process is killed, the files and the layout come back, and
    // the end is reported without an exit code.
    Q_INVOKABLE void Reset();
    // Breakpoints and options travel with every command; these stay for scripts and do nothing.
    Q_INVOKABLE void SendBreakpoints() {}
    Q_INVOKABLE void SendOptions() {}
    Q_INVOKABLE void SendCommand_Brk(const QString& /*aCommand*/) {}
    Q_INVOKABLE void SendCommand_Rt(const QString& /*aCommand*/) {}
    Q_INVOKABLE void SendCommandAndWait_Brk(const QString& /*aCommand*/) {}
    Q_INVOKABLE void RecvCommand_Brk() {}
    Q_INVOKABLE void RecvCommand_Rt() {}
    // The debug link; it serves every session in turn.
    TDravoConnection* Dravo() const { return fDravo.get(); }

    // ---- Execution point ----
    // Moves the editor to the line (opening the file) and marks it; false when the file does
    // not open.
    Q_INVOKABLE bool SetInstructionPointer(const QString& aFileName, int aLineNo);
    Q_INVOKABLE bool IsIntructionPointer(const QString& aFileName, int aLineNo) const;
    Q_INVOKABLE void ShowInstructionPointer();
    Q_INVOKABLE void ClearInstructionPointer();
    // Brings one buffer's execution-point mark up to date.
    void UpdateInstructionPointer(TBasePageModel* aPage);
    Q_INVOKABLE int InstrLine_() const { return fInstructionPointer_Line; }
    QString InstructionPointerFile() const { return fInstructionPointer_File; }

    // ---- Runs without the debugger (uSvcDebuggerRun.cpp) ----
    // Runs the active project's execute task, else the active buffer's file with the current
    // environment; nothing without either.
    Q_INVOKABLE void StartWOD(int aRunWhat);
    Q_INVOKABLE void StartWODEx(TIDETask* aTask);
    // Ends the latest run with every process it started.
    Q_INVOKABLE void KillWODProcess();
    // A debug or execute task starts the debugger or a run; any other is started and left
    // alone.
    Q_INVOKABLE void InvokeTask(TIDETask* aTask);
    // The latest run's process while it runs.
    TIDEProcess* LatestWODProcess() const { return fLatestWODProcess; }

    // ---- Before-debug action (uSvcDebuggerFiles.cpp) ----
    // Saves or flushes the documents as the options say; undone by the cleanup.
    void DoBeforeDebugAction();
    // With "Do nothing" before a run: says in the output window which edited buffers run as
    // their files on disk, without the edits.
    void WarnUnsavedBuffers();
    void DoCleanupBeforeDebugAction();
    // The files a flush changed that the cleanup puts back, in order.
    QStringList FilesToRestore() const;

    bool Enabled = true;

    TBreakPoints* BreakPoints() const { return fBreakPoints.get(); }
    TWatches* Watches() const { return fWatches.get(); }
    TCallStack* Callstack() const { return fCallstack.get(); }
    TThreads* Threads() const { return fThreads.get(); }
    TDebuggerOptions* DebuggerOptions() const { return fDebuggerOptions.get(); }
    TIDETasks* StockTasks() const { return fStockTasks.get(); }
    TIDETask* DebugTask() const { return fDebugTask; }
    TIDETask* WodTask() const { return fWodTask; }
    // The active project's execute task when it has one, else the stock tasks'; nullptr when
    // neither has one.
    TIDETask* ExecuteTask() const;
    // The active project's debug task, else DebugTask set up for the active buffer; nullptr
    // when there is neither.
    TIDETask* ChooseDebugTask();

private:
    // A file flushed for the session. Its buffer is told the file's identity after the flush and
    // again after the restore, so that neither counts as a change on disk at its next save.
    struct TFlushedFile
    {
        QString FileName;
        // The last-write time before the flush, to the nanosecond.
        TFileState State;
        std::optional<TFileIdentity> Flushed;
    };

    int StateValue() const { return int(fState); }
    void OnProcessOutput(TIDEProcess* Sender, const QString& Text);
    void OnWODTerminate(TIDEProcess* Sender);
    TIDETask* ActiveProjectDebugTask() const;
    static void MinimizeApplication(bool aMinimize);
    void SetRunActionCaption(const QString& aCaption);
    // aExitCode is the link's, TDravoConnection::NoExitCode when none is known.
    void ReportTermination(std::uint32_t aExitCode);
    void EnterDebugLayout();
    void RestoreLayout();
    void FlushBuffers();
    void RestoreFiles();
    int IndexOfFileToRestore(const QString& aFileName) const;
    // Puts one flushed file back; false (after telling the user) when that failed.
    bool RestoreFile(const TFlushedFile& aFile);
    void ForgetFileToRestore(const QString& aFileName, bool aRestoreNow);
    // The link's handlers: the session connected, the debuggee stopped, new watch values, an
    // output chunk, the process ended.
    void BindDravo();
    void OnDebuggeeStarted();
    // The breakpoints' pass counts from a break.
    void StorePasses(const QList<TDravoPasses>& aPasses);
    void OnDebuggeeBroken(const TDravoBreak& aBreak);
    void StoreWatchValues(const QStringList& aValues);
    void OnDebuggeeTerminated();

    TServiceStates fServiceState;
    TDebuggerStates fState = dsOffline;
    std::unique_ptr<TDebuggerOptions> fDebuggerOptions;
    TObserverList<IDebuggerEventObserver*> fObservers;
    TObserverList<TDebuggerObserverFunc> fNewObservers;
    std::unique_ptr<TIDETasks> fStockTasks;
    TIDETask* fDebugTask = nullptr;
    TIDETask* fWodTask = nullptr;
    // Cleared by the process's own end, which deletes it.
    QPointer<TIDEProcess> fLatestWODProcess;
    QElapsedTimer fProcessStart;
    int fBDACount = 0;
    bool fMustRestoreFiles = false;
    std::vector<TFlushedFile> fFilesToRestore;
    QString fSaveLayoutName;
    // The bytes of that layout's file when the debug layout took its place; held until the
    // layout is restored. A file that did not exist is removed again.
    bool fSaveLayoutHeld = false;
    bool fSaveLayoutFileExisted = false;
    QByteArray fSaveLayoutContent;
    QString fInstructionPointer_File;
    int fInstructionPointer_Line = -1;
    // Kept and reset like the debugger it was written for; nothing reads them.
    QString fRtCFileName;
    int fRtCLine = -1;
    bool fStopOnFirstLine = false;
    std::unique_ptr<TBreakPoints> fBreakPoints;
    std::unique_ptr<TWatches> fWatches;
    std::unique_ptr<TCallStack> fCallstack;
    std::unique_ptr<TThreads> fThreads;
    // Answers the editors' gutters from the breakpoint list and the execution point.
    std::unique_ptr<IBreakPointLookup> fBreakPointMarks;
    std::unique_ptr<IExecutionPointLookup> fExecutionPointMarks;
    std::unique_ptr<TDravoConnection> fDravo;
};

extern TDebuggerService* DebuggerService;
