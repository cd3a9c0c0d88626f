#pragma once
// The GUI service: dialogs, tool windows, docking layouts and the output window.
#include "Services/uServiceManager.h"

class TGUIService : public TCustomIDEService
{
    Q_OBJECT

public:
    TGUIService();
};

extern TGUIService* GUIService;
