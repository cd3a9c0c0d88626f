/*
 * Builds and frees the single facade object and lets lower layers reach it through hooks instead
 * of depending on it. MakeFacade copies the service variables as they stand at that moment, so it
 * has to run after the services are made. Script-side properties then hand out those copies, while
 * the questions about active buffers and projects go to the services at each read.
 */
#include "Services/Scripting/uIDE.h"

#include "Debugger/uSvcDebugger.h"
#include "Editor/BufferPage.h"
#include "Platform/Exception.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcPythonShells.h"
#include "Services/uSvcSearchResults.h"
#include "Services/uUpperLayers.h"

#include <QMainWindow>

TIDE* IDE = nullptr;

// Only installs the hooks; no facade exists until MakeFacade is called.
void ConnectFacade()
{
    TFacadeHooks& hooks = FacadeHooks();
    // A core set-up after FreeServiceManager (tests) makes the facade anew, so that it never
    // points at freed services.
    hooks.MakeFacade = [] {
        // Deleting null does nothing, so the first set-up and a repeated one take the same path.
        delete IDE;
        IDE = new TIDE();
    };
    // The facade points at the services just freed: callers find no facade rather than a stale
    // one.
    hooks.FreeFacade = [] {
        delete IDE;
        IDE = nullptr;
    };
    // Reads the global at each call, so the answer follows a facade that was freed or made anew.
    hooks.MainWindow = []() -> QMainWindow* { return IDE ? IDE->main_window() : nullptr; };
    ScriptingHooks().PushConsoleLine =
        [](const QString& aLine, QString& aOutput,
           const std::function<void(const QString& aText)>& aStream) {
            // The output doubles as the error text here; false also means that no further input is
            // awaited.
            if (!PythonScriptingSupport) {
                aOutput = QStringLiteral("Python scripting is not available.");
                return false;
            }
            return PythonScriptingSupport->PushInteractiveLine(aLine, aOutput, aStream);
        };
}

TIDE::TIDE()
    : fEditors(EditorService), fProjects(ProjectService), fOptions(AppOptions),
      fScripting(PythonScriptingSupport), fDebugger(DebuggerService),
      fSearchResults(SearchResultsService), fShells(PythonShellService),
      fPythonEnvs(PythonEnvironmentService), fGui(GUIService), fCodeService(CodeService)
{
    setObjectName(QStringLiteral("ide"));
}

QObject* TIDE::ActiveBuffer() const
{
    // HasActiveBuffer covers the missing service as well, so fEditors is not used when null.
    return HasActiveBuffer() ? static_cast<QObject*>(fEditors->ActiveBuffer()) : nullptr;
}

QObject* TIDE::ActiveProject() const
{
    return fProjects ? static_cast<QObject*>(fProjects->ActiveProject()) : nullptr;
}

bool TIDE::HasActiveBuffer() const
{
    return fEditors && fEditors->HasActiveBuffer();
}

bool TIDE::HasActiveProject() const
{
    // Decided by the number of projects, not by asking for the active one.
    return fProjects && fProjects->ProjectCount() > 0;
}

bool TIDE::HasAnyPage() const
{
    return fEditors && fEditors->HasAnyPage();
}

// These property getters turn service pointers into QObject pointers, which needs the full
// classes; the header only declares them forward.
QObject* TIDE::editorsObject() const
{
    return fEditors;
}
QObject* TIDE::projectsObject() const
{
    return fProjects;
}
QObject* TIDE::optionsObject() const
{
    return fOptions;
}
QObject* TIDE::scriptingObject() const
{
    return fScripting;
}
QObject* TIDE::debuggerObject() const
{
    return fDebugger;
}
QObject* TIDE::searchResultsObject() const
{
    return fSearchResults;
}
QObject* TIDE::shellsObject() const
{
    return fShells;
}
QObject* TIDE::pythonEnvsObject() const
{
    return fPythonEnvs;
}
QObject* TIDE::guiObject() const
{
    return fGui;
}
QObject* TIDE::codeServiceObject() const
{
    return fCodeService;
}
QObject* TIDE::mainWindowObject() const
{
    return fMainWindow;
}

void TIDE::setMainWindowObject(QObject* Value)
{
    auto* form = qobject_cast<QMainWindow*>(Value);
    // The cast gives null both for null and for a wrong type. Testing Value tells them apart: null
    // clears the main window, another kind of object raises and leaves the old one in place.
    if (Value && !form)
        RaiseInvalidCast();
    fMainWindow = form;
}
