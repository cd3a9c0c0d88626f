/*
 * Turns key presses into a shortcut value. event() claims the combination before the window's
 * shortcuts act on it; the key then reaches keyPressEvent(), which converts it, stores it with
 * SetHotKey() and emits HotKeyChanged(). SetHotKey() emits nothing itself, so a value set from
 * code does not pass for the user's change.
 */
#include "Platform/uHotKeyEdit.h"

#include <QKeyEvent>

THotKeyEdit::THotKeyEdit(QWidget* aParent) : QLineEdit(aParent)
{
    // Typing and pasting must not alter the text, which mirrors fHotKey.
    setReadOnly(true);
    setPlaceholderText(QStringLiteral("None"));
    setContextMenuPolicy(Qt::NoContextMenu);
}

void THotKeyEdit::SetHotKey(TShortCut aHotKey)
{
    fHotKey = aHotKey;
    setText(ShortCutToText(aHotKey));
}

bool THotKeyEdit::event(QEvent* aEvent)
{
    // Keys that are shortcuts elsewhere in the window are this field's while it has the focus.
    if (aEvent->type() == QEvent::ShortcutOverride) {
        auto* keyEvent = static_cast<QKeyEvent*>(aEvent);
        if (keyEvent->key() != Qt::Key_Tab && keyEvent->key() != Qt::Key_Backtab) {
            aEvent->accept();
            return true;
        }
    }
    return QLineEdit::event(aEvent);
}

void THotKeyEdit::keyPressEvent(QKeyEvent* aEvent)
{
    const int key = aEvent->key();
    // Without the keypad flag, Delete on the keypad also counts as pressed alone and clears the
    // field.
    const Qt::KeyboardModifiers modifiers = aEvent->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        QLineEdit::keyPressEvent(aEvent);
        return;
    }
    aEvent->accept();
    // A modifier alone only begins a combination: Ctrl+K arrives as two presses, and the second
    // one is taken.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
        key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_unknown)
        return;
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
        SetHotKey(scNone);
        emit HotKeyChanged();
        return;
    }
    const TShortCut shortCut = KeyEventToShortCut(*aEvent);
    if (shortCut == scNone)
        return;
    SetHotKey(shortCut);
    emit HotKeyChanged();
}
