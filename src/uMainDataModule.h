#pragma once
// The main data module: the main action list, behind every command of the ribbon, the
// quick-access buttons and the application menu. Keymap schemes and scripts find its actions by
// name; the main window's key presses reach it before the focused control.
#include "Platform/uShortcuts.h"
#include "Services/uShortcutManager.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QEvent;
class QKeyEvent;
class QTimer;

class TMainDataModule : public QObject, public IMainActionList
{
    Q_OBJECT

public:
    // Makes the 82 actions. The list goes under the IDE's main window when there is one, so that
    // the window's parts find an action by name among its children.
    explicit TMainDataModule(QObject* parent = nullptr);
    ~TMainDataModule() override;

    // The actions in the list's order.
    QList<QAction*> Actions() const override;
    // The action of that name ("actFileSave"); nullptr for an unknown name.
    QAction* Action(const QString& aName) const;
    // "File", "Edit", ... ; "" for the actions without a category.
    QString Category(const QAction* aAction) const override;

    // Shortcuts as the dispatch sees them. Until a keymap scheme is applied only the list's own
    // two are there (Ctrl+T, Alt+D); the scheme sets both kinds, and setting replaces.
    TShortCut PrimaryShortCut(const QAction* aAction) const override;
    void SetPrimaryShortCut(QAction* aAction, TShortCut aShortCut) override;
    QList<TShortCut> SecondaryShortCuts(const QAction* aAction) const override;
    void SetSecondaryShortCuts(QAction* aAction, const QList<TShortCut>& aShortCuts) override;
    // The enabled main action a key runs, or nullptr; runs its update handler first.
    QAction* ActionForShortCut(TShortCut aShortCut);

    // Runs every update handler once (what the idle timer does), or the one of aAction.
    void UpdateActions();
    void UpdateAction(QAction* aAction);
    // The main window's key dispatch: true when a main action took the key. The editor keeps
    // the keys of its own key mapping.
    bool DispatchKey(QKeyEvent* aEvent);

    // The update period of the idle timer.
    static constexpr int UpdateInterval = 100;

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    struct TEntry
    {
        QAction* Action = nullptr;
        QString Category;
        int Update = -1; // index into fUpdates; -1 for none
        std::function<void()> Execute;
        TShortCut PrimaryShortCut = scNone;
        QList<TShortCut> SecondaryShortCuts;
        QString Hint;
        // For an invisible action, which Qt keeps disabled: whether its key may run it. Unset:
        // always.
        std::function<bool()> CanRun;
    };

    void CreateActions();
    void ConnectHandlers();
    QAction* Act(const char* aName) const;
    const TEntry* EntryOf(const QAction* aAction) const;
    TEntry* EntryOf(const QAction* aAction);
    // Shows the entry's current keys in its menu entries and its tooltip.
    static void ShowShortCuts(const TEntry& aEntry);
    // Gives the named actions one shared update handler.
    void SetUpdate(std::initializer_list<const char*> aNames, std::function<void()> aUpdate);
    void SetExecute(const char* aName, std::function<void()> aExecute);
    bool KeyBelongsToFocusedEditor(QKeyEvent* aEvent) const;
    bool Alive() const { return !fList.isNull(); }

    // Handlers that need more than a line.
    void UpdateEditAction(const char* aName);
    void ExecuteEditAction(const char* aName);
    void UpdateDebuggerActions();
    void UpdatePythonShellActions();
    void ShowToolWindow(const char* aClassName);
    void FileOpenExecute();
    void FileOpenProjectExecute();
    void ViewWhitespaceExecute();
    void SetSelectionMode(bool aByLines);
    void ZoomActiveEditor(int aDelta, bool aReset);
    void DebuggerTerminateExecute();
    void ToggleBreakPointExecute();
    void PythonShellExecute(int aWhich);
    void PythonHelpExecute();
    void FocusGotoBar(bool aForSearch);

    QPointer<QObject> fList;
    std::vector<TEntry> fEntries;
    // Built once with the list: indexes into fEntries by action name and by action.
    QHash<QByteArray, int> fByName;
    QHash<const QAction*, int> fByAction;
    std::vector<std::function<void()>> fUpdates;
    QTimer* fUpdateTimer;
};

extern TMainDataModule* MainDataModule;
