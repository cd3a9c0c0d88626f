/*
 * Turns constant tables of tabs, groups and items into ribbon widgets. CreateMainRibbon runs a
 * short-lived TBuilder, which walks the tables in order, resolves each action name through the
 * caller's lookup and stores the widgets that the main window needs later in a TMainRibbon.
 * Because the same action object serves a tab, the quick-access row and the application menu, its
 * icon is set on the action itself. CreateNewFileDropDowns is a second step that works on the
 * buttons the build recorded, so it has to come after CreateMainRibbon.
 */
#include "uMainRibbon.h"

#include "Platform/Exception.h"
#include "Platform/RibbonBar.h"
#include "Platform/uThemeIcons.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>

#include <vector>

namespace {

// Selects the branch of TBuilder::AddItem that makes the item. That switch has no default, so a
// kind added here puts nothing on the ribbon until it gets a case there.
enum TKind
{
    kSmall,
    kLarge,
    kHidden,           // a small button that the ribbon never shows
    kEnvironmentBox,   // the environment box, a small row
    kLayoutBox,        // the layout box
    kPluginsBox,       // the plug-ins box
    kEditEnvironments, // "Manage Python Environments"
    kReloadPlugin,     // "Reload"
    kOpenPythonShell,  // "Python Shell": the invisible action's visible stand-in
    kMore              // "More.." with the selection modes
};

struct TItemSpec
{
    TKind Kind;
    // Read for kSmall, kLarge, kHidden and kOpenPythonShell, which must name an action. The other
    // kinds leave it null, as {kMore} does, because their case creates its own control.
    const char* Action = nullptr;
};

struct TGroupSpec
{
    // Passed to AddGroup. AddItem later compares the group's object name with
    // "grpHomeEnvironment", so renaming that group means changing both places.
    const char* Name;
    const char* Caption;
    // A hidden group is still built in full, so the controls in it exist and their TMainRibbon
    // fields are set.
    bool Hidden;
    std::vector<TItemSpec> Items;
};

struct TTabSpec
{
    const char* Name;
    const char* Caption;
    // A plain char that Build widens to a QChar, so it has to be a single Latin-1 character.
    char KeyTip;
    std::vector<TGroupSpec> Groups;
};

// Help shares its key tip "E" with Environment, as the main window has always had it; repeated
// Alt+E alternates between the two.
const std::vector<TTabSpec>& Tabs()
{
    // Built on the first call and kept for the rest of the process, so references into it stay
    // valid. The order here is the order on screen, and Build relies on "tabHome" being first when
    // it selects index 0.
    static const std::vector<TTabSpec> tabs = {
        {"tabHome",
         "Home",
         'H',
         {{"grpFile",
           "File",
           false,
           {{kLarge, "actFileNewModule"},
            {kSmall, "actFileNew"},
            {kSmall, "actFileOpen"},
            {kSmall, "actFileOpenProject"}}},
          {"grpEdit",
           "Edit",
           false,
           {{kSmall, "actEditCut"},
            {kSmall, "actEditCopy"},
            {kSmall, "actEditPaste"},
            {kSmall, "actEditUndo"},
            {kSmall, "actEditRedo"},
            {kMore}}},
          {"grpSearch",
           "Search",
           false,
           {{kSmall, "actSearchFind"},
            {kSmall, "actSearchReplace"},
            {kSmall, "actSearchPrevious"},
            {kSmall, "actSearchAgain"},
            {kLarge, "actSearchFindInFiles"}}},
          {"grpHomeEnvironment", "", false, {{kEnvironmentBox}, {kSmall, "actShowOptions"}}}}},
        {"tabDebug",
         "Debug",
         'R',
         {{"grpStart",
           "Start",
           false,
           {{kLarge, "actDebuggerRun"},
            {kLarge, "actDebuggerRunWOD"},
            {kLarge, "actDebuggerTerminate"}}},
          {"grpStep",
           "Step",
           false,
           {{kSmall, "actDebuggerStepOver"},
            {kSmall, "actDebuggerTraceInto"},
            {kSmall, "actDebuggerRunUntilReturn"},
            {kSmall, "actDebuggerRunToCursor"},
            {kSmall, "actDebuggerShowExecPoint"},
            {kSmall, "actDebuggerBreakNow"}}},
          {"grpDebugToolWindows",
           "Debug Tool Windows",
           false,
           {{kSmall, "actViewDebugBreakpoints"},
            {kHidden, "actViewDebugCallStack"},
            {kSmall, "actViewDebugShell"},
            {kSmall, "actViewDebugThreads"},
            {kSmall, "actViewDebugWatches"}}},
          {"grpDebugOptions",
           "Debug Options",
           false,
           {{kSmall, "actDebuggerCaptureOutput"},
            {kSmall, "actDebuggerHideWindow"},
            {kSmall, "actDebuggerShowOptions"}}}}},
        {"tabPython",
         "Environment",
         'E',
         {{"grpPythonEnvironments",
           "Python Environments",
           false,
           {{kEnvironmentBox},
            {kEditEnvironments},
            {kLarge, "actOpenPythonShell"},
            {kOpenPythonShell, "actOpenPythonShell"},
            {kSmall, "actPythonShell"},
            {kSmall, "actPythonShell2"},
            {kSmall, "actPythonShell3"}}},
          {"grpIDEPlugins", "IDE Plugins", true, {{kPluginsBox}, {kReloadPlugin}}}}},
        {"tabView",
         "View",
         'V',
         {{"grpLayouts", "Layouts", false, {{kLayoutBox}, {kSmall, "actViewSaveLayout"}}},
          {"grpWindows",
           "Windows",
           false,
           {{kSmall, "actViewStartPage"},
            {kSmall, "actViewProjectExplorer"},
            {kSmall, "actViewOutput"},
            {kSmall, "actViewSearchResults"},
            {kSmall, "actViewTodoList"},
            {kSmall, "actViewStructure"}}},
          {"grpEditor",
           "Editor",
           false,
           {{kSmall, "actViewZoomOut"},
            {kSmall, "actViewZoom100"},
            {kSmall, "actViewZoomIn"},
            {kSmall, "actViewWhitespace"},
            {kLarge, "actViewToggleFullScreen"}}}}},
        {"tabHelp",
         "Help",
         'E',
         {{"grpHelp",
           "Help",
           false,
           {{kSmall, "actHelpBuilderHelp"},
            {kHidden, "actPythonHelp"},
            {kSmall, "actHelpDumpShortcuts"}}},
          {"grpAbout",
           "About",
           false,
           {{kLarge, "actHelpVisitHomePage"},
            {kLarge, "actHelpGotoForums"},
            {kLarge, "actShowAbout"}}}}},
    };
    return tabs;
}

// Order of the buttons. The save actions have no button on any tab, so this row and the
// application menu are where the ribbon offers them. "actFileNewModule" has to stay listed for
// btnQuickNewModule to be set.
const char* const kQuickAccess[] = {"actFileNew",        "actFileNewModule",    "actFileOpen",
                                    "actFileSave",       "actFileSaveAll",      "actDebuggerRun",
                                    "actDebuggerRunWOD", "actDebuggerTerminate"};

// nullptr stands for a separator.
const char* const kApplicationMenu[] = {"actFileNew",      "actFileOpen",   "actFileOpenProject",
                                        "actFileSave",     "actFileSaveAs", "actFileRename",
                                        "actFileSaveAll",  nullptr,         "actFileClose",
                                        "actFileCloseAll", nullptr};
// Added after the recent projects and one more separator, so these two end the menu.
const char* const kApplicationMenuFooter[] = {"actShowOptions", "actFileExit"};

// Searched from the top by MainActionIconName, so the first row for an action wins. A row matters
// only for an action that arrives without an icon of its own.
const struct
{
    const char* Action;
    const char* Icon;
} kIcons[] = {
    {"actFileNewModule", "text-x-python"},
    {"actFileNew", "document-new"},
    {"actFileOpen", "document-open"},
    {"actFileOpenProject", "folder-open"},
    {"actFileSave", "document-save"},
    {"actFileSaveAs", "document-save-as"},
    {"actFileSaveAll", "document-save-all"},
    {"actFileRename", "edit-rename"},
    {"actFileClose", "document-close"},
    {"actFileCloseAll", "window-close"},
    {"actFileExit", "application-exit"},
    {"actShowOptions", "preferences-system"},
    {"actEditCut", "edit-cut"},
    {"actEditCopy", "edit-copy"},
    {"actEditPaste", "edit-paste"},
    {"actEditUndo", "edit-undo"},
    {"actEditRedo", "edit-redo"},
    {"actSearchFind", "edit-find"},
    {"actSearchReplace", "edit-find-replace"},
    {"actSearchPrevious", "go-previous"},
    {"actSearchAgain", "go-next"},
    {"actSearchFindInFiles", "system-search"},
    {"actDebuggerRun", "debug-run"},
    {"actDebuggerRunWOD", "media-playback-start"},
    {"actDebuggerTerminate", "media-playback-stop"},
    {"actDebuggerStepOver", "debug-step-over"},
    {"actDebuggerTraceInto", "debug-step-into"},
    {"actDebuggerRunUntilReturn", "debug-step-out"},
    {"actDebuggerRunToCursor", "debug-run-cursor"},
    {"actDebuggerShowExecPoint", "go-jump"},
    {"actDebuggerBreakNow", "media-playback-pause"},
    {"actViewDebugBreakpoints", "media-record"},
    {"actViewDebugCallStack", "view-list-details"},
    {"actViewDebugShell", "utilities-terminal"},
    {"actViewDebugThreads", "view-process-tree"},
    {"actViewDebugWatches", "view-visible"},
    {"actDebuggerCaptureOutput", "document-import"},
    {"actDebuggerHideWindow", "view-hidden"},
    {"actDebuggerShowOptions", "preferences-system"},
    {"actOpenPythonShell", "utilities-terminal"},
    {"actPythonShell", "utilities-terminal"},
    {"actPythonShell2", "utilities-terminal"},
    {"actPythonShell3", "utilities-terminal"},
    {"actViewSaveLayout", "document-save"},
    {"actViewStartPage", "go-home"},
    {"actViewProjectExplorer", "folder"},
    {"actViewOutput", "text-x-generic"},
    {"actViewSearchResults", "edit-find"},
    {"actViewTodoList", "view-task"},
    {"actViewStructure", "view-list-tree"},
    {"actViewZoomOut", "zoom-out"},
    {"actViewZoom100", "zoom-original"},
    {"actViewZoomIn", "zoom-in"},
    {"actViewWhitespace", "format-text-pilcrow"},
    {"actViewToggleFullScreen", "view-fullscreen"},
    {"actHelpBuilderHelp", "help-contents"},
    {"actPythonHelp", "help-browser"},
    {"actHelpDumpShortcuts", "preferences-desktop-keyboard"},
    {"actHelpVisitHomePage", "internet-web-browser"},
    {"actHelpGotoForums", "internet-group-chat"},
    {"actShowAbout", "help-about"},
};

// Used for one build: the constructor makes the empty ribbon and Build fills it. Calling Build
// twice would add every tab again to the same ribbon.
class TBuilder
{
public:
    TBuilder(QWidget* aParent, const TActionLookup& aLookup) : fLookup(aLookup)
    {
        fResult.Ribbon = new RibbonBar(aParent);
        fResult.Ribbon->setObjectName(QStringLiteral("Ribbon"));
    }

    // Adds tabs first, then the quick-access row, then the application menu. An unknown action
    // name anywhere in the tables ends the build with the exception from Action, so no partly
    // filled TMainRibbon is returned.
    TMainRibbon Build()
    {
        for (const TTabSpec& tab : Tabs()) {
            RibbonPage* page = fResult.Ribbon->AddTab(
                QLatin1String(tab.Name), QLatin1String(tab.Caption), QChar(tab.KeyTip));
            for (const TGroupSpec& spec : tab.Groups) {
                RibbonGroup* group =
                    page->AddGroup(QLatin1String(spec.Name), QLatin1String(spec.Caption));
                for (const TItemSpec& item : spec.Items)
                    AddItem(group, item);
                // Hidden only after its items are in, which lets AddItem treat hidden and visible
                // groups alike.
                if (spec.Hidden)
                    group->hide();
            }
        }
        for (const char* name : kQuickAccess) {
            QToolButton* button = fResult.Ribbon->AddQuickAccessAction(Action(name));
            if (qstrcmp(name, "actFileNewModule") == 0)
                fResult.btnQuickNewModule = button;
        }
        QMenu* menu = fResult.Ribbon->ApplicationMenu();
        // The trailing nullptr in the table gives the separator above the recent projects. The
        // resulting order is seven file items, separator, two close items, separator, recent
        // projects, separator, footer.
        for (const char* name : kApplicationMenu) {
            if (name)
                menu->addAction(Action(name));
            else
                menu->addSeparator();
        }
        fResult.Ribbon->AddRecentItemsMenu(QStringLiteral("Recent Projects"));
        menu->addSeparator();
        for (const char* name : kApplicationMenuFooter)
            menu->addAction(Action(name));
        fResult.Ribbon->SetHelpAction(Action("actHelpBuilderHelp"));
        fResult.Ribbon->SetCurrentIndex(0);
        // Returns a copy of plain pointers. It carries no ownership, and the builder may go away
        // afterwards.
        return fResult;
    }

private:
    // The one way the builder gets at an action, so the checks here cover tabs, menus and quick
    // access alike. It never returns nullptr.
    QAction* Action(const char* aName)
    {
        const QString name = QLatin1String(aName);
        QAction* action = fLookup(name);
        if (!action)
            throw EAssertionFailed(
                QStringLiteral("The ribbon shows the action %1, which is missing").arg(name));
        // An icon the action already has is kept. Setting it before the action is handed out
        // matters for kOpenPythonShell, which copies action->icon() into a button of its own.
        if (action->icon().isNull())
            action->setIcon(ThemeIcon(MainActionIconName(name)));
        return action;
    }

    // Makes a box without a parent, so the caller has to place it with AddWidget. aLength is a
    // width in characters.
    QComboBox* NewBox(const char* aName, int aLength)
    {
        auto* box = new QComboBox;
        box->setObjectName(QLatin1String(aName));
        // Ties the width to the minimum length instead of the entries, so a long environment or
        // layout name does not stretch the ribbon when the box is filled.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(aLength);
        return box;
    }

    // Creates one item at the end of the group and records it in fResult when TMainRibbon has a
    // field for it. Should two items fill the same field, the later one would replace the earlier.
    void AddItem(RibbonGroup* aGroup, const TItemSpec& aItem)
    {
        switch (aItem.Kind) {
        case kSmall:
        case kLarge:
        case kHidden: {
            QToolButton* button = aGroup->AddAction(Action(aItem.Action),
                                                    aItem.Kind == kLarge ? RibbonGroup::isLarge
                                                                         : RibbonGroup::isSmall);
            const QString name = QLatin1String(aItem.Action);
            // The button is created like a small one and then hidden, so the lookup must know the
            // action even though nobody sees it.
            if (aItem.Kind == kHidden)
                aGroup->SetItemHidden(button, true);
            // The caption is given to this button and not to the action's text, which the
            // application menu uses for the same action.
            if (name == QLatin1String("actFileOpenProject"))
                aGroup->SetItemCaption(button, QStringLiteral("Open Dir..."));
            if (name == QLatin1String("actFileNewModule"))
                fResult.btnNewModule = button;
            if (name == QLatin1String("actViewSaveLayout")) {
                // The button is the menu's parent, so the menu is deleted with it. The two extra
                // actions appear in no table, yet the lookup must know them too.
                auto* menu = new QMenu(button);
                menu->addAction(Action("actViewSaveLayoutAs"));
                menu->addAction(Action("actViewManageLayouts"));
                RibbonBar::SetDropDown(button, menu);
            }
            break;
        }
        case kEnvironmentBox: {
            // Tells the two environment boxes apart by their group. Without a match on the Home
            // tab, both boxes would go to cbxActiveEnv, the Environment tab's box would replace
            // the first, and cbxActiveEnvHome would stay null.
            const bool home = aGroup->objectName() == QLatin1String("grpHomeEnvironment");
            QComboBox* box = NewBox(home ? "cbxActiveEnvHome" : "cbxActiveEnv", 20);
            aGroup->AddWidget(box, QStringLiteral("Active Environment:"));
            (home ? fResult.cbxActiveEnvHome : fResult.cbxActiveEnv) = box;
            break;
        }
        case kLayoutBox:
            fResult.cbxActiveLayout = NewBox("cbxActiveLayout", 16);
            aGroup->AddWidget(fResult.cbxActiveLayout, QStringLiteral("Layout:"));
            break;
        case kPluginsBox:
            fResult.cbxPlugins = NewBox("cbxPlugins", 20);
            aGroup->AddWidget(fResult.cbxPlugins, QStringLiteral("Plugins:"));
            break;
        case kEditEnvironments:
            fResult.btnEditEnvironments = aGroup->AddButton(
                QStringLiteral("btnEditEnvironments"), QStringLiteral("Manage Python Environments"),
                ThemeIcon(QStringLiteral("package-x-generic")));
            break;
        case kReloadPlugin:
            fResult.btnReloadPlugin =
                aGroup->AddButton(QStringLiteral("btnReloadPlugin"), QStringLiteral("Reload"),
                                  ThemeIcon(QStringLiteral("view-refresh")));
            break;
        case kOpenPythonShell: {
            // The action stays invisible, and so does its own button; this one shows it and runs
            // it (trigger() runs an action that is disabled only by being invisible). The main
            // window enables it.
            QAction* action = Action(aItem.Action);
            // Text and icon are copied once, here. Only the tool tip follows later changes of the
            // action, through the connection below.
            QToolButton* button =
                aGroup->AddButton(QStringLiteral("btnOpenPythonShell"), action->text(),
                                  action->icon(), RibbonGroup::isLarge);
            const auto mirror = [button, action] { button->setToolTip(action->toolTip()); };
            mirror();
            // The button is the context object, so the connection ends with it and the lambda
            // cannot run on a deleted button.
            QObject::connect(action, &QAction::changed, button, mirror);
            QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
            fResult.btnOpenPythonShell = button;
            break;
        }
        case kMore: {
            fResult.btnMore = aGroup->AddButton(QStringLiteral("btnMore"), QStringLiteral("More.."),
                                                ThemeIcon(QStringLiteral("view-more")));
            auto* menu = new QMenu(fResult.btnMore);
            menu->addAction(Action("actSelectionMode_Normal"));
            menu->addAction(Action("actSelectionMode_Line"));
            RibbonBar::SetDropDown(fResult.btnMore, menu);
            break;
        }
        }
    }

    // Only a reference, so the lookup must outlive the builder. CreateMainRibbon ensures this by
    // creating, using and dropping the builder within one expression.
    const TActionLookup& fLookup;
    TMainRibbon fResult;
};

} // namespace

TMainRibbon CreateMainRibbon(QWidget* aParent, const TActionLookup& aLookup)
{
    return TBuilder(aParent, aLookup).Build();
}

void CreateNewFileDropDowns(const TMainRibbon& aRibbon, const std::function<void(int)>& aChosen)
{
    // The position is the tag passed to aChosen, so reordering the captions changes what each
    // choice means. The loop bound of 4 has to match their number.
    const char* const captions[] = {"New .py file", "New .html file", "New .js file",
                                    "New .css file"};
    for (QToolButton* button : {aRibbon.btnNewModule, aRibbon.btnQuickNewModule}) {
        // A field stays null when its table does not list "actFileNewModule"; the other button
        // still gets its menu.
        if (!button)
            continue;
        auto* menu = new QMenu(button);
        for (int tag = 0; tag < 4; ++tag) {
            QAction* item = menu->addAction(QLatin1String(captions[tag]));
            item->setData(tag);
            // Captures aChosen and tag by value because the menu outlives this call. Choosing "New
            // .html file", at index 1, calls aChosen(1).
            QObject::connect(item, &QAction::triggered, menu, [aChosen, tag] { aChosen(tag); });
        }
        RibbonBar::SetDropDown(button, menu);
    }
}

// Compares the whole name, case included: "actEditCut" gives "edit-cut", while
// "actSelectionMode_Line" has no row and gives an empty string, which Action then passes on to
// ThemeIcon.
QString MainActionIconName(const QString& aActionName)
{
    for (const auto& entry : kIcons)
        if (aActionName == QLatin1String(entry.Action))
            return QLatin1String(entry.Icon);
    return QString();
}
