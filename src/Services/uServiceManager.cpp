#include "Services/uServiceManager.h"

#include "Platform/Exception.h"
#include "Services/uUpperLayers.h"

#include <QScopeGuard>

namespace {
std::unique_ptr<TServiceManager> gServiceManager;

// The count is read at every step, so a service registered during a pass is reached by it too.
template <class F> void ForEachService(F&& f)
{
    for (int i = 0; i < TServiceManager::ServiceCount(); ++i)
        f(*TServiceManager::GetService(i));
}
} // namespace

TCustomIDEService::TCustomIDEService(const QString& aClassName) : fClassName(aClassName) {}

TCustomIDEService::~TCustomIDEService() = default;

TServiceManager::~TServiceManager()
{
    ReleaseServices();
}

void TServiceManager::ReleaseServices()
{
    // Released front to back, as registered; the variable is cleared before its object goes, so
    // a later service's destructor never reaches a freed one through it. Taken out first: a
    // destructor that asks for the services meets none.
    auto services = std::move(fServices);
    for (auto& entry : services) {
        if (entry.ClearVariable)
            entry.ClearVariable();
        entry.Service.reset();
    }
}

TServiceManager* TServiceManager::Instance()
{
    return gServiceManager.get();
}

void TServiceManager::CreateRegistry()
{
    if (!gServiceManager)
        gServiceManager = std::make_unique<TServiceManager>();
}

TServiceManager& TServiceManager::Prepared()
{
    InitializeCoreServices();
    return *gServiceManager;
}

void TServiceManager::Append(std::unique_ptr<IIDEService> aService,
                             std::function<void()> aClearVariable)
{
    fServices.push_back(TEntry{std::move(aService), std::move(aClearVariable)});
}

void TServiceManager::RegisterService(std::unique_ptr<IIDEService> aServiceObj,
                                      std::function<void()> aClearVariable)
{
    VELMOR_ASSERT(aServiceObj != nullptr);
    Prepared().Append(std::move(aServiceObj), std::move(aClearVariable));
}

int TServiceManager::ServiceCount()
{
    return gServiceManager ? int(gServiceManager->fServices.size()) : 0;
}

IIDEService* TServiceManager::GetService(int Index)
{
    if (!gServiceManager || Index < 0 || Index >= int(gServiceManager->fServices.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return gServiceManager->fServices[size_t(Index)].Service.get();
}

void TServiceManager::InitializeServices()
{
    ForEachService([](IIDEService& s) { s.SetServiceState(s.GetServiceState() | ssInitalizing); });
    ForEachService([](IIDEService& s) { s.Initialize(); });
    ForEachService([](IIDEService& s) { s.SetServiceState(s.GetServiceState() & ~ssInitalizing); });
    ForEachService([](IIDEService& s) { s.PostInitialize(); });
}

void TServiceManager::DoApplicationLoaded()
{
    ForEachService([](IIDEService& s) { s.ApplicationLoaded(); });
}

void TServiceManager::FinalizeServices()
{
    SetIDEFinalizing(true);
    ForEachService([](IIDEService& s) { s.SetServiceState(s.GetServiceState() | ssFinalizing); });
    ForEachService([](IIDEService& s) { s.Finalize(); });
}

void FreeServiceManager()
{
    // A registry made afterwards (tests, one after the other in one process) starts afresh.
    const auto clearMark = qScopeGuard([] { SetIDEFinalizing(false); });
    // After the services and the editors they hold.
    const auto freeMiddleware = qScopeGuard([] {
        if (MiddlewareHooks().Free)
            MiddlewareHooks().Free();
    });
    if (!gServiceManager)
        return;
    gServiceManager->ReleaseServices();
    gServiceManager.reset();
    // The facade points at the services just freed: callers find no facade rather than a stale one.
    if (FacadeHooks().FreeFacade)
        FacadeHooks().FreeFacade();
}
