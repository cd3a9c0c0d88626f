#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QString>

#include <cstdint>

class QKeyEvent;

// A keyboard shortcut as keymap and editor files store it: the low byte is a Windows virtual-key
// code (US key positions), plus scShift, scCtrl and scAlt; 0 is no shortcut.
using TShortCut = std::uint16_t;

constexpr TShortCut scNone = 0;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

constexpr TShortCut ShortCut(int virtualKey, TShortCut modifiers)
{
    return static_cast<TShortCut>((virtualKey & 0xFF) | (modifiers & (scShift | scCtrl | scAlt)));
}
constexpr int ShortCutKey(TShortCut shortCut)
{
    return shortCut & 0xFF;
}
constexpr TShortCut ShortCutModifiers(TShortCut shortCut)
{
    return shortCut & (scShift | scCtrl | scAlt);
}

// The virtual-key codes the program knows. Letters and digits are their ASCII capitals ('A',
// '0'); the OEM keys are named after their US position.
enum : int
{
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, // to VK_NUMPAD9 = 0x69
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, // to VK_F24 = 0x87
    VK_F24 = 0x87,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,      // ;
    VK_OEM_PLUS = 0xBB,   // =
    VK_OEM_COMMA = 0xBC,  // ,
    VK_OEM_MINUS = 0xBD,  // -
    VK_OEM_PERIOD = 0xBE, // .
    VK_OEM_2 = 0xBF,      // /
    VK_OEM_3 = 0xC0,      // `
    VK_OEM_4 = 0xDB,      // [
    VK_OEM_5 = 0xDC,      // backslash
    VK_OEM_6 = 0xDD,      // ]
    VK_OEM_7 = 0xDE,      // '
};

// Text form: the modifiers "Shift+", "Ctrl+", "Alt+" in this order, then the key's name ("A",
// "F5", "Bksp", "Enter", "PgUp", "Num +", "."). Answers "" for 0 and for unknown keys.
QString ShortCutToText(TShortCut shortCut);
// The inverse, ignoring case and the order of the modifiers ("CTRL+SHIFT+." is 24766); a few
// long key names are accepted too ("Backspace", "Escape", "Delete", "PageUp"). Answers 0 for
// text it does not know.
TShortCut TextToShortCut(const QString& text);

// Qt forms. Numpad keys carry Qt::KeypadModifier; shifted punctuation keeps its key
// ("Ctrl+Shift+." is Ctrl+Shift+Key_Period). Unknown values give an empty combination or
// sequence, and conversions back answer 0 for keys without a virtual-key code.
QKeyCombination ShortCutToKeyCombination(TShortCut shortCut);
TShortCut KeyCombinationToShortCut(QKeyCombination combination);
QKeySequence ShortCutToKeySequence(TShortCut shortCut);
// Only single-key sequences have a shortcut value; longer ones answer 0.
TShortCut KeySequenceToShortCut(const QKeySequence& sequence);

// The shortcut a key press stands for. The key comes from the native scan code (an XKB keycode,
// the evdev code + 8) through the US key positions, so that Shift and the layout's symbols do not
// change it: Ctrl+Shift+. is 24766 although Qt reports Key_Greater. Letters are the exception and
// follow the layout's labels, so that Ctrl+Z is the key marked Z on a German or French keyboard.
// Without a known scan code (the offscreen platform, synthetic events) Qt's key is mapped instead,
// shifted punctuation by its US position. Meta and keypad modifiers are not part of the value.
TShortCut KeyEventToShortCut(const QKeyEvent& event);
