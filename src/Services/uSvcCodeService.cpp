/*
 * Keeps outlines of Python modules in step with the editors, and uses them to move the caret
 * between classes and methods; it also finds the expression at a position and the file of a
 * module. Buffer changes mark a cache entry dirty or ask for its refresh, and navigation forces
 * the entry up to date before reading it. Open buffers, project items and search paths are reached
 * through a context that can be exchanged. Events of the cache are passed on to the registered
 * observers. Initialize starts the cache's thread, and Finalize must run to stop it.
 */
#include "Services/uSvcCodeService.h"

#include "CodeCompletion/PythonLexer.h"
#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/Exception.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"

#include <algorithm>

TCodeService* CodeService = nullptr;

namespace {

// The open buffers come from the editor service, the project's items from the project service,
// the module search path from the current environment.
class TEditorContext : public ICodeServiceContext
{
public:
    bool BufferText(const QString& aFileName, QString& aText) override
    {
        TBufferPage* buffer = EditorService ? EditorService->FindBuffer(aFileName) : nullptr;
        // A page without an editor control counts as having no text; the output is left untouched
        // and the caller has to look elsewhere.
        if (!buffer || !buffer->Memo())
            return false;
        aText = buffer->Memo()->AllText();
        return true;
    }
    bool BufferBytes(const QString& aFileName, QByteArray& aBytes) override
    {
        TBufferPage* buffer = EditorService ? EditorService->FindBuffer(aFileName) : nullptr;
        if (!buffer || !buffer->Memo())
            return false;
        aBytes = buffer->Memo()->AllBytes();
        return true;
    }
    bool IsBufferOpen(const QString& aFileName) override
    {
        // Asks for the page alone, so a page without an editor control counts as open here
        // although BufferText refuses it.
        return EditorService && EditorService->FindBuffer(aFileName);
    }
    bool ActiveBuffer(QString& aFileName, TceBaseCoreEditorControl*& aEditor) override
    {
        TBufferPage* buffer = EditorService ? EditorService->ActiveBuffer() : nullptr;
        if (!buffer || !buffer->Memo())
            return false;
        aFileName = buffer->FileName();
        // The control belongs to the page; the caller borrows it.
        aEditor = buffer->Memo();
        return true;
    }
    bool IsActiveProjectItem(const QString& aFileName) override
    {
        TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
        return project && project->Items() && project->Items()->FindItemByFullPath(aFileName);
    }
    bool CurrentEnvironmentPaths(QStringList& aPaths) override
    {
        TPythonEnvironment* environment =
            PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
        // Without an environment aPaths is left as it is, so the result must be tested before the
        // list is used.
        if (!environment)
            return false;
        aPaths = environment->Paths();
        return true;
    }
};

// ASCII letters, digits and the underscore; another letter, such as an accented one, is no word
// character here.
bool IsWordChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'_';
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Looks at direct children, not deeper ones, and appends to aResult, so several calls can gather
// into one list. The pointers belong to the outline and hold as long as it does.
void ScopesOfKind(TPythonNameSpace* aScope, TPythonEntityKind aKind,
                  std::vector<TPythonNameSpace*>& aResult)
{
    const TNameSpaceList& subs = aScope->SubNamespaces();
    for (int i = 0; i < subs.Count(); ++i) {
        if (subs[i]->Kind == aKind)
            aResult.push_back(subs[i]);
    }
}

} // namespace

void TNameSpaceCache::CleanUp()
{
    // Removing fires events, so walk a copy of the keys.
    const QStringList keys = Keys();
    // Goes from the last key to the first.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        // Looked up afresh each time, because a handler of an earlier removal may have taken this
        // item out too. Built-in modules, open buffers and items of the active project stay.
        const TnsCacheItem* item = FindItem(*it);
        if (!item || item->IsBuiltIn || fContext->IsBufferOpen(*it) ||
            fContext->IsActiveProjectItem(*it))
            continue;
        Remove(*it);
    }
}

// The initializers build on one another: fContext points into fDefaultContext, and the cache is
// created with fContext, so the default context has to exist before both.
TCodeService::TCodeService()
    : TCustomIDEService(QStringLiteral("TCodeService")),
      fDefaultContext(std::make_unique<TEditorContext>()), fContext(fDefaultContext.get()),
      fNameSpaces(std::make_unique<TNameSpaceCache>(fContext)),
      fModuleResolver(std::make_unique<TModuleNameResolver>()),
      fCompletionResults(std::make_unique<TCodeCompletionResults>())
{
    fNameSpaces->SetTextSource(fContext);
    // These three handlers turn the cache's events into service events that carry the item, so
    // observers need to know the service and not the cache.
    fNameSpaces->OnItemUpdating = [this](TnsCacheItem* aItem) {
        NotifyObservers({ekUpdating, aItem});
    };
    fNameSpaces->OnItemUpdated = [this](TnsCacheItem* aItem) {
        NotifyObservers({ekUpdated, aItem});
    };
    fNameSpaces->OnItemRemoving = [this](TnsCacheItem* aItem) {
        NotifyObservers({ekRemoving, aItem});
    };
}

TCodeService::~TCodeService() = default;

void TCodeService::SetContext(ICodeServiceContext* aContext)
{
    // Null brings back the editor's own context. The pointer is not owned: a context passed in
    // must live until another is set.
    fContext = aContext ? aContext : fDefaultContext.get();
    // The cache holds its own pointer to the text source, so it has to be told of each change.
    fNameSpaces->SetTextSource(fContext);
}

void TCodeService::Initialize()
{
    fNameSpaces->StartSynchronizerThread();
    // The environment service may be absent; ProfilesUpdated is then not called through it.
    if (PythonEnvironmentService)
        PythonEnvironmentService->RegisterObserver(static_cast<IProfilesObserver*>(this));
}

void TCodeService::Finalize()
{
    // Undoes Initialize, observer first, so that no profile update arrives from the environment
    // service once the thread is stopped. The cast yields the same base pointer that was
    // registered.
    if (PythonEnvironmentService)
        PythonEnvironmentService->UnRegisterObserver(static_cast<IProfilesObserver*>(this));
    fNameSpaces->StopSynchronizerThread();
}

// ---- Observers ------------------------------------------------------------------------------

void TCodeService::RegisterObserver(ICodeServiceObserver* aObserver)
{
    fObservers.Add(aObserver);
}

void TCodeService::UnRegisterObserver(ICodeServiceObserver* aObserver)
{
    fObservers.Remove(aObserver);
}

void TCodeService::NotifyObservers(TCodeServiceEvent Event)
{
    // An observer that an earlier one unregistered meanwhile (and may have freed) is skipped.
    fObservers.Notify(
        [&Event](ICodeServiceObserver* observer) { observer->OnCodeServiceEvent(Event); });
}

// ---- Editor hooks ---------------------------------------------------------------------------

void TCodeService::OnEditorEvent(TEditorEventRecord& aEvent)
{
    // The hook, when set, sees every editor event, including those ignored below, and sees it
    // before it is handled.
    if (CallHook)
        CallHook(QLatin1String(EditorEventName(aEvent.EventType)), nullptr);
    // Data1 holds the old name. A rename without a new name, or the closing of a page that is no
    // buffer, changes nothing in the cache.
    if (aEvent.EventType == eetDocumentRenamed && aEvent.NewFileName())
        HandleDocumentRenamed(aEvent.Data1, *aEvent.NewFileName());
    else if (aEvent.EventType == eetDocumentClosing && EventPageIsBuffer(aEvent))
        HandleDocumentClosing(EventBufferFileName(aEvent));
}

void TCodeService::HandleBufferModified(TBufferPage* aBuffer)
{
    // The hook is told even when aBuffer is null; the work itself is left to the overload that
    // takes a file name.
    if (CallHook)
        CallHook(QStringLiteral("HandleBufferModified"), aBuffer);
    if (aBuffer)
        HandleBufferModified(aBuffer->FileName());
}

void TCodeService::HandleBufferIdleAfterModify(TBufferPage* aBuffer)
{
    if (CallHook)
        CallHook(QStringLiteral("HandleBufferIdleAfterModify"), aBuffer);
    if (aBuffer)
        HandleBufferIdleAfterModify(aBuffer->FileName());
}

void TCodeService::InvokeCodeCompletion(TBufferPage* aBuffer)
{
    if (CallHook)
        CallHook(QStringLiteral("InvokeCodeCompletion"), aBuffer);
    // The language's completion handler fills the editor's popup, as Ctrl+Space does.
    if (aBuffer && aBuffer->Memo())
        aBuffer->Memo()->ExecCommand(SyntCommand::AutoCompletion);
}

void TCodeService::InvokeParameterCallTips(TBufferPage* aBuffer)
{
    if (CallHook)
        CallHook(QStringLiteral("InvokeParameterCallTips"), aBuffer);
    // The editor's call tip, as Ctrl+Shift+Space shows it.
    if (aBuffer && aBuffer->Memo())
        aBuffer->Memo()->ExecCommand(SyntCommand::CodeParameters);
}

void TCodeService::HandleBufferModified(const QString& aFileName)
{
    // Runs on each change, so it does no more than mark the entry; the refresh is asked for in
    // HandleBufferIdleAfterModify.
    if (IsPythonFile(aFileName))
        fNameSpaces->SetDirty(aFileName);
}

void TCodeService::HandleBufferIdleAfterModify(const QString& aFileName)
{
    if (IsPythonFile(aFileName))
        fNameSpaces->ForceAccessAsync(aFileName);
}

void TCodeService::HandleDocumentRenamed(const QString& aOldName, const QString& aNewName)
{
    // A module that stops being a Python file leaves the cache. Other renames, such as one Python
    // name to another, keep the entry under the new name.
    if (IsPythonFile(aOldName) && !IsPythonFile(aNewName))
        fNameSpaces->Remove(aOldName);
    else
        fNameSpaces->UpdateFileName(aOldName, aNewName);
}

void TCodeService::HandleDocumentClosing(const QString& aFileName)
{
    // Edits of a buffer closed without saving are gone: the next access reads the file.
    fNameSpaces->SetDirty(aFileName);
}

void TCodeService::ProfilesUpdated()
{
    // Built-in modules belong to the environment that was current before, so they go first. When
    // no environment is current, the resolver keeps the search paths it had.
    fNameSpaces->RemoveBuiltinModules();
    QStringList paths;
    if (fContext->CurrentEnvironmentPaths(paths))
        fModuleResolver->SetSearchPaths(paths);
}

// ---- Navigation -----------------------------------------------------------------------------

bool TCodeService::ActiveOutline(TceBaseCoreEditorControl*& aEditor, TModuleNameSpace*& aModule)
{
    // The common first step of the navigation commands. On true both outputs are set; on false
    // aModule may not have been written, so callers start it at nullptr.
    QString fileName;
    aEditor = nullptr;
    if (!fContext->ActiveBuffer(fileName, aEditor) || !aEditor)
        return false;
    // Forced rather than just looked up, because line numbers from before the last edits would
    // send the caret to the wrong place.
    aModule = fNameSpaces->ForceAccess(fileName);
    return aModule != nullptr;
}

void TCodeService::GotoScope(TceBaseCoreEditorControl* editor,
                             const std::vector<TPythonNameSpace*>& aScopes, bool GotoPrevious)
{
    // Sorted as a copy, since the loops below depend on line order while GotoNextMethod gathers
    // its list class by class.
    std::vector<TPythonNameSpace*> scopes = aScopes;
    std::stable_sort(scopes.begin(), scopes.end(),
                     [](auto* a, auto* b) { return a->LineNo < b->LineNo; });
    const int caretLine = editor->CaretY();
    TPythonNameSpace* target = nullptr;
    if (GotoPrevious) {
        // Runs to the end without a break: the last scope above the caret is the nearest one.
        for (TPythonNameSpace* scope : scopes) {
            if (static_cast<int>(scope->LineNo) < caretLine)
                target = scope;
        }
    } else {
        for (TPythonNameSpace* scope : scopes) {
            if (static_cast<int>(scope->LineNo) > caretLine) {
                target = scope;
                break;
            }
        }
    }
    if (!target)
        return;
    editor->GotoXY(target->OffSet, static_cast<int>(target->LineNo), true);
    editor->setFocus();
}

void TCodeService::GotoNextClass(bool GotoPrevious)
{
    TceBaseCoreEditorControl* editor = nullptr;
    TModuleNameSpace* module = nullptr;
    if (!ActiveOutline(editor, module))
        return;
    std::vector<TPythonNameSpace*> classes;
    // Classes at the top level of the module; a class nested in another is not a stop.
    ScopesOfKind(module, etsClass, classes);
    GotoScope(editor, classes, GotoPrevious);
}

void TCodeService::GotoNextMethod(bool GotoPrevious)
{
    TceBaseCoreEditorControl* editor = nullptr;
    TModuleNameSpace* module = nullptr;
    if (!ActiveOutline(editor, module))
        return;
    std::vector<TPythonNameSpace*> methods;
    // Takes the module's own scopes of this kind first, then those of each top-level class.
    // GotoScope puts the mixed list in line order.
    ScopesOfKind(module, etsMethod, methods);
    std::vector<TPythonNameSpace*> classes;
    ScopesOfKind(module, etsClass, classes);
    for (TPythonNameSpace* cls : classes)
        ScopesOfKind(cls, etsMethod, methods);
    GotoScope(editor, methods, GotoPrevious);
}

void TCodeService::GotoConstructor(bool GotoDestructor)
{
    TceBaseCoreEditorControl* editor = nullptr;
    TModuleNameSpace* module = nullptr;
    if (!ActiveOutline(editor, module))
        return;
    // The caret may be on the class itself or in one of its methods, whose parent is then the
    // class. In other scopes the command does nothing.
    TPythonNameSpace* scope = module->GetNameSpacebyXY_Simple(editor->CaretY());
    TPythonNameSpace* cls = nullptr;
    if (scope && scope->Kind == etsClass)
        cls = scope;
    else if (scope && IsClassMethod(scope))
        cls = scope->Parent;
    if (!cls)
        return;
    const QString name = GotoDestructor ? QStringLiteral("__del__") : QStringLiteral("__init__");
    // Searched among the class's own members, so a class that does not define the method leaves
    // the caret in place.
    if (TPythonNameSpace* target = cls->SubNamespaces().FindByName(name)) {
        editor->GotoXY(target->OffSet, static_cast<int>(target->LineNo), true);
        editor->setFocus();
    }
}

// ---- Text queries ---------------------------------------------------------------------------

QString TCodeService::GetStatementEx(const QStringList& Lines, int Line, int Offset)
{
    // Line is a 0-based index into Lines, while Offset is a 1-based column.
    if (Line < 0 || Line >= Lines.size())
        return QString();
    TPythonLexer lexer;
    const std::unique_ptr<TTokenList> tokens(lexer.LexNoJunk(Lines[Line]));
    int index = -1;
    // A single line is lexed, so its row is 1 whatever Line is.
    tokens->GetTokenAtXY(1, Offset, index);
    if (index < 0 || tokens->Items(index)->Kind != tokIdentifier)
        return QString();
    int first = index;
    // Steps back over a "." and the identifier before it, two tokens at a time. In "a.b.c" with
    // Offset on c, first goes 4, 2, 0 and the result is "a.b.c"; on b it is "a.b". In "x().y" the
    // token before the dot is ")", so the result is just "y".
    while (first >= 2 && tokens->Items(first - 1)->ValStr == u"." &&
           tokens->Items(first - 2)->Kind == tokIdentifier)
        first -= 2;
    QString result;
    for (int i = first; i <= index; ++i)
        result += tokens->Items(i)->ValStr;
    return result;
}

QString TCodeService::GetStatementToCompleteEx(const QStringList& Lines, int Line, int Offset)
{
    // Unlike GetStatementEx, an invalid line is a caller's error here.
    VELMOR_ASSERT(Line >= 0 && Line < Lines.size());
    // Finds the expression before the last dot. For "foo.bar.ba" with Offset 10 the scan stops at
    // the dot with index 7, and column 7 is the "r" of "bar", which gives "foo.bar".
    QString left = Lines[Line].left(std::max(Offset, 0));
    while (!left.isEmpty() && IsBlank(left.back()))
        left.chop(1);
    // Going left, the scan accepts one partial word, then blanks, then the dot. "foo. ba"
    // therefore gives "foo", whereas "foo.x y" gives nothing, because a second word turns up after
    // the blank.
    bool inWord = true;
    qsizetype i = left.size() - 1;
    for (; i >= 0 && left[i] != u'.'; --i) {
        if (inWord && IsWordChar(left[i]))
            continue;
        if (!IsBlank(left[i]))
            return QString();
        inWord = false;
    }
    // No dot to the left means there is no expression to complete on.
    if (i < 0)
        return QString();
    // The 0-based index of the "." is the 1-based column of the character before it.
    return GetStatementEx(Lines, Line, static_cast<int>(i));
}

QString TCodeService::FindModule(const QString& aModuleName)
{
    QString fileName;
    TceBaseCoreEditorControl* editor = nullptr;
    QString curDir;
    // A new buffer's name has no folder: there is no current folder then.
    if (fContext->ActiveBuffer(fileName, editor) && fileName.contains(u'/'))
        curDir = ParentDirectory(fileName);
    // An empty curDir tells the resolver that there is no folder of an active file to go by.
    fModuleResolver->ResolveFileName(aModuleName, curDir);
    const TResolveResult& result = fModuleResolver->Result();
    if (result.Failed)
        return QString();
    if (result.IsModule)
        return result.FoundFile;
    // For a package FoundFile is its folder and must end with the separator, as the name is
    // appended directly: "/lib/pkg/" becomes "/lib/pkg/__init__.py".
    return result.FoundFile + QStringLiteral("__init__.py");
}

void TCodeService::TryCleanupNamespaces()
{
    fNameSpaces->CleanUp();
}
