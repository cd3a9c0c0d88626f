/*
 * Turns a configured task into a command line and hands it to a process object, and keeps the
 * collection such tasks live in. Executable may be a plain path or a bracketed placeholder, which
 * is resolved against the Python environments each time the command line is built, so a change of
 * environment takes effect without editing the task. Resolution reports trouble by throwing
 * ETaskError; CheckCanRun turns that into an error dialog and a false result before a process is
 * configured. The collection owns its tasks, and SetFlags reaches through it to take a role away
 * from the other tasks.
 */
#include "Services/uTasks.h"

#include "Services/uSvcGUI.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uUpperLayers.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uIDEProcess.h"

const char* const ActiveEnvironmentExecutable = "(Active Environment executable)";
const char* const PythonDebuggerExecutable = "(Python debugger)";
const char* const ActiveEnvironmentDebugger = "(Active Environment debugger)";

namespace {

bool SameText(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

void ShowError(const QString& aMessage)
{
    if (GUIService)
        GUIService->ExecuteErrorDialog(aMessage);
}

// Throws instead of returning null, so ResolveExecutable can use the result directly.
TPythonEnvironment* CurrentEnvironment()
{
    TPythonEnvironment* environment =
        PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
    if (!environment)
        throw ETaskError(
            QStringLiteral("You need to select an Active Environment for this task to run."));
    return environment;
}

TPythonEnvironment* NamedEnvironment(const QString& aName)
{
    TPythonEnvironmentCollection* environments =
        PythonEnvironmentService ? PythonEnvironmentService->Environments() : nullptr;
    // A missing service and an unknown name both end as -1 and raise the same error.
    const int index = environments ? environments->FindByDisplayName(aName) : -1;
    if (index < 0)
        throw ETaskError(
            QStringLiteral("This task depends on an environment named \"%1\" which doesn't exist.")
                .arg(aName));
    return environments->Items(index);
}

// The module without one pair of matching quotes around it.
QString Unquoted(const QString& aModule)
{
    // The length test keeps a lone quote, which is its own front and back, from counting as a
    // pair. Mismatched quotes stay as they are.
    if (aModule.size() >= 2 && aModule.front() == aModule.back() &&
        (aModule.front() == u'"' || aModule.front() == u'\''))
        return aModule.mid(1, aModule.size() - 2);
    return aModule;
}

} // namespace

// ---- TIDETask --------------------------------------------------------------------------------

TIDETask::TIDETask(TIDETasks* aCollection) : fCollection(aCollection) {}

TIDETask::~TIDETask() = default;

// The given flags are taken from every other task of the collection, while flags not in Value stay
// there. If A has both tfUseForDebugging and tfUseForExecuting and B is set to tfUseForDebugging,
// A keeps tfUseForExecuting. A task without a collection changes only itself.
void TIDETask::SetFlags(TIDETaskFlags Value)
{
    if (fCollection)
        for (int i = 0; i < fCollection->Count(); ++i) {
            TIDETask* other = fCollection->GetItem(i);
            if (other != this)
                other->fFlags &= ~Value;
        }
    fFlags = Value;
}

void TIDETask::Assign(const TIDETask& Source)
{
    fDisplayName = Source.fDisplayName;
    Executable = Source.Executable;
    Module = Source.Module;
    Parameters = Source.Parameters;
    WorkingDir = Source.WorkingDir;
    CaptureOutput = Source.CaptureOutput;
    // Written directly, not through SetFlags, so the siblings' flags are untouched. fCollection is
    // not copied: the task stays with its own collection.
    fFlags = Source.fFlags;
    OnInvoke = Source.OnInvoke;
}

void TIDETask::Assign(QObject* Source)
{
    auto* task = qobject_cast<TIDETask*>(Source);
    // A null Source fails the cast too, hence the check before asking for its class name.
    if (!task)
        RaiseAssignError(Source ? Source->metaObject()->className() : nullptr, "TIDETask");
    Assign(*task);
}

bool TIDETask::IsASpecialTask() const
{
    return Executable.contains(QLatin1String(" executable)"), Qt::CaseInsensitive) ||
           Executable.contains(QLatin1String(" debugger)"), Qt::CaseInsensitive);
}

QString TIDETask::ResolveExecutable() const
{
    // The fixed placeholders must be tested before the general parsing below, which would read
    // "Active Environment" or "Python" as the name of an environment.
    if (SameText(Executable, ActiveEnvironmentExecutable))
        return CurrentEnvironment()->ExecutablePath;
    if (SameText(Executable, PythonDebuggerExecutable) ||
        SameText(Executable, ActiveEnvironmentDebugger))
        return CurrentEnvironment()->DebuggerPath();

    // Trimming serves only the recognition of a placeholder; ordinary text is returned exactly as
    // entered.
    const QString text = Executable.trimmed();
    if (!text.startsWith(u'('))
        return Executable;
    QString inner = text.mid(1);
    if (inner.endsWith(u')'))
        inner.chop(1);
    for (const bool debugger : {false, true}) {
        const QLatin1String ending =
            debugger ? QLatin1String(" debugger") : QLatin1String(" executable");
        // What precedes the ending is the environment's display name: "(Py 3 debugger)" gives the
        // inner text "Py 3 debugger", the ending is found at 4, and left(4) yields "Py 3".
        // Searching from the end lets a name contain the ending's word itself.
        const qsizetype at = inner.lastIndexOf(ending, -1, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        TPythonEnvironment* environment = NamedEnvironment(inner.left(at));
        return debugger ? environment->DebuggerPath() : environment->ExecutablePath;
    }
    // Bracketed text with neither ending is no placeholder and is used literally.
    return Executable;
}

QString TIDETask::GetCommandLine() const
{
    QString result = ResolveExecutable();
    // Quotes the user typed are removed first, so that DoubleQuoted does not wrap a module that
    // already carries a pair.
    const QString module = Unquoted(Module.trimmed());
    if (!Module.trimmed().isEmpty())
        result += u' ' + DoubleQuoted(module);
    if (!Parameters.isEmpty())
        result += u' ' + Parameters;
    return result;
}

// Both checks run even if the first fails, so a task with two problems shows two messages.
bool TIDETask::CheckCanRun()
{
    bool result = true;
    if (IsASpecialTask() && Module.trimmed().isEmpty()) {
        ShowError(
            QStringLiteral("The task was not configured properly. Set the module of the task."));
        result = false;
    }
    try {
        // Built only to provoke an ETaskError from the placeholder lookup; the text is discarded.
        // Other exceptions pass through to the caller.
        GetCommandLine();
    } catch (const ETaskError& e) {
        ShowError(QStringLiteral("Cannot run this task. ") + e.Message());
        result = false;
    }
    return result;
}

bool TIDETask::ConfigureProcess(TIDEProcess& aProcess)
{
    // Checked before anything is assigned, so a refused task leaves aProcess unchanged.
    if (!CheckCanRun())
        return false;
    // The hook is optional; when unset, windows are not hidden.
    aProcess.HideWindows = DebuggerHooks().HideWindows && DebuggerHooks().HideWindows();
    aProcess.RedirectIO = CaptureOutput;
    aProcess.CurrentDirectory = WorkingDir;
    aProcess.CmdLine = GetCommandLine();
    return true;
}

// Works like the overload above, except that CaptureOutput plays no part for a detached process.
bool TIDETask::ConfigureProcess(TIDEDetachedProcess& aProcess)
{
    if (!CheckCanRun())
        return false;
    aProcess.HideWindows = DebuggerHooks().HideWindows && DebuggerHooks().HideWindows();
    aProcess.CurrentDirectory = WorkingDir;
    aProcess.CmdLine = GetCommandLine();
    return true;
}

void TIDETask::Invoke()
{
    // Without an installed hook the call does nothing.
    if (DebuggerHooks().InvokeTask)
        DebuggerHooks().InvokeTask(this);
}

// ---- TIDETasks -------------------------------------------------------------------------------

TIDETasks::TIDETasks() = default;

TIDETasks::~TIDETasks() = default;

// The collection keeps ownership. The returned pointer stays valid while other tasks are added,
// until this task is deleted or the collection is cleared or destroyed.
TIDETask* TIDETasks::Add()
{
    fItems.push_back(std::make_unique<TIDETask>(this));
    return fItems.back().get();
}

void TIDETasks::Clear()
{
    fItems.clear();
}

void TIDETasks::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    fItems.erase(fItems.begin() + Index);
}

TIDETask* TIDETasks::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[size_t(Index)].get();
}

TIDETask* TIDETasks::GetDebugTask() const
{
    return CollectionSelect(
        fItems, [](TIDETask* aTask) { return aTask->Flags().testFlag(tfUseForDebugging); });
}

TIDETask* TIDETasks::GetExecuteTask() const
{
    return CollectionSelect(
        fItems, [](TIDETask* aTask) { return aTask->Flags().testFlag(tfUseForExecuting); });
}

void TIDETasks::Assign(const TIDETasks& Source)
{
    // Self-assignment must stop here, since Clear would destroy the tasks about to be copied.
    if (&Source == this)
        return;
    Clear();
    for (const auto& task : Source.fItems)
        Add()->Assign(*task);
}

TIDETasks::TCustomizeDialogHandler& TIDETasks::CustomizeDialogHandler()
{
    // Created on first use, so the handler can be installed even during static initialization.
    // Callers install it by assigning to the returned reference.
    static TCustomizeDialogHandler handler;
    return handler;
}

bool TIDETasks::CustomizeDialog(const QString& aCaption, const QString& aOkButtonCaption,
                                const QString& aFocusedProfile, TIDETask*& SelectedTask)
{
    // Reset before the early return, so the caller never sees a stale selection when no dialog is
    // installed.
    SelectedTask = nullptr;
    if (!CustomizeDialogHandler())
        return false;
    return CustomizeDialogHandler()(*this, aCaption, aOkButtonCaption, aFocusedProfile,
                                    SelectedTask);
}
