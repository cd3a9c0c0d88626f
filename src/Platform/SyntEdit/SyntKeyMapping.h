#pragma once

#include "Platform/Exception.h"
#include "Platform/uShortcuts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <vector>

// One keystroke: a sequence of keys pressed one after the other ("Ctrl+K, B" is two).
using TSyntKeyStroke = QList<TShortCut>;

// The key value that stands for no key; stored files hold it as 65535 (or -1).
constexpr TShortCut scNoKey = 0xFFFF;

// A command of the key mapping with the keystrokes that run it.
struct TSyntKeyCommand
{
    int Command = 0;
    QString Category;
    QString Caption;
    QString Description;
    QList<TSyntKeyStroke> KeyStrokes;

    // The caption, or the description where there is no caption.
    QString DisplayName() const { return Caption.isEmpty() ? Description : Caption; }
};

// A malformed key mapping file.
class ESyntKeyMappingError : public Exception
{
public:
    using Exception::Exception;
};

// The text form of a keystroke: its keys in the toolkit's form joined with ", " ("Ctrl+K, B");
// a key without a name (no key) gives "".
QString KeyStrokeToText(const TSyntKeyStroke& keyStroke);

// The editor component's key mapping: an ordered list of commands with categories, captions,
// descriptions and keystrokes.
class TSyntKeyMapping
{
public:
    // What a key sequence typed so far means.
    enum TMatch
    {
        kmNone,    // no keystroke starts with it
        kmPrefix,  // some keystroke starts with it; wait for the next key
        kmCommand, // a keystroke is exactly this
    };

    void Clear() { fItems.clear(); }
    TSyntKeyCommand& Add(int command, const QString& category, const QString& caption,
                         const QString& description);
    int Count() const { return static_cast<int>(fItems.size()); }
    const TSyntKeyCommand& Items(int index) const { return fItems.at(size_t(index)); }
    TSyntKeyCommand& Items(int index) { return fItems.at(size_t(index)); }
    TSyntKeyCommand* Find(int command);
    const TSyntKeyCommand* Find(int command) const;

    // A command's exact keystroke wins over a longer one it starts.
    TMatch Match(const TSyntKeyStroke& typed, int& command) const;

    // The file form (little-endian 32-bit integers): the number of commands, then for each
    // command with a number other than 0 its number, its number of keystrokes and each
    // keystroke as its number of keys followed by the keys.
    QByteArray SaveToBytes() const;
    // Reads the file form over this mapping: the commands it names take its keystrokes, the
    // others keep theirs, unknown command numbers are skipped. Every count is bounded by the
    // bytes left. Raises ESyntKeyMappingError on a file cut short or a count that cannot be
    // right, and then leaves the mapping as it was.
    void LoadFromBytes(QByteArrayView bytes);

    bool operator==(const TSyntKeyMapping& other) const;

    // The editor component's default commands and keys.
    static const TSyntKeyMapping& Default();

private:
    std::vector<TSyntKeyCommand> fItems;
};

bool operator==(const TSyntKeyCommand& a, const TSyntKeyCommand& b);
