#pragma once
// The editor service: documents, pages and the editor event bus.
#include "Services/uServiceManager.h"

class TEditorService : public TCustomIDEService
{
    Q_OBJECT

public:
    TEditorService();
};

extern TEditorService* EditorService;
