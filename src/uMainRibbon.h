#pragma once
// The main window's ribbon as data: its five tabs, their groups and items, the quick-access
// buttons and the application menu, each item showing one of the main actions by name.
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QMenu;
class QToolButton;
class QWidget;
class RibbonBar;

// Finds a main action by its name ("actFileSave"); answers nullptr for an unknown name.
using TActionLookup = std::function<QAction*(const QString& aName)>;

// The ribbon and the controls of it that the main window fills and listens to.
struct TMainRibbon
{
    RibbonBar* Ribbon = nullptr;
    // The environment box of the Environment tab, and the same box again on the Home tab.
    QComboBox* cbxActiveEnv = nullptr;
    QComboBox* cbxActiveEnvHome = nullptr;
    QComboBox* cbxActiveLayout = nullptr;
    QComboBox* cbxPlugins = nullptr;
    // "Manage Python Environments" and "Reload" (plug-ins); they have no action.
    QToolButton* btnEditEnvironments = nullptr;
    QToolButton* btnReloadPlugin = nullptr;
    // Opens the external Python shell: its action is invisible, this button is not.
    QToolButton* btnOpenPythonShell = nullptr;
    // "More.." of the Edit group, with the selection modes.
    QToolButton* btnMore = nullptr;
    // The two "New Module" buttons that get the new-file drop-down.
    QToolButton* btnNewModule = nullptr;
    QToolButton* btnQuickNewModule = nullptr;
};

// Builds the main ribbon under aParent from the actions aLookup finds. The tab "Home" is
// current. Actions that have no icon get the one MainActionIconName names. Raises
// EAssertionFailed naming the action when aLookup does not know one the ribbon shows.
TMainRibbon CreateMainRibbon(QWidget* aParent, const TActionLookup& aLookup);

// Gives both "New Module" buttons the menu "New .py file", "New .html file", "New .js file",
// "New .css file"; choosing an item calls aChosen with its tag, 0 to 3 in that order.
void CreateNewFileDropDowns(const TMainRibbon& aRibbon, const std::function<void(int)>& aChosen);

// The freedesktop name of the icon of a main action ("" when it has none).
QString MainActionIconName(const QString& aActionName);
