/*
 * Carries a project through loading, saving and closing, and announces each stage as a project
 * event. fProjects owns the project and fActiveProject points at it. DoProjectEvent runs the
 * service's own reaction first, so history is saved and the tree rescanned before the observers
 * are told. Order matters when closing: peProjectUnloading goes out while the project is still
 * alive and active, peProjectUnloaded with a null project after it is freed, and OwnReaction
 * asserts both states. Document renames arrive from the editor through OnEditorEvent and are
 * passed on as project events.
 */
#include "Services/uSvcProjects.h"

#include "Platform/AtomicFile.h"
#include "Platform/uInternalLog.h"
#include "Services/ProjectUtils.h"
#include "Services/uAppTitle.h"
#include "Services/uProject.h"
#include "Services/uProjectFileTracker.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uUpperLayers.h"
#include "Utils/uCommonFunctions.h"

#include <QDir>
#include <QGuiApplication>
#include <QMainWindow>

TProjectService* ProjectService = nullptr;

namespace {

QString MessageOf(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The wait cursor for as long as it lives, where there is a screen to show it on.
class TWaitCursor
{
public:
    // The cast gives null without an application or under a plain QCoreApplication, where an
    // override cursor must not be set.
    TWaitCursor() : fShown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        if (fShown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Override cursors are stacked, so the one pushed by the constructor must be popped exactly
    // once.
    ~TWaitCursor()
    {
        if (fShown)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool fShown;
};

const QString SaveErrorText = QStringLiteral("Error while saving project settings!\r\nDetails: ");

} // namespace

TProjectService::TProjectService()
    : TCustomIDEService(QStringLiteral("TProjectService")),
      fFileTracker(std::make_unique<TProjectFileTracker>())
{
    // A change reported while no project is open is dropped. The callback captures this, which
    // holds because the service owns the tracker.
    fFileTracker->OnChange = [this] {
        if (fActiveProject)
            DoProjectEvent(fActiveProject, peSomethingChangedOnDisk, nullptr);
    };
}

TProjectService::~TProjectService()
{
    // The tracker goes first because its callback uses fActiveProject and the observers. The
    // pointer is cleared before the projects are freed, so that it never refers to a dead one.
    fFileTracker.reset();
    fActiveProject = nullptr;
    fProjects.clear();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TProjectService::OpenProject(const QString& aFileName, bool SilenceLoadErrors)
{
    // A refused close ends the call here, with the old project still open.
    if (!RequestCloseActiveProject())
        return;
    // Created after the close question, so that the question is not asked under the wait cursor.
    const TWaitCursor wait;
    SetCaption(QStringLiteral("%1 - Loading project...").arg(ApplicationTitle));
    fProjects.push_back(std::make_unique<TIDEProject>());
    TIDEProject* project = fProjects.back().get();
    // Made active before it is loaded: if the load fails after it was announced, the unloading
    // event below asserts that this project is the active one.
    fActiveProject = project;
    try {
        project->LoadFromPath(aFileName);
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Error loading project: ") + MessageOf(e);
        // SilenceLoadErrors suppresses only the dialog; the output window gets the message either
        // way.
        if (GUIService) {
            if (!SilenceLoadErrors)
                GUIService->ExecuteErrorDialog(text);
            GUIService->WriteLn(text, 2);
        }
        // Whoever heard of the load (the tracker, the explorer) hears of the unload too, so
        // that nobody keeps a project about to be freed.
        const bool announced = project->LoadedEventRaised();
        // Exceptions of observers end inside DoProjectEvent. This block catches what the service's
        // own reaction throws, so that the project is freed below in any case.
        try {
            if (announced) {
                fUnloadingFailedLoad = true;
                DoProjectEvent(project, peProjectUnloading, nullptr);
            }
        } catch (const std::exception& e) {
            WriteInternal(QStringLiteral("Unloading a project that failed to load: ") +
                          MessageOf(e));
        }
        // Reset whether or not the event threw; left set, it would keep the next ordinary close
        // from saving its history.
        fUnloadingFailedLoad = false;
        FreeActiveProject();
        // A second block, because this event may only follow the freeing: OwnReaction asserts that
        // fProjects is empty.
        try {
            if (announced)
                DoProjectEvent(nullptr, peProjectUnloaded, nullptr);
        } catch (const std::exception& e) {
            WriteInternal(QStringLiteral("Unloading a project that failed to load: ") +
                          MessageOf(e));
        }
    }
    // Replaces the "Loading project..." caption after success and failure alike.
    RefreshCaption();
}

bool TProjectService::RequestCloseActiveProject()
{
    // Nothing open counts as closed, which lets OpenProject go on. Without a GUI service there is
    // nobody to ask and the project closes directly.
    if (!fActiveProject)
        return true;
    if (GUIService &&
        GUIService->ExecuteYesNoDialog(
            QStringLiteral("Are you sure to close project '%1'?").arg(fActiveProject->Name()),
            QStringLiteral("Yes, Close!"), QStringLiteral("Cancel"), false) != mrYes)
        return false;
    return CloseActiveProject();
}

bool TProjectService::CloseActiveProject()
{
    return CloseActive(false);
}

bool TProjectService::CloseActiveProjectAtShutDown()
{
    return CloseActive(true);
}

bool TProjectService::CloseActive(bool aAtShutDown)
{
    // The hook comes before the test for an open project, so it also answers when none is open.
    if (CloseActiveProjectHook)
        return CloseActiveProjectHook();
    if (!fActiveProject)
        return true;
    // Asked before anything is saved or announced, so a refusal leaves the project as it was.
    // Without a RequestReset hook the close goes on.
    if (DebuggerHooks().RequestReset && !DebuggerHooks().RequestReset())
        return false;
    TIDEProject* project = fActiveProject;
    try {
        project->SaveSettings();
    } catch (const std::exception& e) {
        // A project whose settings cannot be written (a read-only folder) must still be
        // closable: the user decides whether it closes unsaved.
        if (GUIService) {
            GUIService->ExecuteErrorDialog(SaveErrorText + MessageOf(e));
            // At shut-down the error is shown but no question follows. Without a GUI service a
            // failed save does not stop the close either.
            if (!aAtShutDown &&
                GUIService->ExecuteYesNoDialog(
                    QStringLiteral("Are you sure to close project '%1'?").arg(project->Name()),
                    QStringLiteral("Yes, Close!"), QStringLiteral("Cancel"), false) != mrYes)
                return false;
        }
    }
    DoProjectEvent(project, peProjectUnloading, nullptr);
    FreeActiveProject();
    DoProjectEvent(nullptr, peProjectUnloaded, nullptr);
    RefreshCaption();
    return true;
}

void TProjectService::FreeActiveProject()
{
    // The pointer is cleared before the erase, so ActiveProject() already returns null while the
    // project's destructor runs.
    TIDEProject* project = fActiveProject;
    fActiveProject = nullptr;
    std::erase_if(fProjects, [project](const std::unique_ptr<TIDEProject>& aEntry) {
        return aEntry.get() == project;
    });
}

void TProjectService::SaveActiveProject()
{
    // Callers must make sure that a project is open.
    VELMOR_ASSERT(fActiveProject);
    try {
        fActiveProject->SaveSettings();
    } catch (const std::exception& e) {
        if (GUIService)
            GUIService->ExecuteErrorDialog(SaveErrorText + MessageOf(e));
    }
    DoProjectEvent(fActiveProject, peProjectSaved, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Events

void TProjectService::DoProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void* aData)
{
    // An exception from the own reaction goes to the caller and no observer is told; only
    // observers' exceptions are contained below.
    OwnReaction(aProject, aEvent);
    fObservers.Notify([&](TCustom_ProjectEventObserver* aObserver) {
        // The try block sits inside the callback, so that one failing observer does not end the
        // round for those after it.
        try {
            aObserver->OnProjectEvent(aProject, aEvent, aData);
        } catch (const std::exception& e) {
            WriteInternal(QStringLiteral("INTERNAL FAIL! Project observer failure (") +
                          aObserver->ClassName() + QStringLiteral("):") + MessageOf(e));
        } catch (...) {
            WriteInternal(QStringLiteral("INTERNAL FAIL! Project observer failure (") +
                          aObserver->ClassName() + QStringLiteral("):") +
                          QStringLiteral("An exception of an unknown type"));
        }
    });
}

void TProjectService::OwnReaction(TIDEProject* aProject, TProjectEventType aEvent)
{
    switch (aEvent) {
    case peProjectLoaded:
        if (EditorService) {
            TEditorEventRecord record;
            record.EventType = eetxxxProjectLoaded;
            record.Data2 = aProject;
            EditorService->NotifyEventObservers(record);
        }
        fFileTracker->Track(aProject);
        break;
    case peProjectUnloading:
        VELMOR_ASSERT(aProject && aProject == fActiveProject);
        // Tracking stops and the history is written here, while the project still exists; by
        // peProjectUnloaded it is gone.
        fFileTracker->StopTracking(aProject);
        if (!fUnloadingFailedLoad)
            TProjectStreaming::SaveHistoryOfProject(aProject);
        break;
    case peProjectUnloaded:
        VELMOR_ASSERT(fProjects.empty());
        if (CodeService)
            CodeService->TryCleanupNamespaces();
        break;
    case peProjectSaved:
        RefreshCaption();
        break;
    case peProjectItemRenamed:
    case peSomethingChangedOnDisk:
        // Renames and disk changes both lead to a full rescan, done before observers are told, so
        // they see the new tree.
        if (aProject && aProject->Items())
            aProject->Items()->Rescan();
        break;
    case peProjectOptionsChanged:
        break;
    }
}

void TProjectService::RegisterEventObserver(TCustom_ProjectEventObserver* aObserver)
{
    fObservers.Add(aObserver);
}

void TProjectService::UnRegisterEventObserver(TCustom_ProjectEventObserver* aObserver)
{
    fObservers.Remove(aObserver);
}

void TProjectService::OnEditorEvent(TEditorEventRecord& aEvent)
{
    if (aEvent.EventType != eetDocumentRenamed || !fActiveProject || !fActiveProject->Items())
        return;
    // Looked up in the tree as it was before the rename.
    if (!fActiveProject->Items()->FindItemByFullPath(aEvent.Data1))
        return;
    DoProjectEvent(fActiveProject, peProjectItemRenamed, nullptr);
    // Not saved here: the next save of the project stores them.
    const QString* newName = aEvent.NewFileName();
    // Checked again because the event above runs its observers at once, and one of them may have
    // closed the project.
    if (!fActiveProject || !newName)
        return;
    TIDETasks* tasks = fActiveProject->ProjectTasks();
    for (int i = 0; i < tasks->Count(); ++i) {
        TIDETask* task = tasks->GetItem(i);
        // Tasks refer to their module by file name: one whose Module is "/p/a.py" follows a rename
        // to "/p/b.py". Tasks without a module are left alone.
        if (!task->Module.isEmpty() && SameFileName(task->Module, aEvent.Data1))
            task->Module = *newName;
    }
}

// ---------------------------------------------------------------------------------------------
// Paths

void TProjectService::TurnAFolderIntoAProject(const QString& Path)
{
    // MakeFolders returns the reason of a failure and an empty string on success, so the exception
    // can carry the reason.
    if (const QString reason = MakeFolders(PathJoin(Path, TIDEProject::MetaFolderName));
        !reason.isEmpty())
        throw Exception(QStringLiteral("Cannot turn folder \"%1\" into a project folder! %2.")
                            .arg(Path, reason));
}

bool TProjectService::PathPointsAProject(const QString& aFileName)
{
    return !ProjectRootOfPath(aFileName).isEmpty();
}

QString TProjectService::ProjectRootOfPath(const QString& aPath)
{
    return aPath.isEmpty() ? QString() : ProjectRootOfExistingPath(aPath);
}

// ---------------------------------------------------------------------------------------------
// Caption

void TProjectService::SetCaption(const QString& aCaption)
{
    if (QMainWindow* window = IDEMainWindow())
        window->setWindowTitle(aCaption);
}

void TProjectService::RefreshCaption()
{
    // The main window knows what its caption shows.
    QMainWindow* window = IDEMainWindow();
    // The method is found by name, so this code needs no knowledge of the window's class. The
    // signature must match exactly, and UpdateCaption must stay a slot or invokable, or the
    // caption silently stops being refreshed. The direct connection updates it before this
    // returns.
    if (window && window->metaObject()->indexOfMethod("UpdateCaption()") >= 0)
        QMetaObject::invokeMethod(window, "UpdateCaption", Qt::DirectConnection);
}
