// The about box and the diagnostics form behind it.
#include "Dialogs/uDlgAbout.h"
#include "Dialogs/uDlgTopSecretDebugForm.h"

#include "Services/uAppTitle.h"
#include "Utils/uCommonUIFunctions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

TEST(AboutBox, ShowsVelmorsVersionBuildAndItsOwnAddresses)
{
    TdlgAbout about;
    EXPECT_EQ(about.windowTitle(), "About Velmor");
    EXPECT_EQ(about.lblVersion->text(), QLatin1String(VersionLabel));
    EXPECT_EQ(about.lblBuild->text(), QLatin1String(BuildId));
    EXPECT_TRUE(about.JvLabel4->text().contains(MakerHomepage()));
    EXPECT_TRUE(about.JvLabel5->text().contains("mailto:" + MakerContactAddress()));
    EXPECT_TRUE(MakerHomepage().contains("velmor", Qt::CaseInsensitive));
}

TEST(AboutBox, ClickingALinkOpensItWithTheDesktop)
{
    // Collects the addresses in place of a real browser or mail program. The fake launcher returns
    // true, as a successful launch would.
    QStringList opened;
    TShellLaunchers launchers = DefaultShellLaunchers();
    launchers.OpenUrl = [&opened](const QUrl& aUrl) {
        opened << aUrl.toString();
        return true;
    };
    // The launchers are shared by the whole program, so the previous set is kept and put back
    // below. The fake holds a reference to the local list and must not outlive this test.
    const TShellLaunchers previous = SetShellLaunchers(launchers);
    TdlgAbout about;
    emit about.JvLabel4->linkActivated(MakerHomepage());
    emit about.JvLabel5->linkActivated("mailto:" + MakerContactAddress());
    SetShellLaunchers(previous);
    EXPECT_EQ(opened, QStringList({MakerHomepage(), "mailto:" + MakerContactAddress()}));
}

TEST(AboutBox, ARightPressOnThePictureOpensTheDiagnosticsForm)
{
    TdlgAbout about;
    about.show();
    QString shown;
    // Has to be queued before the press: the press opens the form modally and returns after it has
    // closed, so only a timer can read and close the form in between.
    QTimer::singleShot(0, [&shown] {
        auto* form = qobject_cast<TdlgTopSecretDebugForm*>(QApplication::activeModalWidget());
        // A failed assertion leaves just this lambda. The text then stays empty and the checks
        // after the press fail as well.
        ASSERT_NE(form, nullptr);
        shown = form->Memo1->toPlainText();
        QTest::mouseClick(form->Button2, Qt::LeftButton);
    });
    QTest::mousePress(about.Image1, Qt::RightButton);
    // Nine line breaks with none at the end make ten lines, one for each figure.
    EXPECT_EQ(shown.count('\n'), 9);
    EXPECT_TRUE(shown.startsWith("TotalAddrSpace......:   "));
    EXPECT_FALSE(shown.endsWith('\n'));
}

TEST(DiagnosticsForm, HeapLinesPadTheNameWithDotsAndGroupThousands)
{
    // A default-constructed QLocale is a copy of the current default, which the last line of the
    // test restores for the tests that follow.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Name and dots together fill 20 characters before the colon: "TotalFree" has 9 and gets 11
    // dots, "HeapErrorCode" has 13 and gets 7.
    EXPECT_EQ(FormatHeapLine("TotalFree", 1234567), "TotalFree...........:   1,234,567");
    EXPECT_EQ(FormatHeapLine("HeapErrorCode", 0), "HeapErrorCode.......:   0");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatHeapLine("Unused", 1234567), "Unused..............:   1.234.567");
    QLocale::setDefault(saved);
}

TEST(DiagnosticsForm, ListsTheTenFiguresInTheirOrder)
{
    QStringList names;
    // Takes the text before the first dot, so "TotalFree...........:   1,234" gives "TotalFree".
    // The figures themselves vary from run to run and are left out.
    for (const QString& line : HeapStatusText().split('\n'))
        names << line.section('.', 0, 0);
    EXPECT_EQ(names, QStringList({"TotalAddrSpace", "TotalUncommitted", "TotalCommitted",
                                  "TotalAllocated", "TotalFree", "FreeSmall", "FreeBig", "Unused",
                                  "Overhead", "HeapErrorCode"}));
}
