// The go-to-line dialog on a real buffer: the range it accepts, where the caret lands, and the
// history of numbers typed, as the user types them into the real box.
#include "Dialogs/uDlgGotoLine.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/TMemIniFile.h"
#include "Services/EditorTestSupport.h"
#include "Services/uAppOptions.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

// Opens one 120-line file for each test and enters numbers through the dialog's own box, so
// validation, caret movement and history are exercised together.
class GotoLineTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        QByteArray text;
        for (int i = 1; i <= 120; ++i)
            text +=
                (i == 60 ? QByteArray("x") : QByteArray("line number ") + QByteArray::number(i)) +
                "\n";
        buffer = OpenFile("long.py", text);
        ASSERT_NE(buffer, nullptr);
    }

    // Types the text into a fresh dialog and presses Enter; answers whether the dialog closed.
    bool Enter(const QString& aText)
    {
        TdlgGotoLine dialog(buffer);
        dialog.show();
        QApplication::processEvents();
        dialog.cbxLineNo->setFocus();
        QTest::keyClicks(dialog.cbxLineNo->lineEdit(), aText);
        QTest::keyClick(dialog.cbxLineNo->lineEdit(), Qt::Key_Return);
        // A refused number leaves the dialog visible, so the answer is false; the local dialog is
        // then destroyed and the next call starts with a new one.
        return !dialog.isVisible() && dialog.result() == QDialog::Accepted;
    }

    QStringList History(const TdlgGotoLine& aDialog) const
    {
        QStringList items;
        for (int i = 0; i < aDialog.cbxLineNo->count(); ++i)
            items << aDialog.cbxLineNo->itemText(i);
        return items;
    }

    TBufferPage* buffer = nullptr;
    // A member, so that Enter and the test body look at the same record of prompts.
    TTestPrompts prompts;
};

} // namespace

TEST_F(GotoLineTest, TheCaptionCountsTheLinesWithoutTheEmptyLastOne)
{
    TdlgGotoLine dialog(buffer);
    EXPECT_EQ(dialog.windowTitle(), "Go to Line Number (1 - 120)");
}

TEST_F(GotoLineTest, NumbersOutOfRangeAndNonNumbersAreRefusedAndTheDialogStaysOpen)
{
    // "0" and "121" lie just outside 1 to 120; the rest are a word, a negative number and no text
    // at all.
    for (const char* typed : {"0", "121", "abc", "-3", ""}) {
        // Set before typing, because the refusal asks for its answer while Enter is still handling
        // the key.
        prompts.Answer(mrOk);
        EXPECT_FALSE(Enter(typed)) << typed;
        ASSERT_EQ(prompts.Requests().size(), 1) << typed;
        EXPECT_EQ(prompts.Requests().first().Text, "Line number must be between 1-120") << typed;
        // Clears the record so that the next text is again expected to cause exactly one prompt.
        prompts.Clear();
    }
    EXPECT_EQ(buffer->Memo()->CaretY(), 1);
}

TEST_F(GotoLineTest, TheCaretMovesToTheLineKeepingItsColumnClampedToTheLine)
{
    buffer->Memo()->SetCaretXY({8, 5});
    EXPECT_TRUE(Enter("120"));
    EXPECT_EQ(buffer->Memo()->CaretXY(), QPoint(8, 120));
    // Line 60 holds one character: the column stops at its end, on that line.
    EXPECT_TRUE(Enter("60"));
    // The column goes from 8 to 2, the place just after the single character.
    EXPECT_EQ(buffer->Memo()->CaretXY(), QPoint(2, 60));
    EXPECT_TRUE(prompts.Requests().isEmpty());
}

TEST_F(GotoLineTest, TheHistoryKeepsTheNewestFirstAtMostTenAndSurvivesARestart)
{
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(Enter(QString::number(i)));
    // After 1 to 12 the list holds 12 down to 3. Entering 5 again moves it to the front instead of
    // adding a second 5, so the count stays at ten and 3 is not pushed out.
    ASSERT_TRUE(Enter("5"));
    {
        TdlgGotoLine dialog(buffer);
        EXPECT_EQ(History(dialog),
                  QStringList({"5", "12", "11", "10", "9", "8", "7", "6", "4", "3"}));
        // Stored numbers are offered in the list, but the box itself starts blank.
        EXPECT_TRUE(dialog.cbxLineNo->currentText().isEmpty());
    }
    // What the next run reads back from "history.ini".
    ASSERT_TRUE(AppOptions->SaveToDisk());
    // A separate ini object reads the file, so the check sees what was written to disk and not the
    // values held in memory.
    TMemIniFile saved(AppPaths.HistoryFile);
    QStringList stored;
    IniReadStringList(saved, TdlgGotoLine::HistorySection, stored);
    EXPECT_EQ(stored.first(), "5");
    EXPECT_EQ(stored.size(), 10);
}

TEST_F(GotoLineTest, RunShowsTheDialogForTheActiveBufferAndGivesItsEditorTheFocus)
{
    QApplication::setActiveWindow(form.get());
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TdlgGotoLine*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // If OK did not close the dialog, this does. Otherwise Run would stay in its modal loop
        // and the test would hang instead of failing.
        const auto closeLeftOver = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        QTest::keyClicks(dialog->cbxLineNo->lineEdit(), "33");
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    TdlgGotoLine::Run();
    EXPECT_EQ(buffer->Memo()->CaretY(), 33);
    EXPECT_EQ(form->focusWidget(), buffer->Memo());
}
