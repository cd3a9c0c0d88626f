/*
 * Reads the page of an editor event as a buffer and names event types; EventPageIsBuffer is the
 * test to make before EventBuffer or EventBufferFileName.
 */
#include "Services/EditorEvents.h"

#include "Editor/BufferPage.h"
#include "Platform/Exception.h"

bool EventPageIsBuffer(const TEditorEventRecord& aEvent)
{
    return qobject_cast<TBufferPage*>(aEvent.ThePage) != nullptr;
}

QString EventBufferFileName(const TEditorEventRecord& aEvent)
{
    return EventBuffer(aEvent)->FileName();
}

TBufferPage* EventBuffer(const TEditorEventRecord& aEvent)
{
    auto* buffer = qobject_cast<TBufferPage*>(aEvent.ThePage);
    // A null page fails here just as a page of another class does.
    VELMOR_ASSERT(buffer != nullptr);
    return buffer;
}

const char* EditorEventName(TEditorEventType aType)
{
    // Indexed by the enum's value, so the order must match TEditorEventType: 11 gives the last
    // name, 12 or -1 gives "?".
    static const char* const names[] = {
        "eetDocumentModified",         "eetDocumentOpening", "eetDocumentOpened",
        "eetActiveDocumentChanged",    "eetDocumentRenamed", "eetDocumentSaved",
        "eetDocumentRequestClose",     "eetDocumentClosing", "eetAllDocumentsClosed",
        "eetIdleAfterCaretPosChanged", "eetMRUChange",       "eetxxxProjectLoaded"};
    const int i = int(aType);
    return i >= 0 && i < int(std::size(names)) ? names[i] : "?";
}
