#include "Services/uSvcProjects.h"

TProjectService* ProjectService = nullptr;

TProjectService::TProjectService() : TCustomIDEService(QStringLiteral("TProjectService")) {}

void TProjectService::OpenProject(const QString&, bool) {}

bool TProjectService::CloseActiveProject()
{
    return CloseActiveProjectHook ? CloseActiveProjectHook() : true;
}
