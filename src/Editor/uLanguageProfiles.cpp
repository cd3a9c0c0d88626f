/*
 * Decides what an editor does for the kind of file it shows. The table finds a profile by the
 * file's extension, then puts that profile's analyzer, hooks, snippets and command keys into the
 * page's editor. Whatever it adds to the hook and snippet lists carries a tag, so the next
 * installation can take out exactly those entries and leave others alone. A key sequence caught by
 * the editor's overlay becomes a command number, which the editor runs and a tagged hook hands
 * back to the table. The table then looks the profile up again and calls the command's handler.
 */
#include "Editor/uLanguageProfiles.h"

#include "Editor/BufferPageEx.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Platform/SyntEdit/SyntCustomizeDialog.h"
#include "Utils/uCommonFunctions.h"

#include <QFileIconProvider>
#include <QHash>
#include <QKeyEvent>
#include <QMimeDatabase>

namespace {

// Takes off one leading dot at most: ".PY" becomes "py", but "..py" becomes ".py".
QString StripDotLower(const QString& extension)
{
    return (extension.startsWith(u'.') ? extension.mid(1) : extension).toLower();
}

} // namespace

// ---------------------------------------------------------------------------------------------

TLanguageCommand* TLanguageCommands::Add()
{
    // Each command has its own allocation, so the returned pointer stays valid while the list
    // grows, until Clear or the end of the list.
    fItems.push_back(std::make_unique<TLanguageCommand>());
    return fItems.back().get();
}

TLanguageCommand* TLanguageCommands::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[static_cast<size_t>(Index)].get();
}

void TLanguageCommands::Assign(const TLanguageCommands& Source)
{
    // Since Assign appends, assigning a list to itself would otherwise double it.
    if (&Source == this)
        return;
    const int count = Source.Count();
    for (int i = 0; i < count; ++i)
        *Add() = *Source.Items(i);
}

// ---------------------------------------------------------------------------------------------

TLanguageProfile::TLanguageProfile(QObject* parent) : QObject(parent), EditorHooks(nullptr) {}

TLanguageProfile::~TLanguageProfile()
{
    // The dialog has no parent to free it. The guarded pointer is null if it is already gone, and
    // deleting null does nothing.
    delete fCustomizationForm.data();
}

void TLanguageProfile::SetDisplayName(const QString& Value)
{
    fName = Value;
    setObjectName(Value);
}

bool TLanguageProfile::SupportsExtension(const QString& aExtension) const
{
    const QString wanted = StripDotLower(aExtension);
    for (const QString& extension : fFileExtensions) {
        if (StripDotLower(extension) == wanted)
            return true;
    }
    return false;
}

QString TLanguageProfile::DialogFilter() const
{
    // This comparison is exact, while FindByName ignores case, so the plain-text profile must be
    // named in just this spelling to get the catch-all filter.
    if (fName == TLanguageProfiles::NoLanguageName)
        return QStringLiteral("All files (*.*)|*.*");
    QStringList masks;
    for (const QString& extension : fFileExtensions)
        masks << QStringLiteral("*") + (extension.startsWith(u'.') ? extension : "." + extension);
    const QString list = masks.join(u';');
    return fName + QStringLiteral(" files (") + list + QStringLiteral(")|") + list;
}

TCustomSyntDlg* TLanguageProfile::CreateCustomizationForm_()
{
    // Later calls return the same dialog with its unsaved edits; the formats are loaded only when
    // it is made. A profile with no analyzer at all gets a dialog with nothing loaded.
    if (!fCustomizationForm) {
        fCustomizationForm = new TCustomSyntDlg;
        TSyntAnalyzer* source =
            SyntaxAnalyzerForCustomization_ ? SyntaxAnalyzerForCustomization_ : SyntaxAnalyzer_;
        if (source)
            fCustomizationForm->LoadFrom(*source);
    }
    return fCustomizationForm;
}

bool TLanguageProfile::MedievalCustomization_()
{
    VELMOR_ASSERT(fCustomizationForm);
    return fCustomizationForm->Customize();
}

void TLanguageProfile::CloseCustomizationForm_(bool SaveChanges)
{
    if (!fCustomizationForm)
        return;
    TSyntAnalyzer* target =
        SyntaxAnalyzerForCustomization_ ? SyntaxAnalyzerForCustomization_ : SyntaxAnalyzer_;
    // The profile's own analyzer must be set even when the formats go to the one for
    // customisation; otherwise the edits are dropped.
    if (SaveChanges && SyntaxAnalyzer_ && target)
        fCustomizationForm->SaveTo(*target);
    // Deleting the dialog also nulls the guarded pointer, so the next CreateCustomizationForm_
    // makes a new one from the analyzer's current formats.
    delete fCustomizationForm.data();
}

// ---------------------------------------------------------------------------------------------

TLanguageProfiles::TLanguageProfiles(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("Languages"));
}

TLanguageProfiles::~TLanguageProfiles() = default;

TLanguageProfile* TLanguageProfiles::Add()
{
    fItems.push_back(std::make_unique<TLanguageProfile>(this));
    TLanguageProfile* profile = fItems.back().get();
    // The commands are copied now, so CommonCommands must be filled before profiles are added;
    // later additions reach only profiles added after them.
    profile->LanguageCommands.Assign(CommonCommands);
    return profile;
}

TLanguageProfile* TLanguageProfiles::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[static_cast<size_t>(Index)].get();
}

// The first match in table order wins. A name without an extension skips the search and gets the
// plain-text profile, or null if the table has none.
TLanguageProfile* TLanguageProfiles::FindForFile(const QString& aFileName) const
{
    const QString extension = ExtractFileExtWithoutDot(aFileName);
    if (!extension.isEmpty()) {
        for (const auto& profile : fItems) {
            if (profile->SupportsExtension("." + extension))
                return profile.get();
        }
    }
    return FindByName(NoLanguageName);
}

TLanguageProfile* TLanguageProfiles::FindForBuffer(TBufferPageEx* aBuffer) const
{
    return aBuffer ? FindForFile(aBuffer->FileName()) : nullptr;
}

TLanguageProfile* TLanguageProfiles::FindByName(const QString& aName) const
{
    for (const auto& profile : fItems) {
        if (profile->DisplayName().compare(aName, Qt::CaseInsensitive) == 0)
            return profile.get();
    }
    return nullptr;
}

QString TLanguageProfiles::DialogFilter() const
{
    QString filter;
    for (const auto& profile : fItems) {
        if (profile->DisplayName() == NoLanguageName)
            continue;
        // Before every filter after the first one written, wherever "no_language" stands.
        if (!filter.isEmpty())
            filter += u'|';
        filter += profile->DialogFilter();
    }
    if (!filter.isEmpty())
        filter += u'|';
    return filter + QStringLiteral("All files (*.*)|*.*");
}

void TLanguageProfiles::RemoveProfileHooks(TCoreEditorControl& aEditor)
{
    TceEditorHooks& hooks = aEditor.CommandHooks();
    // Runs from the end because a deletion shifts the later entries down; going forward would skip
    // the one after each deleted entry.
    for (int i = hooks.Count() - 1; i >= 0; --i) {
        if (hooks.Items(i)->fOriginalOwner == LanguageProfileTag)
            hooks.Delete(i);
    }
    TceSnippets& snippets = aEditor.Snippets();
    for (int i = snippets.Count() - 1; i >= 0; --i) {
        if (snippets.GetSnippet(i)->fOriginalOwner == LanguageProfileTag)
            snippets.Delete(i);
    }
}

// Can be called again for the same page, for instance after a rename: the old profile's tagged
// entries and keys are removed before the new ones go in, so nothing piles up.
void TLanguageProfiles::InstallHooksToBuffer(TBufferPageEx* aBuffer)
{
    if (!aBuffer || !aBuffer->Memo())
        return;
    TCoreEditorControl& memo = *aBuffer->Memo();
    TLanguageProfile* profile = FindForBuffer(aBuffer);
    // This comes before the test for a missing profile, so that an editor left without one doesn't
    // keep the old language's hooks and snippets.
    RemoveProfileHooks(memo);
    TLanguageKeyOverlay& keys = TLanguageKeyOverlay::Of(memo);
    keys.Clear();
    if (!profile) {
        // No profile, not even the plain-text one: the text loses the old language's colours
        // along with its hooks.
        SetSyntaxAnalyzer(memo, nullptr);
        aBuffer->SetImageIndex(-1);
        return;
    }

    SetSyntaxAnalyzer(memo, profile->SyntaxAnalyzer_);
    for (int i = 0; i < profile->EditorHooks.Count(); ++i) {
        TceEditorHook* hook = memo.CommandHooks().Add();
        hook->Assign(*profile->EditorHooks.Items(i));
        // The tag is set after the copy, so that nothing taken over from the template can replace
        // it. RemoveProfileHooks finds the entry by this tag alone.
        hook->fOriginalOwner = LanguageProfileTag;
    }
    for (int i = 0; i < profile->Snippets().Count(); ++i) {
        TceSnippet* snippet = memo.Snippets().Add();
        snippet->Assign(*profile->Snippets().GetSnippet(i));
        snippet->fOriginalOwner = LanguageProfileTag;
    }

    TceEditorHook* dispatch = memo.CommandHooks().Add();
    dispatch->fOriginalOwner = LanguageProfileTag;
    // The editor may outlive the table, so the hook holds a guarded pointer and does nothing once
    // the table is gone.
    dispatch->OnAfterCommand = [table = QPointer<TLanguageProfiles>(this)](
                                   TCoreEditorControl* Sender, int Command, void*, bool&) {
        if (table)
            table->DispatchLanguageCommand(Sender, Command);
    };
    const QString category = QStringLiteral("Custom commands for ") + profile->DisplayName();
    for (int i = 0; i < profile->LanguageCommands.Count(); ++i) {
        const TLanguageCommand* command = profile->LanguageCommands.Items(i);
        // The number carries the command's position: the third command gets 0xBEEF + 2 = 0xBEF1,
        // and DispatchLanguageCommand subtracts the base to get 2 again. The base must therefore
        // be the same in both places.
        keys.Add({LanguageCommandBase + i, category, command->Name, command->Shortcut});
    }
    if (OnTabImageIndex)
        aBuffer->SetImageIndex(OnTabImageIndex(aBuffer));
}

// Runs after every command of the editor, so most calls end at the range checks. The profile is
// found afresh from the page's current file name, not remembered from the installation.
void TLanguageProfiles::DispatchLanguageCommand(TCoreEditorControl* aEditor, int aCommand)
{
    const int index = aCommand - LanguageCommandBase;
    if (aCommand == SyntCommand::AutoCompletion || index < 0 || !aEditor)
        return;
    TBufferPageEx* page = aEditor->UglyReferenceToBuffer_;
    TLanguageProfile* profile = FindForBuffer(page);
    if (!profile || index >= profile->LanguageCommands.Count())
        return;
    TLanguageCommand* command = profile->LanguageCommands.Items(index);
    if (command->OnExecute) {
        // A copy: the handler may rename the page, which reinstalls the commands.
        const TLanguageCommandExecuteEvent handler = command->OnExecute;
        handler(command, page);
    }
}

QIcon FileTypeIcon(const QString& aFileName)
{
    // The key is the lower-case extension, so "A.TXT" and "b.txt" share an entry and the lookups
    // below run once per extension. Names without an extension share one entry too.
    static QHash<QString, QIcon> cache;
    const QString extension = ExtractFileExtWithoutDot(aFileName).toLower();
    const auto cached = cache.constFind(extension);
    if (cached != cache.constEnd())
        return *cached;
    // Matching by extension alone never opens the file, so it also works for one not yet saved.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(aFileName, QMimeDatabase::MatchExtension);
    // Tries the type's own theme icon, then its generic one, then the platform's plain file icon,
    // since a theme may lack the first two.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    cache.insert(extension, icon);
    return icon;
}

// ---------------------------------------------------------------------------------------------

TLanguageKeyOverlay::TLanguageKeyOverlay(TSyntMemo& aMemo) : QObject(&aMemo), fMemo(aMemo)
{
    setObjectName(QStringLiteral("LanguageKeyOverlay"));
    // The memo is both parent and watched object, so the overlay is freed with it and the
    // reference to it holds for as long as events arrive.
    aMemo.installEventFilter(this);
}

TLanguageKeyOverlay* TLanguageKeyOverlay::Find(const TSyntMemo& aMemo)
{
    return aMemo.findChild<TLanguageKeyOverlay*>(QStringLiteral("LanguageKeyOverlay"),
                                                 Qt::FindDirectChildrenOnly);
}

TLanguageKeyOverlay& TLanguageKeyOverlay::Of(TSyntMemo& aMemo)
{
    TLanguageKeyOverlay* overlay = Find(aMemo);
    return overlay ? *overlay : *new TLanguageKeyOverlay(aMemo);
}

void TLanguageKeyOverlay::Clear()
{
    // A half-typed sequence goes too; otherwise its first key would be joined to the next key and
    // tested against the new profile's commands.
    fItems.clear();
    fPending.clear();
}

void TLanguageKeyOverlay::Add(const TItem& aItem)
{
    fItems.push_back(aItem);
}

// Tests the keys typed so far plus this one. For Ctrl+K, Ctrl+C the first key gives -1 and is kept
// as pending; the second completes the sequence, clears the pending keys and returns the command.
// An exact match returns at once, so a command on Ctrl+K alone wins over longer sequences that
// start with it.
int TLanguageKeyOverlay::Match(TShortCut aKey, bool aConsume)
{
    TExtendedShortcut typed = fPending;
    typed << aKey;
    bool prefix = false;
    for (const TItem& item : fItems) {
        if (item.Keys.isEmpty() || item.Keys.size() < typed.size())
            continue;
        if (item.Keys.mid(0, typed.size()) != typed)
            continue;
        if (item.Keys.size() == typed.size()) {
            if (aConsume)
                fPending.clear();
            return item.Command;
        }
        prefix = true;
    }
    // A key that continues nothing also drops the keys before it, so a wrong second key ends the
    // sequence.
    if (aConsume)
        fPending = prefix ? typed : TExtendedShortcut();
    return prefix ? -1 : 0;
}

bool TLanguageKeyOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &fMemo || fItems.empty())
        return QObject::eventFilter(watched, event);
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // A modifier pressed by itself is not a step: pressing Ctrl again between Ctrl+K and Ctrl+C
    // must not break the sequence.
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return false;
    default:
        break;
    }
    const TShortCut shortCut = KeyEventToShortCut(*key);
    if (shortCut == scNone)
        return false;
    // Qt sends this event ahead of the key press for the same key, so it is only tested here.
    // Consuming it would count the key twice: Ctrl+K would already be pending when its key press
    // arrived, and Ctrl+K, Ctrl+K would be looked up.
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key so that no global shortcut takes it while the editor has focus.
        if (Match(shortCut, false) != 0) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which then
            // does the real work below.
            event->accept();
            return true;
        }
        // The key goes elsewhere and may never come back as a key press: the sequence ends.
        fPending.clear();
        return false;
    }
    const int command = Match(shortCut, true);
    if (command == 0)
        return false;
    // A result of -1 runs nothing, but the key is still swallowed below, so the start of a
    // sequence never reaches the editor as input.
    if (command > 0)
        fMemo.ExecCommand(command, nullptr);
    event->accept();
    return true;
}
