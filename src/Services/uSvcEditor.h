#pragma once
// The editor service: documents, pages and the editor event bus.
#include "Services/uServiceManager.h"

#include <QStringList>

#include <functional>

class TEditorService : public TCustomIDEService
{
    Q_OBJECT

public:
    TEditorService();

    // The editor's option group travels with the service's settings.
    void LoadSettings() override;
    void SaveSettings() override;

    // For scripts: opens without error dialogs. Answers false until documents can be opened.
    Q_INVOKABLE bool Open(const QString& aFileName, int Options);
    // Opens each name in order; results are ignored.
    void Open(const QStringList& aFileList);
    // False at the first page that refuses to close.
    Q_INVOKABLE bool CloseAllPages();
    bool HasAnyPage() const { return false; }
    bool HasActiveBuffer() const { return false; }

    // Until pages exist, closing them always succeeds; tests replace the answer (or raise) here.
    std::function<bool()> CloseAllPagesHook;
};

extern TEditorService* EditorService;
