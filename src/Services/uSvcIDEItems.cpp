#include "Services/uSvcIDEItems.h"

TIDEItemService* IDEItemService = nullptr;

TIDEItemService::TIDEItemService() : TCustomIDEService(QStringLiteral("TIDEItemService")) {}
