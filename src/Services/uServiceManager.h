#pragma once
// The service registry: every long-lived part of the IDE is a service held here in registration
// order, and the registry drives their life cycle.
#include "Platform/uFinalizing.h"

#include <QFlags>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

enum TServiceState
{
    ssInitalizing = 0x1,
    ssFinalizing = 0x2,
};
Q_DECLARE_FLAGS(TServiceStates, TServiceState)
Q_DECLARE_OPERATORS_FOR_FLAGS(TServiceStates)

// The contract of every service.
class IIDEService
{
public:
    virtual ~IIDEService() = default;
    virtual TServiceStates GetServiceState() const = 0;
    virtual void SetServiceState(TServiceStates Value) = 0;
    virtual void LoadSettings() = 0;
    virtual void SaveSettings() = 0;
    virtual void Initialize() = 0;
    virtual void PostInitialize() = 0;
    virtual void Finalize() = 0;
    virtual void ApplicationLoaded() = 0;
    virtual QString GetServiceInfo() const = 0;
};

// Base of the services: every life-cycle operation does nothing until a service overrides it.
// Services are QObjects so that scripts reach their published members by name.
class TCustomIDEService : public QObject, public IIDEService
{
    Q_OBJECT

public:
    // aClassName is the name GetServiceInfo answers ("TEditorService").
    explicit TCustomIDEService(const QString& aClassName);
    ~TCustomIDEService() override;

    TServiceStates GetServiceState() const override { return fServiceState; }
    void SetServiceState(TServiceStates Value) override { fServiceState = Value; }
    void LoadSettings() override {}
    void SaveSettings() override {}
    void Initialize() override {}
    void PostInitialize() override {}
    void Finalize() override {}
    void ApplicationLoaded() override {}
    QString GetServiceInfo() const override { return fClassName; }

private:
    TServiceStates fServiceState;
    QString fClassName;
};

// The one registry of the process. It owns the services and frees them front to back.
class TServiceManager
{
public:
    TServiceManager() = default;
    // Frees what FreeServiceManager did not (a program that ends without it) in the same order,
    // each variable cleared before its object goes.
    ~TServiceManager();
    TServiceManager(const TServiceManager&) = delete;
    TServiceManager& operator=(const TServiceManager&) = delete;

    // Runs the core set-up when it has not run, constructs a service, stores it in its service
    // variable and appends it. A constructor that raises leaves nothing stored or appended.
    template <class T> static T* RegisterService(T*& aServiceObj)
    {
        auto& registry = Prepared();
        auto service = std::make_unique<T>();
        T* raw = service.get();
        registry.Append(std::move(service), [&aServiceObj] { aServiceObj = nullptr; });
        aServiceObj = raw;
        return raw;
    }
    // Second form: an existing object; aClearVariable (may be empty) is run when it is freed.
    static void RegisterService(std::unique_ptr<IIDEService> aServiceObj,
                                std::function<void()> aClearVariable = {});

    static void InitializeServices();
    static void DoApplicationLoaded();
    static void FinalizeServices();
    static int ServiceCount();
    // 0-based, registration order; raises EListError out of range.
    static IIDEService* GetService(int Index);

    // The registry when it exists, else nullptr.
    static TServiceManager* Instance();

private:
    friend void InitializeCoreServices();
    friend void FreeServiceManager();
    struct TEntry
    {
        std::unique_ptr<IIDEService> Service;
        std::function<void()> ClearVariable;
    };

    static void CreateRegistry();
    static TServiceManager& Prepared();
    void Append(std::unique_ptr<IIDEService> aService, std::function<void()> aClearVariable);
    void ReleaseServices();

    std::vector<TEntry> fServices;
};

// The idempotent core set-up: registry, settings paths, crash reporter, options, the built-in
// services in their fixed order, then the facade.
void InitializeCoreServices();
// The start-up code, which knows every folder, hands over the registration of the built-in
// services before anything registers; the core set-up runs it.
void SetBuiltinServiceRegistration(void (*aRegister)());
// Reports go to "bugreport.txt" in the settings folder and are uploaded automatically to the
// crash-report collector.
void ConfigureCrashReports();
// Frees the registry and its services (front to back), clears the service variables and the
// finalizing mark.
void FreeServiceManager();
