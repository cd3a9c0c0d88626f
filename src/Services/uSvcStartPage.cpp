#include "Services/uSvcStartPage.h"

TStartPageService* StartPageService = nullptr;

TStartPageService::TStartPageService() : TCustomIDEService(QStringLiteral("TStartPageService")) {}
