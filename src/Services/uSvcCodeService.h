#pragma once
// The code service: outlines of Python modules, navigation and statement extraction.
#include "CodeCompletion/CodeCompleter.h"
#include "CodeCompletion/LexParseUtils.h"
#include "CodeCompletion/UCodeServiceUtils.h"
#include "CodeCompletion/uNameSpaceCache.h"
#include "Platform/ObserverList.h"
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcPythonEnvironments.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TBufferPage;
class TceBaseCoreEditorControl;

// What the code service needs of the documents, the projects and the Python environments. The
// default asks the editor, project and environment services.
class ICodeServiceContext : public INameSpaceTextSource
{
public:
    // The active buffer's file name and editor; false when there is none.
    virtual bool ActiveBuffer(QString& aFileName, TceBaseCoreEditorControl*& aEditor) = 0;
    // The file is an item of the active project; false without a project.
    virtual bool IsActiveProjectItem(const QString& aFileName) = 0;
    // The module search path of the current environment; false when there is none.
    virtual bool CurrentEnvironmentPaths(QStringList& aPaths) = 0;
};

class TNameSpaceCache : public TCustomNameSpaceCache
{
    Q_OBJECT

public:
    explicit TNameSpaceCache(ICodeServiceContext*& aContext) : fContext(aContext) {}
    // Removes every entry that is neither built in, open in a buffer nor an item of the
    // active project.
    Q_INVOKABLE void CleanUp();

private:
    ICodeServiceContext*& fContext;
};

class TCodeService : public TCustomIDEService, public IEditorEventObserver, public IProfilesObserver
{
    Q_OBJECT
    Q_PROPERTY(TModuleNameResolver* ModuleResolver READ ModuleResolver)
    Q_PROPERTY(TNameSpaceCache* NameSpaces READ NameSpaces)

public:
    using TOnBeforeInvokingCompletionProposal =
        std::function<void(QObject* aBuffer, QStringList& CompletionList, bool& IsHandled)>;

    TCodeService();
    ~TCodeService() override;

    void Initialize() override;
    void Finalize() override;

    // ---- Observers ----
    void RegisterObserver(ICodeServiceObserver* aObserver);
    void UnRegisterObserver(ICodeServiceObserver* aObserver);
    // Exceptions of observers go on to whoever changed the cache.
    void NotifyObservers(TCodeServiceEvent Event);

    // ---- Editor hooks ----
    // Renames re-key or remove the outline; a closing buffer's outline follows the file again.
    void OnEditorEvent(TEditorEventRecord& aEvent) override;
    // Marks the buffer's outline out of date.
    void HandleBufferModified(TBufferPage* aBuffer);
    // Starts the background parse of the buffer.
    void HandleBufferIdleAfterModify(TBufferPage* aBuffer);
    // The same by file name.
    Q_INVOKABLE void HandleBufferModified(const QString& aFileName);
    Q_INVOKABLE void HandleBufferIdleAfterModify(const QString& aFileName);
    void HandleDocumentRenamed(const QString& aOldName, const QString& aNewName);
    void HandleDocumentClosing(const QString& aFileName);
    // Tests record the editor's calls here: the operation's name and the buffer (nullptr for
    // editor events, which pass the event's type as the name).
    std::function<void(const QString& aCall, TBufferPage* aBuffer)> CallHook;

    // ---- Environments ----
    // The current environment changed: built-in outlines go, and its module search path
    // becomes the resolver's (without a current environment the old path stays).
    void ProfilesUpdated() override;

    // ---- Navigation on the active buffer ----
    Q_INVOKABLE void GotoNextClass(bool GotoPrevious);
    Q_INVOKABLE void GotoNextMethod(bool GotoPrevious);
    Q_INVOKABLE void GotoConstructor(bool GotoDestructor);

    // ---- Text queries ----
    // The dotted expression ending at the 1-based column Offset of line Line (0-based).
    Q_INVOKABLE QString GetStatementEx(const QStringList& Lines, int Line, int Offset);
    // The dotted expression before the "." that precedes the word left of the 0-based caret
    // column Offset.
    Q_INVOKABLE QString GetStatementToCompleteEx(const QStringList& Lines, int Line, int Offset);
    // The file of the module, or the package's "__init__.py"; "" when not found.
    Q_INVOKABLE QString FindModule(const QString& aModuleName);
    Q_INVOKABLE void TryCleanupNamespaces();

    // ---- Completion entry points ----
    // Proposals come from the language profiles' completion handlers through the editors'
    // popup, not from here: the two proposal calls answer false.
    Q_INVOKABLE bool InvokeCompletionProposal() { return false; }
    Q_INVOKABLE bool InvokeCompletionProposalEx() { return false; }
    // Opens the completion popup in the page's editor, as Ctrl+Space does there.
    void InvokeCodeCompletion(TBufferPage* aBuffer);
    // Reaches CallHook, then the editor's call tips command (Ctrl+Shift+Space).
    void InvokeParameterCallTips(TBufferPage* aBuffer);
    QString GetStatementAtMouse(TceBaseCoreEditorControl*) { return QString(); }
    QString GetStatementAtSyn(TceBaseCoreEditorControl*, int, int) { return QString(); }
    QString GetStatementToCompleteAtSyn(TceBaseCoreEditorControl*) { return QString(); }
    Q_INVOKABLE void EditorCtrlClick() {}
    Q_INVOKABLE void LocateModuleUnderCursor() {}

    // ---- Properties ----
    TModuleNameResolver* ModuleResolver() const { return fModuleResolver.get(); }
    TNameSpaceCache* NameSpaces() const { return fNameSpaces.get(); }
    TCodeCompletionResults* LastCompletionResults() const { return fCompletionResults.get(); }
    TOnBeforeInvokingCompletionProposal OnBeforeInvokingCompletionProposal;

    ICodeServiceContext* Context() const { return fContext; }
    // Not owned; nullptr restores the default.
    void SetContext(ICodeServiceContext* aContext);

private:
    void GotoScope(TceBaseCoreEditorControl* editor, const std::vector<TPythonNameSpace*>& aScopes,
                   bool GotoPrevious);
    bool ActiveOutline(TceBaseCoreEditorControl*& aEditor, TModuleNameSpace*& aModule);

    std::unique_ptr<ICodeServiceContext> fDefaultContext;
    ICodeServiceContext* fContext;
    std::unique_ptr<TNameSpaceCache> fNameSpaces;
    std::unique_ptr<TModuleNameResolver> fModuleResolver;
    std::unique_ptr<TCodeCompletionResults> fCompletionResults;
    TObserverList<ICodeServiceObserver*> fObservers;
};

extern TCodeService* CodeService;
