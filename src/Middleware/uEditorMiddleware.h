#pragma once
// The one object between the document editors and the rest of the IDE: the editor colours of the
// current theme, the list of live document editors, the pause-in-typing timer, the gutter
// clicks, and the current-block and bracket highlighting of the analyzers.
#include "Platform/TColor.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <span>

class TCoreEditorControl;
class THandlerWorkers;
class TceAutoCompleteVT;
class TceCodeCompletionResultItem;
class TIDETheme;
class TMemIniFile;
class TSyntAnalyzer;
class TSyntBlockRule;
class TThemeObserverLink;
class TceCommonOptions;
class TceThemeStyle;

class TceMiddleware : public QObject
{
    Q_OBJECT

public:
    // Fixed: the stored "editor.IdleAfterModifyDelay" does not change it.
    static constexpr int IdleInterval = 1200;
    // The indicator that shows the current block.
    static constexpr int IndicatorCurrentBlock = 20;
    // How far the bracket search looks from the caret, in bytes each way, so that a keystroke
    // never scans a big file.
    static constexpr long BracketSearchBytes = 64 * 1024;
    // From this length on, the memory for the copy of the text that the work after a pause
    // takes is made ready on a worker before that work starts.
    static constexpr long PreparedCopyBytes = 1024 * 1024;

    TceMiddleware();
    ~TceMiddleware() override;
    TceMiddleware(const TceMiddleware&) = delete;
    TceMiddleware& operator=(const TceMiddleware&) = delete;

    // Registers the theme observer with the IDE themes.
    void Initialize();
    // The settings' editor option set, and the size the completion popup opens with.
    void Load(const TMemIniFile& aIni);
    void Save(TMemIniFile& aIni) const;
    // The block-highlight set-up of every analyzer, then the apply step of every editor.
    void Apply();
    // Called when another document becomes active.
    void ActiveDocumentChanged();
    // Lets the active document's completion handler get ready for a first request.
    void WarmUpCompletion();
    // The call tip the active document's language knows for aName.
    QString PopupCallTip(const QString& aName);
    // The theme observer: copies the editor styles of the theme and applies them to every editor.
    void ThemeChanged(const TIDETheme* aTheme);

    // Registers a new document editor: its text-changed and gutter handlers and the apply step.
    void AddEditor(TCoreEditorControl* aEditor);
    // Options and colours into one editor.
    void ApplyToEditor(TCoreEditorControl& aEditor);
    // The live editors; destroyed ones drop out.
    QList<TCoreEditorControl*> Memos() const;

    // The completion popup shared by the editors.
    TceAutoCompleteVT* AutoCompletePopup() const { return fAutoCompletePopup.get(); }

    // The editor the idle timer is counting down for; null when it is not counting.
    TCoreEditorControl* IdleTarget() const;
    bool IdleTimerActive() const { return fIdleTimer.isActive(); }

    // The settings' editor option set (null: the current settings' set).
    TceCommonOptions* CommonMemoOptions = nullptr;
    // Cleared when an error-highlighting pass fails; the idle step then only announces the pause.
    bool EnableErrorHiliting = true;

    // The brackets (byte positions) the editor highlights for its caret: a bracket next to the
    // caret (the one before it first) and its match of the same kind and style; else, in range
    // mode, the innermost pair around the caret. The search looks BracketSearchBytes each way.
    static bool BracketPair(TCoreEditorControl& aEditor, bool aInRange, long& aFirst,
                            long& aSecond);

    // The styles filled from the theme, by theme style name; null for another name.
    const TceThemeStyle* Style(const QString& aName) const;
    TColor RightEdgeColor() const { return fRightEdgeColor; }

private:
    struct TStyleSlot;
    static std::span<const TStyleSlot> StyleSlots();

    TceCommonOptions* Options() const;
    void SetupBlockHighlight(TSyntAnalyzer& aAnalyzer);
    void EditorTextChanged(TCoreEditorControl* aEditor);
    void IdleTimerFired();
    // The work after a pause in typing; the text's copy goes into aBuffer when it has room.
    struct TPauseCopy;
    void CopyForPause(const std::shared_ptr<TPauseCopy>& aPending);
    // aCopied, when given, is the editor's whole text copied since its last change.
    void PauseInTyping(TCoreEditorControl& aTarget, QByteArray aBuffer,
                       QByteArray aCopied = QByteArray());
    void GutterClicked(TCoreEditorControl* aEditor, int aLine, Qt::MouseButton aButton,
                       Qt::KeyboardModifiers aShift, bool aDoubleClick);
    void CaretMoved(TCoreEditorControl* aEditor);
    void PopupExecute(bool& aCanShow);
    void PopupAfterComplete(TceCodeCompletionResultItem* aItem);
    void UpdateBracketHighlight(TCoreEditorControl& aEditor);
    void UpdateCurrentBlock(TCoreEditorControl& aEditor);
    void ApplyTextColors(TCoreEditorControl& aEditor);
    // The editor's scroll-marks strip, once it has one, takes the editor's background and the
    // scroll-mark colours.
    void ApplyScrollMarksColors(TCoreEditorControl& aEditor);

    std::unique_ptr<TceThemeStyle> fEditor_Default;
    std::unique_ptr<TceThemeStyle> fEditor_Selection;
    std::unique_ptr<TceThemeStyle> fEditor_MatchingParenthesis;
    std::unique_ptr<TceThemeStyle> fEditor_CurrentBlock;
    TColor fRightEdgeColor = clNone;
    std::unique_ptr<TceThemeStyle> fGutterStyle;
    std::unique_ptr<TceThemeStyle> fActiveLineStyle;
    std::unique_ptr<TceThemeStyle> fGutterCollapseStyle;
    std::unique_ptr<TceThemeStyle> fBreakpointStyle;
    std::unique_ptr<TceThemeStyle> fCurrentInstrStyle;
    std::unique_ptr<TceThemeStyle> fSearchMarkStyle;
    std::unique_ptr<TceThemeStyle> fCollapseMarkStyle;
    std::unique_ptr<TceThemeStyle> fCursorStyle;
    std::unique_ptr<TceThemeStyle> fEditor_SyncEditing_Block;
    std::unique_ptr<TceThemeStyle> fEditor_SyncEditing_ActiveWords;
    std::unique_ptr<TceThemeStyle> fEditor_SyncEditing_InactiveWords;
    std::unique_ptr<TceThemeStyle> fEditor_Hints;
    std::unique_ptr<TceThemeStyle> fEditor_ScrollMarks_SearchResult;
    std::unique_ptr<TceThemeStyle> fEditor_ScrollMarks_Warning;
    std::unique_ptr<TceThemeStyle> fEditor_ScrollMarks_Error;

    QList<QPointer<TCoreEditorControl>> fMemos;
    std::unique_ptr<TceAutoCompleteVT> fAutoCompletePopup;
    QTimer fIdleTimer;
    QPointer<TCoreEditorControl> fIdleTarget;
    // The active document's completion gets ready once the window has settled after a change.
    QTimer fWarmUpTimer;
    // The current block is looked up once the caret rests, never inside a keystroke.
    QTimer fBlockTimer;
    QPointer<TCoreEditorControl> fBlockTarget;
    std::unique_ptr<TThemeObserverLink> fThemeLink;
    // Last, so that it goes first: its threads are joined before anything they call back goes.
    std::unique_ptr<THandlerWorkers> fWorkers;
};

// The process's middleware: made by the start-up code before the services, freed with them.
extern TceMiddleware* Middleware;
// Makes it unless it exists.
void CreateMiddleware();
void FreeMiddleware();
