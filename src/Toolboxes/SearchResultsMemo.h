#pragma once
// The text view of one search's results: a foldable group per file, a line per hit with the hit
// marked; Enter or a double click opens the hit. Lines that arrive are gathered and go into the
// text together when the event loop next turns, and not at all while the view is hidden: a search
// with many hits costs one insertion per hand-over, not one per hit.
#include "Editor/CoreEditorAdapter.h"

#include <QPointer>

#include <functional>
#include <vector>

class TSearchResult;
class TSearchResults;
struct TSearchResultNotification;

Q_MOC_INCLUDE("Services/uSvcSearchResults.h")

class TSearchResultsMemo : public TceBaseCoreEditorControl
{
    Q_OBJECT
    Q_PROPERTY(bool EditMode READ EditMode WRITE SetEditMode)
    Q_PROPERTY(TSearchResults* Results READ Results WRITE SetResults)

public:
    // Styles of the text: file lines and the hits within result lines.
    static constexpr int StyleFileName = 1;
    static constexpr int StyleMarked = 2;

    explicit TSearchResultsMemo(QWidget* Owner = nullptr);

    TSearchResults* Results() const { return fResults; }
    void SetResults(TSearchResults* Value) { fResults = Value; }
    bool EditMode() const { return fEditMode; }
    void SetEditMode(bool Value);

    // Shows one event of the search: a file begins, a hit, a file ends.
    void ResultsUpdated(const TSearchResultNotification& aNotification);
    // Puts the lines gathered so far into the text.
    void FlushPending();
    // Puts the caret on the next (previous) hit line, over a file line between; nullptr and the
    // caret stays when there is none.
    Q_INVOKABLE TSearchResult* FocusNextResult(bool Backwards);
    // The hit on the caret line; nullptr on a file line.
    TSearchResult* FocusedResult() const;

    using TSyntMemo::ExecCommand;
    void ExecCommand(int Command, void* Data) override;

    // Asked first on a double click; answering true takes it over from the view.
    std::function<bool()> OnDblClickTakeOver;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The text, file lines, fold band and caret line in the window's colours, light or dark.
    void ApplyPaletteColors();
    // Opens the hit of the caret line, or folds and unfolds the group of a file line.
    void OpenCaretLine();
    // Line from 1; the group's file line when the line is one of its hits.
    void FoldGroup(int aLine, bool aFold);
    // Gathers a line; the style runs from aFromColumn to aToColumn (from 0) of aText.
    void AppendLine(const QString& aText, int aEntry, int aFromColumn, int aToColumn, int aStyle);
    void ScheduleFlush();
    bool EditCommandAccepted(int Command) const;
    // The length of the "(n): " prefix of a hit line (longer than 10 for huge line numbers).
    int PrefixLength(int aLine) const;

    QPointer<TSearchResults> fResults;
    std::vector<int> fCollapseBeginStack;
    // The index in the result set of the hit shown on each line, -1 on file lines.
    std::vector<int> fStupidEcontrolUseObjectsInternallyList;
    // The hit at an index of the list; nullptr for -1.
    TSearchResult* Entry(int aIndex) const;
    bool fEditMode = false;
    // Lines not yet in the text: their UTF-8 bytes, a style byte for each, and fold levels by
    // line (from 0) to set once they are in.
    QByteArray fPendingText;
    QByteArray fPendingStyles;
    std::vector<std::pair<long, int>> fPendingFoldLevels;
    bool fFlushScheduled = false;
};
