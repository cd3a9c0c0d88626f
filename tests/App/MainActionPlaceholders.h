/*
 * Builds a fixed table of QActions in its constructor and then only hands them out by object name,
 * so that a ribbon can be made and drawn without the real action list. One QObject inside the
 * class owns the actions and a hash finds them, so the pointers it gives out live as long as the
 * object itself. Callers ask by name directly, or pass on the function from Lookup, as the ribbon
 * demo does with CreateMainRibbon. A name outside the table gives a null pointer.
 */
#pragma once
// Stand-ins for the main actions, which are not built yet: plain QActions with the main action
// list's names, captions and check behaviour, and nothing behind them.
#include <QAction>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class TMainActionPlaceholders
{
public:
    TMainActionPlaceholders()
    {
        const struct
        {
            const char* name;
            const char* caption;
        } actions[] = {
            {"actFileNewModule", "New Module"},
            {"actFileNew", "&New..."},
            {"actFileSave", "&Save"},
            {"actFileSaveAs", "Save &As..."},
            {"actFileOpen", "&Open..."},
            {"actFileSaveAll", "Sa&ve All"},
            {"actFileClose", "&Close"},
            {"actFileCloseAll", "C&lose All"},
            {"actFileExit", "E&xit"},
            {"actFileRename", "&Rename/Move File..."},
            {"actFileOpenProject", "Open Project (or Any Directory)..."},
            {"actEditUndo", "&Undo"},
            {"actEditCut", "Cu&t"},
            {"actEditCopy", "&Copy"},
            {"actEditPaste", "Paste"},
            {"actEditRedo", "&Redo"},
            {"actSelectionMode_Normal", "Selection Mode Normal"},
            {"actSelectionMode_Line", "Selection Mode Line"},
            {"actSearchPrevious", "Find &Previous"},
            {"actSearchFindInFiles", "F&ind in Files..."},
            {"actSearchFind", "&Find..."},
            {"actSearchAgain", "Find Ne&xt"},
            {"actSearchReplace", "&Replace..."},
            {"actViewProjectExplorer", "View Project Explorer"},
            {"actViewWhitespace", "Show &Whitespace"},
            {"actViewSaveLayoutAs", "Save This Layout As..."},
            {"actViewOutput", "View Output Pane"},
            {"actViewSaveLayout", "Save This Layout"},
            {"actViewSearchResults", "View Search Results"},
            {"actViewStructure", "View Structure toolbox"},
            {"actViewTodoList", "View To-do List"},
            {"actViewDebugBreakpoints", "Breakpoints"},
            {"actViewDebugWatches", "Watches"},
            {"actViewDebugCallStack", "Call Stack"},
            {"actViewDebugThreads", "Threads"},
            {"actViewDebugShell", "Debug Shell"},
            {"actViewManageLayouts", "Manage Layouts..."},
            {"actViewStartPage", "Start Page"},
            {"actOpenPythonShell", "Python Shell"},
            {"actViewZoomIn", "Zoom In"},
            {"actViewZoomOut", "Zoom Out"},
            {"actViewZoom100", "Zoom 1:1"},
            {"actViewToggleFullScreen", "Toggle FullScreen"},
            {"actDebuggerCaptureOutput", "Capture Output"},
            {"actDebuggerRunWOD", "&Execute Without Debugger"},
            {"actDebuggerRun", "&Debug"},
            {"actDebuggerTerminate", "Terminate"},
            {"actDebuggerStepOver", "Step Over"},
            {"actDebuggerTraceInto", "Step Into"},
            {"actDebuggerRunUntilReturn", "Run Until Return"},
            {"actDebuggerBreakNow", "Break Now"},
            {"actDebuggerShowExecPoint", "Show Execution Point"},
            {"actDebuggerRunToCursor", "Run To Cursor"},
            {"actDebuggerShowOptions", "Debugger Options.."},
            {"actDebuggerHideWindow", "Hide Window"},
            {"actPythonShell3", "Custom Python Shell (3)..."},
            {"actShowOptions", "&Options..."},
            {"actPythonShell", "Custom Python Shell (1)..."},
            {"actPythonShell2", "Custom Python Shell (2)..."},
            {"actPythonHelp", "&Python Help.."},
            {"actHelpBuilderHelp", "&Help.."},
            {"actShowAbout", "&About.."},
            {"actHelpDumpShortcuts", "Dump Shortcut List"},
            {"actHelpVisitHomePage", "Visit Home Page.."},
            {"actHelpGotoForums", "Visit Forums.."},
        };
        // The captions keep their "&" marks, which Qt turns into underlined access keys in menus
        // and buttons.
        for (const auto& a : actions) {
            auto* action = new QAction(QString::fromUtf8(a.caption), &fOwner);
            action->setObjectName(QString::fromUtf8(a.name));
            // The hash is keyed by the object name. A name entered twice in the table would leave
            // just the later action to be found, while the earlier one stayed alive under fOwner.
            fActions.insert(action->objectName(), action);
        }
        // The hash's own operator[] adds a null entry for a missing key, so a name listed here
        // must also be in the table above, or the call goes through a null pointer. The same holds
        // for the loop after this one.
        for (const char* name :
             {"actDebuggerCaptureOutput", "actDebuggerHideWindow", "actViewWhitespace"})
            fActions[name]->setCheckable(true);
        for (const char* name : {"actViewDebugThreads", "actOpenPythonShell"})
            fActions[name]->setVisible(false);
    }

    QAction* Find(const QString& aName) const { return fActions.value(aName); }
    QAction* operator[](const char* aName) const
    {
        return fActions.value(QString::fromUtf8(aName));
    }
    auto Lookup() const
    {
        // The function holds this object's address, so it may be called only while the object
        // lives.
        return [this](const QString& aName) { return Find(aName); };
    }

private:
    // Parent of the actions, which it deletes with itself. As a QObject it also makes the class
    // impossible to copy, so two objects cannot share the same actions.
    QObject fOwner;
    // Borrowed pointers: the hash does not free them.
    QHash<QString, QAction*> fActions;
};
