#pragma once
// The project service: open projects, their events and their files on disk.
#include "Services/uServiceManager.h"

#include <functional>

class TProjectService : public TCustomIDEService
{
    Q_OBJECT
    Q_PROPERTY(int ProjectCount READ ProjectCount)

public:
    TProjectService();

    int ProjectCount() const { return 0; }
    Q_INVOKABLE void OpenProject(const QString& aFileName, bool SilenceLoadErrors);
    // Closes without asking; false only when the debugger refused to reset.
    Q_INVOKABLE bool CloseActiveProject();

    // Until projects exist, closing always succeeds; tests replace the answer (or raise) here.
    std::function<bool()> CloseActiveProjectHook;
};

extern TProjectService* ProjectService;
