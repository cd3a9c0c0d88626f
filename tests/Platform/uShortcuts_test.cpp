/*
 * Checks the conversions between a numeric shortcut value, its text, Qt's key combinations and
 * sequences, and key events. A value is a virtual key code plus modifier flags, so Ctrl+S is 16384
 * + 83 = 16467. The first tests take values through each form and back. Later ones cover input
 * that converts in one direction, such as alternative key names, shifted symbols and scan codes
 * from non-US layouts. Input that can't be expressed as a value has to give scNone.
 */
#include "Platform/uShortcuts.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Evdev codes of a few US keys; the native scan code is the XKB keycode, evdev + 8.
constexpr quint32 Xkb(int evdev)
{
    // Xkb(52), the key with the full stop on a US keyboard, gives 60.
    return static_cast<quint32>(evdev + 8);
}

// One shortcut in three equivalent forms. As the tests convert in both directions, text has to be
// the exact spelling that ShortCutToText produces, not just one that can be read.
struct TKeyCase
{
    TShortCut value;
    const char* text;
    QKeyCombination combination;
};

// Texts list modifiers in the order Shift, Ctrl, Alt, and name symbol keys by their unshifted US
// character, so VK_OEM_PLUS is written as =. Function keys and numpad digits count up from their
// first code: VK_F1 + 4 is F5. Numpad keys carry KeypadModifier in the Qt form, which separates
// Num 7 from 7. The raw value 24766 is 16384 for Ctrl, 8192 for Shift and 190 for the full stop
// key.
const TKeyCase kKeyCases[] = {
    {ShortCut('A', scShift | scCtrl), "Shift+Ctrl+A", QKeyCombination(kCtrlShift, Qt::Key_A)},
    {ShortCut('S', scShift | scCtrl | scAlt), "Shift+Ctrl+Alt+S",
     QKeyCombination(kCtrlShift | Qt::AltModifier, Qt::Key_S)},
    {ShortCut('0', scCtrl), "Ctrl+0", QKeyCombination(Qt::ControlModifier, Qt::Key_0)},
    {VK_F1 + 4, "F5", QKeyCombination(Qt::Key_F5)},
    {VK_F24, "F24", QKeyCombination(Qt::Key_F24)},
    {ShortCut(VK_F1 + 3, scAlt), "Alt+F4", QKeyCombination(Qt::AltModifier, Qt::Key_F4)},
    {ShortCut(VK_BACK, scAlt), "Alt+Bksp", QKeyCombination(Qt::AltModifier, Qt::Key_Backspace)},
    {ShortCut(VK_RETURN, scCtrl), "Ctrl+Enter",
     QKeyCombination(Qt::ControlModifier, Qt::Key_Return)},
    {ShortCut(VK_DELETE, scShift), "Shift+Del", QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete)},
    {ShortCut(VK_INSERT, scCtrl), "Ctrl+Ins", QKeyCombination(Qt::ControlModifier, Qt::Key_Insert)},
    {ShortCut(VK_PRIOR, scCtrl), "Ctrl+PgUp", QKeyCombination(Qt::ControlModifier, Qt::Key_PageUp)},
    {VK_NEXT, "PgDn", QKeyCombination(Qt::Key_PageDown)},
    {VK_ESCAPE, "Esc", QKeyCombination(Qt::Key_Escape)},
    {ShortCut(VK_SPACE, scCtrl | scShift), "Shift+Ctrl+Space",
     QKeyCombination(kCtrlShift, Qt::Key_Space)},
    {ShortCut(VK_TAB, scShift), "Shift+Tab", QKeyCombination(Qt::ShiftModifier, Qt::Key_Tab)},
    {ShortCut(VK_HOME, scShift | scAlt), "Shift+Alt+Home",
     QKeyCombination(Qt::ShiftModifier | Qt::AltModifier, Qt::Key_Home)},
    {VK_END, "End", QKeyCombination(Qt::Key_End)},
    {ShortCut(VK_LEFT, scCtrl), "Ctrl+Left", QKeyCombination(Qt::ControlModifier, Qt::Key_Left)},
    {ShortCut(VK_UP, scCtrl | scShift), "Shift+Ctrl+Up", QKeyCombination(kCtrlShift, Qt::Key_Up)},
    {VK_RIGHT, "Right", QKeyCombination(Qt::Key_Right)},
    {VK_DOWN, "Down", QKeyCombination(Qt::Key_Down)},
    {VK_ADD, "Num +", QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus)},
    {ShortCut(VK_SUBTRACT, scCtrl), "Ctrl+Num -",
     QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)},
    {VK_NUMPAD0 + 7, "Num 7", QKeyCombination(Qt::KeypadModifier, Qt::Key_7)},
    {VK_DECIMAL, "Num .", QKeyCombination(Qt::KeypadModifier, Qt::Key_Period)},
    {24766, "Shift+Ctrl+.", QKeyCombination(kCtrlShift, Qt::Key_Period)},
    {ShortCut(VK_OEM_2, scCtrl), "Ctrl+/", QKeyCombination(Qt::ControlModifier, Qt::Key_Slash)},
    {ShortCut(VK_OEM_1, scCtrl), "Ctrl+;", QKeyCombination(Qt::ControlModifier, Qt::Key_Semicolon)},
    {ShortCut(VK_OEM_PLUS, scCtrl), "Ctrl+=", QKeyCombination(Qt::ControlModifier, Qt::Key_Equal)},
    {VK_OEM_COMMA, ",", QKeyCombination(Qt::Key_Comma)},
    {VK_OEM_MINUS, "-", QKeyCombination(Qt::Key_Minus)},
    {VK_OEM_3, "`", QKeyCombination(Qt::Key_QuoteLeft)},
    {ShortCut(VK_OEM_4, scCtrl), "Ctrl+[",
     QKeyCombination(Qt::ControlModifier, Qt::Key_BracketLeft)},
    {VK_OEM_5, "\\", QKeyCombination(Qt::Key_Backslash)},
    {VK_OEM_6, "]", QKeyCombination(Qt::Key_BracketRight)},
    {VK_OEM_7, "'", QKeyCombination(Qt::Key_Apostrophe)},
};

} // namespace

TEST(Shortcuts, ValuesTextsAndQtCombinationsConvertBothWays)
{
    for (const auto& c : kKeyCases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ShortCutToText(c.value), text) << c.text;
        EXPECT_EQ(TextToShortCut(text), c.value) << c.text;
        // Upper-casing also changes names such as Bksp and PgUp, so key names as well as modifiers
        // have to be matched without regard to case.
        EXPECT_EQ(TextToShortCut(text.toUpper()), c.value) << c.text;
        EXPECT_EQ(ShortCutToKeyCombination(c.value), c.combination) << c.text;
        EXPECT_EQ(KeyCombinationToShortCut(c.combination), c.value) << c.text;
        EXPECT_EQ(KeySequenceToShortCut(ShortCutToKeySequence(c.value)), c.value) << c.text;
    }
}

TEST(Shortcuts, EveryKnownKeyRoundTripsWithEveryModifier)
{
    const int required[] = {'A',           'Z',         '0',          '9',
                            VK_F1,         VK_F24,      VK_NUMPAD0,   VK_NUMPAD0 + 9,
                            VK_MULTIPLY,   VK_ADD,      VK_SUBTRACT,  VK_DECIMAL,
                            VK_DIVIDE,     VK_BACK,     VK_TAB,       VK_RETURN,
                            VK_ESCAPE,     VK_SPACE,    VK_PRIOR,     VK_NEXT,
                            VK_END,        VK_HOME,     VK_LEFT,      VK_UP,
                            VK_RIGHT,      VK_DOWN,     VK_INSERT,    VK_DELETE,
                            VK_OEM_1,      VK_OEM_PLUS, VK_OEM_COMMA, VK_OEM_MINUS,
                            VK_OEM_PERIOD, VK_OEM_2,    VK_OEM_3,     VK_OEM_4,
                            VK_OEM_5,      VK_OEM_6,    VK_OEM_7};
    // Empty text is how an unknown key shows itself. The loop below skips such keys, so the ones
    // that must be supported are checked here first.
    for (int vk : required)
        EXPECT_FALSE(ShortCutToText(ShortCut(vk, 0)).isEmpty()) << "virtual key " << vk;

    int known = 0;
    for (int vk = 1; vk < 256; ++vk) {
        if (ShortCutToText(ShortCut(vk, 0)).isEmpty())
            continue;
        ++known;
        // The flags are adjacent bits, so stepping by scShift visits all eight combinations. The
        // counter is an int because it has to pass the highest one to end the loop: in 16 bits,
        // 57344 + 8192 would wrap to 0.
        for (int modifiers = 0; modifiers <= (scShift | scCtrl | scAlt); modifiers += scShift) {
            const TShortCut value = ShortCut(vk, static_cast<TShortCut>(modifiers));
            EXPECT_EQ(TextToShortCut(ShortCutToText(value)), value)
                << ShortCutToText(value).toStdString();
            EXPECT_EQ(KeyCombinationToShortCut(ShortCutToKeyCombination(value)), value)
                << ShortCutToText(value).toStdString();
        }
    }
    // Keeps the loop above from passing merely because it skipped nearly everything.
    EXPECT_GE(known, static_cast<int>(std::size(required)));
}

// These spellings are accepted but not necessarily written back: Backspace, Escape, PageDown and
// Num Del are read as the keys that ShortCutToText calls Bksp, Esc, PgDn and Num . instead. Spaces
// around the text are ignored. In Ctrl+Num + the last plus belongs to the key name, so the text
// can't simply be split at every plus.
TEST(Shortcuts, TextIsReadIgnoringCaseAndModifierOrder)
{
    const struct
    {
        const char* text;
        TShortCut value;
    } cases[] = {
        {"CTRL+SHIFT+.", 24766},
        {"CTRL+S", 16467},
        {"ctrl+alt+.", ShortCut(VK_OEM_PERIOD, scCtrl | scAlt)},
        {"Alt+Shift+Ctrl+Home", ShortCut(VK_HOME, scShift | scCtrl | scAlt)},
        {"Ctrl+Shift+Z", ShortCut('Z', scCtrl | scShift)},
        {"DEL", VK_DELETE},
        {" F3 ", VK_F1 + 2},
        {"Alt+Backspace", ShortCut(VK_BACK, scAlt)},
        {"Alt+BkSp", ShortCut(VK_BACK, scAlt)},
        {"Escape", VK_ESCAPE},
        {"Ctrl+PageDown", ShortCut(VK_NEXT, scCtrl)},
        {"Num Del", VK_DECIMAL},
        {"Ctrl+Num +", ShortCut(VK_ADD, scCtrl)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToShortCut(QString::fromUtf8(c.text)), c.value) << c.text;
}

// The texts fail for different reasons: no key after the modifiers, an unknown modifier, a number
// past the range (F25, Num 10), or a wrong separator. A plain + is no key name either, since that
// key is written as =. Among the values, scCtrl alone has modifiers but no key.
TEST(Shortcuts, UnknownTextAndValuesGiveNothing)
{
    for (const char* text : {"", "Ctrl+", "Ctrl+Foo", "Hyper+A", "F25", "Num 10", "+", "Ctrl++",
                             "AA", "Ctrl-A", "Shift+Ctrl+"})
        EXPECT_EQ(TextToShortCut(QString::fromUtf8(text)), scNone) << text;

    for (TShortCut value : {TShortCut(0), scCtrl, TShortCut(0x07), ShortCut(0xFF, scShift)}) {
        EXPECT_EQ(ShortCutToText(value), QString()) << value;
        EXPECT_TRUE(ShortCutToKeySequence(value).isEmpty()) << value;
    }
    EXPECT_EQ(KeyCombinationToShortCut(QKeyCombination(Qt::ControlModifier, Qt::Key_Adiaeresis)),
              scNone);
    // A sequence of two key strokes doesn't fit into one value, so it is refused instead of being
    // cut down to its first stroke.
    EXPECT_EQ(KeySequenceToShortCut(QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_B)),
              scNone);
}

// Qt reports the character, while a value stores the key, so > becomes the full stop key with
// Shift. Shift is added even when Qt leaves it out: Ctrl with > gives 24766 too. Keypad Enter and
// Home lose their keypad origin and become the ordinary keys, and Meta is dropped because a value
// has no flag for it.
TEST(Shortcuts, QtKeysOfShiftedSymbolsMapToTheirUsKeyWithShift)
{
    const struct
    {
        QKeyCombination combination;
        TShortCut value;
    } cases[] = {
        {QKeyCombination(kCtrlShift, Qt::Key_Greater), 24766},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_Greater), 24766},
        {QKeyCombination(kCtrlShift, Qt::Key_Exclam), ShortCut('1', scCtrl | scShift)},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab), ShortCut(VK_TAB, scShift)},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Asterisk), ShortCut('8', scShift)},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Plus), ShortCut(VK_OEM_PLUS, scShift)},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), VK_RETURN},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Home), VK_HOME},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Comma), VK_DECIMAL},
        {QKeyCombination(Qt::MetaModifier | Qt::ControlModifier, Qt::Key_A), ShortCut('A', scCtrl)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyCombinationToShortCut(c.combination), c.value)
            << ShortCutToText(c.value).toStdString();
}

// The scan code tells which physical key was pressed where the character depends on the layout:
// Ctrl+Shift+. reports a colon on a German keyboard, but code 52 still gives 24766. Latin letters
// follow their label instead, so German Ctrl+Z stays Z although it sits on the US Y key, while
// Cyrillic 0x0441 falls back to the position and gives C. Numpad keys need the Qt key as well,
// since code 71 means 7 or Home depending on Num Lock. With a zero or unknown code the Qt key
// decides.
TEST(Shortcuts, KeyEventsTakeTheKeyFromTheNativeScanCode)
{
    const struct
    {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        TShortCut value;
    } cases[] = {
        {"US Ctrl+Shift+.", Qt::Key_Greater, kCtrlShift, Xkb(52), 24766},
        {"German Ctrl+Shift+.", Qt::Key_Colon, kCtrlShift, Xkb(52), 24766},
        {"French Ctrl+Shift+; key", Qt::Key_Period, kCtrlShift, Xkb(51),
         ShortCut(VK_OEM_COMMA, scCtrl | scShift)},
        {"Ctrl+Shift+1", Qt::Key_Exclam, kCtrlShift, Xkb(2), ShortCut('1', scCtrl | scShift)},
        {"French Ctrl+1", Qt::Key_Ampersand, Qt::ControlModifier, Xkb(2), ShortCut('1', scCtrl)},
        {"Ctrl+/", Qt::Key_Slash, Qt::ControlModifier, Xkb(53), 16575},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, Xkb(15), ShortCut(VK_TAB, scShift)},
        {"Russian C", 0x0441, Qt::NoModifier, Xkb(46), 'C'},
        {"German Ctrl+Z follows the label", Qt::Key_Z, Qt::ControlModifier, Xkb(21),
         ShortCut('Z', scCtrl)},
        {"Alt+F4", Qt::Key_F4, Qt::AltModifier, Xkb(62), ShortCut(VK_F1 + 3, scAlt)},
        {"F13", Qt::Key_F13, Qt::NoModifier, Xkb(183), VK_F1 + 12},
        {"numpad 7", Qt::Key_7, Qt::KeypadModifier, Xkb(71), VK_NUMPAD0 + 7},
        {"numpad 7 without Num Lock", Qt::Key_Home, Qt::KeypadModifier, Xkb(71), VK_HOME},
        {"numpad . without Num Lock", Qt::Key_Delete, Qt::KeypadModifier, Xkb(83), VK_DELETE},
        {"numpad decimal comma", Qt::Key_Comma, Qt::KeypadModifier, Xkb(83), VK_DECIMAL},
        {"numpad +", Qt::Key_Plus, Qt::KeypadModifier, Xkb(78), VK_ADD},
        {"numpad Enter", Qt::Key_Enter, Qt::KeypadModifier, Xkb(96), VK_RETURN},
        {"Meta is not part of the value", Qt::Key_A, Qt::MetaModifier | Qt::ControlModifier,
         Xkb(30), ShortCut('A', scCtrl)},
        {"no scan code: Qt key", Qt::Key_Greater, kCtrlShift, 0, 24766},
        {"no scan code: letter", Qt::Key_A, Qt::NoModifier, 0, 'A'},
        {"unknown scan code: Qt key", Qt::Key_F5, Qt::NoModifier, Xkb(400), VK_F1 + 4},
        {"no scan code, unknown key", Qt::Key_Adiaeresis, Qt::ControlModifier, 0, scNone},
    };
    for (const auto& c : cases) {
        // The fourth argument is the native scan code. The native virtual key and native modifiers
        // stay 0, so the result can't depend on them.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
        EXPECT_EQ(KeyEventToShortCut(event), c.value) << c.what;
    }
}

TEST(Shortcuts, KeyPressesOnTheOffscreenPlatformConvert)
{
    // The offscreen platform delivers no scan codes, so this runs the Qt key fallback end to end.
    struct TRecorder : QWidget
    {
        TShortCut last = scNone;
        // Overwrites last on each press, so a check sees the most recent key. Releases don't come
        // through this handler and leave the value in place.
        void keyPressEvent(QKeyEvent* event) override { last = KeyEventToShortCut(*event); }
    } widget;
    QTest::keyClick(&widget, Qt::Key_Greater, kCtrlShift);
    EXPECT_EQ(widget.last, 24766);
    QTest::keyClick(&widget, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(widget.last, 16467);
}
