#include "Editor/ScrollMarksWindow.h"

#include "Editor/CoreEditorAdapter.h"
#include "Editor/SearchFunctionality.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

using SB = QsciScintillaBase;

// Bars sit this far below the top when the whole text is squeezed into the strip, and the strip
// keeps as much free below, so that the first and last lines' bars stay clear of the scroll
// bar's arrows.
constexpr int kOffset = 19;

bool HasErrorRanges(const TCoreEditorControl& Editor)
{
    const long length = Editor.SendScintilla(SB::SCI_GETLENGTH);
    if (length == 0)
        return false;
    if (Editor.SendScintilla(SB::SCI_INDICATORVALUEAT, IndicatorErrorRange, 0L) != 0)
        return true;
    const long end = Editor.SendScintilla(SB::SCI_INDICATOREND, IndicatorErrorRange, 0L);
    return end > 0 && end < length;
}

} // namespace

TceScrollMarksWindow::TceScrollMarksWindow(QWidget* AOwner)
    : QWidget(AOwner),
      // The theme's defaults, until the editor styling sets the current theme's colours.
      ErrorColor(RGBColor(0xFF, 0, 0)), ErrorGradient(RGBColor(0xFF, 0x4F, 0x4F)),
      SearchResultColor(RGBColor(0, 0x80, 0)), SearchResultGradient(RGBColor(0, 0xFF, 0))
{
    setFixedWidth(StripWidth);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TceScrollMarksWindow::~TceScrollMarksWindow() = default;

void TceScrollMarksWindow::SetMemo(TCoreEditorControl* Value)
{
    if (fMemo) {
        fMemo->removeEventFilter(this);
        fMemo->viewport()->removeEventFilter(this);
        disconnect(fMemo, nullptr, this, nullptr);
        disconnect(fMemo->verticalScrollBar(), nullptr, this, nullptr);
    }
    fMemo = Value;
    if (!fMemo)
        return;
    // The text area is resized after the editor, so both are watched.
    fMemo->installEventFilter(this);
    fMemo->viewport()->installEventFilter(this);
    connect(fMemo->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    connect(fMemo, &QsciScintillaBase::SCN_UPDATEUI, this, [this] { update(); });
    if (parentWidget() != fMemo)
        setParent(fMemo);
    fColor = QColorToTColor(fMemo->paper());
    Reposition();
    show();
    update();
}

void TceScrollMarksWindow::SetColor(TColor Value)
{
    fColor = Value;
    update();
}

void TceScrollMarksWindow::Reposition()
{
    if (!fMemo)
        return;
    const QRect text = fMemo->viewport()->geometry();
    setGeometry(text.right() + 1 - StripWidth + 3, 0, StripWidth, text.height());
    raise();
}

void TceScrollMarksWindow::BarGeometry(int Line, int& Top, int& Height) const
{
    Top = 0;
    Height = 2;
    if (!fMemo)
        return;
    const int h = fMemo->height();
    const int n = std::max(1, fMemo->LineCount());
    double scale = static_cast<double>(h - 2 * kOffset) / n;
    const int lineHeight = static_cast<int>(fMemo->SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
    Height = std::max(2, std::min(static_cast<int>(std::ceil(scale)), lineHeight));
    int offset = kOffset;
    if (lineHeight < scale) {
        // A short text: bars at the lines' own heights.
        scale = lineHeight;
        offset = 0;
    }
    // Halves go to the even neighbour.
    Top = static_cast<int>(std::nearbyint(Line * scale)) + offset;
}

void TceScrollMarksWindow::UpdateScrollMarks(TCoreEditorControl& Editor)
{
    const bool any = Editor.SearchFunctionality().HasSearchMarks() || HasErrorRanges(Editor);
    TceScrollMarksWindow* strip = Editor.ScrollMarks();
    if (!any) {
        if (strip)
            strip->hide();
        return;
    }
    if (!strip) {
        strip = new TceScrollMarksWindow(&Editor);
        Editor.fScrollMarks = strip;
        strip->SetMemo(&Editor);
        if (OnCreated)
            OnCreated(Editor);
    }
    strip->show();
    strip->update();
}

bool TceScrollMarksWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (fMemo && (watched == fMemo || watched == fMemo->viewport()) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Reposition();
    return QWidget::eventFilter(watched, event);
}

void TceScrollMarksWindow::PaintBar(QPainter& Painter, TColor Gradient, TColor Color, int Top,
                                    int Height) const
{
    const TColor from = ColorToRGB(Gradient);
    const TColor to = ColorToRGB(Color);
    auto channel = [](int start, int end, int i) {
        return start + static_cast<int>(std::ceil((end - start) * i / double(StripWidth)));
    };
    for (int i = 0; i < StripWidth; ++i) {
        const QColor c(channel(GetRValue(from), GetRValue(to), i),
                       channel(GetGValue(from), GetGValue(to), i),
                       channel(GetBValue(from), GetBValue(to), i));
        Painter.fillRect(i, Top, 1, Height, c);
    }
}

void TceScrollMarksWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), TColorToQColor(fColor == clNone ? clWindow : fColor));
    if (!fMemo)
        return;

    // A bar per distinct height: after painting one, the marks that would land on it are
    // skipped by a binary search, so a million marks cost no more than the strip's rows.
    const std::vector<TSearchMark>& marks = fMemo->SearchFunctionality().SearchMarks();
    const int lineCount = fMemo->LineCount();
    int lastTop = INT_MIN;
    size_t i = 0;
    while (i < marks.size()) {
        const int line =
            static_cast<int>(fMemo->SendScintilla(SB::SCI_LINEFROMPOSITION, marks[i].Start));
        int top = 0;
        int height = 0;
        BarGeometry(line, top, height);
        if (top != lastTop) {
            PaintBar(painter, SearchResultGradient, SearchResultColor, top, height);
            lastTop = top;
        }
        int next = line + 1;
        while (next < lineCount) {
            int nextTop = 0;
            BarGeometry(next, nextTop, height);
            if (nextTop != top)
                break;
            // Lines squeezed onto the same row: jump by doubling, then the search below
            // finds the first mark past them.
            next += std::max(1, next - line);
        }
        if (next >= lineCount)
            break;
        const long pos = fMemo->SendScintilla(SB::SCI_POSITIONFROMLINE, static_cast<long>(next));
        const auto it = std::lower_bound(marks.begin() + static_cast<long>(i) + 1, marks.end(), pos,
                                         [](const TSearchMark& m, long p) { return m.Start < p; });
        i = static_cast<size_t>(it - marks.begin());
    }

    const long length = fMemo->SendScintilla(SB::SCI_GETLENGTH);
    lastTop = INT_MIN;
    long pos = 0;
    while (pos < length) {
        const long end = fMemo->SendScintilla(SB::SCI_INDICATOREND, IndicatorErrorRange, pos);
        if (fMemo->SendScintilla(SB::SCI_INDICATORVALUEAT, IndicatorErrorRange, pos) != 0) {
            const int line = static_cast<int>(fMemo->SendScintilla(SB::SCI_LINEFROMPOSITION, pos));
            int top = 0;
            int height = 0;
            BarGeometry(line, top, height);
            if (top != lastTop)
                PaintBar(painter, ErrorGradient, ErrorColor, top, height);
            lastTop = top;
        }
        if (end <= pos)
            break;
        pos = end;
    }
}
