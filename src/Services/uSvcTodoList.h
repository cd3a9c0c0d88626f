#pragma once
// The to-do list service.
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

class TTodoListService : public TCustomIDEService, public IEditorEventObserver
{
    Q_OBJECT

public:
    TTodoListService();

    // TODO: rescan the list from the documents here; the to-do list is missing.
    void OnEditorEvent(TEditorEventRecord&) override {}
};

extern TTodoListService* TodoListService;
