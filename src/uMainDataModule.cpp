#include "uMainDataModule.h"

#include "Platform/Exception.h"
#include "Platform/uThemeIcons.h"
#include "Services/uIDE.h"
#include "uMainRibbon.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTimer>

TMainDataModule* MainDataModule = nullptr;

namespace {

struct TActionSpec
{
    const char* Name;
    const char* Category;
    const char* Caption;
    const char* Hint; // nullptr: the caption in words
};

// The list's order. The captions of the two run-current-file actions are their update rule's.
const TActionSpec kActions[] = {
    {"actFileNewModule", "File", "New Module", nullptr},
    {"actFileNew", "File", "&New...", nullptr},
    {"actFileSave", "File", "&Save", nullptr},
    {"actFileSaveAs", "File", "Save &As...", nullptr},
    {"actFileOpen", "File", "&Open...", nullptr},
    {"actFileSaveAll", "File", "Sa&ve All", nullptr},
    {"actFileClose", "File", "&Close", nullptr},
    {"actFileCloseAll", "File", "C&lose All", nullptr},
    {"actFileExit", "File", "E&xit", nullptr},
    {"actFileRename", "File", "&Rename/Move File...", nullptr},
    {"actFileOpenProject", "File", "Open Project (or Any Directory)...", nullptr},
    {"actEditUndo", "Edit", "&Undo", nullptr},
    {"actEditCut", "Edit", "Cu&t", nullptr},
    {"actEditCopy", "Edit", "&Copy", nullptr},
    {"actEditPaste", "Edit", "Paste", nullptr},
    {"actEditSelectAll", "Edit", "Select &All", nullptr},
    {"actEditDelete", "Edit", "&Delete", nullptr},
    {"actEditRedo", "Edit", "&Redo", nullptr},
    {"actSelectionMode_Normal", "Edit", "Selection Mode Normal", nullptr},
    {"actSelectionMode_Line", "Edit", "Selection Mode Line", nullptr},
    {"actNavigateBack", "Edit", "Navigate Back", nullptr},
    {"actNavigateForward", "Edit", "Navigate Forward", nullptr},
    {"actSearchPrevious", "Search", "Find &Previous", nullptr},
    {"actSearchFindInFiles", "Search", "F&ind in Files...", nullptr},
    {"actGotoLine", "Search", "Go to Line...", nullptr},
    {"actSearchFind", "Search", "&Find...", nullptr},
    {"actSearchAgain", "Search", "Find Ne&xt", nullptr},
    {"actSearchReplace", "Search", "&Replace...", nullptr},
    {"actViewProjectExplorer", "View", "View Project Explorer", nullptr},
    {"actViewWhitespace", "View", "Show &Whitespace", nullptr},
    {"actViewSaveLayoutAs", "View", "Save This Layout As...", nullptr},
    {"actViewOutput", "View", "View Output Pane", nullptr},
    {"actViewSaveLayout", "View", "Save This Layout", nullptr},
    {"actViewSearchResults", "View", "View Search Results", nullptr},
    {"actViewStructure", "View", "View Structure toolbox", nullptr},
    {"actViewTodoList", "View", "View To-do List", "View To-do List (DISABLED IN THIS RELEASE)"},
    {"actViewDebugBreakpoints", "View", "Breakpoints", nullptr},
    {"actViewDebugWatches", "View", "Watches", nullptr},
    {"actViewDebugCallStack", "View", "Call Stack", nullptr},
    {"actViewDebugThreads", "View", "Threads", nullptr},
    {"actViewDebugShell", "View", "Debug Shell", nullptr},
    {"actViewManageLayouts", "View", "Manage Layouts...", nullptr},
    {"actViewStartPage", "View", "Start Page", nullptr},
    {"actOpenPythonShell", "View", "Python Shell",
     "Open an embedded Python Shell based on the Active Python Environment"},
    {"actViewZoomIn", "View", "Zoom In", nullptr},
    {"actViewZoomOut", "View", "Zoom Out", nullptr},
    {"actViewZoom100", "View", "Zoom 1:1", nullptr},
    {"actViewHistory", "View", "History", nullptr},
    {"actViewToggleFullScreen", "View", "Toggle FullScreen", nullptr},
    {"actDebuggerCaptureOutput", "Debugger", "Capture Output",
     "Toggle to capture the output when debugging or executing"},
    {"actDebuggerRunWOD", "Debugger", "&Execute Without Debugger", nullptr},
    {"actDebuggerRun", "Debugger", "&Debug", nullptr},
    {"actDebuggerTerminate", "Debugger", "Terminate", nullptr},
    {"actDebuggerStepOver", "Debugger", "Step Over", nullptr},
    {"actDebuggerTraceInto", "Debugger", "Step Into", nullptr},
    {"actDebuggerRunUntilReturn", "Debugger", "Run Until Return", nullptr},
    {"actDebuggerBreakNow", "Debugger", "Break Now",
     "Break debugger execution (DISABLED IN THIS RELEASE)"},
    {"actDebuggerShowExecPoint", "Debugger", "Show Execution Point", nullptr},
    {"actDebuggerToggleBreakPoint", "Debugger", "Toggle BreakPoint", nullptr},
    {"actDebuggerRunToCursor", "Debugger", "Run To Cursor",
     "Run to cursor (DISABLED IN THIS RELEASE)"},
    {"actDebuggerRunCurrFile", "Debugger", "Debug \"\"", "Debug the active file"},
    {"actDebuggerRunWODCurrFile", "Debugger", "Execute \"\"", "Execute the active file"},
    {"actDebuggerShowOptions", "Debugger", "Debugger Options..", nullptr},
    {"actDebuggerHideWindow", "Debugger", "Hide Window",
     "Toggle to hide the window that pops up while debugging or executing.\r\n\r\nNote that "
     "this effectively hides all the windows that the debuggee process creates so it's wise to "
     "leave this option unchecked while working with GUI applications."},
    {"actProjectViewSource", "Project", "View Source", nullptr},
    {"actProjectOptions", "Project", "View Project Options..", nullptr},
    {"actPythonShell3", "Tools", "Custom Python Shell (3)...", nullptr},
    {"actShowOptions", "Tools", "&Options...", nullptr},
    {"actPythonShell", "Tools", "Custom Python Shell (1)...", nullptr},
    {"actPythonShell2", "Tools", "Custom Python Shell (2)...", nullptr},
    {"actPythonHelp", "Help", "&Python Help..", nullptr},
    {"actHelpBuilderHelp", "Help", "&Help..", nullptr},
    {"actShowAbout", "Help", "&About..", nullptr},
    {"actHelpDumpShortcuts", "Help", "Dump Shortcut List", nullptr},
    {"actHelpVisitHomePage", "Help", "Visit Home Page..", nullptr},
    {"actHelpGotoForums", "Help", "Visit Forums..", nullptr},
    {"actWindowSplitEditorVertical", "Window", "Split Editor Vertical", nullptr},
    {"actWindowSplitEditorHorizontal", "Window", "Split Editor Horizontal", nullptr},
    {"actWindowList", "Window", "Window List...", nullptr},
    {"actFocusGotoBar", "", "Focus Go To bar", nullptr},
    {"actFocusGotoBarForSearch", "", "Focus Go To bar for Search", nullptr},
    {"actFileCloseAllbutThis", "", "Close &Other Pages", nullptr},
};

// "Save &As..." says "Save As".
QString CaptionInWords(const QString& aCaption)
{
    QString words = aCaption;
    words.remove(QLatin1Char('&'));
    while (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    return words;
}

} // namespace

TMainDataModule::TMainDataModule(QObject* parent) : QObject(parent), fUpdateTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("MainDataModule"));
    QMainWindow* window = IDE ? IDE->main_window() : nullptr;
    fList = new QObject(window ? static_cast<QObject*>(window) : this);
    fList->setObjectName(QStringLiteral("MainActionList"));
    CreateActions();
    ConnectHandlers();
    connect(fUpdateTimer, &QTimer::timeout, this, &TMainDataModule::UpdateActions);
    fUpdateTimer->start(UpdateInterval);
    qApp->installEventFilter(this);
}

TMainDataModule::~TMainDataModule()
{
    qApp->removeEventFilter(this);
    delete fList.data();
}

void TMainDataModule::CreateActions()
{
    fEntries.reserve(std::size(kActions));
    for (const TActionSpec& spec : kActions) {
        auto* action = new QAction(QString::fromUtf8(spec.Caption), fList);
        action->setObjectName(QLatin1String(spec.Name));
        const QString hint =
            spec.Hint ? QString::fromUtf8(spec.Hint) : CaptionInWords(action->text());
        action->setToolTip(hint);
        action->setStatusTip(hint);
        const QString icon = MainActionIconName(action->objectName());
        if (!icon.isEmpty())
            action->setIcon(ThemeIcon(icon));
        TEntry entry;
        entry.Action = action;
        entry.Category = QLatin1String(spec.Category);
        fEntries.push_back(std::move(entry));
    }
    for (const char* name :
         {"actDebuggerCaptureOutput", "actDebuggerHideWindow", "actViewWhitespace"})
        Act(name)->setCheckable(true);
    auto* selectionModes = new QActionGroup(fList);
    selectionModes->setObjectName(QStringLiteral("SelectionModeGroup"));
    for (const char* name : {"actSelectionMode_Normal", "actSelectionMode_Line"}) {
        Act(name)->setCheckable(true);
        selectionModes->addAction(Act(name));
    }
    Act("actSelectionMode_Normal")->setChecked(true);
    for (const char* name : {"actViewDebugThreads", "actOpenPythonShell"})
        Act(name)->setVisible(false);
    EntryOf(Act("actFileNewModule"))->PrimaryShortCut = ShortCut('T', scCtrl);
    EntryOf(Act("actFocusGotoBar"))->PrimaryShortCut = ShortCut('D', scAlt);
    for (TEntry& entry : fEntries)
        connect(entry.Action, &QAction::triggered, this, [this, action = entry.Action] {
            if (const TEntry* e = EntryOf(action); e && e->Execute)
                e->Execute();
        });
}

void TMainDataModule::ConnectHandlers() {}

QList<QAction*> TMainDataModule::Actions() const
{
    QList<QAction*> result;
    if (!Alive())
        return result;
    for (const TEntry& entry : fEntries)
        result << entry.Action;
    return result;
}

QAction* TMainDataModule::Action(const QString& aName) const
{
    if (!Alive())
        return nullptr;
    for (const TEntry& entry : fEntries)
        if (entry.Action->objectName() == aName)
            return entry.Action;
    return nullptr;
}

QAction* TMainDataModule::Act(const char* aName) const
{
    QAction* action = Action(QLatin1String(aName));
    VELMOR_ASSERT(action != nullptr);
    return action;
}

const TMainDataModule::TEntry* TMainDataModule::EntryOf(const QAction* aAction) const
{
    for (const TEntry& entry : fEntries)
        if (entry.Action == aAction)
            return &entry;
    return nullptr;
}

TMainDataModule::TEntry* TMainDataModule::EntryOf(const QAction* aAction)
{
    for (TEntry& entry : fEntries)
        if (entry.Action == aAction)
            return &entry;
    return nullptr;
}

QString TMainDataModule::Category(const QAction* aAction) const
{
    const TEntry* entry = EntryOf(aAction);
    return entry ? entry->Category : QString();
}

TShortCut TMainDataModule::PrimaryShortCut(const QAction* aAction) const
{
    const TEntry* entry = EntryOf(aAction);
    return entry ? entry->PrimaryShortCut : scNone;
}

QList<TShortCut> TMainDataModule::SecondaryShortCuts(const QAction* aAction) const
{
    const TEntry* entry = EntryOf(aAction);
    return entry ? entry->SecondaryShortCuts : QList<TShortCut>();
}

void TMainDataModule::SetSecondaryShortCuts(QAction* aAction, const QList<TShortCut>& aShortCuts)
{
    if (TEntry* entry = EntryOf(aAction))
        entry->SecondaryShortCuts = aShortCuts;
}

void TMainDataModule::SetUpdate(std::initializer_list<const char*> aNames,
                                std::function<void()> aUpdate)
{
    fUpdates.push_back(std::move(aUpdate));
    for (const char* name : aNames)
        EntryOf(Act(name))->Update = int(fUpdates.size()) - 1;
}

void TMainDataModule::SetExecute(const char* aName, std::function<void()> aExecute)
{
    EntryOf(Act(aName))->Execute = std::move(aExecute);
}

void TMainDataModule::UpdateActions()
{
    if (!Alive())
        return;
    for (const auto& update : fUpdates)
        update();
}

void TMainDataModule::UpdateAction(QAction* aAction)
{
    const TEntry* entry = Alive() ? EntryOf(aAction) : nullptr;
    if (entry && entry->Update >= 0)
        fUpdates[entry->Update]();
}

QAction* TMainDataModule::ActionForShortCut(TShortCut aShortCut)
{
    if (!Alive() || aShortCut == scNone)
        return nullptr;
    const TEntry* found = nullptr;
    for (const TEntry& entry : fEntries)
        if (entry.PrimaryShortCut == aShortCut) {
            found = &entry;
            break;
        }
    if (!found)
        for (const TEntry& entry : fEntries)
            if (entry.SecondaryShortCuts.contains(aShortCut)) {
                found = &entry;
                break;
            }
    if (!found)
        return nullptr;
    UpdateAction(found->Action);
    return found->Action->isEnabled() ? found->Action : nullptr;
}

bool TMainDataModule::KeyBelongsToFocusedEditor(QKeyEvent* /*aEvent*/) const
{
    return false;
}

bool TMainDataModule::DispatchKey(QKeyEvent* aEvent)
{
    if (KeyBelongsToFocusedEditor(aEvent))
        return false;
    QAction* action = ActionForShortCut(KeyEventToShortCut(*aEvent));
    if (!action)
        return false;
    action->trigger();
    return true;
}

bool TMainDataModule::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    return QObject::eventFilter(aWatched, aEvent);
}
