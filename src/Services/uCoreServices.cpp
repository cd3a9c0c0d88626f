// The core set-up that the first service registration runs.
#include "Debugger/uSvcDebugger.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uAppOptions.h"
#include "Services/uIDE.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcHelp.h"
#include "Services/uSvcIDEItems.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcPythonShells.h"
#include "Services/uSvcSearchResults.h"
#include "Services/uSvcTodoList.h"
#include "Services/uSvcWindows.h"

void InitializeCoreServices()
{
    if (TServiceManager::Instance())
        return;
    TServiceManager::CreateRegistry();
    SetUpPaths();
    // Both live to the end of the process; a core set-up after FreeServiceManager (tests) makes
    // them anew so that they never point at freed services.
    delete AppOptions;
    AppOptions = new TAppOptions();
    TServiceManager::RegisterService(GUIService);
    TServiceManager::RegisterService(EditorService);
    TServiceManager::RegisterService(ProjectService);
    TServiceManager::RegisterService(CodeService);
    TServiceManager::RegisterService(TodoListService);
    TServiceManager::RegisterService(PythonEnvironmentService);
    TServiceManager::RegisterService(HelpService);
    TServiceManager::RegisterService(WindowService);
    TServiceManager::RegisterService(IDEItemService);
    TServiceManager::RegisterService(SearchResultsService);
    auto debugger = std::make_unique<TDebuggerService>();
    DebuggerService = debugger.get();
    TServiceManager::RegisterService(std::move(debugger), [] { DebuggerService = nullptr; });
    TServiceManager::RegisterService(PythonShellService);
    TServiceManager::RegisterService(PythonScriptingSupport);
    delete IDE;
    IDE = new TIDE();
}
