// The core set-up that the first service registration runs.
#include "Platform/uCrashReporter.h"
#include "Platform/uEndpoints.h"
#include "Services/uAppOptions.h"
#include "Services/uAppTitle.h"
#include "Services/uServiceManager.h"
#include "Services/uUpperLayers.h"

namespace {
void (*gRegisterBuiltinServices)() = nullptr;
} // namespace

void SetBuiltinServiceRegistration(void (*aRegister)())
{
    gRegisterBuiltinServices = aRegister;
}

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
    // The options live to the end of the process and the facade until FreeServiceManager; a core
    // set-up after it (tests) makes both anew so that they never point at freed services.
    delete AppOptions;
    AppOptions = new TAppOptions();
    if (gRegisterBuiltinServices)
        gRegisterBuiltinServices();
    if (FacadeHooks().MakeFacade)
        FacadeHooks().MakeFacade();
}
