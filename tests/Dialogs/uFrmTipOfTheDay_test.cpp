// The tip of the day over small tips files in a temporary folder.
#include "Dialogs/uFrmTipOfTheDay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

namespace {

class TipsTest : public ::testing::Test
{
protected:
    // Opening with WriteOnly cuts an existing tips.txt, so a second call in one test replaces the
    // first content. The file closes as f goes out of scope, which puts the bytes on disk before
    // the caller loads the path.
    QString WriteTips(const QByteArray& aContent)
    {
        const QString path = dir.filePath("tips.txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(aContent);
        return path;
    }
    QString Shown() const { return frame.HTMLViewer1->toPlainText(); }
    void Next() { QTest::mouseClick(frame.SpeedButton1, Qt::LeftButton); }

    QTemporaryDir dir;
    TfrmTipOfTheDay frame;
};

} // namespace

TEST_F(TipsTest, ThreeTipsStartAtTheFirstOrSecondAndNextCyclesThroughAll)
{
    const QString path = WriteTips("one\ntwo\r\nthree\n");
    QSet<QString> starts;
    // Many loads make a start at the third tip hard to miss: with an even chance among three tips,
    // forty runs would hide it with (2/3)^40, less than one in ten million.
    for (int run = 0; run < 40; ++run) {
        frame.LoadTips(path);
        starts << Shown();
    }
    EXPECT_FALSE(starts.contains("three"));
    EXPECT_TRUE(starts.contains("one") || starts.contains("two"));
    QStringList seen{Shown()};
    // Three clicks bring seen to four entries, so the last must repeat the first.
    for (int i = 0; i < 3; ++i) {
        Next();
        seen << Shown();
    }
    EXPECT_EQ(seen.first(), seen.last());
    EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()), QSet<QString>({"one", "two", "three"}));
}

TEST_F(TipsTest, OneTipShowsAgainOnNext)
{
    frame.LoadTips(WriteTips("only <b>tip</b>"));
    EXPECT_EQ(Shown(), "only tip");
    Next();
    EXPECT_EQ(Shown(), "only tip");
}

TEST_F(TipsTest, AMissingFileSaysSoAndAnEmptyOneShowsNothing)
{
    frame.LoadTips(dir.filePath("missing.txt"));
    EXPECT_EQ(Shown(), "Can not load tips.txt!");
    frame.LoadTips(WriteTips(""));
    Next();
    EXPECT_TRUE(frame.Tips().isEmpty());
}

TEST_F(TipsTest, AByteOrderMarkChoosesTheEncoding)
{
    // FF FE marks little-endian UTF-16. The literal's four characters take 8 bytes without its
    // closing null, in the machine's own byte order, so the mark fits them on a little-endian
    // machine.
    frame.LoadTips(WriteTips(QByteArray("\xFF\xFE", 2) +
                             QByteArray(reinterpret_cast<const char*>(u"caf\u00e9"), 8)));
    EXPECT_EQ(Shown(), QString::fromUtf8("caf\xC3\xA9"));
}

TEST(ShippedTips, TheProgramsFolderHoldsTheTips)
{
    QFile file(QStringLiteral(VELMOR_BUILD_ROOT "/bin/tips.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList tips = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_GE(tips.size(), 15);
}
