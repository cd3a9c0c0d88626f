/*
 * Keeps every editor of the IDE in step with the theme, the options and the language behind its
 * text. Editors announce themselves through a creation observer set in the constructor; from then
 * on their signals drive breakpoints, bracket and block marks, and the pause timer. A change of
 * text restarts one shared timer, and when it fires the text is copied, directly or in parts, and
 * given to the error pass and the page's idle event. The completion popup, one for all editors, is
 * tied to the active document and asks that document's language handler for results. Theme and
 * option changes end in ApplyToEditor for each living editor.
 */
#include "Middleware/uEditorMiddleware.h"

#include "Debugger/uBreakPoints.h"
#include "Debugger/uSvcDebugger.h"
#include "Editor/BufferPage.h"
#include "Editor/BufferPageEx.h"
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Editor/ScrollMarksWindow.h"
#include "Editor/SearchFunctionality.h"
#include "Editor/ThemeStyle.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Editor/uLanguageProfiles.h"
#include "Editor/uLexerDefinitions.h"
#include "Middleware/AutoCompletePopup.h"
#include "Middleware/uCompletionFramework.h"
#include "Platform/SyntEdit/MemoBytes.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uFinalizing.h"
#include "Platform/uGuardedSlot.h"
#include "Services/uAppOptions.h"
#include "Services/uEditorThemes.h"
#include "Services/uGUIThemes.h"
#include "Services/uSvcEditor.h"

#include <Qsci/qscilexer.h>

#include <QElapsedTimer>
#include <QFrame>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

// The single instance, made by CreateMiddleware and null before that and after FreeMiddleware.
TceMiddleware* Middleware = nullptr;

namespace {

using SB = QsciScintillaBase;

// Scintilla sets the marker numbers 25 to 31 aside for the symbols of the fold margin;
// ApplyToEditor colours all seven, both ends included.
constexpr int kFoldMarkerFirst = 25;
constexpr int kFoldMarkerLast = 31;
// How long the caret must rest before a block lookup that is not cheap runs, and how often a
// lookup waiting for the analyzer's block pass tries again.
constexpr int kBlockLookupDelay = 250;
// How long after start-up or a change of document the completion of the active document gets
// ready in the background: long enough to stay off the first frames.
constexpr int kCompletionWarmUpDelay = 1000;
// Room in a prepared copy for text typed while it was made ready.
constexpr qsizetype kCopySlack = 64 * 1024;
// A big text is copied for the checks after a pause a part at a time, with a breath for the
// window system and the rest of the machine between two parts. A part is as many pieces as fit
// in its time: how fast memory is copied varies tenfold with the machine and its load.
constexpr qsizetype kCopyPieceBytes = 256 * 1024;
// Two milliseconds. If a piece of 256 KiB takes half a millisecond, about four pieces, or 1 MiB,
// go into one part before CopyForPause yields for kCopyPartPauseMs.
constexpr qint64 kCopyPartNs = 2'000'000;
constexpr int kCopyPartPauseMs = 1;

const QString kGeneral = QStringLiteral("General");
// Load and Save share these keys, so a renamed key loses the size a user has stored.
const QString kPopupWidthKey = QStringLiteral("editor.autocomplete.window.width");
const QString kPopupHeightKey = QStringLiteral("editor.autocomplete.window.height");
// This is looked up by name among the analyzer's block rules and must match the rule's name there
// exactly; an analyzer without such a rule gets no bracket highlight.
const QString kMatchingParens = QStringLiteral("Matching parens begin");

// The block rule that marks the current block, by the analyzer's lexer name.
QString CurrentBlockRuleName(const QString& aLexerName)
{
    // "python" finds the Python row, as case is ignored, and gives "Method block begin". A lexer
    // that is not in the table gives an empty name, which callers take as no current-block mark; a
    // further language needs a row here and a block rule of that name in its lexer.
    static const struct
    {
        const char* Lexer;
        const char* Rule;
    } kRules[] = {{"Python", "Method block begin"},
                  {"Style sheets", "Style begin"},
                  {"JavaScript", "function start"},
                  {"C++", "function begin"},
                  {"D", "function begin"}};
    for (const auto& row : kRules)
        if (aLexerName.compare(QLatin1String(row.Lexer), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(row.Rule);
    return QString();
}

bool RuleShows(const TSyntBlockRule* aRule)
{
    // A null rule is allowed and does not show. SetupBlockHighlight turns the current-block mark
    // off through Highlight and DynHighlight, and this test is how the caret handlers notice.
    return aRule && aRule->Enabled && aRule->Highlight && aRule->DynHighlight != dhNone;
}

// A theme colour, or the fallback where the style leaves it to the editor.
QColor ColorOf(TColor aColor, const QColor& aFallback)
{
    // Both constants mean that the style names no colour of its own, so they are caught before the
    // conversion; a value that converts to an invalid colour ends at the fallback too.
    if (aColor == clNone || aColor == clDefault)
        return aFallback;
    const QColor color = TColorToQColor(aColor);
    return color.isValid() ? color : aFallback;
}

QColor Back(const TceThemeStyle& aStyle, const QColor& aFallback)
{
    return ColorOf(aStyle.BgColor(), aFallback);
}

QColor Fore(const TceThemeStyle& aStyle, const QColor& aFallback)
{
    return ColorOf(aStyle.Font().Color, aFallback);
}

QColor BorderOf(const TceThemeStyle& aStyle, int aIndex, const QColor& aFallback)
{
    // A side without a border has no meaningful colour, whatever its colour field holds.
    if (aStyle.BorderType(aIndex) == blNone)
        return aFallback;
    return ColorOf(aStyle.BorderColor(aIndex), aFallback);
}

bool IsOpening(char c)
{
    return c == '(' || c == '[' || c == '{';
}

bool IsClosing(char c)
{
    return c == ')' || c == ']' || c == '}';
}

char Partner(char c)
{
    // Zero for anything but a bracket. Match relies on being called with a bracket, since it
    // searches for this partner.
    switch (c) {
    case '(':
        return ')';
    case '[':
        return ']';
    case '{':
        return '}';
    case ')':
        return '(';
    case ']':
        return '[';
    case '}':
        return '{';
    default:
        return 0;
    }
}

// The text around the caret that the bracket search may look at.
class TBracketWindow
{
public:
    TBracketWindow(TCoreEditorControl& aEditor, long aCaret) : fEditor(aEditor)
    {
        // Positions are bytes, and the window is the half-open range from fFrom to fTo, cut at
        // both ends of the text. The limit keeps a caret move cheap in a big file, at the price
        // that a partner further away than BracketSearchBytes is not found.
        const long length = aEditor.SendScintilla(SB::SCI_GETLENGTH);
        fFrom = std::max(0L, aCaret - TceMiddleware::BracketSearchBytes);
        fTo = std::min(length, aCaret + TceMiddleware::BracketSearchBytes);
        // Scintilla lends this pointer into its own buffer and it holds only until the text
        // changes, so a window is made for one lookup and not kept.
        fText = reinterpret_cast<const char*>(aEditor.SendScintilla(
            SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(fFrom), fTo - fFrom));
    }

    // Must be asked before At, which does not check its position. False for every position when
    // Scintilla gave no pointer, so the searches then end at once.
    bool Has(long aPos) const { return fText && aPos >= fFrom && aPos < fTo; }
    char At(long aPos) const { return fText[aPos - fFrom]; }
    long Style(long aPos) const { return fEditor.SendScintilla(SB::SCI_GETSTYLEAT, aPos); }

    // The bracket matching the one at aPos (same kind, same style), or -1.
    long Match(long aPos) const
    {
        // Precondition: aPos lies in the window and holds a bracket. An opening one is followed
        // forwards and a closing one backwards, and depth counts the nested brackets of the same
        // kind still open. In "(a(b)c)" from 0, the "(" at 2 raises depth to 1, the ")" at 4
        // lowers it to 0, and the ")" at 6 meets depth 0 and is the answer.
        const char self = At(aPos);
        const char other = Partner(self);
        const long style = Style(aPos);
        const int step = IsOpening(self) ? 1 : -1;
        int depth = 0;
        for (long p = aPos + step; Has(p); p += step) {
            const char c = At(p);
            if (c != self && c != other)
                continue;
            // Asked only for characters that are brackets of this kind, because each style costs a
            // message to Scintilla while the text is read straight from memory.
            if (Style(p) != style)
                continue;
            if (c == self)
                ++depth;
            else if (depth-- == 0)
                return p;
        }
        return -1;
    }

    // The opening bracket of the innermost pair around aPos, or -1. Brackets pair only with
    // brackets of their own style, so those in strings and comments are passed over.
    long EnclosingOpening(long aPos) const
    {
        // Closing brackets met on the way back that still wait for their opening one, with their
        // styles. In "f(a[1], b)" with the caret before b at 8, the "]" at 5 is stored, the "[" at
        // 3 uses it up, and the "(" at 1 finds no closer left, so 1 is returned.
        std::vector<std::pair<char, long>> closers;
        for (long p = aPos - 1; Has(p); --p) {
            const char c = At(p);
            if (IsClosing(c)) {
                closers.emplace_back(c, Style(p));
            } else if (IsOpening(c)) {
                const long style = Style(p);
                // Searched from the newest entry, as the nearest closer of this style is the one
                // an opening bracket has to answer.
                const auto closer =
                    std::find_if(closers.rbegin(), closers.rend(),
                                 [style](const auto& entry) { return entry.second == style; });
                if (closer == closers.rend())
                    return p;
                // An opening bracket of another kind than the waiting closer is passed over and
                // the closer stays, so a stray "[" in "(a[b)" does not count as the enclosing
                // bracket. The base of the next reverse iterator is the forward iterator to the
                // same entry, which erase needs.
                if (closer->first == Partner(c))
                    closers.erase(std::next(closer).base());
            }
        }
        return -1;
    }

private:
    TCoreEditorControl& fEditor;
    const char* fText = nullptr;
    long fFrom = 0;
    long fTo = 0;
};

TSyntAnalyzerClient* RuleClientOf(TCoreEditorControl& aEditor)
{
    // Null when the editor has no lexer or one that does not run on block rules. CaretMoved takes
    // the answer as the choice between looking a block up at once and waiting.
    return dynamic_cast<TSyntAnalyzerClient*>(aEditor.lexer());
}

} // namespace

struct TceMiddleware::TStyleSlot
{
    // The name is matched exactly, both against the theme's styles and in Style. Field is a
    // pointer to member, so one loop can create, refresh or find all the styles; a new style needs
    // its member and a row in StyleSlots.
    const char* Name;
    std::unique_ptr<TceThemeStyle> TceMiddleware::*Field;
    bool Shadow;
};

// The theme styles the middleware keeps, and whether block rules use them through their
// shadow format.
std::span<const TceMiddleware::TStyleSlot> TceMiddleware::StyleSlots()
{
    static const TStyleSlot kSlots[] = {
        {"Editor.Default", &TceMiddleware::fEditor_Default, false},
        {"Editor.Selection", &TceMiddleware::fEditor_Selection, false},
        {"Editor.MatchingParenthesis", &TceMiddleware::fEditor_MatchingParenthesis, true},
        {"Editor.Block.Current", &TceMiddleware::fEditor_CurrentBlock, true},
        {"Editor.Line.Current", &TceMiddleware::fActiveLineStyle, false},
        {"Editor.Gutter", &TceMiddleware::fGutterStyle, false},
        {"Editor.SearchMark", &TceMiddleware::fSearchMarkStyle, false},
        {"Editor.Gutter.Collapsing.Band", &TceMiddleware::fGutterCollapseStyle, false},
        {"Editor.Line.Breakpoint", &TceMiddleware::fBreakpointStyle, false},
        {"Editor.Line.CurrentInstruction", &TceMiddleware::fCurrentInstrStyle, false},
        {"Editor.Line.Collapsed", &TceMiddleware::fCollapseMarkStyle, false},
        {"Editor.Cursor", &TceMiddleware::fCursorStyle, false},
        {"Editor.SyncEditing.Block", &TceMiddleware::fEditor_SyncEditing_Block, false},
        {"Editor.SyncEditing.ActiveWords", &TceMiddleware::fEditor_SyncEditing_ActiveWords, false},
        {"Editor.SyncEditing.InactiveWords", &TceMiddleware::fEditor_SyncEditing_InactiveWords,
         false},
        {"Editor.Hints", &TceMiddleware::fEditor_Hints, false},
        {"Editor.ScrollMarks.SearchResult", &TceMiddleware::fEditor_ScrollMarks_SearchResult,
         false},
        {"Editor.ScrollMarks.Warning", &TceMiddleware::fEditor_ScrollMarks_Warning, false},
        {"Editor.ScrollMarks.Error", &TceMiddleware::fEditor_ScrollMarks_Error, false},
    };
    return kSlots;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void CreateMiddleware()
{
    // A second call leaves the existing instance and its editors alone.
    if (!Middleware)
        Middleware = new TceMiddleware();
}

void FreeMiddleware()
{
    // Deleting null does nothing, so this may be called twice or without a CreateMiddleware before
    // it.
    delete Middleware;
    Middleware = nullptr;
}

TceMiddleware::TceMiddleware() : fWorkers(std::make_unique<THandlerWorkers>())
{
    // The styles come first because AddEditor, through ApplyToEditor, dereferences them without a
    // test. From here on each slot holds an object for as long as the middleware lives.
    for (const TStyleSlot& slot : StyleSlots()) {
        auto style = std::make_unique<TceThemeStyle>();
        InitEditorStyle(*style, QString::fromLatin1(slot.Name));
        this->*slot.Field = std::move(style);
    }
    TceThemeStyle rightEdge;
    InitEditorStyle(rightEdge, QStringLiteral("Editor.RightEdge"));
    fRightEdgeColor = rightEdge.BgColor();

    // All three timers are single-shot: starting one again while it runs pushes its deadline back,
    // so a burst of typing, caret moves or document changes ends in one call.
    fIdleTimer.setSingleShot(true);
    fIdleTimer.setInterval(IdleInterval);
    connect(&fIdleTimer, &QTimer::timeout, this,
            GuardedSlot("handling a pause in typing", [this] { IdleTimerFired(); }));
    fWarmUpTimer.setSingleShot(true);
    fWarmUpTimer.setInterval(kCompletionWarmUpDelay);
    connect(&fWarmUpTimer, &QTimer::timeout, this,
            GuardedSlot("getting completion ready", [this] { WarmUpCompletion(); }));
    fBlockTimer.setSingleShot(true);
    fBlockTimer.setInterval(kBlockLookupDelay);
    connect(&fBlockTimer, &QTimer::timeout, this, GuardedSlot("showing the current block", [this] {
        // The target is held weakly, so an editor closed during the wait is simply skipped.
        if (fBlockTarget)
            UpdateCurrentBlock(*fBlockTarget);
    }));
    fAutoCompletePopup = std::make_unique<TceAutoCompleteVT>();
    fAutoCompletePopup->OnExecute = [this](TceAutoCompleteVT*, bool& CanShow) {
        PopupExecute(CanShow);
    };
    fAutoCompletePopup->OnAfterComplete = [this](QObject*, TceCodeCompletionResultItem* aItem) {
        PopupAfterComplete(aItem);
    };
    fAutoCompletePopup->OnCallTip = [this](TceAutoCompleteVT*, const QString& aName) {
        return PopupCallTip(aName);
    };
    // Stays on until an analysis fails; the hook below then clears it and PauseInTyping starts no
    // further error passes.
    EnableErrorHiliting = true;
    TCustomErrorHilitingHandler::OnSwitchOff = [this] { EnableErrorHiliting = false; };
    // A strip made by error marks or a search takes the theme's colours at once.
    TceScrollMarksWindow::OnCreated = [this](TCoreEditorControl& aMemo) {
        ApplyScrollMarksColors(aMemo);
    };

    // Set last, since an editor created from now on runs through AddEditor at once and needs the
    // styles and timers above.
    TCoreEditorControl::SetCreationObserver(
        [this](TCoreEditorControl* aEditor) { AddEditor(aEditor); });
}

TceMiddleware::~TceMiddleware()
{
    // These hooks are static and capture this, so they are cleared before any member goes; an
    // editor or strip made later would otherwise call into a destroyed object.
    TCoreEditorControl::SetCreationObserver(nullptr);
    TCustomErrorHilitingHandler::OnSwitchOff = nullptr;
    TceScrollMarksWindow::OnCreated = nullptr;
}

void TceMiddleware::Initialize()
{
    // Unregistered when this object goes, unless the themes went first.
    fThemeLink = std::make_unique<TThemeObserverLink>();
    fThemeLink->Connect([this](TIDETheme* aTheme) { ThemeChanged(aTheme); });
}

void TceMiddleware::Load(const TMemIniFile& aIni)
{
    // The pointer is only cached. While it is null, Options asks the application options anew at
    // each call.
    if (AppOptions && AppOptions->EditorOptions())
        CommonMemoOptions = AppOptions->EditorOptions()->CommonMemoOptions();
    TceAutoCompleteVT& popup = *fAutoCompletePopup;
    // The popup's present size is the default, so a missing key changes nothing.
    const int width = aIni.ReadInteger(kGeneral, kPopupWidthKey, popup.width());
    const int height = aIni.ReadInteger(kGeneral, kPopupHeightKey, popup.height());
    popup.resize(width, height);
    // A size stored by hand may be absurd; the window keeps what it can show.
    popup.SetHackSize(QPoint(popup.width(), popup.height()));
}

void TceMiddleware::Save(TMemIniFile& aIni) const
{
    aIni.WriteInteger(kGeneral, kPopupWidthKey, fAutoCompletePopup->width());
    aIni.WriteInteger(kGeneral, kPopupHeightKey, fAutoCompletePopup->height());
}

TceCommonOptions* TceMiddleware::Options() const
{
    // May return null while the application options do not exist yet, so callers test the result.
    if (CommonMemoOptions)
        return CommonMemoOptions;
    return AppOptions && AppOptions->EditorOptions()
               ? AppOptions->EditorOptions()->CommonMemoOptions()
               : nullptr;
}

void TceMiddleware::Apply()
{
    // The rules are set before the editors are refreshed, because ApplyToEditor reads them: the
    // bracket format for the text colours, and whether the block mark shows in its closing
    // CaretMoved.
    if (CoreEditorDataModule && CoreEditorDataModule->SyntaxManager1) {
        TSyntaxManager& manager = *CoreEditorDataModule->SyntaxManager1;
        for (int i = 0; i < manager.Count(); ++i)
            SetupBlockHighlight(*manager.Analyzers(i));
    }
    for (TCoreEditorControl* memo : Memos())
        ApplyToEditor(*memo);
}

void TceMiddleware::SetupBlockHighlight(TSyntAnalyzer& aAnalyzer)
{
    if (aAnalyzer.LexerName == QLatin1String("Python"))
        if (TSyntBlockRule* endOfBlock = aAnalyzer.BlockRuleByName(QStringLiteral("End of block")))
            endOfBlock->OnBlockCheck = PythonEndOfBlockCheck;
    // With no options at hand the current-block mark is off, while brackets keep the wider cpRange
    // behaviour.
    const TceCommonOptions* options = Options();
    const QString blockRule = CurrentBlockRuleName(aAnalyzer.LexerName);
    if (TSyntBlockRule* rule =
            blockRule.isEmpty() ? nullptr : aAnalyzer.BlockRuleByName(blockRule)) {
        rule->HighlightFormat = fEditor_CurrentBlock->ShadowFormat();
        const bool on = options && options->HiliteCurrentBlock;
        // All the switches move together, as RuleShows wants both the highlight and a dynamic mode
        // other than dhNone.
        rule->DynHighlight = on ? dhRangeNoBound : dhNone;
        rule->Highlight = on;
        if (on)
            rule->HighlightPos = cpRange;
    }
    if (TSyntBlockRule* parens = aAnalyzer.BlockRuleByName(kMatchingParens)) {
        parens->HighlightFormat = fEditor_MatchingParenthesis->ShadowFormat();
        // UpdateBracketHighlight reads this position back: cpRange also marks the pair around the
        // caret, while cpBoundTag marks a pair only when the caret touches one of its brackets.
        parens->HighlightPos =
            options && !options->HiliteBracketsWhenInRange ? cpBoundTag : cpRange;
    }
}

void TceMiddleware::ActiveDocumentChanged()
{
    if (EditorService && EditorService->HasActiveBuffer()) {
        // PopupExecute and PopupCallTip compare this editor with the active one and refuse when
        // they differ, so the popup has to follow each change of document.
        fAutoCompletePopup->SetSyntMemo(EditorService->ActiveBuffer()->Memo());
        // Restarted by each change, so going quickly through several documents gets completion
        // ready only for the one that stays active.
        fWarmUpTimer.start();
    }
}

QString TceMiddleware::PopupCallTip(const QString& aName)
{
    if (!EditorService || !EditorService->HasActiveBuffer() || !EditorService->Languages())
        return {};
    TBufferPage* buffer = EditorService->ActiveBuffer();
    // The same test as in PopupExecute: a name from some other editor must not be looked up in the
    // active document.
    if (fAutoCompletePopup->SyntMemo() != buffer->Memo())
        return {};
    TLanguageProfile* profile = EditorService->Languages()->FindForFile(buffer->FileName());
    if (!profile || !profile->CodeCompletionHandler)
        return {};
    return profile->CodeCompletionHandler->CallTip(buffer, aName);
}

void TceMiddleware::WarmUpCompletion()
{
    if (IsIDEFinalizing() || !EditorService || !EditorService->HasActiveBuffer() ||
        !EditorService->Languages())
        return;
    // The document is looked up when the timer fires, not when it was started, so the one active
    // by then counts.
    TLanguageProfile* profile =
        EditorService->Languages()->FindForFile(EditorService->ActiveBuffer()->FileName());
    if (profile && profile->CodeCompletionHandler)
        profile->CodeCompletionHandler->WarmUp();
}

void TceMiddleware::PopupExecute(bool& aCanShow)
{
    // Nothing to complete from: the popup stays closed rather than open empty.
    aCanShow = false;
    if (!EditorService || !EditorService->HasActiveBuffer() || !EditorService->Languages())
        return;
    TBufferPage* buffer = EditorService->ActiveBuffer();
    // Another editor (a sample of the options, a console) asked: it is no document of a
    // language, and the active document's completion would land in the wrong editor.
    if (fAutoCompletePopup->SyntMemo() != buffer->Memo())
        return;
    TLanguageProfile* profile = EditorService->Languages()->FindForFile(buffer->FileName());
    if (!profile || !profile->CodeCompletionHandler)
        return;
    aCanShow = true;
    // The handler works in a thread of its own and its results arrive after this method has
    // returned. The list is emptied first so that the last request's items are not offered
    // meanwhile.
    fAutoCompletePopup->ClearResults();
    TCodeCompletionEventParams params;
    params.Buffer = buffer;
    params.Popup = fAutoCompletePopup.get();
    profile->CodeCompletionHandler->Trigger(params);
}

void TceMiddleware::PopupAfterComplete(TceCodeCompletionResultItem* aItem)
{
    // The inserted word is a snippet's trigger: Tab expands it at once.
    if (aItem && aItem->CompletionTypeStr == QLatin1String("snippet"))
        if (TSyntMemo* memo = fAutoCompletePopup->SyntMemo())
            memo->ExecCommand(SyntCommand::Tab, nullptr);
}

void TceMiddleware::ThemeChanged(const TIDETheme* aTheme)
{
    // Without a theme the styles stay as they are and the editors are only painted again.
    if (aTheme) {
        // A style the theme lacks keeps its previous colours.
        for (const TStyleSlot& slot : StyleSlots()) {
            if (const TceThemeStyle* style = aTheme->FindStyle(QString::fromLatin1(slot.Name))) {
                (this->*slot.Field)->Assign(*style);
                if (slot.Shadow)
                    (this->*slot.Field)->ShadowFormat();
            }
        }
        if (const TceThemeStyle* edge = aTheme->FindStyle(QStringLiteral("Editor.RightEdge")))
            fRightEdgeColor = edge->BgColor();
    }
    for (TCoreEditorControl* memo : Memos())
        ApplyToEditor(*memo);
}

const TceThemeStyle* TceMiddleware::Style(const QString& aName) const
{
    // An unknown name gives null. The middleware keeps ownership of what is returned.
    for (const TStyleSlot& slot : StyleSlots())
        if (aName == QLatin1String(slot.Name))
            return (this->*slot.Field).get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The editors

QList<TCoreEditorControl*> TceMiddleware::Memos() const
{
    // A snapshot without the editors that have gone. The pointers in it are plain, so use the list
    // at once and do not store it.
    QList<TCoreEditorControl*> result;
    for (const QPointer<TCoreEditorControl>& memo : fMemos)
        if (memo)
            result << memo.data();
    return result;
}

TCoreEditorControl* TceMiddleware::IdleTarget() const
{
    // Null as soon as the pause is over, even while the copy of a big text is still being made.
    return fIdleTimer.isActive() ? fIdleTarget.data() : nullptr;
}

void TceMiddleware::AddEditor(TCoreEditorControl* aEditor)
{
    if (!aEditor)
        return;
    // Editors are not taken off the list when they close; their weak pointers turn null and are
    // swept out here when the next one is added.
    fMemos.removeAll(nullptr);
    fMemos << aEditor;
    // The slots capture the plain editor pointer. Qt drops a connection together with its sender,
    // so none of them runs with an editor that has gone.
    connect(aEditor, &QsciScintilla::textChanged, this,
            GuardedSlot("reporting a change of the text",
                        [this, aEditor] { EditorTextChanged(aEditor); }));
    connect(aEditor, &TCoreEditorControl::GutterClick, this,
            GuardedSlot("toggling a breakpoint",
                        [this, aEditor](int aLine, Qt::MouseButton aButton,
                                        Qt::KeyboardModifiers aShift, bool aDoubleClick) {
                            GutterClicked(aEditor, aLine, aButton, aShift, aDoubleClick);
                        }));
    connect(aEditor, &TSyntMemo::CaretMoved, this,
            GuardedSlot("highlighting brackets", [this, aEditor] { CaretMoved(aEditor); }));
    // A new lexer starts from its own colours.
    connect(aEditor, &TSyntMemo::LexerChanged, this, [this, aEditor] {
        // The block rule belongs to the language too, so after the colours the marks are worked
        // out anew for the caret where it stands.
        ApplyTextColors(*aEditor);
        CaretMoved(aEditor);
    });
    ApplyToEditor(*aEditor);
}

void TceMiddleware::ApplyToEditor(TCoreEditorControl& aEditor)
{
    // Assigned first, since the visibility of the caret line below is read from the editor's own
    // copy of the options.
    if (TceCommonOptions* options = Options())
        aEditor.TheOptions().Assign(*options);
    aEditor.setFrameStyle(QFrame::NoFrame);
    aEditor.SendScintilla(SB::SCI_SETMARGINLEFT, 0UL, 0L);
    ApplyTextColors(aEditor);
    ApplyScrollMarksColors(aEditor);
    aEditor.SendScintilla(SB::SCI_SETEDGECOLOUR, ColorOf(fRightEdgeColor, Qt::lightGray));

    // Every margin but the fold band paints with the line-number style.
    aEditor.SendScintilla(SB::SCI_STYLESETBACK, SB::STYLE_LINENUMBER,
                          Back(*fGutterStyle, QColor(0xF0, 0xF0, 0xF0)));
    aEditor.SendScintilla(SB::SCI_STYLESETFORE, SB::STYLE_LINENUMBER,
                          Fore(*fGutterStyle, QColor(0x9C, 0x9A, 0xCE)));

    const QColor paper = Back(*fEditor_Default, Qt::white);
    const QColor ink = Fore(*fEditor_Default, Qt::black);
    aEditor.SendScintilla(SB::SCI_SETCARETLINEVISIBLE,
                          static_cast<unsigned long>(aEditor.TheOptions().HiliteCurrentLine));
    aEditor.SendScintilla(SB::SCI_SETCARETLINEBACK, Back(*fActiveLineStyle, paper));

    const QColor band = Back(*fGutterCollapseStyle, QColor(0xF0, 0xF0, 0xF0));
    const QColor bandLines = Fore(*fGutterCollapseStyle, Qt::gray);
    aEditor.setFoldMarginColors(band, band);
    for (int marker = kFoldMarkerFirst; marker <= kFoldMarkerLast; ++marker) {
        // For the boxed fold symbols Scintilla fills the box with the fore colour and draws
        // outline and lines with the back colour, so the band's colour goes to the first and the
        // line colour to the second.
        aEditor.SendScintilla(SB::SCI_MARKERSETFORE, marker, band);
        aEditor.SendScintilla(SB::SCI_MARKERSETBACK, marker, bandLines);
    }

    aEditor.SetLineMarkColors(Back(*fBreakpointStyle, Qt::red), Fore(*fBreakpointStyle, Qt::white),
                              Back(*fCurrentInstrStyle, Qt::blue),
                              Fore(*fCurrentInstrStyle, Qt::white));

    aEditor.SendScintilla(SB::SCI_INDICSETFORE,
                          static_cast<unsigned long>(TceSearchFunctionality::IndicatorSearchMark),
                          Back(*fSearchMarkStyle, QColor(0x9B, 0xFF, 0x9B)));

    aEditor.SendScintilla(SB::SCI_STYLESETBACK, SB::STYLE_FOLDDISPLAYTEXT,
                          Back(*fCollapseMarkStyle, paper));
    aEditor.SendScintilla(SB::SCI_STYLESETFORE, SB::STYLE_FOLDDISPLAYTEXT,
                          Fore(*fCollapseMarkStyle, Qt::gray));

    aEditor.SendScintilla(SB::SCI_CALLTIPSETBACK, Back(*fEditor_Hints, QColor(0xFF, 0xFF, 0xC6)));
    aEditor.SendScintilla(SB::SCI_CALLTIPSETFORE, Fore(*fEditor_Hints, Qt::black));

    aEditor.SendScintilla(SB::SCI_INDICSETFORE, TSyntMemo::IndicatorSyncRange,
                          Back(*fEditor_SyncEditing_Block, QColor(0xE0, 0xFF, 0xE0)));
    aEditor.SendScintilla(SB::SCI_INDICSETFORE, TSyntMemo::IndicatorSyncActive,
                          BorderOf(*fEditor_SyncEditing_ActiveWords, 0, Qt::blue));
    aEditor.SendScintilla(SB::SCI_INDICSETFORE, TSyntMemo::IndicatorSyncInactive,
                          BorderOf(*fEditor_SyncEditing_InactiveWords, 3, Qt::gray));

    // Insert, overwrite and read-only carets share Scintilla's one caret colour.
    aEditor.SendScintilla(SB::SCI_SETCARETFORE, Back(*fCursorStyle, ink));
    // The gutter has no separator line to turn off.

    constexpr unsigned long block = IndicatorCurrentBlock;
    // A full box covers the whole height of a line, so the marks of neighbouring lines join into
    // one area.
    aEditor.SendScintilla(SB::SCI_INDICSETSTYLE, block, static_cast<long>(SB::INDIC_FULLBOX));
    // The block paints the theme's colour itself, not a tint of it over the paper.
    aEditor.SendScintilla(SB::SCI_INDICSETALPHA, block, static_cast<long>(SB::SC_ALPHA_OPAQUE));
    aEditor.SendScintilla(SB::SCI_INDICSETOUTLINEALPHA, block, 0L);
    // Drawn beneath the text, as an opaque box on top would hide it.
    aEditor.SendScintilla(SB::SCI_INDICSETUNDER, block, 1L);
    aEditor.SendScintilla(SB::SCI_INDICSETFORE, block,
                          Back(*fEditor_CurrentBlock, QColor(0xFF, 0xD9, 0xD9)));
    // Sets the bracket and block marks again, as the options or rules that decide about them may
    // have changed.
    CaretMoved(&aEditor);
    aEditor.viewport()->update();
}

void TceMiddleware::ApplyTextColors(TCoreEditorControl& aEditor)
{
    const QColor paper = Back(*fEditor_Default, Qt::white);
    const QColor ink = Fore(*fEditor_Default, Qt::black);
    // The lexer's defaults stand for every format that leaves its colours to the memo.
    if (QsciLexer* lexer = aEditor.lexer()) {
        lexer->setDefaultPaper(paper);
        lexer->setDefaultColor(ink);
        // Style -1 means all styles, which wipes out colours of the formats themselves as well.
        // ApplyFormats must therefore come after it to put those back; in the opposite order the
        // whole text would end in one colour.
        lexer->setPaper(paper, -1);
        lexer->setColor(ink, -1);
        if (TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(aEditor))
            analyzer->ApplyFormats();
    } else {
        // Without a lexer the text stays in style 0, so colouring that one is enough.
        aEditor.SendScintilla(SB::SCI_STYLESETBACK, 0UL, paper);
        aEditor.SendScintilla(SB::SCI_STYLESETFORE, 0UL, ink);
    }
    aEditor.SendScintilla(SB::SCI_STYLESETBACK, SB::STYLE_DEFAULT, paper);
    aEditor.SendScintilla(SB::SCI_STYLESETFORE, SB::STYLE_DEFAULT, ink);
    aEditor.SendScintilla(SB::SCI_SETSELBACK, 1UL,
                          Back(*fEditor_Selection, QColor(0x30, 0x8C, 0xC6)));
    aEditor.SendScintilla(SB::SCI_SETSELFORE, 1UL, Fore(*fEditor_Selection, ink));
    // A lexer change resets the bracket style with the others.
    const TSyntBlockRule* parens = nullptr;
    if (TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(aEditor))
        parens = analyzer->BlockRuleByName(kMatchingParens);
    // The rule's format goes first, and a colour it leaves open falls back to the theme. With no
    // lexer or no bracket rule the theme's own format is used.
    const TSyntFormat& bracket =
        parens ? parens->HighlightFormat : fEditor_MatchingParenthesis->ShadowFormat();
    aEditor.SendScintilla(SB::SCI_STYLESETBACK, SB::STYLE_BRACELIGHT,
                          ColorOf(bracket.BgColor, Back(*fEditor_MatchingParenthesis, paper)));
    aEditor.SendScintilla(SB::SCI_STYLESETFORE, SB::STYLE_BRACELIGHT,
                          ColorOf(bracket.FontColor, ink));
    aEditor.SendScintilla(SB::SCI_STYLESETBOLD, SB::STYLE_BRACELIGHT,
                          static_cast<long>(bracket.Bold));
}

void TceMiddleware::ApplyScrollMarksColors(TCoreEditorControl& aEditor)
{
    // An editor may have no strip yet. The OnCreated hook calls this again when one is made.
    TceScrollMarksWindow* strip = aEditor.ScrollMarks();
    if (!strip)
        return;
    strip->SetColor(QColorToTColor(Back(*fEditor_Default, Qt::white)));
    strip->ErrorColor = fEditor_ScrollMarks_Error->BgColor();
    strip->ErrorGradient = fEditor_ScrollMarks_Error->Font().Color;
    strip->SearchResultColor = fEditor_ScrollMarks_SearchResult->BgColor();
    strip->SearchResultGradient = fEditor_ScrollMarks_SearchResult->Font().Color;
    strip->update();
}

// ---------------------------------------------------------------------------------------------
// Typing and the pause after it

// The copy of a big text for the checks after a pause, made ready on a worker and filled in
// parts on the main thread.
struct TceMiddleware::TPauseCopy
{
    // Weak, because the editor may be closed while the worker or the timed parts still hold this
    // record.
    QPointer<TCoreEditorControl> Target;
    // Written by the worker, then read only in the step it queues afterwards, so the two threads
    // do not touch it at the same time and no lock is needed.
    QByteArray Buffer;
    // Null until the first part on the main thread, which takes Buffer over.
    std::unique_ptr<TMemoBytesCopy> Copy;
};

void TceMiddleware::EditorTextChanged(TCoreEditorControl* aEditor)
{
    // Text that arrives while a page loads is no typing: it starts no pause and does not report
    // the page as modified.
    TBufferPageEx* page = aEditor->UglyReferenceToBuffer_;
    if (!page || page->_IsLoading)
        return;
    // One timer and one target serve all editors, so the pause belongs to the editor changed last.
    fIdleTimer.stop();
    fIdleTarget = aEditor;
    fIdleTimer.start();
    // Sent with each change, not after the pause; deIdleAfterModify is the event for work that can
    // wait.
    if (TPageMasterModel* master = page->Master()) {
        intptr_t Data3 = 0;
        master->DoDocumentEvent(dePageModified, page, QString(), nullptr, Data3);
    }
}

void TceMiddleware::IdleTimerFired()
{
    fIdleTimer.stop();
    const QPointer<TCoreEditorControl> target = fIdleTarget;
    // Cleared before the work starts, so IdleTarget and the test in CopyForPause see a target
    // again only when there is new typing.
    fIdleTarget = nullptr;
    if (!target || !target->UglyReferenceToBuffer_)
        return;
    const long length = target->SendScintilla(SB::SCI_GETLENGTH);
    // A small text skips the worker: the null buffer leaves the copying to the share in
    // PauseInTyping.
    if (length < PreparedCopyBytes) {
        PauseInTyping(*target, QByteArray());
        return;
    }
    // Fresh memory costs the thread that first writes it far more than the copy (see
    // MemoBytes.h): a worker makes it ready, then the copy and the work run with it.
    auto pending = std::make_shared<TPauseCopy>();
    pending->Target = target;
    const qsizetype room = length + kCopySlack;
    // Fetched here on the main thread and handed to the worker as a plain pointer. Queued steps
    // are bound to this object and vanish with it, so none runs after the middleware's workers
    // have gone.
    QObject* context = fWorkers->Context();
    fWorkers->Start([this, pending, room, context] {
        pending->Buffer = PreparedBuffer(room);
        auto step =
            GuardedSlot("handling a pause in typing", [this, pending] { CopyForPause(pending); });
        QMetaObject::invokeMethod(
            context, [step]() mutable { step(); }, Qt::QueuedConnection);
    });
}

void TceMiddleware::CopyForPause(const std::shared_ptr<TPauseCopy>& aPending)
{
    const QPointer<TCoreEditorControl> target = aPending->Target;
    // Typing went on meanwhile: its own pause comes.
    if (!target || IsIDEFinalizing() || (fIdleTarget == target && fIdleTimer.isActive()))
        return;
    // Runs on the first part only; later parts come back here with the copy under way.
    if (!aPending->Copy)
        aPending->Copy = std::make_unique<TMemoBytesCopy>(
            *target, std::exchange(aPending->Buffer, QByteArray()));
    // A part at a time, with a breath between two parts.
    QElapsedTimer clock;
    clock.start();
    // One piece is copied before the clock is looked at, so each part makes progress even where a
    // single piece takes longer than kCopyPartNs.
    bool whole = aPending->Copy->Step(kCopyPieceBytes);
    while (!whole && clock.nsecsElapsed() < kCopyPartNs)
        whole = aPending->Copy->Step(kCopyPieceBytes);
    if (!whole) {
        auto step =
            GuardedSlot("handling a pause in typing", [this, aPending] { CopyForPause(aPending); });
        // The step holds the shared record, which keeps the half-made copy alive between parts.
        // Control returns to the event loop, so typing can come in and the test at the top sees
        // it.
        QTimer::singleShot(kCopyPartPauseMs, Qt::PreciseTimer, fWorkers->Context(),
                           [step]() mutable { step(); });
        return;
    }
    // Empty when the text changed meanwhile: that change has its own pause coming.
    QByteArray bytes = aPending->Copy->Take();
    aPending->Copy.reset();
    // Null and empty differ here: null stands for a copy that was given up, and only that one is
    // dropped.
    if (!bytes.isNull())
        PauseInTyping(*target, QByteArray(), std::move(bytes));
}

void TceMiddleware::PauseInTyping(TCoreEditorControl& aTarget, QByteArray aBuffer,
                                  QByteArray aCopied)
{
    // Held weakly although the caller passes a reference, because the handlers and events started
    // below run code that may close the page or its editor.
    const QPointer<TCoreEditorControl> target = &aTarget;
    const QPointer<TBufferPageEx> page = target->UglyReferenceToBuffer_;
    if (!page)
        return;
    // The error pass and the outline's parse take one copy of the text between them.
    TMemoBytesShare share(aTarget, std::move(aBuffer));
    // With a null copy, as for a small text, nothing is provided and the share has to come by the
    // text itself.
    if (!aCopied.isNull())
        share.Provide(std::move(aCopied));
    if (EnableErrorHiliting && EditorService && EditorService->Languages()) {
        TLanguageProfile* profile = EditorService->Languages()->FindForFile(page->FileName());
        // A language without an error handler skips the pass, but the page still gets its idle
        // event below.
        if (profile && profile->ErrorHilitingHandler)
            profile->ErrorHilitingHandler->Trigger(target);
    }
    // The pass is prepared here, with code of its language: look at the page again.
    if (page && page->Master()) {
        intptr_t Data3 = 0;
        page->Master()->DoDocumentEvent(deIdleAfterModify, page, QString(), nullptr, Data3);
    }
}

// ---------------------------------------------------------------------------------------------
// The gutter

void TceMiddleware::GutterClicked(TCoreEditorControl* aEditor, int aLine, Qt::MouseButton aButton,
                                  Qt::KeyboardModifiers aShift, bool aDoubleClick)
{
    // The editor has told its own OnGutterOperation already.
    TBufferPageEx* page = aEditor->UglyReferenceToBuffer_;
    // Only a plain single left click counts. The second click of a double click is ignored, so it
    // does not undo the toggle of the first.
    if (!page || aButton != Qt::LeftButton || aShift != Qt::NoModifier || aDoubleClick)
        return;
    TBreakPoints* breakPoints = DebuggerService ? DebuggerService->BreakPoints() : nullptr;
    if (!breakPoints)
        return;
    breakPoints->Toggle(page->FileName(), aLine);
    // The breakpoint list is changed, not the editor, so the editor has to be told to paint again.
    aEditor->viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Brackets and the current block

void TceMiddleware::CaretMoved(TCoreEditorControl* aEditor)
{
    // Brackets are updated at once for every lexer, as the search stays within its window; only
    // the block lookup below may have to wait.
    UpdateBracketHighlight(*aEditor);
    TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(*aEditor);
    const QString ruleName = analyzer ? CurrentBlockRuleName(analyzer->LexerName) : QString();
    // An empty name also stands for no analyzer, so the analyzer is dereferenced only when there
    // is one.
    const TSyntBlockRule* rule = ruleName.isEmpty() ? nullptr : analyzer->BlockRuleByName(ruleName);
    if (!RuleShows(rule)) {
        const long length = aEditor->SendScintilla(SB::SCI_GETLENGTH);
        // Clearing works on the current indicator, so it is chosen first. The whole text is
        // cleared because the old mark may be anywhere in it.
        aEditor->SendScintilla(SB::SCI_SETINDICATORCURRENT,
                               static_cast<unsigned long>(IndicatorCurrentBlock));
        aEditor->SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0L, length);
        return;
    }
    // The rule engine answers from what its block pass keeps, cheaply; other lexers style the
    // whole text first, which waits until the caret rests.
    if (RuleClientOf(*aEditor)) {
        UpdateCurrentBlock(*aEditor);
    } else {
        // The latest editor replaces one still waiting, and each caret move starts the delay
        // again.
        fBlockTarget = aEditor;
        fBlockTimer.start();
    }
}

void TceMiddleware::UpdateCurrentBlock(TCoreEditorControl& aEditor)
{
    TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(aEditor);
    // Worked out again and not taken from CaretMoved, since this also runs from the timer, when
    // the lexer or the options may have changed.
    const QString ruleName = analyzer ? CurrentBlockRuleName(analyzer->LexerName) : QString();
    const TSyntBlockRule* rule = ruleName.isEmpty() ? nullptr : analyzer->BlockRuleByName(ruleName);
    const long caret = aEditor.SendScintilla(SB::SCI_GETCURRENTPOS);
    // Left at -1 when no block is found, so that the old mark is cleared below and none is put in
    // its place.
    long start = -1;
    long end = -1;
    if (RuleShows(rule)) {
        if (TSyntAnalyzerClient* client = RuleClientOf(aEditor)) {
            int first = 0;
            int last = 0;
            if (client->RuleRangeLines(*rule, caret, first, last)) {
                start = aEditor.SendScintilla(SB::SCI_POSITIONFROMLINE, static_cast<long>(first));
                end = aEditor.SendScintilla(SB::SCI_GETLINEENDPOSITION, static_cast<long>(last));
            } else if (client->BlockPassPending()) {
                // The old mark moves with the text until the pass has run.
                fBlockTarget = &aEditor;
                fBlockTimer.start();
                return;
            }
        } else if (!analyzer->RuleRangeAt(aEditor, *rule, caret, start, end)) {
            // Whatever a failed lookup left in the two is discarded.
            start = end = -1;
        }
    }
    const long length = aEditor.SendScintilla(SB::SCI_GETLENGTH);
    aEditor.SendScintilla(SB::SCI_SETINDICATORCURRENT,
                          static_cast<unsigned long>(IndicatorCurrentBlock));
    aEditor.SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0L, length);
    // An empty block, where both ends are equal, gets no mark.
    if (start >= 0 && end > start)
        aEditor.SendScintilla(SB::SCI_INDICATORFILLRANGE, start, end - start);
}

bool TceMiddleware::BracketPair(TCoreEditorControl& aEditor, bool aInRange, long& aFirst,
                                long& aSecond)
{
    const long caret = aEditor.SendScintilla(SB::SCI_GETCURRENTPOS);
    const TBracketWindow window(aEditor, caret);
    // A bracket next to the caret, the one before it first.
    for (long at : {caret - 1, caret}) {
        if (!window.Has(at) || !(IsOpening(window.At(at)) || IsClosing(window.At(at))))
            continue;
        const long match = window.Match(at);
        if (match >= 0) {
            aFirst = at;
            aSecond = match;
            return true;
        }
    }
    if (!aInRange)
        return false;
    const long opening = window.EnclosingOpening(caret);
    const long closing = opening >= 0 ? window.Match(opening) : -1;
    // This also catches -1, for no enclosing bracket or one without a partner, since the caret is
    // never negative. A pair that ends before the caret does not enclose it and is refused.
    if (closing < caret)
        return false;
    aFirst = opening;
    aSecond = closing;
    return true;
}

void TceMiddleware::UpdateBracketHighlight(TCoreEditorControl& aEditor)
{
    TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(aEditor);
    const TSyntBlockRule* parens = analyzer ? analyzer->BlockRuleByName(kMatchingParens) : nullptr;
    long first = -1;
    long second = -1;
    // BracketPair is asked only when the rule shows, and its failure leaves both at -1, which
    // makes Scintilla take the old highlight away. The call below is therefore made in either
    // case.
    if (!RuleShows(parens) || !BracketPair(aEditor, parens->HighlightPos == cpRange, first, second))
        first = second = -1;
    aEditor.SendScintilla(SB::SCI_BRACEHIGHLIGHT, first, second);
}
