#pragma once
// The facade through which code and the IDE's Python scripts (as the object "ide") reach the
// services.
#include "Services/uAppTitle.h"

#include <QObject>
#include <QString>

class TAppOptions;
class TCodeService;
class TDebuggerService;
class TEditorService;
class TGUIService;
class QMainWindow;
class TProjectService;
class TPythonEnvironmentService;
class TPythonScriptingSupport;
class TPythonShellService;
class TSearchResultsService;

class TIDE : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* editors READ editorsObject CONSTANT)
    Q_PROPERTY(QObject* projects READ projectsObject CONSTANT)
    Q_PROPERTY(QObject* options READ optionsObject CONSTANT)
    Q_PROPERTY(QObject* scripting READ scriptingObject CONSTANT)
    Q_PROPERTY(QObject* debugger READ debuggerObject CONSTANT)
    Q_PROPERTY(QObject* search_results READ searchResultsObject CONSTANT)
    Q_PROPERTY(QObject* shells READ shellsObject CONSTANT)
    Q_PROPERTY(QObject* python_envs READ pythonEnvsObject CONSTANT)
    Q_PROPERTY(QObject* gui READ guiObject CONSTANT)
    Q_PROPERTY(QObject* code_service READ codeServiceObject CONSTANT)
    Q_PROPERTY(QObject* main_window READ mainWindowObject WRITE setMainWindowObject)
    Q_PROPERTY(QObject* ActiveBuffer READ ActiveBuffer)
    Q_PROPERTY(QObject* ActiveProject READ ActiveProject)
    Q_PROPERTY(bool HasActiveBuffer READ HasActiveBuffer)
    Q_PROPERTY(bool HasActiveProject READ HasActiveProject)
    Q_PROPERTY(bool HasAnyPage READ HasAnyPage)

public:
    // Copies the service variables; the main window comes later (set_main_window).
    TIDE();

    TEditorService* editors() const { return fEditors; }
    TProjectService* projects() const { return fProjects; }
    TAppOptions* options() const { return fOptions; }
    TPythonScriptingSupport* scripting() const { return fScripting; }
    TDebuggerService* debugger() const { return fDebugger; }
    TSearchResultsService* search_results() const { return fSearchResults; }
    TPythonShellService* shells() const { return fShells; }
    TPythonEnvironmentService* python_envs() const { return fPythonEnvs; }
    TGUIService* gui() const { return fGui; }
    TCodeService* code_service() const { return fCodeService; }
    QMainWindow* main_window() const { return fMainWindow; }
    void set_main_window(QMainWindow* Value) { fMainWindow = Value; }

    // Asked of the services at every read; nothing is cached.
    QObject* ActiveBuffer() const;
    QObject* ActiveProject() const;
    bool HasActiveBuffer() const;
    bool HasActiveProject() const;
    bool HasAnyPage() const;

private:
    QObject* editorsObject() const;
    QObject* projectsObject() const;
    QObject* optionsObject() const;
    QObject* scriptingObject() const;
    QObject* debuggerObject() const;
    QObject* searchResultsObject() const;
    QObject* shellsObject() const;
    QObject* pythonEnvsObject() const;
    QObject* guiObject() const;
    QObject* codeServiceObject() const;
    QObject* mainWindowObject() const;
    // Anything but a main window (or nil) is refused.
    void setMainWindowObject(QObject* Value);

    TEditorService* fEditors;
    TProjectService* fProjects;
    TAppOptions* fOptions;
    TPythonScriptingSupport* fScripting;
    TDebuggerService* fDebugger;
    TSearchResultsService* fSearchResults;
    TPythonShellService* fShells;
    TPythonEnvironmentService* fPythonEnvs;
    TGUIService* fGui;
    TCodeService* fCodeService;
    QMainWindow* fMainWindow = nullptr;
};

// Made by the core set-up and freed with the services (nil before and after).
extern TIDE* IDE;

// Installs the facade where the services below it ask for it: made by the core set-up, freed
// with the registry, and the main window it holds.
void ConnectFacade();
