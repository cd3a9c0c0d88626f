#pragma once

#include "Platform/TColor.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPainter;
class TCoreEditorControl;

// The indicator of error ranges (error highlighting); the strip shows them beside search marks.
inline constexpr int IndicatorErrorRange = 9;

// The narrow strip over the editor's right edge that shows where the search marks and error
// ranges are: one short bar per mark at the height of its line.
class TceScrollMarksWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int StripWidth = 14;

    explicit TceScrollMarksWindow(QWidget* AOwner = nullptr);
    ~TceScrollMarksWindow() override;

    TCoreEditorControl* Memo() const { return fMemo; }
    void SetMemo(TCoreEditorControl* Value);

    TColor ErrorColor;
    TColor ErrorGradient;
    TColor SearchResultColor;
    TColor SearchResultGradient;

    // The strip's own colour (the editor's background, set by the editor styling).
    void SetColor(TColor Value);

    // Places the strip over the right edge of its editor's text area.
    void Reposition();

    // The top of the bar of a line (from 0) and the bars' height, for the current geometry.
    void BarGeometry(int Line, int& Top, int& Height) const;

    // Shows the strip of an editor with search marks or error ranges (creating it on first
    // need) and hides it without them.
    static void UpdateScrollMarks(TCoreEditorControl& Editor);
    // Told of every strip just made, before it shows: the editor styling gives it its colours.
    static inline std::function<void(TCoreEditorControl& Editor)> OnCreated;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintBar(QPainter& Painter, TColor Gradient, TColor Color, int Top, int Height) const;

    QPointer<TCoreEditorControl> fMemo;
    TColor fColor = clWindow;
};
