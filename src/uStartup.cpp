#include "uStartup.h"

#include "Debugger/uDebuggerLinks.h"
#include "Debugger/uSvcDebugger.h"
#include "Dialogs/dlgBreakpointProps.h"
#include "Dialogs/dlgProjectOptions.h"
#include "Dialogs/dlgSearchInFiles.h"
#include "Dialogs/uDlgNew.h"
#include "Dialogs/uDlgOptions.h"
#include "Dialogs/uFrmWelcome.h"
#include "Dialogs/ufrmFirstTimersForm.h"
#include "Dialogs/uldgEditTasks.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Middleware/uEditorMiddleware.h"
#include "Middleware/uMiddlewareLinks.h"
#include "Platform/uApplication.h"
#include "Platform/uCrashReporter.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uProgramArguments.h"
#include "Platform/uQuitSignals.h"
#include "Platform/uSingleInstance.h"
#include "Platform/uStartupTrace.h"
#include "Services/EditorForm.h"
#include "Services/Scripting/delPython.h"
#include "Services/Scripting/uIDE.h"
#include "Services/Scripting/uSpecialDjangoSupport.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uServiceLinks.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcHelp.h"
#include "Services/uSvcIDEItems.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcPythonShells.h"
#include "Services/uSvcSearchResults.h"
#include "Services/uSvcStartPage.h"
#include "Services/uSvcTodoList.h"
#include "Services/uSvcWindows.h"
#include "Services/uTasks.h"
#include "Toolboxes/uTbxBreakpoints.h"
#include "Toolboxes/uTbxProjectExplorer.h"
#include "Toolboxes/uTbxSearchResults.h"
#include "Toolboxes/uToolBoxes.h"
#include "uMainDataModule.h"
#include "uMainForm.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <system_error>
#include <thread>

namespace {

// How long after the first frame the work the window does not show starts: the interpreter and
// the plug-ins, a start page behind the files, the layout a first start built.
constexpr int DeferredStartMs = 250;

// The program's icon for its windows. Set once the main window is on the screen: no pixel of the
// window shows it, and the images cost a few milliseconds. Read as what they are: an image whose
// format is left open makes the toolkit load its image plug-ins to ask whether the file is theirs.
void SetApplicationIcon()
{
    QIcon icon;
    for (const char* size : {"48", "256"}) {
        QImageReader reader(QStringLiteral(":/velmor/velmor-%1.png").arg(QLatin1String(size)),
                            "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    QApplication::setWindowIcon(icon);
}

// The toolkit loads its image plug-ins the first time it reads an icon from a file without a
// named format, to ask each whether the file is theirs: the style's own icons are read so (the
// docks' title buttons, a tool bar's extension button), while the window is built and drawn. A
// worker has them loaded meanwhile (the toolkit keeps them for the process); the window's thread
// then finds them ready, or waits for the worker's load instead of doing its own.
std::jthread LoadImagePluginsAhead()
{
    try {
        return std::jthread([] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader(&buffer).format();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the window's thread loads them when it first needs them.
        return std::jthread();
    }
}

} // namespace

void RegisterBuiltinServices()
{
    TServiceManager::RegisterService(GUIService);
    TServiceManager::RegisterService(EditorService);
    TServiceManager::RegisterService(ProjectService);
    TServiceManager::RegisterService(CodeService);
    TServiceManager::RegisterService(TodoListService);
    TServiceManager::RegisterService(PythonEnvironmentService);
    TServiceManager::RegisterService(HelpService);
    TServiceManager::RegisterService(WindowService);
    TServiceManager::RegisterService(IDEItemService);
    TServiceManager::RegisterService(SearchResultsService);
    TServiceManager::RegisterService(DebuggerService);
    TServiceManager::RegisterService(PythonShellService);
    TServiceManager::RegisterService(PythonScriptingSupport);
}

void ConnectLayers()
{
    // Each folder installs itself where the folders below it ask for it.
    ConnectServicesToEditor();
    ConnectDebugger();
    ConnectMiddleware();
    ConnectFacade();
    SetBuiltinServiceRegistration(&RegisterBuiltinServices);
    RegisterToolBoxes();
    TTbxBreakpoints::PropsDialogHandler() = &ExecuteBreakpointProps;
    SetNewItemWizard([](const QString& aInitialDir, const QString& aCategory) {
        TdlgNew::Execute(aInitialDir, aCategory);
    });
    TStartPage::Register();
    EditorFormServices().ShowBreakpointProperties = [](TBreakpoint* aBreakpoint) {
        if (TbxBreakpoints)
            TbxBreakpoints->ShowPropsDialog(aBreakpoint, 0);
    };
    EditorFormServices().ShowEditorOptions = [] {
        TdlgOptions::Execute(QStringLiteral("/Editor"));
    };
    TtbxSearchResults::RepeatSearchHandler() = [](const TSearchSettings& aSettings) {
        TdlgSearchInfiles* dialog = GetSearchInFilesDialog();
        dialog->AssignSettings(aSettings);
        dialog->Execute();
    };
    // "Search For Selected Text": whole words, any case, plain text, in the active document or
    // over the active project, with the results shown.
    EditorFormServices().SearchSelectedText = [](const QString& aText, bool aWholeProject) {
        if (!SearchResultsService)
            return;
        TSearchSettings settings;
        settings.SearchType = aWholeProject ? stInProject : stInEditors;
        settings.SearchStr = aText;
        settings.MatchCase = false;
        settings.WholeWords = true;
        settings.UseRegularExpr = false;
        SearchResultsService->StartSearch(settings, !aWholeProject);
        if (tbxSearchResults)
            tbxSearchResults->SetToolBoxVisible(true);
    };
    TIDETasks::CustomizeDialogHandler() = &TdlgEditTasks::Execute;
    TtbxProjectExplorer::NewItemHandler() = [](const QString& aFolder, const QString& aCategory) {
        ExecuteNewItemWizard(aFolder, aCategory);
    };
    // "Search in Here..": the folder, recursive, every file; the search text stays as it was.
    TtbxProjectExplorer::SearchInFolderHandler() = [](const TSearchSettings& aSettings) {
        TdlgSearchInfiles* dialog = GetSearchInFilesDialog();
        const QString text = dialog->cbSearchText->currentText();
        TSearchSettings settings = aSettings;
        settings.SearchStr = text;
        dialog->AssignSettings(settings);
        dialog->Execute();
    };
}

void RunUnitStartup()
{
    // Before any service: every document editor made from now on is registered with it.
    CreateMiddleware();
    ConnectLayers();
    // The outline cache makes its own lock with the cache.
    // The embedded Python engine; its interpreter starts with the scripting service.
    PythonEngine();
    TServiceManager::RegisterService(DjangoPlugin);
    // The capture lock is constant-initialised and the usage-ping address is composed with the
    // news request (src/Utils), so neither needs work here.
    // The start page service comes last.
    TServiceManager::RegisterService(StartPageService);
    StartupTrace("services constructed");
}

int RunMainBlock(TApplication& app)
{
    ApplicationTitle = QLatin1String(AppName);
    AppendVersionToAppTitle();
    if (TAppOptions::HandleSingleInstance(CommandLineFiles()))
        return 0;
    StartupTrace("single-instance check");
    InitializeCoreServices();
    const std::jthread imagePlugins = LoadImagePluginsAhead();
    // The theme's file is parsed on a worker while the window is built.
    if (IDEThemes())
        IDEThemes()->PrefetchCurrent(*AppOptions->MainIni());
    StartupTrace("core services");

    // An exception that escaped an event handler or was caught at a slot: the crash reporter
    // gets it, and the user sees it when it came from something they did.
    const auto reportEscaped = [](const QString& aReport, const QString& aMessage,
                                  bool aUserAction) {
        ReportEscapedException(aReport);
        if (aUserAction && GUIService && !IsIDEFinalizing())
            GUIService->ExecuteErrorDialog(aMessage);
    };
    app.OnEscapedException = [reportEscaped](const QString& aMessage, bool aUserAction) {
        reportEscaped(QStringLiteral("Unhandled exception: ") + aMessage, aMessage, aUserAction);
    };
    SetSlotExceptionReporter([reportEscaped](const QString& aContext, const QString& aMessage) {
        reportEscaped(QStringLiteral("Unhandled exception while %1: %2").arg(aContext, aMessage),
                      aMessage, TApplication::DeliveringUserAction());
    });
    TQuitSignalWatcher quitSignals;
    TInstanceServer instances;
    instances.Listen(TAppOptions::InstanceServerName());

    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TMainDataModule> mainDataModule;
    std::unique_ptr<TCoreEditorDataModule> coreEditorDataModule;
    try {
        mainForm = std::make_unique<TMainForm>();
        StartupTrace("main window");
        mainDataModule = std::make_unique<TMainDataModule>();
        MainDataModule = mainDataModule.get();
        StartupTrace("main actions");
        mainForm->CreateRibbon([](const QString& aName) { return MainDataModule->Action(aName); });
        AppOptions->SetRibbon(mainForm->Ribbon().Ribbon);
        StartupTrace("ribbon");
        coreEditorDataModule = std::make_unique<TCoreEditorDataModule>();
        CoreEditorDataModule = coreEditorDataModule.get();
        StartupTrace("editor data module");
        mainForm->ListenTo(instances);
        // A quit request while the first-run form shows closes the form as its close box does;
        // the window closes once the form is gone.
        bool quitDuringFirstRun = false;
        QObject::connect(&quitSignals, &TQuitSignalWatcher::QuitRequested, mainForm.get(),
                         [&quitDuringFirstRun, form = mainForm.get()] {
                             if (TfrmFirstTimersForm::IsVisible()) {
                                 quitDuringFirstRun = true;
                                 TfrmFirstTimersForm::CloseShowing();
                             } else {
                                 form->CloseOnQuitRequest();
                             }
                         });

        // The interpreter and the plug-ins start once the first frame is on the screen, or
        // earlier when something runs a script; the plug-ins box is filled again then.
        if (PythonScriptingSupport) {
            PythonScriptingSupport->SetStartDeferred(true);
            PythonScriptingSupport->OnDeferredStart = [form = QPointer<TMainForm>(mainForm.get())] {
                if (form)
                    form->FillPluginsCombo();
            };
        }
        // A little after the first frame, when the window's own late touches (folds and the
        // like) are on the screen; a start page brought to the front or a script run meanwhile
        // does its part at once.
        mainForm->AfterFirstFrame = [form = mainForm.get()] {
            SetApplicationIcon();
            QTimer::singleShot(DeferredStartMs, form, [] {
                if (GUIService)
                    GUIService->SaveBuiltDefaultLayout();
                TStartPage::BuildWaitingPages();
                if (PythonScriptingSupport)
                    PythonScriptingSupport->StartDeferred();
            });
        };
        TServiceManager::InitializeServices();
        StartupTrace("services initialized (tool windows)");
        AppOptions->LoadFromDisk();
        StartupTrace("settings loaded");
        mainForm->ApplicationLoaded();
        // Shown before the services hear of the loading, so that layouts meet real geometry.
        mainForm->show();
        StartupTrace("main window shown");
        TServiceManager::DoApplicationLoaded();
        StartupTrace("services told the application is loaded");
        SetFirstRunForm(&TfrmFirstTimersForm::Execute);
        HandleFirstRun();
        if (quitDuringFirstRun)
            QMetaObject::invokeMethod(mainForm.get(), &QWidget::close, Qt::QueuedConnection);
        // Setting up the network stack takes a while; the window should not wait for it.
        SendPendingCrashReport();
    } catch (const std::exception& e) {
        ReportEscapedException(QStringLiteral("Unhandled exception at start-up: ") +
                               QString::fromUtf8(e.what()));
        return 1;
    }

    const int status = app.exec();
    StartupTrace("shut-down: event loop left");
    ReleaseMainObjects(mainForm, mainDataModule, coreEditorDataModule);
    StartupTrace("shut-down: main objects released");
    return status;
}

void ReleaseMainObjects(std::unique_ptr<TMainForm>& aMainForm,
                        std::unique_ptr<TMainDataModule>& aMainDataModule,
                        std::unique_ptr<TCoreEditorDataModule>& aCoreEditorDataModule)
{
    aMainForm.reset();
    CoreEditorDataModule = nullptr;
    aCoreEditorDataModule.reset();
    MainDataModule = nullptr;
    aMainDataModule.reset();
    delete AppOptions;
    AppOptions = nullptr;
}
