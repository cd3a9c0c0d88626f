/*
 * Checks that a dialog derived from TfrmBaseIDEForm stores its position and size when it closes
 * and takes them back when a new instance is shown. The store is the ini file behind
 * AppOptions->HistoryIni(), in a section named after the dialog's class, as "x,y" and
 * "width,height" text. Tests either close a real dialog through OpenAndClose and read the section,
 * or write the section first and look at where the dialog appears. SetUp erases the section,
 * because the tests share it.
 */
#include "Dialogs/uBaseIDEForm.h"

#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"
#include "Services/uServiceManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace {

// A dialog with designed bounds, as a form derived from the base would have.
class TdlgPlacementProbe : public TfrmBaseIDEForm
{
    Q_OBJECT

public:
    TdlgPlacementProbe()
    {
        move(40, 30);
        resize(320, 240);
    }
};

class BaseIDEFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeCoreServices();
        History().EraseSection(QStringLiteral("TdlgPlacementProbe"));
    }

    static TMemIniFile& History() { return *AppOptions->HistoryIni(); }

    // Shows a fresh dialog modally, lets act run on it, then closes it the given way.
    static QRect OpenAndClose(const std::function<void(TdlgPlacementProbe&)>& act,
                              void (QDialog::*close)())
    {
        TdlgPlacementProbe dialog;
        QRect shownAt;
        // The zero timer fires once exec runs the event loop, so the bounds are read after the
        // dialog is shown and before act changes them. exec returns after the close call, which
        // keeps the captured locals alive.
        QTimer::singleShot(0, &dialog, [&] {
            shownAt = QRect(dialog.pos(), dialog.size());
            act(dialog);
            (dialog.*close)();
        });
        dialog.exec();
        return shownAt;
    }
};

} // namespace

TEST_F(BaseIDEFormTest, ADialogNeverClosedBeforeKeepsItsDesignedBounds)
{
    TdlgPlacementProbe dialog;
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(320, 240));
    EXPECT_EQ(dialog.pos(), QPoint(40, 30));
}

TEST_F(BaseIDEFormTest, ADialogOpensWhereItWasClosedWithItsLastSize)
{
    // Both ways of closing are tried: a cancelled dialog must store its placement too.
    for (auto close : {&QDialog::accept, &QDialog::reject}) {
        OpenAndClose(
            [](TdlgPlacementProbe& d) {
                d.move(100, 80);
                d.resize(400, 300);
            },
            close);
        EXPECT_EQ(History().ReadString("TdlgPlacementProbe", "Position", ""), "100,80");
        EXPECT_EQ(History().ReadString("TdlgPlacementProbe", "Size", ""), "400,300");
        // The second dialog is a new object designed for 40,30 and 320 by 240, so these bounds
        // must come from the section.
        EXPECT_EQ(OpenAndClose([](TdlgPlacementProbe&) {}, &QDialog::accept),
                  QRect(100, 80, 400, 300));
        // Without this the reject pass could succeed on what the accept pass stored.
        History().EraseSection(QStringLiteral("TdlgPlacementProbe"));
    }
}

TEST_F(BaseIDEFormTest, APlacementOffTheScreenIsMovedBackOntoIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On a screen 800 wide that starts at 0, right() is 799 and the stored position becomes
    // "1299,-900", off the screen in both directions.
    History().WriteString("TdlgPlacementProbe", "Position",
                          QStringLiteral("%1,%2").arg(area.right() + 500).arg(-900));
    History().WriteString("TdlgPlacementProbe", "Size", "300,200");
    TdlgPlacementProbe dialog;
    dialog.show();
    EXPECT_TRUE(area.contains(QRect(dialog.pos(), dialog.size())))
        << dialog.x() << "," << dialog.y();
    EXPECT_EQ(dialog.size(), QSize(300, 200));
}

TEST_F(BaseIDEFormTest, ADamagedPlacementNeverOutgrowsOrLeavesTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The first case is larger than an ordinary screen. The others use values at or near the
    // limits of a 32-bit int, where a sum such as 2147483647 + 300 no longer fits.
    const struct
    {
        const char* Position;
        const char* Size;
    } cases[] = {
        {"10,10", "40000,40000"},
        {"2147483647,2147483647", "300,200"},
        {"-2147483648,-2147483648", "300,200"},
        {"2147483000,5", "2147483647,2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Position) + " " + c.Size);
        History().WriteString("TdlgPlacementProbe", "Position", c.Position);
        History().WriteString("TdlgPlacementProbe", "Size", c.Size);
        TdlgPlacementProbe dialog;
        dialog.show();
        EXPECT_TRUE(area.contains(QRect(dialog.pos(), dialog.size())))
            << dialog.x() << "," << dialog.y() << " " << dialog.width() << "x" << dialog.height();
    }
}

#include "uBaseIDEForm_test.moc"
