#pragma once
// The built-in Django plug-in: it listens to the project events and leaves them alone.
#include "Services/CustomServices.h"

class TDjangoPlugin : public TCustomIDEPlugin
{
    Q_OBJECT

public:
    TDjangoPlugin();

    void Initialize() override;
    void OnProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void* aData) override;
};

extern TDjangoPlugin* DjangoPlugin;
