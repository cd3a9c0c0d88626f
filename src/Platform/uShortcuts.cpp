#include "Platform/uShortcuts.h"

#include <QKeyEvent>

#include <array>
#include <optional>

namespace {

struct TKeyRow
{
    int vk;
    Qt::Key key;
    bool keypad;
    const char* name;
};

// One row per virtual key: its name in the text form and its Qt key. Letters, digits and
// function keys are generated in KeyRows().
constexpr TKeyRow kNamedKeys[] = {
    {VK_BACK, Qt::Key_Backspace, false, "Bksp"},
    {VK_TAB, Qt::Key_Tab, false, "Tab"},
    {VK_CLEAR, Qt::Key_Clear, false, "Clear"},
    {VK_RETURN, Qt::Key_Return, false, "Enter"},
    {VK_SHIFT, Qt::Key_Shift, false, "Shift"},
    {VK_CONTROL, Qt::Key_Control, false, "Ctrl"},
    {VK_MENU, Qt::Key_Alt, false, "Alt"},
    {VK_PAUSE, Qt::Key_Pause, false, "Pause"},
    {VK_CAPITAL, Qt::Key_CapsLock, false, "Caps Lock"},
    {VK_ESCAPE, Qt::Key_Escape, false, "Esc"},
    {VK_SPACE, Qt::Key_Space, false, "Space"},
    {VK_PRIOR, Qt::Key_PageUp, false, "PgUp"},
    {VK_NEXT, Qt::Key_PageDown, false, "PgDn"},
    {VK_END, Qt::Key_End, false, "End"},
    {VK_HOME, Qt::Key_Home, false, "Home"},
    {VK_LEFT, Qt::Key_Left, false, "Left"},
    {VK_UP, Qt::Key_Up, false, "Up"},
    {VK_RIGHT, Qt::Key_Right, false, "Right"},
    {VK_DOWN, Qt::Key_Down, false, "Down"},
    {VK_SNAPSHOT, Qt::Key_Print, false, "Print Screen"},
    {VK_INSERT, Qt::Key_Insert, false, "Ins"},
    {VK_DELETE, Qt::Key_Delete, false, "Del"},
    {VK_APPS, Qt::Key_Menu, false, "Application"},
    {VK_MULTIPLY, Qt::Key_Asterisk, true, "Num *"},
    {VK_ADD, Qt::Key_Plus, true, "Num +"},
    {VK_SUBTRACT, Qt::Key_Minus, true, "Num -"},
    {VK_DECIMAL, Qt::Key_Period, true, "Num ."},
    {VK_DIVIDE, Qt::Key_Slash, true, "Num /"},
    {VK_NUMLOCK, Qt::Key_NumLock, false, "Num Lock"},
    {VK_SCROLL, Qt::Key_ScrollLock, false, "Scroll Lock"},
    {VK_OEM_1, Qt::Key_Semicolon, false, ";"},
    {VK_OEM_PLUS, Qt::Key_Equal, false, "="},
    {VK_OEM_COMMA, Qt::Key_Comma, false, ","},
    {VK_OEM_MINUS, Qt::Key_Minus, false, "-"},
    {VK_OEM_PERIOD, Qt::Key_Period, false, "."},
    {VK_OEM_2, Qt::Key_Slash, false, "/"},
    {VK_OEM_3, Qt::Key_QuoteLeft, false, "`"},
    {VK_OEM_4, Qt::Key_BracketLeft, false, "["},
    {VK_OEM_5, Qt::Key_Backslash, false, "\\"},
    {VK_OEM_6, Qt::Key_BracketRight, false, "]"},
    {VK_OEM_7, Qt::Key_Apostrophe, false, "'"},
};

// Longer names read (never written) for keys the text form abbreviates.
constexpr struct
{
    const char* name;
    int vk;
} kNameAliases[] = {{"Backspace", VK_BACK}, {"Escape", VK_ESCAPE}, {"Return", VK_RETURN},
                    {"Delete", VK_DELETE},  {"Insert", VK_INSERT}, {"PageUp", VK_PRIOR},
                    {"Page Up", VK_PRIOR},  {"PageDown", VK_NEXT}, {"Page Down", VK_NEXT},
                    {"Num Del", VK_DECIMAL}};

// Qt keys that are no row of their own: shifted symbols by their US position (with the Shift
// they imply), and the keys Qt reports under a second name.
constexpr struct
{
    Qt::Key key;
    int vk;
    bool shifted;
} kQtKeyAliases[] = {
    {Qt::Key_Enter, VK_RETURN, false},
    {Qt::Key_Backtab, VK_TAB, true},
    {Qt::Key_Exclam, '1', true},
    {Qt::Key_At, '2', true},
    {Qt::Key_NumberSign, '3', true},
    {Qt::Key_Dollar, '4', true},
    {Qt::Key_Percent, '5', true},
    {Qt::Key_AsciiCircum, '6', true},
    {Qt::Key_Ampersand, '7', true},
    {Qt::Key_Asterisk, '8', true},
    {Qt::Key_ParenLeft, '9', true},
    {Qt::Key_ParenRight, '0', true},
    {Qt::Key_Underscore, VK_OEM_MINUS, true},
    {Qt::Key_Plus, VK_OEM_PLUS, true},
    {Qt::Key_Colon, VK_OEM_1, true},
    {Qt::Key_QuoteDbl, VK_OEM_7, true},
    {Qt::Key_Less, VK_OEM_COMMA, true},
    {Qt::Key_Greater, VK_OEM_PERIOD, true},
    {Qt::Key_Question, VK_OEM_2, true},
    {Qt::Key_AsciiTilde, VK_OEM_3, true},
    {Qt::Key_BraceLeft, VK_OEM_4, true},
    {Qt::Key_Bar, VK_OEM_5, true},
    {Qt::Key_BraceRight, VK_OEM_6, true},
};

// Linux evdev key codes (input-event-codes.h) of a US keyboard and their virtual keys, for the
// keys that do not come in runs (EvdevKeys() adds the letter and digit rows and F1-F24).
constexpr struct
{
    int evdev;
    int vk;
} kEvdevKeys[] = {
    {1, VK_ESCAPE},       {12, VK_OEM_MINUS},   {13, VK_OEM_PLUS},    {14, VK_BACK},
    {15, VK_TAB},         {26, VK_OEM_4},       {27, VK_OEM_6},       {28, VK_RETURN},
    {29, VK_CONTROL},     {39, VK_OEM_1},       {40, VK_OEM_7},       {41, VK_OEM_3},
    {42, VK_SHIFT},       {43, VK_OEM_5},       {51, VK_OEM_COMMA},   {52, VK_OEM_PERIOD},
    {53, VK_OEM_2},       {54, VK_SHIFT},       {55, VK_MULTIPLY},    {56, VK_MENU},
    {57, VK_SPACE},       {58, VK_CAPITAL},     {69, VK_NUMLOCK},     {70, VK_SCROLL},
    {71, VK_NUMPAD0 + 7}, {72, VK_NUMPAD0 + 8}, {73, VK_NUMPAD0 + 9}, {74, VK_SUBTRACT},
    {75, VK_NUMPAD0 + 4}, {76, VK_NUMPAD0 + 5}, {77, VK_NUMPAD0 + 6}, {78, VK_ADD},
    {79, VK_NUMPAD0 + 1}, {80, VK_NUMPAD0 + 2}, {81, VK_NUMPAD0 + 3}, {82, VK_NUMPAD0},
    {83, VK_DECIMAL},     {96, VK_RETURN},      {97, VK_CONTROL},     {98, VK_DIVIDE},
    {99, VK_SNAPSHOT},    {100, VK_MENU},       {102, VK_HOME},       {103, VK_UP},
    {104, VK_PRIOR},      {105, VK_LEFT},       {106, VK_RIGHT},      {107, VK_END},
    {108, VK_DOWN},       {109, VK_NEXT},       {110, VK_INSERT},     {111, VK_DELETE},
    {119, VK_PAUSE},      {127, VK_APPS},
};

// Runs of keys with consecutive evdev codes: the rows of the main block and the function keys.
constexpr struct
{
    int firstEvdev;
    const char* keys;
} kEvdevRows[] = {{2, "1234567890"}, {16, "QWERTYUIOP"}, {30, "ASDFGHJKL"}, {44, "ZXCVBNM"}};

constexpr struct
{
    int firstEvdev;
    int firstKey;
    int count;
} kEvdevFunctionKeys[] = {{59, 1, 10}, {87, 11, 2}, {183, 13, 12}};

constexpr int kEvdevCount = 256;

// Indexed by evdev code; 0 for keys without a virtual key.
const std::array<int, kEvdevCount>& EvdevKeys()
{
    static const std::array<int, kEvdevCount> keys = [] {
        std::array<int, kEvdevCount> k{};
        for (const auto& row : kEvdevKeys)
            k[row.evdev] = row.vk;
        for (const auto& row : kEvdevRows) {
            for (int i = 0; row.keys[i] != 0; ++i)
                k[row.firstEvdev + i] = row.keys[i];
        }
        for (const auto& run : kEvdevFunctionKeys) {
            for (int i = 0; i < run.count; ++i)
                k[run.firstEvdev + i] = VK_F1 + run.firstKey - 1 + i;
        }
        return k;
    }();
    return keys;
}

// XKB keycodes are the evdev codes shifted by 8.
constexpr int kXkbOffset = 8;

struct TKeyInfo
{
    Qt::Key key = Qt::Key_unknown;
    bool keypad = false;
    QString name;
};

// Indexed by virtual key; an empty name marks a key the program does not know.
const std::array<TKeyInfo, 256>& KeyRows()
{
    static const std::array<TKeyInfo, 256> rows = [] {
        std::array<TKeyInfo, 256> r;
        for (const TKeyRow& row : kNamedKeys)
            r[row.vk] = {row.key, row.keypad, QString::fromLatin1(row.name)};
        for (int i = 0; i < 10; ++i) {
            r['0' + i] = {Qt::Key(Qt::Key_0 + i), false, QString(QChar(u'0' + i))};
            r[VK_NUMPAD0 + i] = {Qt::Key(Qt::Key_0 + i), true, QStringLiteral("Num %1").arg(i)};
        }
        for (int i = 0; i < 26; ++i)
            r['A' + i] = {Qt::Key(Qt::Key_A + i), false, QString(QChar(u'A' + i))};
        for (int i = 0; i < 24; ++i)
            r[VK_F1 + i] = {Qt::Key(Qt::Key_F1 + i), false, QStringLiteral("F%1").arg(i + 1)};
        return r;
    }();
    return rows;
}

// The virtual key of a Qt key, and whether that key implies Shift on a US keyboard.
struct TVirtualKey
{
    int vk = 0;
    bool shifted = false;
};

TVirtualKey QtKeyToVirtualKey(int key, bool keypad)
{
    // Layouts with a decimal comma report the numpad's decimal key as a comma.
    if (keypad && key == Qt::Key_Comma)
        return {VK_DECIMAL, false};
    const auto& rows = KeyRows();
    // A keypad key looks for its numpad row first; keypad Home, Enter and the like are the
    // ordinary keys.
    for (int pass = keypad ? 0 : 1; pass < 2; ++pass) {
        const bool wantKeypad = pass == 0;
        for (int vk = 0; vk < 256; ++vk) {
            if (!rows[vk].name.isEmpty() && rows[vk].key == key && rows[vk].keypad == wantKeypad)
                return {vk, false};
        }
    }
    for (const auto& alias : kQtKeyAliases) {
        if (alias.key == key)
            return {alias.vk, alias.shifted};
    }
    return {};
}

int EvdevToVirtualKey(int evdev)
{
    return evdev > 0 && evdev < kEvdevCount ? EvdevKeys()[evdev] : 0;
}

bool IsNumpadDigitOrDecimal(int vk)
{
    return (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) || vk == VK_DECIMAL;
}

TShortCut ModifiersToShortCut(Qt::KeyboardModifiers modifiers)
{
    TShortCut result = 0;
    if (modifiers & Qt::ShiftModifier)
        result |= scShift;
    if (modifiers & Qt::ControlModifier)
        result |= scCtrl;
    if (modifiers & Qt::AltModifier)
        result |= scAlt;
    return result;
}

const struct
{
    TShortCut flag;
    const char* prefix;
} kModifierNames[] = {{scShift, "Shift+"}, {scCtrl, "Ctrl+"}, {scAlt, "Alt+"}};

std::optional<int> VirtualKeyByName(const QString& name)
{
    const auto& rows = KeyRows();
    for (int vk = 0; vk < 256; ++vk) {
        if (!rows[vk].name.isEmpty() && rows[vk].name.compare(name, Qt::CaseInsensitive) == 0)
            return vk;
    }
    for (const auto& alias : kNameAliases) {
        if (name.compare(QLatin1String(alias.name), Qt::CaseInsensitive) == 0)
            return alias.vk;
    }
    return std::nullopt;
}

} // namespace

QString ShortCutToText(TShortCut shortCut)
{
    const QString& name = KeyRows()[ShortCutKey(shortCut)].name;
    if (name.isEmpty())
        return {};
    QString result;
    for (const auto& modifier : kModifierNames) {
        if (shortCut & modifier.flag)
            result += QLatin1String(modifier.prefix);
    }
    return result + name;
}

TShortCut TextToShortCut(const QString& text)
{
    QStringView rest = QStringView(text).trimmed();
    TShortCut modifiers = 0;
    for (bool found = true; found;) {
        found = false;
        for (const auto& modifier : kModifierNames) {
            const QLatin1String prefix(modifier.prefix);
            if (rest.size() > prefix.size() && rest.startsWith(prefix, Qt::CaseInsensitive)) {
                modifiers |= modifier.flag;
                rest = rest.mid(prefix.size());
                found = true;
            }
        }
    }
    const std::optional<int> vk = VirtualKeyByName(rest.toString());
    return vk ? ShortCut(*vk, modifiers) : scNone;
}

QKeyCombination ShortCutToKeyCombination(TShortCut shortCut)
{
    const TKeyInfo& row = KeyRows()[ShortCutKey(shortCut)];
    if (row.name.isEmpty())
        return QKeyCombination(Qt::Key_unknown);
    Qt::KeyboardModifiers modifiers;
    if (shortCut & scShift)
        modifiers |= Qt::ShiftModifier;
    if (shortCut & scCtrl)
        modifiers |= Qt::ControlModifier;
    if (shortCut & scAlt)
        modifiers |= Qt::AltModifier;
    if (row.keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeyCombination(modifiers, row.key);
}

TShortCut KeyCombinationToShortCut(QKeyCombination combination)
{
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    const TVirtualKey key =
        QtKeyToVirtualKey(combination.key(), modifiers.testFlag(Qt::KeypadModifier));
    if (key.vk == 0)
        return scNone;
    return ShortCut(key.vk, ModifiersToShortCut(modifiers) | (key.shifted ? scShift : 0));
}

QKeySequence ShortCutToKeySequence(TShortCut shortCut)
{
    const QKeyCombination combination = ShortCutToKeyCombination(shortCut);
    if (combination.key() == Qt::Key_unknown)
        return {};
    return QKeySequence(combination);
}

TShortCut KeySequenceToShortCut(const QKeySequence& sequence)
{
    if (sequence.count() != 1)
        return scNone;
    return KeyCombinationToShortCut(sequence[0]);
}

TShortCut KeyEventToShortCut(const QKeyEvent& event)
{
    const int scanCode = static_cast<int>(event.nativeScanCode());
    int vk = scanCode > kXkbOffset ? EvdevToVirtualKey(scanCode - kXkbOffset) : 0;
    if (vk == 0)
        return KeyCombinationToShortCut(event.keyCombination());

    const TVirtualKey reported = QtKeyToVirtualKey(event.key(), false);
    // Letters follow the layout, as on the system the stored values come from: Ctrl+Z on an
    // AZERTY keyboard is the key labelled Z. Shift never changes a letter's key.
    if (reported.vk >= 'A' && reported.vk <= 'Z' && !reported.shifted)
        vk = reported.vk;
    // Without Num Lock the numpad digits are navigation keys, and Qt reports which.
    else if (IsNumpadDigitOrDecimal(vk) && reported.vk != 0 &&
             !(event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9) &&
             event.key() != Qt::Key_Period && event.key() != Qt::Key_Comma)
        vk = reported.vk;
    return ShortCut(vk, ModifiersToShortCut(event.modifiers()));
}
