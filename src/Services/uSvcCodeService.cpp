#include "Services/uSvcCodeService.h"

TCodeService* CodeService = nullptr;

TCodeService::TCodeService() : TCustomIDEService(QStringLiteral("TCodeService")) {}
