/*
 * Turns a fixed table of commands into QAction objects and gives them handlers, update rules and
 * shortcuts. The constructor builds the entries first and then attaches handlers and rules to them
 * by name. From then on a timer reruns every rule, so that enabled states, captions and check
 * marks follow the services and options. Key presses come in through an event filter on the
 * application, which finds the action for the key, refreshes its rule and triggers it. Menu clicks
 * and keys therefore end in the same handler, stored in the action's entry. The lookup maps hold
 * positions in fEntries, so the entries must keep their order once they are created.
 */
#include "uMainDataModule.h"

#include "Dialogs/dlgProjectOptions.h"
#include "Dialogs/dlgSearchInFiles.h"
#include "Dialogs/uDlgAbout.h"
#include "Dialogs/uDlgGotoLine.h"
#include "Dialogs/uDlgManageLayouts.h"
#include "Dialogs/uDlgNew.h"
#include "Dialogs/uDlgOptions.h"
#include "Dialogs/uDlgWindowList.h"
#include "Dialogs/uFrmAwesomeBar.h"

#include "Debugger/uBreakPoints.h"
#include "Debugger/uSvcDebugger.h"
#include "Editor/BufferPage.h"
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/Exception.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/uCommandLine.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uPrompts.h"
#include "Platform/uThemeIcons.h"
#include "Services/Scripting/uIDE.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcHelp.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uSvcPythonShells.h"
#include "Toolboxes/uCustomToolBox.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uCommonUIFunctions.h"
#include "uMainForm.h"
#include "uMainRibbon.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextEdit>
#include <QTimer>

#include <cstring>

// The constructor below does not set this pointer; it registers the object as MainActionList.
TMainDataModule* MainDataModule = nullptr;

namespace {

// The fixed texts of one action. CreateActions copies them into a QAction and an entry, and
// nothing here changes at run time.
struct TActionSpec
{
    // Serves as the object name and as the key of every lookup. ConnectHandlers repeats these
    // names as literals, so a renamed action has to be renamed there too, or the assertion in
    // Act() fails.
    const char* Name;
    // May be an empty string, as it is for the two Go To bar actions and for closing the other
    // pages.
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

// A missing service counts as having no buffer. The update rules run from a timer and rely on
// this, as they may be asked while a service does not exist.
bool HasActiveBuffer()
{
    return EditorService && EditorService->HasActiveBuffer();
}

TBufferPage* ActiveBuffer()
{
    return HasActiveBuffer() ? EditorService->ActiveBuffer() : nullptr;
}

bool HasAnyPage()
{
    return EditorService && EditorService->HasAnyPage();
}

// Null means either that there is no project service or that no project is active; the callers
// treat both alike.
TIDEProject* ActiveProject()
{
    return ProjectService ? ProjectService->ActiveProject() : nullptr;
}

TPythonEnvironment* CurrentEnvironment()
{
    return PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
}

// The edit operations of the active page, when it offers them.
IEditOperations* ActiveEditOperations()
{
    // Asks in two steps: the page must answer the interface query with 0, and it must also be a
    // TBufferPage, because the operations are taken from the buffer. A page of another kind gives
    // null even when it answers the query, and its edit actions are then disabled.
    if (!HasAnyPage())
        return nullptr;
    TBasePageModel* page = EditorService->ActivePage();
    if (!page || page->QueryInterface(IID_IEditOperations) != 0)
        return nullptr;
    auto* buffer = qobject_cast<TBufferPage*>(page);
    return buffer ? buffer->EditOpImplementor() : nullptr;
}

// "Save &As..." says "Save As".
QString CaptionInWords(const QString& aCaption)
{
    // Drops every ampersand, wherever it stands, and then all dots at the end: "Debugger
    // Options.." becomes "Debugger Options". Dots inside the text stay.
    QString words = aCaption;
    words.remove(QLatin1Char('&'));
    while (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    return words;
}

} // namespace

// The order matters. The list must exist before CreateActions makes it the parent of the actions,
// and the actions must exist before ConnectHandlers looks them up by name. MainActionList is set
// last, so that whoever finds the object through it finds it complete.
TMainDataModule::TMainDataModule(QObject* parent) : QObject(parent), fUpdateTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("MainDataModule"));
    QMainWindow* window = IDE ? IDE->main_window() : nullptr;
    // With a main window present the list is its child, so the actions are destroyed with the
    // window even if this object lives on. That is why the public methods ask Alive() before they
    // touch an action.
    fList = new QObject(window ? static_cast<QObject*>(window) : this);
    fList->setObjectName(QStringLiteral("MainActionList"));
    CreateActions();
    ConnectHandlers();
    // The timer also fires in nested event loops, such as the one of a modal dialog. A rule can
    // therefore run while a handler further up the stack is still waiting for its dialog.
    connect(fUpdateTimer, &QTimer::timeout, this, &TMainDataModule::UpdateActions);
    fUpdateTimer->start(UpdateInterval);
    // Installed on the application, the filter sees the events of all objects in this thread,
    // whichever widget has the focus. This is what lets a main action's key work from any tool
    // window.
    qApp->installEventFilter(this);
    MainActionList = this;
}

TMainDataModule::~TMainDataModule()
{
    // Cleared only when it still points here, so that destroying this object cannot unregister
    // another one that has taken its place.
    if (MainActionList == this)
        MainActionList = nullptr;
    qApp->removeEventFilter(this);
    // The actions are children of the list and go with it. Their connections to this object end at
    // the same moment, before the entries holding the handlers are destroyed.
    delete fList.data();
}

// Makes one action and one entry for each row of the table, in the table's order, and then sets up
// the few actions that differ from the rest. Handlers and update rules are still missing when it
// returns.
void TMainDataModule::CreateActions()
{
    fEntries.reserve(std::size(kActions));
    for (const TActionSpec& spec : kActions) {
        auto* action = new QAction(QString::fromUtf8(spec.Caption), fList);
        action->setObjectName(QLatin1String(spec.Name));
        // The hint is also kept in the entry, because the tooltip is later rebuilt from it with
        // the shortcut added.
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
        // Both maps get the size before the entry is added, which is the position it is about to
        // take: 0 for the first row, 1 for the second. Moving push_back above these lines would
        // shift every lookup by one.
        fByName.insert(QByteArray(spec.Name), int(fEntries.size()));
        fByAction.insert(action, int(fEntries.size()));
        entry.Hint = hint;
        fEntries.push_back(std::move(entry));
    }
    // Triggering a checkable action flips its check before the triggered signal is sent. The
    // handlers of these three thus read isChecked() as the state the user has just asked for.
    for (const char* name :
         {"actDebuggerCaptureOutput", "actDebuggerHideWindow", "actViewWhitespace"})
        Act(name)->setCheckable(true);
    // An action group is exclusive by default, so checking one of the two modes unchecks the other
    // and neither handler has to do it.
    auto* selectionModes = new QActionGroup(fList);
    selectionModes->setObjectName(QStringLiteral("SelectionModeGroup"));
    for (const char* name : {"actSelectionMode_Normal", "actSelectionMode_Line"}) {
        Act(name)->setCheckable(true);
        selectionModes->addAction(Act(name));
    }
    // setChecked() sends toggled but not triggered, so marking the starting mode does not run a
    // handler. The update rules depend on the same difference when they set check marks.
    Act("actSelectionMode_Normal")->setChecked(true);
    // Hidden actions take up no room in menus but can still be run by a shortcut;
    // ActionForShortCut treats them separately.
    for (const char* name : {"actViewDebugThreads", "actOpenPythonShell"})
        Act(name)->setVisible(false);
    // The two built-in shortcuts, Ctrl+T and Alt+D. They are written straight into the entries,
    // and the loop below passes them on to the actions; after this, changes go through the
    // setters, which do both.
    EntryOf(Act("actFileNewModule"))->PrimaryShortCut = ShortCut('T', scCtrl);
    EntryOf(Act("actFocusGotoBar"))->PrimaryShortCut = ShortCut('D', scAlt);
    for (const TEntry& entry : fEntries)
        ShowShortCuts(entry);
    for (TEntry& entry : fEntries)
        connect(entry.Action, &QAction::triggered, this,
                GuardedSlot("running a main action", [this, action = entry.Action] {
                    // The entry is looked up when the action is triggered, not when it is
                    // connected, because ConnectHandlers fills in Execute only later. An action
                    // without a handler does nothing.
                    if (const TEntry* e = EntryOf(action); e && e->Execute)
                        e->Execute();
                }));
}

// Attaches behaviour to the entries by name. An update rule may serve several actions, and it runs
// at every timer tick as well as before a shortcut is carried out, so it should be quick, must
// cope with missing services and must not open anything. Actions without a rule stay enabled.
// Handlers run only on a trigger.
void TMainDataModule::ConnectHandlers()
{
    // ---- File ----
    SetExecute("actFileNewModule", [] {
        const QString pattern = QStringLiteral("Module%.py");
        if (ActiveProject())
            EditorService->NewDocumentForActiveProject(pattern, QString());
        else
            EditorService->NewDocument(pattern, true, QString());
    });
    SetExecute("actFileNew", [] { TdlgNew::Execute(QString(), QString()); });
    // Enabled for either of the two things the handler below can save, so the rule and the handler
    // have to be changed together.
    SetUpdate({"actFileSave"},
              [this] { Act("actFileSave")->setEnabled(HasActiveBuffer() || ActiveProject()); });
    SetExecute("actFileSave", [] {
        // The active buffer comes first. With a buffer and a project both open this saves the
        // buffer alone, and the project gets its turn only when no buffer is active.
        if (HasActiveBuffer())
            EditorService->SaveActiveBuffer();
        else if (ActiveProject())
            ProjectService->SaveActiveProject();
    });
    SetUpdate({"actFileSaveAs", "actFileRename"}, [this] {
        Act("actFileSaveAs")->setEnabled(HasActiveBuffer());
        Act("actFileRename")->setEnabled(HasActiveBuffer());
    });
    SetExecute("actFileSaveAs", [] { EditorService->SaveActiveBufferAs(QString()); });
    SetExecute("actFileRename", [] { EditorService->MoveActiveBufferAs(QString()); });
    SetExecute("actFileOpen", [this] { FileOpenExecute(); });
    SetUpdate({"actFileSaveAll"}, [this] {
        Act("actFileSaveAll")->setEnabled(EditorService && EditorService->AnyUnsavedBuffers());
    });
    SetExecute("actFileSaveAll", [] {
        EditorService->SaveAllBuffers();
        if (ProjectService && ProjectService->ProjectCount() > 0)
            ProjectService->SaveActiveProject();
    });
    // One rule for both actions: a project without any open page is still something to close.
    SetUpdate({"actFileClose", "actFileCloseAll"}, [this] {
        const bool enabled = HasAnyPage() || ActiveProject();
        Act("actFileClose")->setEnabled(enabled);
        Act("actFileCloseAll")->setEnabled(enabled);
    });
    SetExecute("actFileClose", [] {
        // Pages go before the project, so repeated use closes one page at a time and the active
        // project only after the last page has gone.
        if (HasAnyPage())
            EditorService->CloseActivePage();
        else if (ActiveProject())
            ProjectService->CloseActiveProject();
    });
    SetExecute("actFileCloseAll", [] {
        // The project is closed only if CloseAllPages() answers true. Swapping the two conditions
        // would not change the result but would leave the pages open whenever no project is
        // active.
        if (EditorService->CloseAllPages() && ActiveProject())
            ProjectService->CloseActiveProject();
    });
    SetExecute("actFileExit", [] {
        // close() sends the window a close event, which the window may refuse; nothing here may
        // assume that the program ends.
        if (QMainWindow* window = IDE ? IDE->main_window() : nullptr)
            window->close();
    });
    SetExecute("actFileOpenProject", [this] { FileOpenProjectExecute(); });
    SetUpdate({"actFileCloseAllbutThis"},
              [this] { Act("actFileCloseAllbutThis")->setEnabled(HasAnyPage()); });
    SetExecute("actFileCloseAllbutThis", [] { EditorService->CloseOtherPages(); });

    // ---- Edit ----
    for (const char* name : {"actEditUndo", "actEditCut", "actEditCopy", "actEditPaste",
                             "actEditSelectAll", "actEditDelete", "actEditRedo"}) {
        // Each edit action gets a rule of its own, so a key press asks the editor about that one
        // operation only. The lambdas keep the bare pointer to the name, which works because
        // string literals live as long as the program.
        SetUpdate({name}, [this, name] { UpdateEditAction(name); });
        SetExecute(name, [this, name] { ExecuteEditAction(name); });
    }
    SetExecute("actSelectionMode_Normal", [this] { SetSelectionMode(false); });
    SetExecute("actSelectionMode_Line", [this] { SetSelectionMode(true); });
    SetUpdate({"actNavigateBack", "actNavigateForward"}, [this] {
        Act("actNavigateBack")->setEnabled(EditorService && EditorService->CanNavigateBack());
        Act("actNavigateForward")->setEnabled(EditorService && EditorService->CanNavigateForward());
    });
    SetExecute("actNavigateBack", [] { EditorService->NavigateBack(); });
    SetExecute("actNavigateForward", [] { EditorService->NavigateForward(); });

    // ---- Search ----
    SetUpdate({"actSearchReplace", "actSearchAgain", "actSearchPrevious", "actGotoLine"}, [this] {
        // All four need an active buffer and nothing else. Find is left out on purpose of its
        // handler, which has something to do without a buffer too.
        for (const char* name :
             {"actSearchReplace", "actSearchAgain", "actSearchPrevious", "actGotoLine"})
            Act(name)->setEnabled(HasActiveBuffer());
    });
    SetExecute("actGotoLine", [] { TdlgGotoLine::Run(); });
    SetExecute("actSearchFindInFiles", [] { GetSearchInFilesDialog()->Execute(); });
    SetExecute("actSearchFind", [] {
        // Without a buffer to search in, Find opens the search across files instead.
        if (HasActiveBuffer())
            EditorService->ShowSearch(false);
        else
            GetSearchInFilesDialog()->Execute();
    });
    SetExecute("actSearchReplace", [] {
        // Asked again although the rule disables the action without a buffer: the enabled state
        // may date from the last timer tick, and the buffer may have been closed since.
        if (HasActiveBuffer())
            EditorService->ShowSearch(true);
    });
    SetExecute("actSearchAgain", [] {
        if (HasActiveBuffer())
            EditorService->SearchNext(false);
    });
    SetExecute("actSearchPrevious", [] {
        if (HasActiveBuffer())
            EditorService->SearchNext(true);
    });

    // ---- View ----
    SetUpdate({"actViewProjectExplorer", "actViewOutput", "actViewSearchResults",
               "actViewStructure", "actViewTodoList", "actViewZoomIn", "actViewZoomOut",
               "actViewZoom100"},
              [this] {
                  // Only the search results and zoom actions are set here. The others named for
                  // this rule keep the state they have, which is enabled from the start.
                  Act("actViewSearchResults")->setEnabled(true);
                  Act("actViewZoomIn")->setEnabled(HasActiveBuffer());
                  // The answer for Zoom In is read back from the action, so the three zoom actions
                  // agree. isEnabled() is also false for a hidden action, so hiding Zoom In would
                  // disable the other two as well.
                  Act("actViewZoomOut")->setEnabled(Act("actViewZoomIn")->isEnabled());
                  Act("actViewZoom100")->setEnabled(Act("actViewZoomIn")->isEnabled());
              });
    // Pairs each view action with the class name of its tool window. ShowToolWindow compares these
    // names exactly, capitals included, and a name that matches no tool window makes the action do
    // nothing.
    const struct
    {
        const char* Action;
        const char* ToolBox;
    } toolWindows[] = {{"actViewProjectExplorer", "TtbxProjectExplorer"},
                       {"actViewOutput", "TtbxOutput"},
                       {"actViewSearchResults", "TtbxSearchResults"},
                       {"actViewStructure", "TtbxStructure"},
                       {"actViewTodoList", "TtbxTodolist"},
                       {"actViewDebugBreakpoints", "TTbxBreakpoints"},
                       {"actViewDebugWatches", "TtbxWatches"},
                       {"actViewDebugCallStack", "TtbxCallStack"},
                       {"actViewDebugThreads", "TtbxThreads"}};
    // The lambda copies the pointer to the name and not a reference to the row, because the table
    // is a local variable and is gone by the time an action is triggered.
    for (const auto& window : toolWindows)
        SetExecute(window.Action, [this, name = window.ToolBox] { ShowToolWindow(name); });
    // The option is the source and the check mark follows it, so a change made elsewhere shows at
    // the next tick. Without editor options the check mark stays as it is.
    SetUpdate({"actViewWhitespace"}, [this] {
        Act("actViewWhitespace")->setEnabled(HasActiveBuffer());
        if (AppOptions && AppOptions->EditorOptions())
            Act("actViewWhitespace")
                ->setChecked(AppOptions->EditorOptions()->CommonMemoOptions()->ShowWhiteSpace());
    });
    SetExecute("actViewWhitespace", [this] { ViewWhitespaceExecute(); });
    SetExecute("actViewSaveLayoutAs", [] { GUIService->SaveActiveLayoutAs(); });
    SetExecute("actViewSaveLayout", [] { GUIService->SaveActiveLayout(); });
    SetExecute("actViewDebugShell", [] {
        if (PythonShellService)
            PythonShellService->OpenDebugShell();
    });
    SetExecute("actViewManageLayouts", [] {
        QMainWindow* window = IDE ? IDE->main_window() : nullptr;
        {
            // The inner block destroys the dialog before the layout box is filled again. The
            // window's method is called by name through the meta-object, so its signature there
            // must match the text exactly, and a window without it is passed over.
            TdlgManageLayouts dialog(window);
            dialog.exec();
        }
        // The layout box is refilled whatever the dialog did.
        if (window && window->metaObject()->indexOfMethod("FillLayoutCheckBox()") >= 0)
            QMetaObject::invokeMethod(window, "FillLayoutCheckBox");
    });
    SetExecute("actViewStartPage",
               [] { EditorService->Open(QStringLiteral("ide://TStartPage/"), TOpenOptions()); });
    SetExecute("actViewHistory",
               [] { EditorService->Open(QStringLiteral("ide://TStartPage"), TOpenOptions()); });
    // Kept apart from the enabled state because this action is hidden and Qt reports a hidden
    // action as disabled. ActionForShortCut asks CanRun to learn whether the key may still run it.
    EntryOf(Act("actOpenPythonShell"))->CanRun = [] {
        return PythonShellService && PythonShellService->CanOpenEmbeddedShell();
    };
    SetUpdate({"actOpenPythonShell"}, [this] {
        Act("actOpenPythonShell")->setEnabled(EntryOf(Act("actOpenPythonShell"))->CanRun());
    });
    SetExecute("actOpenPythonShell", [] {
        if (PythonShellService)
            PythonShellService->OpenEmbeddedShell();
    });
    // The first number is a change added to the current zoom; with true as the second argument it
    // is ignored and the zoom returns to 100.
    SetExecute("actViewZoomIn", [this] { ZoomActiveEditor(10, false); });
    SetExecute("actViewZoomOut", [this] { ZoomActiveEditor(-10, false); });
    SetExecute("actViewZoom100", [this] { ZoomActiveEditor(0, true); });
    SetExecute("actViewToggleFullScreen", [] { EditorService->ToggleFullScreen(); });

    // ---- Debugger ----
    SetUpdate({"actDebuggerRunWOD", "actDebuggerRun", "actDebuggerRunCurrFile",
               "actDebuggerRunWODCurrFile", "actDebuggerStepOver", "actDebuggerTraceInto",
               "actDebuggerRunUntilReturn", "actDebuggerBreakNow", "actDebuggerTerminate",
               "actDebuggerRunToCursor", "actDebuggerShowExecPoint", "actDebuggerToggleBreakPoint",
               "actDebuggerCaptureOutput", "actDebuggerHideWindow"},
              [this] { UpdateDebuggerActions(); });
    // The check mark has already flipped, and its new state is stored in the options.
    // UpdateDebuggerActions copies the options back to the check mark, so if this were not stored
    // the next tick would undo the click.
    SetExecute("actDebuggerCaptureOutput", [this] {
        DebuggerService->DebuggerOptions()->CaptureOutput =
            Act("actDebuggerCaptureOutput")->isChecked();
    });
    SetExecute("actDebuggerHideWindow", [this] {
        DebuggerService->DebuggerOptions()->HideWindow = Act("actDebuggerHideWindow")->isChecked();
    });
    SetExecute("actDebuggerRunWOD", [this] {
        // The debugger actions are refreshed at once, so that they reflect the started program
        // without waiting for the next tick.
        DebuggerService->StartWOD(wtrAuto_WOD);
        UpdateDebuggerActions();
    });
    SetExecute("actDebuggerRun", [] { DebuggerService->StartDebugging(wtrAuto_Debug); });
    SetExecute("actDebuggerTerminate", [this] { DebuggerTerminateExecute(); });
    SetExecute("actDebuggerStepOver", [] { DebuggerService->StepOver(); });
    SetExecute("actDebuggerTraceInto", [] { DebuggerService->StepInto(); });
    SetExecute("actDebuggerRunUntilReturn", [] { DebuggerService->RunUntilReturn(); });
    SetExecute("actDebuggerBreakNow", [] { DebuggerService->BreakNow(); });
    SetExecute("actDebuggerShowExecPoint", [] { DebuggerService->ShowInstructionPointer(); });
    SetExecute("actDebuggerToggleBreakPoint", [this] { ToggleBreakPointExecute(); });
    SetExecute("actDebuggerRunToCursor", [] { DebuggerService->RunToCursor(); });
    // Their captions are what they offer; running is left to the run actions.
    SetExecute("actDebuggerRunCurrFile", [] {});
    SetExecute("actDebuggerRunWODCurrFile", [] {});
    SetExecute("actDebuggerShowOptions", [] { TdlgOptions::Execute(QStringLiteral("/Debugger")); });

    // ---- Project ----
    SetUpdate({"actProjectViewSource", "actProjectOptions"}, [this] {
        Act("actProjectViewSource")->setEnabled(ActiveProject() != nullptr);
        Act("actProjectOptions")->setEnabled(ActiveProject() != nullptr);
    });
    SetExecute("actProjectViewSource", [] {
        if (TIDEProject* project = ActiveProject())
            EditorService->Open(project->ResourcePath(), TOpenOptions(ooProjectResourceAsFile));
    });
    SetExecute("actProjectOptions", [] { TdlgProjectOptions::Execute(); });

    // ---- Tools and help ----
    SetUpdate({"actPythonShell", "actPythonShell2", "actPythonShell3", "actPythonHelp"},
              [this] { UpdatePythonShellActions(); });
    // The number selects one of the environment's three shell command lines.
    SetExecute("actPythonShell", [this] { PythonShellExecute(1); });
    SetExecute("actPythonShell2", [this] { PythonShellExecute(2); });
    SetExecute("actPythonShell3", [this] { PythonShellExecute(3); });
    SetExecute("actShowOptions", [] { TdlgOptions::Execute(QString()); });
    SetExecute("actPythonHelp", [this] { PythonHelpExecute(); });
    SetExecute("actHelpBuilderHelp", [] {
        HelpService->ShowSitePage(QStringLiteral("/help/v1/"),
                                  QStringLiteral("No help is installed: this build of Velmor has "
                                                 "no address for its online help."));
    });
    SetExecute("actShowAbout", [] {
        TdlgAbout dialog(IDE ? IDE->main_window() : nullptr);
        dialog.exec();
    });
    SetExecute("actHelpDumpShortcuts", [] {
        if (AppOptions && AppOptions->ShortcutOptions())
            AppOptions->ShortcutOptions()->DumpKeys();
    });
    SetExecute("actHelpVisitHomePage", [] {
        HelpService->ShowSitePage(
            QStringLiteral("/"),
            QStringLiteral("This build of Velmor has no address for its home page."));
    });
    SetExecute("actHelpGotoForums", [] {
        HelpService->ShowSitePage(
            QStringLiteral("/forums/"),
            QStringLiteral("This build of Velmor has no address for its forums."));
    });

    // ---- Window ----
    SetUpdate({"actWindowSplitEditorVertical", "actWindowSplitEditorHorizontal"}, [this] {
        Act("actWindowSplitEditorVertical")->setEnabled(HasActiveBuffer());
        Act("actWindowSplitEditorHorizontal")->setEnabled(HasActiveBuffer());
    });
    SetExecute("actWindowSplitEditorVertical", [] {});
    SetExecute("actWindowSplitEditorHorizontal", [] {});
    SetExecute("actWindowList", [] { TdlgWindowList::Run(); });
    // Both actions lead to the same input box; the argument says whether it is prepared for a
    // search.
    SetExecute("actFocusGotoBar", [this] { FocusGotoBar(false); });
    SetExecute("actFocusGotoBarForSearch", [this] { FocusGotoBar(true); });
}

// ---- Handlers -------------------------------------------------------------------------------

void TMainDataModule::UpdateEditAction(const char* aName)
{
    // Leaves the action disabled unless the active page's editor has the focus and allows the
    // operation. Its shortcut then finds no enabled action, so the key press travels on to the
    // focused widget, which can handle Ctrl+C or Ctrl+V by itself. A name that matches none of the
    // comparisons also stays disabled.
    IEditOperations* ops = ActiveEditOperations();
    bool enabled = false;
    if (ops && ops->IsFocused()) {
        const QLatin1String name(aName);
        if (name == QLatin1String("actEditCut"))
            enabled = ops->CanCut();
        else if (name == QLatin1String("actEditCopy"))
            enabled = ops->CanCopy();
        else if (name == QLatin1String("actEditPaste"))
            enabled = ops->CanPaste();
        else if (name == QLatin1String("actEditDelete"))
            enabled = ops->CanDelete();
        else if (name == QLatin1String("actEditUndo"))
            enabled = ops->CanUndo();
        else if (name == QLatin1String("actEditRedo"))
            enabled = ops->CanRedo();
        else if (name == QLatin1String("actEditSelectAll"))
            enabled = ops->CanSelectAll();
    }
    Act(aName)->setEnabled(enabled);
}

// Picks the target by focus: a Qt text widget first, otherwise the editor of the active page. Each
// text widget branch returns at once, so that one command cannot change both the text box and the
// document behind it.
void TMainDataModule::ExecuteEditAction(const char* aName)
{
    const QLatin1String name(aName);
    QWidget* focused = QApplication::focusWidget();
    // A standard text box with the focus takes the edit itself; it has no redo of its own here.
    if (name != QLatin1String("actEditRedo")) {
        // For a line edit, del() removes the selection or, when nothing is selected, the character
        // to the right of the cursor.
        if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
            if (name == QLatin1String("actEditCut"))
                edit->cut();
            else if (name == QLatin1String("actEditCopy"))
                edit->copy();
            else if (name == QLatin1String("actEditPaste"))
                edit->paste();
            else if (name == QLatin1String("actEditDelete"))
                edit->del();
            else if (name == QLatin1String("actEditUndo"))
                edit->undo();
            else if (name == QLatin1String("actEditSelectAll"))
                edit->selectAll();
            return;
        }
        // QTextEdit and QPlainTextEdit share these method names but no base class that declares
        // them, hence a generic lambda instead of a common pointer. Delete works through a copy of
        // the cursor, which still edits the widget's document; without a selection it removes
        // nothing.
        const auto memoEdit = [&name](auto* edit) {
            if (name == QLatin1String("actEditCut"))
                edit->cut();
            else if (name == QLatin1String("actEditCopy"))
                edit->copy();
            else if (name == QLatin1String("actEditPaste"))
                edit->paste();
            else if (name == QLatin1String("actEditDelete"))
                edit->textCursor().removeSelectedText();
            else if (name == QLatin1String("actEditUndo"))
                edit->undo();
            else if (name == QLatin1String("actEditSelectAll"))
                edit->selectAll();
        };
        if (auto* edit = qobject_cast<QTextEdit*>(focused)) {
            memoEdit(edit);
            return;
        }
        if (auto* edit = qobject_cast<QPlainTextEdit*>(focused)) {
            memoEdit(edit);
            return;
        }
    }
    // Reached with the focus outside the Qt text widgets, and for Redo wherever the focus is.
    // Unlike the update rule, this does not ask whether the editor is focused, so a menu command
    // still reaches the page.
    IEditOperations* ops = ActiveEditOperations();
    if (!ops)
        return;
    if (name == QLatin1String("actEditCut"))
        ops->CutToClipBoard();
    else if (name == QLatin1String("actEditCopy"))
        ops->CopyToClipboard();
    else if (name == QLatin1String("actEditPaste"))
        ops->Paste();
    else if (name == QLatin1String("actEditDelete"))
        ops->Delete();
    else if (name == QLatin1String("actEditUndo"))
        ops->Undo();
    else if (name == QLatin1String("actEditRedo"))
        ops->Redo();
    else if (name == QLatin1String("actEditSelectAll"))
        ops->SelectAll();
}

// Brings all debugger actions in line with the service in one pass. Without a service everything
// that depends on it is disabled, while toggling a breakpoint depends only on an active buffer.
void TMainDataModule::UpdateDebuggerActions()
{
    TDebuggerService* d = DebuggerService;
    Act("actDebuggerRunWOD")->setEnabled(d && d->CanRunWOD());
    Act("actDebuggerRun")->setEnabled(d && d->CanRun());
    Act("actDebuggerRunCurrFile")->setEnabled(d && d->CanRunCurrFile());
    Act("actDebuggerRunWODCurrFile")->setEnabled(d && d->CanRunWODCurrFile());
    Act("actDebuggerStepOver")->setEnabled(d && d->CanStep());
    Act("actDebuggerTraceInto")->setEnabled(d && d->CanStep());
    Act("actDebuggerRunUntilReturn")->setEnabled(d && d->CanStepOut());
    Act("actDebuggerBreakNow")->setEnabled(d && d->CanBreakNow());
    Act("actDebuggerTerminate")->setEnabled(d && d->CanTerminate());
    // Off in every debugger state, in keeping with the action's hint in the table.
    Act("actDebuggerRunToCursor")->setEnabled(false);
    Act("actDebuggerShowExecPoint")->setEnabled(d && d->State().testFlag(dsBroken));
    Act("actDebuggerToggleBreakPoint")->setEnabled(HasActiveBuffer());
    // The captions follow the active page: for a page called test.py they read Debug "test.py" and
    // Execute "test.py". With no buffer the quotes are empty, as in the table. The tooltips were
    // set separately and do not change with the text.
    const QString caption = HasActiveBuffer() ? ActiveBuffer()->Caption() : QString();
    Act("actDebuggerRunCurrFile")->setText(QStringLiteral("Debug \"%1\"").arg(caption));
    Act("actDebuggerRunWODCurrFile")->setText(QStringLiteral("Execute \"%1\"").arg(caption));
    if (d && d->DebuggerOptions()) {
        // The options decide and the check marks follow. No handler runs from here, as
        // setChecked() does not send triggered.
        Act("actDebuggerCaptureOutput")->setChecked(d->DebuggerOptions()->CaptureOutput);
        Act("actDebuggerHideWindow")->setChecked(d->DebuggerOptions()->HideWindow);
    }
}

void TMainDataModule::UpdatePythonShellActions()
{
    // Each shell action needs a current environment and a command line of its own that is not
    // empty, so the three can differ.
    TPythonEnvironment* environment = CurrentEnvironment();
    Act("actPythonShell")->setEnabled(environment && !environment->PythonShell.isEmpty());
    Act("actPythonShell2")->setEnabled(environment && !environment->PythonShell2.isEmpty());
    Act("actPythonShell3")->setEnabled(environment && !environment->PythonShell3.isEmpty());
    // Always on: without a help file the help service says so, so that F1 is never silent.
    Act("actPythonHelp")->setEnabled(true);
}

// Shows the first tool box whose class name equals aClassName and gives it the focus. When none
// matches, nothing happens and the caller is not told.
void TMainDataModule::ShowToolWindow(const char* aClassName)
{
    if (!GUIService)
        return;
    for (int i = 0; i < GUIService->ToolBoxCount(); ++i) {
        // Tool boxes of another base class give null here and are skipped.
        auto* toolBox = qobject_cast<TCustomToolBox*>(GUIService->GetToolBox(i));
        if (!toolBox || toolBox->ClassName() != QLatin1String(aClassName))
            continue;
        toolBox->SetToolBoxVisible(true);
        // isVisible() is false as long as a parent is hidden, even after the tool box itself was
        // told to show; the focus is then left where it is.
        if (toolBox->isVisible())
            toolBox->SetFocus();
        return;
    }
}

void TMainDataModule::FileOpenExecute()
{
    TPromptRequest request;
    request.Kind = pkOpenFile;
    request.Title = QStringLiteral("Open");
    request.MultiSelect = true;
    // The dialog starts beside the active file: for /work/app/main.py the folder is /work/app. A
    // relative name is resolved against the current folder of the process, and without a buffer
    // the request's own default stands.
    if (TBufferPage* buffer = ActiveBuffer())
        request.Folder = QFileInfo(buffer->FileName()).absolutePath();
    request.Filter = EditorService->DialogFilter();
    const TPromptAnswer answer = Prompt(request);
    // A cancelled dialog and an empty selection both open nothing.
    if (answer.Result == mrOk && !answer.Files.isEmpty())
        EditorService->Open(answer.Files);
}

void TMainDataModule::FileOpenProjectExecute()
{
    TPromptRequest request;
    request.Kind = pkSelectFolder;
    request.Title = QStringLiteral("Select Any Directory to Open");
    const TPromptAnswer answer = Prompt(request);
    // The chosen folder goes through the same service as files do, with a single path. Only the
    // first answer is used, as the request did not ask for several.
    if (answer.Result == mrOk && !answer.Files.isEmpty())
        EditorService->Open(answer.Files.first(), TOpenOptions());
}

void TMainDataModule::ViewWhitespaceExecute()
{
    // The action has flipped its own check; every open editor follows it.
    if (!AppOptions || !AppOptions->EditorOptions())
        return;
    TEditorOptions* options = AppOptions->EditorOptions();
    // ApplyEditorOptions() takes no argument, so the new value must be in the options before it is
    // called.
    options->CommonMemoOptions()->SetShowWhiteSpace(Act("actViewWhitespace")->isChecked());
    options->ApplyEditorOptions();
}

// Stores the mode in the common editor options and applies them, so the choice is not limited to
// the active page. The check marks are left to the action group.
void TMainDataModule::SetSelectionMode(bool aByLines)
{
    if (!AppOptions || !AppOptions->EditorOptions())
        return;
    TEditorOptions* options = AppOptions->EditorOptions();
    options->CommonMemoOptions()->SetSelectionMode(aByLines ? cesmLine : cesmNormal);
    options->ApplyEditorOptions();
}

void TMainDataModule::ZoomActiveEditor(int aDelta, bool aReset)
{
    TBufferPage* buffer = ActiveBuffer();
    if (!buffer || !buffer->Memo())
        return;
    TCoreEditorControl* memo = buffer->Memo();
    // Works in steps from the current value: at 100 a change of 10 gives 110, and a change of -10
    // from there gives 100 again. No limits are applied here; the sum goes to SetZoom() as it is.
    memo->SetZoom(aReset ? 100 : memo->Zoom() + aDelta);
}

void TMainDataModule::DebuggerTerminateExecute()
{
    // A program under the debugger and one started without it are stopped by different calls. The
    // debugger's state is tested first, and when neither flag is set nothing is stopped.
    if (DebuggerService->State().testFlag(dsRunning))
        DebuggerService->Reset();
    else if (DebuggerService->State().testFlag(dsRunningWODebugger))
        DebuggerService->KillWODProcess();
}

void TMainDataModule::ToggleBreakPointExecute()
{
    TBufferPage* buffer = ActiveBuffer();
    // The breakpoint is identified by the file name of the active page and the line of its caret,
    // so calling this twice without moving the caret addresses the same breakpoint.
    if (buffer && buffer->Memo() && DebuggerService)
        DebuggerService->BreakPoints()->Toggle(buffer->FileName(), buffer->Memo()->CaretY());
}

void TMainDataModule::PythonShellExecute(int aWhich)
{
    TPythonEnvironment* environment = CurrentEnvironment();
    if (!environment)
        return;
    // Any number other than 1 or 2 selects the third command line.
    const QString commandLine = aWhich == 1   ? environment->PythonShell
                                : aWhich == 2 ? environment->PythonShell2
                                              : environment->PythonShell3;
    QStringList command = SplitCommandLine(commandLine);
    // A command line that starts a terminal itself ("x-terminal-emulator -e python3") gets the
    // usual terminals instead, so that a desktop without that one still opens a shell.
    const QStringList terminals{QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm"),
                                SplitCommandLine(qEnvironmentVariable("TERMINAL")).value(0)};
    // The command needs more than two words, so that something is left after the terminal and "-e"
    // are cut off: "xterm -e python3 -i" becomes "python3 -i", while "xterm -e" alone stays whole.
    // The first word of TERMINAL counts as a terminal too; when the variable is unset, value(0)
    // gives an empty string instead of failing.
    if (command.size() > 2 && terminals.contains(command.first()) &&
        command.at(1) == QLatin1String("-e"))
        command = command.mid(2);
    // An empty command line is passed over in silence. The error message quotes the line as
    // configured and not the shortened command, so that the user can recognise the setting.
    if (!command.isEmpty() && !RunInTerminal(command, QString()) && GUIService)
        GUIService->ExecuteErrorDialog(
            QStringLiteral("No terminal could be started for \"%1\".").arg(commandLine));
}

void TMainDataModule::PythonHelpExecute()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors are stacked, so each one set must be taken off exactly once. The guard does
    // this on every way out, including the early return below and an exception.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    if (!HelpService)
        return;
    TBufferPage* buffer = ActiveBuffer();
    QWidget* editor = EditorService && EditorService->ActiveEditor()
                          ? EditorService->ActiveEditor()->window()
                          : nullptr;
    // The word at the cursor is looked up only while the window that holds the editor is the
    // active one. From any other window the word would have nothing to do with what the user is
    // looking at, so the general help opens.
    if (buffer && buffer->Memo() && editor && editor == QApplication::activeWindow())
        HelpService->ShowPythonHelpKeyword(buffer->Memo()->WordAtCursor());
    else
        HelpService->ShowPythonHelp();
}

void TMainDataModule::FocusGotoBar(bool aForSearch)
{
    // Null when there is no main window or when it is not a TMainForm; the action then does
    // nothing.
    auto* window = qobject_cast<TMainForm*>(IDE ? IDE->main_window() : nullptr);
    TAwesomeEdit* bar = window ? window->GotoBar() : nullptr;
    if (!bar)
        return;
    // The key may have been pressed in another window of the program, such as a floating one.
    // Keyboard focus takes effect only in the active window, so that window is activated first.
    bar->window()->activateWindow();
    bar->setFocus(Qt::ShortcutFocusReason);
    if (aForSearch) {
        // The question mark is put in as text and the cursor placed behind it without a selection,
        // so the search words typed next follow it. In the other case everything is selected, so
        // typing replaces the old text.
        bar->setText(QStringLiteral("?"));
        bar->end(false);
    } else {
        bar->selectAll();
    }
}

// Gives the actions in the table's order, or an empty list once they no longer exist.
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
    // Action names are ASCII: a name that is not finds nothing.
    const auto it = fByName.constFind(aName.toUtf8());
    // An unknown name gives null, so callers have to check. The handlers in this class use Act()
    // instead, which treats an unknown name as a programming error.
    return it == fByName.constEnd() ? nullptr : fEntries[std::size_t(*it)].Action;
}

QAction* TMainDataModule::Act(const char* aName) const
{
    // The handlers name their actions at every idle update: looked up without a copy of the
    // name.
    const auto it =
        fByName.constFind(QByteArray::fromRawData(aName, qsizetype(std::strlen(aName))));
    // The byte array above only borrows the caller's characters, so it may be used for this lookup
    // but must not be stored.
    QAction* action = it == fByName.constEnd() ? nullptr : fEntries[std::size_t(*it)].Action;
    VELMOR_ASSERT(action != nullptr);
    return action;
}

// Gives null for an action that is not in the table. The result points into fEntries and stays
// valid only as long as no entry is added, which happens in CreateActions alone.
const TMainDataModule::TEntry* TMainDataModule::EntryOf(const QAction* aAction) const
{
    const auto it = fByAction.constFind(aAction);
    return it == fByAction.constEnd() ? nullptr : &fEntries[std::size_t(*it)];
}

TMainDataModule::TEntry* TMainDataModule::EntryOf(const QAction* aAction)
{
    const auto it = fByAction.constFind(aAction);
    return it == fByAction.constEnd() ? nullptr : &fEntries[std::size_t(*it)];
}

// For an action from elsewhere this and the shortcut getters below give an empty value instead of
// failing; the setters ignore such an action.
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

void TMainDataModule::SetPrimaryShortCut(QAction* aAction, TShortCut aShortCut)
{
    if (TEntry* entry = EntryOf(aAction)) {
        // Another action holding the same shortcut is neither refused nor changed. With
        // duplicates, ActionForShortCut picks the one that comes first in the table.
        entry->PrimaryShortCut = aShortCut;
        ShowShortCuts(*entry);
    }
}

QList<TShortCut> TMainDataModule::SecondaryShortCuts(const QAction* aAction) const
{
    const TEntry* entry = EntryOf(aAction);
    return entry ? entry->SecondaryShortCuts : QList<TShortCut>();
}

void TMainDataModule::SetSecondaryShortCuts(QAction* aAction, const QList<TShortCut>& aShortCuts)
{
    if (TEntry* entry = EntryOf(aAction)) {
        // Replaces the whole list; nothing of the earlier one is kept. Entries equal to the
        // primary shortcut may be stored, and are left out only when shown.
        entry->SecondaryShortCuts = aShortCuts;
        ShowShortCuts(*entry);
    }
}

// The keys are run by DispatchKey, which lets a focused editor keep its own. The action holds
// them only for display: menus draw the first beside the caption, and in the widget context Qt
// runs them only for a focused menu or button that shows the action.
void TMainDataModule::ShowShortCuts(const TEntry& aEntry)
{
    // The primary shortcut goes in first because the first key is the one that menus and the
    // tooltip show. When there is none, the first valid secondary one takes its place.
    QList<QKeySequence> keys;
    if (aEntry.PrimaryShortCut != scNone)
        keys << ShortCutToKeySequence(aEntry.PrimaryShortCut);
    for (TShortCut shortCut : aEntry.SecondaryShortCuts)
        if (shortCut != scNone && shortCut != aEntry.PrimaryShortCut)
            keys << ShortCutToKeySequence(shortCut);
    QAction* action = aEntry.Action;
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
    action->setShortcuts(keys);
    // Built from the stored hint and not from the current tooltip, so that repeated calls do not
    // pile up keys. For the hint "New Module" and Ctrl+T this gives "New Module (Ctrl+T)".
    action->setToolTip(keys.isEmpty()
                           ? aEntry.Hint
                           : QStringLiteral("%1 (%2)").arg(
                                 aEntry.Hint, keys.first().toString(QKeySequence::NativeText)));
}

// Stores the rule once and gives each named action its position in fUpdates, so a rule shared by
// four actions runs once per tick and not four times. Positions are used because the vector may
// move its elements as it grows. An action named in a second call keeps only the later position,
// though the earlier rule still runs at each tick.
void TMainDataModule::SetUpdate(std::initializer_list<const char*> aNames,
                                std::function<void()> aUpdate)
{
    fUpdates.push_back(std::move(aUpdate));
    for (const char* name : aNames)
        EntryOf(Act(name))->Update = int(fUpdates.size()) - 1;
}

void TMainDataModule::SetExecute(const char* aName, std::function<void()> aExecute)
{
    // There is one handler per action; a second call for the same name replaces the first.
    EntryOf(Act(aName))->Execute = std::move(aExecute);
}

// Runs every rule in the order it was added.
void TMainDataModule::UpdateActions()
{
    if (!Alive())
        return;
    for (const auto& update : fUpdates)
        update();
}

void TMainDataModule::UpdateAction(QAction* aAction)
{
    // Runs just the rule that this action belongs to, which also refreshes the other actions
    // sharing it. A negative position marks an action without a rule.
    const TEntry* entry = Alive() ? EntryOf(aAction) : nullptr;
    if (entry && entry->Update >= 0)
        fUpdates[entry->Update]();
}

// Finds the action that a key should run now, or null when there is none or it may not run. It
// only refreshes and tests, and leaves the triggering to the caller, because eventFilter also
// calls it merely to claim a key.
QAction* TMainDataModule::ActionForShortCut(TShortCut aShortCut)
{
    if (!Alive() || aShortCut == scNone)
        return nullptr;
    // Searches in two rounds, so a primary shortcut anywhere in the table wins over a secondary
    // one further up. Within a round the table's order decides.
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
    // The enabled state may be as old as the last timer tick, so the rule is run before it is
    // read. If the action found turns out to be disabled, no other action with the same shortcut
    // is tried.
    UpdateAction(found->Action);
    if (found->Action->isEnabled())
        return found->Action;
    // Qt disables every invisible action; a hidden action still runs by its key when its own
    // rule allows it (trigger() only refuses an action disabled explicitly).
    if (!found->Action->isVisible() && (!found->CanRun || found->CanRun()))
        return found->Action;
    return nullptr;
}

bool TMainDataModule::KeyBelongsToFocusedEditor(QKeyEvent* aEvent) const
{
    // Only an editor memo can claim a key here; with any other widget focused, the main actions
    // come first.
    auto* memo = qobject_cast<TSyntMemo*>(QApplication::focusWidget());
    return memo && memo->OwnsKey(aEvent);
}

// Answers true when an action took the key, which makes the event filter stop the event. On false
// the key goes on to the widget as usual.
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

namespace {
// Keys typed into dialogs, menus and popups are theirs.
bool IsMainWindowKey(QObject* aReceiver)
{
    // Qt delivers a key to the window object before the focused widget, and the filter sees both.
    // Accepting widgets only keeps the first delivery from being acted on.
    auto* widget = qobject_cast<QWidget*>(aReceiver);
    if (!widget || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    // Tests what the window is not, so separate windows that are neither dialogs, popups nor
    // tooltips, such as a floating tool window, count as well.
    QWidget* window = widget->window();
    return window && !qobject_cast<QDialog*>(window) &&
           !(window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip);
}
} // namespace

bool TMainDataModule::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    // The filter is called for a great many events, so the type is checked before anything
    // costlier. Once the actions are gone, keys are passed on as well.
    const QEvent::Type type = aEvent->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !Alive())
        return QObject::eventFilter(aWatched, aEvent);
    // A key the focused control leaves goes on to its parents and is looked at again; the
    // answer is the same, and a key a main action took goes no further.
    if (!IsMainWindowKey(aWatched))
        return false;
    // Qt sends both accepted types as QKeyEvent, so the cast needs no check.
    auto* keyEvent = static_cast<QKeyEvent*>(aEvent);
    if (type == QEvent::ShortcutOverride) {
        // Keeps Qt's own shortcuts from taking a key that a main action runs; the key press
        // that follows is dispatched below.
        if (!KeyBelongsToFocusedEditor(keyEvent) &&
            ActionForShortCut(KeyEventToShortCut(*keyEvent)) != nullptr) {
            // An accepted override tells Qt to send the key as an ordinary key press instead of
            // matching it against shortcuts. Nothing is triggered yet; doing it here as well would
            // run the action twice for one key.
            aEvent->accept();
            return true;
        }
        return false;
    }
    return DispatchKey(keyEvent);
}
