/*
 * Checks a modal prompt with an editable combo box, both as it is built and as a user answers it.
 * Execute blocks until the dialog closes, so a test first queues its answer through WhenShown and
 * only then calls Execute. The queued function runs inside the dialog's event loop, edits the
 * combo and presses a button or key, and the string Execute returns is compared.
 */
#include "Platform/dlgComboInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs answer on the dialog once it is shown modally; Execute blocks until then.
void WhenShown(std::function<void(TdlgComboInput*)> answer)
{
    // A zero timer fires only once an event loop runs, which here is the one Execute starts.
    // Queued after Execute, it would come too late to close the dialog.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<TdlgComboInput*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal combo input dialog";
            return;
        }
        answer(dialog);
    });
}

QPushButton* Button(TdlgComboInput* dialog, const QString& text)
{
    // The whole text is compared, so callers must include the ampersand that marks the shortcut
    // letter.
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

TEST(dlgComboInput, IsBuiltWithTheNamedControls)
{
    TdlgComboInput dialog;
    auto* label = dialog.findChild<QLabel*>("label1");
    auto* combo = dialog.findChild<QComboBox*>("Combo");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->width(), 233);
    ASSERT_NE(Button(&dialog, "&Ok"), nullptr);
    ASSERT_NE(Button(&dialog, "&Cancel"), nullptr);
    EXPECT_TRUE(Button(&dialog, "&Ok")->isDefault());
    EXPECT_GE(dialog.width(), 264);
    EXPECT_GE(dialog.height(), 88);
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
}

TEST(dlgComboInput, OkAnswersTheComboText)
{
    QString caption, label;
    QStringList items;
    QString preset;
    WhenShown([&](TdlgComboInput* dialog) {
        caption = dialog->windowTitle();
        label = dialog->label1->text();
        for (int i = 0; i < dialog->Combo->count(); ++i)
            items << dialog->Combo->itemText(i);
        preset = dialog->Combo->currentText();
        // This text is not among the items, so the answer has to come from the edit field and not
        // from the list.
        dialog->Combo->setEditText("Debug layout");
        Button(dialog, "&Ok")->click();
    });
    const QString answer = TdlgComboInput::Execute("Save This Layout As", "Layout name:", "Default",
                                                   {"Default", "Debug"}, "<none>");
    EXPECT_EQ(answer, QString("Debug layout"));
    EXPECT_EQ(caption, QString("Save This Layout As"));
    EXPECT_EQ(label, QString("Layout name:"));
    EXPECT_EQ(items, QStringList({"Default", "Debug"}));
    EXPECT_EQ(preset, QString("Default"));
}

TEST(dlgComboInput, CancelAndEscapeAnswerTheDefault)
{
    WhenShown([](TdlgComboInput* dialog) {
        dialog->Combo->setEditText("typed");
        Button(dialog, "&Cancel")->click();
    });
    // The answer is neither the typed text nor the preset s, but the last argument.
    EXPECT_EQ(TdlgComboInput::Execute("c", "l", "s", {}, "fallback"), QString("fallback"));

    // The key goes to the combo's line edit, so Escape has to reach the dialog from there.
    WhenShown(
        [](TdlgComboInput* dialog) { QTest::keyClick(dialog->Combo->lineEdit(), Qt::Key_Escape); });
    EXPECT_EQ(TdlgComboInput::Execute("c", "l", "s", {}, "fallback"), QString("fallback"));
}
