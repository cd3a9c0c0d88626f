// The search results view on a real memo. The search engine is not built yet, so the tests feed
// the view notifications made by hand, as a search would send them, with hits stored in a real
// result set; hits open real files through the editor service.
#include "Toolboxes/SearchResultsMemo.h"

#include "Services/EditorTestSupport.h"
#include "Services/uSvcSearchResults.h"

#include <QTest>

namespace {

using SB = QsciScintillaBase;

class SearchResultsViewTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        results = std::make_unique<TSearchResults>(TSearchSettings());
        view = new TSearchResultsMemo(form.get());
        view->setGeometry(0, 0, 600, 300);
        view->raise();
        view->show();
        view->SetResults(results.get());
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        results.reset();
    }

    void BeginFile(const QString& aFile)
    {
        TSearchResultNotification n;
        n.NotifyType = nttBeginFile;
        n.FFileName = aFile;
        n.Results = results.get();
        view->ResultsUpdated(n);
    }
    void Hit(const QString& aFile, int aLine, int aOffset, const QString& aLineText,
             const QString& aFound, int aLineTextStart = 0)
    {
        TSearchResultNotification n;
        n.NotifyType = nttResult;
        n.FFileName = aFile;
        n.Fy = aLine;
        n.Fx = static_cast<unsigned>(aOffset);
        n.FLineText = aLineText;
        n.FFoundText = aFound;
        n.FLineTextStart = aLineTextStart;
        n.Results = results.get();
        n.Result = results->Add(aFile, aLineText, aFound, aOffset, aLine);
        n.Result->LineTextStart = aLineTextStart;
        view->ResultsUpdated(n);
        // The view takes in what has come when the event loop turns.
        QCoreApplication::processEvents();
    }
    void EndFile(const QString& aFile)
    {
        TSearchResultNotification n;
        n.NotifyType = nttEndFile;
        n.FFileName = aFile;
        n.Results = results.get();
        view->ResultsUpdated(n);
        QCoreApplication::processEvents();
    }

    // Two files: a.py with hits on lines 2 and 4, b.py with a hit on line 1.
    void TwoFiles()
    {
        a = Write("a.py", "zero\nx = needle\nthree\n  needle()\n");
        b = Write("b.py", "needle\n");
        BeginFile(a);
        Hit(a, 2, 5, "x = needle", "needle");
        Hit(a, 4, 3, "  needle()", "needle");
        EndFile(a);
        BeginFile(b);
        Hit(b, 1, 1, "needle", "needle");
        EndFile(b);
    }

    int StyleAt(int aLine, int aColumn0) const
    {
        return static_cast<int>(
            view->SendScintilla(SB::SCI_GETSTYLEAT, view->BytePosOfXY({aColumn0 + 1, aLine})));
    }
    // The columns (from 0) of aLine in the marked style.
    QList<int> MarkedColumns(int aLine) const
    {
        QList<int> columns;
        for (int c = 0; c < view->LineLength(aLine); ++c)
            if (StyleAt(aLine, c) == TSearchResultsMemo::StyleMarked)
                columns << c;
        return columns;
    }
    bool Folded(int aLine) const
    {
        return !view->SendScintilla(SB::SCI_GETFOLDEXPANDED, static_cast<long>(aLine - 1));
    }
    bool Visible(int aLine) const
    {
        return view->SendScintilla(SB::SCI_GETLINEVISIBLE, static_cast<long>(aLine - 1)) != 0;
    }

    std::unique_ptr<TSearchResults> results;
    TSearchResultsMemo* view = nullptr;
    QString a, b;
};

QList<int> Range(int aFrom, int aCount)
{
    QList<int> list;
    for (int i = 0; i < aCount; ++i)
        list << aFrom + i;
    return list;
}

} // namespace

TEST_F(SearchResultsViewTest, TwoFilesGiveTwoFoldableGroupsAndHitLinesWithTheirPrefix)
{
    TwoFiles();
    EXPECT_EQ(view->AllText(),
              a + "\n(2):      x = needle\n(4):        needle()\n" + b + "\n(1):      needle");
    EXPECT_EQ(StyleAt(1, 0), TSearchResultsMemo::StyleFileName);
    EXPECT_EQ(StyleAt(4, 3), TSearchResultsMemo::StyleFileName);
    for (int line : {1, 4})
        EXPECT_TRUE(view->SendScintilla(SB::SCI_GETFOLDLEVEL, static_cast<long>(line - 1)) &
                    SB::SC_FOLDLEVELHEADERFLAG)
            << line;
    EXPECT_EQ(view->SendScintilla(SB::SCI_GETFOLDPARENT, 2L), 0);
    EXPECT_EQ(view->SendScintilla(SB::SCI_GETFOLDPARENT, 4L), 3);

    // Left on a file line folds its group, Right opens it again.
    view->setFocus();
    view->SetCaretXY({1, 1});
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_TRUE(Folded(1));
    EXPECT_FALSE(Visible(2));
    EXPECT_TRUE(Visible(5));
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_FALSE(Folded(1));
    EXPECT_TRUE(Visible(2));
}

TEST_F(SearchResultsViewTest, AViewInTheBackgroundTakesInItsLinesWhenItShows)
{
    view->hide();
    TwoFiles();
    EXPECT_EQ(view->AllText(), "");
    view->show();
    EXPECT_EQ(view->AllText(),
              a + "\n(2):      x = needle\n(4):        needle()\n" + b + "\n(1):      needle");
    EXPECT_EQ(MarkedColumns(5), Range(10, 6));
    EXPECT_TRUE(view->SendScintilla(SB::SCI_GETFOLDLEVEL, 3L) & SB::SC_FOLDLEVELHEADERFLAG);
    // Lines that come while it shows join them.
    BeginFile("/tmp/c.py");
    Hit("/tmp/c.py", 7, 2, " needle", "needle");
    EndFile("/tmp/c.py");
    EXPECT_EQ(view->LineText(7), "(7):       needle");
    EXPECT_EQ(MarkedColumns(7), Range(11, 6));
}

TEST_F(SearchResultsViewTest, TheMarkCoversTheHitJustAfterThePrefix)
{
    const struct
    {
        const char* Name;
        int Line, Offset;
        const char* LineText;
        const char* Found;
        int LineTextStart;
        QList<int> Marked;
    } cases[] = {
        {"hit at offset 1", 3, 1, "needle = 1", "needle", 0, Range(10, 6)},
        {"hit inside the line", 3, 5, "x = needle", "needle", 0, Range(14, 6)},
        {"hit in a piece of a long line", 3, 1005, "..abc..", "abc", 1000, Range(14, 3)},
        {"line number wider than the prefix", 1234567, 2, " hit", "hit", 0, Range(12, 3)},
        {"non-ASCII text before the hit", 3, 4, "\u00e9\U0001F600 hit", "hit", 0, Range(13, 3)},
    };
    int line = 1;
    BeginFile("/tmp/f.py");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Hit("/tmp/f.py", c.Line, c.Offset, QString::fromUtf8(c.LineText), c.Found, c.LineTextStart);
        ++line;
        EXPECT_EQ(MarkedColumns(line), c.Marked);
    }
}

TEST_F(SearchResultsViewTest, FocusNextResultStepsOverFileLinesAndStopsAtTheEnds)
{
    TwoFiles();
    view->SetCaretXY({1, 3});
    TSearchResult* next = view->FocusNextResult(false);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->FileName, b);
    EXPECT_EQ(view->CaretXY(), QPoint(2, 5));
    EXPECT_EQ(view->FocusedResult(), next);

    EXPECT_EQ(view->FocusNextResult(false), nullptr);
    EXPECT_EQ(view->CaretXY(), QPoint(2, 5));

    TSearchResult* previous = view->FocusNextResult(true);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->LineNo, 4);
    EXPECT_EQ(view->CaretXY().y(), 3);
    view->SetCaretXY({1, 2});
    EXPECT_EQ(view->FocusNextResult(true), nullptr);
    EXPECT_EQ(view->CaretXY(), QPoint(1, 2));
    // File lines focus no hit.
    view->SetCaretXY({1, 4});
    EXPECT_EQ(view->FocusedResult(), nullptr);
}

TEST_F(SearchResultsViewTest, EnterAndDoubleClickOpenTheHitAtItsLineAndColumn)
{
    TwoFiles();
    view->setFocus();
    view->SetCaretXY({4, 3});
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_NE(EditorService->ActiveBuffer(), nullptr);
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), a);
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretXY(), QPoint(3, 4));
    // The view's own text is untouched by Enter.
    EXPECT_EQ(view->LineText(3), "(4):        needle()");

    const long pos = view->BytePosOfXY({12, 5});
    const QPoint at(static_cast<int>(view->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, pos)),
                    static_cast<int>(view->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos)) +
                        4);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), b);
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretXY(), QPoint(1, 1));
}

TEST_F(SearchResultsViewTest, EditModeRepeatsAcceptedKeysInTheFileAtTheHit)
{
    TwoFiles();
    view->SetEditMode(true);
    EXPECT_TRUE(view->isReadOnly());
    view->setFocus();
    // Before the "n" of "needle" on the hit of a.py line 2.
    view->SetCaretXY({15, 2});
    QTest::keyClicks(view, "X");
    TBufferPage* buffer = EditorService->FindBuffer(a);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Memo()->LineText(2), "x = Xneedle");
    EXPECT_EQ(buffer->Memo()->CaretY(), 2);
    EXPECT_EQ(view->LineText(2), "(2):      x = needle");

    // Backspace at the start of the view's line, and anything with a selection over two lines,
    // are not passed on.
    view->SetCaretXY({1, 2});
    QTest::keyClick(view, Qt::Key_Backspace);
    view->SetSelectionXY({12, 2}, {12, 3});
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(buffer->Memo()->AllText(), "zero\nx = Xneedle\nthree\n  needle()\n");
}

// A dark window palette darkens the whole view: the file lines and the fold band as well as the
// hit lines, now and after a change of palette.
TEST_F(SearchResultsViewTest, TheViewTakesTheColoursOfADarkPalette)
{
    TwoFiles();
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xD4, 0xD4, 0xD4));
    dark.setColor(QPalette::Window, QColor(0x25, 0x25, 0x26));
    dark.setColor(QPalette::WindowText, QColor(0xD4, 0xD4, 0xD4));
    QApplication::setPalette(dark);
    // The caret line has a colour of its own: away from the lines looked at.
    view->SetCaretXY({1, 5});
    QApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage();
    // The top pixel row of a line holds no glyph: there the line's paper shows.
    const auto paperOf = [&](int aLine, int aColumn) {
        const long pos = view->BytePosOfXY({aColumn, aLine});
        const int x = static_cast<int>(view->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, pos));
        const int y = static_cast<int>(view->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos));
        return shot.pixelColor(x + 2, y);
    };
    const QColor paper(0x1E, 0x1E, 0x1E);
    EXPECT_EQ(paperOf(1, 4), paper) << "file line";
    EXPECT_EQ(paperOf(2, 2), paper) << "hit line";
    const int lineHeight = static_cast<int>(view->SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
    EXPECT_EQ(shot.pixelColor(1, lineHeight * 3 / 2), paper) << "fold band";
    QApplication::setPalette(before);
}
