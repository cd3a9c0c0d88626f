#include "Services/uSvcProjects.h"

TProjectService* ProjectService = nullptr;

TProjectService::TProjectService() : TCustomIDEService(QStringLiteral("TProjectService")) {}
