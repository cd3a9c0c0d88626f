#include "uMainForm.h"

#include "Debugger/uSvcDebugger.h"
#include "Dialogs/uDlgOptions.h"
#include "Dialogs/uFrmAwesomeBar.h"
#include "Platform/RibbonBar.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uCrashReporter.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uProgramArguments.h"
#include "Platform/uSingleInstance.h"
#include "Platform/uStartupTrace.h"
#include "Services/IDEHistory.h"
#include "Services/Scripting/uIDE.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcPythonShells.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uCommonUIFunctions.h"
#include "uMainDataModule.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {
// Posted to itself at loading; handled at the first dispatch after start-up.
const QEvent::Type OpenPendingFilesEvent = QEvent::Type(QEvent::registerEventType());
const QString GeneralSection = QStringLiteral("general");
const QPoint NoPoint(-255, -255);
// The Debug tab's place in the ribbon.
constexpr int DebugTabIndex = 1;

TFirstRunFormExecute FirstRunFormExecute;
bool FirstRunFormShowing = false;

QRect WorkArea(const QWidget* widget)
{
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 720);
}

// The local files and folders a drag carries, in order.
QStringList DroppedNames(const QMimeData* aData)
{
    QStringList names;
    if (!aData || !aData->hasUrls())
        return names;
    for (const QUrl& url : aData->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            names << url.toLocalFile();
    return names;
}
} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), fPnlEditor(new QWidget(this)), fPlaceholder(new QLabel(fPnlEditor)),
      fCommandLineFiles(CommandLineFiles())
{
    setObjectName(QStringLiteral("MainForm"));
    fPnlEditor->setObjectName(QStringLiteral("pnlEditor"));
    fPlaceholder->setObjectName(QStringLiteral("lblPlaceholder"));
    fPlaceholder->setText(QStringLiteral("You can just drag&drop files or folders here to open."));
    fPlaceholder->setAlignment(Qt::AlignCenter);
    // A click on the empty editor area opens the start page.
    fPlaceholder->setCursor(Qt::PointingHandCursor);
    fPlaceholder->installEventFilter(this);
    auto* layout = new QVBoxLayout(fPnlEditor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fPlaceholder);
    setCentralWidget(fPnlEditor);
    setDockNestingEnabled(true);
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    setAcceptDrops(true);

    if (IDE)
        IDE->set_main_window(this);
    if (EditorService)
        EditorService->SetHostPanel(fPnlEditor);
    if (PythonEnvironmentService)
        fEnvironmentObserverToken =
            PythonEnvironmentService->RegisterObserver([this] { FillEnvironmentCombo(); });
    if (EditorService)
        fEditorObserverToken = EditorService->RegisterEventObserver([this](TEditorEventRecord& e) {
            if (e.EventType == eetMRUChange)
                FillRecentProjects();
        });
    if (DebuggerService)
        fDebuggerObserverToken = DebuggerService->add_observer(
            [this](TDebuggerEventRecord aEvent) { DebuggerStateChanged(aEvent); });
    // The debugger switches to and from the debugging layout and says so through this signal.
    if (GUIService)
        connect(GUIService, &TGUIService::LayoutListChanged, this, &TMainForm::FillLayoutCheckBox);
    LoadPosition();
    UpdateCaption();
}

TMainForm::~TMainForm()
{
    JoinBackingStoreToucher();
    if (DebuggerService)
        DebuggerService->remove_observer(fDebuggerObserverToken);
    if (PythonEnvironmentService)
        PythonEnvironmentService->UnRegisterObserver(fEnvironmentObserverToken);
    if (EditorService)
        EditorService->UnRegisterEventObserver(fEditorObserverToken);
    if (IDE && IDE->main_window() == this)
        IDE->set_main_window(nullptr);
    if (EditorService)
        EditorService->SetHostPanel(nullptr);
    FreeServiceManager();
}

void TMainForm::CreateRibbon(const TActionLookup& aLookup)
{
    VELMOR_ASSERT(fRibbon.Ribbon == nullptr);
    fRibbon = CreateMainRibbon(this, aLookup);
    setMenuWidget(fRibbon.Ribbon);
    fGotoBar = new TAwesomeEdit(fRibbon.Ribbon);
    // The bar takes the room the tab row leaves; in a very narrow window it gives way before a
    // button or a tab is cut.
    fGotoBar->setSizePolicy(QSizePolicy::Ignored, fGotoBar->sizePolicy().verticalPolicy());
    fRibbon.Ribbon->SetCornerWidget(fGotoBar);
    CreateNewFileDropDowns(fRibbon, [this](int aTag) { NewFileDropDownClick(aTag); });
    // The user's choice only: filling a box must not switch anything.
    connect(
        fRibbon.cbxActiveLayout, &QComboBox::activated, this,
        GuardedSlot("switching the layout", [this](int aIndex) { cbxActiveLayoutChange(aIndex); }));
    for (QComboBox* box : {fRibbon.cbxActiveEnv, fRibbon.cbxActiveEnvHome})
        connect(box, &QComboBox::activated, this,
                GuardedSlot("switching the Python environment",
                            [this](int aIndex) { cbxActiveEnvClick(aIndex); }));
    connect(fRibbon.Ribbon, &RibbonBar::RecentItemTriggered, this,
            GuardedSlot("opening a recent project", [](const QString& aFolder) {
                if (EditorService)
                    EditorService->Open(QStringList{aFolder});
            }));
    connect(fRibbon.btnEditEnvironments, &QToolButton::clicked, this,
            GuardedSlot("managing the Python environments",
                        [] { TdlgOptions::Execute(QStringLiteral("/Python Environments")); }));
    connect(fRibbon.cbxPlugins, &QComboBox::activated, this,
            GuardedSlot("opening a plug-in", [this](int aIndex) { cbxPluginsChange(aIndex); }));
    connect(fRibbon.btnReloadPlugin, &QToolButton::clicked, this,
            GuardedSlot("reloading a plug-in", [this] { ReloadPluginClick(); }));
    FillEnvironmentCombo();
    FillLayoutCheckBox();
    FillRecentProjects();
    UpdateCaption();
}

void TMainForm::LoadPosition()
{
    VELMOR_ASSERT(AppOptions && AppOptions->MainIni());
    const TMemIniFile& ini = *AppOptions->MainIni();
    const QPoint position =
        IniReadPoint(ini, GeneralSection, QStringLiteral("general.mainform.position"), NoPoint);
    const QPoint size =
        IniReadPoint(ini, GeneralSection, QStringLiteral("general.mainform.size"), NoPoint);
    if (position != NoPoint && size != NoPoint && size.x() > 0 && size.y() > 0) {
        // The backing store follows the size: 40000 by 40000 would cost gigabytes.
        setGeometry(KeptOnScreen(position, QSize(size.x(), size.y())));
        // A window closed while minimised comes back as a normal one.
        const int state =
            ini.ReadInteger(GeneralSection, QStringLiteral("general.mainform.WindowsState"), 2);
        setWindowState(state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
    } else {
        setGeometry(WorkArea(this));
        setWindowState(Qt::WindowMaximized);
    }
}

void TMainForm::SavePosition()
{
    VELMOR_ASSERT(AppOptions && AppOptions->MainIni());
    if (!windowHandle())
        return;
    TMemIniFile& ini = *AppOptions->MainIni();
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    IniWritePoint(ini, GeneralSection, QStringLiteral("general.mainform.position"),
                  normal.topLeft());
    IniWritePoint(ini, GeneralSection, QStringLiteral("general.mainform.size"),
                  QPoint(normal.width(), normal.height()));
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    ini.WriteInteger(GeneralSection, QStringLiteral("general.mainform.WindowsState"), state);
}

void TMainForm::UpdateCaption()
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    QString caption =
        project ? project->Name() + QStringLiteral(" - ") + ApplicationTitle : ApplicationTitle;
    const TDebuggerStates state = DebuggerService ? DebuggerService->State() : dsOffline;
    if (state.testFlag(dsRunning))
        caption += state.testFlag(dsBroken) ? QStringLiteral(" [Debugger paused]")
                                            : QStringLiteral(" [Debugger running]");
    else if (state.testFlag(dsRunningWODebugger))
        caption += QStringLiteral(" [Running without debugger]");
    setWindowTitle(caption);
}

void TMainForm::DebuggerStateChanged(const TDebuggerEventRecord& aEvent)
{
    const TDebuggerStates state = aEvent.NewState;
    if (fRibbon.Ribbon) {
        const QString debugging = QStringLiteral("Debugging..");
        if (state.testFlag(dsBroken))
            fRibbon.Ribbon->SetContext(DebugTabIndex, debugging, QColor(255, 0, 0));
        else if (state.testFlag(dsRunning))
            fRibbon.Ribbon->SetContext(DebugTabIndex, debugging, QColor(0, 255, 0));
        else if (state.testFlag(dsRunningWODebugger))
            fRibbon.Ribbon->SetContext(DebugTabIndex, QStringLiteral("Executing.."),
                                       QColor(0, 255, 0));
        else if (state == TDebuggerStates(dsOffline))
            fRibbon.Ribbon->ClearContext();
    }
    UpdateCaption();
}

void TMainForm::FillLayoutCheckBox()
{
    QComboBox* box = fRibbon.cbxActiveLayout;
    if (!box || !GUIService)
        return;
    const QSignalBlocker detached(box);
    box->clear();
    box->addItems(GUIService->LayoutBoxItems());
    TIDELayout* active = GUIService->ActiveLayout();
    for (int i = 0; active && i < GUIService->LayoutCount(); ++i)
        if (GUIService->GetLayout(i)->Name().compare(active->Name(), Qt::CaseInsensitive) == 0) {
            box->setCurrentIndex(i);
            break;
        }
}

void TMainForm::cbxActiveLayoutChange(int aIndex)
{
    if (GUIService && aIndex >= 0 && aIndex < GUIService->LayoutCount())
        GUIService->SetActiveLayout(GUIService->GetLayout(aIndex));
}

void TMainForm::FillEnvironmentCombo()
{
    if (!PythonEnvironmentService)
        return;
    if (fRibbon.btnOpenPythonShell)
        fRibbon.btnOpenPythonShell->setEnabled(PythonShellService &&
                                               PythonShellService->CanOpenEmbeddedShell());
    TPythonEnvironmentCollection* environments = PythonEnvironmentService->Environments();
    TPythonEnvironment* current = PythonEnvironmentService->CurrentEnvironment();
    for (QComboBox* box : {fRibbon.cbxActiveEnv, fRibbon.cbxActiveEnvHome}) {
        if (!box)
            continue;
        const QSignalBlocker detached(box);
        box->clear();
        for (int i = 0; i < environments->Count(); ++i)
            box->addItem(environments->Items(i)->DisplayName());
        box->setCurrentIndex(-1);
        for (int i = 0; current && i < environments->Count(); ++i)
            if (environments->Items(i)->DisplayName().compare(current->DisplayName(),
                                                              Qt::CaseInsensitive) == 0) {
                box->setCurrentIndex(i);
                break;
            }
    }
}

void TMainForm::cbxActiveEnvClick(int aIndex)
{
    if (!PythonEnvironmentService)
        return;
    TPythonEnvironmentCollection* environments = PythonEnvironmentService->Environments();
    if (aIndex >= 0 && aIndex < environments->Count())
        PythonEnvironmentService->SetCurrentEnvironment(environments->Items(aIndex));
    // The other box shows the choice too, also when no observer refilled them.
    FillEnvironmentCombo();
}

void TMainForm::FillPluginsCombo()
{
    QComboBox* box = fRibbon.cbxPlugins;
    if (!box)
        return;
    const QSignalBlocker detached(box);
    box->clear();
    TPluginRegistry* registry =
        PythonScriptingSupport ? PythonScriptingSupport->PluginRegistry() : nullptr;
    for (int i = 0; registry && i < registry->PluginCount(); ++i)
        box->addItem(registry->GetPlugin(i)->StatusText());
    const int remembered = box->property("RememberedIndex").toInt();
    box->setCurrentIndex(box->count() ? qBound(0, remembered, box->count() - 1) : -1);
}

void TMainForm::cbxPluginsChange(int aIndex)
{
    TPluginRegistry* registry =
        PythonScriptingSupport ? PythonScriptingSupport->PluginRegistry() : nullptr;
    if (!registry || aIndex < 0 || aIndex >= registry->PluginCount() || !EditorService)
        return;
    EditorService->Open(registry->GetPlugin(aIndex)->FullPathToEntryModule(), TOpenOptions());
}

void TMainForm::ReloadPluginClick()
{
    QComboBox* box = fRibbon.cbxPlugins;
    TPluginRegistry* registry =
        PythonScriptingSupport ? PythonScriptingSupport->PluginRegistry() : nullptr;
    const int index = box ? box->currentIndex() : -1;
    if (!registry || index < 0 || index >= registry->PluginCount())
        return;
    TScriptPlugin* plugin = registry->GetPlugin(index);
    plugin->Deactivate(true);
    plugin->Activate(false);
    box->setProperty("RememberedIndex", index);
    FillPluginsCombo();
}

void TMainForm::FillRecentProjects()
{
    if (!fRibbon.Ribbon || !EditorService || !EditorService->History())
        return;
    QStringList folders;
    EditorService->History()->GetProjectsInHistory(folders);
    // The history keeps the newest last; a menu shows it first.
    std::reverse(folders.begin(), folders.end());
    fRibbon.Ribbon->SetRecentItems(folders);
}

void TMainForm::NewFileDropDownClick(int aTag)
{
    static const char* const patterns[] = {"Module%.py", "Untitled%.html", "Untitled%.js",
                                           "Untitled%.css"};
    if (!EditorService || aTag < 0 || aTag > 3)
        return;
    const QString pattern = QLatin1String(patterns[aTag]);
    if (ProjectService && ProjectService->ActiveProject())
        EditorService->NewDocumentForActiveProject(pattern, QString());
    else
        EditorService->NewDocument(pattern, true, QString());
}

void TMainForm::ApplicationLoaded()
{
    FillLayoutCheckBox();
    FillPluginsCombo();
    fLoaded = true;
    QCoreApplication::postEvent(this, new QEvent(OpenPendingFilesEvent));
    OpenIncomingFiles();
}

void TMainForm::ListenTo(TInstanceServer& aServer)
{
    connect(&aServer, &TInstanceServer::FilesHandedOver, this,
            GuardedSlot("opening files handed over by another instance",
                        [this](const QStringList& aFiles) { HandOver(aFiles); }));
}

void TMainForm::HandOver(const QStringList& aFiles)
{
    fIncomingParams += aFiles;
    if (fLoaded)
        OpenIncomingFiles();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TMainForm::OpenIncomingFiles()
{
    if (IsFirstRunFormShowing() || fIncomingParams.isEmpty() || !EditorService)
        return;
    const QStringList files = fIncomingParams;
    fIncomingParams.clear();
    EditorService->Open(files);
}

void TMainForm::OpenPendingFiles()
{
    if (!fCommandLineFiles.isEmpty() && EditorService)
        EditorService->Open(fCommandLineFiles);
    // The actions take the states the opened files give them now, not at the idle timer's next
    // turn: buttons that change a moment after the first frame would cost a second one.
    if (MainDataModule)
        MainDataModule->UpdateActions();
    // The panes and the documents take their sizes before the first frame rather than in the
    // frames after it: an editor's scroll bar that its text does not need would otherwise be
    // drawn in the first frame and taken away in the next. A pass may ask for another (a scroll
    // bar that goes lays its area out again).
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    StartupTrace("command-line files opened");
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == OpenPendingFilesEvent) {
        OpenPendingFiles();
        return true;
    }
    if (event->type() == QEvent::Show && !fExposed && windowHandle()) {
        windowHandle()->installEventFilter(this);
        TouchFirstBackingStore();
    }
    if (event->type() == QEvent::Hide)
        JoinBackingStoreToucher();
    return QMainWindow::event(event);
}

void TMainForm::TouchFirstBackingStore()
{
    // The first frame fills a backing store as large as the window, fresh memory whose every
    // page faults when first written: on a large screen that is tens of milliseconds of the
    // window's thread. A worker takes the faults while the window's thread opens the files. It
    // writes each page's first byte with the value it holds, and is joined before anything can
    // paint into the store or replace it: the toolkit paints and resizes the store only for an
    // exposed window, and the first exposure waits for the worker (as do a hide and the end).
    QBackingStore* store = backingStore();
    if (!store || fBackingStoreToucher.joinable())
        return;
    store->resize(size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    auto* image = static_cast<QImage*>(device);
    auto* begin = const_cast<uchar*>(image->constBits());
    const qsizetype length = image->sizeInBytes();
    if (!begin || length <= 0)
        return;
    try {
        fBackingStoreToucher = std::thread([begin, length] {
            constexpr qsizetype page = 4096;
            // An atomic "or 0": even a write of the window's thread at the same moment, which
            // the join should rule out, could not be lost.
            for (qsizetype at = 0; at < length; at += page)
                __atomic_fetch_or(begin + at, uchar(0), __ATOMIC_RELAXED);
        });
    } catch (const std::system_error&) {
        // No thread to spare: the first paint takes the faults as it always did.
    }
}

void TMainForm::JoinBackingStoreToucher()
{
    if (fBackingStoreToucher.joinable())
        fBackingStoreToucher.join();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fPlaceholder && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && EditorService) {
        EditorService->Open(QStringLiteral("ide://TStartPage/"), TOpenOptions());
        return true;
    }
    // The window reached the screen: the start-up trace's last line, and the work left for
    // after the first frame.
    if (watched == windowHandle() && event->type() == QEvent::Expose && !fExposed &&
        windowHandle()->isExposed()) {
        fExposed = true;
        watched->removeEventFilter(this);
        JoinBackingStoreToucher();
        StartupTrace("main window exposed");
        QMetaObject::invokeMethod(
            this,
            [this] {
                StartupTrace("first frame painted");
                if (const std::function<void()> after = std::exchange(AfterFirstFrame, {}))
                    after();
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedNames(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (!DroppedNames(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QStringList names = DroppedNames(event->mimeData());
    if (names.isEmpty() || !EditorService)
        return;
    event->acceptProposedAction();
    // A folder among them opens as the project.
    EditorService->Open(names);
}

void TMainForm::FormCloseQuery(bool& CanClose)
{
    CanClose = ShutDownIDE();
}

void TMainForm::CloseOnQuitRequest()
{
    // Cancelled innermost first. Each dialog's exec returns as the stack unwinds, and the close
    // waits for a later turn of the event loop, so that it never runs under a caller that is
    // still waiting for its dialog's answer. A caller that answers a Cancel with another dialog
    // has that one cancelled on the next turn.
    QList<QWidget*> cancelled;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        // One that will not close ends the round; the window closes over it.
        if (cancelled.contains(modal))
            break;
        cancelled.append(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    if (!cancelled.isEmpty() && !QApplication::activeModalWidget()) {
        QMetaObject::invokeMethod(this, &TMainForm::CloseOnQuitRequest, Qt::QueuedConnection);
        return;
    }
    close();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    bool canClose = false;
    try {
        FormCloseQuery(canClose);
    } catch (const std::exception& e) {
        // The shut-down tail has run by now; a window left open over finalized services would
        // be of no use, so it closes once the services are finalized.
        ReportEscapedException(QStringLiteral("Exception while closing: ") +
                               QString::fromUtf8(e.what()));
        canClose = IsIDEFinalizing();
    }
    event->setAccepted(canClose);
}

bool ShutDownIDE()
{
    bool result = true;
    // Runs on every way out of the four steps while nothing has refused. Not a scope guard: the
    // tail may throw (a Finalize failing), and that exception must leave.
    const auto tail = [&result] {
        if (!result)
            return;
        if (auto* form = qobject_cast<TMainForm*>(IDE ? IDE->main_window() : nullptr)) {
            form->SavePosition();
            form->hide();
        }
        StartupTrace("shut-down: window hidden");
        AppOptions->SaveToDisk();
        StartupTrace("shut-down: settings saved");
        TServiceManager::FinalizeServices();
        StartupTrace("shut-down: services finalized");
    };
    StartupTrace("shut-down: asked to close");
    try {
        result = DebuggerService->RequestReset();
        if (result) {
            AppOptions->SessionOptions()->TakeSessionSnapshot();
            result = ProjectService->CloseActiveProjectAtShutDown();
        }
        if (result)
            result = EditorService->CloseAllPages();
        StartupTrace("shut-down: debugger, project and pages closed");
    } catch (...) {
        tail();
        throw;
    }
    tail();
    return result;
}

TFirstRunFormExecute SetFirstRunForm(TFirstRunFormExecute aExecute)
{
    std::swap(FirstRunFormExecute, aExecute);
    return aExecute;
}

bool IsFirstRunFormShowing()
{
    return FirstRunFormShowing;
}

void HandleFirstRun()
{
    const QString marker = AppPaths.SettingsFolder + QStringLiteral("firstrun");
    {
        const auto removeMarker = qScopeGuard([&marker] { QFile::remove(marker); });
        if ((QFile::exists(marker) || CurrentShiftState() == 5) && FirstRunFormExecute) {
            FirstRunFormShowing = true;
            const auto hidden = qScopeGuard([] { FirstRunFormShowing = false; });
            FirstRunFormExecute();
        }
    }
    // Hand-overs wait while the form shows; they open as soon as it is gone.
    if (auto* form = qobject_cast<TMainForm*>(IDE ? IDE->main_window() : nullptr))
        form->OpenIncomingFiles();
}
