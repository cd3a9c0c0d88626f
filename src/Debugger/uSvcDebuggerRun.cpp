// The debugger service's runs without the debugger.
#include "Debugger/uSvcDebugger.h"

#include "Editor/BufferPage.h"
#include "Platform/uFinalizing.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uTasks.h"
#include "Services/uToolWindows.h"

#include <QFileInfo>
#include <QMainWindow>

#include <exception>

namespace {

// The channel of a run's output and of its start and end lines.
constexpr int RunChannel = 4;

} // namespace

// Does nothing without a main window. The window is shown in its normal state on the way back, so
// one that was maximized before the run does not return maximized.
void TDebuggerService::MinimizeApplication(bool aMinimize)
{
    QMainWindow* window = GUIService ? GUIService->MainWindow() : nullptr;
    if (!window)
        return;
    if (aMinimize)
        window->showMinimized();
    else
        window->showNormal();
}

// A task from ExecuteTask comes first; failing that, the shared fWodTask is filled from the active
// buffer, with the file's own folder as working directory: /home/me/a/run.py runs in /home/me/a.
// With neither a task nor a buffer nothing starts.
void TDebuggerService::StartWOD(int /*aRunWhat*/)
{
    VELMOR_ASSERT(!IsWorking());
    TIDETask* task = ExecuteTask();
    if (!task && EditorService) {
        if (TBufferPage* buffer = EditorService->ActiveBuffer()) {
            fWodTask->Executable = QLatin1String(ActiveEnvironmentExecutable);
            fWodTask->Module = buffer->FileName();
            fWodTask->WorkingDir = QFileInfo(buffer->FileName()).path();
            task = fWodTask;
        }
    }
    if (!task)
        return;
    // The debugger option replaces whatever the task itself says about capturing.
    task->CaptureOutput = fDebuggerOptions->CaptureOutput;
    StartWODEx(task);
}

void TDebuggerService::StartWODEx(TIDETask* aTask)
{
    VELMOR_ASSERT(!IsWorking());
    VELMOR_ASSERT(aTask != nullptr);
    auto process = std::make_unique<TIDEProcess>(this);
    process->AutoTerminate = true;
    process->OnTerminate = [this](TIDEProcess* aSender) { OnWODTerminate(aSender); };
    process->OnRead = [this](TIDEProcess* aSender, const QString& aText) {
        OnProcessOutput(aSender, aText);
    };
    // Configured before the state changes or any file is flushed, so a task that refuses leaves
    // nothing to undo.
    if (!aTask->ConfigureProcess(*process)) {
        fLatestWODProcess = nullptr;
        return;
    }

    fLatestWODProcess = process.get();
    SetState(dsRunningWODebugger);
    // Cleared ahead of the warnings and the start, so that what they write stays readable.
    if (OutputConsole) {
        OutputConsole->ConsoleClear();
        OutputConsole->ConsoleShow();
    }
    DoBeforeDebugAction();
    WarnUnsavedBuffers();
    try {
        process->Run();
    } catch (const EIDEProcessError& e) {
        // Copied now because the process object is gone by the time the dialog shows it.
        const QString cmdLine = process->CmdLine;
        // Never started: the process would wait for an end that never comes.
        process.reset();
        fLatestWODProcess = nullptr;
        if (GUIService)
            GUIService->ExecuteErrorDialog(
                QStringLiteral("Error firing up process (\"%1\"). Details: %2")
                    .arg(cmdLine, e.Message()));
        // Pairs with the DoBeforeDebugAction above. OnWODTerminate does this for a process that
        // ran, but none will report an end here, and a count left at 1 would make the next run's
        // assertion fail.
        DoCleanupBeforeDebugAction();
        SetState(dsOffline);
        return;
    }
    // From here the process deletes itself when it ends.
    TIDEProcess* running = process.release();

    fProcessStart.start();
    if (fDebuggerOptions->MinimizeOnRunWOD)
        MinimizeApplication(true);
    if (GUIService) {
        GUIService->WriteLn(QStringLiteral("*** Process started (%1) ***").arg(running->CmdLine),
                            RunChannel);
        if (!running->RedirectIO)
            GUIService->WriteLn(TIDEProcess::UncapturedOutputNote(running->TerminalUsed),
                                RunChannel);
    }
}

void TDebuggerService::OnProcessOutput(TIDEProcess* /*Sender*/, const QString& Text)
{
    if (!IsIDEFinalizing() && GUIService)
        GUIService->Write(Text, RunChannel);
}

void TDebuggerService::OnWODTerminate(TIDEProcess* Sender)
{
    // Only the latest process is forgotten; the end of another one leaves the pointer alone.
    if (Sender == fLatestWODProcess)
        fLatestWODProcess = nullptr;
    // The files are put back and the window restored even when an observer fails.
    std::exception_ptr failure;
    try {
        // Drops this one bit and keeps the others, unlike a plain change to offline.
        SetState(fState & ~TDebuggerStates(dsRunningWODebugger));
        if (!IsIDEFinalizing() && GUIService) {
            // asprintf formats in the C locale: "." is the decimal point whatever the user's.
            GUIService->WriteLn(
                QString::asprintf("*** Process terminated with exit code:%u (%.2f seconds) ***",
                                  unsigned(Sender->ExitCode), double(Sender->ExecTime) / 1000.0),
                RunChannel);
            if (OutputConsole)
                OutputConsole->ConsoleTryGotoLastError();
        }
    } catch (...) {
        // Held until the files and the window are back, then thrown again at the end.
        failure = std::current_exception();
    }
    DoCleanupBeforeDebugAction();
    if (fDebuggerOptions->MinimizeOnRunWOD)
        MinimizeApplication(false);
    if (failure)
        std::rethrow_exception(failure);
}

// Only asks for the end: putting the flushed files back is left to OnWODTerminate, which runs when
// the process reports its termination.
void TDebuggerService::KillWODProcess()
{
    SetState(dsOffline);
    if (fLatestWODProcess)
        fLatestWODProcess->KillProcessTree();
}

// Debugging wins when a task carries both flags. In those two cases aTask itself is not passed on:
// the start methods choose their own task. Any other task runs detached, without touching the
// debugger's state or the buffers.
void TDebuggerService::InvokeTask(TIDETask* aTask)
{
    VELMOR_ASSERT(aTask != nullptr);
    if (aTask->Flags().testFlag(tfUseForDebugging)) {
        StartDebugging(wtrAuto_Debug);
        return;
    }
    if (aTask->Flags().testFlag(tfUseForExecuting)) {
        StartWOD(wtrAuto_WOD);
        return;
    }
    TIDEDetachedProcess process;
    if (!aTask->ConfigureProcess(process))
        return;
    try {
        process.Run();
    } catch (const EIDEProcessError& e) {
        if (GUIService)
            GUIService->ExecuteErrorDialog(e.Message());
    }
}
