#pragma once
// The code service: outlines of Python modules, navigation and statement extraction.
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

#include <functional>

class TBufferPage;

class TCodeService : public TCustomIDEService, public IEditorEventObserver
{
    Q_OBJECT

public:
    TCodeService();

    void OnEditorEvent(TEditorEventRecord& aEvent) override;
    // Marks the buffer's outline out of date.
    void HandleBufferModified(TBufferPage* aBuffer);
    // Starts the background parse of the buffer.
    void HandleBufferIdleAfterModify(TBufferPage* aBuffer);
    void InvokeCodeCompletion(TBufferPage* aBuffer);
    void InvokeParameterCallTips(TBufferPage* aBuffer);

    // Until outlines exist the calls above do nothing; tests record them here (the operation's
    // name and the buffer; nullptr for editor events, which pass the event's type as its name).
    std::function<void(const QString& aCall, TBufferPage* aBuffer)> CallHook;
};

extern TCodeService* CodeService;
