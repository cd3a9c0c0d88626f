#pragma once
// The project service: opens and closes the one open project, saves it, watches its folder for
// changes on disk and tells the rest of the IDE through project events.
#include "Platform/ObserverList.h"
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class TIDEProject;
class TProjectFileTracker;

// The ordinals are seen by scripts: keep them.
enum TProjectEventType
{
    peProjectLoaded,
    peProjectUnloading,
    peProjectUnloaded,
    peProjectSaved,
    peProjectItemRenamed,
    peSomethingChangedOnDisk,
    peProjectOptionsChanged
};

// Whoever registers an observer owns it and unregisters it before freeing it.
class TCustom_ProjectEventObserver
{
public:
    virtual ~TCustom_ProjectEventObserver() = default;
    virtual void OnProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void* aData) = 0;
    // The name a failure of this observer is reported under.
    virtual QString ClassName() const { return QStringLiteral("TCustom_ProjectEventObserver"); }
};

class TProjectService : public TCustomIDEService, public IEditorEventObserver
{
    Q_OBJECT
    Q_PROPERTY(int ProjectCount READ ProjectCount)
    Q_PROPERTY(TIDEProject* ActiveProject READ ActiveProject)

public:
    TProjectService();
    ~TProjectService() override;

    int ProjectCount() const { return int(fProjects.size()); }
    TIDEProject* ActiveProject() const { return fActiveProject; }
    TProjectFileTracker* FileTracker() const { return fFileTracker.get(); }

    // Closes the active project (asking) and opens the one aFileName denotes.
    Q_INVOKABLE void OpenProject(const QString& aFileName, bool SilenceLoadErrors);
    // Asks, then closes; true when no project is open afterwards.
    Q_INVOKABLE bool RequestCloseActiveProject();
    // Closes without asking first. When the settings cannot be saved the error is shown and the
    // close question decides whether the project closes unsaved. False when the debugger
    // refused to reset or the user kept the project.
    Q_INVOKABLE bool CloseActiveProject();
    // At shut-down: as CloseActiveProject, but a failed save never keeps the project open.
    bool CloseActiveProjectAtShutDown();
    // Saves the active project's settings (a failure is shown) and raises peProjectSaved.
    Q_INVOKABLE void SaveActiveProject();
    // The service's own reaction, then every observer; a failing observer is written to the
    // output window and the others are still told.
    void DoProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void* aData);
    void RegisterEventObserver(TCustom_ProjectEventObserver* aObserver);
    void UnRegisterEventObserver(TCustom_ProjectEventObserver* aObserver);
    // Renamed project files rescan the tree.
    void OnEditorEvent(TEditorEventRecord& aEvent) override;

    // Creates the metadata folder in Path unless it exists.
    Q_INVOKABLE static void TurnAFolderIntoAProject(const QString& Path);
    // A folder, or a "project.ppr" file in a project's metadata folder.
    Q_INVOKABLE static bool PathPointsAProject(const QString& aFileName);
    // The root a path denotes, or empty. Never raises.
    static QString ProjectRootOfPath(const QString& aPath);

    // Tests of the close sequence replace the close's answer (or raise) here; when set, the
    // close runs it instead of closing.
    std::function<bool()> CloseActiveProjectHook;

private:
    bool CloseActive(bool aAtShutDown);
    void FreeActiveProject();
    void OwnReaction(TIDEProject* aProject, TProjectEventType aEvent);
    void RefreshCaption();
    void SetCaption(const QString& aCaption);

    std::vector<std::unique_ptr<TIDEProject>> fProjects;
    TIDEProject* fActiveProject = nullptr;
    std::unique_ptr<TProjectFileTracker> fFileTracker;
    TObserverList<TCustom_ProjectEventObserver*> fObservers;
    // The unloading of a project whose load failed writes no history.
    bool fUnloadingFailedLoad = false;
};

extern TProjectService* ProjectService;
