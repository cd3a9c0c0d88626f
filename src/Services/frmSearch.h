#pragma once
// The find bar: incremental search, match counter, replace and replace all in the active buffer,
// docked in its tab sheet. The searching is done by the buffer's editor control's search engine.
#include <QLabel>
#include <QPointer>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class TBufferPage;
class TceSearchFunctionality;

// The find bar's counter: right-aligned like a number, while a message too long for it shows its
// start and ends in an ellipsis; the whole message is its tooltip then.
class TProgressLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;
    // What the label paints: the text, or its start and an ellipsis where it does not fit.
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent* aEvent) override;
};

class TfrmSearch : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSearch(QWidget* parent = nullptr);
    ~TfrmSearch() override;

    // Both act on the editor service's active buffer and do nothing without one.
    static void Execute(bool ShowReplace);
    static void ExecuteEx(bool Backwards);
    // The one bar; nullptr before the first Execute and after the sheet holding it went.
    static TfrmSearch* Instance();

    void AttachToBuffer(TBufferPage* aBuffer);
    void LoadSearchState();
    void DetachFromBuffer();
    // Puts the combo's text on top of its list, keeping at most aMax entries.
    static void AddToComboHistory(QComboBox* aCombo, int aMax);
    void StartSearch();
    void UpdateProgress();

    TBufferPage* Buffer() const { return fBuffer; }

    static constexpr int SearchDelay = 200;
    static constexpr int MaxHistory = 10;

    QWidget* pnlSearch;
    QToolButton* SpeedButton2;
    QLabel* Label2;
    QComboBox* cbxSearch;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton3;
    QCheckBox* cbWhole;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    TProgressLabel* lblProgress;
    QLabel* Image1;
    QWidget* pnlReplace;
    QLabel* Label3;
    QComboBox* cbxReplace;
    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Image2;
    QTimer* Timer1;
    QMenu* PopupMenu1;

    QAction* actRegexp;
    QAction* actWhole;
    QAction* actCase;
    QAction* actNext;
    QAction* actPrev;
    QAction* actClose;
    QAction* actReplace;
    QAction* actReplaceAll;
    QAction* actAutoMovetoFirst;
    QAction* actAtTop;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TceSearchFunctionality* Engine() const;
    void CreateActions();
    void CreateControls();
    // Typing, next, previous and replace act on the text in the field, never on the one the
    // engine still has from before the delay.
    void RunPendingSearch();
    // False without an engine and for a pattern that does not compile.
    bool CanSearch() const;
    void OptionChanged();
    void ApplyOptions();
    void Dock(bool aAtTop);
    void ReadHistory();
    void WriteHistory();
    void SaveState();
    void FocusSearchField();
    void Next();
    void Prev();
    void Close();
    void Replace();
    void ReplaceAll();
    // The action a key runs anywhere in the bar: Escape and the option keys.
    QAction* BarKeyAction(const QKeyEvent* aKey) const;
    bool SearchFieldKey(int aKey, Qt::KeyboardModifiers aModifiers);
    bool ReplaceFieldKey(int aKey, Qt::KeyboardModifiers aModifiers);
    void SetFailureColors(bool aFailed);
    void BufferClosing();

    QPointer<TBufferPage> fBuffer;
    int fEventToken = -1;
    QMetaObject::Connection fMarkingFinished;
};
