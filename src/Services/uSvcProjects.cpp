#include "Services/uSvcProjects.h"

#include <QFileInfo>

TProjectService* ProjectService = nullptr;

TProjectService::TProjectService() : TCustomIDEService(QStringLiteral("TProjectService")) {}

void TProjectService::OpenProject(const QString& aFileName, bool)
{
    if (OpenProjectHook)
        OpenProjectHook(aFileName);
}

bool TProjectService::CloseActiveProject()
{
    return CloseActiveProjectHook ? CloseActiveProjectHook() : true;
}

bool TProjectService::PathPointsAProject(const QString& aFileName)
{
    const QFileInfo info(aFileName);
    if (info.isDir())
        return true;
    return info.isFile() &&
           info.fileName().compare(QStringLiteral("project.ppr"), Qt::CaseInsensitive) == 0;
}

void TProjectService::OnEditorEvent(TEditorEventRecord&) {}
