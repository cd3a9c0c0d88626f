#pragma once
// The project service: open projects, their events and their files on disk.
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

#include <functional>

class TProjectService : public TCustomIDEService, public IEditorEventObserver
{
    Q_OBJECT
    Q_PROPERTY(int ProjectCount READ ProjectCount)

public:
    TProjectService();

    int ProjectCount() const { return 0; }
    Q_INVOKABLE void OpenProject(const QString& aFileName, bool SilenceLoadErrors);
    // Closes without asking; false only when the debugger refused to reset.
    Q_INVOKABLE bool CloseActiveProject();
    // A folder, or a "project.ppr" file in a project's metadata folder.
    Q_INVOKABLE static bool PathPointsAProject(const QString& aFileName);
    void OnEditorEvent(TEditorEventRecord& aEvent) override;

    // TODO: projects are missing; closing always succeeds. Tests replace the answer (or raise)
    // here.
    std::function<bool()> CloseActiveProjectHook;
    // TODO: projects are missing; opening one only says so in the output window (unless load
    // errors are silenced). Tests record the calls here.
    std::function<void(const QString& aFileName)> OpenProjectHook;
};

extern TProjectService* ProjectService;
