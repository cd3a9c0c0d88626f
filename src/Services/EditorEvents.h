#pragma once
// The editor events: what the editor service tells every other subsystem about documents.
#include <QString>

#include <cstdint>
#include <functional>

class TBasePageModel;
class TBufferPage;
class TIDEProject;
class TPageMasterModel;

// The ordinals are seen by scripts: keep them.
enum TEditorEventType
{
    eetDocumentModified = 0,
    eetDocumentOpening = 1,
    eetDocumentOpened = 2,
    eetActiveDocumentChanged = 3,
    eetDocumentRenamed = 4,
    eetDocumentSaved = 5,
    eetDocumentRequestClose = 6,
    eetDocumentClosing = 7,
    eetAllDocumentsClosed = 8,
    eetIdleAfterCaretPosChanged = 9,
    eetMRUChange = 10,
    eetxxxProjectLoaded = 11
};

// One event, passed by reference to every observer in turn: a later observer sees what an
// earlier one wrote. Observers keep no reference to it.
struct TEditorEventRecord
{
    TEditorEventType EventType = eetDocumentModified;
    // Any page class; nullptr when the event concerns no page.
    TBasePageModel* ThePage = nullptr;
    QString Data1;
    void* Data2 = nullptr;
    // The answer: non-zero refuses eetDocumentOpening, exactly 1 refuses eetDocumentRequestClose.
    intptr_t Data3 = 0;

    // eetDocumentRenamed: the new file name.
    const QString* NewFileName() const { return static_cast<const QString*>(Data2); }
    // eetAllDocumentsClosed: the page host that lost its last page.
    TPageMasterModel* PageHost() const { return static_cast<TPageMasterModel*>(Data2); }
    // eetxxxProjectLoaded: the project.
    TIDEProject* Project() const { return static_cast<TIDEProject*>(Data2); }
};

class IEditorEventObserver
{
public:
    virtual ~IEditorEventObserver() = default;
    virtual void OnEditorEvent(TEditorEventRecord& aEvent) = 0;
};

using TEditorEventObserverFunc = std::function<void(TEditorEventRecord& aEvent)>;

// ThePage is a text buffer.
bool EventPageIsBuffer(const TEditorEventRecord& aEvent);
// The buffer's file name; asserts that the page is a buffer.
QString EventBufferFileName(const TEditorEventRecord& aEvent);
// ThePage as a buffer; asserts that it is one.
TBufferPage* EventBuffer(const TEditorEventRecord& aEvent);

// A readable name of the event type, for logs and tests.
const char* EditorEventName(TEditorEventType aType);
