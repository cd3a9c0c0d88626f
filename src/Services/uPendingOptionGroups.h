#pragma once
// Option groups whose owners are missing. Each keeps its keys as it found them, so that a save
// never drops a setting.
// TODO: replace each with the real group of its owner once the owner is written.
#include <QString>

class TMemIniFile;

// Keymap schemes.
// TODO: only the name of the current scheme is kept; the schemes themselves are missing.
class TShortcutOptions
{
public:
    void Load(const TMemIniFile& aIni);
    void Save(TMemIniFile& aIni) const;

private:
    QString fScheme;
    bool fLoaded = false;
};
