#pragma once
// A field that takes one key combination: the user presses it and the field shows it. Backspace
// or Delete alone clears it; Tab and Shift+Tab move the focus as usual.
#include "Platform/uShortcuts.h"

#include <QLineEdit>

class THotKeyEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit THotKeyEdit(QWidget* aParent = nullptr);

    TShortCut HotKey() const { return fHotKey; }
    void SetHotKey(TShortCut aHotKey);

signals:
    // The user pressed or cleared a key.
    void HotKeyChanged();

protected:
    void keyPressEvent(QKeyEvent* aEvent) override;
    bool event(QEvent* aEvent) override;

private:
    TShortCut fHotKey = scNone;
};
