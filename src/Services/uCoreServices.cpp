// The core set-up that the first service registration runs.
#include "Debugger/uSvcDebugger.h"
#include "Platform/uCrashReporter.h"
#include "Platform/uEndpoints.h"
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
#include "uMainForm.h"

void ConfigureCrashReports()
{
    ConfigureCrashReporter(
        AppPaths.SettingsFolder + QStringLiteral("bugreport.txt"),
        EndpointUrl(QStringLiteral("/bugreport_collector")),
        QStringLiteral("%1 %2 (build %3)")
            .arg(QLatin1String(AppName), QLatin1String(VersionLabel), QLatin1String(BuildId)));
}

void InitializeCoreServices()
{
    if (TServiceManager::Instance())
        return;
    TServiceManager::CreateRegistry();
    SetUpPaths();
    ConfigureCrashReports();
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
    TServiceManager::RegisterService(DebuggerService);
    TServiceManager::RegisterService(PythonShellService);
    TServiceManager::RegisterService(PythonScriptingSupport);
    delete IDE;
    IDE = new TIDE();
}

bool ShutDownIDE()
{
    bool result = true;
    // Runs on every way out of the four steps while nothing has refused. Not a scope guard: the
    // tail may throw (a Finalize failing), and that exception must leave.
    const auto tail = [&result] {
        if (!result)
            return;
        if (TMainForm* form = IDE ? IDE->main_window() : nullptr) {
            form->SavePosition();
            form->hide();
        }
        AppOptions->SaveToDisk();
        TServiceManager::FinalizeServices();
    };
    try {
        result = DebuggerService->RequestReset();
        if (result) {
            AppOptions->SessionOptions()->TakeSessionSnapshot();
            result = ProjectService->CloseActiveProject();
        }
        if (result)
            result = EditorService->CloseAllPages();
    } catch (...) {
        tail();
        throw;
    }
    tail();
    return result;
}
