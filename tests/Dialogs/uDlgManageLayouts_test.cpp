// The layout manager over the GUI service's real layouts and their files.
#include "Dialogs/uDlgManageLayouts.h"

#include "Services/EditorTestSupport.h"
#include "Services/uSvcGUI.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

// Each test starts with two layouts made from files plus "default layout", and a shown dialog
// listing them. Changes are checked in the list, in GUIService and on disk.
class ManageLayoutsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        QDir().mkpath(AppPaths.LayoutsFolder);
        for (const char* name : {"Wide", "Narrow"}) {
            // The files are empty; their names are what the list is checked against. The name is
            // appended directly to the folder, so LayoutsFolder must end in a separator.
            QFile f(AppPaths.LayoutsFolder + name + ".layout");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // The order matters: the files exist before the service loads them, and the service is
        // loaded before the dialog is built over it.
        GUIService->LoadSettings();
        dialog = std::make_unique<TdlgManageLayouts>();
        dialog->show();
    }
    void TearDown() override
    {
        // Destroys the dialog before the base fixture is torn down, so that it is not left alive
        // without its surroundings.
        dialog.reset();
        EditorFixture::TearDown();
    }

    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < dialog->ListBox1->count(); ++i)
            lines << dialog->ListBox1->item(i)->text();
        return lines;
    }

    void Select(const QString& aLine)
    {
        dialog->ListBox1->setFocus();
        // value(0) gives a null pointer when nothing matches, which the assertion then reports
        // together with the text looked for.
        QListWidgetItem* item = dialog->ListBox1->findItems(aLine, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr) << qPrintable(aLine);
        // Item rectangles are in viewport coordinates, so the click is sent to the viewport and
        // not to the list widget.
        QTest::mouseClick(dialog->ListBox1->viewport(), Qt::LeftButton, {},
                          dialog->ListBox1->visualItemRect(item).center());
    }

    std::unique_ptr<TdlgManageLayouts> dialog;
    TTestPrompts prompts;
};

} // namespace

TEST_F(ManageLayoutsTest, ListsEveryLayoutAndEnablesTheButtonsOnlyWithASelection)
{
    // Wide was created first but is listed second, so the order does not come from the order of
    // creation.
    EXPECT_EQ(Lines(), QStringList({"Narrow", "Wide", "default layout"}));
    EXPECT_FALSE(dialog->btnDelete->isEnabled());
    EXPECT_FALSE(dialog->JvBtnDebug->isEnabled());
    // The keyboard selects as well as the mouse.
    dialog->ListBox1->setFocus();
    // With nothing selected, one press of Down is enough to make a selection and enable both
    // buttons.
    QTest::keyClick(dialog->ListBox1, Qt::Key_Down);
    EXPECT_TRUE(dialog->btnDelete->isEnabled());
    EXPECT_TRUE(dialog->JvBtnDebug->isEnabled());
}

TEST_F(ManageLayoutsTest, TheActiveLayoutCannotBeDeleted)
{
    Select("default layout");
    prompts.Answer(mrOk);
    QTest::mouseClick(dialog->btnDelete, Qt::LeftButton);
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests().first().Text, "You can not delete active layout");
    // Two files and the default layout: the count is unchanged after the refusal.
    EXPECT_EQ(GUIService->LayoutCount(), 3);
}

TEST_F(ManageLayoutsTest, DeletingAnotherLayoutAsksFirstAndRemovesItsFileOnYes)
{
    Select("Wide");
    prompts.Answer(mrNo);
    QTest::mouseClick(dialog->btnDelete, Qt::LeftButton);
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests().first().Text, "Are you sure to delete layout 'Wide'");
    EXPECT_TRUE(QFile::exists(AppPaths.LayoutsFolder + "Wide.layout"));

    // There is no new Select here, so answering No must have left the layout selected.
    prompts.Answer(mrYes);
    QTest::mouseClick(dialog->btnDelete, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(AppPaths.LayoutsFolder + "Wide.layout"));
    EXPECT_EQ(Lines(), QStringList({"Narrow", "default layout"}));
    EXPECT_EQ(GUIService->FindLayout("Wide"), nullptr);
}

TEST_F(ManageLayoutsTest, SetAsDebugDesktopMovesTheMarkAndASecondPressRemovesIt)
{
    Select("Narrow");
    QTest::mouseClick(dialog->JvBtnDebug, Qt::LeftButton);
    // The mark is part of the line's text. Select matches whole lines, so a marked layout has to
    // be looked up with its mark.
    EXPECT_EQ(Lines(), QStringList({"Narrow <debug layout>", "Wide", "default layout"}));
    Select("Wide");
    QTest::mouseClick(dialog->JvBtnDebug, Qt::LeftButton);
    EXPECT_EQ(Lines(), QStringList({"Narrow", "Wide <debug layout>", "default layout"}));
    EXPECT_EQ(GUIService->DebugLayout(), GUIService->FindLayout("Wide"));
    // Wide is still selected although its text changed with the last press, so this press acts on
    // the layout that holds the mark and takes it off.
    QTest::mouseClick(dialog->JvBtnDebug, Qt::LeftButton);
    EXPECT_EQ(Lines(), QStringList({"Narrow", "Wide", "default layout"}));
    EXPECT_EQ(GUIService->DebugLayout(), nullptr);
}
