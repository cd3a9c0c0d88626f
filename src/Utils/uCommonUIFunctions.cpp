/*
 * Small helpers for Qt widgets, actions and item models, followed by functions that hand files and
 * commands over to the desktop. The widget helpers keep no state and work on what the caller
 * passes in. The desktop functions share one replaceable set of launchers, through which they open
 * addresses, start programs and ask the file manager to show an item. Targets and paths are made
 * absolute before they reach a launcher. The context menu is built on those same functions, so
 * replaced launchers apply to its entries too.
 */
#include "Utils/uCommonUIFunctions.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <climits>
#include <utility>

namespace {

// Built on first use and returned by reference, so an exchange in SetShellLaunchers takes effect
// for the next shell operation.
TShellLaunchers& Launchers()
{
    static TShellLaunchers launchers = DefaultShellLaunchers();
    return launchers;
}

// Without a session bus, done(false) runs before this returns; otherwise done runs later from the
// event loop. Callers must cope with both orders, so whatever done captures has to outlive the
// call.
void DBusShowItem(const QUrl& item, std::function<void(bool)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the id is left empty.
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager that is slow to start must not freeze the IDE.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         done(!w->isError());
                         w->deleteLater();
                     });
}

// Absolute paths skip URL parsing, so a '#' or '?' in a file name stays part of the name. Other
// text counts as an address only when its scheme has at least two letters: "C:/a.txt" parses with
// the scheme "c" and is therefore treated as a file name. "notes.txt" has no scheme and is
// resolved against the current directory.
QUrl TargetUrl(const QString& target)
{
    if (!target.startsWith(QLatin1Char('/'))) {
        const QUrl url(target, QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1)
            return url;
    }
    return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
}

// A path that does not exist is not a directory, so it yields its parent.
QString FolderOf(const QString& name)
{
    const QFileInfo info(name);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

} // namespace

// ---- Actions, combo boxes, trees, controls -------------------------------------------------

void EnableActions(const QList<QAction*>& actions, bool enabled)
{
    for (QAction* action : actions) {
        if (action)
            action->setEnabled(enabled);
    }
}

QAction* FindActionByName(const QString& name, const QList<QAction*>& actionList)
{
    for (QAction* action : actionList) {
        if (action && action->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return action;
    }
    return nullptr;
}

QAction* FindActionByName(const QString& name, const QObject* actionList)
{
    if (!actionList)
        return nullptr;
    QList<QAction*> actions;
    for (QObject* child : actionList->children()) {
        if (auto* action = qobject_cast<QAction*>(child))
            actions.append(action);
    }
    return FindActionByName(name, actions);
}

void ComboPushHistory(QComboBox* combo, int max, Qt::CaseSensitivity cs)
{
    // Copied before the list changes, because removing the current item also changes the combo's
    // text.
    const QString text = combo->currentText();
    if (text.isEmpty())
        return;
    // MatchFixedString compares whole strings and ignores case unless MatchCaseSensitive is added.
    // With items "foo", "bar" and the text "Foo", the default finds row 0, and the list becomes
    // "Foo", "bar".
    const int old = combo->findText(text, cs == Qt::CaseSensitive
                                              ? Qt::MatchFixedString | Qt::MatchCaseSensitive
                                              : Qt::MatchFixedString);
    if (old >= 0)
        combo->removeItem(old);
    combo->insertItem(0, text);
    // A negative max counts as 0. Without qMax the condition would still hold for an empty combo
    // and the loop would not end.
    while (combo->count() > qMax(max, 0))
        combo->removeItem(combo->count() - 1);
    // Removing and inserting items moves the current index; the typed text stays.
    if (combo->count() > 0)
        combo->setCurrentIndex(0);
    if (combo->isEditable())
        combo->setEditText(text);
}

QComboBox* NewHistoryCombo(const QString& name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The combo would otherwise give a typed "Foo" the spelling of an earlier "foo" when it
    // loses the focus, and a case-sensitive search would look for the wrong text.
    combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    return combo;
}

void ComboSelectFirstItem(QComboBox* combo)
{
    // An empty combo keeps whatever text was typed into it.
    if (combo->count() == 0)
        return;
    combo->setCurrentIndex(0);
    if (combo->isEditable())
        combo->setEditText(combo->itemText(0));
}

QModelIndex FindNodeByIndex(const QAbstractItemModel* model, int index)
{
    if (!model || index < 0)
        return QModelIndex();
    // Iterative pre-order walk, so that a deep tree cannot exhaust the stack.
    QList<QModelIndex> pending;
    // Rows are pushed last to first because takeLast pops from the end, so row 0 is visited first.
    // For index 1, when top node 0 has two leaf children, the walk meets node 0, its child 0, then
    // its child 1, and returns that child before it reaches top node 1.
    for (int row = model->rowCount() - 1; row >= 0; --row)
        pending.append(model->index(row, 0));
    while (!pending.isEmpty()) {
        const QModelIndex node = pending.takeLast();
        if (node.row() == index)
            return node;
        for (int row = model->rowCount(node) - 1; row >= 0; --row)
            pending.append(model->index(row, 0, node));
    }
    return QModelIndex();
}

void ReplaceControl(QWidget* oldControl, QWidget* newControl)
{
    QWidget* parent = oldControl->parentWidget();
    QLayout* layout = parent ? parent->layout() : nullptr;
    if (layout && layout->indexOf(oldControl) >= 0) {
        // replaceWidget hands back the layout item of the old control, which the caller must free;
        // the control itself is not deleted.
        delete layout->replaceWidget(oldControl, newControl);
    } else {
        newControl->setParent(parent);
        newControl->setGeometry(oldControl->geometry());
    }
    // The old control is only hidden and keeps its parent, so the caller may still use or delete
    // it. The new one needs show() because changing a widget's parent hides it.
    oldControl->hide();
    newControl->show();
}

QRect KeptOnScreen(const QPoint& position, const QSize& size)
{
    // In 64 bits: a damaged file may hold coordinates near the ends of the int range.
    const auto middle = [](int start, int length) {
        return int(qBound(qint64(INT_MIN), qint64(start) + length / 2, qint64(INT_MAX)));
    };
    QScreen* screen = QGuiApplication::screenAt(
        QPoint(middle(position.x(), size.width()), middle(position.y(), size.height())));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 720);
    // Negative sizes become 0, and no side exceeds the work area. This keeps each upper bound
    // below from falling under its lower bound, as qBound requires.
    const QSize fitted = size.boundedTo(area.size()).expandedTo(QSize(0, 0));
    // In a work area of 1920x1040 at (0, 0), an 800x600 window stored at (1800, -50) has an upper
    // x bound of 1920 - 800 = 1120, so it lands at (1120, 0).
    return QRect(qBound(area.left(), position.x(), area.left() + area.width() - fitted.width()),
                 qBound(area.top(), position.y(), area.top() + area.height() - fitted.height()),
                 fitted.width(), fitted.height());
}

// ---- Shell operations ----------------------------------------------------------------------

TShellLaunchers DefaultShellLaunchers()
{
    TShellLaunchers launchers;
    launchers.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The result tells whether the program could be started, which is what lets the terminal
    // functions go on to their next candidate.
    launchers.StartDetached = [](const QString& program, const QStringList& arguments,
                                 const QString& workingDirectory) {
        return QProcess::startDetached(program, arguments, workingDirectory);
    };
    launchers.ShowItem = DBusShowItem;
    return launchers;
}

// Passing the returned set back in restores the earlier launchers.
TShellLaunchers SetShellLaunchers(TShellLaunchers launchers)
{
    return std::exchange(Launchers(), std::move(launchers));
}

int ShellOpen(const QString& target)
{
    return Launchers().OpenUrl(TargetUrl(target)) ? 42 : 2;
}

void LocateInExplorer(const QString& name)
{
    const QFileInfo info(name);
    // Always the parent, even when name is itself a directory, unlike FolderOf. It is captured by
    // value because the answer may come after this function has returned.
    const QString folder = info.absolutePath();
    // The fallback runs later, from the file manager's answer, so it reads the launchers then.
    Launchers().ShowItem(QUrl::fromLocalFile(info.absoluteFilePath()), [folder](bool shown) {
        if (!shown)
            Launchers().OpenUrl(QUrl::fromLocalFile(folder));
    });
}

namespace {
// Each candidate is a non-empty list, its program first and its own options after it, so callers
// may use first() unchecked. The environment is read again on every call.
QList<QStringList> Terminals()
{
    QList<QStringList> candidates{{QStringLiteral("x-terminal-emulator")}};
    const QStringList fromEnvironment = SplitCommandLine(qEnvironmentVariable("TERMINAL"));
    if (!fromEnvironment.isEmpty())
        candidates.append(fromEnvironment);
    candidates.append({QStringLiteral("xterm")});
    return candidates;
}
} // namespace

bool OpenCommandPromptAt(const QString& folder)
{
    for (const QStringList& command : Terminals()) {
        if (Launchers().StartDetached(command.first(), command.mid(1), folder))
            return true;
    }
    return false;
}

bool RunInTerminal(const QStringList& command, const QString& workingDirectory)
{
    if (command.isEmpty())
        return false;
    for (const QStringList& terminal : Terminals()) {
        // The terminal's own options must precede "-e", since what follows it is the command. For
        // {"xterm"} and {"make", "all"} this starts xterm with -e, make, all. Success means that
        // the terminal started, not that the command worked.
        const QStringList arguments = terminal.mid(1) + QStringList{QStringLiteral("-e")} + command;
        if (Launchers().StartDetached(terminal.first(), arguments, workingDirectory))
            return true;
    }
    return false;
}

// Paths are resolved now and captured by value, so a later change of the current directory does
// not redirect an open menu. For a directory, the containing folder is its parent, while the
// terminal opens in the directory itself.
std::unique_ptr<QMenu> CreateShellContextMenu(const QString& name, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    const QString path = QFileInfo(name).absoluteFilePath();
    const QString folder = FolderOf(name);
    QObject::connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered,
                     [path] { ShellOpen(path); });
    QObject::connect(menu->addAction(QStringLiteral("Open Containing Folder")), &QAction::triggered,
                     [path] { ShellOpen(QFileInfo(path).absolutePath()); });
    QObject::connect(menu->addAction(QStringLiteral("Copy Path")), &QAction::triggered,
                     [path] { QGuiApplication::clipboard()->setText(path); });
    QObject::connect(menu->addAction(QStringLiteral("Open Terminal Here")), &QAction::triggered,
                     [folder] { OpenCommandPromptAt(folder); });
    return menu;
}

void ShowShellContextMenu(const QString& name, const QPoint& point)
{
    // popup() returns at once, so a unique_ptr held here would destroy the menu while it is
    // showing. Ownership is released, and the menu deletes itself when it closes.
    QMenu* menu = CreateShellContextMenu(name).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(point);
}
