#pragma once
// Language profiles: what the editor does for one kind of file, and the table of them.
#include "Editor/CoreEditorAdapter.h"
#include "Platform/uShortcuts.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TBufferPageEx;
class TCustomCodeCompletionHandler;
class TCustomErrorHilitingHandler;
class TCustomSyntDlg;
class TSyntAnalyzer;
class TSyntaxManager;

// One key sequence: the keys pressed one after the other (Ctrl+K, then Ctrl+C).
using TExtendedShortcut = QList<TShortCut>;

class TLanguageCommand;
using TLanguageCommandExecuteEvent =
    std::function<void(TLanguageCommand* Sender, TBufferPageEx* aBuffer)>;

class TLanguageCommand
{
public:
    QString Name;
    TExtendedShortcut Shortcut;
    TLanguageCommandExecuteEvent OnExecute;
};

class TLanguageCommands
{
public:
    TLanguageCommand* Add();
    int Count() const { return static_cast<int>(fItems.size()); }
    TLanguageCommand* Items(int Index) const;
    void Clear() { fItems.clear(); }
    // Appends a copy of each of the source's commands; nothing is removed first.
    void Assign(const TLanguageCommands& Source);

private:
    std::vector<std::unique_ptr<TLanguageCommand>> fItems;
};

// Marks of what a profile puts into an editor.
constexpr int LanguageProfileTag = 0xDEAD;
constexpr int LanguageCommandBase = 0xBEEF;

class TLanguageProfile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DisplayName READ DisplayName WRITE SetDisplayName)
    Q_PROPERTY(QStringList FileExtensions READ FileExtensions WRITE SetFileExtensions)
    Q_PROPERTY(TceSnippets* Snippets READ SnippetsObject)

public:
    explicit TLanguageProfile(QObject* parent = nullptr);
    ~TLanguageProfile() override;

    QString DisplayName() const { return fName; }
    void SetDisplayName(const QString& Value);
    const QStringList& FileExtensions() const { return fFileExtensions; }
    void SetFileExtensions(const QStringList& Value) { fFileExtensions = Value; }

    // The extension, with or without one leading ".", ignoring case.
    Q_INVOKABLE bool SupportsExtension(const QString& aExtension) const;
    // "Python files (*.py;*.pyw)|*.py;*.pyw"; "All files (*.*)|*.*" for "no_language".
    Q_INVOKABLE QString DialogFilter() const;

    // The customisation dialog, made once, working on a copy of the analyzer's formats (the
    // one for customisation when set); an options page embeds it.
    TCustomSyntDlg* CreateCustomizationForm_();
    // Runs the dialog's own customisation; the dialog must exist.
    bool MedievalCustomization_();
    // Copies the working formats back when asked to and the profile has an analyzer; frees
    // the dialog in every case.
    void CloseCustomizationForm_(bool SaveChanges);

    // The analyzer editors of this language get; none for plain text.
    TSyntAnalyzer* SyntaxAnalyzer_ = nullptr;
    // When set, customisation edits this analyzer instead.
    TSyntAnalyzer* SyntaxAnalyzerForCustomization_ = nullptr;
    // Owned.
    std::shared_ptr<TCustomCodeCompletionHandler> CodeCompletionHandler;
    std::shared_ptr<TCustomErrorHilitingHandler> ErrorHilitingHandler;
    TLanguageCommands LanguageCommands;
    // Templates of the hooks each editor of this language gets a copy of.
    TceEditorHooks EditorHooks;
    // The snippets each editor of this language gets a copy of, at every installation.
    TceSnippets& Snippets() { return fSnippets; }
    TceSnippets* SnippetsObject() { return &fSnippets; }

private:
    QStringList fFileExtensions;
    QPointer<TCustomSyntDlg> fCustomizationForm;
    QString fName;
    TceSnippets fSnippets;
};

// The table of profiles, in lookup order. The editor service owns it; nothing of it is stored.
class TLanguageProfiles : public QObject
{
    Q_OBJECT

public:
    static inline const QString NoLanguageName = QStringLiteral("no_language");

    explicit TLanguageProfiles(QObject* parent = nullptr);
    ~TLanguageProfiles() override;

    // Set to the editor data module's SyntaxManager1 before the table is built.
    TSyntaxManager* SyntaxManager_ = nullptr;
    // Commands every profile starts with.
    TLanguageCommands CommonCommands;

    // A new profile at the end, starting with a copy of CommonCommands.
    TLanguageProfile* Add();
    Q_INVOKABLE int Count() const { return static_cast<int>(fItems.size()); }
    Q_INVOKABLE TLanguageProfile* Items(int Index) const;

    // The first profile claiming the file's extension, else "no_language", else none.
    Q_INVOKABLE TLanguageProfile* FindForFile(const QString& aFileName) const;
    TLanguageProfile* FindForBuffer(TBufferPageEx* aBuffer) const;
    // Ignoring case.
    Q_INVOKABLE TLanguageProfile* FindByName(const QString& aName) const;
    // The filters of every profile but "no_language", then "All files (*.*)|*.*".
    Q_INVOKABLE QString DialogFilter() const;

    // Gives the page's editor the analyzer, hooks and language commands of its file's profile.
    void InstallHooksToBuffer(TBufferPageEx* aBuffer);

    void LoadFromDisk() {}
    void SaveToDisk() {}

    // The tab image index of a page of this file; without it pages keep theirs.
    std::function<int(TBufferPageEx* aBuffer)> OnTabImageIndex;

private:
    void RemoveProfileHooks(TCoreEditorControl& aEditor);
    void DispatchLanguageCommand(TCoreEditorControl* aEditor, int aCommand);

    std::vector<std::unique_ptr<TLanguageProfile>> fItems;
};

// The small icon of a file's type for its tab, found by the name alone (the file need not
// exist) and kept per extension, so that opening files never grows the tab images.
QIcon FileTypeIcon(const QString& aFileName);

// The language-command keys of one editor: the key sequences of its own profile's commands,
// run as command numbers 0xBEEF + i. Each editor has its own, so that two open files of
// different languages never swap keys; they win over the global shortcuts while it has focus.
class TLanguageKeyOverlay : public QObject
{
    Q_OBJECT

public:
    struct TItem
    {
        int Command;
        QString Category;
        QString Caption;
        TExtendedShortcut Keys;
    };

    // The editor's overlay, made on first use.
    static TLanguageKeyOverlay& Of(TSyntMemo& aMemo);
    static TLanguageKeyOverlay* Find(const TSyntMemo& aMemo);

    void Clear();
    void Add(const TItem& aItem);
    const std::vector<TItem>& Items() const { return fItems; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TLanguageKeyOverlay(TSyntMemo& aMemo);
    // The command a key completes; 0 when none, -1 when it starts a sequence.
    int Match(TShortCut aKey, bool aConsume);

    TSyntMemo& fMemo;
    std::vector<TItem> fItems;
    TExtendedShortcut fPending;
};
