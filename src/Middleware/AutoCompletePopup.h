#pragma once
// The editors' completion popup: a list of kind and name beside a hint, opened at the start of
// the word at the caret, narrowed as the user types, and replacing the whole word on accept.
#include "Middleware/uCompletionFramework.h"
#include "Platform/SyntEdit/SyntMemo.h"

#include <QFrame>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTimer;
class QTreeView;
class TceAutoCompleteVT;
class TAutoCompleteModel;

// CanShow arrives true; clearing it keeps the popup closed.
using TceAutoCompleteOnExecute = std::function<void(TceAutoCompleteVT* Sender, bool& CanShow)>;
using TceAfterAutoComplete =
    std::function<void(QObject* Sender, TceCodeCompletionResultItem* ResultItem)>;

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

    QTreeView* Tree() const { return fTree; }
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
    void ShowHint();
    bool HandleKey(QKeyEvent* aEvent);
    void MoveTo(QPoint aStart);

    // Created stopped; executing stops it, nothing starts it.
    QTimer* FTimer = nullptr;
    QPoint FStart;
    QPoint fHackSize{420, 200};
    QTreeView* fTree = nullptr;
    QPointer<QWidget> fTreeViewport;
    QLabel* fHint = nullptr;
    std::unique_ptr<TceCodeCompletionResults> fResults;
    TAutoCompleteModel* fModel = nullptr;
    QPointer<TSyntMemo> fMemo;
    bool fClosing = false;
    bool fArmed = false;
    // The prefix the rows were last narrowed by, lower-cased.
    QString fShownPrefix;
    // The results' names lower-cased, for narrowing without folding case at every key.
    std::vector<QString> fLowerNames;
    bool fShownValid = false;
};
