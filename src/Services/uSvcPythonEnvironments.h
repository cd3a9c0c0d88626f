#pragma once
// The Python environment service: the configured interpreters, the current one, their file
// "environments.json", and the detection of the interpreters installed on the machine.
#include "Platform/ObserverList.h"
#include "Services/uServiceManager.h"
#include "Utils/uCommonFunctions.h"

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QListWidget;
class TPythonEnvironmentCollection;

// Stored as its ordinal.
enum TDebuggerType
{
    dtNone = 0,
    dtPython25 = 1,
    dtPython26 = 2,
};

// One configured interpreter. The command lines are used verbatim as the start of a command
// line, so a program path with blanks is in double quotes.
class TPythonEnvironment : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DisplayName READ DisplayName WRITE SetDisplayName)
    Q_PROPERTY(QString ExecutablePath MEMBER ExecutablePath)
    Q_PROPERTY(QString PythonShell MEMBER PythonShell)
    Q_PROPERTY(QString PythonShell2 MEMBER PythonShell2)
    Q_PROPERTY(QString PythonShell3 MEMBER PythonShell3)
    Q_PROPERTY(QString HelpPath MEMBER HelpPath)
    Q_PROPERTY(QStringList Paths READ Paths)
    Q_PROPERTY(int DebuggerType READ DebuggerTypeValue WRITE SetDebuggerTypeValue)

public:
    explicit TPythonEnvironment(TPythonEnvironmentCollection* aCollection);
    ~TPythonEnvironment() override;

    // Compared ignoring case wherever an environment is looked up by name.
    QString DisplayName() const { return fDisplayName; }
    void SetDisplayName(const QString& Value) { fDisplayName = Value; }

    QString ExecutablePath;
    QString PythonShell;
    QString PythonShell2;
    QString PythonShell3;
    QString HelpPath;
    TDebuggerType DebuggerType = dtNone;

    // The interpreter's module search path, one folder per entry.
    const QStringList& Paths() const { return fPaths; }
    QStringList& Paths() { return fPaths; }

    TPythonEnvironmentCollection* Collection() const { return fCollection; }

    // The launcher of the debugger script that fits the interpreter; "" for dtNone.
    Q_INVOKABLE QString DebuggerPath() const;
    // Fills an empty Paths from the interpreter; a filled one is never refreshed. Blocks for at
    // most 10 s; any failure leaves Paths as it was, without a message.
    Q_INVOKABLE void FetchSysPath();

    void Assign(const TPythonEnvironment& Source);
    // Anything but an environment raises EConvertError and copies nothing.
    Q_INVOKABLE void Assign(QObject* Source);

private:
    int DebuggerTypeValue() const { return int(DebuggerType); }
    // Values outside the enumeration read as dtNone.
    void SetDebuggerTypeValue(int Value);

    TPythonEnvironmentCollection* fCollection;
    QString fDisplayName;
    QStringList fPaths;
};

// An ordered collection of environments, in insertion order; names need not be unique.
class TPythonEnvironmentCollection : public QObject
{
    Q_OBJECT

public:
    TPythonEnvironmentCollection();
    ~TPythonEnvironmentCollection() override;

    // A new empty environment at the end.
    Q_INVOKABLE TPythonEnvironment* Add();
    Q_INVOKABLE int Count() const { return static_cast<int>(fItems.size()); }
    // Out of range raises EListError.
    Q_INVOKABLE TPythonEnvironment* Items(int Index) const;
    Q_INVOKABLE TPythonEnvironment* GetItem(int Index) const { return Items(Index); }
    Q_INVOKABLE void Delete(int Index);
    Q_INVOKABLE void Clear();

    // The first environment of that name ignoring case, else -1.
    Q_INVOKABLE int FindByDisplayName(const QString& aName) const;
    // Appends a copy of every item of the other collection, in order.
    void Extend(const TPythonEnvironmentCollection& anotherCollection);
    // Clear, then Extend.
    void Assign(const TPythonEnvironmentCollection& Source);

    TPythonEnvironment* Select(const TSelectPredicate<TPythonEnvironment>& Selector) const;
    void Each(const TEachPredicate<TPythonEnvironment>& Callback) const;
    // The display names, each entry carrying its environment.
    void ToComboBox(QComboBox* aComboBox) const;
    void ToListBox(QListWidget* aListBox) const;

private:
    std::vector<std::unique_ptr<TPythonEnvironment>> fItems;
};

enum TProfileManagerState
{
    // The environments options page is open: it notifies once it is confirmed.
    pmsInOptionDialog = 0x1,
};
Q_DECLARE_FLAGS(TProfileManagerStates, TProfileManagerState)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProfileManagerStates)

class IProfilesObserver
{
public:
    virtual ~IProfilesObserver() = default;
    virtual void ProfilesUpdated() = 0;
};

// A base for observer objects that their owner frees; overriding ProfilesUpdated is optional.
class TCustom_ProfilesObserver : public IProfilesObserver
{
public:
    void ProfilesUpdated() override {}
};

using TEnvironmentEventObserverFunc = std::function<void()>;

class TPythonEnvironmentService : public TCustomIDEService
{
    Q_OBJECT
    Q_PROPERTY(
        TPythonEnvironment* CurrentEnvironment READ CurrentEnvironment WRITE SetCurrentEnvironment)
    Q_PROPERTY(int State READ StateValue WRITE SetStateValue)
    Q_PROPERTY(TPythonEnvironmentCollection* Environments READ Environments)

public:
    TPythonEnvironmentService();
    ~TPythonEnvironmentService() override;

    Q_INVOKABLE TPythonEnvironment* Add();
    // Deleting the current environment leaves none current, and nobody is told.
    Q_INVOKABLE void Delete(int aIndex);

    TPythonEnvironment* CurrentEnvironment() const { return fCurrentEnvironment; }
    // nil: none is current, nobody is told. The same one: nothing. Another: observers are told
    // unless the options page is open or the settings are loading (they are told once loaded).
    void SetCurrentEnvironment(TPythonEnvironment* Value);
    TPythonEnvironmentCollection* Environments() const { return fEnvironments.get(); }

    TProfileManagerStates State;

    // Closures cannot be compared, so registering one answers the token that removes it.
    int RegisterObserver(TEnvironmentEventObserverFunc aObserverFunc);
    void UnRegisterObserver(int aToken);
    // Appended even when already there: registered twice, told twice.
    void RegisterObserver(IProfilesObserver* aObserver);
    // Removes one registration.
    void UnRegisterObserver(IProfilesObserver* aObserver);
    // Appended once.
    void RegisterObserver(TCustom_ProfilesObserver* aObserver);
    void UnRegisterObserver(TCustom_ProfilesObserver* aObserver);
    // The interface observers, then the closures, in registration order. An observer may
    // unregister itself or others during a pass; one unregistered before its turn is skipped. An
    // exception ends the pass and reaches the caller.
    Q_INVOKABLE void NotifyObservers();

    void LoadSettings() override;
    void SaveSettings() override;
    // Appends the environments of "environments.json" and makes its "current" one current. A
    // missing file gives nothing and no error; an unreadable or malformed one raises and adds
    // nothing, and the next SaveToDisk first renames it aside so that it is never lost.
    Q_INVOKABLE void LoadFromDisk();
    // Writes every environment and the current one's name, replacing the file atomically.
    Q_INVOKABLE void SaveToDisk();
    // A start without environments finds them here, before the first-run form shows.
    void ApplicationLoaded() override;

    // Appends the interpreters found on the machine, then the virtual environments of the open
    // project, to aCollection, skipping those it already holds under the same name and command
    // line.
    Q_INVOKABLE void AutoDetect(TPythonEnvironmentCollection* aCollection);
    // "python3" and "python3.N" in the folders of PATH, /usr/bin, /usr/local/bin and
    // ~/.pyenv/versions/*/bin, one environment per interpreter file (symbolic links resolved)
    // that no item of aCollection runs yet. A pyenv shim counts as the interpreter it would run
    // (the selected versions' own file), and one whose version is not installed is skipped.
    void DetectFromRegistry(TPythonEnvironmentCollection& aCollection);
    // The virtual environments of a project folder: ".venv", "venv" and "env" holding
    // "pyvenv.cfg" and "bin/python3". Their interpreters keep the path inside the environment,
    // which is what makes them that environment.
    void DetectVirtualEnvironments(TPythonEnvironmentCollection& aCollection,
                                   const QString& aProjectFolder);
    // "ipy" in the sub-folders "ironpython*" (any case) of IronPythonRoots.
    void DetectIronPython(TPythonEnvironmentCollection& aCollection);
    // Deletes the item at aIndex when the first item of its name is another one with the same
    // command line.
    static void AddUnique(TPythonEnvironmentCollection& aCollection, int aIndex);

    // Where IronPython installations are looked for, in this order.
    QStringList IronPythonRoots{QStringLiteral("/opt/"), QStringLiteral("/usr/lib/")};

private:
    int StateValue() const { return int(State); }
    void SetStateValue(int Value) { State = TProfileManagerStates(Value); }

    std::unique_ptr<TPythonEnvironmentCollection> fEnvironments;
    // Cleared by the environment's own destruction, so a deleted environment is never current.
    QPointer<TPythonEnvironment> fCurrentEnvironment;
    TObserverList<IProfilesObserver*> fObservers;
    TObserverList<TEnvironmentEventObserverFunc> fObserverFuncs;
    // Why the file could not be read; empty once it has been renamed aside.
    QString fUnreadable;
};

extern TPythonEnvironmentService* PythonEnvironmentService;
