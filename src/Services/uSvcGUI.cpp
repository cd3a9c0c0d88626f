#include "Services/uSvcGUI.h"

TGUIService* GUIService = nullptr;

TGUIService::TGUIService() : TCustomIDEService(QStringLiteral("TGUIService")) {}
