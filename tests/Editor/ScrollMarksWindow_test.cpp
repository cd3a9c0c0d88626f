/*
 * Checks the strip of marks at the editor's right edge: where its bars lie, where the strip itself
 * sits, how it is painted and when it shows. The tests work on a real editor control, first giving
 * it text, then making search marks or error ranges, and then asking the strip. The strip does not
 * exist until there is something to mark, so it is tested for null before use. Search marks are
 * made while the event loop runs and have to be waited for.
 */
#include "Editor/CoreEditorAdapter.h"
#include "Editor/ScrollMarksWindow.h"
#include "Editor/SearchFunctionality.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using SB = QsciScintillaBase;

class ScrollMarksTest : public ::testing::Test
{
protected:
    ScrollMarksTest()
    {
        editor.resize(400, 600);
        editor.show();
    }

    // The final line break is chopped off, because it would open one more, empty line: ten lines
    // must count as ten for the bar positions to come out.
    void SetLines(int count, const QString& line = "x")
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += line + "\n";
        text.chop(1);
        editor.SendScintilla(SB::SCI_CLEARALL);
        editor.InsertText(text);
        editor.SetCaretPos(0);
    }

    // Returns when the marking pass is over; before that the marks may be incomplete.
    void MarkAll(const QString& what)
    {
        editor.SearchFunctionality().SetSearchText(what);
        editor.SearchFunctionality().BeginSearching();
        QTRY_VERIFY(!editor.SearchFunctionality().IsMarking());
    }

    // Start and length are byte positions, as Scintilla counts. The fill works on the current
    // indicator, so that has to be chosen first. The strip is not refreshed here.
    void SetErrorRange(long start, long length)
    {
        editor.SendScintilla(SB::SCI_SETINDICATORCURRENT, IndicatorErrorRange);
        editor.SendScintilla(SB::SCI_INDICATORFILLRANGE, start, length);
    }

    int LineHeight() { return static_cast<int>(editor.SendScintilla(SB::SCI_TEXTHEIGHT, 0L)); }

    TceScrollMarksWindow* Strip() { return editor.ScrollMarks(); }

    TCoreEditorControl editor;
};

TEST_F(ScrollMarksTest, AShortTextPutsBarsAtTheLinesOwnHeights)
{
    SetLines(10);
    MarkAll("x");
    ASSERT_NE(Strip(), nullptr);
    const int l = LineHeight();
    for (int line : {0, 3, 9}) {
        int top = 0;
        int height = 0;
        Strip()->BarGeometry(line, top, height);
        EXPECT_EQ(top, line * l);
        EXPECT_EQ(height, l);
    }
}

TEST_F(ScrollMarksTest, ALongTextIsSqueezedBelowTheOffset)
{
    SetLines(10000);
    MarkAll("x");
    ASSERT_NE(Strip(), nullptr);
    const double scale = (editor.height() - 38) / 10000.0;
    for (int line : {0, 1, 4999, 5000, 9999}) {
        SCOPED_TRACE(line);
        int top = 0;
        int height = 0;
        Strip()->BarGeometry(line, top, height);
        EXPECT_EQ(top, static_cast<int>(std::nearbyint(line * scale)) + 19);
        EXPECT_EQ(height, 2);
    }
    // A line whose position falls exactly on a half goes to the even pixel.
    editor.resize(400, 38 + 5000);
    QApplication::processEvents();
    int top = 0;
    int height = 0;
    Strip()->BarGeometry(1, top, height);
    EXPECT_EQ(top, 19 + 0);
    Strip()->BarGeometry(3, top, height);
    EXPECT_EQ(top, 19 + 2);
}

TEST_F(ScrollMarksTest, TheStripLiesOverTheTextAreasRightEdge)
{
    SetLines(10);
    MarkAll("x");
    ASSERT_NE(Strip(), nullptr);
    for (const QSize size : {QSize(400, 600), QSize(700, 300)}) {
        editor.resize(size);
        QApplication::processEvents();
        const QRect text = editor.viewport()->geometry();
        EXPECT_EQ(Strip()->parentWidget(), &editor);
        // QRect::right() is the last column inside, hence the + 1. The strip is 14 wide and
        // reaches 3 pixels past the text area: with a last column of 379 it starts at 369.
        EXPECT_EQ(Strip()->geometry(), QRect(text.right() + 1 - 14 + 3, 0, 14, text.height()));
    }
}

TEST_F(ScrollMarksTest, BarsArePaintedAsAHorizontalGradient)
{
    SetLines(10, "a b");
    editor.SendScintilla(SB::SCI_SETSEL, 4L * 4 + 2, 4L * 4 + 3); // nothing selected as a word
    MarkAll("b");
    SetErrorRange(0, 1);
    editor.UpdateScrollMarks();
    ASSERT_NE(Strip(), nullptr);
    Strip()->SearchResultGradient = RGBColor(0, 0, 0);
    Strip()->SearchResultColor = RGBColor(140, 28, 255);
    Strip()->ErrorGradient = RGBColor(200, 0, 0);
    // Both ends of the error gradient are equal, so any column of an error bar has the same
    // colour.
    Strip()->ErrorColor = RGBColor(200, 0, 0);
    Strip()->SetColor(RGBColor(255, 255, 255));
    const QImage image = Strip()->grab().toImage();
    const int l = LineHeight();
    // Search bars: column i is start + ceil((end - start) * i / 14).
    for (int i : {0, 1, 7, 13}) {
        SCOPED_TRACE(i);
        // Samples the middle of the sixth line, away from the error. Column 7 gives 70, 14 and
        // 128, the last rounded up from 127.5.
        const QColor c = image.pixelColor(i, 5 * l + l / 2);
        EXPECT_EQ(c.red(), static_cast<int>(std::ceil(140.0 * i / 14)));
        EXPECT_EQ(c.green(), static_cast<int>(std::ceil(28.0 * i / 14)));
        EXPECT_EQ(c.blue(), static_cast<int>(std::ceil(255.0 * i / 14)));
    }
    // The error of line 1 is painted over its search bar.
    EXPECT_EQ(image.pixelColor(7, l / 2), QColor(200, 0, 0));
    // Past the last line the strip keeps its own colour.
    EXPECT_EQ(image.pixelColor(7, 11 * l), QColor(255, 255, 255));
}

TEST_F(ScrollMarksTest, TheStripHidesWhenTheLastMarkGoes)
{
    SetLines(5);
    // With nothing to mark, an update does not even create the strip.
    editor.UpdateScrollMarks();
    EXPECT_EQ(Strip(), nullptr);

    MarkAll("x");
    ASSERT_NE(Strip(), nullptr);
    EXPECT_TRUE(Strip()->isVisible());
    SetErrorRange(2, 1);
    // Ends the search marks, but the error range still keeps the strip up. Once that is cleared
    // too, the strip is hidden, not deleted.
    editor.SearchFunctionality().FinishSearching();
    EXPECT_TRUE(Strip()->isVisible());

    editor.SendScintilla(SB::SCI_SETINDICATORCURRENT, IndicatorErrorRange);
    editor.SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0L, editor.SendScintilla(SB::SCI_GETLENGTH));
    editor.UpdateScrollMarks();
    EXPECT_FALSE(Strip()->isVisible());
}

TEST_F(ScrollMarksTest, AnErrorRangeAloneShowsTheStrip)
{
    SetLines(5);
    SetErrorRange(0, 1);
    // No search runs here that would refresh the strip, so the update is asked for.
    editor.UpdateScrollMarks();
    ASSERT_NE(Strip(), nullptr);
    EXPECT_TRUE(Strip()->isVisible());
    EXPECT_EQ(Strip()->Memo(), &editor);
}

} // namespace
