#include "Services/uSvcEditor.h"

TEditorService* EditorService = nullptr;

TEditorService::TEditorService() : TCustomIDEService(QStringLiteral("TEditorService")) {}
