#pragma once
// Keymap schemes: named sets of shortcuts for the main actions plus an editor key mapping, kept
// as folders of "keymaps/" in the settings folder, each with the files "global" and "editor".
#include "Editor/KeyMapping.h"
#include "Platform/Exception.h"
#include "Platform/uShortcuts.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class TEditorOptions;
class TMemIniFile;

// A keymap file or folder that cannot be used.
class EShortcutSchemeError : public Exception
{
public:
    using Exception::Exception;
};

// What a scheme needs of the main action list. The main window's data module is the one list;
// it registers itself in MainActionList while it exists.
class IMainActionList
{
public:
    virtual ~IMainActionList() = default;
    virtual QList<QAction*> Actions() const = 0;
    // "File", "Edit", ...; "" for the actions without a category.
    virtual QString Category(const QAction* aAction) const = 0;
    virtual TShortCut PrimaryShortCut(const QAction* aAction) const = 0;
    virtual void SetPrimaryShortCut(QAction* aAction, TShortCut aShortCut) = 0;
    virtual QList<TShortCut> SecondaryShortCuts(const QAction* aAction) const = 0;
    virtual void SetSecondaryShortCuts(QAction* aAction, const QList<TShortCut>& aShortCuts) = 0;
};

extern IMainActionList* MainActionList;

class TIDECommand
{
public:
    QString ActionName;
    TShortCut Shortcut = scNone;
    TShortCut Shortcut2 = scNone;

    void Assign(const TIDECommand& Source);
};

class TGlobalCommands
{
public:
    // The largest "global" file read; 82 commands take about 6 KB.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    int Count() const { return int(fItems.size()); }
    TIDECommand* GetCommand(int Index) const { return fItems.at(Index).get(); }
    // A new command with no name and no shortcuts, last in the list.
    TIDECommand* Add();
    void Delete(int Index);
    void Clear() { fItems.clear(); }
    void Assign(const TGlobalCommands& Source);

    // Names compare ignoring case; nullptr when there is none.
    TIDECommand* FindCommandByName(const QString& anActionName) const;
    TIDECommand* FindCommandForAction(const QAction* anAction) const;
    TIDECommand* FindByShortcut(TShortCut aShortcut) const;
    // Leaves exactly one command per action of the list: commands for unknown actions go,
    // actions without one get one with no shortcuts.
    void SanitizeFor(const QList<QAction*>& anActionList);

    // Appends the commands of a "global" file (a JSON array of {"name", "shortcut",
    // "shortcut2"}). A missing, unreadable or malformed file raises and appends nothing.
    void LoadFromFile(const QString& aFileName);
    // Writes the file anew, atomically; raises EFileWriteError.
    void SaveToFile(const QString& aFileName) const;

private:
    std::vector<std::unique_ptr<TIDECommand>> fItems;
};

class TShortcutScheme
{
public:
    explicit TShortcutScheme(const QString& aName = QString()) : fName(aName) {}

    QString Name() const { return fName; }
    void SetName(const QString& aName) { fName = aName; }
    TGlobalCommands& GlobalCommands() { return fGlobalCommands; }
    const TGlobalCommands& GlobalCommands() const { return fGlobalCommands; }
    TceKeyMapping& EditorCommands() { return fEditorCommands; }
    const TceKeyMapping& EditorCommands() const { return fEditorCommands; }

    void Assign(const TShortcutScheme& Source);

private:
    QString fName;
    TGlobalCommands fGlobalCommands;
    TceKeyMapping fEditorCommands;
};

class TShortcutSchemes
{
public:
    int Count() const { return int(fItems.size()); }
    TShortcutScheme* GetScheme(int Index) const { return fItems.at(Index).get(); }
    TShortcutScheme* Add();
    void Delete(int Index);
    void Clear() { fItems.clear(); }
    // Ignoring case; nullptr when absent.
    TShortcutScheme* FindByName(const QString& aName) const;
    // Replaces the schemes with copies of the source's.
    void Assign(const TShortcutSchemes& Source);

private:
    std::vector<std::unique_ptr<TShortcutScheme>> fItems;
};

class TShortcutOptions
{
public:
    static inline const QString DefaultSchemeName = QStringLiteral("default");

    // The current scheme's editor key mapping goes to aEditorOptions and its editors.
    explicit TShortcutOptions(TEditorOptions* aEditorOptions = nullptr);

    TShortcutSchemes& Schemes() { return fSchemes; }
    TShortcutScheme* CurrentScheme() const { return fCurrentScheme; }
    // Makes aScheme (one of Schemes) current and applies it.
    void SetCurrentScheme(TShortcutScheme* aScheme);

    // Reads every scheme folder of the keymaps folder, then makes the scheme named by
    // "shortcuts.scheme" current ("default" when there is none, made from the built-in table
    // when missing) and applies it. A folder that cannot be read is skipped and never written
    // to; the listing goes on, and the failures are raised together at the end.
    void Load(const TMemIniFile& aIni);
    // Writes "shortcuts.scheme" and the folder of every scheme; nothing before the first Load.
    void Save(TMemIniFile& aIni);
    // Gives the main actions the current scheme's shortcuts (replacing their secondary ones)
    // and every editor its key mapping.
    void ApplyCurrentScheme();
    // Removes the scheme's folder; names that are no file name are refused.
    void DeleteScheme(const QString& aSchemeName);
    // Opens a new document listing every shortcut of the current scheme.
    void DumpKeys() const;

    // The built-in table as commands, one per main action, in the list's order.
    static void SetDefaultShortcuts(TGlobalCommands& aCommands, const QList<QAction*>& anActions);

private:
    void EnsureDefaultScheme();
    void FixCtrlAltPeriod();

    TEditorOptions* fEditorOptions;
    TShortcutSchemes fSchemes;
    TShortcutScheme* fCurrentScheme = nullptr;
    // Folders that failed to read; their files are left as they are.
    QSet<QString> fSkippedFolders;
    // A "shortcuts.scheme" that named no readable scheme: kept for the next save until another
    // scheme is chosen, so that a scheme that failed to read once is not dropped as the choice.
    QString fUnfoundSchemeName;
};
