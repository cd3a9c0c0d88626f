#include "Services/uSvcEditor.h"

#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"

TEditorService* EditorService = nullptr;

TEditorService::TEditorService() : TCustomIDEService(QStringLiteral("TEditorService")) {}

void TEditorService::LoadSettings()
{
    AppOptions->EditorOptions()->Load(*AppOptions->MainIni());
}

void TEditorService::SaveSettings()
{
    AppOptions->EditorOptions()->Save(*AppOptions->MainIni());
}

bool TEditorService::Open(const QString&, int)
{
    return false;
}

void TEditorService::Open(const QStringList& aFileList)
{
    const QStringList names = aFileList;
    for (const QString& name : names)
        Open(name, 0);
}

bool TEditorService::CloseAllPages()
{
    return CloseAllPagesHook ? CloseAllPagesHook() : true;
}
