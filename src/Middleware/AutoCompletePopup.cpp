/*
 * Runs a completion popup and call tips for a Scintilla-based editor that keeps the keyboard
 * focus. Execute finds the start of the word at the caret, arms the request and asks a handler for
 * results, which come in through UpdateResults. Each later text or caret change goes through
 * TypedPrefix to Filter, which hands the list a new set of row indices, or closes the request when
 * the caret has left the word. The list and the popup share one results object, so rows must be
 * emptied before the results are. An armed request can have its window hidden, so fArmed and
 * isVisible() are separate questions throughout.
 */
#include "Middleware/AutoCompletePopup.h"

#include "Platform/SyntEdit/SyntCommands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using SB = QsciScintillaBase;

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Works on UTF-8 bytes, not characters: a byte with its high bit set belongs to a multi-byte
// character and counts as part of a name, so a name is not cut in the middle of a letter.
bool IsIdentifierByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (static_cast<unsigned char>(c) & 0x80) != 0;
}

// How far left of the caret the call tips command looks for the call's open bracket.
constexpr long kCallSearchBytes = 4000;

// These carry no alpha; QColor built from a QRgb ignores it and is opaque.
constexpr QRgb kNavy = 0x000080;
constexpr QRgb kSilver = 0xC0C0C0;
constexpr QRgb kLightBlue = 0x9CC3FF;
constexpr QRgb kDarkSilver = 0x5A5A5A;
constexpr int kKindColumnWidth = 50;
constexpr int kTextMargin = 3;
// Names laid out are kept up to this many; more are dropped and laid out again when painted.
constexpr size_t kKeptNameTexts = 4096;

// A scroll bar that repaints only when what it shows changes. Narrowing a long list changes
// its range at each key while the slider keeps its smallest length at the top; the repaint of
// an unchanged bar would cost more than the rest of the key.
class TRepaintOnChangeScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    // Changes of value still go to the base class unconditionally. For a range or step change the
    // comparison is with what was last painted, not with the last change, so small changes that
    // add up to a visible one still cause a repaint.
    void sliderChange(SliderChange change) override
    {
        if ((change == SliderRangeChange || change == SliderStepsChange) && Look() == fPainted)
            return;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override
    {
        fPainted = Look();
        QScrollBar::paintEvent(event);
    }

private:
    // The slider's rectangle alone is not enough: a style may draw the arrows differently at
    // either end, or the whole bar when there is nothing to scroll.
    struct TLook
    {
        QRect Slider;
        bool AtMinimum = false;
        bool AtMaximum = false;
        bool Empty = false;
        bool operator==(const TLook&) const = default;
    };
    TLook Look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum(), minimum() == maximum()};
    }

    // What the last paint showed.
    TLook fPainted;
};

} // namespace

// ---- The list ---------------------------------------------------------------------------------

TceCompletionList::TceCompletionList(const TceCodeCompletionResults& aResults, QWidget* parent)
    : QAbstractScrollArea(parent), fResults(aResults)
{
    setObjectName(QStringLiteral("fList"));
    setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Must be in place before UpdateMetrics, which sets the range and page of whichever bar is
    // installed.
    setVerticalScrollBar(new TRepaintOnChangeScrollBar(Qt::Vertical, this));
    // The bar counts rows, not pixels: its value is the index of the top row.
    verticalScrollBar()->setSingleStep(1);
    UpdateMetrics();
}

// The row takes the taller of the two fonts plus 4 pixels, so heights of 15 and 16 give rows of
// 20. Both text caches go because their layouts were made with the old font, and the scroll range
// is redone because another row height changes how many rows fit.
void TceCompletionList::UpdateMetrics()
{
    fBold = font();
    fBold.setBold(true);
    fRowHeight = std::max(QFontMetrics(font()).height(), QFontMetrics(fBold).height()) + 4;
    fKindTexts.clear();
    ForgetTexts();
    UpdateScrollBar();
}

// Drops the names only. They are keyed by result index, and a new set of results uses the same
// indices for other names; kinds are keyed by their own text and stay right.
void TceCompletionList::ForgetTexts()
{
    fNameTexts.clear();
    viewport()->update();
}

// The text is cut to the width first and then laid out as plain text, so a name holding < or &
// appears as written. Preparing it here with the painter's font does the layout work once, ahead
// of drawing.
QStaticText TceCompletionList::LaidOut(const QString& aText, const QFont& aFont, int aWidth)
{
    QStaticText text(QFontMetrics(aFont).elidedText(aText, Qt::ElideRight, aWidth));
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), aFont);
    return text;
}

void TceCompletionList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        UpdateMetrics();
    QAbstractScrollArea::changeEvent(event);
}

int TceCompletionList::PageRows() const
{
    // Rounds down: 195 pixels with rows of 20 give 9. The floor of one keeps paging moving when
    // the viewport is lower than a row.
    return std::max(1, viewport()->height() / fRowHeight);
}

void TceCompletionList::UpdateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int page = PageRows();
    // The highest value is the top row of the last full page: 25 rows with a page of 10 give 0 to
    // 15. The size is made an int before subtracting, so a short list gives a negative number for
    // max to catch instead of wrapping round.
    bar->setRange(0, std::max(0, int(fRows.size()) - page));
    bar->setPageStep(page);
}

// Clamps the focus without emitting CurrentRowChanged: focus 7 with 3 new rows becomes 2, and an
// empty list gives -1. The same row may now stand for another result, so the caller has to refresh
// what depends on it, as SelectRow does.
void TceCompletionList::SetRows(std::vector<int> aRows)
{
    fRows = std::move(aRows);
    fCurrent = std::min(fCurrent, int(fRows.size()) - 1);
    UpdateScrollBar();
    viewport()->update();
}

// Adds result indices unfiltered and leaves the focus where it is.
void TceCompletionList::AppendRows(int aFrom, int aTo)
{
    if (aTo <= aFrom)
        return;
    fRows.reserve(fRows.size() + size_t(aTo - aFrom));
    for (int i = aFrom; i < aTo; ++i)
        fRows.push_back(i);
    UpdateScrollBar();
    viewport()->update();
}

void TceCompletionList::SetCurrentRow(int aRow)
{
    const int row = fRows.empty() || aRow < 0 ? -1 : std::min(aRow, int(fRows.size()) - 1);
    // Scrolls by the least that shows the row: with a page of 10 and row 0 on top, row 12 makes
    // row 3 the top one. This comes before the test for an unchanged row, so focusing the same row
    // again still brings it back into view.
    if (row >= 0) {
        QScrollBar* bar = verticalScrollBar();
        if (row < bar->value())
            bar->setValue(row);
        else if (row >= bar->value() + PageRows())
            bar->setValue(row - PageRows() + 1);
    }
    if (row == fCurrent)
        return;
    // Set before the signal, because the connected slot reads the focused row back.
    fCurrent = row;
    viewport()->update();
    Q_EMIT CurrentRowChanged();
}

// Overshooting the end is left to the clamp at the bottom. With no focused row (-1), both Up and
// Down lead to row 0. A list key is answered with true even when there are no rows, so it counts
// as handled.
bool TceCompletionList::MoveCurrent(int aKey)
{
    const int last = int(fRows.size()) - 1;
    const int page = PageRows();
    int row = fCurrent;
    switch (aKey) {
    case Qt::Key_Up:
        row = std::max(0, row - 1);
        break;
    case Qt::Key_Down:
        row = row + 1;
        break;
    case Qt::Key_PageUp:
        row = std::max(0, row - page);
        break;
    case Qt::Key_PageDown:
        row = row + page;
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = last;
        break;
    default:
        return false;
    }
    if (last >= 0)
        SetCurrentRow(std::min(row, last));
    return true;
}

// A row cut off by the lower edge still counts as in view. None is cut at the top, since scrolling
// goes by whole rows.
QRect TceCompletionList::RowRect(int aRow) const
{
    const int top = (aRow - verticalScrollBar()->value()) * fRowHeight;
    if (aRow < 0 || aRow >= int(fRows.size()) || top >= viewport()->height() || top < 0)
        return {};
    return {0, top, viewport()->width(), fRowHeight};
}

int TceCompletionList::RowAt(QPoint aPos) const
{
    if (aPos.y() < 0 || aPos.x() < 0 || aPos.x() >= viewport()->width())
        return -1;
    // With row 3 on top and rows of 20, a point at y = 45 is on row 3 + 2 = 5. Blank space under
    // the last row gives -1.
    const int row = verticalScrollBar()->value() + aPos.y() / fRowHeight;
    return row < int(fRows.size()) ? row : -1;
}

void TceCompletionList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The height decides the page, and with it the highest value the bar may take.
    UpdateScrollBar();
}

// Called when a scroll bar moves. Rows are placed from the bar's value at paint time, so there are
// no contents to shift and a repaint is enough.
void TceCompletionList::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    viewport()->update();
}

void TceCompletionList::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPalette& palette = this->palette();
    // Navy kinds on a light list; on a dark one the navy would not be seen.
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    const QColor kind = dark ? QColor(kLightBlue) : QColor(kNavy);
    const QColor selection = dark ? QColor(kDarkSilver) : QColor(kSilver);
    const int width = viewport()->width();
    // Names are elided to the viewport's width and must be laid out again when it changes. Kinds
    // sit in a column of fixed width and are kept.
    if (width != fTextsWidth) {
        fTextsWidth = width;
        fNameTexts.clear();
    }
    // Checked once per paint, before any row is looked up, so the cache may pass the limit by the
    // rows of one paint.
    if (fNameTexts.size() > kKeptNameTexts)
        fNameTexts.clear();
    // Only the rows touched by the exposed rectangle are painted; with rows of 20, an area from y
    // = 45 starts two rows below the top one.
    const int first = verticalScrollBar()->value() + event->rect().top() / fRowHeight;
    const int last = std::min(int(fRows.size()) - 1,
                              verticalScrollBar()->value() + event->rect().bottom() / fRowHeight);
    const QFont plain = font();
    const int plainTop = (fRowHeight - QFontMetrics(plain).height()) / 2;
    const int boldTop = (fRowHeight - QFontMetrics(fBold).height()) / 2;
    for (int row = first; row <= last; ++row) {
        const int result = fRows[size_t(row)];
        if (result < 0 || result >= fResults.Count())
            continue;
        const TceCodeCompletionResultItem& item = *fResults.Items(result);
        const QRect rect(0, (row - verticalScrollBar()->value()) * fRowHeight, width, fRowHeight);
        QColor text = palette.color(QPalette::Text);
        QColor kindText = kind;
        if (row == fCurrent) {
            painter.fillRect(rect, selection);
            painter.setPen(selection.darker(115));
            // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width
            // and height; the adjustment keeps it inside the row.
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
            text = dark ? QColor(Qt::white) : QColor(Qt::black);
            kindText = dark ? QColor(Qt::white) : QColor(kNavy);
        }
        const QRect kindRect(rect.left() + kTextMargin, rect.top(), kKindColumnWidth - kTextMargin,
                             rect.height());
        const QRect nameRect(kKindColumnWidth + kTextMargin, rect.top(),
                             width - kKindColumnWidth - 2 * kTextMargin, rect.height());
        // Rows of the same kind share one layout, keyed by the kind's text.
        auto kindLaid = fKindTexts.find(item.CompletionTypeStr);
        if (kindLaid == fKindTexts.end())
            kindLaid = fKindTexts
                           .emplace(item.CompletionTypeStr,
                                    LaidOut(item.CompletionTypeStr, plain, kindRect.width()))
                           .first;
        auto nameLaid = fNameTexts.find(result);
        if (nameLaid == fNameTexts.end())
            nameLaid =
                fNameTexts.emplace(result, LaidOut(item.DisplayName, fBold, nameRect.width()))
                    .first;
        painter.setFont(plain);
        painter.setPen(kindText);
        painter.drawStaticText(kindRect.left(), rect.top() + plainTop, kindLaid->second);
        painter.setFont(fBold);
        painter.setPen(text);
        painter.drawStaticText(nameRect.left(), rect.top() + boldTop, nameLaid->second);
    }
}

void TceCompletionList::mousePressEvent(QMouseEvent* event)
{
    const int row = RowAt(event->position().toPoint());
    if (row >= 0 && event->button() == Qt::LeftButton)
        SetCurrentRow(row);
}

// The row is focused before the signal because accepting takes the focused row. A double click
// below the last row sends -1, which the popup takes as closing without completing.
void TceCompletionList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int row = RowAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton)
        return;
    if (row >= 0)
        SetCurrentRow(row);
    Q_EMIT RowDoubleClicked(row);
}

void TceCompletionList::wheelEvent(QWheelEvent* event)
{
    // One row per wheel message, up for a positive delta.
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (delta > 0 ? -1 : 1));
    }
    // Accepted even when the list is already at its end, so the wheel event is not passed on to
    // the parent widget.
    event->accept();
}

// ---- The popup --------------------------------------------------------------------------------

TceAutoCompleteVT::TceAutoCompleteVT(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint),
      fResults(std::make_unique<TceCodeCompletionResults>())
{
    setObjectName(QStringLiteral("TceAutoCompleteVT"));
    // The editor keeps the focus, so that typing reaches it while the list narrows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);

    FTimer = new QTimer(this);
    FTimer->stop();

    // The list keeps a reference to the results, which the constructor's initializer list has
    // already created.
    fList = new TceCompletionList(*fResults, this);

    // The hint stands beside the list, in a window of its own that does not take the focus.
    fHint = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    fHint->setObjectName(QStringLiteral("fHint"));
    fHint->setAttribute(Qt::WA_ShowWithoutActivating);
    fHint->setWordWrap(true);
    fHint->setTextFormat(Qt::PlainText);
    fHint->setMaximumWidth(400);
    fHint->setMargin(4);
    fHint->setFrameStyle(QFrame::Box | QFrame::Plain);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(fList);
    // Lets the user resize the frameless window; Conceal records the size for the next opening.
    auto* grip = new QSizeGrip(this);
    layout->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);

    connect(fList, &TceCompletionList::CurrentRowChanged, this, [this] { ShowHint(); });
    connect(fList, &TceCompletionList::RowDoubleClicked, this,
            [this](int aRow) { CloseUp(aRow >= 0); });
    resize(fHackSize.x(), fHackSize.y());
}

TceAutoCompleteVT::~TceAutoCompleteVT()
{
    // Detaches the filter, the client registration and the signals while the object is whole. It
    // may close an open request, which still needs the list, so it comes before the deletion
    // below.
    SetSyntMemo(nullptr);
    // The list reads the results: it goes first.
    delete fList;
}

void TceAutoCompleteVT::SetSyntMemo(TSyntMemo* Value)
{
    if (fMemo == Value)
        return;
    // Closing the request and cancelling the tip must come before fMemo changes, since the tip has
    // to be cancelled in the memo that shows it.
    if (fArmed)
        CloseUp(false);
    CancelCallTip();
    // fMemo is a QPointer: a memo already destroyed reads as null, and there is nothing left to
    // detach from.
    if (fMemo) {
        fMemo->removeEventFilter(this);
        fMemo->RemoveClient(this);
        disconnect(fMemo, nullptr, this, nullptr);
    }
    fMemo = Value;
    fMemoObject = Value;
    if (!fMemo)
        return;
    // Ahead of the memo's key-mapping dispatch, so that the list keys reach the list.
    fMemo->installEventFilter(this);
    fMemo->AddClient(this);
    connect(fMemo, &TSyntMemo::textChanged, this, &TceAutoCompleteVT::MemoChanged);
    connect(fMemo, &TSyntMemo::CaretMoved, this, &TceAutoCompleteVT::MemoChanged);
}

// Claims the two commands it serves by setting handled; for others handled is left as it came.
void TceAutoCompleteVT::BeforeCommand(TSyntMemo& /*memo*/, int command, void* /*data*/,
                                      bool& handled)
{
    if (command == SyntCommand::CodeParameters) {
        handled = true;
        ShowCallTip();
        return;
    }
    if (command != SyntCommand::AutoCompletion)
        return;
    handled = true;
    Execute();
}

// Walks left from the caret, counting closing brackets of all three kinds, so that calls already
// complete are stepped over. For foo(a, bar(1), with the caret at the end, the ) of bar raises the
// depth to 1, its ( takes it back to 0, and the next ( is met at depth 0, giving foo. The outputs
// are written only when a call is found.
bool TceAutoCompleteVT::CallAtCaret(TSyntMemo& aMemo, QString& aName, long& aNamePos)
{
    const long caret = aMemo.SendScintilla(SB::SCI_GETCURRENTPOS);
    const long from = std::max(0L, caret - kCallSearchBytes);
    const QByteArray text = aMemo.bytes(int(from), int(caret));
    int depth = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char c = text[i];
        if (c == ')' || c == ']' || c == '}') {
            ++depth;
            continue;
        }
        if (c != '(' && c != '[' && c != '{')
            continue;
        if (depth > 0) {
            --depth;
            continue;
        }
        // An open list or grouping bracket: the call may be further out.
        if (c != '(')
            continue;
        qsizetype end = i;
        // Blanks and tabs may stand between the name and its bracket; a line break ends the search
        // for the name.
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t'))
            --end;
        qsizetype start = end;
        while (start > 0 && IsIdentifierByte(text[start - 1]))
            --start;
        // A bracket with no name before it, or with a word starting with a digit, is not taken as
        // a call; the search goes on outwards with the depth still 0.
        if (start == end || (text[start] >= '0' && text[start] <= '9'))
            continue;
        aName = QString::fromUtf8(text.mid(start, end - start));
        // Indices in text count from the start of the fetched piece: with the caret at byte 5000
        // the piece starts at 1000, so index 3990 is byte 4990.
        aNamePos = from + long(start);
        return true;
    }
    return false;
}

void TceAutoCompleteVT::ShowCallTip()
{
    if (!fMemo)
        return;
    if (fArmed)
        CloseUp(false);
    QString name;
    long at = -1;
    if (!CallAtCaret(*fMemo, name, at)) {
        // With no call found the message is anchored at the caret itself, so moving left of that
        // place closes it.
        at = fMemo->SendScintilla(SB::SCI_GETCURRENTPOS);
        fLastCallTip = tr("No call here: put the caret between the brackets of a call to see "
                          "its parameters.");
    } else {
        // A missing handler and an empty answer end alike, in the message that names the call.
        fLastCallTip = OnCallTip ? OnCallTip(this, name) : QString();
        if (fLastCallTip.isEmpty())
            fLastCallTip = tr("No parameters known for %1.").arg(name);
    }
    // A position of 0 or more is what marks the tip as open for MemoChanged, eventFilter and
    // CancelCallTip.
    fCallTipPos = at;
    const QByteArray tip = fLastCallTip.toUtf8();
    fMemo->SendScintilla(SB::SCI_CALLTIPSHOW, static_cast<unsigned long>(at), tip.constData());
}

void TceAutoCompleteVT::CancelCallTip()
{
    if (fCallTipPos < 0 || !fMemo)
        return;
    // Reset before the message is sent, so code run in response finds the tip already closed.
    fCallTipPos = -1;
    fMemo->SendScintilla(SB::SCI_CALLTIPCANCEL);
}

void TceAutoCompleteVT::AfterCommand(TSyntMemo& /*memo*/, int /*command*/, void* /*data*/,
                                     bool& /*handled*/)
{}

bool TceAutoCompleteVT::Execute()
{
    FTimer->stop();
    if (!fMemo || (fMemo->SelAvail() && fMemo->SelectMode() == msColumn) ||
        fMemo->SendScintilla(SB::SCI_SELECTIONISRECTANGLE))
        return false;
    const QPoint caret = fMemo->CaretXY();
    const QString line = fMemo->LineText(caret.y());
    // Caret columns count from 1 and string indices from 0; the minimum covers a caret standing
    // past the end of the line. For a line of two blanks and foo with the caret at column 6, x
    // starts at 5 and walks back to 2, where the word begins.
    int x = std::min(caret.x() - 1, int(line.size()));
    while (x > 0 && IsWordChar(line[x - 1]))
        --x;
    FStart = QPoint(x, caret.y() - 1);
    // A selection is accepted only when it begins at or right of the word's start. One reaching
    // further left takes in text outside the word being completed.
    if (fMemo->SelAvail()) {
        const long start = fMemo->BytePosOfXY({FStart.x() + 1, FStart.y() + 1});
        if (fMemo->SendScintilla(SB::SCI_GETSELECTIONSTART) < start)
            return false;
    }
    // ShowIfFilled leaves a visible window where it is, so one still open from an earlier request
    // is hidden first and then opens at the new start.
    if (isVisible())
        Conceal();
    // Armed first: a handler may hand its results over before OnExecute returns.
    fArmed = true;
    // The results stay; dropping the narrowings makes the next Filter look through all of them
    // again.
    fNarrowings.clear();
    bool canShow = true;
    if (OnExecute)
        OnExecute(this, canShow);
    // The handler may have detached the memo or destroyed it, so fMemo is tested again.
    if (!canShow || !fMemo) {
        fArmed = false;
        Conceal();
        return false;
    }
    // Read after the handler, which may have moved the caret. If it has already delivered results
    // for the same prefix, Filter finds nothing to redo.
    QString prefix;
    if (TypedPrefix(prefix))
        Filter(prefix);
    else
        ShowIfFilled();
    // False can also mean that the request is open but has no rows yet; Armed() tells the two
    // apart.
    return isVisible();
}

void TceAutoCompleteVT::ShowIfFilled()
{
    // No rows, no popup: results may still come, and typing may bring rows back.
    if (!fArmed || fList->Rows().empty()) {
        if (isVisible())
            Conceal();
        return;
    }
    if (isVisible())
        return;
    // The size comes before the position, because MoveTo uses width and height to keep the window
    // on the screen.
    resize(fHackSize.x(), fHackSize.y());
    MoveTo(FStart);
    show();
    raise();
    // Forced: the focused result may have been noted while the window was hidden, and an unforced
    // call would then return without showing its help.
    ShowHint(true);
}

// Leaves fArmed alone, which is what sets it apart from CloseUp. The size is taken only from a
// visible window, so one given through SetHackSize while hidden is not overwritten.
void TceAutoCompleteVT::Conceal()
{
    if (isVisible())
        fHackSize = QPoint(width(), height());
    fHint->hide();
    fHintResult = -1;
    hide();
}

void TceAutoCompleteVT::MoveTo(QPoint aStart)
{
    const long pos = fMemo->BytePosOfXY({aStart.x() + 1, aStart.y() + 1});
    const int x = static_cast<int>(fMemo->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0L, pos));
    // The top of the word's line plus one line height puts the popup directly under the word.
    const int y = static_cast<int>(fMemo->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0L, pos)) +
                  static_cast<int>(fMemo->SendScintilla(SB::SCI_TEXTHEIGHT, long(aStart.y())));
    QPoint at = fMemo->viewport()->mapToGlobal(QPoint(x, y));
    // Above the word when there is no room below it.
    if (const QScreen* screen = fMemo->screen()) {
        const QRect area = screen->availableGeometry();
        // It goes above only if it fits there. With the word's line at 900, lines of 20, a popup
        // 200 high and the screen ending at 1000, the place below is 920 and would end at 1120, so
        // it moves to 700 and ends at 900, just above the word.
        if (at.y() + height() > area.bottom() && at.y() - height() >= area.top())
            at.ry() -= height() + static_cast<int>(fMemo->SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
        // The left edge wins when the popup is wider than the screen area.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - width())));
    }
    move(at);
}

void TceAutoCompleteVT::CloseUp(bool Accept)
{
    // Completing edits the memo and hiding sends events, both of which can lead back here; the
    // flag makes such a nested call do nothing.
    if (fClosing)
        return;
    fClosing = true;
    fArmed = false;
    fHint->clear();
    // Taken before Conceal, since a hidden popup accepts nothing.
    TceCodeCompletionResultItem* item = Accept && isVisible() ? FocusedItem() : nullptr;
    Conceal();
    if (item && fMemo)
        Complete(*item);
    fClosing = false;
}

void TceAutoCompleteVT::Complete(TceCodeCompletionResultItem& aItem)
{
    TSyntMemo& memo = *fMemo;
    // Left in column mode, the selection made below would not be the plain run of text that is to
    // be replaced.
    memo.SetSelectMode(msNormal);
    const QPoint caret = memo.CaretXY();
    const QString line = memo.LineText(FStart.y() + 1);
    // The rest of an identifier right of the caret is replaced too.
    int end = FStart.x();
    const int caretColumn = caret.y() == FStart.y() + 1 ? caret.x() - 1 : FStart.x();
    // Everything up to the caret is taken, and after it the word characters that follow. With the
    // caret after foo in fooBar, end runs from 0 to 6 and the whole of fooBar is replaced.
    while (end < line.size() && (IsWordChar(line[end]) || end < caretColumn))
        ++end;
    memo.SetSelectionXY({FStart.x() + 1, FStart.y() + 1}, {end + 1, FStart.y() + 1});
    QString text = aItem.DisplayName;
    memo.ExecCommand(SyntCommand::String, &text);
    // Runs while fClosing is still set, so a CloseUp called from the handler has no effect.
    if (OnAfterComplete)
        OnAfterComplete(this, &aItem);
}

void TceAutoCompleteVT::UpdateResults(const TceCodeCompletionResults& anotherResultsList)
{
    // Marks where the new results begin. fLowerNames must keep one entry per result in the same
    // order, and must be filled before Matches runs, because Matches looks names up by result
    // index.
    const int before = fResults->Count();
    fResults->Extend(anotherResultsList);
    fLowerNames.reserve(size_t(fResults->Count()));
    for (int i = before; i < fResults->Count(); ++i)
        fLowerNames.push_back(fResults->Items(i)->DisplayName.toLower());
    // Only the new results are looked at; they go below the rows of each narrowing.
    for (TNarrowing& narrowing : fNarrowings)
        for (int i = before; i < fResults->Count(); ++i)
            if (Matches(i, narrowing.Prefix, narrowing.Typed))
                narrowing.Rows.push_back(i);
    QString prefix;
    // The typed text cannot narrow anything here, so the new results are appended unfiltered. The
    // narrowings no longer describe the list and are dropped.
    if (!TypedPrefix(prefix)) {
        fList->AppendRows(before, fResults->Count());
        fNarrowings.clear();
        ShowIfFilled();
        return;
    }
    if (fNarrowings.empty() || prefix.toLower() != fNarrowings.back().Prefix ||
        TypedWord(prefix) != fNarrowings.back().Typed) {
        Filter(prefix);
        return;
    }
    // The focused row stays where the user put it.
    const bool hadRows = !fList->Rows().empty();
    // Read before SetRows, which may clamp it. New rows go below the old ones, so the same number
    // still means the same result; a list that was empty starts at row 0.
    const int current = fList->CurrentRow();
    fList->SetRows(fNarrowings.back().Rows);
    SelectRow(hadRows && current >= 0 ? current : 0);
    ShowIfFilled();
}

void TceAutoCompleteVT::ClearResults()
{
    // Rows first, so that none of them points at a result that is gone. The request stays armed
    // and the window is not hidden here; that is left to the next ShowIfFilled.
    fList->SetRows({});
    fList->SetCurrentRow(-1);
    fResults->Clear();
    fList->ForgetTexts();
    fLowerNames.clear();
    fNarrowings.clear();
    fHintResult = -1;
    fHint->clear();
    fHint->hide();
}

bool TceAutoCompleteVT::IsShown(int aResultIndex) const
{
    const std::vector<int>& rows = fList->Rows();
    return std::find(rows.begin(), rows.end(), aResultIndex) != rows.end();
}

// An empty prefix matches every name. The length is tested before the memory is compared, so the
// comparison stays inside the name. With count typed as the whole word, a result named count is
// left out while Count is still offered, since the last test is on exact case.
bool TceAutoCompleteVT::Matches(int aResultIndex, const QString& aLowerPrefix,
                                const QString& aTypedWord) const
{
    // Runs for every result at every key: plain comparisons of UTF-16 units, no case folding.
    const QString& lower = fLowerNames[size_t(aResultIndex)];
    const qsizetype length = aLowerPrefix.size();
    if (lower.size() < length ||
        std::memcmp(lower.constData(), aLowerPrefix.constData(), size_t(length) * sizeof(QChar)))
        return false;
    // The word being typed is an identifier of the text too; offering it would complete nothing.
    return aTypedWord.isEmpty() || lower.size() != aTypedWord.size() ||
           fResults->Items(aResultIndex)->DisplayName != aTypedWord;
}

// Needs a memo; its callers ask TypedPrefix first, which fails without one. In count with the
// caret after cou, the character at the caret is a word character, so the answer is empty and no
// name is left out.
QString TceAutoCompleteVT::TypedWord(const QString& aPrefix) const
{
    // Only a word that ends at the caret: accepting its own name then changes nothing.
    const QPoint caret = fMemo->CaretXY();
    const QString line = fMemo->LineText(caret.y());
    const int column = caret.x() - 1;
    return column >= 0 && column < line.size() && IsWordChar(line[column]) ? QString() : aPrefix;
}

void TceAutoCompleteVT::SelectRow(int aRow)
{
    // The list tells a new focused row itself; the same row may show another result now.
    fList->SetCurrentRow(fList->Rows().empty() ? -1 : std::max(0, aRow));
    ShowHint();
}

// Valid while the caret is on the start's line, not left of the start, with nothing but word
// characters between. Start 4 and caret column 8 give column 7 and a prefix of 3 characters. An
// empty prefix is valid too and keeps the whole list.
bool TceAutoCompleteVT::TypedPrefix(QString& aPrefix) const
{
    if (!fMemo)
        return false;
    const QPoint caret = fMemo->CaretXY();
    const int column = caret.x() - 1;
    if (caret.y() - 1 != FStart.y() || column < FStart.x())
        return false;
    const QString line = fMemo->LineText(caret.y());
    aPrefix = FStart.x() < line.size() ? line.mid(FStart.x(), column - FStart.x()) : QString();
    // A caret past the end of the line makes the piece shorter than the distance from the start,
    // and this turns it down.
    if (aPrefix.size() != column - FStart.x())
        return false;
    return std::all_of(aPrefix.cbegin(), aPrefix.cend(), IsWordChar);
}

// Treats fNarrowings as a stack. Typing c, co, cou pushes three entries, each built from the rows
// of the one before; deleting the u pops the last and finds the rows of co ready. Text that
// extends none of them empties the stack and costs a pass over all results.
void TceAutoCompleteVT::Filter(const QString& aPrefix)
{
    const QString typed = TypedWord(aPrefix);
    const QString lower = aPrefix.toLower();
    // The caret's move after a typed key reports the change the text already did.
    if (!fNarrowings.empty() && lower == fNarrowings.back().Prefix &&
        typed == fNarrowings.back().Typed) {
        ShowIfFilled();
        return;
    }
    // Back to the narrowing the prefix extends, or is with the same typed word.
    while (!fNarrowings.empty() && (!lower.startsWith(fNarrowings.back().Prefix) ||
                                    (lower.size() == fNarrowings.back().Prefix.size() &&
                                     typed != fNarrowings.back().Typed)))
        fNarrowings.pop_back();
    if (fNarrowings.empty() || fNarrowings.back().Prefix != lower) {
        // A longer prefix only narrows: the rows of a shorter one are the ones to look at. The
        // typed word a shorter prefix left out is shorter than this prefix and fails it anyway.
        std::vector<int> rows;
        if (fNarrowings.empty()) {
            rows.reserve(size_t(fResults->Count()));
            for (int i = 0; i < fResults->Count(); ++i)
                if (Matches(i, lower, typed))
                    rows.push_back(i);
        } else {
            for (int i : fNarrowings.back().Rows)
                if (Matches(i, lower, typed))
                    rows.push_back(i);
        }
        fNarrowings.push_back({lower, typed, std::move(rows)});
    }
    // A key that rules out no row leaves the list's rows and scroll range as they are; the focus
    // still returns to the first row.
    if (fNarrowings.back().Rows != fList->Rows())
        fList->SetRows(fNarrowings.back().Rows);
    SelectRow(0);
    ShowIfFilled();
}

TceCodeCompletionResultItem* TceAutoCompleteVT::FocusedItem() const
{
    const int result = fList->ResultAt(fList->CurrentRow());
    if (result < 0 || result >= fResults->Count())
        return nullptr;
    return fResults->Items(result);
}

void TceAutoCompleteVT::ShowHint(bool aForce)
{
    const int result = fList->ResultAt(fList->CurrentRow());
    // Typing that keeps the focused result costs the hint nothing.
    if (!aForce && result == fHintResult)
        return;
    // Noted even when the popup is hidden and nothing is shown.
    fHintResult = result;
    const TceCodeCompletionResultItem* item = FocusedItem();
    QString text = item ? item->HelpText : QString();
    // Help texts break their lines with CR LF; a label shows a CR as a glyph of its own.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text != fHint->text())
        fHint->setText(text);
    if (text.isEmpty() || !isVisible()) {
        fHint->hide();
        return;
    }
    fHint->adjustSize();
    QPoint at = mapToGlobal(QPoint(width(), 0));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // With the popup's left edge at 1500, a width of 420 and a screen 1920 wide, a hint of 300
        // does not fit on the right and goes to 1200, against the popup's left side.
        if (at.x() + fHint->width() > area.right())
            at.setX(mapToGlobal(QPoint(0, 0)).x() - fHint->width());
    }
    fHint->move(at);
    fHint->show();
}

void TceAutoCompleteVT::MemoChanged()
{
    if (fCallTipPos >= 0) {
        // The tip stays while the caret stays on the call's line, right of its name.
        const long caret = fMemo->SendScintilla(SB::SCI_GETCURRENTPOS);
        if (caret < fCallTipPos ||
            fMemo->SendScintilla(SB::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)) !=
                fMemo->SendScintilla(SB::SCI_LINEFROMPOSITION,
                                     static_cast<unsigned long>(fCallTipPos)))
            CancelCallTip();
    }
    // While an item is being put in, the memo reports that edit too; it must not start a new
    // narrowing.
    if (!fArmed || fClosing)
        return;
    QString prefix;
    if (TypedPrefix(prefix))
        Filter(prefix);
    else
        CloseUp(false);
}

// Answers whether the key was used up. Shift is not among the modifiers tested, so Shift with a
// list key acts as the key alone. Home and End move within the list here, not within the line.
bool TceAutoCompleteVT::HandleKey(QKeyEvent* aEvent)
{
    if (aEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (aEvent->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CloseUp(true);
        return true;
    case Qt::Key_Escape:
        CloseUp(false);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return fList->MoveCurrent(aEvent->key());
    default:
        return false;
    }
}

// Returning true keeps an event from the memo. While both a list and a call tip are open, Escape
// goes to the list first, as the tip's branches require the popup to be hidden.
bool TceAutoCompleteVT::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != fMemoObject)
        return QFrame::eventFilter(watched, event);
    // The memo's last events come while its base class is being destroyed: it is no memo then,
    // and nothing of it may be touched. What was open for it closes.
    if (!qobject_cast<TSyntMemo*>(watched)) {
        // Reset directly, because CancelCallTip would send a message to the memo.
        fCallTipPos = -1;
        if (fArmed && event->type() == QEvent::Hide)
            CloseUp(false);
        return QFrame::eventFilter(watched, event);
    }
    if (fCallTipPos >= 0 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !isVisible()) {
        CancelCallTip();
        return true;
    }
    if (fCallTipPos >= 0 && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !isVisible()) {
        // Escape closes the tip, whatever the main window binds it to.
        event->accept();
        return true;
    }
    if (fCallTipPos >= 0 && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
        CancelCallTip();
    if (fArmed) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The list keys stay with the popup, whatever the main window binds them to.
            auto* key = static_cast<QKeyEvent*>(event);
            // These keys must match those in HandleKey: accepting the override makes Qt deliver
            // the key as an ordinary key press, which then arrives in the case below, instead of
            // firing a shortcut.
            const int k = key->key();
            if (isVisible() &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                (k == Qt::Key_Tab || k == Qt::Key_Return || k == Qt::Key_Enter ||
                 k == Qt::Key_Escape || k == Qt::Key_Up || k == Qt::Key_Down ||
                 k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Home ||
                 k == Qt::Key_End)) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress:
            // While no row is shown the keys are the editor's, and Escape ends the request.
            if (!isVisible()) {
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                    CloseUp(false);
                break;
            }
            if (HandleKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::FocusOut:
        case QEvent::Hide:
            // The event still goes on to the memo afterwards.
            CloseUp(false);
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Also covers a hide that does not come through Conceal. Forgetting the result makes the next
// ShowHint start afresh.
void TceAutoCompleteVT::hideEvent(QHideEvent* event)
{
    fHint->hide();
    fHintResult = -1;
    QFrame::hideEvent(event);
}
