// The breakpoint properties dialog over a real breakpoint: what it shows, what OK stores, and a
// hit count that will not do, typed into the real controls.
#include "Dialogs/dlgBreakpointProps.h"

#include "Debugger/uBreakPoints.h"
#include "Services/EditorTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Drives the dialog with key presses and mouse clicks and checks what reaches the breakpoint
// behind it. SetUp fills a breakpoint, hands it over with SetBreak and copies it into the controls
// with LoadGUI; a test then calls Show, edits, clicks a button and reads the breakpoint back,
// often as the one string Fields makes. A test that changes the breakpoint directly has to call
// LoadGUI again before it looks at the controls.
class BreakpointPropsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // SetUp writes no prog.py: the dialog gets just the path and the line, and shows them as
        // the path followed by " : 12".
        brk = std::make_unique<TBreakpoint>(dir.filePath("prog.py"), 12);
        brk->Condition = "x > 1";
        brk->HitcountToBreak = 3;
        brk->CanExecStatement = true;
        brk->ExecStatement = "print(x)\nprint(y)";
        // Different from HitcountToBreak, so that mixing up the two counts would show.
        brk->RuntimeHitCount = 7;
        dialog = std::make_unique<TdlgBreakpointProps>();
        dialog->SetBreak(brk.get());
        dialog->LoadGUI();
    }
    void TearDown() override
    {
        // The dialog holds a plain pointer to brk. It goes here, while brk lives on until the
        // fixture object itself is destroyed.
        dialog.reset();
        EditorFixture::TearDown();
    }

    // Shows the dialog without blocking, as exec would.
    void Show()
    {
        dialog->show();
        QApplication::processEvents();
    }

    // Space on the focused check box, as the user toggles it.
    static void Toggle(QCheckBox* aBox)
    {
        aBox->setFocus();
        QTest::keyClick(aBox, Qt::Key_Space);
    }

    // Delete on the full selection empties the field before typing, so an empty aText leaves it
    // blank instead of untouched.
    static void Retype(QLineEdit* aEdit, const QString& aText)
    {
        aEdit->setFocus();
        aEdit->selectAll();
        QTest::keyClick(aEdit, Qt::Key_Delete);
        QTest::keyClicks(aEdit, aText);
    }

    // The breakpoint's editable fields in one line, for comparing before and after.
    QString Fields() const
    {
        // The flags come out as 0 or 1. Each arg call also searches the text already filled in, so
        // a condition must not contain a marker such as %3.
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(brk->Enabled)
            .arg(brk->Condition)
            .arg(brk->HitcountToBreak)
            .arg(brk->CanExecStatement)
            .arg(brk->ExecStatement);
    }

    std::unique_ptr<TBreakpoint> brk;
    std::unique_ptr<TdlgBreakpointProps> dialog;
};

} // namespace

TEST_F(BreakpointPropsTest, ShowsTheBreakpointsFieldsAndWhereItIs)
{
    Show();
    EXPECT_EQ(dialog->windowTitle(), "Breakpoint Properties");
    EXPECT_EQ(dialog->edFileLine->text(), dir.filePath("prog.py") + " : 12");
    EXPECT_TRUE(dialog->edFileLine->isReadOnly());
    EXPECT_EQ(dialog->lblHitCount->text(), "Current hit count: 7");
    EXPECT_TRUE(dialog->cbEnabled->isChecked());
    EXPECT_EQ(dialog->edCondition->text(), "x > 1");
    EXPECT_EQ(dialog->edHitCount->text(), "3");
    EXPECT_TRUE(dialog->cbExecStatement->isChecked());
    EXPECT_EQ(dialog->memStatement->toPlainText(), "print(x)\nprint(y)");
    EXPECT_EQ(dialog->cbEnabled->text(), "&Enabled");
    EXPECT_EQ(dialog->cbExecStatement->text(), "Execute code:");
    EXPECT_TRUE(dialog->OKButton->isDefault());
}

TEST_F(BreakpointPropsTest, OKStoresEveryFieldAndCancelStoresNothing)
{
    Show();
    Retype(dialog->edCondition, "y == 2");
    Retype(dialog->edHitCount, "5");
    // Unticking this does not discard the statement: the line typed below is still stored, next to
    // a 0 for CanExecStatement.
    Toggle(dialog->cbExecStatement);
    dialog->memStatement->setFocus();
    // Return and the new text have to go in after the last line, wherever the cursor was.
    dialog->memStatement->moveCursor(QTextCursor::End);
    QTest::keyClick(dialog->memStatement, Qt::Key_Return);
    QTest::keyClicks(dialog->memStatement, "z = 1");
    // Toggled last, because unticking it disables the condition and hit count edits, which then
    // take no keys.
    Toggle(dialog->cbEnabled);
    QTest::mouseClick(dialog->OKButton, Qt::LeftButton);

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Fields(), "0|y == 2|5|0|print(x)\nprint(y)\nz = 1");
    // Where it is and how often it was hit are not the dialog's to change.
    EXPECT_EQ(brk->LineNo, 12);
    EXPECT_EQ(brk->RuntimeHitCount, 7);

    dialog->LoadGUI();
    Show();
    // Taken after the OK round, so Cancel is compared with the values just stored, not with those
    // from SetUp.
    const QString stored = Fields();
    Retype(dialog->edCondition, "changed");
    Toggle(dialog->cbEnabled);
    QTest::mouseClick(dialog->CancelButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Fields(), stored);
}

TEST_F(BreakpointPropsTest, AHitCountThatWillNotDoKeepsTheDialogOpenAndTheBreakpointUnchanged)
{
    // The first four fail as integers; 99999999999 is all digits but does not fit in 32 bits. -2
    // does parse and is refused for its range, hence the other message.
    const struct
    {
        const char* HitCount;
        const char* Message;
    } cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"1.5", "'1.5' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"99999999999", "'99999999999' is not a valid integer value"},
        {"-2", "'-2' is not a valid hit count: it must be 0 or more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.HitCount);
        dialog->LoadGUI();
        Show();
        const QString before = Fields();
        // The fields stored before the hit count change too: none of them may be stored.
        Retype(dialog->edCondition, "changed");
        Retype(dialog->edHitCount, c.HitCount);
        Toggle(dialog->cbEnabled);
        TTestPrompts prompts;
        // Queued before the click, since the error comes up while the click is still being
        // handled.
        prompts.Answer(mrOk);
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);

        ASSERT_EQ(prompts.Requests().size(), 1);
        EXPECT_EQ(prompts.Requests().first().Title, "Error");
        EXPECT_EQ(prompts.Requests().first().Text, c.Message);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(Fields(), before);

        // Put right, the same dialog stores everything.
        Toggle(dialog->cbEnabled);
        // Typed only once Enabled is ticked again, as the edit takes no keys while it is off.
        Retype(dialog->edHitCount, "4");
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(brk->Condition, "changed");
        EXPECT_EQ(brk->HitcountToBreak, 4);
        // Back to the fixture's breakpoint for the next case.
        brk->Condition = "x > 1";
        // Just these two need restoring: Enabled was toggled twice and the statement was not
        // touched.
        brk->HitcountToBreak = 3;
    }
}

TEST_F(BreakpointPropsTest, EnabledSwitchesTheConditionAndHitCountEdits)
{
    brk->Enabled = false;
    dialog->LoadGUI();
    Show();
    EXPECT_FALSE(dialog->edCondition->isEnabled());
    EXPECT_FALSE(dialog->edHitCount->isEnabled());
    // The statement does not follow Enabled and stays editable.
    EXPECT_TRUE(dialog->memStatement->isEnabled());
    Toggle(dialog->cbEnabled);
    EXPECT_TRUE(dialog->edCondition->isEnabled());
    EXPECT_TRUE(dialog->edHitCount->isEnabled());
    Toggle(dialog->cbEnabled);
    EXPECT_FALSE(dialog->edCondition->isEnabled());
    EXPECT_FALSE(dialog->edHitCount->isEnabled());
}

TEST_F(BreakpointPropsTest, OpensWithTheAskedControlFocused)
{
    const struct
    {
        int FocusControl;
        const char* Focused;
    } cases[] = {
        {TdlgBreakpointProps::fcOKButton, "OKButton"},
        {TdlgBreakpointProps::fcCondition, "edCondition"},
        {TdlgBreakpointProps::fcStatement, "memStatement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Focused);
        // A new dialog for each case, so that the focus of one cannot carry over to the next.
        TdlgBreakpointProps shown;
        shown.SetBreak(brk.get());
        shown.SetFocusControl(c.FocusControl);
        shown.LoadGUI();
        shown.show();
        QApplication::setActiveWindow(&shown);
        // The window system activates a window some time after show, so the focus is read only
        // after this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
        ASSERT_NE(shown.focusWidget(), nullptr);
        EXPECT_EQ(shown.focusWidget()->objectName(), c.Focused);
    }
}
