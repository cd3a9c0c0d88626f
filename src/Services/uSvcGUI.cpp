#include "Services/uSvcGUI.h"

#include "Platform/TMemIniFile.h"
#include "Platform/dlgComboInput.h"
#include "Services/uAppOptions.h"
#include "Services/uDockingLayout.h"
#include "Services/uUpperLayers.h"
#include "Utils/uCommonFunctions.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMainWindow>
#include <QScopeGuard>
#include <QThread>

#include <utility>

TGUIService* GUIService = nullptr;
IOutputConsole* OutputConsole = nullptr;
const char* const DefaultLayoutName = "default layout";

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kActiveLayoutKey = QStringLiteral("layouts.activeLayout");
const QString kDebugLayoutKey = QStringLiteral("layouts.debuglayout");
const QString kLayoutExt = QStringLiteral(".layout");

// The tool windows in the order they are created, as the windows layer registered them.
std::vector<std::pair<QString, TGUIService::TToolBoxFactory>>& ToolBoxFactories()
{
    static std::vector<std::pair<QString, TGUIService::TToolBoxFactory>> factories;
    return factories;
}

QString PanelName(const QString& aClassName)
{
    return aClassName + QStringLiteral("_dxPanel");
}

bool IsDefaultLayoutName(const QString& aName)
{
    return aName.compare(QLatin1String(DefaultLayoutName), Qt::CaseInsensitive) == 0;
}

// A name that came from a script or a settings file must not lead out of the layouts folder.
QString CheckedFileName(const TIDELayout& aLayout)
{
    if (!IsValidFileName(aLayout.Name()))
        throw Exception(QStringLiteral("Layout name must be valid filename!"));
    return aLayout.FileName();
}

// Written before a layout's state is handed to Qt and removed after: found at a start, it names
// the layout that the last start died restoring.
QString RestoreMarkerFile()
{
    return AppPaths.LayoutsFolder + QStringLiteral(".restoring-layout");
}

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

namespace {
// Where WriteInternal goes in the IDE.
void WriteToInternalChannel(const QString& aText)
{
    if (OnMainThread()) {
        if (GUIService)
            GUIService->WriteLn(aText, InternalChannel);
        return;
    }
    // The service may be freed before a worker's line is written: it is looked up on the main
    // thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [aText] { WriteToInternalChannel(aText); },
        Qt::QueuedConnection);
}
} // namespace

// ---- TIDELayout ------------------------------------------------------------------------------

TIDELayout::TIDELayout(const QString& aName) : fName(aName) {}

QString TIDELayout::FileName() const
{
    return AppPaths.LayoutsFolder + fName + kLayoutExt;
}

// ---- TGUIService -----------------------------------------------------------------------------

TGUIService::TGUIService() : TCustomIDEService(QStringLiteral("TGUIService"))
{
    setObjectName(QStringLiteral("gui"));
    // Looks the service up at every line, so it may stay installed after the service is gone.
    SetInternalWriter(&WriteToInternalChannel);
}

TGUIService::~TGUIService()
{
    FreeToolBoxes();
}

QMainWindow* TGUIService::MainWindow() const
{
    if (fMainWindow)
        return fMainWindow;
    return IDEMainWindow();
}

void TGUIService::ExecuteErrorDialog(const QString& Msg)
{
    TaskDlg(QStringLiteral("Error"), Msg, mtError, {{mrOk, QString()}}, mrOk, mrOk);
}

TModalResult TGUIService::ExecuteSaveDialog(const QString& FileName)
{
    const TModalResult answer =
        TaskDlg(QStringLiteral("Confirm Save"),
                QStringLiteral("Save changes to \"%1\"?").arg(FileName), mtConfirmation,
                {{mrYes, QStringLiteral("Save")},
                 {mrNo, QStringLiteral("Don't Save")},
                 {mrCancel, QString()}},
                mrYes, mrCancel);
    return answer == mrYes || answer == mrNo ? answer : mrCancel;
}

TModalResult TGUIService::ExecuteYesNoDialog(const QString& Msg, const QString& YesText,
                                             const QString& NoText, bool IsWarning)
{
    const TModalResult answer =
        TaskDlg(QStringLiteral("Confirm"), Msg, IsWarning ? mtWarning : mtConfirmation,
                {{mrYes, YesText}, {mrNo, NoText}}, mrYes, mrNo);
    return answer == mrYes ? mrYes : mrNo;
}

void TGUIService::Write(const QString& S, int /*ChannelId*/)
{
    // Widgets belong to the main thread. Other threads add their text to one buffer, which keeps
    // each text whole and each thread's texts in order, and only the first text of a batch posts
    // a call: a busy worker costs one queued call per batch, not one per line.
    if (!OnMainThread()) {
        bool flushPosted;
        {
            const std::lock_guard lock(fPendingLock);
            flushPosted = !fPendingOutput.isEmpty();
            fPendingOutput += S;
        }
        if (!flushPosted)
            QMetaObject::invokeMethod(this, &TGUIService::FlushPendingOutput, Qt::QueuedConnection);
        return;
    }
    // What other threads wrote before comes first, even before its queued call has run.
    FlushPendingOutput();
    if (OutputConsole)
        OutputConsole->ConsoleWrite(S);
}

void TGUIService::FlushPendingOutput()
{
    QString text;
    {
        const std::lock_guard lock(fPendingLock);
        text.swap(fPendingOutput);
    }
    // The console is written outside the lock, so that workers never wait on the widget.
    if (!text.isEmpty() && OutputConsole)
        OutputConsole->ConsoleWrite(text);
}

void TGUIService::WriteLn(const QString& S, int ChannelId)
{
    Write(S + QStringLiteral("\r\n"), ChannelId);
}

QWidget* TGUIService::FindFormByName(const QString& Name) const
{
    // Forms are the windows of the application and the tool windows, wherever they are docked.
    QList<QWidget*> forms;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog)
            forms.append(widget);
    }
    for (const auto& entry : fToolBoxes)
        if (entry.Form)
            forms.append(entry.Form);
    for (QWidget* form : forms)
        if (form->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return form;
    return nullptr;
}

QObject* TGUIService::FindComponentByName(QObject* Form, const QString& ComponentName) const
{
    if (!Form)
        return nullptr;
    for (QObject* component : Form->findChildren<QObject*>())
        if (component->objectName().compare(ComponentName, Qt::CaseInsensitive) == 0)
            return component;
    return nullptr;
}

// ---- Layouts ---------------------------------------------------------------------------------

TIDELayout* TGUIService::GetLayout(int Index) const
{
    if (Index < 0 || Index >= LayoutCount())
        RaiseListIndexError(Index);
    return fLayouts[size_t(Index)].get();
}

TIDELayout* TGUIService::FindLayout(const QString& Name) const
{
    for (const auto& layout : fLayouts)
        if (layout->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return layout.get();
    return nullptr;
}

QWidget* TGUIService::GetToolBox(int Index) const
{
    if (Index < 0 || Index >= ToolBoxCount())
        RaiseListIndexError(Index);
    return fToolBoxes[size_t(Index)].Form;
}

void TGUIService::RegisterToolBoxFactory(const QString& aClassName, TToolBoxFactory aFactory)
{
    auto& factories = ToolBoxFactories();
    for (auto& known : factories)
        if (known.first == aClassName) {
            known.second = std::move(aFactory);
            return;
        }
    factories.emplace_back(aClassName, std::move(aFactory));
}

TIDELayout* TGUIService::AddLayout(const QString& aName)
{
    fLayouts.push_back(std::make_unique<TIDELayout>(aName));
    return fLayouts.back().get();
}

void TGUIService::SetActiveLayout(TIDELayout* Value)
{
    VELMOR_ASSERT(Value != nullptr);
    fActiveLayout = Value;
    ApplyLayout(*Value);
}

void TGUIService::ApplyLayout(TIDELayout& aLayout)
{
    QMainWindow* window = MainWindow();
    if (!window)
        return;
    // The arrangement on the panels is the one a first start built: it is written before
    // another replaces it.
    SaveBuiltDefaultLayout();
    fState |= lssActivating;
    const auto clearActivating = qScopeGuard([this] { fState &= ~lssActivating; });
    try {
        const QString fileName = CheckedFileName(aLayout);
        // The built-in layout is listed before its file was ever written.
        if (IsDefaultLayoutName(aLayout.Name()) && !QFile::exists(fileName)) {
            BuildDefaultArrangement();
        } else {
            // When restoring crashes the program, the next start finds the marker.
            QFile marker(RestoreMarkerFile());
            if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                marker.write(aLayout.Name().toUtf8());
                marker.close();
            }
            const auto removeMarker = qScopeGuard([] { QFile::remove(RestoreMarkerFile()); });
            LoadDockingLayout(*window, fileName);
        }
        fArranged = true;
    } catch (const Exception& e) {
        QString message =
            QStringLiteral("Can not load the layout \"%1\": %2").arg(aLayout.Name(), e.Message());
        // A window never arranged still has every panel in the one row they were made in; once
        // arranged, a failed load leaves the arrangement as it is.
        if (!fArranged) {
            BuildDefaultArrangement();
            fArranged = true;
            message += QStringLiteral(" (the default arrangement is used)");
        }
        WriteLn(message, 2);
    }
}

void TGUIService::SaveLayout(TIDELayout& aLayout)
{
    QMainWindow* window = MainWindow();
    if (!window)
        throw Exception(QStringLiteral("There is no main window to take the layout from"));
    SaveDockingLayout(*window, CheckedFileName(aLayout));
}

QDockWidget* TGUIService::PanelOf(const QString& aClassName) const
{
    const QString name = PanelName(aClassName);
    for (const auto& panel : fPanels)
        if (panel && panel->objectName() == name)
            return panel;
    return nullptr;
}

void TGUIService::BuildDefaultArrangement()
{
    QMainWindow* window = MainWindow();
    if (!window)
        return;
    QDockWidget* explorer = PanelOf(QStringLiteral("TtbxProjectExplorer"));
    QDockWidget* structure = PanelOf(QStringLiteral("TtbxStructure"));
    QDockWidget* output = PanelOf(QStringLiteral("TtbxOutput"));
    QDockWidget* threads = PanelOf(QStringLiteral("TtbxThreads"));
    if (!explorer || !structure || !output)
        return;

    window->setUpdatesEnabled(false);
    window->addDockWidget(Qt::LeftDockWidgetArea, explorer);
    window->addDockWidget(Qt::RightDockWidgetArea, structure);
    window->addDockWidget(Qt::BottomDockWidgetArea, output);
    for (QDockWidget* panel : {explorer, structure, output})
        panel->show();
    for (const char* tab :
         {"TtbxTodolist", "TtbxCallStack", "TtbxWatches", "TTbxBreakpoints", "TtbxSearchResults"}) {
        if (QDockWidget* panel = PanelOf(QLatin1String(tab))) {
            window->tabifyDockWidget(output, panel);
            panel->show();
        }
    }
    // Threads is not placed: it stays out of sight until it is asked for.
    if (threads) {
        window->addDockWidget(Qt::BottomDockWidgetArea, threads);
        threads->hide();
    }
    window->resizeDocks({explorer, structure}, {250, 200}, Qt::Horizontal);
    window->resizeDocks({output}, {250}, Qt::Vertical);
    output->raise();
    window->setUpdatesEnabled(true);
}

void TGUIService::SaveActiveLayout()
{
    if (!fActiveLayout)
        return;
    try {
        SaveLayout(*fActiveLayout);
    } catch (const Exception& e) {
        ExecuteErrorDialog(e.Message());
    }
}

void TGUIService::SaveActiveLayoutAs()
{
    for (;;) {
        const QString name = TdlgComboInput::Execute(
            QStringLiteral("Save This Layout As"), QStringLiteral("Enter name:"),
            fActiveLayout ? fActiveLayout->Name() : QString(), LayoutBoxItems(), QString());
        if (name.isEmpty())
            break;
        if (!IsValidFileName(name)) {
            ExecuteErrorDialog(QStringLiteral("Layout name must be valid filename!"));
            continue;
        }
        TIDELayout* layout = FindLayout(name);
        QString replacedFile;
        if (layout) {
            const QString question =
                QStringLiteral(
                    "There is already a layout named '%1'\r\nDo you want to override it?")
                    .arg(name);
            if (ExecuteYesNoDialog(question, QStringLiteral("Yes, Override!"),
                                   QStringLiteral("Cancel"), true) != mrYes)
                continue;
            // Names ignore case, files do not: a new spelling would leave the old file behind.
            if (layout->Name() != name)
                replacedFile = layout->FileName();
            layout->SetName(name);
        } else {
            layout = AddLayout(name);
        }
        fActiveLayout = layout;
        SaveActiveLayout();
        if (!replacedFile.isEmpty() && QFile::exists(layout->FileName()))
            QFile::remove(replacedFile);
        break;
    }
    emit LayoutListChanged();
}

void TGUIService::RemoveLayout(TIDELayout* aLayout)
{
    VELMOR_ASSERT(aLayout != nullptr && aLayout != fActiveLayout);
    const auto it = std::find_if(fLayouts.begin(), fLayouts.end(),
                                 [aLayout](const auto& layout) { return layout.get() == aLayout; });
    VELMOR_ASSERT(it != fLayouts.end());
    if (aLayout == fDebugLayout)
        fDebugLayout = nullptr;
    try {
        // The file name is taken before the layout goes.
        const QString fileName = CheckedFileName(*aLayout);
        fLayouts.erase(it);
        emit LayoutListChanged();
        QFile file(fileName);
        if (file.exists() && !file.remove())
            throw Exception(QStringLiteral("Can not delete the layout file '%1': %2")
                                .arg(fileName, file.errorString()));
    } catch (const Exception& e) {
        ExecuteErrorDialog(e.Message());
    }
}

QStringList TGUIService::LayoutBoxItems() const
{
    QStringList items;
    for (const auto& layout : fLayouts)
        items.append(layout.get() == fDebugLayout
                         ? layout->Name() + QStringLiteral(" <debug layout>")
                         : layout->Name());
    return items;
}

// ---- Life cycle ------------------------------------------------------------------------------

void TGUIService::Initialize()
{
    QMainWindow* window = MainWindow();
    fArranged = false;
    for (const auto& [className, create] : ToolBoxFactories()) {
        IToolBox* toolBox = create();
        QWidget* form = toolBox->Form();
        fToolBoxes.push_back(TToolBoxEntry{form, toolBox});
        auto* panel = new QDockWidget(window);
        panel->setObjectName(PanelName(toolBox->ClassName()));
        panel->setWindowTitle(toolBox->ToolBoxCaption());
        panel->setWidget(form);
        form->show();
        // Tabbed until a layout places them: side by side the panels would make the window's
        // minimum width their sum, and a maximised window on a small screen grows past its edge.
        if (window && !fPanels.empty() && fPanels.front())
            window->tabifyDockWidget(fPanels.front(), panel);
        else if (window)
            window->addDockWidget(Qt::BottomDockWidgetArea, panel);
        fPanels.emplace_back(panel);
    }
}

void TGUIService::SetAsideLayoutOfLastCrash()
{
    QFile marker(RestoreMarkerFile());
    if (!marker.exists())
        return;
    const QString name =
        marker.open(QIODevice::ReadOnly) ? QString::fromUtf8(marker.readAll()) : QString();
    marker.close();
    QFile::remove(RestoreMarkerFile());
    if (!IsValidFileName(name))
        return;
    const QString fileName = TIDELayout(name).FileName();
    const QString aside = fileName + QStringLiteral(".unreadable");
    if (!QFile::exists(fileName))
        return;
    QFile::remove(aside);
    fSetAsideName = name;
    if (QFile::rename(fileName, aside))
        fSetAsideNotice =
            QStringLiteral("Velmor stopped while it restored the layout \"%1\" at its last start; "
                           "the layout is set aside as %2")
                .arg(name, aside);
    else
        fSetAsideNotice = QStringLiteral("Velmor stopped while it restored the layout \"%1\" at "
                                         "its last start, and it cannot be set aside (%2)")
                              .arg(name, aside);
}

void TGUIService::LoadSettings()
{
    SetAsideLayoutOfLastCrash();
    fLayouts.clear();
    fActiveLayout = nullptr;
    fDebugLayout = nullptr;
    QDir folder(AppPaths.LayoutsFolder);
    const QStringList files =
        folder.entryList({QStringLiteral("*") + kLayoutExt}, QDir::Files | QDir::Hidden,
                         QDir::Name | QDir::IgnoreCase);
    for (const QString& file : files) {
        // The name is the whole file name but the extension, so that FileName finds it again.
        const QString name = file.chopped(kLayoutExt.size());
        if (IsValidFileName(name) && !FindLayout(name))
            AddLayout(name);
    }

    TMemIniFile* ini = AppOptions ? AppOptions->MainIni() : nullptr;
    if (ini) {
        fActiveLayout = FindLayout(ini->ReadString(kGeneral, kActiveLayoutKey, QString()));
        fDebugLayout = FindLayout(ini->ReadString(kGeneral, kDebugLayoutKey, QString()));
    }
    if (!FindLayout(QLatin1String(DefaultLayoutName))) {
        AddLayout(QLatin1String(DefaultLayoutName));
        if (!fActiveLayout)
            fBuildDefaultLayout = true;
    }
    if (!fActiveLayout)
        fActiveLayout = FindLayout(QLatin1String(DefaultLayoutName));
    // The layout set aside was the one to use: it is not used again, whatever happens to it.
    if (!fSetAsideName.isEmpty() && ini &&
        ini->ReadString(kGeneral, kActiveLayoutKey, QString())
                .compare(fSetAsideName, Qt::CaseInsensitive) == 0) {
        if (fActiveLayout &&
            fActiveLayout->Name().compare(fSetAsideName, Qt::CaseInsensitive) == 0 &&
            !IsDefaultLayoutName(fSetAsideName))
            fActiveLayout = FindLayout(QLatin1String(DefaultLayoutName));
        if (!fSetAsideNotice.isEmpty())
            fSetAsideNotice += QStringLiteral("; the default arrangement is used");
    }
    fSetAsideName.clear();

    if (AppOptions)
        for (const auto& entry : fToolBoxes)
            if (entry.Form)
                entry.ToolBox->LoadGeneralSettings(*AppOptions->HistoryIni());
}

void TGUIService::SaveSettings()
{
    SaveBuiltDefaultLayout();
    if (!AppOptions)
        return;
    TMemIniFile& ini = *AppOptions->MainIni();
    ini.WriteString(kGeneral, kActiveLayoutKey, fActiveLayout ? fActiveLayout->Name() : QString());
    ini.WriteString(kGeneral, kDebugLayoutKey, fDebugLayout ? fDebugLayout->Name() : QString());
    for (const auto& entry : fToolBoxes)
        if (entry.Form)
            entry.ToolBox->SaveGeneralSettings(*AppOptions->HistoryIni());
}

void TGUIService::ApplicationLoaded()
{
    emit LayoutListChanged();
    VELMOR_ASSERT(fActiveLayout != nullptr);
    if (!fSetAsideNotice.isEmpty())
        WriteLn(std::exchange(fSetAsideNotice, QString()) + QStringLiteral("."), 2);
    // On a first start the active layout is the built-in one without a file, and applying it
    // has built the arrangement that is written here.
    ApplyLayout(*fActiveLayout);
    if (fBuildDefaultLayout) {
        fBuildDefaultLayout = false;
        fDefaultLayoutUnsaved = true;
    }
}

void TGUIService::SaveBuiltDefaultLayout()
{
    if (!std::exchange(fDefaultLayoutUnsaved, false))
        return;
    TIDELayout* layout = FindLayout(QLatin1String(DefaultLayoutName));
    if (!layout)
        return;
    try {
        SaveLayout(*layout);
    } catch (const std::exception& e) {
        WriteLn(QStringLiteral("Can not write the layout to disk! ") + QString::fromUtf8(e.what()),
                2);
    }
}

void TGUIService::Finalize()
{
    SaveBuiltDefaultLayout();
    FreeToolBoxes();
}

void TGUIService::FreeToolBoxes()
{
    // Each window clears its instance variable as it goes, so late writers find no output window.
    for (auto& entry : fToolBoxes)
        delete entry.Form.data();
    fToolBoxes.clear();
    // Empty panels would only linger in the main window under the names of the tool windows.
    for (auto& panel : fPanels)
        delete panel.data();
    fPanels.clear();
}
