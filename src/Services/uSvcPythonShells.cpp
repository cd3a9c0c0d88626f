#include "Services/uSvcPythonShells.h"

#include "Editor/CustomShell.h"
#include "Services/uAppOptions.h"
#include "Services/uEditorThemes.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uUpperLayers.h"
#include "Utils/uPythonProcess.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

TPythonShellService* PythonShellService = nullptr;

namespace {
// A second Ctrl+C this long after the first one, with the line still running, ends the
// interpreter: the line ignores interrupts.
constexpr qint64 kKillAfterInterruptMs = 1000;
const QString kDead = QStringLiteral("Shell process is dead! Will start a new shell..");
} // namespace

TPythonShellService::TPythonShellService()
    : TCustomIDEService(QStringLiteral("TPythonShellService"))
{}

void TPythonShellService::Initialize()
{
    TCustomIDEService::Initialize();
    if (EditorService) {
        EditorService->RegisterPageClass(TBasePageModelClass::Of<TEmbeddedShellPage>());
        EditorService->RegisterPageClass(TBasePageModelClass::Of<TInternalShellPage>());
    }
}

bool TPythonShellService::CanOpenEmbeddedShell() const
{
    return PythonEnvironmentService && PythonEnvironmentService->CurrentEnvironment();
}

void TPythonShellService::OpenEmbeddedShell()
{
    if (EditorService)
        EditorService->Open(EmbeddedShellName, TOpenOptions());
}

void TPythonShellService::OpenDebugShell()
{
    if (EditorService)
        EditorService->Open(InternalShellName, TOpenOptions());
}

// ---- Both pages ------------------------------------------------------------------------------

TShellPageBase::TShellPageBase(TPageMasterModel* aMaster) : TBasePageModel(aMaster) {}

TShellPageBase::~TShellPageBase()
{
    // Closed while a line runs: the console is inside its key handling and goes afterwards.
    if (fShell)
        fShell->DisposeWhenIdle();
}

void TShellPageBase::MakeShell(const QString& aCaption)
{
    SetCaption(aCaption);
    QWidget* sheet = UnderlyingControl();
    fShell = new TceCustomShell(sheet);
    fShell->setFrameShape(QFrame::NoFrame);
    // The console takes the editor colours of the theme, and follows when it changes.
    RegisterThemedMemo(fShell);
    QLayout* layout = sheet->layout();
    if (!layout) {
        layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(fShell);
    fShell->OnAcceptInput = [this](const QString& aLine, bool& aMore) {
        AcceptInput(aLine, aMore);
    };
    fShell->show();
    fShell->setFocus();
    // Activating the new tab moves the focus after this; the console is where the user types.
    QTimer::singleShot(0, fShell, [shell = fShell] {
        if (shell)
            shell->setFocus();
    });
}

void TShellPageBase::Answer(const QString& aOutput)
{
    if (!fShell)
        return;
    QString text = aOutput;
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    // Output streamed while the line ran is already shown: the rest goes on from it.
    if (!text.isEmpty())
        fShell->WriteOutput(text);
    if (fShell)
        fShell->NewPrompt();
}

// ---- The shell in an interpreter process -----------------------------------------------------

TEmbeddedShellPage::TEmbeddedShellPage(TPageMasterModel* aMaster) : TShellPageBase(aMaster) {}

TEmbeddedShellPage::~TEmbeddedShellPage()
{
    if (fDravo) {
        // A line may be waiting for its reply in a loop beneath this page: the wait ends, and
        // the link goes once it has returned.
        fDravo->OnTermination = nullptr;
        fDravo->OnOutput = nullptr;
        fDravo->CancelOutput();
        fDravo->deleteLater();
    }
}

void TEmbeddedShellPage::DoUnderlyingControlReady()
{
    MakeShell(QStringLiteral("Shell"));
    fDravo = new TDravoShell();
    fShell->OnInterrupt = [this] { Interrupt(); };
    // What a line prints shows while it runs.
    fDravo->OnOutput = [this](const QString& aText) {
        if (fShell)
            fShell->WriteOutput(aText);
    };
    // An interpreter that ends while no line runs (killed, say) is said at once.
    fDravo->OnTermination = [this](TDravoConnection*) {
        if (fShell && !fShell->Busy)
            SayDead();
    };
}

void TEmbeddedShellPage::Interrupt()
{
    if (!fDravo)
        return;
    if (fFirstInterrupt.isValid() && fFirstInterrupt.elapsed() >= kKillAfterInterruptMs) {
        fDravo->CancelOutput();
        return;
    }
    if (!fFirstInterrupt.isValid())
        fFirstInterrupt.start();
    fDravo->Interrupt();
}

void TEmbeddedShellPage::SayDead()
{
    fShell->InsertOutput(QStringLiteral("# ") + kDead);
    if (fShell)
        fShell->InsertOutput(QString());
}

bool TEmbeddedShellPage::StartShell()
{
    fShell->InsertOutput(QStringLiteral("# Initializing shell process.."));
    TPythonEnvironment* environment =
        PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
    const int port = DebuggerHooks().Port ? DebuggerHooks().Port() : 5347;
    QPointer<TEmbeddedShellPage> self(this);
    try {
        fDravo->TryInitForShellUsage(environment ? environment->ExecutablePath : QString(),
                                     AppPaths.HelperFolder + QStringLiteral("dravo.py"), port);
        const QString greeting = fDravo->GetOutput();
        if (self && fShell)
            fShell->InsertOutput(greeting);
        return bool(self);
    } catch (const EDravoShellError& e) {
        if (self)
            Answer(QStringLiteral("# ") + e.Message());
        return false;
    }
}

void TEmbeddedShellPage::AcceptInput(const QString& aLine, bool& aNeedMoreLines)
{
    aNeedMoreLines = false;
    if (!fShell || !fDravo)
        return;
    QPointer<TEmbeddedShellPage> self(this);
    fFirstInterrupt.invalidate();
    fShell->Busy = true;
    const auto idle = qScopeGuard([self] {
        if (self && self->fShell)
            self->fShell->Busy = false;
    });
    if (!fDravo->IsConnected()) {
        fMaybeInBlock = false;
        if (!StartShell())
            return;
    }
    // An empty line runs a block still open in the interpreter; otherwise it is only a prompt.
    if (aLine.trimmed().isEmpty() && !fMaybeInBlock) {
        Answer(QString());
        return;
    }
    fMaybeInBlock = !aLine.trimmed().isEmpty();
    try {
        aNeedMoreLines = fDravo->TryEval(fMaybeInBlock ? aLine : QString());
        if (!aNeedMoreLines) {
            const QString output = fDravo->GetOutput();
            if (self) {
                fShell->Busy = false;
                Answer(output);
            }
        }
    } catch (const EDravoShellError& e) {
        if (!self || !fShell)
            return;
        fShell->Busy = false;
        if (e.Message() == kDead) {
            // No prompt: there is no interpreter to take a line. The next Enter starts one.
            SayDead();
        } else {
            Answer(QStringLiteral("# ") + e.Message());
        }
    }
}

// ---- The shell in the embedded interpreter ---------------------------------------------------

TInternalShellPage::TInternalShellPage(TPageMasterModel* aMaster) : TShellPageBase(aMaster) {}

void TInternalShellPage::DoUnderlyingControlReady()
{
    MakeShell(QStringLiteral("Internal IDE Shell ;)"));
}

void TInternalShellPage::AcceptInput(const QString& aLine, bool& aNeedMoreLines)
{
    aNeedMoreLines = false;
    // An empty line only ends an open statement, which then runs.
    if (aLine.trimmed().isEmpty() && !fMore) {
        Answer(QString());
        return;
    }
    QString line = aLine;
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    QString output;
    QPointer<TInternalShellPage> self(this);
    bool more = false;
    // What the line prints shows while it runs: a long line lets the window have its turns.
    const auto stream = [self](const QString& aText) {
        if (self && self->fShell)
            self->fShell->WriteOutput(aText);
    };
    if (fShell)
        fShell->Busy = true;
    const auto idle = qScopeGuard([self] {
        if (self && self->fShell)
            self->fShell->Busy = false;
    });
    if (ScriptingHooks().PushConsoleLine)
        more = ScriptingHooks().PushConsoleLine(line, output, stream);
    else
        output = QStringLiteral("Python scripting is not available.");
    if (!self || !fShell)
        return;
    fShell->Busy = false;
    fMore = more;
    aNeedMoreLines = more;
    if (!more)
        Answer(output);
}
