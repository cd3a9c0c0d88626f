#pragma once
// Option groups whose owners are not built yet. Each keeps its keys as it found them, so that a
// save never drops a setting; their owners replace them with the real groups.
#include <QString>

class TCoreEditorControl;
class TMemIniFile;

// Keymap schemes; for now only the name of the current one.
class TShortcutOptions
{
public:
    void Load(const TMemIniFile& aIni);
    void Save(TMemIniFile& aIni) const;

private:
    QString fScheme;
    bool fLoaded = false;
};

// The IDE themes; their key and files stay as they are.
class TIDEThemes
{
public:
    void SaveToDisk() {}
};

// The editor's common option set; its section "editor.memooptions" stays as it is.
class TceCommonOptions
{
public:
    void AssignTo(TCoreEditorControl&) const {}
};
