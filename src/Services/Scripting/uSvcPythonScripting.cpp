/*
 * Runs the embedded Python interpreter for the IDE: it starts it, loads and activates script
 * plug-ins, executes code and routes what Python prints. Initialize either starts at once or
 * leaves the start pending until StartDeferred, which the script entry points call first. Starting
 * scans the plug-in folders and loads each plug-in; activation waits until the application has
 * loaded as well. Python output goes to the innermost entry of a stack of hooks, or to the output
 * window when there is none, so each HookOutput needs its UnhookOutput on every path. Finalize
 * undoes the set-up, and Initialize may then run again.
 */
#include "Services/Scripting/uSvcPythonScripting.h"

#include "Platform/AtomicFile.h"
#include "Platform/uStartupTrace.h"
#include "Services/Scripting/dpObjects.h"
#include "Services/Scripting/uIDE.h"
#include "Services/Scripting/uSnippetExpander.h"
#include "Services/uAppOptions.h"
#include "Services/uPluginList.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcIDEItems.h"
#include "Services/uSvcProjects.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

TPythonScriptingSupport* PythonScriptingSupport = nullptr;

namespace {

// What the plug-ins options page sees of a script plug-in.
class TScriptPluginView final : public IScriptPlugin
{
public:
    explicit TScriptPluginView(TScriptPlugin* aPlugin) : fPlugin(aPlugin) {}
    TScriptPlugin* Plugin() const { return fPlugin; }
    QString Name() const override { return fPlugin->Name(); }
    QString Version() const override { return fPlugin->Version(); }
    QString Description() const override { return fPlugin->Description(); }
    bool IsAlive() const override { return fPlugin->IsAlive(); }
    int Status() const override { return int(fPlugin->Status); }
    QString OutputFromLoading() const override { return fPlugin->OutputFromLoading; }
    QString FullPathToEntryModule() const override { return fPlugin->FullPathToEntryModule(); }
    void Activate(bool FirstActivationEver) override { fPlugin->Activate(FirstActivationEver); }
    void Deactivate(bool MayAlreadyBeDead) override { fPlugin->Deactivate(MayAlreadyBeDead); }

private:
    TScriptPlugin* fPlugin;
};

// The registry's plug-ins for the options page; the views follow the registry's list, which
// only grows while the registry lives.
class TPluginListView final : public IPluginList
{
public:
    explicit TPluginListView(const TPluginRegistry* aRegistry) : fRegistry(aRegistry) {}
    int PluginCount() const override { return fRegistry->PluginCount(); }
    IScriptPlugin* GetPlugin(int aIndex) const override
    {
        TScriptPlugin* plugin = fRegistry->GetPlugin(aIndex);
        // Resizing moves only the owning pointers, so views handed out earlier stay valid. aIndex
        // has to be below the plug-in count.
        if (fViews.size() != size_t(PluginCount()))
            fViews.resize(size_t(PluginCount()));
        auto& view = fViews[size_t(aIndex)];
        if (!view || view->Plugin() != plugin)
            view = std::make_unique<TScriptPluginView>(plugin);
        return view.get();
    }

private:
    const TPluginRegistry* fRegistry;
    mutable std::vector<std::unique_ptr<TScriptPluginView>> fViews;
};

// The view outlives single calls because the global PluginList points at it. That pointer has to
// be cleared before the view is reset.
std::unique_ptr<TPluginListView>& PluginListView()
{
    static std::unique_ptr<TPluginListView> view;
    return view;
}

} // namespace

namespace {

// One instance for the whole process; StopObservers recognises its own registration by this
// address.
TPythonSnippetExpander& SnippetExpander()
{
    static TPythonSnippetExpander expander;
    return expander;
}

// The project's home page, named in the generated constants module and read by nothing.
const char* const kHomePage = "https://velmor.invalid/";

constexpr int kPluginChannel = 3;

void WriteLn(const QString& aText, int aChannel)
{
    if (GUIService)
        GUIService->WriteLn(aText, aChannel);
}

QString WithoutSlash(const QString& aFolder)
{
    QString result = aFolder;
    // The length test keeps the root folder "/" intact. "/a/b//" becomes "/a/b".
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// Takes part in the project notifications without reacting to them.
class TIgnoringProjectObserver : public TCustom_ProjectEventObserver
{
public:
    void OnProjectEvent(TIDEProject*, TProjectEventType, void*) override {}
    QString ClassName() const override { return QStringLiteral("TProjectEventObserver"); }
};

} // namespace

// ---- TScriptPlugin ---------------------------------------------------------------------------

TScriptPlugin::TScriptPlugin(TPythonScriptingSupport* aOwner, const QString& aSourceFolder)
    : fOwner(aOwner)
{
    fSourceFolder =
        aSourceFolder.endsWith(QLatin1Char('/')) ? aSourceFolder : aSourceFolder + QLatin1Char('/');
    // The slash comes off first, because a path ending in one has an empty file name. "/p/demo"
    // gives the folder "/p/demo/", the name "demo" and the package "demo.main".
    fName = QFileInfo(WithoutSlash(fSourceFolder)).fileName();
    QualifiedPackageName = fName + QStringLiteral(".main");
}

TScriptPlugin::~TScriptPlugin() = default;

// Imports the plug-in's package and keeps the dict it registers. The outcome is left in Status and
// OutputFromLoading, so a broken plug-in does not stop the scan of the others; only exceptions
// other than EPythonError leave the method.
void TScriptPlugin::Load()
{
    // Starts from a clean state, since Activate may load the same plug-in again.
    Status = psOK;
    fPythonObject.reset();
    QStringList captured;
    QString exceptionLine;
    fOwner->HookOutput(&captured);
    try {
        // Thrown inside the try, so that a duplicate is reported like any other load error and its
        // code is not run.
        if (DuplicateName)
            throw EPythonError(QStringLiteral("a plug-in of this name is registered already"));
        TPythonEngine* engine = PythonEngine();
        // The folder name becomes a module name: it must be an identifier, and it reaches
        // Python only as an argument.
        std::unique_ptr<TdpObject> isIdentifier = engine->DPO(engine->Eval("str.isidentifier"));
        std::unique_ptr<TdpObject> valid = isIdentifier ? isIdentifier->Call({fName}) : nullptr;
        if (!valid || !valid->IsTrue())
            throw EPythonError(QStringLiteral("invalid plug-in folder name"));
        std::unique_ptr<TdpObject> loader =
            engine->DPO(engine->Eval("__import__('velmorlib')._load_plugin"));
        if (!loader)
            throw EPythonError(QStringLiteral("the library velmorlib cannot load plug-ins"));
        // Importing runs the plug-in's top-level code, hence the time limit.
        std::unique_ptr<TdpObject> module =
            fOwner->WithTimeLimit([&] { return loader->Call({QualifiedPackageName}); });
        std::unique_ptr<TdpObject> registration =
            module && module->PyObj() ? module->GetObject(QStringLiteral("velmor_plugin"))
                                      : nullptr;
        // Only a dict is a registration: the IDE reads and writes its items.
        if (registration && dynamic_cast<TdpDict*>(registration.get())) {
            // The folder name replaces whatever name the plug-in gave, so both sides know it by
            // the same one.
            registration->SetString(QStringLiteral("name"), fName);
            fPythonObject = std::move(registration);
        }
    } catch (const EPythonError& e) {
        Status = psContainsErrors;
        exceptionLine = QStringLiteral(" Exception.Message: ") + e.Message();
    } catch (...) {
        // The hook points at a local list, so it must be gone before the exception leaves this
        // method.
        fOwner->UnhookOutput();
        throw;
    }
    // Unhooking is what fills the captured list, so it has to come before the report below is put
    // together.
    fOwner->UnhookOutput();
    if (Status == psOK && !fPythonObject)
        Status = psMissingRegistration;

    // The report runs from verdict to captured output to exception text. A plug-in that loads in
    // silence leaves it empty, and nothing is written.
    QStringList output;
    if (Status == psContainsErrors)
        output << QStringLiteral("Plugin cannot be imported successfuly!");
    else if (Status == psMissingRegistration)
        output << QStringLiteral("Plugin imported successfuly but it did not register a plugin!");
    output << captured;
    if (!exceptionLine.isEmpty())
        output << exceptionLine;
    OutputFromLoading = output.join(QStringLiteral("\r\n"));
    if (!OutputFromLoading.isEmpty())
        WriteLn(OutputFromLoading, kPluginChannel);
}

void TScriptPlugin::Activate(bool FirstActivationEver)
{
    // The first activation follows the load done by the folder scan. Later ones load again if the
    // plug-in is no longer alive.
    if (!FirstActivationEver && !IsAlive()) {
        Load();
        if (Status != psOK) {
            WriteLn(QStringLiteral("Cannot activate plugin \"%1\"!").arg(fName), kPluginChannel);
            return;
        }
    }
    // Counts as active only if the registration has an onActivate item and calling it threw no
    // native exception.
    if (CallHandler(QStringLiteral("onActivate")))
        fActive = true;
    else
        WriteLn(QStringLiteral("Activation of plugin \"%1\" failed.").arg(fName), kPluginChannel);
}

void TScriptPlugin::Deactivate(bool MayAlreadyBeDead)
{
    // A caller that does not allow for a dead plug-in gets an assertion; one that does skips the
    // handler and only has the state reset.
    if (!MayAlreadyBeDead && !IsAlive())
        RaiseAssertion("This plugin already seems to be dead!", __FILE__, __LINE__);
    if (IsAlive())
        CallHandler(QStringLiteral("onDeactivate"));
    WriteLn(QStringLiteral("Deactivated plugin \"%1\".").arg(fName), kPluginChannel);
    fActive = false;
}

QString TScriptPlugin::Item(const QString& aKey) const
{
    // Plug-ins that failed to load have no items to read, so their description and version are
    // empty.
    if (Status != psOK || !fPythonObject)
        return QString();
    return fPythonObject->GetString(aKey);
}

QString TScriptPlugin::Description() const
{
    return Item(QStringLiteral("description"));
}

QString TScriptPlugin::Version() const
{
    return Item(QStringLiteral("version"));
}

QString TScriptPlugin::StatusText() const
{
    switch (Status) {
    case psInitializing:
        return QStringLiteral("%1 (%2)").arg(fName, QStringLiteral("Initializing"));
    case psOK:
        // The empty second argument leaves a trailing space: a plug-in "demo" reads "demo " when
        // it is in order and "demo (Broken!)" when it is not.
        return QStringLiteral("%1 %2").arg(fName, QString());
    case psContainsErrors:
    case psMissingRegistration:
        break;
    }
    return QStringLiteral("%1 (%2)").arg(fName, QStringLiteral("Broken!"));
}

// Looks the handler up in the registration dict at each call, so a plug-in may replace it while
// running. False means there is no registration, no such item, or a native exception, which is
// written to the output window.
bool TScriptPlugin::CallHandler(const QString& H)
{
    if (!fPythonObject)
        return false;
    try {
        std::unique_ptr<TdpObject> handler = fPythonObject->GetObject(H);
        if (!handler)
            return false;
        // What the handler itself raised is printed through the output; the call still counts.
        fOwner->WithTimeLimit([&] { handler->Call({}); });
        return true;
    } catch (const Exception& e) {
        WriteLn(QStringLiteral("Exception from plugin handler \"%1 - %2:%3%4\"")
                    .arg(fName, H, QStringLiteral("\r\n"), e.Message()),
                kPluginChannel);
        return false;
    }
}

// ---- TPluginRegistry -------------------------------------------------------------------------

TPluginRegistry::~TPluginRegistry() = default;

TScriptPlugin* TPluginRegistry::NewPlugin(TPythonScriptingSupport* aOwner,
                                          const QString& aSourceFolder)
{
    // The list owns the plug-ins through pointers, so the address returned here stays valid while
    // the list grows.
    fList.push_back(std::make_unique<TScriptPlugin>(aOwner, aSourceFolder));
    return fList.back().get();
}

TScriptPlugin* TPluginRegistry::FindByName(const QString& aName) const
{
    // The first match wins, so of several plug-ins with one name the earliest registered is found.
    // Case matters.
    for (const auto& plugin : fList)
        if (plugin->Name() == aName)
            return plugin.get();
    return nullptr;
}

// ---- TPythonScriptingSupport -----------------------------------------------------------------

TPythonScriptingSupport::TPythonScriptingSupport()
    : TCustomIDEService(QStringLiteral("TPythonScriptingSupport"))
{}

TPythonScriptingSupport::~TPythonScriptingSupport()
{
    // The handler captured this object and must not be called after it is gone.
    if (PythonEngine()->OnOutput && fStarted)
        PythonEngine()->OnOutput = nullptr;
    StopObservers();
    if (PluginListView() && PluginList == PluginListView().get())
        PluginList = nullptr;
}

void TPythonScriptingSupport::Initialize()
{
    TCustomIDEService::Initialize();
    fPluginRegistry = std::make_unique<TPluginRegistry>();
    // The view keeps a plain pointer to the registry, so it is made after it and replaced together
    // with it.
    PluginListView() = std::make_unique<TPluginListView>(fPluginRegistry.get());
    PluginList = PluginListView().get();
    fHooks.clear();
    TPythonEngine* engine = PythonEngine();
    engine->OnOutput = [this](const QString& aData) { OnPythonOutput(aData); };
    // Made once and kept when the service is initialized again. Running out only requests an
    // interrupt; stopping the code is up to the interpreter.
    if (!fTimeLimit) {
        fTimeLimit = new QTimer(this);
        fTimeLimit->setSingleShot(true);
        connect(fTimeLimit, &QTimer::timeout, this, [] { PythonEngine()->RequestInterrupt(); });
    }

    fProjectObserver = std::make_unique<TIgnoringProjectObserver>();
    if (ProjectService)
        ProjectService->RegisterEventObserver(fProjectObserver.get());
    if (EditorService) {
        EditorService->RegisterEventObserver(this);
        // Remembers that the registration took place, so that StopObservers takes back only what
        // was done.
        fEditorObserving = true;
    }
    if (CodeService)
        CodeService->OnBeforeInvokingCompletionProposal = [](QObject*, QStringList&, bool&) {};
    // Templates are instantiated by the service itself: the handler leaves Handled alone.
    if (IDEItemService)
        IDEItemService->OnManualInstantiniation = [](TTemplateItem*, bool&) {};

    StartupTrace("services initialized up to the embedded interpreter");
    fApplicationLoaded = false;
    if (fStartDeferred) {
        // Everything above is in place already, so a later StartDeferred needs to start only the
        // interpreter itself.
        fStartPending = true;
        // A snippet expanded before the start starts it (ExecuteScript does).
        TceSnippets::SetExpander(&SnippetExpander());
        return;
    }
    StartInterpreter();
}

// Carries out a pending start once and tells whether the interpreter runs. Without a pending start
// it only answers, so callers can put it in front of any use.
bool TPythonScriptingSupport::StartDeferred()
{
    if (!fStartPending)
        return fStarted;
    // Cleared before starting: code run during the start may come back here and must not start a
    // second time.
    fStartPending = false;
    StartInterpreter();
    // ApplicationLoaded left the activation out while the start was pending, so it is made up for
    // here.
    if (fApplicationLoaded)
        ActivatePlugins();
    // Called after a failed start too; fStarted holds the outcome.
    if (OnDeferredStart)
        OnDeferredStart();
    return fStarted;
}

// Turns a failed start into messages and a disabled plug-in system, so that the IDE comes up
// without scripting.
void TPythonScriptingSupport::StartInterpreter()
{
    try {
        StartPluginSystem();
        fStarted = true;
        // Set only after success. On failure StopObservers removes the expander that a deferred
        // start had already installed.
        TceSnippets::SetExpander(&SnippetExpander());
    } catch (const std::exception& e) {
        fStarted = false;
        // The application's own exceptions carry their text as a QString; others offer only
        // what(), read as UTF-8.
        const Exception* own = dynamic_cast<const Exception*>(&e);
        WriteLn(QStringLiteral("Plugin system initialization error! Details: ") +
                    (own ? own->Message() : QString::fromUtf8(e.what())),
                2);
        WriteLn(QStringLiteral("Possible reason: Internal Python libraries missing."), 2);
        StopObservers();
        WriteLn(QStringLiteral("Plugin system disabled completely."), 2);
    }
    StartupTrace("embedded interpreter and plug-ins started");
}

void TPythonScriptingSupport::StartPluginSystem()
{
    // The library has to be loaded before the other steps can use Python, and the generated module
    // is written before any plug-in is imported.
    PythonEngine()->LoadDll(AppPaths.EmbeddedInterpreterFolder);
    WriteAutoModule();
    InitCoreModule();
}

void TPythonScriptingSupport::WriteAutoModule()
{
    const QString path = AppPaths.UserPluginsFolder + QStringLiteral("velmorlib_auto.py");
    QByteArray text =
        QByteArray("# This is an auto generated module by Velmor. ") + kHomePage + "\r\n";
    // Writes one assignment per editor event, last one included, so scripts can use names whose
    // numbers follow the native enumeration. An event of value 5 becomes its name followed by " =
    // 5". The loop relies on the values between both ends being consecutive.
    for (int i = eetDocumentModified; i <= eetxxxProjectLoaded; ++i)
        text += QByteArray(EditorEventName(TEditorEventType(i))) + " = " + QByteArray::number(i) +
                "\r\n";
    // The writer's message names the system's reason. An unchanged module is left as it is, so
    // that the interpreter's cached byte code of it stays valid from one start to the next.
    try {
        MakeFolders(AppPaths.UserPluginsFolder);
        WriteSettingsFile(path, text);
    } catch (const Exception& e) {
        // Adds the path to the reason. StartInterpreter catches this, so a folder that cannot be
        // written disables the plug-in system.
        throw Exception(
            QStringLiteral("Plugin system error: Cannot create \"%1\". %2").arg(path, e.Message()));
    }
}

// Prepares the interpreter's main module, puts the plug-in folders on sys.path and then loads the
// plug-ins. The order matters: the facade is declared before the library is imported, and the path
// is set before either the library or a plug-in is looked up.
void TPythonScriptingSupport::InitCoreModule()
{
    TPythonEngine* engine = PythonEngine();
    engine->CreateModule("velmorlib_core");
    engine->Exec(QStringLiteral("import velmorlib_core"));
    engine->RedirectOutput();
    engine->DeclareGlobal(QStringLiteral("ide"), IDE);
    engine->Exec(QStringLiteral("import sys"));
    engine->Exec(QStringLiteral("from importlib import reload"));
    // The folders reach sys.path as arguments: the global folder ends up first.
    std::unique_ptr<TdpObject> insert = engine->DPO(engine->Eval("sys.path.insert"));
    if (!insert)
        throw EPythonError(QStringLiteral("sys.path cannot be changed"));
    // Each folder goes in at position 0, so the user folder is put first and then pushed to
    // position 1 by the global one.
    for (const QString& folder : {AppPaths.UserPluginsFolder, AppPaths.GlobalPluginsFolder}) {
        const QString entry = WithoutSlash(folder);
        std::unique_ptr<TdpObject> contains = engine->DPO(engine->Eval("sys.path.__contains__"));
        std::unique_ptr<TdpObject> present = contains ? contains->Call({entry}) : nullptr;
        // An entry already there is taken out first, so a repeated start moves it to the front
        // instead of adding a second copy.
        if (present && present->IsTrue()) {
            std::unique_ptr<TdpObject> remove = engine->DPO(engine->Eval("sys.path.remove"));
            if (remove)
                remove->Call({entry});
        }
        insert->Call({0, entry});
    }
    // A second start in the same process (tests) must see the new facade.
    engine->Exec(QStringLiteral("if \"velmorlib\" in sys.modules:\n"
                                "    reload(sys.modules[\"velmorlib\"])\n"
                                "from velmorlib import *\n"));
    // Global plug-ins are scanned before the user's, so when both have the same name, the user's
    // is the duplicate. Within a folder the order is by name, and only subfolders holding a
    // main.py count.
    for (const QString& root : {AppPaths.GlobalPluginsFolder, AppPaths.UserPluginsFolder}) {
        const QFileInfoList folders =
            QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& folder : folders)
            if (QFileInfo(folder.absoluteFilePath() + QStringLiteral("/main.py")).isFile())
                ScanPluginFolder(folder.absoluteFilePath());
    }
}

void TPythonScriptingSupport::ScanPluginFolder(const QString& aFolder)
{
    // Registered before loading and kept if that fails, so a broken plug-in can still be listed
    // with its status.
    TScriptPlugin* plugin = fPluginRegistry->NewPlugin(this, aFolder);
    // The bound leaves out the last entry, which is the new plug-in itself. The flag has to be set
    // before Load, which refuses duplicates.
    for (int i = 0; i < fPluginRegistry->PluginCount() - 1; ++i)
        if (fPluginRegistry->GetPlugin(i)->Name() == plugin->Name())
            plugin->DuplicateName = true;
    plugin->Load();
}

void TPythonScriptingSupport::ApplicationLoaded()
{
    TCustomIDEService::ApplicationLoaded();
    fApplicationLoaded = true;
    // With a start still pending no plug-ins are loaded yet; StartDeferred activates them later.
    if (!fStartPending)
        ActivatePlugins();
}

void TPythonScriptingSupport::ActivatePlugins()
{
    if (!fPluginRegistry)
        return;
    const QStringList disabled = AppOptions && AppOptions->PluginOptions()
                                     ? AppOptions->PluginOptions()->DisabledPluginNames
                                     : QStringList();
    for (int i = 0; i < fPluginRegistry->PluginCount(); ++i) {
        TScriptPlugin* plugin = fPluginRegistry->GetPlugin(i);
        // Passing true tells Activate that the load has just been done. Disabled names are
        // compared without regard to case, so "Demo" also switches off "demo".
        if (plugin->Status == psOK && !disabled.contains(plugin->Name(), Qt::CaseInsensitive))
            plugin->Activate(true);
    }
}

// Takes back the registrations made by Initialize. It runs after a failed start, from Finalize and
// from the destructor, so each step first checks whether there is something to undo.
void TPythonScriptingSupport::StopObservers()
{
    if (CodeService)
        CodeService->OnBeforeInvokingCompletionProposal = nullptr;
    if (IDEItemService)
        IDEItemService->OnManualInstantiniation = nullptr;
    // Leaves an expander installed by someone else alone.
    if (TceSnippets::Expander() == &SnippetExpander())
        TceSnippets::SetExpander(nullptr);
    if (fEditorObserving && EditorService)
        EditorService->UnRegisterEventObserver(this);
    fEditorObserving = false;
    if (fProjectObserver) {
        if (ProjectService)
            ProjectService->UnRegisterEventObserver(fProjectObserver.get());
        // Freed only after it was unregistered, since the project service was given a plain
        // pointer to it.
        fProjectObserver.reset();
    }
}

void TPythonScriptingSupport::Finalize()
{
    StopObservers();
    // Taken down from the outside in: first the global pointer, then the view behind it, then the
    // registry the view refers to.
    PluginList = nullptr;
    PluginListView().reset();
    fPluginRegistry.reset();
    // Goes after the registry, because releasing the plug-ins' Python objects can still run code
    // that prints.
    PythonEngine()->OnOutput = nullptr;
    fStarted = false;
    fStartPending = false;
    fApplicationLoaded = false;
    TCustomIDEService::Finalize();
}

// Runs statements, starting the interpreter first if need be. False can mean that scripting is not
// running, in which case OutputBuffer is left as it was.
bool TPythonScriptingSupport::ExecuteScript(const QString& Code, QStringList* OutputBuffer)
{
    StartDeferred();
    if (!fStarted)
        return false;
    if (OutputBuffer)
        HookOutput(OutputBuffer);
    bool result = false;
    try {
        result = PythonEngine()->Exec(Code);
    } catch (...) {
        // Unhooking also fills the buffer, so the caller gets what was printed before the
        // exception.
        if (OutputBuffer)
            UnhookOutput();
        throw;
    }
    if (OutputBuffer)
        UnhookOutput();
    return result;
}

bool TPythonScriptingSupport::EvaluateScript(const QString& Code, QStringList* OutputBuffer,
                                             TPyRef& EvalResult)
{
    // Cleared first, so that a failure never leaves an earlier result in the caller's variable.
    EvalResult = TPyRef();
    StartDeferred();
    if (!fStarted)
        return false;
    if (OutputBuffer)
        HookOutput(OutputBuffer);
    try {
        EvalResult = PythonEngine()->Eval(Code);
    } catch (...) {
        if (OutputBuffer)
            UnhookOutput();
        throw;
    }
    if (OutputBuffer)
        UnhookOutput();
    return bool(EvalResult);
}

bool TPythonScriptingSupport::EvaluateScript(const QString& Code, QStringList* OutputBuffer)
{
    TPyRef discarded;
    return EvaluateScript(Code, OutputBuffer, discarded);
}

std::unique_ptr<TdpObject> TPythonScriptingSupport::Eval(const QString& Code)
{
    TPyRef result;
    // nullptr covers both an interpreter that is not running and an evaluation without a result.
    if (!EvaluateScript(Code, nullptr, result))
        return nullptr;
    return PythonEngine()->DPO(result);
}

// Feeds one line to the console object kept in Python's main module. For a console of Python's
// code module, a true answer from push means the statement is incomplete, as after "if x:", and
// the next line continues it.
bool TPythonScriptingSupport::PushInteractiveLine(
    const QString& aLine, QString& aOutput, const std::function<void(const QString&)>& aStream)
{
    aOutput.clear();
    if (!StartDeferred()) {
        aOutput = QStringLiteral("Python scripting is not available.");
        return false;
    }
    QStringList ignored;
    HookOutput(&ignored);
    // With a stream the text goes there piece by piece and the hook collects nothing, so aOutput
    // stays empty; without one it is all returned in aOutput.
    fHooks.back().Stream = aStream;
    // A streamed line that runs on soon shows what it printed and takes Ctrl+C.
    TPythonEngine* engine = PythonEngine();
    const int longRunDelay = engine->LongRunDelayMs;
    // Taking the smaller value means a delay that is shorter already is not lengthened. The guard
    // below restores the old one on each way out.
    if (aStream)
        engine->LongRunDelayMs = std::min(longRunDelay, StreamedLongRunDelayMs);
    const auto restoreDelay =
        qScopeGuard([engine, longRunDelay] { engine->LongRunDelayMs = longRunDelay; });
    TPyRef result;
    try {
        // A line that raised (exit() among them) must not stay in the console's buffer.
        result =
            PythonEngine()->CallMainMethod("__interactive_console", "push", aLine, "resetbuffer");
    } catch (...) {
        aOutput = HookedOutputText();
        UnhookOutput();
        throw;
    }
    // Read before unhooking, while the raw text with its line ends still exists.
    aOutput = HookedOutputText();
    UnhookOutput();
    return PythonEngine()->IsTrue(result);
}

// Pushes a new innermost receiver. Buffer is filled only by UnhookOutput and has to stay valid
// until then; it may be null to drop the text.
void TPythonScriptingSupport::HookOutput(QStringList* Buffer)
{
    // What was written before belongs to the hook below.
    PythonEngine()->FlushOutput();
    fHooks.push_back(THook{Buffer, QString(), {}});
}

void TPythonScriptingSupport::UnhookOutput()
{
    // Output still held back was printed under this hook, so it is delivered before the hook goes.
    PythonEngine()->FlushOutput();
    if (fHooks.empty())
        return;
    THook hook = std::move(fHooks.back());
    fHooks.pop_back();
    if (hook.Buffer) {
        // Line ends are unified and one final break is dropped: "a\r\nb\r\n" gives "a" and "b". A
        // lone line break gives one empty line, while no output at all gives an empty list, which
        // is why the raw text is tested too.
        QString text = hook.Text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        *hook.Buffer =
            text.isEmpty() && hook.Text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
}

QString TPythonScriptingSupport::HookedOutputText() const
{
    // Text the engine still holds back would otherwise be missing from the answer.
    PythonEngine()->FlushOutput();
    return fHooks.empty() ? QString() : fHooks.back().Text;
}

// Only the innermost hook receives the data; outer ones get nothing while it is there. The stream
// is called straight from the output handler, in the middle of the running code.
void TPythonScriptingSupport::OnPythonOutput(const QString& Data)
{
    if (!fHooks.empty()) {
        if (fHooks.back().Stream)
            fHooks.back().Stream(Data);
        else
            fHooks.back().Text += Data;
        return;
    }
    if (GUIService)
        GUIService->Write(QStringLiteral("INTERNAL PYTHON: ") + Data, 255);
}

void TPythonScriptingSupport::ArmTimeLimit()
{
    // Only the step from 0 to 1 starts the timer, so nested calls share the outer call's time and
    // cannot extend it.
    if (fTimeLimitDepth++ == 0 && fTimeLimit)
        fTimeLimit->start(PluginTimeLimitMs);
}

void TPythonScriptingSupport::DisarmTimeLimit()
{
    // Has to match one ArmTimeLimit each. Going from 2 to 1 leaves the timer running; going from 1
    // to 0 stops it.
    if (--fTimeLimitDepth == 0 && fTimeLimit)
        fTimeLimit->stop();
}
