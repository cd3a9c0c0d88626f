#pragma once
// The to-do list service.
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

class TTodoListService : public TCustomIDEService, public IEditorEventObserver
{
    Q_OBJECT

public:
    TTodoListService();

    // The list is rescanned from the documents once it is built.
    void OnEditorEvent(TEditorEventRecord&) override {}
};

extern TTodoListService* TodoListService;
