// Shows the main ribbon in an otherwise empty window, over the placeholder actions, for looking
// at it on a real display:
//   ribbon_demo [--tab N] [--context lime|red] [--minimized] [--popup] [--menu] [--grab FILE]
//               [--icon-theme NAME]
//   ribbon_demo --icons FILE
// --grab saves the window to FILE after a moment and quits; --icons saves a sheet of the drawn
// icons at 16 and 32 px, normal and disabled.
#include "MainActionPlaceholders.h"
#include "Platform/RibbonBar.h"
#include "Platform/uThemeIcons.h"
#include "uMainRibbon.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Gives the argument after aName, or an empty string when aName is absent or comes last, which
    // the callers take as "not given". The next argument is taken whatever it is: "--tab --popup"
    // makes "--popup" the value of --tab.
    auto option = [&args](const QString& aName) {
        const int at = args.indexOf(aName);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };

    if (!option("--icons").isEmpty()) {
        const QStringList names = DrawnIconNames();
        // Sixteen cells of 110 by 60 pixels to a row, with the number of rows rounded up: 17 names
        // give (17 + 15) / 16 = 2 rows, so a sheet of 1760 by 120.
        QImage sheet(16 * 110, (names.size() + 15) / 16 * 60, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int i = 0; i < names.size(); ++i) {
            // Column from the remainder, row from the quotient: icon 17 lands in column 1 of row
            // 1, at (110, 60).
            const QPoint at(i % 16 * 110, i / 16 * 60);
            const QIcon icon = DrawnIcon(names[i]);
            p.drawPixmap(at + QPoint(4, 4), icon.pixmap(16));
            p.drawPixmap(at + QPoint(4, 24), icon.pixmap(16, QIcon::Disabled));
            p.drawPixmap(at + QPoint(26, 4), icon.pixmap(32));
            p.setFont(QFont(QString(), 6));
            p.drawText(QRect(at + QPoint(0, 44), QSize(108, 14)), Qt::AlignLeft, names[i]);
        }
        // The exit status tells a script whether the sheet was written. No window is made on this
        // path.
        return sheet.save(option("--icons")) ? 0 : 1;
    }

    if (!option("--icon-theme").isEmpty())
        QIcon::setThemeName(option("--icon-theme"));
    // Declared before the window and the ribbon, so it is destroyed after them and their pointers
    // to the actions hold to the end.
    TMainActionPlaceholders actions;
    for (const char* name :
         {"actEditUndo", "actEditRedo", "actDebuggerTerminate", "actDebuggerStepOver",
          "actDebuggerTraceInto", "actDebuggerRunUntilReturn", "actDebuggerRunToCursor",
          "actDebuggerShowExecPoint", "actDebuggerBreakNow"})
        actions[name]->setEnabled(false);
    // Works because the placeholder is checkable; Qt ignores a check set on an action that is not.
    actions["actDebuggerCaptureOutput"]->setChecked(true);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velmor ribbon"));
    TMainRibbon ribbon = CreateMainRibbon(&window, actions.Lookup());
    window.setMenuWidget(ribbon.Ribbon);
    auto* gotoBar = new QLineEdit;
    gotoBar->setObjectName(QStringLiteral("GotoBar"));
    ribbon.Ribbon->SetCornerWidget(gotoBar);
    for (QComboBox* box : {ribbon.cbxActiveEnv, ribbon.cbxActiveEnvHome})
        box->addItems({QStringLiteral("Python 3.11 (/usr/bin/python3)")});
    ribbon.cbxActiveLayout->addItems({QStringLiteral("Default layout")});
    // The second path has an ampersand in it, which Qt would read as an access key mark if it
    // reached a menu unescaped.
    ribbon.Ribbon->SetRecentItems({QStringLiteral("/home/user/projects/alpha"),
                                   QStringLiteral("/home/user/projects/beta & gamma")});
    CreateNewFileDropDowns(ribbon, [](int) {});
    auto* centre =
        new QLabel(QStringLiteral("You can just drag&drop files or folders here to open."));
    centre->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(centre);
    window.resize(1100, 420);

    // A value that is no number becomes 0, so "--tab x" picks the first index.
    if (!option("--tab").isEmpty())
        ribbon.Ribbon->SetCurrentIndex(option("--tab").toInt());
    if (option("--context") == QLatin1String("lime"))
        ribbon.Ribbon->SetContext(1, QStringLiteral("Debugging.."), QColor(0, 255, 0));
    else if (option("--context") == QLatin1String("red"))
        ribbon.Ribbon->SetContext(1, QStringLiteral("Debugging.."), QColor(255, 0, 0));
    if (args.contains(QLatin1String("--minimized")))
        ribbon.Ribbon->SetMinimized(true);
    window.show();

    // Runs from the event loop, 300 ms after it is set, because the pop-up needs the window on the
    // screen first. The references it captures hold, since main stays in exec until the end.
    if (args.contains(QLatin1String("--popup")))
        QTimer::singleShot(300,
                           [&] { ribbon.Ribbon->ShowPagePopup(ribbon.Ribbon->CurrentIndex()); });
    if (args.contains(QLatin1String("--menu")))
        QTimer::singleShot(300, [&] { ribbon.Ribbon->ApplicationButton()->showMenu(); });
    const QString grab = option("--grab");
    // Later than the 300 ms of --popup and --menu, so those have been started by the time the
    // window is drawn into the file.
    if (!grab.isEmpty())
        QTimer::singleShot(1500, [&] {
            window.grab().save(grab);
            app.quit();
        });
    return app.exec();
}
