#include "Editor/ScrollMarksWindow.h"

#include "Editor/CoreEditorAdapter.h"

#include <QPainter>

TceScrollMarksWindow::TceScrollMarksWindow(QWidget* AOwner)
    : QWidget(AOwner), ErrorColor(RGBColor(0xFF, 0, 0)), ErrorGradient(RGBColor(0xFF, 0x4F, 0x4F)),
      SearchResultColor(RGBColor(0, 0x80, 0)), SearchResultGradient(RGBColor(0, 0xFF, 0))
{}

TceScrollMarksWindow::~TceScrollMarksWindow() = default;

void TceScrollMarksWindow::SetMemo(TCoreEditorControl* Value)
{
    fMemo = Value;
}

void TceScrollMarksWindow::SetColor(TColor Value)
{
    fColor = Value;
}

void TceScrollMarksWindow::Reposition() {}

void TceScrollMarksWindow::BarGeometry(int, int& Top, int& Height) const
{
    Top = 0;
    Height = 2;
}

void TceScrollMarksWindow::UpdateScrollMarks(TCoreEditorControl&) {}

void TceScrollMarksWindow::paintEvent(QPaintEvent*) {}

bool TceScrollMarksWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void TceScrollMarksWindow::PaintBars(QPainter&, TColor, TColor, int, int&) const {}
