#pragma once
// The main window: the editor area in the middle, tool windows docked around it. Closing it runs
// the IDE's shut-down.
#include <QMainWindow>
#include <QStringList>

class QLabel;

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // Stores itself as the facade's main window and restores its position.
    explicit TMainForm(QWidget* parent = nullptr);
    // Frees the service registry.
    ~TMainForm() override;

    // The central panel that holds the editor windows.
    QWidget* pnlEditor() const { return fPnlEditor; }

    // Marks the window loaded, queues the opening of the command-line files for the first
    // dispatch and opens what a second instance handed over so far.
    Q_INVOKABLE void ApplicationLoaded();
    Q_INVOKABLE void LoadPosition();
    Q_INVOKABLE void SavePosition();
    Q_INVOKABLE void UpdateCaption();
    void FormCloseQuery(bool& CanClose);

    // Names from a second instance: opened at once when loaded, else kept until then. The window
    // comes to the front either way.
    void HandOver(const QStringList& aFiles);
    void OpenIncomingFiles();
    // Opens the files named on the command line.
    void OpenPendingFiles();
    // Stands in for the command line's files (tests); set before ApplicationLoaded.
    void SetCommandLineFiles(const QStringList& aFiles) { fCommandLineFiles = aFiles; }
    // The recent projects of the application menu, from the recent-files history.
    void FillRecentProjects();
    const QStringList& IncomingParams() const { return fIncomingParams; }
    bool IsLoaded() const { return fLoaded; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* fPnlEditor;
    QLabel* fPlaceholder;
    QStringList fIncomingParams;
    QStringList fCommandLineFiles;
    bool fLoaded = false;
    int fEditorObserverToken = 0;
};

// The close sequence of the main window: true when it may close. Refusals leave everything as
// it was; otherwise the window position and the settings are saved and the services finalized,
// also when a step raises (the exception then goes on to the caller).
bool ShutDownIDE();

// Shows the first-run form when the settings folder holds "firstrun" or exactly Shift and Ctrl
// are held, then deletes "firstrun".
void HandleFirstRun();
