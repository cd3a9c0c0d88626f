#include "Services/uSvcHelp.h"

THelpService* HelpService = nullptr;

THelpService::THelpService() : TCustomIDEService(QStringLiteral("THelpService")) {}
