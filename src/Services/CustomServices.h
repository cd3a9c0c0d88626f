#pragma once
// Built-in plug-ins written as services: they may listen to the project events.
#include "Services/uServiceManager.h"
#include "Services/uSvcProjects.h"

#include <memory>

class TCustomIDEPlugin;

namespace customservices {

// Forwards every project event to its plug-in while it is bound.
class TProjectEventObserver : public TCustom_ProjectEventObserver
{
public:
    explicit TProjectEventObserver(TCustomIDEPlugin* aPlugin) : fPlugin(aPlugin) {}
    void OnProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void* aData) override;
    QString ClassName() const override { return QStringLiteral("TProjectEventObserver"); }

private:
    TCustomIDEPlugin* fPlugin;
};

} // namespace customservices

class TCustomIDEPlugin : public TCustomIDEService
{
    Q_OBJECT

public:
    explicit TCustomIDEPlugin(const QString& aClassName);
    ~TCustomIDEPlugin() override;

    void Initialize() override;
    // Unregisters and frees the project observer when there is one.
    void Finalize() override;
    void ApplicationLoaded() override;
    // Does nothing; plug-ins that listen override it.
    virtual void OnProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void* aData);

protected:
    // Binds a project observer to this plug-in and registers it with the project service.
    void ListenToProjectEvents();

private:
    std::unique_ptr<customservices::TProjectEventObserver> fProjectObserver;
};
