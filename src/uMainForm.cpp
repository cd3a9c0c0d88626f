#include "uMainForm.h"

#include "Debugger/uSvcDebugger.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uCrashReporter.h"
#include "Services/uAppOptions.h"
#include "Services/uIDE.h"
#include "Services/uProject.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uCommonUIFunctions.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Posted to itself at loading; handled at the first dispatch after start-up.
const QEvent::Type OpenPendingFilesEvent = QEvent::Type(QEvent::registerEventType());
const QString GeneralSection = QStringLiteral("general");
const QPoint NoPoint(-255, -255);

QRect WorkArea(const QWidget* widget)
{
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 720);
}
} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), fPnlEditor(new QWidget(this)), fPlaceholder(new QLabel(fPnlEditor)),
      fCommandLineFiles(QCoreApplication::arguments().mid(1))
{
    setObjectName(QStringLiteral("MainForm"));
    fPnlEditor->setObjectName(QStringLiteral("pnlEditor"));
    fPlaceholder->setObjectName(QStringLiteral("lblPlaceholder"));
    fPlaceholder->setText(QStringLiteral("You can just drag&drop files or folders here to open."));
    fPlaceholder->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(fPnlEditor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fPlaceholder);
    setCentralWidget(fPnlEditor);
    setDockNestingEnabled(true);
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);

    if (IDE)
        IDE->set_main_window(this);
    if (EditorService)
        EditorService->SetHostPanel(fPnlEditor);
    if (EditorService)
        fEditorObserverToken = EditorService->RegisterEventObserver([this](TEditorEventRecord& e) {
            if (e.EventType == eetMRUChange)
                FillRecentProjects();
        });
    LoadPosition();
    UpdateCaption();
}

TMainForm::~TMainForm()
{
    if (EditorService)
        EditorService->UnRegisterEventObserver(fEditorObserverToken);
    if (IDE && IDE->main_window() == this)
        IDE->set_main_window(nullptr);
    if (EditorService)
        EditorService->SetHostPanel(nullptr);
    FreeServiceManager();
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
    setWindowTitle(project ? project->Name() + QStringLiteral(" - ") + ApplicationTitle
                           : ApplicationTitle);
}

void TMainForm::ApplicationLoaded()
{
    fLoaded = true;
    QCoreApplication::postEvent(this, new QEvent(OpenPendingFilesEvent));
    OpenIncomingFiles();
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
    if (fIncomingParams.isEmpty() || !EditorService)
        return;
    const QStringList files = fIncomingParams;
    fIncomingParams.clear();
    EditorService->Open(files);
}

void TMainForm::OpenPendingFiles()
{
    if (!fCommandLineFiles.isEmpty() && EditorService)
        EditorService->Open(fCommandLineFiles);
}

void TMainForm::FillRecentProjects()
{
    // TODO: fill the application menu's recent-projects pane here; the ribbon is missing.
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == OpenPendingFilesEvent) {
        OpenPendingFiles();
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::FormCloseQuery(bool& CanClose)
{
    CanClose = ShutDownIDE();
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
        AppOptions->SaveToDisk();
        TServiceManager::FinalizeServices();
    };
    try {
        result = DebuggerService->RequestReset();
        if (result) {
            AppOptions->SessionOptions()->TakeSessionSnapshot();
            result = ProjectService->CloseActiveProjectAtShutDown();
        }
        if (result)
            result = EditorService->CloseAllPages();
    } catch (...) {
        tail();
        throw;
    }
    tail();
    return result;
}

void HandleFirstRun()
{
    const QString marker = AppPaths.SettingsFolder + QStringLiteral("firstrun");
    if (QFile::exists(marker) || CurrentShiftState() == 5) {
        // TODO: show the first-run form here; it is missing.
    }
    QFile::remove(marker);
}
