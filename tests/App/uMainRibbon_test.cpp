// The main ribbon's layout. The main action list is not built yet: the actions are placeholders
// (MainActionPlaceholders.h) with the list's names, captions, check and visible flags.
#include "MainActionPlaceholders.h"
#include "Platform/Exception.h"
#include "Platform/RibbonBar.h"
#include "uMainRibbon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <set>
#include <vector>

namespace {

// An item by the action it shows, else by its own name.
QString ItemName(QWidget* aItem)
{
    if (auto* button = qobject_cast<QToolButton*>(aItem))
        if (button->defaultAction())
            return button->defaultAction()->objectName();
    // Items without a default action, such as combo boxes, go by their object name. A trailing
    // "_row" is cut so that the expected lists can use the bare name: "cbxPlugins_row" would give
    // "cbxPlugins". The 4 is the length of that suffix.
    QString name = aItem->objectName();
    if (name.endsWith("_row"))
        name.chop(4);
    return name;
}

// Flattens a menu into one comparable list. Separators are tested first and become "-". An action
// that opens a submenu is listed by its caption, as with "Recent Projects", and the rest by object
// name.
QStringList ActionNames(const QList<QAction*>& aActions)
{
    QStringList names;
    for (QAction* a : aActions)
        names << (a->isSeparator() ? QString("-") : a->menu() ? a->text() : a->objectName());
    return names;
}

// An icon can be non-null and still draw nothing, so this renders it and looks for one pixel that
// is not fully transparent. The loops use the image's own size because a pixmap may come back
// smaller than asked; an empty one has no pixels and gives false.
bool PaintsSomething(const QIcon& aIcon)
{
    const QImage image = aIcon.pixmap(32, 32).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

struct TGroup
{
    QString Caption;
    // An item that is both would read "*-name", because the test below prepends "-" before "*".
    QStringList Items; // a leading "*" marks a large button, "-" one that is never shown
};

struct TTab
{
    QString Name;
    QString Caption;
    QChar KeyTip;
    std::vector<TGroup> Groups;
};

// The expected layout, compared by position, so the order of tabs, groups and items matters as
// much as their names. Two tabs carry the key tip 'E' on purpose; KeyTipsSwitchTabsAndHelpSharesE
// relies on it. The last group of the first tab has an empty caption.
const std::vector<TTab> kExpected = {
    {"tabHome",
     "Home",
     'H',
     {{"File", {"*actFileNewModule", "actFileNew", "actFileOpen", "actFileOpenProject"}},
      {"Edit",
       {"actEditCut", "actEditCopy", "actEditPaste", "actEditUndo", "actEditRedo", "btnMore"}},
      {"Search",
       {"actSearchFind", "actSearchReplace", "actSearchPrevious", "actSearchAgain",
        "*actSearchFindInFiles"}},
      {"", {"cbxActiveEnvHome", "actShowOptions"}}}},
    {"tabDebug",
     "Debug",
     'R',
     {{"Start", {"*actDebuggerRun", "*actDebuggerRunWOD", "*actDebuggerTerminate"}},
      {"Step",
       {"actDebuggerStepOver", "actDebuggerTraceInto", "actDebuggerRunUntilReturn",
        "actDebuggerRunToCursor", "actDebuggerShowExecPoint", "actDebuggerBreakNow"}},
      {"Debug Tool Windows",
       {"actViewDebugBreakpoints", "-actViewDebugCallStack", "actViewDebugShell",
        "actViewDebugThreads", "actViewDebugWatches"}},
      {"Debug Options",
       {"actDebuggerCaptureOutput", "actDebuggerHideWindow", "actDebuggerShowOptions"}}}},
    {"tabPython",
     "Environment",
     'E',
     {{"Python Environments",
       {"cbxActiveEnv", "btnEditEnvironments", "*actOpenPythonShell", "*btnOpenPythonShell",
        "actPythonShell", "actPythonShell2", "actPythonShell3"}},
      {"IDE Plugins", {"cbxPlugins", "btnReloadPlugin"}}}},
    {"tabView",
     "View",
     'V',
     {{"Layouts", {"cbxActiveLayout", "actViewSaveLayout"}},
      {"Windows",
       {"actViewStartPage", "actViewProjectExplorer", "actViewOutput", "actViewSearchResults",
        "actViewTodoList", "actViewStructure"}},
      {"Editor",
       {"actViewZoomOut", "actViewZoom100", "actViewZoomIn", "actViewWhitespace",
        "*actViewToggleFullScreen"}}}},
    {"tabHelp",
     "Help",
     'E',
     {{"Help", {"actHelpBuilderHelp", "-actPythonHelp", "actHelpDumpShortcuts"}},
      {"About", {"*actHelpVisitHomePage", "*actHelpGotoForums", "*actShowAbout"}}}},
};

// Builds a fresh ribbon in a shown window for each test, so a test may change actions or switch
// tabs without affecting the next one.
class MainRibbon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        ribbon = CreateMainRibbon(window.get(), actions.Lookup());
        window->resize(1200, 200);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Key clicks in the tests are sent to this window, and Qt matches shortcuts against the
        // active window. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Declared before the window so that it is destroyed after it: the buttons refer to these
    // actions until the widgets are gone.
    TMainActionPlaceholders actions;
    std::unique_ptr<QWidget> window;
    TMainRibbon ribbon;
};

TEST_F(MainRibbon, TabsGroupsAndItemsComeInOrder)
{
    RibbonBar* bar = ribbon.Ribbon;
    // Fatal on a mismatch, because the loop indexes kExpected by the ribbon's own count and would
    // run past its end if the ribbon had more tabs.
    ASSERT_EQ(bar->Count(), int(kExpected.size()));
    EXPECT_EQ(bar->CurrentIndex(), 0);
    for (int t = 0; t < bar->Count(); ++t) {
        const TTab& tab = kExpected[t];
        RibbonPage* page = bar->Page(t);
        SCOPED_TRACE(tab.Name.toStdString());
        EXPECT_EQ(page->objectName(), tab.Name);
        EXPECT_EQ(page->Caption(), tab.Caption);
        EXPECT_EQ(page->KeyTip(), tab.KeyTip);
        // The tab bar's text may carry '&' mnemonic marks, so they are dropped before the
        // comparison with the plain caption.
        EXPECT_EQ(bar->TabBar()->tabText(t).remove('&'), tab.Caption);
        ASSERT_EQ(page->Groups().size(), qsizetype(tab.Groups.size()));
        for (size_t g = 0; g < tab.Groups.size(); ++g) {
            RibbonGroup* group = page->Groups()[g];
            EXPECT_EQ(group->Caption(), tab.Groups[g].Caption);
            QStringList names;
            for (QWidget* item : group->Items()) {
                QString name = ItemName(item);
                // Items of invisible actions are not shown either, but that is the action's say.
                const QAction* action = actions.Find(name);
                // The "-" marks an item the ribbon itself hides. "actViewDebugThreads" belongs to
                // an invisible action and so stays unmarked in kExpected, while "actPythonHelp"
                // has a visible action and gets "-actPythonHelp". An item with no action of its
                // name is judged by IsItemShown alone.
                if (!group->IsItemShown(item) && (!action || action->isVisible()))
                    name.prepend('-');
                if (group->ItemSize(item) == RibbonGroup::isLarge)
                    name.prepend('*');
                names << name;
            }
            EXPECT_EQ(names, tab.Groups[g].Items) << group->Caption().toStdString();
        }
    }
}

TEST_F(MainRibbon, ButtonsAreNamedAndCaptionedAsTheirActions)
{
    // Counted so that the test cannot pass by finding no action buttons at all.
    int buttons = 0;
    for (int t = 0; t < ribbon.Ribbon->Count(); ++t)
        for (RibbonGroup* group : ribbon.Ribbon->Page(t)->Groups())
            for (QWidget* item : group->Items()) {
                auto* button = qobject_cast<QToolButton*>(item);
                if (!button || !button->defaultAction())
                    continue;
                ++buttons;
                QAction* action = button->defaultAction();
                EXPECT_EQ(button->objectName(), action->objectName());
                // Compares pointers: the button must show the very action from the list, not
                // another one with the same name.
                EXPECT_EQ(actions.Find(action->objectName()), action);
                // The one button whose caption is expected to differ from its action's icon text.
                if (action->objectName() == "actFileOpenProject")
                    EXPECT_EQ(button->text(), "Open Dir...");
                else
                    EXPECT_EQ(button->text().replace('\n', ' '), action->iconText())
                        << action->objectName().toStdString();
            }
    EXPECT_GT(buttons, 0);
}

TEST_F(MainRibbon, HiddenGroupsAndItemsDoNotShow)
{
    const auto* plugins = ribbon.Ribbon->findChild<RibbonGroup*>("grpIDEPlugins");
    ASSERT_NE(plugins, nullptr);
    // isHidden() is used rather than isVisible() because widgets on tabs that are not current are
    // invisible anyway, which would prove nothing.
    EXPECT_TRUE(plugins->isHidden());
    // The form hides these items; the list hides the last two actions.
    for (const char* name :
         {"actViewDebugCallStack", "actPythonHelp", "actViewDebugThreads", "actOpenPythonShell"}) {
        const auto buttons = ribbon.Ribbon->findChildren<QToolButton*>(name);
        ASSERT_EQ(buttons.size(), 1) << name;
        EXPECT_TRUE(buttons[0]->isHidden()) << name;
    }
    // This button was hidden through its action, so showing the action must bring it back without
    // rebuilding the ribbon.
    actions["actOpenPythonShell"]->setVisible(true);
    EXPECT_FALSE(ribbon.Ribbon->findChild<QToolButton*>("actOpenPythonShell")->isHidden());
}

TEST_F(MainRibbon, KeyTipsSwitchTabsAndHelpSharesE)
{
    // Home comes last because it is the current tab at the start: pressing its key first would
    // pass even if the key did nothing.
    const struct
    {
        Qt::Key key;
        const char* tab;
    } cases[] = {{Qt::Key_R, "tabDebug"}, {Qt::Key_V, "tabView"}, {Qt::Key_H, "tabHome"}};
    for (const auto& c : cases) {
        QTest::keyClick(window.get(), c.key, Qt::AltModifier);
        EXPECT_EQ(ribbon.Ribbon->Page(ribbon.Ribbon->CurrentIndex())->objectName(), c.tab);
    }
    // Two presses of the shared key must reach two different tabs. A set is used because either
    // may come first; landing twice on the same tab would leave one element and fail.
    std::set<QString> seen;
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
        seen.insert(ribbon.Ribbon->Page(ribbon.Ribbon->CurrentIndex())->objectName());
    }
    EXPECT_EQ(seen, (std::set<QString>{"tabPython", "tabHelp"}));
}

TEST_F(MainRibbon, QuickAccessAndApplicationMenuHoldTheirActions)
{
    QStringList quick;
    for (QToolButton* b : ribbon.Ribbon->QuickAccessButtons())
        quick << b->defaultAction()->objectName();
    EXPECT_EQ(quick, QStringList({"actFileNew", "actFileNewModule", "actFileOpen", "actFileSave",
                                  "actFileSaveAll", "actDebuggerRun", "actDebuggerRunWOD",
                                  "actDebuggerTerminate"}));
    EXPECT_EQ(ActionNames(ribbon.Ribbon->ApplicationMenu()->actions()),
              QStringList({"actFileNew", "actFileOpen", "actFileOpenProject", "actFileSave",
                           "actFileSaveAs", "actFileRename", "actFileSaveAll", "-", "actFileClose",
                           "actFileCloseAll", "-", "Recent Projects", "-", "actShowOptions",
                           "actFileExit"}));
    ribbon.Ribbon->SetRecentItems({"/home/u/alpha"});
    // The spy has to be connected before the entry is triggered, or the signal would be missed.
    // Its argument must be the full path passed to SetRecentItems.
    QSignalSpy chosen(ribbon.Ribbon, &RibbonBar::RecentItemTriggered);
    auto* recent = ribbon.Ribbon->findChild<QMenu*>("RibbonRecentItemsMenu");
    ASSERT_NE(recent, nullptr);
    recent->actions().value(0)->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "/home/u/alpha");
    EXPECT_EQ(ribbon.Ribbon->HelpButton()->defaultAction(), actions["actHelpBuilderHelp"]);
}

TEST_F(MainRibbon, DropDownsOfferTheirActions)
{
    ASSERT_NE(ribbon.btnMore->menu(), nullptr);
    EXPECT_EQ(ribbon.btnMore->text(), "More..");
    EXPECT_EQ(ActionNames(ribbon.btnMore->menu()->actions()),
              QStringList({"actSelectionMode_Normal", "actSelectionMode_Line"}));
    auto* saveLayout = ribbon.Ribbon->findChild<QToolButton*>("actViewSaveLayout");
    ASSERT_NE(saveLayout->menu(), nullptr);
    // In this mode the button's main part runs its own action and the arrow beside it opens the
    // menu.
    EXPECT_EQ(saveLayout->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(ActionNames(saveLayout->menu()->actions()),
              QStringList({"actViewSaveLayoutAs", "actViewManageLayouts"}));

    std::vector<int> tags;
    // The callback holds tags by reference and runs later, when a menu entry is triggered, so tags
    // has to be in scope until then.
    CreateNewFileDropDowns(ribbon, [&tags](int aTag) { tags.push_back(aTag); });
    for (QToolButton* button : {ribbon.btnNewModule, ribbon.btnQuickNewModule}) {
        ASSERT_NE(button->menu(), nullptr);
        // Attaching the menu must not replace what a plain click on the button does.
        EXPECT_EQ(button->defaultAction(), actions["actFileNewModule"]);
        QStringList captions;
        for (QAction* a : button->menu()->actions())
            captions << a->text();
        EXPECT_EQ(captions,
                  QStringList({"New .py file", "New .html file", "New .js file", "New .css file"}));
        // Index 2 is "New .js file", and its tag is expected to be 2 as well. Triggering it once
        // per button yields {2, 2}, which shows that both menus report to the same callback.
        button->menu()->actions()[2]->trigger();
    }
    EXPECT_EQ(tags, (std::vector<int>{2, 2}));
}

TEST_F(MainRibbon, EveryItemHasAnIconThatPaints)
{
    QList<QToolButton*> buttons = ribbon.Ribbon->QuickAccessButtons();
    buttons << ribbon.Ribbon->ApplicationButton() << ribbon.Ribbon->HelpButton()
            << ribbon.Ribbon->MinimizeButton();
    // Hidden items are included, since Items() lists them too. Combo boxes and other items that
    // are not tool buttons fall out at the cast.
    for (int t = 0; t < ribbon.Ribbon->Count(); ++t)
        for (RibbonGroup* group : ribbon.Ribbon->Page(t)->Groups())
            for (QWidget* item : group->Items())
                if (auto* button = qobject_cast<QToolButton*>(item))
                    buttons << button;
    for (QAction* a : ribbon.Ribbon->ApplicationMenu()->actions()) {
        // Separators and submenu entries are left out of the icon check.
        if (!a->isSeparator() && !a->menu()) {
            EXPECT_TRUE(PaintsSomething(a->icon())) << a->objectName().toStdString();
        }
    }
    for (QToolButton* button : buttons) {
        EXPECT_FALSE(button->icon().isNull()) << ItemName(button).toStdString();
        EXPECT_TRUE(PaintsSomething(button->icon())) << ItemName(button).toStdString();
    }
}

TEST_F(MainRibbon, AMissingActionIsNamed)
{
    // Behaves like the complete list except for one name, for which it answers null.
    auto lookup = [this](const QString& aName) {
        return aName == "actViewZoom100" ? nullptr : actions.Find(aName);
    };
    // A separate parent, because the fixture has already built a full ribbon in its own window.
    // Children attached to it before the exception are deleted with it.
    QWidget parent;
    try {
        CreateMainRibbon(&parent, lookup);
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        // The message must name the missing action, so that a gap in the list can be traced from
        // the error alone.
        EXPECT_TRUE(e.Message().contains("actViewZoom100")) << e.what();
    }
}

} // namespace
