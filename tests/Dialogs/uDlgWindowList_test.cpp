// The window service and its list dialog over the real main window, editor windows and tool
// windows: what is listed, in which order, and what activating an entry shows.
#include "Dialogs/uDlgWindowList.h"

#include "Services/EditorTestSupport.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcWindows.h"

#include <QDockWidget>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

class WindowListTest : public EditorFixture
{
protected:
    // The tool windows' forms by caption.
    QWidget* ToolBox(const QString& aCaption) const
    {
        for (int i = 0; i < GUIService->ToolBoxCount(); ++i)
            if (GUIService->GetToolBox(i)->windowTitle() == aCaption)
                return GUIService->GetToolBox(i);
        return nullptr;
    }

    // Hides every tool window, then shows the ones named.
    void ShowOnly(const QStringList& aCaptions)
    {
        for (int i = 0; i < GUIService->ToolBoxCount(); ++i) {
            QWidget* form = GUIService->GetToolBox(i);
            form->setVisible(aCaptions.contains(form->windowTitle()));
        }
    }

    QStringList Listed()
    {
        TdlgWindowList dialog;
        QStringList names;
        for (int i = 0; i < dialog.List->count(); ++i)
            names << dialog.List->item(i)->text();
        return names;
    }
};

} // namespace

TEST_F(WindowListTest, TheMainWindowComesFirstThenTheEditorWindowThenVisibleToolWindowsInOrder)
{
    ShowOnly({"Structure", "Output"});
    // The GUI service's order, not the order asked for.
    int output = -1, structure = -1;
    for (int i = 0; i < GUIService->ToolBoxCount(); ++i) {
        if (GUIService->GetToolBox(i)->windowTitle() == "Output")
            output = i;
        if (GUIService->GetToolBox(i)->windowTitle() == "Structure")
            structure = i;
    }
    ASSERT_GE(output, 0);
    ASSERT_GE(structure, 0);
    const QStringList tools = output < structure ? QStringList{"Output", "Structure"}
                                                 : QStringList{"Structure", "Output"};
    EXPECT_EQ(Listed(), QStringList{form->windowTitle()} + tools);

    OpenFile("a.py");
    EXPECT_EQ(Listed(), QStringList({form->windowTitle(), "Editor"}) + tools);
}

TEST_F(WindowListTest, ADoubleClickOnAnEntryChoosesItAndRunActivatesIt)
{
    ShowOnly({"Output"});
    QWidget* output = ToolBox("Output");
    ASSERT_NE(output, nullptr);
    // A tool window whose panel was closed while its form stayed visible is listed, and
    // activating it shows the panel again.
    auto* panel = qobject_cast<QDockWidget*>(output->parentWidget());
    ASSERT_NE(panel, nullptr);
    panel->hide();
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TdlgWindowList*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->List->count(), 2);
        // A failure must not leave the dialog waiting for a click.
        const auto closeLeftOver = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        QListWidgetItem* item = dialog->List->item(1);
        dialog->List->doItemsLayout();
        const QRect rect = dialog->List->visualItemRect(item);
        QTest::mouseClick(dialog->List->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(item->isSelected());
        QTest::mouseDClick(dialog->List->viewport(), Qt::LeftButton, {}, rect.center());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    });
    TdlgWindowList::Run();
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(WindowListTest, CancelActivatesNothing)
{
    ShowOnly({"Output"});
    auto* panel = qobject_cast<QDockWidget*>(ToolBox("Output")->parentWidget());
    panel->hide();
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TdlgWindowList*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        const auto closeLeftOver = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        dialog->List->setCurrentRow(1);
        QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
    });
    TdlgWindowList::Run();
    EXPECT_FALSE(panel->isVisible());
}
