/*
 * Keeps the editor windows and the one active window, and through them opens, creates, saves,
 * renames, reloads and closes the pages inside. Page work goes to the page master of a window;
 * this service picks the window, asks the observers before an opening and shows the errors.
 * Initialize builds the history, the first window, the observers and the tab gestures, and
 * Finalize takes the history, observers and gestures down again. Windows are held by guarded
 * pointers, so loops over them skip those already freed. Most page calls act on the active window
 * alone, while the flat page index, FindBuffer and CloseAllPages span all windows. Locate and the
 * two navigation lists move the caret between remembered positions.
 */
#include "Services/uSvcEditor.h"

#include "Editor/BufferPage.h"
#include "Editor/PageMasterView.h"
#include "Editor/uBuiltinLanguages.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Editor/uLanguageProfiles.h"
#include "Platform/TMemIniFile.h"
#include "Services/EditorForm.h"
#include "Services/FileFormattingActions.h"
#include "Services/IDEHistory.h"
#include "Services/frmSearch.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uProject.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcTodoList.h"
#include "Services/uUpperLayers.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uCommonUIFunctions.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSplitter>

TEditorService* EditorService = nullptr;

namespace {

const QString IdeScheme = QStringLiteral("ide://");

// The service's observers, in the order they hear of documents.
QList<IEditorEventObserver*> OwnObservers()
{
    // Built anew at each call from whatever services exist at that moment; missing ones are
    // dropped below, so callers get no null observer. Finalize can therefore see a different list
    // than Initialize did.
    QList<IEditorEventObserver*> all{CodeService};
    if (DebuggerHooks().EditorObservers)
        all << DebuggerHooks().EditorObservers();
    all << TodoListService << ProjectService;
    QList<IEditorEventObserver*> result;
    for (IEditorEventObserver* observer : all)
        if (observer)
            result << observer;
    return result;
}

// The tab image of a buffer: its file type's icon, added to its window's images once per icon.
int TabImageIndex(TBufferPageEx* aBuffer)
{
    auto* view = dynamic_cast<TPageMasterView*>(aBuffer->Master()->Adaptor());
    if (view == nullptr)
        return -1;
    // Icons are compared by cache key, which copies of one QIcon share. With three images and no
    // match, the icon is appended and the answer is 3; with a match at 1, nothing is added and the
    // answer is 1.
    const QIcon icon = FileTypeIcon(aBuffer->FileName());
    QList<QIcon> images = view->Images();
    for (int i = 0; i < images.size(); ++i)
        if (images.at(i).cacheKey() == icon.cacheKey())
            return i;
    // The list here is a local copy, so it has to be handed back to the view before the new index
    // means anything there.
    images.append(icon);
    view->SetImages(images);
    return int(images.size()) - 1;
}

} // namespace

TEditorService::TEditorService()
    : TCustomIDEService(QStringLiteral("TEditorService")),
      fLanguages(std::make_unique<TLanguageProfiles>())
{
    fLanguages->OnTabImageIndex = TabImageIndex;
}

TEditorService::~TEditorService()
{
    // Freed without a Finalize (a failed start-up, a test): the tab gestures must not reach it.
    PageMasterViewServices() = TPageMasterViewServices();
    // The history was built with a reference to this service, so it goes while the service's other
    // members still exist.
    fHistory.reset();
    // Windows of the main window go with it; only windows made without one are left here.
    for (const QPointer<TEditorForm>& form : fEditorWindows)
        if (form && form->parentWidget() == nullptr)
            delete form.data();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TEditorService::Initialize()
{
    // The history comes first and the window second, so both are in place before any observer is
    // registered or the debugger is connected.
    fHistory = std::make_unique<TIDEHistory>(*this);
    EnsureEditorWindow(true);
    for (IEditorEventObserver* observer : OwnObservers())
        RegisterEventObserver(observer);
    // Through the variable: the list outlives this service, which goes first.
    if (DebuggerHooks().ConnectBreakpoints)
        DebuggerHooks().ConnectBreakpoints(true);
    // The hooks are optional functions: an empty one means that layer is not present, and the step
    // is skipped.
    if (MiddlewareHooks().Initialize)
        MiddlewareHooks().Initialize();
    ConnectTabGestures();
}

void TEditorService::ConnectTabGestures()
{
    // Two of these functions capture this service, so the shared table must be emptied before the
    // service goes; Finalize and the destructor both do that.
    TPageMasterViewServices& tabs = PageMasterViewServices();
    tabs.FocusActiveBuffer = [this] {
        // HasActiveBuffer is asked first, so a window without pages or one showing a page that is
        // not a buffer leaves the focus alone.
        if (TBufferPage* buffer = HasActiveBuffer() ? ActiveBuffer() : nullptr)
            buffer->EditOpImplementor()->Focus();
    };
    tabs.ActiveBufferFileName = [this] {
        TBufferPage* buffer = HasActiveBuffer() ? ActiveBuffer() : nullptr;
        return buffer ? buffer->FileName() : QString();
    };
    tabs.ShowShellContextMenu = [](const QString& aFileName, QWidget*) {
        ::ShowShellContextMenu(aFileName, QCursor::pos());
    };
    tabs.LocateInExplorer = [](const QString& aFileName) { ::LocateInExplorer(aFileName); };
}

void TEditorService::ApplicationLoaded()
{
    fLanguages->SyntaxManager_ =
        CoreEditorDataModule ? CoreEditorDataModule->SyntaxManager1.get() : nullptr;
    InitBuiltinLanguages(*fLanguages);
    // Files handed over by a second instance before loading opened without their profiles.
    ForEachBuffer([this](TBufferPage* aBuffer) { fLanguages->InstallHooksToBuffer(aBuffer); });
    // The themes carry the languages' styles, so they come after the table.
    try {
        // A theme that fails to load is only written to the output: the exception stops here, and
        // the middleware is still applied afterwards.
        AppOptions->Themes()->LoadFromDisk();
    } catch (const Exception& e) {
        if (GUIService)
            GUIService->WriteLn(
                QStringLiteral("Some errors occured while loading theme options! Details:%1%2")
                    .arg(QStringLiteral("\r\n\r\n"), e.Message()),
                2);
    }
    if (MiddlewareHooks().Apply)
        MiddlewareHooks().Apply();
}

void TEditorService::LoadSettings()
{
    // A bad editor option is reported once the rest has loaded; the history loads regardless.
    try {
        AppOptions->EditorOptions()->Load(*AppOptions->MainIni());
    } catch (const Exception&) {
        // Loaded here as well because the rethrow below skips the rest of the method, including
        // the middleware's settings.
        if (fHistory)
            fHistory->Load(*AppOptions->HistoryIni());
        throw;
    }
    if (fHistory)
        fHistory->Load(*AppOptions->HistoryIni());
    if (MiddlewareHooks().Load)
        MiddlewareHooks().Load(*AppOptions->MainIni());
}

void TEditorService::SaveSettings()
{
    // The history goes first, so an exception from the editor options cannot keep it from being
    // saved.
    if (fHistory)
        fHistory->Save(*AppOptions->HistoryIni());
    AppOptions->EditorOptions()->Save(*AppOptions->MainIni());
    if (MiddlewareHooks().Save)
        MiddlewareHooks().Save(*AppOptions->MainIni());
}

void TEditorService::Finalize()
{
    // The tab controls outlive the service's buffers by a little; their gestures then do nothing.
    PageMasterViewServices() = TPageMasterViewServices();
    fHistory.reset();
    if (DebuggerHooks().ConnectBreakpoints)
        DebuggerHooks().ConnectBreakpoints(false);
    // Since the list is rebuilt, it may hold a service that was not there at Initialize; the
    // Contains check keeps such an observer from being unregistered without ever having been
    // registered.
    for (IEditorEventObserver* observer : OwnObservers())
        if (fObservers.Contains(observer))
            UnRegisterEventObserver(observer);
}

// ---------------------------------------------------------------------------------------------
// Properties

void TEditorService::SetActiveEditor(TEditorForm* Value)
{
    // A form that is not in the window list is ignored and the previous one stays active; null is
    // accepted and leaves no window active.
    if (Value == nullptr || fEditorWindows.contains(Value))
        fActiveEditor = Value;
}

TBufferPage* TEditorService::ActiveBuffer() const
{
    return fActiveEditor ? fActiveEditor->PageMaster()->ActiveBuffer() : nullptr;
}

TBasePageModel* TEditorService::ActivePage() const
{
    return fActiveEditor ? fActiveEditor->PageMaster()->ActivePage() : nullptr;
}

bool TEditorService::HasAnyPage() const
{
    // Looks at the active window alone: with pages only in other windows the answer is false. A
    // true answer also guarantees that fActiveEditor is not null, which the save and close calls
    // rely on.
    return fActiveEditor && fActiveEditor->PageMaster()->PageCount() > 0;
}

bool TEditorService::HasActiveBuffer() const
{
    // A window can have pages and still no active buffer, when the page in front is one of the
    // registered page classes and not a document.
    return HasAnyPage() && ActiveBuffer() != nullptr;
}

int TEditorService::EditorWindowsCount() const
{
    return int(fEditorWindows.size());
}

TEditorForm* TEditorService::EditorWindow(int i) const
{
    // Null for an index out of range, and also for an index in range whose window has already been
    // freed.
    return i >= 0 && i < fEditorWindows.size() ? fEditorWindows.at(i).data() : nullptr;
}

int TEditorService::PagesCount() const
{
    int count = 0;
    for (const QPointer<TEditorForm>& form : fEditorWindows)
        if (form)
            count += form->PageMaster()->PageCount();
    return count;
}

TBasePageModel* TEditorService::GetPage(int i) const
{
    // Only the caller can pass a negative index: the loop subtracts a window's count only when the
    // index is at least that large.
    if (i < 0)
        return nullptr;
    // The index runs through the windows in list order. With 3 pages in the first window and 2 in
    // the second, index 4 becomes 4 - 3 = 1, the second page of the second window. PagesCount
    // skips the same freed windows, so the two agree.
    for (const QPointer<TEditorForm>& form : fEditorWindows) {
        if (!form)
            continue;
        const int count = form->PageMaster()->PageCount();
        if (i < count)
            return form->PageMaster()->GetPage(i);
        i -= count;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Languages

void TEditorService::InstallHooksToBuffer(TBufferPage* aBuffer)
{
    fLanguages->InstallHooksToBuffer(aBuffer);
}

QString TEditorService::DialogFilter() const
{
    return fLanguages->DialogFilter();
}

// ---------------------------------------------------------------------------------------------
// Opening

bool TEditorService::NotifyOpening(const QString& aFileName)
{
    TEditorEventRecord record;
    record.EventType = eetDocumentOpening;
    record.Data1 = aFileName;
    NotifyEventObservers(record);
    // The observers answer through the record: one that leaves a nonzero value in Data3 turns the
    // opening down, and Open then returns false without a message.
    return record.Data3 == 0;
}

bool TEditorService::Open(const QString& aFileName, TOpenOptions Options)
{
    // Links are resolved before anything else, so the observers and the tests below all see the
    // target and not the link.
    const QString name = ResolveShellLink(aFileName);
    if (!NotifyOpening(name))
        return false;
    // These names are not files and must be handled before FileNameKey treats the name as a path.
    if (name.startsWith(IdeScheme))
        return OpenPageClass(name, Options.testFlag(ooNoFocus));
    // A project file is handed to the project service and opens no page here. With
    // ooProjectResourceAsFile it falls through and opens as text, which is what Locate needs to
    // reach a line in it.
    if (!Options.testFlag(ooProjectResourceAsFile) && ProjectService &&
        TProjectService::PathPointsAProject(name)) {
        ProjectService->OpenProject(FileNameKey(name), false);
        return true;
    }

    // Relative names (from the command line) are taken against the working folder.
    const QString fileName = FileNameKey(name);
    bool result = false;
    {
        // Restores the earlier state and not just a cleared flag, so an opening started inside
        // another one leaves the outer one still marked.
        const QScopedValueRollback opening(fState, fState | essOpening);
        // On every way out, while still marked as opening: the focus goes back to the active
        // buffer, and a window the opening left without pages goes.
        const auto cleanUp = qScopeGuard([this] {
            if (TBufferPage* buffer = HasActiveBuffer() ? ActiveBuffer() : nullptr)
                buffer->Memo()->setFocus();
            if (fActiveEditor && fActiveEditor->PageMaster()->PageCount() == 0)
                DestroyEditorWindow(fActiveEditor);
        });
        try {
            EnsureEditorWindow(true);
            // Only file stream errors become a false result. Any other exception goes on to the
            // caller, after the guard above has tidied up.
            result = fActiveEditor->PageMaster()->OpenBuffer(fileName, Options.testFlag(ooNoFocus));
        } catch (const EFileStreamError& e) {
            result = false;
            if (!Options.testFlag(ooDontShowErrors) && GUIService)
                GUIService->ExecuteErrorDialog(e.Message());
        }
    }
    return result;
}

bool TEditorService::Open(const QString& aFileName, int /*Options*/)
{
    // The number is ignored: this form always opens without error dialogs, and the caller learns
    // of a failure from the result alone.
    return Open(aFileName, TOpenOptions(ooDontShowErrors));
}

void TEditorService::Open(const QStringList& aFileList)
{
    // A copy, so the loop keeps its names even if an opening changes the caller's list. A file
    // that fails does not stop the ones after it.
    const QStringList names = aFileList;
    for (const QString& name : names)
        Open(name, TOpenOptions());
}

bool TEditorService::OpenPageClass(const QString& aName, bool NoFocus)
{
    QString s = aName.mid(IdeScheme.size());
    if (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    const QString className = s.section(QLatin1Char('/'), 0, 0);
    for (const TBasePageModelClass& pageClass : fRegisteredPageClasses) {
        if (pageClass.className.compare(className, Qt::CaseInsensitive) != 0)
            continue;
        EnsureEditorWindow(true);
        TBuilderPageMaster* host = fActiveEditor->PageMaster();
        TBasePageModel* page = host->AddPage(pageClass, !NoFocus);
        intptr_t Data3 = 0;
        host->DoDocumentEvent(dePageOpened, page, QString(), nullptr, Data3);
        return true;
    }
    return false;
}

void TEditorService::RegisterPageClass(const TBasePageModelClass& aPageClass)
{
    fRegisteredPageClasses.append(aPageClass);
}

// ---------------------------------------------------------------------------------------------
// New documents

QString TEditorService::UniqueNewFileName(const QString& aFileName)
{
    // A name with a slash keeps its folder. A bare name goes into the active project's root, or
    // without a project into the default projects folder.
    QString pattern = aFileName;
    if (!pattern.contains(QLatin1Char('/'))) {
        TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
        pattern = PathJoin(project      ? project->RootPath()
                           : AppOptions ? AppOptions->DefProjectsDir
                                        : QString(),
                           pattern);
    }
    for (int n = 1;; ++n) {
        const QString name = GetUniqueFileName(pattern, n);
        // A candidate may belong to an open document that has no file yet, so the open buffers are
        // checked too. If the name for 1 is taken by a buffer, the one for 2 is tried, and so on.
        if (FindBuffer(name) == nullptr)
            return name;
    }
}

TBufferPage* TEditorService::NewDocument(const QString& aFileName, bool aCreateFile,
                                         const QString& aTemplateFile)
{
    EnsureEditorWindow(true);
    const QString name = UniqueNewFileName(aFileName);
    TBufferPage* page = fActiveEditor->PageMaster()->NewBuffer(name, aTemplateFile);
    // UTF-8 without a mark (a mark breaks "#!" lines) and LF line ends.
    TCoreEditorControl* memo = page->Memo();
    // Set before the save below, so the file on disk is written in the same format the editor
    // holds.
    memo->SetFileEncoding(cefeUTF8);
    memo->Lines().SetSkipSignature(true);
    memo->SetFileFormat(ceffUnix);
    memo->setFocus();
    if (aCreateFile) {
        bool written = false;
        QString reason;
        try {
            // Saving can fail by returning false or by throwing. Both end in the log line below,
            // and only an exception adds a reason; the page stays open and is returned either way.
            written = memo->SaveToFile(name);
        } catch (const Exception& e) {
            reason = QLatin1Char(' ') + e.Message();
        }
        if (written) {
            // Marked after the write, so that the document still counts as new although its file
            // exists.
            page->SetNewAndUnsaved(true);
            page->RememberPlaceholder();
        } else {
            WriteInternal(QStringLiteral("EditorService.NewDocument error: cannot save!") + reason);
        }
    }
    return page;
}

TBufferPage* TEditorService::NewDocumentForActiveProject(const QString& aFileName,
                                                         const QString& aTemplateFile)
{
    // The caller must make sure that a project is open; the next line uses the active project
    // without a check.
    VELMOR_ASSERT(ProjectService && ProjectService->ProjectCount() > 0);
    return NewDocument(PathJoin(ProjectService->ActiveProject()->RootPath(), aFileName), true,
                       aTemplateFile);
}

// ---------------------------------------------------------------------------------------------
// Saving and closing

bool TEditorService::SaveActiveBuffer()
{
    return HasAnyPage() && fActiveEditor->PageMaster()->SaveActivePage();
}

bool TEditorService::SaveAllBuffers()
{
    // Covers the pages of the active window, not those of the other windows.
    return HasAnyPage() && fActiveEditor->PageMaster()->SaveAllPages();
}

bool TEditorService::SaveActiveBufferAs(const QString& aNewName)
{
    return HasAnyPage() && fActiveEditor->PageMaster()->SaveCurrentPageAs(aNewName);
}

bool TEditorService::MoveActiveBufferAs(const QString& aNewName)
{
    return HasAnyPage() && fActiveEditor->PageMaster()->MoveCurrentPageAs(aNewName);
}

bool TEditorService::CloseActivePage()
{
    return HasAnyPage() && fActiveEditor->PageMaster()->CloseActivePage();
}

bool TEditorService::CloseAllPages()
{
    // Closing a window's last page may take that window out of fEditorWindows, so the loop runs
    // over a copy and its guarded pointers turn null for windows freed meanwhile. The first
    // refusal ends it with false, and the pages closed until then stay closed.
    const QList<QPointer<TEditorForm>> windows = fEditorWindows;
    for (int i = windows.size() - 1; i >= 0; --i)
        if (windows.at(i) && !windows.at(i)->PageMaster()->CloseAllPages())
            return false;
    return true;
}

void TEditorService::CloseOtherPages()
{
    if (!HasAnyPage())
        return;
    // Remembered first: a modified page is made active for its save question.
    QPointer<TBuilderPageMaster> host = fActiveEditor->PageMaster();
    TBasePageModel* keep = host->ActivePage();
    // Goes from the end, so closing a page does not shift the indexes still to be visited. The
    // host is tested on each round because closing a page can run code that frees it.
    for (int i = host->PageCount() - 1; i >= 0 && host; --i) {
        TBasePageModel* page = host->GetPage(i);
        if (page && page != keep && !host->ClosePage(page, false, false))
            break;
    }
}

bool TEditorService::AnyUnsavedBuffers()
{
    for (const QPointer<TEditorForm>& form : fEditorWindows)
        if (form && !form->PageMaster()->CheckAllPagesSaved())
            return true;
    return false;
}

bool TEditorService::RenameBuffer(const QString& aOldNameRef, const QString& aNewNameRef,
                                  bool ShowError, bool ConfirmOverwrite)
{
    // Copies: a caller may pass a buffer's own name, which the renaming changes.
    const QString aOldName = aOldNameRef;
    const QString aNewName = aNewNameRef;
    fLastRenameError.clear();
    // Nothing to move: the disk and the buffers are left alone, and the call counts as done.
    if (SameFileName(aOldName, aNewName))
        return true;
    try {
        // The question comes up only when the caller wants it, the target exists and there is a
        // GUI service to ask with; otherwise the move goes ahead directly.
        if (ConfirmOverwrite && QFileInfo::exists(aNewName) && GUIService &&
            GUIService->ExecuteYesNoDialog(
                QStringLiteral("A file named '%1' already exists.\rOverwrite?").arg(aNewName),
                QStringLiteral("Yes, Overwrite!"), QStringLiteral("Cancel"), true) != mrYes)
            throw EAbort(QStringLiteral("Rename aborted"));
        MoveFileOrCopy(aOldName, aNewName);
    } catch (const EAbort&) {
        // A cancelled rename is not reported as a failure: the answer is true, the error text
        // stays empty, and neither file nor buffer is renamed.
        return true;
    } catch (const Exception& e) {
        // Kept even when no dialog is wanted, so the caller can show the reason in its own way.
        fLastRenameError = e.Message();
        if (ShowError && GUIService)
            GUIService->ExecuteErrorDialog(e.Message());
        return false;
    }
    // Reached only after the file has moved, so a failed move leaves the buffers under their old
    // name.
    FixBufferRenaming(aOldName, aNewName);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reloading

bool TEditorService::ReloadActive(const std::function<void(TBufferPage*)>& aLoad)
{
    if (!HasActiveBuffer())
        return false;
    TBufferPage* buffer = ActiveBuffer();
    // Unsaved text is dropped only after a clear yes; without a GUI service there is nobody to
    // ask, and the reload is refused.
    if (buffer->GetModified() &&
        (!GUIService ||
         GUIService->ExecuteYesNoDialog(
             QStringLiteral("You have unsaved changes! Continue reloading from disk?"),
             QStringLiteral("Reload"), QStringLiteral("Cancel"), true) != mrYes))
        return false;
    // Stays false both for a file that cannot be reached and for a load that throws, so the two
    // share one error path; only the second has a reason to add.
    bool loaded = false;
    QString reason;
    if (FileIsAccessible(buffer->FileName())) {
        // Marked as loading, so that the reload is not reported as an edit.
        const QScopedValueRollback loading(buffer->_IsLoading, true);
        try {
            aLoad(buffer);
            loaded = true;
        } catch (const Exception& e) {
            reason = QLatin1Char(' ') + e.Message();
        }
    }
    if (!loaded) {
        if (GUIService)
            GUIService->ExecuteErrorDialog(
                QStringLiteral("Cannot load from file \"%1\"!").arg(buffer->FileName()) + reason);
        // After a failed load the text in the editor can no longer be taken as equal to the file,
        // so the buffer counts as modified.
        buffer->SetModified(true);
        return false;
    }
    buffer->SetModified(false);
    return true;
}

bool TEditorService::ReloadActiveBuffer()
{
    return ReloadActive([](TBufferPage* buffer) {
        // Detected afresh, as when the file was opened.
        TTextStorage& lines = buffer->Memo()->Lines();
        // Both settings must be put back before the load, or those of the earlier load would still
        // be in force.
        lines.SetTextCoding(tcAnsi);
        lines.SetSkipSignature(false);
        lines.LoadFromFile(buffer->FileName());
    });
}

bool TEditorService::ReloadActiveBufferAs(TceFileEncoding WithEncoding)
{
    return ReloadActive([WithEncoding](TBufferPage* buffer) {
        // The caller's encoding is used here in place of detection.
        buffer->Memo()->LoadFromFileEx(buffer->FileName(), WithEncoding);
    });
}

// ---------------------------------------------------------------------------------------------
// Buffers

TBufferPage* TEditorService::FindBuffer(const QString& AFileName)
{
    for (const QPointer<TEditorForm>& form : fEditorWindows) {
        if (!form)
            continue;
        const int i = form->PageMaster()->FindBufferIndex(AFileName);
        if (i >= 0)
            return qobject_cast<TBufferPage*>(form->PageMaster()->GetPage(i));
    }
    return nullptr;
}

void TEditorService::ForEachBuffer(const TEachBufferFunc& EachPageFunc)
{
    // The count is read again on each round, so the index stays in range if the pages change. The
    // function should not close pages: the next page would move into the index just visited and be
    // passed over.
    for (int i = 0; i < PagesCount(); ++i)
        if (auto* buffer = qobject_cast<TBufferPage*>(GetPage(i)))
            EachPageFunc(buffer);
}

bool TEditorService::IsBuffer(TBasePageModel* aPage) const
{
    return qobject_cast<TBufferPage*>(aPage) != nullptr;
}

TBufferPage* TEditorService::AsBuffer(TBasePageModel* aPage) const
{
    auto* buffer = qobject_cast<TBufferPage*>(aPage);
    // Null goes through as null; a page that is not a buffer raises an error. IsBuffer tells the
    // two kinds of page apart beforehand.
    if (aPage && !buffer)
        RaiseInvalidCast();
    return buffer;
}

void TEditorService::RepaintAllEditors(const QString& HintFileName, int HintLine)
{
    if (!HasActiveBuffer())
        return;
    TBufferPage* buffer = ActiveBuffer();
    if (HintLine != 0 && SameFileName(HintFileName, buffer->FileName()))
        buffer->InvalidateEditorGutterLine(HintLine);
    else
        buffer->InvalidateEditor();
}

// ---------------------------------------------------------------------------------------------
// Positions and navigation

bool TEditorService::Locate(const QString& aFile, int aLine, int aCol, TLocateOptions LocateOptions)
{
    // Remembered before the opening, which can change the active buffer. The entry stays even if
    // the opening then fails.
    if (HasActiveBuffer() && LocateOptions.testFlag(loAddToNavLists))
        PushNav(fNavBackList);
    // An empty name means the buffer already in front, so only the caret moves.
    const bool result =
        aFile.isEmpty() ? HasActiveBuffer() : Open(aFile, TOpenOptions(ooProjectResourceAsFile));
    if (result && HasActiveBuffer())
        ActiveBuffer()->Memo()->GotoXY(aCol, aLine, LocateOptions.testFlag(loCenter));
    return result;
}

void TEditorService::PushNav(std::vector<TNavEntry>& aList)
{
    // Needs an active buffer, which both callers check. The newest entry is put at the front,
    // where NavigateFrom takes it from.
    TBufferPage* buffer = ActiveBuffer();
    aList.insert(aList.begin(),
                 {buffer->FileName(), buffer->Memo()->CaretY(), buffer->Memo()->CaretX()});
}

void TEditorService::NavigateFrom(std::vector<TNavEntry>& aFrom, std::vector<TNavEntry>& aTo)
{
    if (aFrom.empty())
        return;
    // With no buffer active (the start page) there is no position to remember.
    if (HasActiveBuffer())
        PushNav(aTo);
    // Copied before the erase, which would end the element's life. At C with the back list B, A,
    // going back puts C on the forward list, leaves A on the back list and goes to B. Locate is
    // called without loAddToNavLists, so the move is not recorded a second time.
    const TNavEntry entry = aFrom.front();
    aFrom.erase(aFrom.begin());
    Locate(entry.FileName, entry.Line, entry.Column, TLocateOptions(loCenter));
}

void TEditorService::NavigateBack()
{
    NavigateFrom(fNavBackList, fNavForwList);
}

void TEditorService::NavigateForward()
{
    NavigateFrom(fNavForwList, fNavBackList);
}

// ---------------------------------------------------------------------------------------------
// Editor windows

QSplitter* TEditorService::EditorSplitter()
{
    // Made on first use and then kept. Without a host panel there is none, and editor windows then
    // become windows of their own.
    if (fSplitter)
        return fSplitter;
    if (fHostPanel == nullptr)
        return nullptr;
    auto* splitter = new QSplitter(Qt::Horizontal, fHostPanel);
    splitter->setObjectName(QStringLiteral("EditorSplitter"));
    splitter->setHandleWidth(6);
    splitter->setOpaqueResize(true);
    splitter->setChildrenCollapsible(false);
    if (QLayout* layout = fHostPanel->layout())
        layout->addWidget(splitter);
    fSplitter = splitter;
    return splitter;
}

TFileFormattingActions* TEditorService::FileFormattingActions()
{
    if (!fFileFormattingActions)
        fFileFormattingActions = std::make_unique<TFileFormattingActions>();
    return fFileFormattingActions.get();
}

void TEditorService::SetHostPanel(QWidget* aPanel)
{
    fHostPanel = aPanel;
}

void TEditorService::ShowPlaceholder()
{
    if (fHostPanel == nullptr)
        return;
    // The label is found by its object name and shown only while there are no editor windows; the
    // splitter is shown in just the opposite case.
    if (auto* label = fHostPanel->findChild<QLabel*>(QStringLiteral("lblPlaceholder")))
        label->setVisible(fEditorWindows.isEmpty());
    if (fSplitter)
        fSplitter->setVisible(!fEditorWindows.isEmpty());
}

void TEditorService::EnsureEditorWindow(bool aReuseActive)
{
    // With aReuseActive a new window is made only if none is active. Without it one is always
    // made, and is left for the caller to show, so NewEditorWindow can set the pane sizes first.
    if (aReuseActive && fActiveEditor)
        return;
    QSplitter* splitter = EditorSplitter();
    // Without a splitter the form has no parent, and the destructor of this service is then what
    // frees it.
    auto* form = new TEditorForm(splitter);
    if (splitter)
        splitter->addWidget(form);
    fEditorWindows.append(form);
    fActiveEditor = form;
    ShowPlaceholder();
    if (aReuseActive)
        form->show();
}

TEditorForm* TEditorService::NewEditorWindow(TNewEditorPosition /*Position*/)
{
    // Every position is a pane of its own beside the others: one on top of another would hide it.
    TEditorForm* previous = fEditorWindows.isEmpty() ? nullptr : fEditorWindows.last().data();
    EnsureEditorWindow(false);
    TEditorForm* form = fActiveEditor;
    if (previous && fSplitter) {
        // The last pane is halved with the new one: at 801 wide it keeps 400 and the new pane gets
        // 401, so no pixel is lost and the other panes keep their widths.
        QList<int> sizes = fSplitter->sizes();
        const int i = fSplitter->indexOf(previous);
        // An index of -1 means the previous window is not in the splitter, for example while it is
        // in full screen; the sizes are then left alone.
        if (i >= 0 && i + 1 < sizes.size()) {
            const int half = sizes[i] / 2;
            sizes[i + 1] = sizes[i] - half;
            sizes[i] = half;
            fSplitter->setSizes(sizes);
        }
    }
    form->show();
    return form;
}

void TEditorService::DestroyEditorWindow(TEditorForm* aEditorForm)
{
    const int i = fEditorWindows.indexOf(aEditorForm);
    // A form not in the list is ignored, so a second call for the same window does nothing.
    if (i < 0)
        return;
    fEditorWindows.removeAt(i);
    if (fActiveEditor == aEditorForm) {
        // Another window with pages takes over (the nearest before it, else after it), so the
        // page actions keep working without a click into it.
        fActiveEditor = nullptr;
        // The window is already out of the list, so what followed it now sits at index i. Closing
        // B of A, B, C tries A first and then index 1, which is C. If no other window has pages,
        // none is active.
        for (int j = i - 1; j >= 0 && !fActiveEditor; --j)
            if (fEditorWindows.at(j) && fEditorWindows.at(j)->PageMaster()->PageCount() > 0)
                fActiveEditor = fEditorWindows.at(j);
        for (int j = i; j < fEditorWindows.size() && !fActiveEditor; ++j)
            if (fEditorWindows.at(j) && fEditorWindows.at(j)->PageMaster()->PageCount() > 0)
                fActiveEditor = fEditorWindows.at(j);
    }
    aEditorForm->hide();
    // Often inside the tab bar's own mouse handler: freed after the current event.
    aEditorForm->deleteLater();
    ShowPlaceholder();
}

void TEditorService::ToggleFullScreen()
{
    TEditorForm* form = fActiveEditor;
    if (form == nullptr)
        return;
    // Having a parent is what marks the window as docked. The parent is remembered for the way
    // back, and the form leaves the splitter to become a frameless top-level window.
    if (form->parentWidget() != nullptr) {
        fFullScreenParent = form->parentWidget();
        form->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen)
            form->setGeometry(screen->availableGeometry());
        // Changing a widget's parent hides it, so it must be shown again, here and on the way
        // back.
        form->show();
    } else if (fFullScreenParent) {
        auto* splitter = qobject_cast<QSplitter*>(fFullScreenParent.data());
        // The position in the window list serves as the pane position, so the window returns to
        // its place among the others and not to the end.
        const int index = fEditorWindows.indexOf(form);
        if (splitter)
            splitter->insertWidget(index, form);
        else
            form->setParent(fFullScreenParent);
        form->show();
    }
    // Moving the form between parents can cost the editor its focus, so it is given back in both
    // directions.
    if (TBufferPage* buffer = HasActiveBuffer() ? ActiveBuffer() : nullptr)
        buffer->Memo()->setFocus();
}

void TEditorService::ShowSearch(bool ShowReplace)
{
    TfrmSearch::Execute(ShowReplace);
}

void TEditorService::SearchNext(bool SearchPrevious)
{
    TfrmSearch::ExecuteEx(SearchPrevious);
}
