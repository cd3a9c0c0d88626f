#pragma once
// Run tasks: what to start for a project or for the file being edited, and the command line
// built from it.
#include "Platform/Exception.h"

#include <QFlags>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TIDEDetachedProcess;
class TIDEProcess;
class TIDETasks;

// A task cannot be resolved into a command line.
class ETaskError : public Exception
{
public:
    using Exception::Exception;
};

enum TIDETaskFlag
{
    tfUseForDebugging = 0x1,
    tfUseForExecuting = 0x2,
};
Q_DECLARE_FLAGS(TIDETaskFlags, TIDETaskFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TIDETaskFlags)

// The executable tokens that stand for an environment's programs (compared ignoring case).
extern const char* const ActiveEnvironmentExecutable; // "(Active Environment executable)"
extern const char* const PythonDebuggerExecutable;    // "(Python debugger)"
extern const char* const ActiveEnvironmentDebugger;   // "(Active Environment debugger)"

class TIDETask : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DisplayName READ DisplayName WRITE SetDisplayName)
    Q_PROPERTY(QString Executable MEMBER Executable)
    Q_PROPERTY(QString Module MEMBER Module)
    Q_PROPERTY(QString Parameters MEMBER Parameters)
    Q_PROPERTY(QString WorkingDir MEMBER WorkingDir)
    Q_PROPERTY(bool CaptureOutput MEMBER CaptureOutput)
    Q_PROPERTY(int Flags READ FlagsValue WRITE SetFlagsValue)

public:
    explicit TIDETask(TIDETasks* aCollection);
    ~TIDETask() override;

    QString DisplayName() const { return fDisplayName; }
    void SetDisplayName(const QString& Value) { fDisplayName = Value; }
    // A path or one of the executable tokens, "(<environment name> executable)" and
    // "(<environment name> debugger)" among them.
    QString Executable;
    QString Module;
    // Appended to the command line as typed.
    QString Parameters;
    // Empty: the IDE's own current folder.
    QString WorkingDir;
    bool CaptureOutput = false;
    // Kept and copied; nothing raises it.
    std::function<void(QObject* Sender)> OnInvoke;

    TIDETaskFlags Flags() const { return fFlags; }
    // Takes each flag of Value away from every other task of the collection.
    void SetFlags(TIDETaskFlags Value);
    TIDETasks* Collection() const { return fCollection; }

    // Copies every property and OnInvoke; the flags are copied as they are, without clearing
    // them elsewhere.
    void Assign(const TIDETask& Source);
    // Anything but a task raises EConvertError and copies nothing.
    Q_INVOKABLE void Assign(QObject* Source);

    // The executable names an environment's program.
    Q_INVOKABLE bool IsASpecialTask() const;
    // Shows every problem of the task in an error dialog; false when there was any.
    Q_INVOKABLE bool CheckCanRun();
    // CheckCanRun, then the task's command line, folder and capture go to the process.
    bool ConfigureProcess(TIDEProcess& aProcess);
    bool ConfigureProcess(TIDEDetachedProcess& aProcess);
    // Hands the task to the debugger service.
    Q_INVOKABLE void Invoke();

    // The executable after the tokens are resolved; raises ETaskError when the environment it
    // names is missing.
    QString ResolveExecutable() const;
    // The executable, the module in double quotes, the parameters as they stand.
    QString GetCommandLine() const;

private:
    int FlagsValue() const { return int(fFlags); }
    void SetFlagsValue(int Value) { SetFlags(TIDETaskFlags(Value)); }

    TIDETasks* fCollection;
    QString fDisplayName;
    TIDETaskFlags fFlags;
};

// The tasks of a project, or the debugger service's own; it owns them.
class TIDETasks : public QObject
{
    Q_OBJECT

public:
    TIDETasks();
    ~TIDETasks() override;

    // A new empty task at the end.
    Q_INVOKABLE TIDETask* Add();
    // Frees every task.
    Q_INVOKABLE void Clear();
    // Frees the task at Index; out of range raises EListError.
    Q_INVOKABLE void Delete(int Index);
    Q_INVOKABLE int Count() const { return static_cast<int>(fItems.size()); }
    // Out of range raises EListError.
    Q_INVOKABLE TIDETask* GetItem(int Index) const;
    Q_INVOKABLE TIDETask* Items(int Index) const { return GetItem(Index); }

    // The first task with that flag, else nullptr.
    Q_INVOKABLE TIDETask* GetDebugTask() const;
    Q_INVOKABLE TIDETask* GetExecuteTask() const;

    // Frees every task, then appends a copy of each task of Source, flags as they are.
    void Assign(const TIDETasks& Source);

    // Opens the task editor on the collection with the task named aFocusedProfile selected;
    // answers whether it was confirmed and the task selected then.
    bool CustomizeDialog(const QString& aCaption, const QString& aOkButtonCaption,
                         const QString& aFocusedProfile, TIDETask*& SelectedTask);
    // The task editor, which lives in a higher layer; set at start-up.
    using TCustomizeDialogHandler = std::function<bool(
        TIDETasks& aTasks, const QString& aCaption, const QString& aOkButtonCaption,
        const QString& aFocusedProfile, TIDETask*& SelectedTask)>;
    static TCustomizeDialogHandler& CustomizeDialogHandler();

private:
    std::vector<std::unique_ptr<TIDETask>> fItems;
};
