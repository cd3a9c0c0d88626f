#pragma once
// What the services ask of the folders above them: the debugger, the editor middleware, the
// scripting facade and the main window. The services include none of those; each upper folder
// installs its part here when the layers are connected (ConnectLayers at start-up), and an
// entry that is not installed does nothing, as if its service did not exist.
#include "Services/ProjectUtils.h"

#include <QList>

#include <functional>
#include <vector>

class QMainWindow;
class TIDETask;
class IEditorEventObserver;
struct TEditorEventRecord;
class TMemIniFile;

// The facade (TIDE) and the main window.
struct TFacadeHooks
{
    // Made after the built-in services have been registered; freed with the registry.
    std::function<void()> MakeFacade;
    std::function<void()> FreeFacade;
    // The main window, or nullptr while there is none.
    std::function<QMainWindow*()> MainWindow;
};
TFacadeHooks& FacadeHooks();

// The main window through FacadeHooks, nullptr when none is installed.
QMainWindow* IDEMainWindow();

// The debugger and its breakpoint list.
struct TDebuggerHooks
{
    // The debugger's editor event observers in the order they hear of documents: the debugger,
    // then its breakpoint list.
    std::function<QList<IEditorEventObserver*>()> EditorObservers;
    // Connects (true) or disconnects the breakpoint list's change event to the editors.
    std::function<void(bool aConnect)> ConnectBreakpoints;
    // False when the user keeps the running session.
    std::function<bool()> RequestReset;
    // Whether processes the IDE starts hide their windows.
    std::function<bool()> HideWindows;
    std::function<void(TIDETask* aTask)> InvokeTask;
    // The breakpoints as a project history keeps them, and back into the list.
    std::function<std::vector<TProjectHistory::TBreak>()> Breakpoints;
    std::function<void(const std::vector<TProjectHistory::TBreak>& aBreaks)> RestoreBreakpoints;
    // The debugger's port ("debugger.Port"); the external shells listen beside it.
    std::function<int()> Port;
};
TDebuggerHooks& DebuggerHooks();

// The embedded interpreter, for the internal shell.
struct TScriptingHooks
{
    // Hands one line to the interactive console; what Python writes goes to aStream as it is
    // written, and aOutput receives what could not (a reason the line did not run). True when
    // the statement needs more lines.
    std::function<bool(const QString& aLine, QString& aOutput,
                       const std::function<void(const QString& aText)>& aStream)>
        PushConsoleLine;
};
TScriptingHooks& ScriptingHooks();

// The editor middleware, which glues every document editor to the services.
struct TMiddlewareHooks
{
    std::function<void()> Initialize;
    // Brings the highlight set-up and every live editor up to the options; false when there is
    // no middleware.
    std::function<bool()> Apply;
    std::function<void(const TMemIniFile& aIni)> Load;
    std::function<void(TMemIniFile& aIni)> Save;
    std::function<void()> ActiveDocumentChanged;
    // Run once the registry, its services and their editors are gone.
    std::function<void()> Free;
};
TMiddlewareHooks& MiddlewareHooks();
