/*
 * Project events are opt-in: ListenToProjectEvents registers an observer that passes them to the
 * virtual OnProjectEvent, and Finalize or the destructor unregisters it before freeing it, since
 * the service was handed a raw pointer.
 */
#include "Services/CustomServices.h"

void customservices::TProjectEventObserver::OnProjectEvent(TIDEProject* aProject,
                                                           TProjectEventType aEvent, void* aData)
{
    if (fPlugin)
        fPlugin->OnProjectEvent(aProject, aEvent, aData);
}

TCustomIDEPlugin::TCustomIDEPlugin(const QString& aClassName) : TCustomIDEService(aClassName) {}

TCustomIDEPlugin::~TCustomIDEPlugin()
{
    // Covers a plug-in destroyed without Finalize, which leaves the pointer null.
    if (fProjectObserver && ProjectService)
        ProjectService->UnRegisterEventObserver(fProjectObserver.get());
}

void TCustomIDEPlugin::Initialize()
{
    TCustomIDEService::Initialize();
}

void TCustomIDEPlugin::Finalize()
{
    if (fProjectObserver) {
        if (ProjectService)
            ProjectService->UnRegisterEventObserver(fProjectObserver.get());
        fProjectObserver.reset();
    }
    TCustomIDEService::Finalize();
}

void TCustomIDEPlugin::ApplicationLoaded()
{
    TCustomIDEService::ApplicationLoaded();
}

void TCustomIDEPlugin::OnProjectEvent(TIDEProject*, TProjectEventType, void*) {}

void TCustomIDEPlugin::ListenToProjectEvents()
{
    // A repeated call keeps the one observer; without a service nothing is made, so a later call
    // can still register.
    if (fProjectObserver || !ProjectService)
        return;
    fProjectObserver = std::make_unique<customservices::TProjectEventObserver>(this);
    ProjectService->RegisterEventObserver(fProjectObserver.get());
}
