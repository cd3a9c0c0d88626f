/*
 * Drives the tabbed page view with synthetic mouse, key-style and menu gestures and checks what
 * they cause in the model, the tab bar and the services the view calls. Each test starts with
 * pages A, B and C, A active, and an emptied log, so an expected list holds just what the test's
 * own steps produced. The model's PageChanged hook and its notification handler write into that
 * one log, so comparing whole lists checks order and number together. The services are global and
 * are filled before a test and emptied after it, because their recorders point into the fixture.
 */
#include "Editor/PageMasterView.h"

#include "PageTestSupport.h"
#include "Platform/uGuardedSlot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPixmap>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The gestures reach the editor service and the shell helpers through PageMasterViewServices,
// which these tests fill with recorders. The active buffer's file name is made up from the
// active page's caption.
class PageMasterView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The size leaves room for three tabs and for the buttons beside them, so that the
        // gestures have something to hit.
        fPanel.resize(640, 300);
        fView = CreatePageMasterView(&fPanel, nullptr);
        fMaster = std::make_unique<TRecordingMaster>(fView, fLog);
        for (const char* name : {"A", "B", "C"}) {
            // The page class holds a reference to fNextName and each new page copies it, so the
            // name must be set before AddPage; changing it later renames no page.
            fNextName = name;
            fMaster->AddPage(TestPageClass(fLog, fNextName), false);
        }
        // The tab rectangles that the clicks are aimed at need a shown and laid out tab bar, hence
        // the round of events before a test begins.
        fPanel.show();
        QApplication::processEvents();
        // Drops whatever building the three pages logged.
        fLog.clear();

        TPageMasterViewServices& services = PageMasterViewServices();
        services.FocusActiveBuffer = [this] { ++fFocused; };
        // The name follows the active page at the moment of the call, so "/work/C" in a result
        // proves that C was already active when the gesture asked.
        services.ActiveBufferFileName = [this] {
            TBasePageModel* page = fMaster->ActivePage();
            return page ? "/work/" + page->Caption() : QString();
        };
        services.ShowShellContextMenu = [this](const QString& FileName, QWidget* Owner) {
            fShellMenus << FileName;
            EXPECT_EQ(Owner, fView);
        };
        services.LocateInExplorer = [this](const QString& FileName) { fLocated << FileName; };
    }

    void TearDown() override
    {
        // The service table outlives the fixture while its lambdas hold this, so it must be
        // emptied before the fixture goes.
        PageMasterViewServices() = {};
        // The master goes while the view and fLog still exist, since its handler writes into the
        // log by reference. After a test that has already reset it, this does nothing.
        fMaster.reset();
    }

    QTabBar* Bar() const { return fView->tabBar(); }
    QPoint TabCenter(int i) const { return Bar()->tabRect(i).center(); }
    // QTest's double click on a widget leaves the button down in its own record of the mouse, so
    // every later press, in this test or the next, would carry it too: release it as a user does.
    void DoubleClick(Qt::KeyboardModifiers aModifiers, int aTab)
    {
        QTest::mouseDClick(Bar(), Qt::LeftButton, aModifiers, TabCenter(aTab));
        QTest::mouseRelease(Bar(), Qt::LeftButton, aModifiers, TabCenter(aTab));
    }
    // Reads the order from the model, not from the tab bar: after A is dragged to the end the
    // result is "BCA".
    QString Order() const
    {
        QString order;
        for (int i = 0; i < fMaster->PageCount(); ++i)
            order += TRecordingMaster::NameOf(fMaster->GetPage(i));
        return order;
    }
    QString Active() const { return TRecordingMaster::NameOf(fMaster->ActivePage()); }
    // The style decides on which side of a tab the close button sits, so both sides are tried. The
    // result is null when neither side has a button.
    QAbstractButton* CloseButtonOfTab(int i) const
    {
        QWidget* button = Bar()->tabButton(i, QTabBar::RightSide);
        if (button == nullptr)
            button = Bar()->tabButton(i, QTabBar::LeftSide);
        return qobject_cast<QAbstractButton*>(button);
    }
    // Refuses through Data3, the in-out argument of dePageRequestClose: 1 keeps the page. The
    // recording handler logs its line before it calls Answer, so a refused request looks the same
    // in the log as an allowed one. A further call replaces the earlier answer.
    void RefuseClosing(bool aRefuse)
    {
        fMaster->Answer = [aRefuse](TDocumentEvent aEvent, TBasePageModel*, intptr_t& Data3) {
            if (aEvent == dePageRequestClose && aRefuse)
                Data3 = 1;
        };
    }

    // Declared first and so destroyed last: the view is its child and goes with it unless a test
    // deletes the view earlier.
    QWidget fPanel;
    TPageMasterView* fView = nullptr;
    // Shared by reference with the master and its pages, so it has to outlive fMaster, which is
    // declared after it.
    QStringList fLog;
    QString fNextName;
    std::unique_ptr<TRecordingMaster> fMaster;
    int fFocused = 0;
    QStringList fShellMenus;
    QStringList fLocated;
};

TEST_F(PageMasterView, IsTheNamedControlFillingItsPanel)
{
    EXPECT_EQ(fPanel.findChild<TPageMasterView*>("PageMasterControl"), fView);
    EXPECT_EQ(fView->geometry(), fPanel.rect());
    EXPECT_TRUE(fView->tabsClosable());
    EXPECT_TRUE(Bar()->isMovable());
    // Without a focus policy the bar cannot take the keyboard focus from the editor when a tab is
    // clicked.
    EXPECT_EQ(Bar()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Active(), "A");
}

// The hook runs before the notification, and both run once for a click. The log is not cleared
// before the second click, so its size staying at 2 shows that this click added nothing.
TEST_F(PageMasterView, ClickingATabAnnouncesItOnceAndFocusesTheEditor)
{
    QTest::mouseClick(Bar(), Qt::LeftButton, {}, TabCenter(2));
    EXPECT_EQ(fLog, QStringList({"PageChanged C", "dePageChanged C"}));
    EXPECT_EQ(Active(), "C");
    EXPECT_EQ(fFocused, 1);

    QTest::mouseClick(Bar(), Qt::LeftButton, {}, TabCenter(2));
    EXPECT_EQ(fLog.size(), 2) << "the active tab is not announced again";
}

TEST_F(PageMasterView, ATabsCloseButtonAsksOnceAndClosesThatTab)
{
    // The refused round comes first because it must leave "ABC" as it was, which gives the allowed
    // round the same tab B to close.
    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "allowed");
        fLog.clear();
        RefuseClosing(refuse);
        QAbstractButton* button = CloseButtonOfTab(1);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        if (refuse) {
            EXPECT_EQ(fLog, QStringList({"dePageRequestClose B [1]"}));
            EXPECT_EQ(Order(), "ABC");
        } else {
            // The "[1]" is the index that B has while it is being closed. A is announced although
            // it was active before as well: closing a page reports the active page afresh.
            EXPECT_EQ(fLog, QStringList({"dePageRequestClose B [1]", "dePageClosing B [1]",
                                         "PageChanged A", "dePageChanged A"}));
            EXPECT_EQ(Order(), "AC");
        }
        EXPECT_EQ(Active(), "A");
    }
}

TEST_F(PageMasterView, TheCloseButtonBesideTheTabsClosesTheActiveTab)
{
    // Activating through the index is silent, as the expected log below has no line for C becoming
    // active.
    fMaster->SetActivePageIndex(2);
    auto* button = fView->findChild<QToolButton*>("CloseButton");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(fLog, QStringList({"dePageRequestClose C [2]", "dePageClosing C [2]", "PageChanged B",
                                 "dePageChanged B"}));
    EXPECT_EQ(Order(), "AB");
}

// Qt's signal delivery cannot carry an exception: a page observer that raises behind a tab's
// signal is reported at the slot, and the gesture's caller never sees it.
TEST_F(PageMasterView, AnObserverRaisingBehindATabSignalIsReportedAtTheSlot)
{
    const struct
    {
        const char* Name;
        // The close gestures raise at the request, before the page is removed, so the third tab is
        // still there for the click in the last case.
        TDocumentEvent RaisingEvent;
        std::function<void()> Gesture;
        const char* Context;
    } cases[] = {
        {"the tab's close button", dePageRequestClose,
         [this] { QTest::mouseClick(CloseButtonOfTab(1), Qt::LeftButton); }, "closing a page"},
        {"the close button beside the tabs", dePageRequestClose,
         [this] {
             QTest::mouseClick(fView->findChild<QToolButton*>("CloseButton"), Qt::LeftButton);
         },
         "closing a page"},
        {"a click on a tab", dePageChanged,
         [this] { QTest::mouseClick(Bar(), Qt::LeftButton, {}, TabCenter(2)); },
         "changing the page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Raises for the one event of the case, so that any other notification on the way passes
        // normally.
        fMaster->Answer = [&c](TDocumentEvent aEvent, TBasePageModel*, intptr_t&) {
            if (aEvent == c.RaisingEvent)
                throw Exception("the observer failed");
        };
        QStringList reports;
        // The reporter is global and this one writes into a local list, so the previous reporter
        // is put back before the list goes out of scope.
        const TSlotExceptionReporter previous =
            SetSlotExceptionReporter([&](const QString& aContext, const QString& aMessage) {
                reports << aContext + ": " + aMessage;
            });
        EXPECT_NO_THROW(c.Gesture());
        SetSlotExceptionReporter(previous);
        EXPECT_EQ(reports, QStringList({QString(c.Context) + ": the observer failed"}));
        // The answer refers to the loop's case and must not survive it.
        fMaster->Answer = nullptr;
    }
}

// Closing C from the background leaves A active and announces it again, and it does not move the
// focus. A refused request logs one line and changes nothing else.
TEST_F(PageMasterView, AMiddleClickClosesTheTabUnderTheMouse)
{
    QTest::mouseClick(Bar(), Qt::MiddleButton, {}, TabCenter(2));
    EXPECT_EQ(fLog, QStringList({"dePageRequestClose C [2]", "dePageClosing C [2]", "PageChanged A",
                                 "dePageChanged A"}));
    EXPECT_EQ(Order(), "AB");
    EXPECT_EQ(fFocused, 0);

    RefuseClosing(true);
    fLog.clear();
    QTest::mouseClick(Bar(), Qt::MiddleButton, {}, TabCenter(1));
    EXPECT_EQ(fLog, QStringList({"dePageRequestClose B [1]"}));
    EXPECT_EQ(Order(), "AB");

    fLog.clear();
    // Ten pixels beyond the bar's right edge there is no tab, so no page is asked to close.
    QTest::mouseClick(Bar(), Qt::MiddleButton, {}, QPoint(Bar()->width() + 10, 5));
    EXPECT_TRUE(fLog.isEmpty());
    EXPECT_EQ(fFocused, 1) << "released beside the tabs, the editor takes the focus";
}

TEST_F(PageMasterView, ClosingTheLastTabLeavesAnEmptyHost)
{
    // Tab 0 is closed each time, as the remaining tabs move up: A goes and B is announced, B goes
    // and C is announced, and C leaves nothing to announce. That makes two dePageChanged lines,
    // then deAllPagesClosed with the master itself as its data.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(Bar(), Qt::MiddleButton, {}, TabCenter(0));
    EXPECT_EQ(fView->count(), 0);
    EXPECT_EQ(fLog.last(), "deAllPagesClosed host");
    EXPECT_EQ(fLog.filter("dePageChanged").size(), 2);
}

TEST_F(PageMasterView, ARightClickActivatesTheTabAndShowsItsMenu)
{
    QMenu tabMenu;
    tabMenu.addAction("Close");
    fMaster->GetPage(1)->Adaptor()->_SetPopupMenu(&tabMenu);

    QTest::mousePress(Bar(), Qt::RightButton, {}, TabCenter(1));
    // QTest sends just the mouse events to the widget, so the context menu event that a right
    // click brings is sent by hand between press and release.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, TabCenter(1),
                                Bar()->mapToGlobal(TabCenter(1)));
    QApplication::sendEvent(Bar(), &menuEvent);
    QTest::mouseRelease(Bar(), Qt::RightButton, {}, TabCenter(1));

    EXPECT_EQ(fLog, QStringList({"PageChanged B", "dePageChanged B"}));
    EXPECT_TRUE(tabMenu.isVisible());
    EXPECT_TRUE(fShellMenus.isEmpty());
    tabMenu.close();
}

TEST_F(PageMasterView, CtrlRightClickShowsTheShellMenuOfTheClickedTabsFile)
{
    QMenu tabMenu;
    // The tab has a menu of its own here, so that the test can show that Ctrl keeps it closed.
    fMaster->GetPage(2)->Adaptor()->_SetPopupMenu(&tabMenu);

    QTest::mousePress(Bar(), Qt::RightButton, Qt::ControlModifier, TabCenter(2));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, TabCenter(2),
                                Bar()->mapToGlobal(TabCenter(2)), Qt::ControlModifier);
    QApplication::sendEvent(Bar(), &menuEvent);
    QTest::mouseRelease(Bar(), Qt::RightButton, Qt::ControlModifier, TabCenter(2));

    EXPECT_EQ(fLog, QStringList({"PageChanged C", "dePageChanged C"}));
    EXPECT_EQ(fShellMenus, QStringList({"/work/C"})) << "activated first, so it is C's file";
    EXPECT_FALSE(tabMenu.isVisible());
}

TEST_F(PageMasterView, CtrlDoubleClickLocatesTheActiveFile)
{
    // Without Ctrl the same double click must locate nothing.
    DoubleClick({}, 0);
    EXPECT_TRUE(fLocated.isEmpty());
    DoubleClick(Qt::ControlModifier, 0);
    EXPECT_EQ(fLocated, QStringList({"/work/A"}));
}

TEST_F(PageMasterView, GesturesWithoutAnActiveBufferDoNothing)
{
    // Replaces the recorder for this test alone; TearDown empties the services anyway.
    PageMasterViewServices().ActiveBufferFileName = [] { return QString(); };
    QTest::mousePress(Bar(), Qt::RightButton, Qt::ControlModifier, TabCenter(0));
    QTest::mouseRelease(Bar(), Qt::RightButton, Qt::ControlModifier, TabCenter(0));
    DoubleClick(Qt::ControlModifier, 0);
    EXPECT_TRUE(fShellMenus.isEmpty());
    EXPECT_TRUE(fLocated.isEmpty());
}

TEST_F(PageMasterView, DraggingATabReordersWithoutAnnouncing)
{
    const QPoint from = TabCenter(0);
    const QPoint to = TabCenter(2);
    QTest::mousePress(Bar(), Qt::LeftButton, {}, from);
    // The bar moves tabs as the mouse passes over them, so the way is walked in ten steps, the
    // last of which lands exactly on the target.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(Bar(), from + (to - from) * step / 10);
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, to);
    // The bar may still be sliding the tab into place after the release, so the new order is
    // waited for.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Order() == "BCA"; }, 2000))
        << Order().toStdString();
    EXPECT_EQ(Active(), "A");
    EXPECT_EQ(fMaster->GetPage(2)->PageIndex(), 2);
    EXPECT_TRUE(fLog.isEmpty()) << fLog.join(", ").toStdString();

    // Dragging an inactive tab activates it once, as a click does.
    QTest::mousePress(Bar(), Qt::LeftButton, {}, TabCenter(0));
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(Bar(), TabCenter(0) + (TabCenter(1) - TabCenter(0)) * step / 10);
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, TabCenter(1));
    EXPECT_TRUE(QTest::qWaitFor([this] { return Order() == "CBA"; }, 2000))
        << Order().toStdString();
    EXPECT_EQ(fLog, QStringList({"PageChanged B", "dePageChanged B"}));
}

TEST_F(PageMasterView, ThePageListChoosesATab)
{
    auto* button = fView->findChild<QToolButton*>("PageListButton");
    ASSERT_NE(button, nullptr);
    QMenu* menu = fView->PageListMenu();
    ASSERT_EQ(button->menu(), menu);
    // Shown with popup, which returns at once; exec would block the test until the menu closed.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    QStringList captions;
    for (QAction* action : menu->actions())
        captions << action->text();
    EXPECT_EQ(captions, QStringList({"A", "B", "C"}));
    EXPECT_TRUE(menu->actions().at(0)->isChecked());

    menu->actions().at(2)->trigger();
    menu->close();
    EXPECT_EQ(fLog, QStringList({"PageChanged C", "dePageChanged C"}));
}

TEST_F(PageMasterView, TabsShowCaptionImageAndHint)
{
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // The list position is the image index: 0 is an empty icon and 1 the red one, while -1 further
    // down stands for no image.
    fView->SetImages({QIcon(), QIcon(red)});
    TBasePageModel* page = fMaster->GetPage(1);
    page->SetCaption("R&D notes.py");
    page->SetImageIndex(1);
    // The hint is set on the page's own control, and the view has to carry it over to the tab.
    page->UnderlyingControl()->setToolTip("/work/R&D notes.py");

    EXPECT_EQ(page->Caption(), "R&D notes.py");
    EXPECT_EQ(fView->tabText(1), "R&&D notes.py") << "no mnemonic is made of the &";
    EXPECT_FALSE(fView->tabIcon(1).isNull());
    EXPECT_EQ(fView->tabToolTip(1), "/work/R&D notes.py");

    page->SetImageIndex(-1);
    EXPECT_TRUE(fView->tabIcon(1).isNull());
}

TEST_F(PageMasterView, SwitchingPagesByKeyWrapsAnnouncesAndFocuses)
{
    // Going back from the first page wraps to C, and going on from C wraps to A. Each switch is
    // announced and focuses the editor once, unlike setting the active index.
    fMaster->SelectPreviousPage();
    EXPECT_EQ(Active(), "C");
    fMaster->SelectNextPage();
    EXPECT_EQ(Active(), "A");
    EXPECT_EQ(fLog, QStringList(
                        {"PageChanged C", "dePageChanged C", "PageChanged A", "dePageChanged A"}));
    EXPECT_EQ(fFocused, 2);
}

// Deleting the view empties the master's page list and cuts the page from its adaptor, but the
// page object lives on until the master is destroyed. The QPointer turns null by itself at that
// moment. None of this sends a closing notification.
TEST_F(PageMasterView, DestroyingTheWindowFirstLeavesPagesSafe)
{
    QPointer<TBasePageModel> page = fMaster->GetPage(0);
    delete fView;
    EXPECT_EQ(fMaster->PageCount(), 0);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page->Adaptor(), nullptr);
    fMaster.reset();
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(fLog.isEmpty());
}

} // namespace
