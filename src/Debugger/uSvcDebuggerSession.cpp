// The debugger service's debug sessions: the task, the start over the debug link, the steps, a
// break, the end and its report, and the debug layout while a session runs.
#include "Debugger/uSvcDebugger.h"

#include "Editor/BufferPage.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"
#include "Platform/uFinalizing.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uTasks.h"
#include "Services/uToolWindows.h"
#include "Utils/uIDEProcess.h"
#include "Utils/uPythonProcess.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>

#include <exception>

namespace {

// The channel of the session's output and of its start and end lines.
constexpr int DebugChannel = 4;

// Layout files are small; a bound all the same.
constexpr qint64 kMaxLayoutBytes = 16 * 1024 * 1024;

} // namespace

// Connects the link to this service. The two getters are pulled by the link and build a fresh list
// on each call, so it sees edits made since the last one; the rest are events that the link
// pushes, and they drive the state changes of a session.
void TDebuggerService::BindDravo()
{
    fDravo->GetBreakpoints = [this] {
        QList<TDravoBreakpoint> breaks;
        for (int i = 0; i < fBreakPoints->Count(); ++i) {
            const TBreakpoint* b = fBreakPoints->GetBreakpoint(i);
            // Disabled breakpoints are sent as well, with their flag, so the order and number
            // match the service's own list.
            breaks.append(TDravoBreakpoint{b->FileName, b->LineNo, b->Enabled, b->Condition,
                                           b->HitcountToBreak});
        }
        return breaks;
    };
    fDravo->GetWatches = [this] {
        QStringList watches;
        for (int i = 0; i < fWatches->Count(); ++i)
            watches << fWatches->GetWatch(i);
        return watches;
    };
    fDravo->OnStart = [this](TDravoConnection*) { OnDebuggeeStarted(); };
    fDravo->OnTermination = [this](TDravoConnection*) { OnDebuggeeTerminated(); };
    fDravo->OnRead = [this](TDravoConnection*, const QString& aText) {
        // No process stands behind this text; OnProcessOutput ignores its sender, so null will do.
        OnProcessOutput(nullptr, aText);
    };
    // Only dsBroken goes; dsRunning stays, since the session continues.
    fDravo->OnResume = [this](TDravoConnection*) { SetState(fState & ~TDebuggerStates(dsBroken)); };
    fDravo->OnBroken = [this](TDravoConnection*, const TDravoBreak& aBreak) {
        OnDebuggeeBroken(aBreak);
    };
    fDravo->OnWatchValues = [this](TDravoConnection*, const QStringList& aValues) {
        StoreWatchValues(aValues);
    };
    fDravo->OnError = [](TDravoConnection*, const QString& aText) {
        if (GUIService)
            GUIService->WriteLn(aText, InternalChannel);
    };
}

// ---- Choosing and starting -------------------------------------------------------------------

TIDETask* TDebuggerService::ChooseDebugTask()
{
    // The project's debug task has priority. The active buffer is used only without one, and only
    // while Enabled is set.
    TIDETask* task = ActiveProjectDebugTask();
    if (!task && Enabled && EditorService) {
        if (TBufferPage* buffer = EditorService->ActiveBuffer()) {
            fDebugTask->Executable = QLatin1String(PythonDebuggerExecutable);
            fDebugTask->Module = buffer->FileName();
            // A buffer name without a folder, such as "untitled", gives "." here.
            fDebugTask->WorkingDir = QFileInfo(buffer->FileName()).path();
            task = fDebugTask;
        }
    }
    // Applies to the project's task too: the option overrides the task's own setting.
    if (task)
        task->CaptureOutput = fDebuggerOptions->CaptureOutput;
    return task;
}

// One action both starts and resumes. The break is tested first because a broken session still has
// dsRunning set; a session that runs unbroken ignores the call.
void TDebuggerService::StartDebugging(int /*aRunWhat*/)
{
    if (fState.testFlag(dsBroken)) {
        ResumeDebugging();
        return;
    }
    if (IsWorking())
        return;
    if (TIDETask* task = ChooseDebugTask())
        StartDebuggingEx(task);
}

// Starts a session in a fixed order: configure the link, flush or save the buffers, go to
// dsRunning, then launch. The link may let events in while it waits, so a Reset can finish the
// session before InitProcess returns; the state is therefore tested again after each wait.
void TDebuggerService::StartDebuggingEx(TIDETask* aTask)
{
    if (IsWorking())
        RaiseAssertion("Debugger already online!", __FILE__, __LINE__);
    VELMOR_ASSERT(aTask != nullptr);
    // A refused task returns before DoBeforeDebugAction, so there is no cleanup to pair with it.
    if (!fDravo->ConfigureFromTask(
            [aTask](TIDEProcess& aProcess) { return aTask->ConfigureProcess(aProcess); }))
        return;

    DoBeforeDebugAction();
    SetState(dsRunning);
    // The launch below reads fDebugTask, so a project's task is copied into it; the buffer task
    // from ChooseDebugTask already is that object.
    if (fDebugTask != aTask)
        fDebugTask->Assign(*aTask);
    // Cleared before the script starts, so that what it prints while the link connects stays.
    if (OutputConsole)
        OutputConsole->ConsoleClear();
    WarnUnsavedBuffers();

    TDravoLaunch launch;
    TPythonEnvironment* environment =
        PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
    launch.Interpreter = environment ? environment->ExecutablePath : QString();
    launch.ScriptPath = AppPaths.HelperFolder + QStringLiteral("dravo.py");
    launch.Module = fDebugTask->Module;
    launch.Parameters = fDebugTask->Parameters;
    launch.Port = fDebuggerOptions->Port;
    launch.ExcHandlerAction = int(fDebuggerOptions->ExcHandlerAction);

    TDravoStartResult result;
    try {
        result = fDravo->InitProcess(launch);
    } catch (const Exception& e) {
        // Only these three kinds are failures of the start that are shown to the user; anything
        // else goes on to the caller.
        if (!dynamic_cast<const EDravoStartError*>(&e) && !dynamic_cast<const EDravoWarning*>(&e) &&
            !dynamic_cast<const EDebuggerError*>(&e))
            throw;
        // A reset while the dialog was up has already undone everything.
        if (fState == dsOffline)
            return;
        if (GUIService)
            GUIService->ExecuteErrorDialog(e.Message());
        // Tested again because the error dialog can let a Reset in as well. Cleaning up a second
        // time would find fBDACount at 0 and fail the assertion in DoCleanupBeforeDebugAction.
        if (fState == dsOffline)
            return;
        // The same order as in Reset: the script is ended before its files are put back.
        fDravo->Terminate();
        DoCleanupBeforeDebugAction();
        SetState(dsOffline);
        RestoreLayout();
        return;
    }
    // A reset (or a newer start) came while the link waited for the script: it has done
    // everything already.
    if (result == TDravoStartResult::dsrCancelled || fState == dsOffline)
        return;
    if (GUIService) {
        GUIService->WriteLn(QStringLiteral("*** Debugger started ***"), DebugChannel);
        if (!fDravo->CapturesOutput())
            GUIService->WriteLn(TIDEProcess::UncapturedOutputNote(fDravo->TerminalUsed()),
                                DebugChannel);
    }
    if (OutputConsole)
        OutputConsole->ConsoleShow();
}

void TDebuggerService::OnDebuggeeStarted()
{
    // Stays bound: the link only sends the watches while the debuggee is broken.
    fWatches->OnChange = [this](TWatches*) { fDravo->OnWatchesChange(); };
    // The layout is switched before the window is minimized.
    EnterDebugLayout();
    if (fDebuggerOptions->MinimizeOnRun)
        MinimizeApplication(true);
}

// ---- Steps -----------------------------------------------------------------------------------

void TDebuggerService::ResumeDebugging()
{
    // dsBroken is not cleared here; that happens when the link reports back through OnResume.
    fDravo->ResumeDebugging();
}

void TDebuggerService::StepInto()
{
    fDravo->StepInto();
}

void TDebuggerService::StepOver()
{
    fDravo->StepOver();
}

void TDebuggerService::RunUntilReturn()
{
    fDravo->RunUntilReturn();
}

void TDebuggerService::RunToCursor()
{
    fDravo->RunToCursor();
}

void TDebuggerService::BreakNow()
{
    // Only a request: the state becomes broken when the link calls OnBroken.
    fDravo->BreakNow();
}

// ---- A break ---------------------------------------------------------------------------------

void TDebuggerService::StoreWatchValues(const QStringList& aValues)
{
    // A watch removed while the debuggee ran leaves a value the list has no place for.
    const int count = std::min<int>(int(aValues.size()), fWatches->Count());
    // With five values and three watches, only indexes 0 to 2 are stored; with three values and
    // five watches, the last two keep what they had.
    for (int i = 0; i < count; ++i)
        fWatches->SetValue(i, aValues[i]);
}

// Copies the link's pass counts to the breakpoints. Entries whose breakpoint has since been
// removed are skipped, and the view is reloaded once at most: counts going from 3 to 4 and from 7
// to 7 cause one reload, an unchanged set none.
void TDebuggerService::StorePasses(const QList<TDravoPasses>& aPasses)
{
    bool changed = false;
    for (const TDravoPasses& passes : aPasses) {
        TBreakpoint* breakpoint = fBreakPoints->FindBreakPoint(passes.FileName, passes.LineNo);
        if (breakpoint && breakpoint->RuntimeHitCount != passes.Count) {
            breakpoint->RuntimeHitCount = passes.Count;
            changed = true;
        }
    }
    if (changed && fBreakPoints->OnReloadView)
        fBreakPoints->OnReloadView();
}

// Fills the watches, call stack, hit counts and threads first and sets dsBroken last, so whoever
// reacts to the new state finds the data of this break. A break that arrives after the session has
// ended is dropped.
void TDebuggerService::OnDebuggeeBroken(const TDravoBreak& aBreak)
{
    if (IsIDEFinalizing() || !fState.testFlag(dsRunning))
        return;
    StoreWatchValues(aBreak.Watches);
    std::vector<std::unique_ptr<TCallStackItem>> frames;
    for (const TDravoStackFrame& frame : aBreak.CallStack)
        frames.push_back(
            std::make_unique<TCallStackItem>(frame.Name, frame.LineNo, frame.FileName));
    fCallstack->Load(std::move(frames));
    StorePasses(aBreak.Passes);
    // An empty thread text leaves the list as it was, and an unreadable one is only reported: the
    // break itself must still be shown.
    if (!aBreak.Threads.isEmpty()) {
        try {
            fThreads->LoadFromString(aBreak.Threads);
        } catch (const Exception& e) {
            WriteInternal(
                QStringLiteral("The debugger's thread list cannot be read: %1").arg(e.Message()));
        }
    }
    if (!aBreak.Reason.isEmpty() && GUIService)
        GUIService->WriteLn(QStringLiteral("*** %1 ***").arg(aBreak.Reason), DebugChannel);
    SetInstructionPointer(aBreak.FileName, aBreak.LineNo);
    // Added to dsRunning, not put in its place; the guard above and OnResume rely on that.
    SetState(fState | dsBroken);
    if (QMainWindow* window = GUIService ? GUIService->MainWindow() : nullptr) {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

// ---- The end ---------------------------------------------------------------------------------

void TDebuggerService::OnDebuggeeTerminated()
{
    // Dropped before the state test, so they do not reach the next session even when a Reset has
    // already gone offline.
    fRtCFileName.clear();
    fRtCLine = -1;
    fStopOnFirstLine = false;
    if (fState != dsOffline)
        Reset();
}

// Ends a session from any side: the user's reset or the script's own end. Going offline first also
// stops recursion, because a termination event raised by the steps below finds the state offline
// in OnDebuggeeTerminated and does not call back in here.
void TDebuggerService::Reset()
{
    if (fState == dsOffline)
        return;
    // Offline first: whatever the steps below run into, the session is over.
    SetState(dsOffline);
    // Known only when the script ended by itself; the kill below is the user's reset, which
    // reports no code.
    const std::uint32_t exitCode = fDravo->ProcessExitCode;
    std::exception_ptr failure;
    // Runs one step and keeps its exception, so a failure cannot hold back the steps after it.
    // Only the first is kept and thrown again at the end; later ones are dropped.
    const auto step = [&failure](const auto& aStep) {
        try {
            aStep();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    // Ended before the files are restored, so the originals do not come back under a script still
    // running.
    step([this] { fDravo->Terminate(); });
    step([this] {
        // The cleanup asserts a count of exactly 1, so it is skipped when no before-debug action
        // is pending.
        if (fBDACount == 1)
            DoCleanupBeforeDebugAction();
    });
    step([this, exitCode] { ReportTermination(exitCode); });
    step([this] {
        if (fDebuggerOptions->MinimizeOnRun)
            MinimizeApplication(false);
    });
    step([this] { RestoreLayout(); });
    if (failure)
        std::rethrow_exception(failure);
}

// The message depends on a GUI service and on the IDE not shutting down, but the session's data is
// cleared in either case.
void TDebuggerService::ReportTermination(std::uint32_t aExitCode)
{
    if (!IsIDEFinalizing() && GUIService) {
        const std::uint32_t code = aExitCode;
        // NoExitCode marks an unknown code and gives the plain message; a code of 3, or of 0, is
        // printed as a number.
        GUIService->WriteLn(
            code == TDravoConnection::NoExitCode
                ? QStringLiteral("*** Debugger terminated ***")
                : QStringLiteral("*** Debugger terminated with exit code: %1 ***").arg(code),
            DebugChannel);
        if (OutputConsole)
            OutputConsole->ConsoleTryGotoLastError();
    }
    fCallstack->Clear();
    fThreads->Clear();
    fWatches->Clear(false);
    fBreakPoints->ResetHitCounts();
}

// ---- The run action --------------------------------------------------------------------------

void TDebuggerService::SetRunActionCaption(const QString& aCaption)
{
    QMainWindow* window = GUIService ? GUIService->MainWindow() : nullptr;
    // Found by object name; without a window or such an action the caption is left alone.
    if (QAction* action =
            window ? window->findChild<QAction*>(QStringLiteral("actDebuggerRun")) : nullptr)
        action->setText(aCaption);
}

// ---- The debug layout ------------------------------------------------------------------------

void TDebuggerService::EnterDebugLayout()
{
    // Content still held belongs to a session whose layout could not come back; it is stale.
    fSaveLayoutHeld = false;
    fSaveLayoutContent.clear();
    fSaveLayoutName.clear();
    if (!GUIService)
        return;
    TIDELayout* debugLayout = GUIService->DebugLayout();
    TIDELayout* active = GUIService->ActiveLayout();
    // Returning here leaves the saved name empty, which makes RestoreLayout do nothing at the end
    // of the session.
    if (!debugLayout || !active || debugLayout == active)
        return;
    fSaveLayoutName = active->Name();
    try {
        // Read before SaveActiveLayout below, which would otherwise replace the bytes that are to
        // come back.
        const std::optional<QByteArray> bytes =
            ReadFileIfExists(active->FileName(), kMaxLayoutBytes);
        fSaveLayoutFileExisted = bytes.has_value();
        fSaveLayoutContent = bytes.value_or(QByteArray());
        // Set last: after a failed read it stays false, and RestoreLayout then switches the layout
        // back without touching its file.
        fSaveLayoutHeld = true;
    } catch (const Exception& e) {
        WriteInternal(e.Message());
    }
    GUIService->SaveActiveLayout();
    GUIService->SetActiveLayout(debugLayout);
    emit GUIService->LayoutListChanged();
}

// Undoes EnterDebugLayout. The saved fields are copied and cleared first, so a second call finds
// an empty name and returns.
void TDebuggerService::RestoreLayout()
{
    const QString name = fSaveLayoutName;
    const bool held = fSaveLayoutHeld;
    const bool existed = fSaveLayoutFileExisted;
    const QByteArray content = fSaveLayoutContent;
    // Dropped whatever happens below: a layout removed during the session must not block the
    // next one.
    fSaveLayoutName.clear();
    fSaveLayoutHeld = false;
    fSaveLayoutContent.clear();
    // Looked up by name, not through a kept pointer, since the layout may have been removed during
    // the session.
    TIDELayout* layout = GUIService && !name.isEmpty() ? GUIService->FindLayout(name) : nullptr;
    if (!layout)
        return;
    // The switch comes before the file is put back, so at this point the disk still holds what the
    // session left there, not the held bytes.
    GUIService->SetActiveLayout(layout);
    if (held) {
        try {
            if (existed)
                WriteFileAtomically(layout->FileName(), content);
            else
                QFile::remove(layout->FileName());
        } catch (const Exception& e) {
            WriteInternal(e.Message());
        }
    }
    emit GUIService->LayoutListChanged();
}
