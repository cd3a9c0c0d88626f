// The clear button of the filter and go-to boxes, driven as the user drives it.
#include "Platform/uClearButton.h"
#include "Platform/uThemeIcons.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

QToolButton* ShownButton(QLineEdit& aEdit)
{
    // Hidden buttons are skipped, so null means that no button is showing, not that none was
    // added.
    for (QToolButton* button : aEdit.findChildren<QToolButton*>())
        if (button->isVisible())
            return button;
    return nullptr;
}

TEST(ClearButton, ShowsWithTextAndClearsItAsTheUsersEdit)
{
    QLineEdit edit;
    AddClearButton(&edit);
    edit.resize(200, edit.sizeHint().height());
    edit.show();
    // A child counts as visible only when its window is shown, so the checks below need the window
    // up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    EXPECT_EQ(ShownButton(edit), nullptr);

    QTest::keyClicks(&edit, "abc");
    QToolButton* button = ShownButton(edit);
    ASSERT_NE(button, nullptr);
    EXPECT_GT(button->geometry().left(), edit.width() / 2) << "at the end of the box";

    // QLineEdit sends textEdited for the user's edits but not for setText. One signal with an
    // empty text shows that the click counts as typing; the spy starts after the typed letters so
    // that they are not counted.
    QSignalSpy edited(&edit, &QLineEdit::textEdited);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(edit.text(), QString());
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.front().front().toString(), QString());
    EXPECT_EQ(ShownButton(edit), nullptr);

    // Text set by the program shows it too; a read-only box never does.
    edit.setText("x");
    EXPECT_NE(ShownButton(edit), nullptr);
    edit.setReadOnly(true);
    edit.setText("y");
    EXPECT_EQ(ShownButton(edit), nullptr);
}

TEST(ClearButton, TheIconIsMadeWhenFirstDrawn)
{
    int made = 0;
    const QIcon icon = LazyIcon([&made] {
        ++made;
        return DrawnIcon(QStringLiteral("edit-find"));
    });
    // Neither copying the icon nor asking whether it is null may run the maker. The first pixmap
    // does, and its result is shared: two sizes drawn from two copies still leave the count at 1.
    const QIcon copy = icon;
    EXPECT_FALSE(copy.isNull());
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(copy.pixmap(16, 16).isNull());
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
    EXPECT_EQ(made, 1);
}

} // namespace
