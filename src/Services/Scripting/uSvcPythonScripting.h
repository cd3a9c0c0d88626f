#pragma once
// IDE scripting and plug-ins in the embedded interpreter.
//
// Start-up writes "velmorlib_auto.py" (the editor event constants) into the user plug-ins folder,
// publishes the facade as velmorlib_core.ide, puts the global and the user plug-ins folders on
// sys.path, star-imports the shipped library velmorlib into "__main__" and loads every plug-in
// folder (a sub-folder holding "main.py"), global folder first, each folder in name order. A
// plug-in's module "main" registers a dict "velmor_plugin" with the handlers "onActivate" and
// "onDeactivate"; the plug-ins not disabled in the settings are activated once the application
// has loaded. Nothing taken from a folder name is ever put into Python source: names and paths
// reach Python as arguments.
#include "Services/EditorEvents.h"
#include "Services/Scripting/delPython.h"
#include "Services/uServiceManager.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TdpObject;
class TPythonScriptingSupport;

enum TScriptPluginStatus
{
    psInitializing = 0,
    psOK = 1,
    psContainsErrors = 2,
    psMissingRegistration = 3
};

class TScriptPlugin
{
public:
    TScriptPlugin(TPythonScriptingSupport* aOwner, const QString& aSourceFolder);
    ~TScriptPlugin();

    // Imports the plug-in's package (or reloads it when imported already) and takes its
    // registration; the load output goes to OutputFromLoading and the output window.
    void Load();
    void Activate(bool FirstActivationEver);
    void Deactivate(bool MayAlreadyBeDead);

    QString Name() const { return fName; }
    QString SourceFolder() const { return fSourceFolder; }
    QString Description() const;
    QString Version() const;
    bool IsActive() const { return fActive; }
    bool IsAlive() const { return Status == psOK && fActive; }
    QString FullPathToEntryModule() const { return fSourceFolder + QStringLiteral("main.py"); }
    QString StatusText() const;

    QString QualifiedPackageName;
    QString OutputFromLoading;
    TScriptPluginStatus Status = psInitializing;
    // Set by the registry for a second plug-in of a name that is registered already.
    bool DuplicateName = false;

private:
    // Calls the handler H of the plug-in object; false when there is none or a native error
    // stopped it.
    bool CallHandler(const QString& H);
    QString Item(const QString& aKey) const;

    TPythonScriptingSupport* fOwner;
    QString fName;
    QString fSourceFolder;
    std::unique_ptr<TdpObject> fPythonObject;
    bool fActive = false;
};

class TPluginRegistry
{
public:
    TPluginRegistry() = default;
    ~TPluginRegistry();
    TPluginRegistry(const TPluginRegistry&) = delete;
    TPluginRegistry& operator=(const TPluginRegistry&) = delete;

    // A new inactive plug-in (status psInitializing) appended to the list.
    TScriptPlugin* NewPlugin(TPythonScriptingSupport* aOwner, const QString& aSourceFolder);
    TScriptPlugin* GetPlugin(int Index) const { return fList.at(size_t(Index)).get(); }
    int PluginCount() const { return int(fList.size()); }
    // The first plug-in of exactly this name (case-sensitive), else nullptr.
    TScriptPlugin* FindByName(const QString& aName) const;
    TScriptPlugin* PerProjectPlugin() const
    {
        return FindByName(QStringLiteral("PerProjectPlugin"));
    }

private:
    std::vector<std::unique_ptr<TScriptPlugin>> fList;
};

class TPythonScriptingSupport : public TCustomIDEService, public IEditorEventObserver
{
    Q_OBJECT

public:
    TPythonScriptingSupport();
    ~TPythonScriptingSupport() override;

    // Starts the embedded interpreter and the plug-in system, or with a later start (see
    // SetStartDeferred) only makes it ready to start. A failure is written to the output window
    // and leaves the IDE running without scripting.
    void Initialize() override;
    // Activates the plug-ins that loaded well and are not disabled in the settings (once the
    // interpreter has started, when that comes later).
    void ApplicationLoaded() override;
    void Finalize() override;
    void OnEditorEvent(TEditorEventRecord&) override {}

    // Runs statements in "__main__". With a buffer, what Python writes meanwhile replaces the
    // buffer's content. False when the run failed natively or scripting is off.
    bool ExecuteScript(const QString& Code, QStringList* OutputBuffer);
    Q_INVOKABLE bool ExecuteScript(const QString& Code) { return ExecuteScript(Code, nullptr); }
    // Evaluates an expression, the same way; true when there is a result.
    bool EvaluateScript(const QString& Code, QStringList* OutputBuffer, TPyRef& EvalResult);
    bool EvaluateScript(const QString& Code, QStringList* OutputBuffer);
    // A view of the value of an expression; nullptr on failure.
    std::unique_ptr<TdpObject> Eval(const QString& Code);
    // Hands one line to the interactive console in "__main__" (as an argument, never spliced
    // into source). aOutput receives all that Python wrote meanwhile, errors included; with
    // aStream, what Python writes goes there as it is written instead. True when the console
    // waits for more lines of the statement.
    bool PushInteractiveLine(const QString& aLine, QString& aOutput,
                             const std::function<void(const QString&)>& aStream = {});
    // How long a streamed line runs before the window is served between its steps (and then
    // how often, at half of it): the window is never held much longer than this.
    static constexpr int StreamedLongRunDelayMs = 16;

    // The hooks form a stack: a hooked run inside a hooked run gives the outer hook back.
    void HookOutput(QStringList* Buffer);
    // Puts what was captured into the buffer (split into lines) and drops the hook.
    void UnhookOutput();
    // The text captured by the innermost hook.
    QString HookedOutputText() const;

    // Everything Python writes: into the innermost hook, else "INTERNAL PYTHON: " and the text
    // on the output window.
    void OnPythonOutput(const QString& Data);
    // The interpreter started and knows the facade.
    bool IsStarted() const { return fStarted; }

    // Set before Initialize: the interpreter and the plug-ins start when StartDeferred is
    // called (the window shows its first frame without waiting for them). Running a script
    // starts them first, whenever that comes.
    void SetStartDeferred(bool aDeferred) { fStartDeferred = aDeferred; }
    // Starts what Initialize left for later, activating the plug-ins when the application has
    // loaded already; nothing when there is nothing left. True when scripting runs.
    bool StartDeferred();
    // Called once a deferred start has run (whether it worked or not).
    std::function<void()> OnDeferredStart;
    TPluginRegistry* PluginRegistry() const { return fPluginRegistry.get(); }

    // The longest a plug-in's import or handler may run before it is interrupted.
    int PluginTimeLimitMs = 10000;

    // Runs aBody (Python code of a plug-in) and interrupts it after PluginTimeLimitMs.
    template <class TBody> auto WithTimeLimit(TBody&& aBody) -> decltype(aBody());

private:
    void StartInterpreter();
    void ActivatePlugins();
    void StartPluginSystem();
    void WriteAutoModule();
    void InitCoreModule();
    void ScanPluginFolder(const QString& aFolder);
    void StopObservers();
    void ArmTimeLimit();
    void DisarmTimeLimit();

    struct THook
    {
        QStringList* Buffer = nullptr;
        QString Text;
        std::function<void(const QString&)> Stream;
    };

    bool fStarted = false;
    bool fStartDeferred = false;
    bool fStartPending = false;
    bool fApplicationLoaded = false;
    bool fEditorObserving = false;
    std::unique_ptr<TPluginRegistry> fPluginRegistry;
    std::vector<THook> fHooks;
    std::unique_ptr<class TCustom_ProjectEventObserver> fProjectObserver;
    class QTimer* fTimeLimit = nullptr;
    int fTimeLimitDepth = 0;
};

template <class TBody>
auto TPythonScriptingSupport::WithTimeLimit(TBody&& aBody) -> decltype(aBody())
{
    ArmTimeLimit();
    struct TDisarm
    {
        TPythonScriptingSupport* Self;
        ~TDisarm() { Self->DisarmTimeLimit(); }
    } disarm{this};
    return aBody();
}

extern TPythonScriptingSupport* PythonScriptingSupport;
