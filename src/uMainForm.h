#pragma once
// The main window: the ribbon on top, the editor area in the middle, tool windows docked around
// it. It shows the IDE's state in its caption and in the Debug tab's context, keeps the layout,
// environment and plug-in boxes in step with their services, and opens what is dropped on it,
// named on the command line or handed over by a second instance. Closing it runs the shut-down.
#include "uMainRibbon.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <thread>

class QLabel;
class TAwesomeEdit;
class TInstanceServer;
struct TDebuggerEventRecord;

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // Stores itself as the facade's main window, registers its observers with the environment,
    // editor and debugger services and restores its position.
    explicit TMainForm(QWidget* parent = nullptr);
    // Frees the service registry.
    ~TMainForm() override;

    // The central panel that holds the editor windows.
    QWidget* pnlEditor() const { return fPnlEditor; }

    // Builds the ribbon from the main actions that aLookup finds (the action list is made after
    // this window) and fills its boxes and recent projects.
    void CreateRibbon(const TActionLookup& aLookup);
    // The ribbon and its boxes; all null until CreateRibbon.
    const TMainRibbon& Ribbon() const { return fRibbon; }
    // The go-to bar after the ribbon's last tab; null until CreateRibbon.
    TAwesomeEdit* GotoBar() const { return fGotoBar; }

    // Marks the window loaded, fills the layout and plug-in boxes, queues the opening of the
    // command-line files for the first dispatch and opens what a second instance handed over so
    // far.
    Q_INVOKABLE void ApplicationLoaded();
    Q_INVOKABLE void LoadPosition();
    Q_INVOKABLE void SavePosition();
    Q_INVOKABLE void UpdateCaption();
    void FormCloseQuery(bool& CanClose);
    // A request to quit from outside (SIGTERM, SIGINT): every open modal dialog is cancelled
    // first, then the window closes as its close box would, questions about unsaved files
    // included.
    void CloseOnQuitRequest();

    // The three boxes, each filled with its change handler detached.
    void FillLayoutCheckBox();
    void FillEnvironmentCombo();
    void FillPluginsCombo();
    // Opens the selected plug-in's entry module in the editor.
    void cbxPluginsChange(int aIndex);
    // Deactivates the selected plug-in and activates it again (reloading it).
    void ReloadPluginClick();
    // The recent projects of the application menu, newest first, from the recent-files history.
    void FillRecentProjects();
    // Creates a new document from the name pattern of the new-file drop-down's item aTag (0 to
    // 3: .py, .html, .js, .css), in the active project when there is one.
    void NewFileDropDownClick(int aTag);

    // Second instances' hand-overs reach HandOver from now on.
    void ListenTo(TInstanceServer& aServer);
    // Names from a second instance: opened at once when loaded, else kept until then. The window
    // comes to the front either way.
    void HandOver(const QStringList& aFiles);
    // Opens the pending hand-overs unless the first-run form is showing.
    void OpenIncomingFiles();
    // Opens the files named on the command line.
    void OpenPendingFiles();
    // Faults the first backing store's pages in on a worker; the join waits for it.
    void TouchFirstBackingStore();
    void JoinBackingStoreToucher();
    // Stands in for the command line's files (tests); set before ApplicationLoaded.
    void SetCommandLineFiles(const QStringList& aFiles) { fCommandLineFiles = aFiles; }
    const QStringList& IncomingParams() const { return fIncomingParams; }
    bool IsLoaded() const { return fLoaded; }
    // Called once, from the event loop, after the window first reached the screen: the place
    // for start-up work the first frame does not show.
    std::function<void()> AfterFirstFrame;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void DebuggerStateChanged(const TDebuggerEventRecord& aEvent);
    void cbxActiveLayoutChange(int aIndex);
    void cbxActiveEnvClick(int aIndex);

    QWidget* fPnlEditor;
    QLabel* fPlaceholder;
    TMainRibbon fRibbon;
    TAwesomeEdit* fGotoBar = nullptr;
    QStringList fIncomingParams;
    QStringList fCommandLineFiles;
    bool fLoaded = false;
    bool fExposed = false;
    // Touches the pages of the window's first backing store while the window is being filled,
    // until the first frame is painted.
    std::thread fBackingStoreToucher;
    int fEditorObserverToken = 0;
    int fEnvironmentObserverToken = 0;
    int fDebuggerObserverToken = 0;
};

// The close sequence of the main window: true when it may close. Refusals leave everything as
// it was; otherwise the window position and the settings are saved and the services finalized,
// also when a step raises (the exception then goes on to the caller).
bool ShutDownIDE();

// The first-run form runs modally through this (the form itself is not built yet: until then
// nothing is shown). Answers the previous one.
using TFirstRunFormExecute = std::function<void()>;
TFirstRunFormExecute SetFirstRunForm(TFirstRunFormExecute aExecute);
// Whether the first-run form is showing.
bool IsFirstRunFormShowing();

// Shows the first-run form when the settings folder holds "firstrun" or exactly Shift and Ctrl
// are held, then deletes "firstrun" and opens the files handed over while the form showed.
void HandleFirstRun();
