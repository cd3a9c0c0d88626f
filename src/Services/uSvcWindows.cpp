#include "Services/uSvcWindows.h"

TWindowService* WindowService = nullptr;

TWindowService::TWindowService() : TCustomIDEService(QStringLiteral("TWindowService")) {}
