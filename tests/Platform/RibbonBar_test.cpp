// The ribbon bar on the offscreen platform: real widgets, real key and mouse events.
#include "Platform/RibbonBar.h"

#include "Platform/uThemeIcons.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <set>

namespace {

// Fixture with a shown window around a ribbon of four tabs; the first tab has one group of four
// small buttons and a large one. A new instance is built for each test, so a tab switch or a
// minimised state does not carry over to the next.
class RibbonBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        ribbon = new RibbonBar(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(ribbon);
        // The stretch below the ribbon takes the spare height, so the ribbon can shrink when
        // minimised instead of filling the 200 pixels.
        layout->addStretch(1);
        // Help shares its key tip with Environment; Debug's key tip is not in its caption.
        home = ribbon->AddTab("tabHome", "Home", 'H');
        // Indexes follow the order of adding, and the tests use them as plain numbers: Home 0,
        // Debug 1, Environment 2, Help 3. A tab inserted earlier would shift them.
        ribbon->AddTab("tabDebug", "Debug", 'R');
        ribbon->AddTab("tabPython", "Environment", 'E');
        ribbon->AddTab("tabHelp", "Help", 'E');
        group = home->AddGroup("grpEdit", "Edit");
        for (int i = 0; i < 4; ++i) {
            actions[i] = new QAction(QString("Action &%1").arg(i), window.get());
            actions[i]->setObjectName(QString("act%1").arg(i));
            buttons[i] = group->AddAction(actions[i]);
        }
        large = new QAction("Find in Files", window.get());
        largeButton = group->AddAction(large, RibbonGroup::isLarge);
        window->resize(900, 200);
        window->show();
        // Alt shortcuts are matched against the active window, so the window is activated before a
        // key is sent.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Looks the stack up by object name among the ribbon's descendants at the time of the call, so
    // the answer depends on where the stack hangs just then; it is null if the stack has been
    // moved out from under the ribbon.
    QStackedWidget* Pages() const { return ribbon->findChild<QStackedWidget*>("RibbonPages"); }
    QPoint TabCentre(int index) const { return ribbon->TabBar()->tabRect(index).center(); }

    // Owns the ribbon and the actions through Qt's parent links; the raw pointers below do not
    // delete what they point to.
    std::unique_ptr<QWidget> window;
    RibbonBar* ribbon = nullptr;
    RibbonPage* home = nullptr;
    RibbonGroup* group = nullptr;
    QAction* actions[4] = {};
    QToolButton* buttons[4] = {};
    QAction* large = nullptr;
    QToolButton* largeButton = nullptr;
};

TEST_F(RibbonBarTest, KeyTipsSelectTheirTabs)
{
    // Debug comes first, so that a switch away from the first tab is seen; H then leads back to 0,
    // and the second R proves that a key tip works more than once.
    const struct
    {
        Qt::Key key;
        int tab;
    } cases[] = {{Qt::Key_R, 1}, {Qt::Key_H, 0}, {Qt::Key_R, 1}};
    for (const auto& c : cases) {
        QTest::keyClick(window.get(), c.key, Qt::AltModifier);
        EXPECT_EQ(ribbon->CurrentIndex(), c.tab) << QTest::toString(QKeySequence(c.key));
        EXPECT_EQ(Pages()->currentIndex(), c.tab);
    }
    EXPECT_EQ(ribbon->TabBar()->tabToolTip(1), QKeySequence("Alt+R").toString());
}

TEST_F(RibbonBarTest, ASharedKeyTipAlternatesBetweenItsTabs)
{
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
        seen.push_back(ribbon->CurrentIndex());
    }
    // The set leaves open which tab comes first: 2, 3, 2 and 3, 2, 3 both pass, while 2, 2, 2
    // gives the set {2} and fails.
    EXPECT_EQ((std::set<int>{seen[0], seen[1]}), (std::set<int>{2, 3}));
    EXPECT_EQ(seen[2], seen[0]);
}

TEST_F(RibbonBarTest, ContextColoursItsTabAndGoesAway)
{
    const QColor colours[] = {QColor(0, 255, 0), QColor(255, 0, 0)};
    for (const QColor& colour : colours) {
        ribbon->SetContext(1, "Debugging..", colour);
        EXPECT_EQ(ribbon->ContextIndex(), 1);
        EXPECT_EQ(ribbon->ContextColor(), colour);
        auto* label = qobject_cast<QLabel*>(ribbon->TabBar()->tabButton(1, QTabBar::RightSide));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Debugging..");
        EXPECT_TRUE(label->isVisible());
        // The rectangle is read after the context is set, because a label placed in a tab takes
        // part in the tab's width.
        const QRect tab = ribbon->TabBar()->tabRect(1);
        const QImage image = ribbon->TabBar()->grab().toImage();
        // The colour is sampled one pixel below the top edge, midway along the tab, so the test
        // expects a coloured band there. The same row over tab 0 has to differ, which rules out
        // colouring the whole bar.
        EXPECT_EQ(QColor(image.pixel(tab.center().x(), tab.top() + 1)), colour);
        EXPECT_NE(QColor(image.pixel(ribbon->TabBar()->tabRect(0).center().x(), tab.top() + 1)),
                  colour);
    }
    // Moving the context to tab 2 without a ClearContext call has to take the label off tab 1: one
    // tab at a time carries it.
    ribbon->SetContext(2, "Executing..", QColor(0, 255, 0));
    EXPECT_EQ(ribbon->TabBar()->tabButton(1, QTabBar::RightSide), nullptr);
    ribbon->ClearContext();
    EXPECT_EQ(ribbon->ContextIndex(), -1);
    EXPECT_EQ(ribbon->TabBar()->tabButton(2, QTabBar::RightSide), nullptr);
    const QRect tab = ribbon->TabBar()->tabRect(2);
    const QImage image = ribbon->TabBar()->grab().toImage();
    EXPECT_NE(QColor(image.pixel(tab.center().x(), tab.top() + 1)), QColor(0, 255, 0));
}

TEST_F(RibbonBarTest, DoubleClickOnATabMinimisesAndRestores)
{
    const int fullHeight = ribbon->sizeHint().height();
    QSignalSpy changed(ribbon, &RibbonBar::MinimizedChanged);
    QTest::mouseDClick(ribbon->TabBar(), Qt::LeftButton, {}, TabCentre(0));
    EXPECT_FALSE(ribbon->IsPagePopupVisible());
    EXPECT_TRUE(ribbon->IsMinimized());
    EXPECT_FALSE(Pages()->isVisible());
    EXPECT_LT(ribbon->sizeHint().height(), fullHeight);
    QTest::mouseDClick(ribbon->TabBar(), Qt::LeftButton, {}, TabCentre(0));
    EXPECT_FALSE(ribbon->IsMinimized());
    EXPECT_TRUE(Pages()->isVisible());
    // One signal for the way down and one for the way back; a repeated notification for the same
    // state would raise the count.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(RibbonBarTest, DoubleClickOnTheTabOfTheOpenPopupRestores)
{
    ribbon->SetMinimized(true);
    QTest::mouseClick(ribbon->TabBar(), Qt::LeftButton, {}, TabCentre(2));
    ASSERT_TRUE(ribbon->IsPagePopupVisible());
    // The popup holds the mouse: the second click of the double click reaches it, outside.
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // The point is taken from the tab bar to the screen and from there into the popup's
    // coordinates. It falls outside the popup's rectangle, which is how a popup sees a press
    // beside it.
    const QPoint onTab = popup->mapFromGlobal(ribbon->TabBar()->mapToGlobal(TabCentre(2)));
    QTest::mouseDClick(popup, Qt::LeftButton, {}, onTab);
    EXPECT_FALSE(ribbon->IsPagePopupVisible());
    EXPECT_FALSE(ribbon->IsMinimized());
    EXPECT_TRUE(Pages()->isVisible());
    EXPECT_EQ(Pages()->currentIndex(), 2);
}

TEST_F(RibbonBarTest, APressOnAnotherTabMovesThePopupThere)
{
    ribbon->SetMinimized(true);
    QTest::mouseClick(ribbon->TabBar(), Qt::LeftButton, {}, TabCentre(0));
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::mouseClick(popup, Qt::LeftButton, {},
                      popup->mapFromGlobal(ribbon->TabBar()->mapToGlobal(TabCentre(1))));
    // The popup has to be open after the press although the press fell outside it: landing on a
    // tab switches the page, and the ribbon stays minimised.
    EXPECT_TRUE(ribbon->IsPagePopupVisible());
    EXPECT_TRUE(ribbon->IsMinimized());
    EXPECT_EQ(ribbon->CurrentIndex(), 1);
    // A press elsewhere just closes it.
    QTest::mouseClick(QApplication::activePopupWidget(), Qt::LeftButton, {}, QPoint(-5, 300));
    EXPECT_FALSE(ribbon->IsPagePopupVisible());
    EXPECT_TRUE(ribbon->IsMinimized());
}

TEST_F(RibbonBarTest, MinimiseButtonAndSetterSwitchTheState)
{
    QTest::mouseClick(ribbon->MinimizeButton(), Qt::LeftButton);
    EXPECT_TRUE(ribbon->IsMinimized());
    QTest::mouseClick(ribbon->MinimizeButton(), Qt::LeftButton);
    EXPECT_FALSE(ribbon->IsMinimized());
    ribbon->SetMinimized(true);
    EXPECT_FALSE(Pages()->isVisible());
    ribbon->SetMinimized(false);
    EXPECT_TRUE(Pages()->isVisible());
}

TEST_F(RibbonBarTest, ATabClickedWhileMinimisedShowsItsPageAsAPopup)
{
    ribbon->SetMinimized(true);
    QTest::mouseClick(ribbon->TabBar(), Qt::LeftButton, {}, TabCentre(0));
    ASSERT_TRUE(ribbon->IsPagePopupVisible());
    // isVisible() is true only when the ancestors are visible too, so a shown button means its
    // page really sits in the open popup.
    EXPECT_TRUE(buttons[0]->isVisible());
    EXPECT_TRUE(ribbon->IsMinimized());

    // Running an item of the popup closes it; the page goes back, still hidden.
    QSignalSpy triggered(actions[0], &QAction::triggered);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_FALSE(ribbon->IsPagePopupVisible());
    // The popup borrows the stack and must hand it back to the ribbon, or restoring the ribbon
    // later would have no page to show.
    EXPECT_EQ(Pages()->parentWidget(), ribbon);
    EXPECT_FALSE(Pages()->isVisible());

    // A key tip while minimised shows the page too.
    QTest::keyClick(window.get(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(ribbon->IsPagePopupVisible());
    EXPECT_EQ(ribbon->CurrentIndex(), 1);
    ribbon->SetMinimized(false);
    EXPECT_FALSE(ribbon->IsPagePopupVisible());
    EXPECT_TRUE(Pages()->isVisible());
    EXPECT_EQ(Pages()->currentIndex(), 1);
}

TEST_F(RibbonBarTest, ButtonsFollowTheirActions)
{
    QToolButton* button = buttons[1];
    QAction* action = actions[1];
    action->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    action->setEnabled(true);
    EXPECT_TRUE(button->isEnabled());
    action->setCheckable(true);
    action->setChecked(true);
    EXPECT_TRUE(button->isCheckable());
    EXPECT_TRUE(button->isChecked());
    action->setChecked(false);
    EXPECT_FALSE(button->isChecked());
    action->setText("Re&named && more");
    // A single & marks a mnemonic and is dropped, while the pair && stays, because the button
    // draws it as one ampersand: the user reads "Renamed & more".
    EXPECT_EQ(button->text(), "Renamed && more");
    // The action was unchecked above, so this click, which goes from the button to the action, has
    // to check it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(action->isChecked());
}

TEST_F(RibbonBarTest, AHiddenItemLeavesNoGap)
{
    // Small items stack three to a column; the large one has a column to itself.
    EXPECT_EQ(buttons[0]->x(), buttons[2]->x());
    EXPECT_GT(buttons[3]->x(), buttons[2]->x());
    EXPECT_GT(largeButton->x(), buttons[3]->x());
    // Three rows and 2 pixels: a row height of 22, for example, gives 68.
    EXPECT_EQ(largeButton->height(), 3 * ribbon->RowHeight() + 2);
    const QPoint first = buttons[0]->pos();

    actions[0]->setVisible(false);
    QApplication::processEvents();
    EXPECT_FALSE(buttons[0]->isVisible());
    EXPECT_EQ(buttons[1]->pos(), first);
    // With button 0 gone, buttons 1 to 3 move up one place and fill the first column, so button 3
    // changes columns.
    EXPECT_EQ(buttons[3]->x(), buttons[1]->x());

    actions[0]->setVisible(true);
    group->SetItemHidden(buttons[1], true);
    QApplication::processEvents();
    EXPECT_TRUE(buttons[0]->isVisible());
    EXPECT_FALSE(buttons[1]->isVisible());
    EXPECT_FALSE(group->IsItemShown(buttons[1]));
    EXPECT_EQ(buttons[0]->pos(), first);
}

TEST_F(RibbonBarTest, AHiddenLargeItemStillEndsTheColumnBeforeIt)
{
    RibbonGroup* shells = home->AddGroup("grpShells", "Shells");
    QAction before("Before"), hidden("Hidden"), after("After");
    hidden.setVisible(false);
    QToolButton* first = shells->AddAction(&before);
    shells->AddAction(&hidden, RibbonGroup::isLarge);
    QToolButton* last = shells->AddAction(&after);
    QApplication::processEvents();
    // If the hidden large item were simply skipped, "After" would go under "Before" in the same
    // column. A greater x with an equal y means it starts a new column at the top.
    EXPECT_GT(last->x(), first->x());
    EXPECT_EQ(last->y(), first->y());
}

TEST_F(RibbonBarTest, RecentItemsFillTheirMenuAndNameTheChoice)
{
    QMenu* recent = ribbon->AddRecentItemsMenu("Recent Projects");
    EXPECT_FALSE(recent->menuAction()->isEnabled());
    EXPECT_TRUE(ribbon->ApplicationMenu()->actions().contains(recent->menuAction()));

    const QStringList items = {"/home/u/alpha", "/home/u/beta & gamma"};
    ribbon->SetRecentItems(items);
    EXPECT_TRUE(recent->menuAction()->isEnabled());
    ASSERT_EQ(recent->actions().size(), 2);
    // Menu texts treat & as a mnemonic mark, so the path is shown with it doubled; the signal
    // below must still carry the original path.
    EXPECT_EQ(recent->actions()[1]->text(), "/home/u/beta && gamma");
    QSignalSpy chosen(ribbon, &RibbonBar::RecentItemTriggered);
    recent->actions()[1]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), items[1]);

    ribbon->SetRecentItems({"/home/u/gamma"});
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->text(), "/home/u/gamma");
    ribbon->SetRecentItems({});
    EXPECT_FALSE(recent->menuAction()->isEnabled());
}

TEST_F(RibbonBarTest, CornerWidgetSitsAfterTheLastTab)
{
    auto* edit = new QLineEdit;
    ribbon->SetCornerWidget(edit);
    QApplication::processEvents();
    const QRect last = ribbon->TabBar()->tabRect(ribbon->Count() - 1);
    // Positions are mapped to the ribbon before they are compared, since the tab bar, the edit and
    // the minimise button have their own origins.
    const int tabsRight = ribbon->TabBar()->mapTo(ribbon, last.topRight()).x();
    EXPECT_GT(edit->mapTo(ribbon, QPoint(0, 0)).x(), tabsRight);
    EXPECT_LT(edit->mapTo(ribbon, QPoint(edit->width(), 0)).x(),
              ribbon->MinimizeButton()->mapTo(ribbon, QPoint(0, 0)).x());
    EXPECT_TRUE(edit->isVisible());
}

} // namespace

namespace {

// A page of four groups, each with a large button and small ones, in a window of a given width.
class RibbonFitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        ribbon = new RibbonBar(window.get());
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the ribbon gets the window's full width, so the widths passed to
        // ResizeTo are those the ribbon has to fit in.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(ribbon);
        layout->addStretch(1);
        page = ribbon->AddTab("tabHome", "Home", 'H');
        for (const char* caption : {"File", "Edit", "Search", "Environment"}) {
            RibbonGroup* group = page->AddGroup(QString("grp") + caption, caption);
            auto* big = new QAction(DrawnIcon("edit-find"),
                                    QString("Toggle Full Screen %1").arg(caption), window.get());
            big->setObjectName(QString("actBig%1").arg(caption));
            group->AddAction(big, RibbonGroup::isLarge);
            for (int i = 0; i < 3; ++i) {
                auto* small = new QAction(DrawnIcon("go-previous"),
                                          QString("Find Previous %1").arg(i), window.get());
                small->setObjectName(QString("act%1%2").arg(caption).arg(i));
                group->AddAction(small);
            }
            groups << group;
        }
        window->show();
    }

    // Resizes the window and lets the layouts settle, from the page up to the window.
    void ResizeTo(int aWidth)
    {
        window->resize(aWidth, 200);
        // A pass handles the layout requests posted so far, and these can post new ones for a
        // parent; the wait then ends when the ribbon and the page have the heights they ask for.
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return ribbon->height() == ribbon->sizeHint().height() &&
                   page->height() == page->sizeHint().height();
        }));
    }

    // Every shown button is at least as wide as its text and icon need, and inside the page.
    void ExpectNothingCut()
    {
        for (QToolButton* button : page->findChildren<QToolButton*>()) {
            if (!button->isVisible())
                continue;
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width());
            const QRect inPage(button->mapTo(page, QPoint(0, 0)), button->size());
            EXPECT_TRUE(page->rect().contains(inPage));
        }
    }

    std::unique_ptr<QWidget> window;
    RibbonBar* ribbon = nullptr;
    RibbonPage* page = nullptr;
    QList<RibbonGroup*> groups;
};

} // namespace

// Narrower and narrower, the rightmost groups shrink first: large buttons become small in every
// group before any group collapses into one button. Nothing is ever cut.
TEST_F(RibbonFitTest, GroupsShrinkFromTheRightAndNeverCutALabel)
{
    ResizeTo(4000);
    int full = 0;
    for (RibbonGroup* group : groups) {
        EXPECT_EQ(group->Reduction(), RibbonGroup::rdFull);
        full += group->width();
    }
    // The narrowest page that holds every group collapsed.
    ResizeTo(100);
    const int narrowest = page->sizeHint().width();
    std::vector<RibbonGroup::TReduction> previous(groups.size(), RibbonGroup::rdFull);
    // Steps of 40 pixels: with full at 1000 and narrowest at 300 the sweep would visit 1000, 960
    // and so on down to 320.
    for (int width = full; width >= narrowest; width -= 40) {
        SCOPED_TRACE(width);
        ResizeTo(width);
        ExpectNothingCut();
        bool anyCollapsed = false;
        for (qsizetype i = 0; i < groups.size(); ++i) {
            // The comparisons below rely on TReduction growing from rdFull to rdCollapsed.
            const RibbonGroup::TReduction now = groups[i]->Reduction();
            // Only ever further as the page narrows, and never more than a group to its right.
            EXPECT_GE(now, previous[i]);
            if (i + 1 < groups.size()) {
                EXPECT_LE(now, groups[i + 1]->Reduction());
            }
            anyCollapsed = anyCollapsed || now == RibbonGroup::rdCollapsed;
            previous[i] = now;
        }
        // Once one group is collapsed, none may still be at full size, whichever group it is.
        if (anyCollapsed) {
            for (RibbonGroup* group : groups)
                EXPECT_NE(group->Reduction(), RibbonGroup::rdFull);
        }
    }
    // The leftmost group is the last to shrink, so when it is collapsed the others are too. The
    // last width of the sweep is less than 40 pixels above the narrowest.
    EXPECT_EQ(groups.first()->Reduction(), RibbonGroup::rdCollapsed);
    // Wide again, every group is whole again.
    ResizeTo(4000);
    for (RibbonGroup* group : groups)
        EXPECT_EQ(group->Reduction(), RibbonGroup::rdFull);
    ExpectNothingCut();
}

// A collapsed group is one button named after it; its popup holds the group's buttons at full
// size, and running one of them closes the popup.
TEST_F(RibbonFitTest, ACollapsedGroupOpensItsButtonsInAPopup)
{
    ResizeTo(250);
    RibbonGroup* search = groups[2];
    ASSERT_EQ(search->Reduction(), RibbonGroup::rdCollapsed);
    QToolButton* button = search->CollapsedButton();
    ASSERT_TRUE(button->isVisible());
    EXPECT_TRUE(button->text().startsWith("Search"));
    EXPECT_FALSE(button->icon().isNull());
    auto* big = window->findChild<QAction*>("actBigSearch");
    // The button has the same object name as its action; the type given to findChild tells the two
    // apart.
    auto* bigButton = search->findChild<QToolButton*>("actBigSearch");
    ASSERT_NE(bigButton, nullptr);
    EXPECT_FALSE(bigButton->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->CollapsedPopup()->isVisible(); }));
    ASSERT_TRUE(bigButton->isVisible());
    EXPECT_EQ(bigButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_GE(bigButton->width(), bigButton->sizeHint().width());
    QSignalSpy triggered(big, &QAction::triggered);
    QTest::mouseClick(bigButton, Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_FALSE(search->CollapsedPopup()->isVisible());

    // Wide again, the group shows its own buttons again.
    ResizeTo(4000);
    EXPECT_TRUE(bigButton->isVisible());
    EXPECT_FALSE(button->isVisible());
}
