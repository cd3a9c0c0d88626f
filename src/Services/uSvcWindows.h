#pragma once
// The window-list service: the IDE's open windows, as the window-list dialog offers them.
#include "Services/uServiceManager.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class TWindowService : public TCustomIDEService
{
    Q_OBJECT
    Q_PROPERTY(int WindowCount READ WindowCount)

public:
    TWindowService();

    // The main window, the active editor window while any page is open, then every visible tool
    // window in the GUI service's order.
    Q_INVOKABLE void RefreshWindowList();
    int WindowCount() const { return int(fList.size()); }
    // The entry's caption; raises for an entry that is gone.
    Q_INVOKABLE QString GetWindowName(int aIndex) const;
    // Shows a tool window's panel and focuses it, or brings a window to the front.
    Q_INVOKABLE void ActivateWindow(int aIndex);

private:
    QWidget* Entry(int aIndex) const;

    QList<QPointer<QWidget>> fList;
    // Which entries are tool windows, by position.
    QList<bool> fIsToolBox;
};

extern TWindowService* WindowService;
