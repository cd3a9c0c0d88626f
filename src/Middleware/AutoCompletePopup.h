#pragma once
// The editors' completion popup: a list of kind and name beside a hint, opened at the start of
// the word at the caret, narrowed as the user types, and replacing the whole word on accept.
#include "Middleware/uCompletionFramework.h"
#include "Platform/SyntEdit/SyntMemo.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QStaticText>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QLabel;
class QTimer;
class TceAutoCompleteVT;

// The popup's list: a kind and a name per row, all rows one height. It holds only the indices of
// the results it shows, and paints the rows in view and nothing else, so narrowing or widening
// the list costs one pass over indices and the painting of one page, whatever the number of
// results. The texts of the rows painted are laid out once and kept until the results, the font
// or the width change.
class TceCompletionList : public QAbstractScrollArea
{
    Q_OBJECT

public:
    TceCompletionList(const TceCodeCompletionResults& aResults, QWidget* parent);

    void SetRows(std::vector<int> aRows);
    // Results from aFrom up to aTo shown below the rows there are.
    void AppendRows(int aFrom, int aTo);
    const std::vector<int>& Rows() const { return fRows; }
    // The result shown on a row; -1 for none.
    int ResultAt(int aRow) const
    {
        return aRow >= 0 && aRow < int(fRows.size()) ? fRows[size_t(aRow)] : -1;
    }

    // The focused row; -1 when none is.
    int CurrentRow() const { return fCurrent; }
    // Focuses the row (clamped to the rows; -1 for none) and scrolls it into view.
    void SetCurrentRow(int aRow);
    // Up, Down, PageUp, PageDown, Home and End move the focus; answers whether aKey is one.
    bool MoveCurrent(int aKey);

    int RowHeight() const { return fRowHeight; }
    // The row's rectangle in the viewport; empty when it is out of view.
    QRect RowRect(int aRow) const;
    // The row at a point of the viewport; -1 for none.
    int RowAt(QPoint aPos) const;
    // The results were replaced: the texts laid out for them are dropped.
    void ForgetTexts();

Q_SIGNALS:
    void CurrentRowChanged();
    void RowDoubleClicked(int aRow);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Rows that fit wholly in the viewport, at least one.
    int PageRows() const;
    void UpdateScrollBar();
    void UpdateMetrics();
    // aText laid out for painting, elided to aWidth.
    static QStaticText LaidOut(const QString& aText, const QFont& aFont, int aWidth);

    const TceCodeCompletionResults& fResults;
    std::vector<int> fRows;
    int fCurrent = -1;
    int fRowHeight = 16;
    QFont fBold;
    // Texts laid out for the viewport width fTextsWidth: names by result, kinds by kind.
    std::unordered_map<int, QStaticText> fNameTexts;
    std::unordered_map<QString, QStaticText> fKindTexts;
    int fTextsWidth = -1;
};

// CanShow arrives true; clearing it keeps the popup closed.
using TceAutoCompleteOnExecute = std::function<void(TceAutoCompleteVT* Sender, bool& CanShow)>;
using TceAfterAutoComplete =
    std::function<void(QObject* Sender, TceCodeCompletionResultItem* ResultItem)>;
// The call tip of the callable aName; empty when nothing is known of it.
using TceCallTipRequest = std::function<QString(TceAutoCompleteVT* Sender, const QString& aName)>;

// A frameless window that never takes the focus: the editor keeps it and typing reaches the
// editor, while the popup watches the editor's keys and changes. The editor opens it with the
// completion command (700).
class TceAutoCompleteVT : public QFrame, private TSyntMemoClient
{
    Q_OBJECT

public:
    explicit TceAutoCompleteVT(QWidget* parent = nullptr);
    ~TceAutoCompleteVT() override;

    // The memo it serves; the popup closes when it changes.
    TSyntMemo* SyntMemo() const { return fMemo; }
    void SetSyntMemo(TSyntMemo* Value);

    TceAutoCompleteOnExecute OnExecute;
    TceAfterAutoComplete OnAfterComplete;
    TceCallTipRequest OnCallTip;

    // The call tips command (702): the memo's call tip shows the parameters of the call whose
    // brackets hold the caret, or says why it has none to show. It closes with Escape or when
    // the caret leaves the call's line or goes left of its name.
    void ShowCallTip();
    // What the call tip shown last said.
    QString LastCallTip() const { return fLastCallTip; }
    // The name of the innermost call whose open bracket is left of the caret, within a few
    // thousand characters, and the byte position where the name starts.
    static bool CallAtCaret(TSyntMemo& aMemo, QString& aName, long& aNamePos);

    // Finds where the word at the caret starts and asks OnExecute; from then on the popup shows
    // there, with its remembered size, whenever it has a row to show: never empty. Answers
    // whether it is showing.
    bool Execute();
    // Closes, remembering the size; with Accept and a focused row, completes the word.
    void CloseUp(bool Accept);
    // Appends copies of the items and narrows the list by the typed prefix when it is valid.
    void UpdateResults(const TceCodeCompletionResults& anotherResultsList);
    void ClearResults();
    // The request is open: results are shown as they come, until the popup closes.
    bool Armed() const { return fArmed; }
    // Whether the result of this index in Results is a row of the list.
    bool IsShown(int aResultIndex) const;

    // Width and height the popup opens with.
    QPoint HackSize() const { return fHackSize; }
    void SetHackSize(QPoint Value) { fHackSize = Value; }
    // Where the completed word starts: column and line from 0, in characters.
    QPoint Start() const { return FStart; }
    const TceCodeCompletionResults& Results() const { return *fResults; }
    // The typed prefix, when the caret is still where it may complete the word.
    bool TypedPrefix(QString& aPrefix) const;
    // The focused row's item; null when no row is focused.
    TceCodeCompletionResultItem* FocusedItem() const;

    TceCompletionList* List() const { return fList; }
    QLabel* HintWindow() const { return fHint; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BeforeCommand(TSyntMemo& memo, int command, void* data, bool& handled) override;
    void AfterCommand(TSyntMemo& memo, int command, void* data, bool& handled) override;

    void MemoChanged();
    void Filter(const QString& aPrefix);
    // aLowerPrefix lower-cased.
    bool Matches(int aResultIndex, const QString& aLowerPrefix, const QString& aTypedWord) const;
    // The typed prefix when it is the whole word at the caret; empty otherwise.
    QString TypedWord(const QString& aPrefix) const;
    void SelectRow(int aRow);
    // Shows the popup when it is armed and has rows, hides it when it has none.
    void ShowIfFilled();
    // Hides the window, remembering its size; the request stays open.
    void Conceal();
    void Complete(TceCodeCompletionResultItem& aItem);
    // Shows the focused result's help beside the list; without aForce only when that result
    // changed.
    void ShowHint(bool aForce = false);
    bool HandleKey(QKeyEvent* aEvent);
    void MoveTo(QPoint aStart);
    void CancelCallTip();

    // Created stopped; executing stops it, nothing starts it.
    QTimer* FTimer = nullptr;
    QPoint FStart;
    QPoint fHackSize{420, 200};
    TceCompletionList* fList = nullptr;
    QLabel* fHint = nullptr;
    std::unique_ptr<TceCodeCompletionResults> fResults;
    QPointer<TSyntMemo> fMemo;
    // The same object, compared without a cast to a memo, which it no longer is while it dies.
    QPointer<QObject> fMemoObject;
    bool fClosing = false;
    bool fArmed = false;
    // The list narrowed by a prefix (lower-cased), with the word then being typed.
    struct TNarrowing
    {
        QString Prefix;
        QString Typed;
        std::vector<int> Rows;
    };
    // The narrowings since the last pass over all results, each prefix extending the one before
    // it; the last is what the list shows. A longer prefix narrows the last one's rows, and a
    // shorter one finds its rows here again.
    std::vector<TNarrowing> fNarrowings;
    // The result whose help the hint shows; -1 for none.
    int fHintResult = -1;
    // The results' names lower-cased, for narrowing without folding case at every key.
    std::vector<QString> fLowerNames;
    QString fLastCallTip;
    // Where the call tip's name starts; -1 while no tip shows.
    long fCallTipPos = -1;
};
