// The options dialog and its plain pages over the real settings: the page tree, the remembered
// page, refusals when leaving a page and at OK, what OK writes and how it reaches open editors,
// and Cancel leaving every settings file as it was.
#include "OptionsTestSupport.h"

#include "Debugger/uSvcDebugger.h"
#include "Dialogs/uFrameOpt_Debugger.h"
#include "Dialogs/uFrameOpt_Editor.h"
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Services/EditorForm.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "uMainRibbon.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

namespace {

// Adds two readers for the dialog's state to the shared fixture: the captions at the top of the
// tree, and the ID of the page now shown.
class OptionsDialog : public OptionsFixture
{
protected:
    QStringList TopLevelCaptions() const
    {
        QStringList captions;
        for (int i = 0; i < dialog->tvCategories->topLevelItemCount(); ++i)
            captions << dialog->tvCategories->topLevelItem(i)->text(0);
        return captions;
    }
    QString ShownPage() const
    {
        // Gives an empty string when no page is shown, so that a comparison fails instead of
        // following a null pointer.
        return dialog->CurFrame() ? dialog->CurFrame()->GetIDName() : QString();
    }
};

} // namespace

TEST_F(OptionsDialog, BuildsTheTreeFromThePagesIdsAndOpensOnTheEditorPage)
{
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Options");
    // The captions come from the page IDs: "/Editor/Display" is not listed here but becomes the
    // child "Display" of "Editor".
    EXPECT_EQ(TopLevelCaptions(),
              QStringList({"Debugger", "Editor", "Keymapping", "Plugins", "Python Environments",
                           "Shell Integration", "To-do List"}));
    QTreeWidgetItem* editor = dialog->tvCategories->topLevelItem(1);
    ASSERT_EQ(editor->childCount(), 2);
    EXPECT_EQ(editor->child(0)->text(0), "Display");
    EXPECT_EQ(editor->child(1)->text(0), "Themes");
    EXPECT_TRUE(editor->isExpanded());
    EXPECT_EQ(ShownPage(), "/Editor");
    EXPECT_EQ(dialog->JvGradCap->text(), "Editor");
    EXPECT_EQ(dialog->tvCategories->currentItem(), editor);
    // Only what was shown is built and loaded.
    EXPECT_EQ(dialog->VisitedFrames().size(), 1);
    // Page hands out a page without showing it, so it can be asked whether its controls exist yet.
    EXPECT_FALSE(dialog->Page<TFrameOpt_Debugger>()->ControlsBuilt());
    EXPECT_TRUE(dialog->Button2->isDefault());
}

TEST_F(OptionsDialog, FindsPagesIgnoringCaseAndRefusesUnknownIds)
{
    Open();
    dialog->FocusPage("/editor/display");
    EXPECT_EQ(ShownPage(), "/Editor/Display");
    // The remembered ID is the page's own spelling and not the lower-case text passed in.
    EXPECT_EQ(LastOptionPageID, "/Editor/Display");
    // Leaves the Editor branch first, so that finding "Themes" does not depend on already being
    // beside it.
    dialog->FocusPage("/Debugger");
    // A first segment is found at any depth.
    dialog->FocusPage("Themes");
    EXPECT_EQ(ShownPage(), "/Editor/Themes");
    EXPECT_EQ(dialog->JvGradCap->text(), "Themes");
    try {
        // Must throw; if it returned, FAIL on the next line would end the test.
        dialog->FocusPage("/Editor/Colours");
        FAIL() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "There is no option page named \"/Editor/Colours\"!");
    }
    // An unknown ID leaves the page that was shown before in place.
    EXPECT_EQ(ShownPage(), "/Editor/Themes");
    // Execute makes its own dialog, so the one from the fixture is removed first. That way the
    // null check on the modal widget speaks of Execute alone.
    dialog.reset();
    // From Execute the refusal comes after the dialog has gone, without showing it.
    EXPECT_THROW(TdlgOptions::Execute("/Nowhere"), Exception);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(OptionsDialog, RemembersTheLastPageForTheNextDialogOfTheRun)
{
    Open();
    ClickTree(dialog.get(), "Debugger");
    EXPECT_EQ(ShownPage(), "/Debugger");
    // The dialog is cancelled and not accepted: the page is remembered either way.
    dialog->reject();
    Open();
    EXPECT_EQ(ShownPage(), "/Debugger");
    // The second dialog goes straight to the remembered page; it does not load the Editor page on
    // the way.
    EXPECT_EQ(dialog->VisitedFrames().size(), 1);
}

// Every whole-number field, given what will not do: each refusal names the field, the page stays
// shown with the tree and header naming it, OK keeps the dialog open, and Cancel afterwards
// leaves the settings folder byte for byte as it was.
TEST_F(OptionsDialog, RefusesBadNumbersNamingTheFieldAndCancelWritesNothing)
{
    // Taken before the dialog exists, so that anything written by opening it, moving between pages
    // or cancelling would show up as a difference.
    const QByteArray before = SettingsFingerprint();
    Open();
    // The dialog opens on the Editor page, so its fields are already there. The other two pages
    // must be shown once, because their controls are built when first needed.
    auto* editor = dialog->Page<TFrameOpt_Editor>();
    auto* display = Show<TFrameOpt_Display>("/Editor/Display");
    auto* debugger = Show<TFrameOpt_Debugger>("/Debugger");
    struct
    {
        QString Page;
        QString Caption;
        QLineEdit* Field;
        QString Name;
        int Maximum;
    } fields[] = {{"/Editor", "Editor", editor->spinTabWidth, "Tab width", 100},
                  {"/Editor", "Editor", editor->spinBlockSize, "Block indent width", 100},
                  {"/Editor/Display", "Display", display->spinMargin, "Right margin", 1000},
                  {"/Debugger", "Debugger", debugger->editPort, "Port number", 65500}};
    // In the port field, which takes digits alone, "-1" becomes "1", "1e3" becomes "13" and "abc"
    // becomes empty.
    const QStringList badTexts = {"", "-1", "0", "99999999999", "1e3", "abc"};
    for (const auto& field : fields) {
        for (const QString& bad : badTexts) {
            SCOPED_TRACE((field.Name + " = \"" + bad + "\"").toStdString());
            dialog->FocusPage(field.Page);
            // Read before the bad text goes in, so the field can be put back at the end of the
            // pass.
            const QString good = field.Field->text();
            Retype(field.Field, bad);
            const QString typed = field.Field->text();
            if (field.Field == debugger->editPort) {
                // Only digits go into the port field.
                QString digits = bad;
                digits.remove(QRegularExpression("[^0-9]"));
                EXPECT_EQ(typed, digits);
            } else {
                EXPECT_EQ(typed, bad);
            }
            // What to expect is worked out from the text the field really holds, which for the
            // port can differ from what was typed.
            const int value = IntFieldValue(typed);
            // A text that filtering made valid, such as "13" in the port field, causes no refusal.
            // The field is restored and the next text tried.
            if (value >= 1 && value <= field.Maximum) {
                Retype(field.Field, good);
                continue;
            }
            // A value of -1 calls for the integer message. Other values outside the range call for
            // the limits: 0 for the tab width gives "Tab width must be in range 1 - 100".
            const QString expected =
                value == -1
                    ? field.Name + " must be an integer!"
                    : QString("%1 must be in range 1 - %2").arg(field.Name).arg(field.Maximum);
            // Created anew in each pass, so the counts of one and two below start from zero.
            TTestPrompts prompts;
            prompts.Answer(mrOk);
            // Tries to leave the page. The refusal has to keep the page, the header, the tree's
            // current item and the remembered ID together, which the next checks go through in
            // turn.
            ClickTree(dialog.get(), "Plugins");
            ASSERT_EQ(prompts.Requests().size(), 1);
            EXPECT_EQ(prompts.Requests()[0].Title, "Error");
            EXPECT_EQ(prompts.Requests()[0].Text, expected);
            EXPECT_EQ(ShownPage(), field.Page);
            EXPECT_EQ(dialog->JvGradCap->text(), field.Caption);
            EXPECT_EQ(dialog->tvCategories->currentItem()->text(0), field.Caption);
            EXPECT_EQ(LastOptionPageID, field.Page);
            // OK checks the page again and asks a second time, so it needs an answer of its own.
            prompts.Answer(mrOk);
            dialog->accept();
            EXPECT_TRUE(dialog->isVisible()) << "OK closed the dialog";
            EXPECT_EQ(prompts.Requests().size(), 2);
            // The page cannot be left with a bad value in it, so without this the next FocusPage
            // to another page would be refused too.
            Retype(field.Field, good);
        }
    }
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(SettingsFingerprint(), before);
}

TEST_F(OptionsDialog, TabWidthFontAndSwitchesReachEveryOpenEditorAtOK)
{
    TBufferPage* first = OpenFile("a.py", "def f():\n\treturn 1\n");
    TBufferPage* second = OpenFile("b.py", "x = 1\n");
    ASSERT_TRUE(first && second);
    Open();
    auto* editor = dialog->Page<TFrameOpt_Editor>();
    Retype(editor->spinTabWidth, "8");
    editor->cbTrimTrailingSpaces->setFocus();
    // Space toggles the box. Trimming is expected to be off at the end, so it has to be on at the
    // start.
    QTest::keyClick(editor->cbTrimTrailingSpaces, Qt::Key_Space);
    auto* display = Show<TFrameOpt_Display>("/Editor/Display");
    // Another installed font than the one in use, chosen in the selector.
    const QString font = [&] {
        // Takes the first installed family that is not in use and that the selector also offers;
        // findText gives -1 for a name it does not have.
        for (const QString& family : QFontDatabase::families())
            if (family != SettingsEditorOptions().DefaultFontName() &&
                display->AdvOfficeFontSelector1->findText(family) >= 0)
                return family;
        return QString();
    }();
    // A machine with no second usable font fails here, before the later checks could succeed with
    // an unchanged font.
    ASSERT_FALSE(font.isEmpty());
    display->AdvOfficeFontSelector1->setFocus();
    display->AdvOfficeFontSelector1->setCurrentIndex(
        display->AdvOfficeFontSelector1->findText(font));
    // The sample follows at once; the real editors wait for OK.
    EXPECT_EQ(display->Sample()->TheOptions().DefaultFontName(), font);
    // The open editor must still have its old font at this point; together with the check after OK
    // this shows when the change is applied.
    EXPECT_NE(first->Memo()->TheOptions().DefaultFontName(), font);
    Retype(display->spinMargin, "100");
    EXPECT_EQ(display->Sample()->TheOptions().RightEdge(), 100);

    QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // Both editors were opened before the dialog and only one of them can be active, so the
    // options must reach the others as well.
    for (TBufferPage* buffer : {first, second}) {
        EXPECT_EQ(buffer->Memo()->tabWidth(), 8);
        EXPECT_EQ(buffer->Memo()->TheOptions().DefaultFontName(), font);
        EXPECT_EQ(buffer->Memo()->TheOptions().RightEdge(), 100);
    }
    // The settings are compared as stored text, which covers the key names along with the values.
    EXPECT_EQ(SettingsValue("editor.memooptions", "TabWidth"), "8");
    EXPECT_EQ(SettingsValue("editor.memooptions", "DefaultFont"), font);
    EXPECT_EQ(SettingsValue("editor.memooptions", "RightEdge"), "100");
    EXPECT_FALSE(SettingsEditorOptions().TrimTrailingSpaces());
}

TEST_F(OptionsDialog, CancelLeavesOpenEditorsAsTheyWere)
{
    TBufferPage* buffer = OpenFile("a.py", "x = 1\n");
    // Read and not assumed, so the test holds whatever tab width the settings start with.
    const int width = buffer->Memo()->tabWidth();
    Open();
    Retype(dialog->Page<TFrameOpt_Editor>()->spinTabWidth, "13");
    auto* display = Show<TFrameOpt_Display>("/Editor/Display");
    Retype(display->spinMargin, "33");
    dialog->reject();
    EXPECT_EQ(buffer->Memo()->tabWidth(), width);
    // The margin typed was 33; the editor keeps the 80 it had before.
    EXPECT_EQ(buffer->Memo()->TheOptions().RightEdge(), 80);
    // The settings in memory are checked too, because an editor opened later would take its tab
    // width from them.
    EXPECT_EQ(SettingsEditorOptions().TabWidth(), width);
}

TEST_F(OptionsDialog, DebuggerPageStoresItsOptionsAndNeverBreaksOnlyWhenChosen)
{
    TDebuggerOptions* options = DebuggerService->DebuggerOptions();
    // Sets known starting values on the live options before the page loads them.
    options->ExcHandlerAction = ehaAlways;
    options->BeforeDebugAction = bdaDoNothing;
    Open("/Debugger");
    auto* page = dialog->Page<TFrameOpt_Debugger>();
    EXPECT_FALSE(page->grpDebugTooltips->isVisible());
    EXPECT_TRUE(page->ExcHandlingButtons->button(0)->isChecked());
    // A letter is not accepted into the port field, so the stored number is still shown.
    QTest::keyClicks(page->editPort, "x");
    EXPECT_EQ(page->editPort->text(), QString::number(options->Port));
    // The highest port the page accepts.
    Retype(page->editPort, "65500");
    page->BeforeDebugButtons->button(2)->setFocus();
    // Space on the focused button chooses the third entry, which comes back as bdaFlush.
    QTest::keyClick(page->BeforeDebugButtons->button(2), Qt::Key_Space);
    page->cbAutoScroll->setFocus();
    QTest::keyClick(page->cbAutoScroll, Qt::Key_Space);
    dialog->accept();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(options->Port, 65500);
    // The exception buttons were not touched, yet ehaAlways does not come back. Button 0 was
    // checked for it, and on saving that button gives ehaOnlyUnhandled.
    EXPECT_EQ(options->ExcHandlerAction, ehaOnlyUnhandled);
    EXPECT_EQ(options->BeforeDebugAction, bdaFlush);
    EXPECT_FALSE(options->AutoScrollOutput);
    EXPECT_EQ(SettingsValue("General", "debugger.Port"), "65500");
}

// Each way in opens the dialog modally on its own page.
TEST_F(OptionsDialog, EveryEntryPointOpensTheDialogOnItsPage)
{
    // The ribbon looks its actions up by name, so the module has to be there before the ribbon is
    // created.
    form->CreateRibbon([this](const QString& aName) { return module->Action(aName); });
    // The last way in goes through the active editor's menu and needs an open file.
    TBufferPage* buffer = OpenFile("a.py", "x = 1\n");
    ASSERT_TRUE(buffer);
    // The general command has no page of its own and opens on the remembered one, so that page is
    // set to one none of the other ways leads to.
    LastOptionPageID = "/Plugins";
    QStringList shown;
    const auto openAndClose = [&shown](const std::function<void()>& aTrigger) {
        // Queued first, because aTrigger does not return while the dialog is open. The timer notes
        // the page and closes the dialog, which lets aTrigger finish.
        QTimer::singleShot(0, [&shown] {
            auto* options = qobject_cast<TdlgOptions*>(QApplication::activeModalWidget());
            if (!options) {
                // Adds an entry even when no dialog came up, so the later entries keep their
                // places in the list.
                shown << "<none>";
                return;
            }
            shown << options->CurFrame()->GetIDName();
            options->reject();
        });
        aTrigger();
    };
    // Has to be the first: each of the other ways shows its own page and so changes the remembered
    // one.
    openAndClose([this] { module->Action("actShowOptions")->trigger(); });
    openAndClose([this] { module->Action("actDebuggerShowOptions")->trigger(); });
    openAndClose([this] { form->Ribbon().btnEditEnvironments->click(); });
    openAndClose(
        [] { EditorService->ActiveEditor()->findChild<QAction*>("pmiEditorOptions")->trigger(); });
    EXPECT_EQ(shown, QStringList({"/Plugins", "/Debugger", "/Python Environments", "/Editor"}));
    EXPECT_TRUE(form->Ribbon().btnEditEnvironments->isEnabled());
}
