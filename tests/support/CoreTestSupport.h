#pragma once
// Helpers for tests of the service core: a private settings folder per test, the start-up's own
// registration, and services that record what the registry asks of them.
#include "Platform/Exception.h"
#include "Services/uAppOptions.h"
#include "Services/uServiceManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

// Points XDG_CONFIG_HOME at a fresh folder so that the core set-up computes its own settings
// folder there; frees the registry when it comes and when it goes.
class TCoreTestHome
{
public:
    TCoreTestHome() : fOldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        // The core set-up runs only when there is no registry: one left by an earlier test of
        // this process would keep that test's settings folder.
        FreeServiceManager();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(fRoot.path() + "/config"));
    }
    ~TCoreTestHome()
    {
        FreeServiceManager();
        qputenv("XDG_CONFIG_HOME", fOldConfig);
    }
    TCoreTestHome(const TCoreTestHome&) = delete;
    TCoreTestHome& operator=(const TCoreTestHome&) = delete;

    QString Root() const { return fRoot.path(); }
    // The settings folder the core set-up will pick, with a trailing "/".
    QString SettingsFolder() const
    {
        return fRoot.path() + "/config/velmor/v1.0 Alpha Milestone 2/settings/";
    }
    // Creates the settings folder with one file in it before the core set-up runs.
    void WriteSettingsFile(const QString& name, const QByteArray& content) const
    {
        QDir().mkpath(SettingsFolder());
        QFile f(SettingsFolder() + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    QByteArray ReadSettingsFile(const QString& name) const
    {
        QFile f(SettingsFolder() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private:
    QTemporaryDir fRoot;
    QByteArray fOldConfig;
};

// A service that logs every life-cycle call as "<name>.<operation>" and can be made to raise.
class TTracerService : public TCustomIDEService
{
public:
    TTracerService(const QString& aName, QStringList& aLog)
        : TCustomIDEService(aName), fName(aName), fLog(aLog)
    {}
    ~TTracerService() override { fLog << fName + ".destroyed"; }

    void LoadSettings() override { Step("LoadSettings"); }
    void SaveSettings() override { Step("SaveSettings"); }
    void Initialize() override { Step("Initialize"); }
    void PostInitialize() override { Step("PostInitialize"); }
    void Finalize() override { Step("Finalize"); }
    void ApplicationLoaded() override { Step("ApplicationLoaded"); }

    // Raises Exception(RaiseMessage) in this operation.
    QString RaiseIn;
    QString RaiseMessage = "tracer failed";
    // Called at every step, for checks of the registry's state at that moment.
    std::function<void(const QString& aOperation)> OnStep;

private:
    void Step(const QString& operation)
    {
        fLog << fName + "." + operation;
        if (OnStep)
            OnStep(operation);
        if (RaiseIn == operation)
            throw Exception(RaiseMessage);
    }

    QString fName;
    QStringList& fLog;
};

// Registers a tracer after the services already there and answers it.
inline TTracerService* AddTracer(const QString& aName, QStringList& aLog)
{
    auto tracer = std::make_unique<TTracerService>(aName, aLog);
    TTracerService* raw = tracer.get();
    TServiceManager::RegisterService(std::move(tracer));
    return raw;
}

// Runs the event loop until the condition holds or aMs have passed; answers the condition.
template <typename F> bool WaitFor(F condition, int aMs = 20000)
{
    QDeadlineTimer deadline(aMs);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return condition();
}
