// The output console on a real memo with the output lexer; links open real files through the
// editor service.
#include "Toolboxes/OutputConsoleMemo.h"

#include "Editor/uCoreEditorDataModule.h"
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"
#include "Services/EditorTestSupport.h"

#include <QTest>

namespace {

using SB = QsciScintillaBase;

class OutputConsoleTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        module = std::make_unique<TCoreEditorDataModule>();
        // Inside the main window: a pointer without buttons reaches the window under it.
        memo = new TOutputConsoleMemo(form.get());
        memo->setGeometry(0, 0, 600, 300);
        memo->raise();
        memo->show();
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        module.reset();
    }

    // The middle of the character at column (from 1) of line (from 1), in viewport coordinates.
    QPoint PointOf(int aLine, int aColumn)
    {
        const long pos = memo->BytePosOfXY({aColumn, aLine});
        const int x = static_cast<int>(memo->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, pos));
        const int y = static_cast<int>(memo->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos));
        const int height = static_cast<int>(memo->SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
        return {x + 3, y + height / 2};
    }

    // A pointer without buttons moves through the cursor, which makes no event when it is at
    // the point already (an earlier test may have left it there): it comes from next door.
    // A move over the memo, given to its viewport as the window would. QTest::mouseMove with no
    // button held moves the global cursor instead, and the main window then hands the move to
    // whatever lies at that point in its layout, which earlier tests of the program change.
    void MoveTo(QPoint aPoint)
    {
        QWidget* viewport = memo->viewport();
        QMouseEvent move(QEvent::MouseMove, aPoint, viewport->mapToGlobal(aPoint), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }

    void ClickAt(QPoint aPoint)
    {
        MoveTo(aPoint);
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, aPoint);
    }

    std::unique_ptr<TCoreEditorDataModule> module;
    TOutputConsoleMemo* memo = nullptr;
};

} // namespace

TEST_F(OutputConsoleTest, WritingWhileTheUserHasASelectionAppendsAtTheEnd)
{
    memo->Write("first line\nsecond line\n");
    memo->SetSelection(2, 5);
    memo->Write("third");
    EXPECT_EQ(memo->AllText(), "first line\nsecond line\nthird");
    EXPECT_EQ(memo->SelectedText(), "rst l");
    EXPECT_TRUE(memo->isReadOnly());
    // Typing goes nowhere.
    memo->setFocus();
    QTest::keyClicks(memo, "xy");
    EXPECT_EQ(memo->AllText(), "first line\nsecond line\nthird");
}

TEST_F(OutputConsoleTest, TracebackTokensParseToTheirFileAndLine)
{
    const struct
    {
        const char* Token;
        bool Valid;
        const char* File;
        int Line;
    } cases[] = {
        {R"(File "/src/app.py", line 12)", true, "/src/app.py", 12},
        {R"(File "/src/app.py", line 12, in main)", true, "/src/app.py", 12},
        {R"(  File "/a b/x,y.py", line 7)", true, "/a b/x,y.py", 7},
        {R"(File "/src/app.py", in main)", false, "", 0},
        {R"(File "/src/app.py")", false, "", 0},
        {R"(File "", line 3)", false, "", 0},
        {R"(File "<string>", line 1)", false, "", 0},
        {R"(File "<stdin>", line 1, in <module>)", false, "", 0},
        {"File app.py, line 5", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Token);
        QString file;
        int line = 0;
        EXPECT_EQ(TOutputConsoleMemo::ParseTracebackLink(c.Token, file, line), c.Valid);
        if (c.Valid) {
            EXPECT_EQ(file, c.File);
            EXPECT_EQ(line, c.Line);
        }
    }
}

TEST_F(OutputConsoleTest, ClickingATracebackLinkOpensTheFileAtTheLine)
{
    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    const QString file = Write("mod.py", text);
    memo->Write("Traceback (most recent call last):\n");
    memo->Write("  File \"" + file + "\", line 17, in <module>\n");
    memo->Write("ValueError: bad\n");

    // Over plain output the cursor is the text cursor, over the link the hand.
    MoveTo(PointOf(1, 3));
    EXPECT_EQ(memo->HltToken, -1);
    EXPECT_EQ(memo->viewport()->cursor().shape(), Qt::IBeamCursor);
    const QPoint link = PointOf(2, 5);
    MoveTo(link);
    EXPECT_EQ(memo->HltToken, 1);
    EXPECT_EQ(memo->viewport()->cursor().shape(), Qt::PointingHandCursor);

    ClickAt(link);
    ASSERT_NE(EditorService->ActiveBuffer(), nullptr);
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), file);
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretY(), 17);
}

// Only the reference of a traceback line is a link: other output that speaks of files and lines
// is plain text under the mouse, and a click on it opens nothing.
TEST_F(OutputConsoleTest, OnlyTracebackReferencesAreLinks)
{
    const struct
    {
        const char* Line;
        int Column; // where the mouse rests
        bool Link;
    } cases[] = {
        {"  File \"/src/app.py\", line 3, in main", 8, true},
        {"File \"/src/app.py\", line 3", 3, true},
        {"files are left as they are: JSON file data.json, line 3", 2, false},
        {"Profile saved; see file /tmp/x, line 12", 6, false},
        {"  File /src/app.py, line 3", 5, false},
        {"  File \"/src/app.py\" line 3", 5, false},
        {"  file \"/src/app.py\", line 3", 5, false},
    };
    int line = 0;
    for (const auto& c : cases)
        memo->Write(QString::fromLatin1(c.Line) + "\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        const QPoint point = PointOf(++line, c.Column);
        MoveTo(point);
        EXPECT_EQ(memo->HltToken == 1, c.Link);
        EXPECT_EQ(memo->viewport()->cursor().shape() == Qt::PointingHandCursor, c.Link);
        if (!c.Link) {
            ClickAt(point);
            EXPECT_EQ(EditorService->PagesCount(), 0);
        }
    }
}

TEST_F(OutputConsoleTest, ATracebackLineWithoutLineNumberIsNoLink)
{
    const QString file = Write("mod.py", "a\nb\n");
    memo->Write("  File \"" + file + "\", in <module>\n");
    const QPoint point = PointOf(1, 5);
    MoveTo(point);
    EXPECT_NE(memo->HltToken, 1);
    EXPECT_NE(memo->viewport()->cursor().shape(), Qt::PointingHandCursor);
    ClickAt(point);
    EXPECT_EQ(EditorService->PagesCount(), 0);
}

TEST_F(OutputConsoleTest, AClickThatEndsASelectionOverALinkOpensNothing)
{
    const QString file = Write("mod.py", "a\nb\nc\n");
    memo->Write("  File \"" + file + "\", line 2\n");
    const QPoint from = PointOf(1, 3);
    const QPoint to = PointOf(1, 12);
    MoveTo(from);
    QTest::mousePress(memo->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(memo->viewport(), to);
    QTest::mouseRelease(memo->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_TRUE(memo->SelAvail());
    EXPECT_EQ(EditorService->PagesCount(), 0);
}

TEST_F(OutputConsoleTest, DroppingTheOldestLinesLeavesTheKeptLinesStyled)
{
    for (int i = 0; i < 400; ++i)
        memo->Write(QStringLiteral("  File \"/src/m%1.py\", line %1\n").arg(i));
    auto* client = qobject_cast<TSyntAnalyzerClient*>(memo->lexer());
    ASSERT_NE(client, nullptr);
    client->UpdateParserResults();
    const long cut = memo->SendScintilla(SB::SCI_POSITIONFROMLINE, 300L);
    memo->ReplaceLeadingText(cut, "*** dropped ***\n");
    EXPECT_EQ(memo->LineText(1), "*** dropped ***");
    EXPECT_EQ(memo->LineText(2), "  File \"/src/m300.py\", line 300");
    // The editor is not left to style the kept lines all over again.
    EXPECT_GE(memo->SendScintilla(SB::SCI_GETENDSTYLED),
              memo->SendScintilla(SB::SCI_POSITIONFROMLINE, 100L));
    TSyntTokenInfo token;
    ASSERT_TRUE(client->TokenAt(memo->BytePosOfXY({5, 90}), token));
    EXPECT_EQ(token.Type, 1);
}
