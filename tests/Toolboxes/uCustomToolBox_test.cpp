/*
 * Checks a dockable tool window inside a live main window: its actions and shortcuts, closing and
 * reopening its panel, taking the focus, and renaming. The fixture docks two such windows as tabs
 * at the bottom, puts a line edit in the centre to play the editor, and waits for the window to
 * become active. Most tests then send a key or call a method and read the outcome from the dock
 * panel, the tab bar or the focus widget; the first one works on a tool box that has no panel at
 * all.
 */
#include "Toolboxes/uCustomToolBox.h"

#include "Editor/CoreEditorAdapter.h"
#include "Toolboxes/uTbxOutput.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A tool window with a text box, docked the way the GUI service docks tool windows.
class ToolBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fWindow.setCentralWidget(fEditor = new QLineEdit);
        fWindow.resize(800, 600);
        fToolBox = Dock(new TCustomToolBox, QStringLiteral("TCustomToolBox_dxPanel"));
        fBox = new QLineEdit(fToolBox);
        (new QVBoxLayout(fToolBox))->addWidget(fBox);
        fOther = Dock(new TCustomToolBox, QStringLiteral("Other_dxPanel"));
        // Stacks both panels into one tab group, which FrontTab and the test of the panel's place
        // rely on.
        fWindow.tabifyDockWidget(fToolBox->DockPanel(), fOther->DockPanel());
        fWindow.show();
        // Key events and hasFocus() depend on an active window; if it does not become active, the
        // fatal assertion below keeps the test body from running.
        QApplication::setActiveWindow(&fWindow);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fWindow));
    }

    // The panel belongs to fWindow and setWidget reparents the tool box to the panel, so the
    // returned pointer needs no delete. The name doubles as the title, which is the text FrontTab
    // reads.
    TCustomToolBox* Dock(TCustomToolBox* toolBox, const QString& name)
    {
        auto* panel = new QDockWidget(&fWindow);
        panel->setObjectName(name);
        panel->setWindowTitle(name);
        panel->setWidget(toolBox);
        fWindow.addDockWidget(Qt::BottomDockWidgetArea, panel);
        return toolBox;
    }

    // The title of the front tab of the panels' tab group.
    QString FrontTab() const
    {
        // Only a bar with at least two tabs counts as the group; without one the empty result
        // matches neither panel.
        for (QTabBar* bar : fWindow.findChildren<QTabBar*>())
            if (bar->count() > 1)
                return bar->tabText(bar->currentIndex());
        return QString();
    }

    QMainWindow fWindow;
    QLineEdit* fEditor = nullptr;
    TCustomToolBox* fToolBox = nullptr;
    TCustomToolBox* fOther = nullptr;
    QLineEdit* fBox = nullptr;
};

} // namespace

TEST_F(ToolBoxTest, HasTheCommonActionsWithTheirShortcuts)
{
    TCustomToolBox toolBox;
    EXPECT_EQ(toolBox.ToolBoxCaption(), QStringLiteral("Custom Toolbox"));
    EXPECT_EQ(toolBox.actCloseToolbox->text(), QStringLiteral("Close"));
    EXPECT_EQ(toolBox.actCloseToolbox->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Escape));
    EXPECT_EQ(toolBox.actFocusEditor->text(), QStringLiteral("Go to Editor"));
    EXPECT_EQ(toolBox.actFocusEditor->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(toolBox.DockPanel(), nullptr);
    toolBox.SetToolBoxVisible(false); // no panel yet: nothing to do
}

TEST_F(ToolBoxTest, ShiftEscHidesThePanelAndShowingBringsItBackInItsPlace)
{
    fBox->setFocus();
    ASSERT_TRUE(fBox->hasFocus());
    // The key goes to the text box inside, so the shortcut has to act from a child of the tool
    // window.
    QTest::keyClick(fBox, Qt::Key_Escape, Qt::ShiftModifier);
    QDockWidget* panel = fToolBox->DockPanel();
    EXPECT_TRUE(panel->isHidden());
    // The form itself stays visible: it is the panel that was closed.
    EXPECT_TRUE(fToolBox->ToolBoxVisible());

    fToolBox->SetToolBoxVisible(true);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(fWindow.dockWidgetArea(panel), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(fWindow.tabifiedDockWidgets(panel).contains(fOther->DockPanel()));
}

TEST_F(ToolBoxTest, EscWithNoDocumentOpenDoesNothing)
{
    fBox->setFocus();
    QTest::keyClick(fBox, Qt::Key_Escape);
    EXPECT_FALSE(fToolBox->DockPanel()->isHidden());
    EXPECT_TRUE(fBox->hasFocus());
}

TEST_F(ToolBoxTest, KeysOutsideTheToolWindowAreNotItsOwn)
{
    fEditor->setFocus();
    QTest::keyClick(fEditor, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_FALSE(fToolBox->DockPanel()->isHidden());
}

TEST_F(ToolBoxTest, SetFocusFocusesTheFormAndBringsItsPanelToTheFront)
{
    // Puts the other tab in front first, so that the change seen later comes from SetFocus.
    fOther->DockPanel()->raise();
    QApplication::processEvents();
    ASSERT_EQ(FrontTab(), QStringLiteral("Other_dxPanel"));
    fToolBox->SetFocus();
    QApplication::processEvents();
    EXPECT_EQ(FrontTab(), QStringLiteral("TCustomToolBox_dxPanel"));
    EXPECT_TRUE(fToolBox->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == fToolBox);
}

TEST_F(ToolBoxTest, ChangingTheCaptionRenamesThePanel)
{
    fToolBox->SetToolBoxCaption(QStringLiteral("Renamed"));
    EXPECT_EQ(fToolBox->windowTitle(), QStringLiteral("Renamed"));
    EXPECT_EQ(fToolBox->DockPanel()->windowTitle(), QStringLiteral("Renamed"));
}

TEST_F(ToolBoxTest, ShiftEscInTheOutputConsoleHidesTheOutputPanel)
{
    auto* output = new TtbxOutput;
    Dock(output, QStringLiteral("TtbxOutput_dxPanel"));
    QApplication::processEvents();
    output->Memo()->setFocus();
    ASSERT_TRUE(output->Memo()->hasFocus());
    QTest::keyClick(output->Memo(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(output->DockPanel()->isHidden());
}
