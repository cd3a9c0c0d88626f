#pragma once

#include "Editor/TextFinder.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QTimer;
class TCoreEditorControl;
class TSearchMarkPass;

// One search mark: a range of the memo's text in bytes (Scintilla positions).
struct TSearchMark
{
    long Start = 0;
    long End = 0;
};

// The search engine of one document editor: marks every match of the search text as the memo's
// search marks (indicator IndicatorSearchMark), moves the caret between matches, replaces, and
// counts; it also highlights the words matching a selected whole word. Positions count from 1
// in UTF-16 units of the text unless said otherwise.
//
// Marking runs on a worker thread over a copy of the text, and its marks reach the memo in
// bounded steps on the main thread, so a huge text or a pathological regular expression never
// blocks the window. A small text is marked before BeginSearching returns; a large one reports
// the end of its pass through MarkingFinished. A new search, FinishSearching or the engine's
// destruction cancels a running pass.
class TceSearchFunctionality : public QObject
{
    Q_OBJECT

public:
    static constexpr int IndicatorSearchMark = 8;

    explicit TceSearchFunctionality(TCoreEditorControl& Control);
    ~TceSearchFunctionality() override;

    QString SearchText() const { return fFinder.Text(); }
    void SetSearchText(const QString& Value) { fFinder.SetText(Value); }
    bool MatchCaseSensitive() const { return fFinder.Has(ftCaseSensitive); }
    void SetMatchCaseSensitive(bool Value) { SetOption(ftCaseSensitive, Value); }
    bool MatchWholeWordOnly() const { return fFinder.Has(ftWholeWordOnly); }
    void SetMatchWholeWordOnly(bool Value) { SetOption(ftWholeWordOnly, Value); }
    bool UseRegularExpressions() const { return fFinder.Has(ftRegularExpr); }
    void SetUseRegularExpressions(bool Value) { SetOption(ftRegularExpr, Value); }
    bool HighlightAll() const { return fHiliteAll; }
    void SetHighlightAll(bool Value) { fHiliteAll = Value; }
    bool AnimateIfPossible() const { return fAnimateIfPossible; }
    void SetAnimateIfPossible(bool Value) { fAnimateIfPossible = Value; }
    // The find bar's names for switching the animation on and off.
    void EnableAnimation() { fAnimateIfPossible = true; }
    void DisableAnimation() { fAnimateIfPossible = false; }
    bool AutoMoveToFirstResult() const { return fAutoMoveToFirstResult; }
    void SetAutoMoveToFirstResult(bool Value) { fAutoMoveToFirstResult = Value; }
    bool WasSuccessful() const { return fWasSuccessful; }
    int LastMatchStart() const { return fLastMatchStart; }
    int LastMatchEnd() const { return fLastMatchEnd; }
    bool IsInSearchMode() const { return _IsInSearchMode; }

    // Empty, or why the last search could not run (a regular expression that does not compile).
    QString ErrorString() const { return fErrorString; }

    void BeginSearching();
    void FinishSearching();
    // Marks every match again (the find bar's "search again"); BeginSearching does this too.
    void MarkAllMatches();
    void FindNext(int OverrideStart = -1);
    void FindPrevious();
    void ReplaceNext(const QString& ReplaceText, int OverrideStart = -1);
    // Replaces every match from the start of the text as one undo step and puts the caret after
    // the last replacement; answers the number of replacements (0 beeps, as a failed search).
    // A run that lasts shows a progress; cancelling it replaces nothing and answers 0.
    int ReplaceAll(const QString& ReplaceText);
    // How long Find Next, Find Previous and Replace All run before they show their progress.
    int ProgressDelayMs() const { return fProgressDelayMs; }
    void SetProgressDelayMs(int Value) { fProgressDelayMs = Value; }

    int MatchCount() const;
    // The index (from 1) of the first search mark at or after the text position (from 0), or -1.
    int CurrentMatchIndex(int aCaretStrPos) const;
    // True while marks of a pass are still arriving.
    bool IsMarking() const;

    // The search marks, sorted; read by the scroll-marks strip.
    const std::vector<TSearchMark>& SearchMarks() const { return fMarks; }
    bool HasSearchMarks() const { return !fMarks.empty(); }
    void ClearSearchMarks();
    // The memo's "keep search marks" option: while off, any edit of the text removes the marks.
    bool KeepSearchMarks() const { return fKeepSearchMarks; }
    void SetKeepSearchMarks(bool Value) { fKeepSearchMarks = Value; }

    // The editor's selection-changed step: highlights the matches of a selected whole word.
    void SelectionChanged();

signals:
    // A marking pass put its last mark (or found none); MatchCount is final now.
    void MarkingFinished();

private:
    void SetOption(TTextFinderOption Option, bool Value);
    void StartPass(const TTextFinder& Finder, bool StopAtFirst, bool MoveToFirst,
                   bool WordHighlight);
    void CancelPass();
    void ReapWorkers(bool Wait);
    void ApplyPendingMarks();
    void FillVisibleMarks();
    void FinishPass();
    void Failed();
    bool FindFrom(int Start, int End, bool Backward);
    const QString& DecodedText();
    void TextModified(int Position, int ModificationType, int Length);
    void UpdateStrip();

    TCoreEditorControl& fControl;
    TTextFinder fFinder;
    bool fWasSuccessful = false;
    int fLastMatchStart = -1;
    int fLastMatchEnd = -1;
    bool fHiliteAll = true;
    bool fAnimateIfPossible = false;
    bool fAutoMoveToFirstResult = true;
    bool _IsInSearchMode = false;
    bool fKeepSearchMarks = false;
    QString fErrorString;

    std::vector<TSearchMark> fMarks;
    std::shared_ptr<TSearchMarkPass> fPass;
    std::vector<std::shared_ptr<TSearchMarkPass>> fRetired;
    std::unique_ptr<QTimer> fPassTimer;
    std::unique_ptr<QTimer> fRestartTimer;
    int fEmptyReplacedAt = -1;
    bool fMoveToFirstPending = false;
    QString fHiliteWord;
    QString fTextCache;
    bool fTextCacheValid = false;
    // Counts edits of the text, so that a search the progress let events through can tell.
    quint64 fEditCount = 0;
    // A search the caller waits for shows its progress once it has run this long; how long it
    // runs never changes what it finds.
    int fProgressDelayMs = 300;
};
