#include "Platform/SyntEdit/MemoBytes.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/TextStorage.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using SB = QsciScintillaBase;

class MemoBytes : public ::testing::Test
{
protected:
    // The text, with Scintilla's gap left where the last insertion ended.
    void SetText(const QByteArray& aText, long aGapAt)
    {
        memo.SendScintilla(SB::SCI_CLEARALL);
        memo.InsertText(QString::fromUtf8(aText.left(aGapAt) + aText.mid(aGapAt + 1)));
        memo.SendScintilla(SB::SCI_GOTOPOS, aGapAt);
        memo.InsertText(QString::fromUtf8(aText.mid(aGapAt, 1)));
        ASSERT_EQ(memo.SendScintilla(SB::SCI_GETGAPPOSITION), aGapAt + 1);
    }
    long Gap() const { return memo.SendScintilla(SB::SCI_GETGAPPOSITION); }

    TSyntMemo memo;
};

TEST_F(MemoBytes, TheCopyIsTheWholeTextWhereverTheGapIsAndLeavesTheGapThere)
{
    const QByteArray text = "def f():\n    return 'caf\xc3\xa9'\n\nprint(f())\n";
    for (const long gapAt : {0L, 9L, long(text.size()) - 1}) {
        SCOPED_TRACE(gapAt);
        SetText(text, gapAt);
        EXPECT_EQ(memo.AllBytes(), text);
        EXPECT_EQ(Gap(), gapAt + 1);
    }
}

TEST_F(MemoBytes, APreparedBufferWithRoomTakesTheCopyAndOneWithoutIsLeft)
{
    const QByteArray text = "x = 1\ny = 2\n";
    SetText(text, 3);
    const struct
    {
        const char* name;
        qsizetype room;
        bool taken;
    } cases[] = {{"room to spare", 4096, true},
                 {"just the text", text.size(), true},
                 {"a byte short", text.size() - 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray buffer = PreparedBuffer(c.room);
        ASSERT_EQ(buffer.size(), c.room);
        const char* memory = buffer.constData();
        TMemoBytesShare share(memo, std::move(buffer));
        const QByteArray bytes = memo.AllBytes();
        EXPECT_EQ(bytes, text);
        EXPECT_EQ(bytes.constData() == memory, c.taken);
    }
}

TEST_F(MemoBytes, CallersShareOneCopyUntilTheTextChangesAndOnlyWhileTheShareLives)
{
    SetText("a = 1\n", 2);
    QByteArray first;
    QByteArray afterTyping;
    QByteArray afterLoad;
    {
        TMemoBytesShare share(memo);
        first = memo.AllBytes();
        EXPECT_EQ(memo.AllBytes().constData(), first.constData());

        memo.SendScintilla(SB::SCI_DOCUMENTEND);
        QTest::keyClicks(&memo, "b");
        afterTyping = memo.AllBytes();
        EXPECT_EQ(afterTyping, "a = 1\nb");
        EXPECT_EQ(memo.AllBytes().constData(), afterTyping.constData());

        // A load tells nothing while it inserts.
        memo.Lines().LoadFromBytes("loaded\n");
        afterLoad = memo.AllBytes();
        EXPECT_EQ(afterLoad, "loaded\n");
    }
    EXPECT_EQ(first, "a = 1\n");
    // Each caller copies for itself again; the share held no copy beyond its life.
    EXPECT_NE(memo.AllBytes().constData(), afterLoad.constData());
    EXPECT_TRUE(afterLoad.isDetached());
}

TEST_F(MemoBytes, ANestedShareGivesBackTheOuterOne)
{
    SetText("n = 0\n", 1);
    TMemoBytesShare outer(memo);
    const QByteArray shared = memo.AllBytes();
    {
        TMemoBytesShare inner(memo);
        EXPECT_EQ(memo.AllBytes(), shared);
    }
    EXPECT_EQ(memo.AllBytes().constData(), shared.constData());
}

// Parts smaller than the text and than the halves on each side of the gap, and the gap moved
// between two parts: the parts still join into the text.
TEST_F(MemoBytes, ACopyInPartsIsTheWholeTextWhereverTheGapIsOrGoes)
{
    const QByteArray text = "class A:\n    def m(self):\n        return 'caf\xc3\xa9'\n\nA().m()\n";
    for (const long gapAt : {0L, 11L, long(text.size()) - 1}) {
        for (const qsizetype part : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
            SCOPED_TRACE(testing::Message() << "gap " << gapAt << ", part " << part);
            SetText(text, gapAt);
            TMemoBytesCopy copy(memo, PreparedBuffer(text.size() + 16));
            int steps = 0;
            while (!copy.Step(part)) {
                // Another reader moves the gap to the end; the text stays the same.
                if (++steps == 3)
                    memo.SendScintilla(SB::SCI_GETCHARACTERPOINTER);
                ASSERT_TRUE(copy.Take().isNull()) << "a part copy is not the text";
            }
            EXPECT_FALSE(copy.Spoiled());
            EXPECT_EQ(copy.Take(), text);
        }
    }
}

// A change between two parts spoils the copy, whichever way the text changes; the share then
// makes its own copy of the text as it is now.
TEST_F(MemoBytes, ACopyInPartsIsSpoiledByAnyChangeOnTheWay)
{
    const QByteArray text = "first = 1\nsecond = 2\n";
    const struct
    {
        const char* name;
        std::function<void(TSyntMemo&)> change;
    } cases[] = {
        {"typed", [](TSyntMemo& aMemo) { QTest::keyClicks(&aMemo, "z"); }},
        {"deleted",
         [](TSyntMemo& aMemo) {
             aMemo.SendScintilla(SB::SCI_DOCUMENTSTART);
             QTest::keyClick(&aMemo, Qt::Key_Delete);
         }},
        {"loaded", [](TSyntMemo& aMemo) { aMemo.Lines().LoadFromBytes("other = 3\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetText(text, 4);
        TMemoBytesCopy copy(memo, PreparedBuffer(text.size()));
        ASSERT_FALSE(copy.Step(5));
        c.change(memo);
        EXPECT_TRUE(copy.Spoiled());
        EXPECT_TRUE(copy.Step(5)) << "a spoiled copy has nothing more to do";
        EXPECT_TRUE(copy.Take().isNull());
    }
    // A whole copy handed to a share is what every caller gets, until the text changes.
    SetText(text, 4);
    TMemoBytesCopy copy(memo, QByteArray());
    while (!copy.Step(3)) {
    }
    const QByteArray whole = copy.Take();
    TMemoBytesShare share(memo);
    share.Provide(whole);
    EXPECT_EQ(memo.AllBytes().constData(), whole.constData());
    memo.SendScintilla(SB::SCI_DOCUMENTEND);
    QTest::keyClicks(&memo, "q");
    EXPECT_EQ(memo.AllBytes(), text + "q");
}

} // namespace
