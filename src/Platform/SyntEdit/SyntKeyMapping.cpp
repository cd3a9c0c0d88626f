/*
 * Builds the default table of editor commands and their keystrokes, matches typed keys against
 * such a table, and turns the key assignments into bytes and back. Default fills its table once,
 * through AddDefaults and Add. Match tells a finished command from the beginning of a longer
 * keystroke, so a caller can collect keys one at a time. The bytes hold only command numbers and
 * keys, so LoadFromBytes lays them over a mapping that already has its commands and captions.
 */
#include "Platform/SyntEdit/SyntKeyMapping.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>

namespace {

// Modifier bits, joined with |: C | S is Ctrl+Shift.
constexpr TShortCut C = scCtrl;
constexpr TShortCut S = scShift;
constexpr TShortCut A = scAlt;

// Letters and digits are given as characters, since their codes are also their virtual key codes:
// K('Z', C) is Ctrl+Z.
TShortCut K(int virtualKey, TShortCut modifiers = 0)
{
    return ShortCut(virtualKey, modifiers);
}

// The navigation rows, in the table's order: number, caption, the words that complete "Move
// cursor ..." and the key (0 for none).
struct TNavigationRow
{
    int Command;
    const char* Caption;
    // Null for the position command, whose description is worded separately in AddDefaults.
    const char* Motion;
    TShortCut Key;
};

// These are the numbers without selection; AddDefaults derives the selecting variants from the
// same rows. A key of 0 adds no keystroke, while scNoKey is stored as one.
const TNavigationRow kNavigationRows[] = {
    {1, "&Left", "left one char", K(VK_LEFT)},
    {2, "&Right", "right one char", K(VK_RIGHT)},
    {3, "&Up", "up one line", K(VK_UP)},
    {4, "&Down", "down one line", K(VK_DOWN)},
    {5, "Word Left", "left one word", K(VK_LEFT, C)},
    {6, "Word Right", "right one word", K(VK_RIGHT, C)},
    {7, "Begin of Line", "to beginning of line", 0},
    {8, "End of Line", "to end of line", 0},
    {9, "Page Up", "up one page", K(VK_PRIOR)},
    {10, "Page Down", "down one page", K(VK_NEXT)},
    {11, "Page Left", "right one page", 0},
    {12, "Page Right", "left one page", 0},
    {13, "Top of Page", "to top of page", K(VK_PRIOR, C)},
    {14, "Bottom of Page", "to bottom of page", K(VK_NEXT, C)},
    {15, "Begin of Text", "to absolute beginning", K(VK_HOME, C)},
    {16, "End of Text", "to absolute end", K(VK_END, C)},
    {18, "First Char", "to first char of line", K(VK_HOME)},
    {19, "Last Char", "to last char of line", K(VK_END)},
    {20, "Left-up", "left-up", 0},
    {17, "Move cursor to specified position", nullptr, scNoKey},
};

// A command with up to two alternative keys, either of which runs it. They are not a sequence.
struct TRow
{
    int Command;
    const char* Caption;
    TShortCut First;
    TShortCut Second;
};

struct TCategory
{
    const char* Name;
    std::vector<TRow> Rows;
};

// Where a row's key is a two-key sequence it is built in AddSequences.
std::vector<TCategory> PlainCategories()
{
    const TShortCut none = 0;
    return {
        {"Scrolling",
         {{311, "Scroll Up", K(VK_UP, C), none},
          {312, "Scroll Down", K(VK_DOWN, C), none},
          {313, "Scroll Left", none, none},
          {314, "Scroll Right", none, none},
          {315, "Scroll Page Up", none, none},
          {316, "Scroll Page Down", none, none},
          {317, "Scroll Page Left", none, none},
          {318, "Scroll Page Right", none, none},
          {319, "Scroll to begin", none, none},
          {320, "Scroll to end", none, none},
          {321, "Scroll to left", none, none},
          {322, "Scroll to right", none, none}}},
        {"Standard actions",
         {{301, "&Copy", K('C', C), K(VK_INSERT, C)},
          {302, "Cu&t", K('X', C), K(VK_DELETE, S)},
          {303, "&Paste", K('V', C), K(VK_INSERT, S)},
          {304, "&Undo", K('Z', C), K(VK_BACK, A)},
          {305, "&Redo", K('Z', C | S), none},
          {306, "Select &All", K('A', C), none}}},
        {"Deleting text",
         {{331, "Back Delete Char", K(VK_BACK), none},
          {332, "Delete Char", K(VK_DELETE), none},
          {333, "Delete Word", K(VK_DELETE, C), none},
          {334, "Back Delete Word", K(VK_BACK, C), none},
          {335, "Delete to Line Begin", K('B', C), none},
          {336, "Delete to Line End", none, none},
          {337, "Delete Line", K('Y', C), none},
          {338, "Clear all", none, none}}},
        {"Inserting text",
         {{339, "New Line", K(VK_RETURN), none},
          {340, "Break line at current position, leave caret", K('N', C), none},
          {341, "Insert a character at current position (Data = PChar)", scNoKey, none},
          {342, "Insert a whole string (Data = PChar)", scNoKey, none}}},
    };
}

void AddRows(TSyntKeyMapping& mapping, const TCategory& category)
{
    for (const TRow& row : category.Rows) {
        // The reference is used up before the next Add and not kept beyond it.
        TSyntKeyCommand& item = mapping.Add(row.Command, QString::fromLatin1(category.Name),
                                            QString::fromLatin1(row.Caption), QString());
        if (row.First)
            item.KeyStrokes.append(TSyntKeyStroke{row.First});
        // A 0 leaves no gap in the list. Indent, which keeps an empty first place, is therefore
        // set up by itself in AddDefaults.
        if (row.Second)
            item.KeyStrokes.append(TSyntKeyStroke{row.Second});
    }
}

// Rows of one category with at most one keystroke each, possibly of two keys.
struct TSequenceRow
{
    int Command;
    const char* Caption;
    // Keys pressed one after the other: {K('O', C), K('K')} is Ctrl+O, then K. Empty braces leave
    // the command without a keystroke.
    TSyntKeyStroke Keys;
};

void AddSequenceRows(TSyntKeyMapping& mapping, const char* category,
                     const std::vector<TSequenceRow>& rows)
{
    for (const TSequenceRow& row : rows) {
        TSyntKeyCommand& item = mapping.Add(row.Command, QString::fromLatin1(category),
                                            QString::fromLatin1(row.Caption), QString());
        if (!row.Keys.isEmpty())
            item.KeyStrokes.append(row.Keys);
    }
}

// The order of the rows counts: when two commands share a keystroke, Match returns the one added
// first.
void AddDefaults(TSyntKeyMapping& mapping)
{
    // Each navigation row is added three times. Row 1 becomes commands 1, 101 and 201, with the
    // keys Left, Shift+Left and Shift+Alt+Left.
    const struct
    {
        int Offset;
        const char* Category;
        const char* Selecting; // inserted after "Move cursor "
        TShortCut Modifiers;
    } kNavigationKinds[] = {
        {0, "Navigation, no select", "", 0},
        {100, "Navigation, normal select", "and select ", S},
        {200, "Navigation, columnar select", "and column select ", S | A},
    };
    for (const auto& kind : kNavigationKinds) {
        for (const TNavigationRow& row : kNavigationRows) {
            const int command = row.Command + kind.Offset;
            QString description;
            // Row 6 with offset 200 gives "Move cursor and column select right one word".
            if (row.Motion)
                description = QStringLiteral("Move cursor %1%2")
                                  .arg(QLatin1String(kind.Selecting), QLatin1String(row.Motion));
            else if (kind.Offset == 0)
                description = QString::fromLatin1(row.Caption);
            else
                description = QStringLiteral("Move cursor to specified position %1")
                                  .arg(QLatin1String(kind.Selecting).trimmed());
            // The selecting variants have no caption and are told apart by their descriptions.
            const QString caption = kind.Offset == 0 ? QString::fromLatin1(row.Caption) : QString();
            TSyntKeyCommand& item =
                mapping.Add(command, QString::fromLatin1(kind.Category), caption, description);
            TShortCut key = row.Key;
            // 0 and scNoKey are markers and not keys; adding modifier bits would turn them into
            // other values.
            if (key != 0 && key != scNoKey)
                key |= kind.Modifiers;
            // The columnar first-char command has no key of its own.
            if (command == 218)
                key = 0;
            // Clearing the key of 218 leaves Shift+Alt+Home to Swap marker, command 432, which is
            // added later and would otherwise never be matched. scNoKey passes this test and is
            // stored.
            if (key != 0)
                item.KeyStrokes.append(TSyntKeyStroke{key});
        }
    }
    for (const TCategory& category : PlainCategories())
        AddRows(mapping, category);

    // Indent has only a second key.
    TSyntKeyCommand& indent =
        mapping.Add(350, QStringLiteral("Indents and Tabs"), QStringLiteral("&Indent"), QString());
    indent.KeyStrokes = {{}, {K('I', C | S)}};
    TSyntKeyCommand& unindent = mapping.Add(351, QStringLiteral("Indents and Tabs"),
                                            QStringLiteral("&Unindent"), QString());
    unindent.KeyStrokes = {{K(VK_TAB, S)}, {K('U', C | S)}};
    mapping.Add(352, QStringLiteral("Indents and Tabs"), QStringLiteral("Tab key"), QString())
        .KeyStrokes = {{K(VK_TAB)}};

    // Ctrl+K opens commands of this category and of the next one. A command on Ctrl+K alone would
    // cut them off, because Match prefers a full match to a prefix.
    AddSequenceRows(mapping, "Selection modes",
                    {{373, "Toggle Insert Mode", {K(VK_INSERT)}},
                     {374, "Normal Selection", {K('O', C), K('K')}},
                     {375, "Column Selection", {K('O', C), K('C')}},
                     {376, "Line Selection", {K('O', C), K('L')}},
                     {377, "Mark Selection Start", {K('K', C), K('B')}},
                     {378, "Mark Selection End", {K('K', C), K('K')}}});
    AddSequenceRows(mapping, "Change case",
                    {{360, "Word Upper Case", {}},
                     {361, "Word Lower Case", {}},
                     {362, "Word Toggle Case", {}},
                     {363, "Word Title Case", {}},
                     {365, "Selection Upper Case", {K('K', C), K('N')}},
                     {366, "Selection Lower Case", {K('K', C), K('O')}},
                     {367, "Selection Toggle Case", {}},
                     {368, "Selection Title Case", {}}});
    AddSequenceRows(mapping, "Text folding",
                    {{520, "Toggle Collapse", {}},
                     {521, "Collapse", {}},
                     {522, "Expand", {}},
                     {523, "Full Collapse", {}},
                     {524, "Full Expand", {}},
                     {525, "Collapse Selection", {}},
                     {526, "Toggle Collapse Nearest", {K(VK_OEM_PLUS, C)}},
                     {527, "Collapse in selection", {}},
                     {528, "Expand in selection", {}},
                     {532, "Toggle Folding", {}}});
    // '0' + i is the key code of the digit: bookmark 3 is command 404 on Ctrl+3, and toggling it
    // is 414 on Ctrl+Shift+3.
    for (int i = 0; i < 10; ++i)
        mapping
            .Add(401 + i, QStringLiteral("Bookmarks"), QStringLiteral("Goto Bookmark %1").arg(i),
                 QString())
            .KeyStrokes = {{K('0' + i, C)}};
    for (int i = 0; i < 10; ++i)
        mapping
            .Add(411 + i, QStringLiteral("Bookmarks"), QStringLiteral("Toggle Bookmark %1").arg(i),
                 QString())
            .KeyStrokes = {{K('0' + i, C | S)}};
    // VK_OEM_4 is the opening bracket key on a US keyboard.
    AddSequenceRows(mapping, "Markers",
                    {{430, "Drop marker", {K(VK_HOME, A)}},
                     {431, "Collect marker", {K(VK_END, A)}},
                     {432, "Swap marker", {K(VK_HOME, S | A)}},
                     {433, "Jump to matching bracket", {K(VK_OEM_4, C)}}});
    AddSequenceRows(mapping, "Macros",
                    {{573, "Play macro", {}},
                     {570, "Start macro recording", {}},
                     {571, "Stop macro recording", {}},
                     {572, "Cancel macro recording", {}}});
    AddSequenceRows(mapping, "Miscellaneous",
                    {{562, "Ascending sort", {}},
                     {563, "Descending sort", {}},
                     {566, "Moves lines up", {K(VK_UP, C | S)}},
                     {567, "Moves lines down", {K(VK_DOWN, C | S)}},
                     {568, "Duplicate line", {}}});
    AddSequenceRows(mapping, "Tools",
                    {{700, "Auto completion", {K(VK_SPACE, C)}},
                     {702, "Code parameters", {K(VK_SPACE, C | S)}},
                     {5000, "Toggle Sync editing", {K('J', C | S)}}});
}

// Reads little-endian 32-bit integers and fails cleanly at the end of the data.
class TIntReader
{
public:
    explicit TIntReader(QByteArrayView bytes) : fBytes(bytes) {}

    qsizetype Position() const { return fPos; }
    bool AtEnd() const { return fPos >= fBytes.size(); }
    // Rounds down, so one to three stray bytes at the end count as no integer.
    qsizetype IntsLeft() const { return (fBytes.size() - fPos) / 4; }

    qint32 Read(const char* what)
    {
        // Tested before the data is touched, so a cut-off integer raises an error and is not read
        // past the end.
        if (fBytes.size() - fPos < 4)
            throw ESyntKeyMappingError(
                QStringLiteral("Stream read error: the file ends at byte %1 where %2 should be")
                    .arg(fBytes.size())
                    .arg(QLatin1String(what)));
        // Gives the same value on any machine and does not need an aligned address.
        const qint32 value = qFromLittleEndian<qint32>(fBytes.data() + fPos);
        fPos += 4;
        return value;
    }

    // A count of items that each take at least one integer; anything larger cannot be right.
    qint32 ReadCount(const char* what)
    {
        // Kept for the message, as Read moves the position on.
        const qsizetype at = fPos;
        const qint32 count = Read(what);
        // With 12 bytes left a count of 5 is refused, as they hold 3 values. This also keeps the
        // loops that run on the count within the size of the data.
        if (count < 0 || count > IntsLeft())
            throw ESyntKeyMappingError(
                QStringLiteral("Stream read error: %1 at byte %2 is %3, which the %4 values left "
                               "in the file cannot hold")
                    .arg(QLatin1String(what))
                    .arg(at)
                    .arg(count)
                    .arg(IntsLeft()));
        return count;
    }

private:
    QByteArrayView fBytes;
    qsizetype fPos = 0;
};

// The counterpart of TIntReader::Read, with the same byte order.
void AppendInt(QByteArray& out, qint32 value)
{
    char buffer[4];
    qToLittleEndian<qint32>(value, buffer);
    out.append(buffer, 4);
}

} // namespace

// The keys of a sequence are joined in the order they are pressed; an empty keystroke gives an
// empty text.
QString KeyStrokeToText(const TSyntKeyStroke& keyStroke)
{
    QStringList keys;
    for (TShortCut key : keyStroke)
        keys << ShortCutToText(key);
    return keys.join(QStringLiteral(", "));
}

bool operator==(const TSyntKeyCommand& a, const TSyntKeyCommand& b)
{
    return a.Command == b.Command && a.Category == b.Category && a.Caption == b.Caption &&
           a.Description == b.Description && a.KeyStrokes == b.KeyStrokes;
}

// Order counts too: the same commands in another order make an unequal mapping.
bool TSyntKeyMapping::operator==(const TSyntKeyMapping& other) const
{
    return fItems == other.fItems;
}

// Does not look for an item with the same number. If there are two, Find returns the earlier one.
TSyntKeyCommand& TSyntKeyMapping::Add(int command, const QString& category, const QString& caption,
                                      const QString& description)
{
    fItems.push_back(TSyntKeyCommand{command, category, caption, description, {}});
    return fItems.back();
}

// Returns null for an unknown number, which LoadFromBytes relies on to skip commands.
TSyntKeyCommand* TSyntKeyMapping::Find(int command)
{
    const auto it = std::find_if(fItems.begin(), fItems.end(), [command](const TSyntKeyCommand& c) {
        return c.Command == command;
    });
    return it == fItems.end() ? nullptr : &*it;
}

const TSyntKeyCommand* TSyntKeyMapping::Find(int command) const
{
    // The other Find only searches, so nothing is changed through the cast.
    return const_cast<TSyntKeyMapping*>(this)->Find(command);
}

// Compares the typed keys with the beginning of each keystroke. With the defaults, Ctrl+K alone
// gives kmPrefix, and Ctrl+K followed by B gives kmCommand with command set to 377. For the other
// results command is left as it was.
TSyntKeyMapping::TMatch TSyntKeyMapping::Match(const TSyntKeyStroke& typed, int& command) const
{
    // Nothing typed would count as the beginning of every keystroke, and scNoKey would run a
    // command that stores it, such as 341.
    if (typed.isEmpty() || typed.contains(scNoKey))
        return kmNone;
    bool prefix = false;
    for (const TSyntKeyCommand& item : fItems) {
        for (const TSyntKeyStroke& keys : item.KeyStrokes) {
            if (keys.size() < typed.size() || keys.mid(0, typed.size()) != typed)
                continue;
            // A full match wins at once, even if a longer keystroke begins with the same keys.
            if (keys.size() == typed.size()) {
                command = item.Command;
                return kmCommand;
            }
            // Only noted, since a later item may still match in full.
            prefix = true;
        }
    }
    return prefix ? kmPrefix : kmNone;
}

// Writes the number of commands, then for each its number, its count of keystrokes and, for each
// of these, the count of keys and the keys. Undo with Ctrl+Z and Alt+Backspace takes six integers,
// 24 bytes: 304, 2, 1, key, 1, key.
QByteArray TSyntKeyMapping::SaveToBytes() const
{
    QByteArray out;
    AppendInt(out, Count());
    for (const TSyntKeyCommand& item : fItems) {
        // Items numbered 0 are left out here but are part of the count written first, so fewer
        // commands may follow than it says.
        if (item.Command == 0)
            continue;
        AppendInt(out, item.Command);
        AppendInt(out, static_cast<qint32>(item.KeyStrokes.size()));
        for (const TSyntKeyStroke& keys : item.KeyStrokes) {
            AppendInt(out, static_cast<qint32>(keys.size()));
            // The 16-bit value widened unsigned: no key is 65535.
            for (TShortCut key : keys)
                AppendInt(out, key);
        }
    }
    return out;
}

// Replaces the keystrokes of the commands named in the data; the others keep theirs. Bad data
// throws ESyntKeyMappingError.
void TSyntKeyMapping::LoadFromBytes(QByteArrayView bytes)
{
    // Read into a copy, so that a bad file changes nothing.
    TSyntKeyMapping result = *this;
    TIntReader reader(bytes);
    // The number of commands may promise more than follows (reading stops at the end), never
    // less than nothing.
    const qint32 count = reader.Read("the number of commands");
    if (count < 0)
        throw ESyntKeyMappingError(
            QStringLiteral("Stream read error: the number of commands is %1").arg(count));
    // Data that ends between two commands is accepted; if it ends inside one, the reader throws.
    for (qint32 done = 0; !reader.AtEnd() && done < count; ++done) {
        // Null for a number this mapping does not have. Its keystrokes are still read below, to
        // reach the next command.
        TSyntKeyCommand* item = result.Find(reader.Read("a command number"));
        const qint32 strokes = reader.ReadCount("the number of keystrokes");
        // The stored keystrokes replace the old ones, so a command saved with none loses its keys.
        if (item)
            item->KeyStrokes.clear();
        for (qint32 s = 0; s < strokes; ++s) {
            // A count of 0 is valid and restores an empty keystroke such as the first one of
            // Indent.
            const qint32 keys = reader.ReadCount("the number of keys of a keystroke");
            TSyntKeyStroke stroke;
            // The mask keeps the low 16 bits, so a key stored as -1 reads as 65535, the same as no
            // key written by SaveToBytes.
            for (qint32 k = 0; k < keys; ++k)
                stroke.append(static_cast<TShortCut>(reader.Read("a key") & 0xFFFF));
            if (item)
                item->KeyStrokes.append(stroke);
        }
    }
    *this = std::move(result);
}

// Built on the first call and shared by all callers. The language guarantees a single
// initialisation even across threads. To change keys, a caller works on a copy.
const TSyntKeyMapping& TSyntKeyMapping::Default()
{
    static const TSyntKeyMapping mapping = [] {
        TSyntKeyMapping m;
        AddDefaults(m);
        return m;
    }();
    return mapping;
}
