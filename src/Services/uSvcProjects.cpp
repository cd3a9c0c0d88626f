#include "Services/uSvcProjects.h"

#include "Services/uSvcGUI.h"

#include <QFileInfo>

TProjectService* ProjectService = nullptr;

TProjectService::TProjectService() : TCustomIDEService(QStringLiteral("TProjectService")) {}

void TProjectService::OpenProject(const QString& aFileName, bool SilenceLoadErrors)
{
    if (OpenProjectHook)
        OpenProjectHook(aFileName);
    // A folder named on the command line or handed over would otherwise vanish without a word.
    if (!SilenceLoadErrors && GUIService)
        GUIService->WriteLn(QStringLiteral("Cannot open %1 \"%2\": projects are not available yet.")
                                .arg(QFileInfo(aFileName).isDir() ? QStringLiteral("folder")
                                                                  : QStringLiteral("project"),
                                     aFileName),
                            2);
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
