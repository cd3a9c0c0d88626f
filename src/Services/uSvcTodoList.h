#pragma once
// The to-do list service.
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

#include <QStringList>

class TTodoListService : public TCustomIDEService, public IEditorEventObserver
{
    Q_OBJECT
    Q_PROPERTY(QStringList RecognizedTokens MEMBER RecognizedTokens)

public:
    TTodoListService();

    // The words that introduce a to-do comment, upper-case; the section "TodoList_Tokens".
    QStringList RecognizedTokens;

    // Clears the tokens, reads the section and upper-cases every token.
    void LoadSettings() override;
    void SaveSettings() override;

    // TODO: rescan the list from the documents here; the to-do list is missing.
    void OnEditorEvent(TEditorEventRecord&) override {}
};

extern TTodoListService* TodoListService;
