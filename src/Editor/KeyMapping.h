#pragma once
// The editor key mapping of the options and the keymap schemes, with its file "editor".
#include "Platform/SyntEdit/SyntKeyMapping.h"

#include <QString>

// The largest "editor" file read; the default table takes about 4 KB.
constexpr qint64 MaxKeyMappingFileSize = 4 * 1024 * 1024;

class TceKeyMapping
{
public:
    // Starts with the default table, so that editors have keys before a scheme is applied.
    TceKeyMapping();

    void Assign(const TceKeyMapping& Source);
    // Clears every command, then adds the default table.
    void ResetDefaults();
    // Reads an "editor" file over the defaults: commands it does not name keep their default
    // keys. A missing file is replaced by the defaults, saved under its name. A file that cannot
    // be read, is too large or is malformed raises ESyntKeyMappingError naming it; the defaults
    // stay in use and the file is left as it is.
    void LoadFromFile(const QString& aFileName);
    // Writes the file anew, atomically; raises EFileWriteError.
    void SaveToFile(const QString& aFileName) const;
    // One line per command: its caption padded to 40 characters, ": ", the text of its first
    // keystroke, CR LF.
    QString AsString() const;

    TSyntKeyMapping& KeyMapping_() { return fKeyMapping; }
    const TSyntKeyMapping& KeyMapping_() const { return fKeyMapping; }

private:
    TSyntKeyMapping fKeyMapping;
};
