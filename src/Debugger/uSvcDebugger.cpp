/*
 * Keeps the state of a debug session or a plain run together with what depends on it: options,
 * breakpoints, watches, frames, threads and the execution point. SetState is the centre: it stores
 * the flags, adjusts the caption and the execution point, drops stale frames and then tells the
 * observers. The Can methods work out their answers from those flags, the active buffer and the
 * project tasks. The editors pull their breakpoint and execution marks through two small lookup
 * objects, which the constructor installs and the destructor withdraws.
 */
#include "Debugger/uSvcDebugger.h"

#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uInternalLog.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uTasks.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uPythonProcess.h"

// The constructor and the destructor leave this pointer alone, so creating a service does not by
// itself make it reachable here.
TDebuggerService* DebuggerService = nullptr;

namespace {

const QString kGeneral = QStringLiteral("General");

// Holds a reference, so the list must outlive it. The service declares the list before this
// object, which means it is built earlier and destroyed later.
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

// Asks the service at each call and keeps no copy of the execution point. The service passes
// itself in while it is still being constructed, so this constructor may only store the reference.
class TExecutionPointMarks : public IExecutionPointLookup
{
public:
    explicit TExecutionPointMarks(const TDebuggerService& aService) : fService(aService) {}

    bool IsExecutionPoint(const QString& aFileName, int aLineNo) override
    {
        return fService.IsIntructionPointer(aFileName, aLineNo);
    }

private:
    const TDebuggerService& fService;
};

// A template larger than this is no template: it is left unread.
constexpr qint64 kMaxTooltipCode = 1024 * 1024;

// Windows line ends become plain ones and a single final line end is dropped: "a\r\nb\n" gives "a"
// and "b", and "a\n\n" gives "a" and an empty line. An empty text or a lone line end gives no
// lines at all.
QStringList TextLines(const QString& aText)
{
    QString text = aText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// An enumeration stored as its ordinal; anything outside it reads as its first value.
template <typename E> E EnumValue(int aValue, E aLast)
{
    // Relies on the enumerators counting from 0 without gaps. With bdaFlush (2) as the last, 2 is
    // kept while 3 and -1 become 0.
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
    // Absent, the edits are saved before a session; a stored 0 keeps "Do nothing".
    SetBeforeDebugActionValue(
        aIni.ReadInteger(kGeneral, "debugger.BeforeDebugAction", int(bdaSaveAll)));
    // The enumerations go through the property setters, so a number from the settings gets the
    // same range check as one written through a property.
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
    // The key is named differently from the field. Save uses the same key, so both places have to
    // change together.
    DebugTooltipsEnabled = aIni.ReadBool(kGeneral, "debugger.HintWatchEnabled", true);
}

void TDebuggerOptions::LoadTooltipCode(const QString& aFileName)
{
    // Emptied first, so that a missing file or a failed read does not leave lines from an earlier
    // load.
    DebugTooltipCode.clear();
    try {
        if (const std::optional<QByteArray> bytes = ReadFileIfExists(aFileName, kMaxTooltipCode))
            DebugTooltipCode = TextLines(QString::fromUtf8(*bytes));
    } catch (const EFileReadError& e) {
        // A read error is logged and goes no further, so loading the settings carries on.
        WriteInternal(e.Message());
    }
    // Also taken after a failed read: both lists are then empty, and SaveTooltipCode finds no
    // difference to write.
    fLoadedTooltipCode = DebugTooltipCode;
}

void TDebuggerOptions::SaveTooltipCode(const QString& aFileName)
{
    if (DebugTooltipCode == fLoadedTooltipCode)
        return;
    QByteArray bytes;
    // The last line gets a line end as well, which TextLines takes off again at the next load.
    // Files with Windows line ends are written back with plain ones.
    for (const QString& line : DebugTooltipCode)
        bytes += line.toUtf8() + '\n';
    WriteFileAtomically(aFileName, bytes);
    // Updated only once the write has succeeded; if it raises, the next save still sees a
    // difference and tries again.
    fLoadedTooltipCode = DebugTooltipCode;
}

void TDebuggerOptions::Save(TMemIniFile& aIni) const
{
    // The ordinals are what is stored, so reordering the enumerators or inserting one would change
    // the meaning of settings already saved.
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
      fBreakPointMarks(std::make_unique<TBreakPointMarks>(*fBreakPoints)),
      fExecutionPointMarks(std::make_unique<TExecutionPointMarks>(*this)),
      fDravo(std::make_unique<TDravoConnection>())
{
    setObjectName(QStringLiteral("debugger"));
    // fStockTasks owns both tasks; the plain pointers are valid as long as it is.
    fDebugTask = fStockTasks->Add();
    fWodTask = fStockTasks->Add();
    // The editor control receives plain pointers through static setters, while the service keeps
    // the ownership. That is why the destructor has to take them back.
    TCoreEditorControl::SetBreakPointLookup(fBreakPointMarks.get());
    TCoreEditorControl::SetExecutionPointLookup(fExecutionPointMarks.get());
    BindDravo();
}

TDebuggerService::~TDebuggerService()
{
    // An editor that repaints later must not reach the lookup objects, which are destroyed with
    // the members after this body.
    TCoreEditorControl::SetBreakPointLookup(nullptr);
    TCoreEditorControl::SetExecutionPointLookup(nullptr);
    // A session still going ends with the IDE; nothing reports it any more.
    fDravo->OnTermination = nullptr;
    fDravo->OnRead = nullptr;
    // Terminate comes after the handlers were emptied; the other way round, the end of the session
    // could call into a service that is being destroyed.
    fDravo->Terminate();
    fWatches->OnChange = nullptr;
    // A run still going ends with the IDE, children and all; nothing reports it any more.
    if (fLatestWODProcess) {
        fLatestWODProcess->OnTerminate = nullptr;
        fLatestWODProcess->OnRead = nullptr;
        // The QPointer is null when the run has already ended and deleted its process, so nothing
        // is deleted twice.
        delete fLatestWODProcess.data();
    }
}

void TDebuggerService::LoadSettings()
{
    if (!AppOptions)
        return;
    fDebuggerOptions->Load(*AppOptions->MainIni());
    fDebuggerOptions->LoadTooltipCode(AppPaths.DebugTooltipTemplate);
}

void TDebuggerService::SaveSettings()
{
    if (!AppOptions)
        return;
    fDebuggerOptions->Save(*AppOptions->MainIni());
    // Comes last because it can raise EFileWriteError; by then the other options have been handed
    // to the ini object.
    fDebuggerOptions->SaveTooltipCode(AppPaths.DebugTooltipTemplate);
}

bool TDebuggerService::RequestReset()
{
    // The hook decides before the state is looked at, so it also answers when nothing is running.
    if (RequestResetHook)
        return RequestResetHook();
    if (!IsWorking())
        return true;
    // Without a GUI service nobody can be asked. That counts as a refusal, and the session goes
    // on.
    if (!GUIService ||
        GUIService->ExecuteYesNoDialog(
            QStringLiteral("You are in a debugging process, sure to terminate?"),
            QStringLiteral("Yes, Terminate!"), QStringLiteral("Cancel"), true) != mrYes)
        return false;
    // The two kinds of work end by different routes: a plain run by killing its process, a debug
    // session through Reset.
    if (fState.testFlag(dsRunningWODebugger))
        KillWODProcess();
    else
        Reset();
    return true;
}

// ---- State -----------------------------------------------------------------------------------

void TDebuggerService::SetState(TDebuggerStates Value)
{
    // Kept for the comparison below and for the event, which carries both states.
    const TDebuggerStates oldState = fState;
    fState = Value ? Value : TDebuggerStates(dsOffline);
    if (fState == dsOffline) {
        SetRunActionCaption(QStringLiteral("&Start Debugging"));
        ClearInstructionPointer();
    } else if ((fState & (dsRunning | dsOffline)) && !fState.testFlag(dsBroken)) {
        // The execution point survives only while the session is broken: dsRunning with dsBroken
        // (1 + 4 = 5) keeps it, dsRunning alone (1) clears it. A plain run alone (2) enters
        // neither branch.
        ClearInstructionPointer();
    }
    if (fState & (dsRunning | dsBroken))
        SetRunActionCaption(QStringLiteral("&Continue..."));
    // Frames describe a stopped debuggee, so they go when the break ends. A change from one broken
    // state to another keeps them.
    if (oldState.testFlag(dsBroken) && !fState.testFlag(dsBroken))
        fCallstack->Clear();
    // Comes last, so that observers find the caption, the execution point and the call stack
    // already in line with the new state. It also runs when the new state equals the old one.
    NotifyEventObservers(TDebuggerEventRecord{oldState, fState});
}

bool TDebuggerService::IsWorking() const
{
    return fState & (dsRunning | dsRunningWODebugger | dsBroken);
}

bool TDebuggerService::CanRun() const
{
    // During a run, running means continuing, which takes a break: state 5 can continue when
    // Enabled is set, state 1 cannot.
    if (fState & (dsRunning | dsRunningWODebugger))
        return Enabled && fState.testFlag(dsBroken);
    // When idle, a project debug task is enough by itself, whatever Enabled says; the active
    // buffer counts only with Enabled.
    return (Enabled && EditorService && EditorService->ActiveBuffer()) ||
           ActiveProjectDebugTask() != nullptr;
}

bool TDebuggerService::CanRunCurrFile() const
{
    // CanRunWOD is false during a run, so this is too. An active project is required on top of it,
    // even when a buffer is open.
    return Enabled && CanRunWOD() && ProjectService && ProjectService->ActiveProject();
}

bool TDebuggerService::CanRunWODCurrFile() const
{
    return CanRunCurrFile();
}

bool TDebuggerService::CanStep() const
{
    // Running and broken satisfies both parts; running alone fails CanRun, and offline fails
    // IsWorking.
    return CanRun() && IsWorking();
}

bool TDebuggerService::CanStepOut() const
{
    return Enabled && CanStep() && fState.testFlag(dsBroken);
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

TIDETask* TDebuggerService::ActiveProjectDebugTask() const
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    // Unlike ExecuteTask this does not fall back on the stock tasks, so CanRun does not take the
    // service's own debug task for something to run.
    return project ? project->ProjectTasks()->GetDebugTask() : nullptr;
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
    // Removing an observer while none is registered trips the assertion, so each removal needs an
    // earlier registration.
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

// ---- Execution point -------------------------------------------------------------------------

bool TDebuggerService::SetInstructionPointer(const QString& aFileName, int aLineNo)
{
    // Stored before any buffer is refreshed, because the lookup reads these fields. They stay set
    // even when the file does not open and the answer is false.
    fInstructionPointer_File = aFileName;
    fInstructionPointer_Line = aLineNo;
    if (!EditorService)
        return false;
    // Every buffer is refreshed, since the previous mark may be in a file other than the new one.
    EditorService->ForEachBuffer(
        [this](TBufferPage* aBuffer) { UpdateInstructionPointer(aBuffer); });
    if (!EditorService->Open(aFileName, TOpenOptions(ooDontShowErrors)))
        return false;
    EditorService->Locate(QString(), aLineNo, 0, TLocateOptions(loCenter));
    // The line may have been off screen when the marks were last brought up to date.
    if (TBufferPage* buffer = EditorService->ActiveBuffer())
        UpdateInstructionPointer(buffer);
    return true;
}

bool TDebuggerService::IsIntructionPointer(const QString& aFileName, int aLineNo) const
{
    // The cheap line comparison comes first. The test for an empty name keeps a point without a
    // file from matching a buffer that has no name.
    return fInstructionPointer_Line == aLineNo && !fInstructionPointer_File.isEmpty() &&
           SameFileName(fInstructionPointer_File, aFileName);
}

void TDebuggerService::ShowInstructionPointer()
{
    // The name is tested before Open, so without an execution point no file is opened. A file that
    // fails to open is passed over silently.
    if (!EditorService || fInstructionPointer_File.isEmpty() ||
        !EditorService->Open(fInstructionPointer_File, TOpenOptions(ooDontShowErrors)))
        return;
    if (TBufferPage* buffer = EditorService->ActiveBuffer())
        buffer->Memo()->GotoXY(1, fInstructionPointer_Line, false);
}

void TDebuggerService::ClearInstructionPointer()
{
    // The fields must be empty before the buffers are refreshed, or the lookup would still report
    // the old line. The copy keeps the name needed to find those buffers.
    const QString file = fInstructionPointer_File;
    fInstructionPointer_File.clear();
    fInstructionPointer_Line = -1;
    // The mark may be in any buffer, not only the active one.
    if (EditorService && !file.isEmpty())
        EditorService->ForEachBuffer([this, &file](TBufferPage* aBuffer) {
            if (SameFileName(aBuffer->FileName(), file))
                UpdateInstructionPointer(aBuffer);
        });
}

void TDebuggerService::UpdateInstructionPointer(TBasePageModel* aPage)
{
    // The cast gives nullptr for a null page and for a page that is no buffer, so callers may pass
    // any page.
    auto* buffer = qobject_cast<TBufferPage*>(aPage);
    if (!buffer || !buffer->Memo())
        return;
    // No line is passed along: the editor learns the execution point through the lookup installed
    // in the constructor. The marks are brought up to date before the repaint is requested.
    buffer->Memo()->UpdateGutterMarks();
    buffer->InvalidateEditor();
}

// ---- Editor events ---------------------------------------------------------------------------

void TDebuggerService::OnEditorEvent(TEditorEventRecord& aEvent)
{
    // Both cases take the file off the list of those to put back after the session. The flag says
    // whether its earlier content is restored first: false after a save, true after a rename,
    // where Data1 holds the old name.
    switch (aEvent.EventType) {
    case eetDocumentSaved:
        // The user's own save is newer than the text the session started with: putting the
        // backup back would throw it away.
        if (EventPageIsBuffer(aEvent))
            ForgetFileToRestore(EventBufferFileName(aEvent), false);
        break;
    case eetDocumentRenamed:
        // The text now lives under the new name; the old file gets its own content back at
        // once while it is still there.
        ForgetFileToRestore(aEvent.Data1, true);
        break;
    default:
        break;
    }
}
