#pragma once

#include "Utils/uCommonFunctions.h"

#include <QComboBox>
#include <QList>
#include <QListWidget>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QAction;
class QMenu;
class QObject;
class QUrl;
class QWidget;

// ---- Actions, combo boxes, trees, controls -------------------------------------------------

void EnableActions(const QList<QAction*>& actions, bool enabled);
// Actions are found by objectName, ignoring case; nullptr when none.
QAction* FindActionByName(const QString& name, const QList<QAction*>& actionList);
// Looks among the direct children of actionList that are actions, in order.
QAction* FindActionByName(const QString& name, const QObject* actionList);

// Moves the combo's text to the top of its items, then keeps at most max items. The old
// occurrence is found with cs, and the new spelling replaces it.
void ComboPushHistory(QComboBox* combo, int max, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
// An editable combo box for a text with a drop-down history: Enter adds nothing by itself (the
// history is pushed with ComboPushHistory), and completion keeps the typed letter case.
QComboBox* NewHistoryCombo(const QString& name, QWidget* parent);
void ComboSelectFirstItem(QComboBox* combo);

// The first node, in pre-order, whose row among its siblings equals index; invalid when none.
QModelIndex FindNodeByIndex(const QAbstractItemModel* model, int index);

// newControl takes the place of oldControl: its parent, bounds and slot in the parent's layout.
void ReplaceControl(QWidget* oldControl, QWidget* newControl);

// Stored window bounds made to fit the work area of the screen their centre lies on (the primary
// screen when on none): shrunk to it, then moved onto it. A placement saved with another desktop,
// or damaged, must neither land out of sight nor ask for a window larger than any screen.
QRect KeptOnScreen(const QPoint& position, const QSize& size);

// ---- Collections into lists ----------------------------------------------------------------
// Each entry carries its item as user data; EntryObject gives it back.

template <class Item> Item* EntryObject(const QVariant& data)
{
    return static_cast<Item*>(data.value<void*>());
}

namespace CollectionDetail {
template <class Item> QVariant EntryData(Item* item)
{
    return QVariant::fromValue(const_cast<void*>(static_cast<const void*>(item)));
}
} // namespace CollectionDetail

template <class C> void CollectionToComboBox(const C& collection, QComboBox* combo)
{
    combo->clear();
    CollectionDetail::ForEachItem(collection, [combo](auto* item) {
        combo->addItem(item->DisplayName(), CollectionDetail::EntryData(item));
    });
}

template <class C> void CollectionToListBox(const C& collection, QListWidget* listBox)
{
    listBox->clear();
    CollectionDetail::ForEachItem(collection, [listBox](auto* item) {
        auto* entry = new QListWidgetItem(item->DisplayName(), listBox);
        entry->setData(Qt::UserRole, CollectionDetail::EntryData(item));
    });
}

// ---- Shell operations ----------------------------------------------------------------------
// None of these waits for the program it starts, and no file name ever passes through a shell.

// What the shell operations launch with. Tests replace it so that nothing is started.
struct TShellLaunchers
{
    std::function<bool(const QUrl& url)> OpenUrl;
    std::function<bool(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory)>
        StartDetached;
    // Asks the file manager to show the item; done(false) when it could not.
    std::function<void(const QUrl& item, std::function<void(bool shown)> done)> ShowItem;
};

// The desktop's own launchers.
TShellLaunchers DefaultShellLaunchers();
// Installs launchers and answers the ones they replace.
TShellLaunchers SetShellLaunchers(TShellLaunchers launchers);

// Opens a document or address with its default application: 42 on success, 2 on failure (above
// 32 means success).
int ShellOpen(const QString& target);
// Shows the file selected in the file manager, else opens its folder.
void LocateInExplorer(const QString& name);
// Starts a terminal in the folder: x-terminal-emulator, else $TERMINAL, else xterm.
bool OpenCommandPromptAt(const QString& folder);
// Runs the program and its arguments in a new terminal window, with the same terminals in the
// same order, each given "-e" and the command; false when none could start.
bool RunInTerminal(const QStringList& command, const QString& workingDirectory);
// The small menu that stands in for the desktop's context menu of a file.
std::unique_ptr<QMenu> CreateShellContextMenu(const QString& name, QWidget* parent = nullptr);
void ShowShellContextMenu(const QString& name, const QPoint& point);
