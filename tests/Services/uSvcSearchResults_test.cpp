// Search in files over real folders, real projects and real editor buffers.
#include "Services/ProjectTestSupport.h"
#include "Services/uSvcSearchResults.h"
#include "support/Permissions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString& aText, std::ostream* aStream)
{
    *aStream << '"' << aText.toStdString() << '"';
}

namespace {

class SearchFixture : public ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        SearchResultsService->ResultsUpdatedHook = [this](const TSearchResultNotification& n) {
            static const char* const kinds[] = {"begin", "hit", "end"};
            QString line =
                QString::fromLatin1(kinds[n.NotifyType]) + " " + QFileInfo(n.FFileName).fileName();
            if (n.NotifyType == nttResult)
                line += QStringLiteral(":%1:%2:%3").arg(n.Fy).arg(n.Fx).arg(n.FFoundText);
            Notes << line;
        };
    }
    void TearDown() override
    {
        SearchResultsService->ResultsUpdatedHook = nullptr;
        ProjectFixture::TearDown();
    }

    TSearchResults* Start(TSearchSettings aSettings, bool aCurrentOnly = false)
    {
        Notes.clear();
        return SearchResultsService->StartSearch(aSettings, aCurrentOnly);
    }
    static void WaitFor(TSearchResults* aResults)
    {
        ASSERT_TRUE(aResults);
        EXPECT_TRUE(QTest::qWaitFor([aResults] { return !aResults->IsSearchInProgress(); }, 60000));
        // The final status arrives with the finish.
        QCoreApplication::processEvents();
    }
    TSearchResults* Run(const TSearchSettings& aSettings, bool aCurrentOnly = false)
    {
        TSearchResults* results = Start(aSettings, aCurrentOnly);
        WaitFor(results);
        return results;
    }
    // A directory search of the fixture's folder "d".
    TSearchSettings InDir(const QString& aText, const QString& aMasks = "*", bool aRecursive = true)
    {
        TSearchSettings s;
        s.SearchType = stInDirectories;
        s.SearchStr = aText;
        s.Path = dir.filePath("d");
        s.Masks = aMasks;
        s.Recursive = aRecursive;
        return s;
    }
    QString File(const QString& aName, const QByteArray& aContent)
    {
        const QString path = dir.filePath("d/" + aName);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(aContent);
        return path;
    }
    // "file:line:offset:found" of every stored hit.
    static QStringList Hits(const TSearchResults* aResults)
    {
        QStringList hits;
        for (int i = 0; i < aResults->Count(); ++i) {
            const TSearchResult* r = aResults->Items(i);
            hits << QStringLiteral("%1:%2:%3:%4")
                        .arg(QFileInfo(r->FileName).fileName())
                        .arg(r->LineNo)
                        .arg(r->Offset)
                        .arg(r->FoundText);
        }
        return hits;
    }

    QStringList Notes;
};

TEST_F(SearchFixture, MatchesAsTheOptionsSay)
{
    File("a.txt", "Foo foo food\r\nfoo_bar xfoo\n\tFOO\n");
    File("b.txt", "nothing here\n");
    struct
    {
        QString text;
        bool regex, matchCase, wholeWords;
        QStringList hits;
    } cases[] = {
        {"foo",
         false,
         false,
         false,
         {"a.txt:1:1:Foo", "a.txt:1:5:foo", "a.txt:1:9:foo", "a.txt:2:1:foo", "a.txt:2:10:foo",
          "a.txt:3:2:FOO"}},
        {"foo",
         false,
         true,
         false,
         {"a.txt:1:5:foo", "a.txt:1:9:foo", "a.txt:2:1:foo", "a.txt:2:10:foo"}},
        {"foo", false, false, true, {"a.txt:1:1:Foo", "a.txt:1:5:foo", "a.txt:3:2:FOO"}},
        {"fo+d?$", true, false, false, {"a.txt:1:9:food", "a.txt:2:10:foo", "a.txt:3:2:FOO"}},
        {"^f\\w+", true, true, false, {"a.txt:2:1:foo_bar"}},
        // Whitespace never reaches past a line's end, and anchors see every line's ends.
        {"oo\\s", true, false, false, {"a.txt:1:2:oo ", "a.txt:1:6:oo "}},
        {"^\\s*FOO$", true, false, false, {"a.txt:3:1:\tFOO"}},
        {"o(?!\\S)",
         true,
         false,
         false,
         {"a.txt:1:3:o", "a.txt:1:7:o", "a.txt:2:12:o", "a.txt:3:4:O"}},
        {"o*",
         true,
         false,
         false,
         {"a.txt:1:2:oo", "a.txt:1:6:oo", "a.txt:1:10:oo", "a.txt:2:2:oo", "a.txt:2:11:oo",
          "a.txt:3:3:OO", "b.txt:1:2:o"}},
        {"[a-z]+",
         true,
         true,
         true,
         {"a.txt:1:5:foo", "a.txt:1:9:food", "a.txt:2:9:xfoo", "b.txt:1:1:nothing",
          "b.txt:1:9:here"}},
    };
    for (const auto& c : cases) {
        TSearchSettings s = InDir(c.text);
        s.UseRegularExpr = c.regex;
        s.MatchCase = c.matchCase;
        s.WholeWords = c.wholeWords;
        TSearchResults* results = Run(s);
        EXPECT_EQ(Hits(results), c.hits) << qPrintable(c.text);
        EXPECT_EQ(results->StatusText(),
                  QStringLiteral("Finished searching.(2 files, %1 results)").arg(c.hits.size()))
            << qPrintable(c.text);
    }
}

TEST_F(SearchFixture, ALineWithThreeHitsGivesOneBeginThreeHitsAndOneEnd)
{
    File("a.txt", "x\nab ab ab\nab\n");
    File("b.txt", "none\n");
    Run(InDir("ab"));
    EXPECT_EQ(Notes, QStringList({"begin a.txt", "hit a.txt:2:1:ab", "hit a.txt:2:4:ab",
                                  "hit a.txt:2:7:ab", "hit a.txt:3:1:ab", "end a.txt"}));
}

TEST_F(SearchFixture, MasksSelectTheFilesAndRecursionTheFolders)
{
    File("a.txt", "w\n");
    File("b.py", "w\n");
    File("C.TXT", "w\n");
    File("sub/d.txt", "w\n");
    File(".hidden/e.txt", "w\n");
    File("f.log", "w\n");
    struct
    {
        QString masks;
        bool recursive;
        QStringList files;
    } cases[] = {
        {"*.txt;*.py;*.txt", true, {"a.txt", "b.py", "C.TXT", "d.txt", "e.txt"}},
        {"*.py; *.txt", true, {"b.py"}},
        {"*.txt", false, {"a.txt", "C.TXT"}},
        {"*.*", false, {"a.txt", "b.py", "C.TXT", "f.log"}},
        {"?.py;;", false, {"b.py"}},
    };
    for (const auto& c : cases) {
        TSearchResults* results = Run(InDir("w", c.masks, c.recursive));
        QStringList files;
        for (int i = 0; i < results->Count(); ++i)
            files << QFileInfo(results->Items(i)->FileName).fileName();
        files.sort(Qt::CaseInsensitive);
        EXPECT_EQ(files, c.files) << qPrintable(c.masks);
        EXPECT_TRUE(results->StatusText().startsWith(
            QStringLiteral("Finished searching.(%1 files").arg(c.files.size())))
            << qPrintable(results->StatusText());
    }
}

TEST_F(SearchFixture, ARegularExpressionFindsMatchesThatLackSomeOfItsLetters)
{
    // Files are passed over when their bytes lack characters every match needs: each text
    // matches although it lacks some run of the pattern's letters.
    struct
    {
        QString pattern;
        bool matchCase;
        QByteArray text;
        QString found;
    } cases[] = {
        {"colou?r", true, "the color\n", "color"},
        {"ab*c", true, "ac\n", "ac"},
        {"x{2}y", true, "xxy\n", "xxy"},
        {"cat|dog", true, "a dog\n", "dog"},
        {"(?i)MEM", true, "memo\n", "mem"},
        {"a\\x41b", true, "aAb\n", "aAb"},
        {"\\Qa+b\\E", true, "a+b\n", "a+b"},
        {"[ab]+cd", true, "bbcd\n", "bbcd"},
        {"(ab)?cd", true, "cd\n", "cd"},
        {"\\d+px", true, "12px\n", "12px"},
        {"HELLO", false, "hello\n", "hello"},
        // A group of plain alternatives adds one of them to the letters a match needs.
        {"mem(cpy|set)\\s*\\(", true, "memset (p)\n", "memset ("},
        {"a(b|cd)e", true, "acde\n", "acde"},
        {"x(ab|)y", true, "xy\n", "xy"},
        {"(ab|cd)*x", true, "x\n", "x"},
        {"(ab|cd)?x", true, "x\n", "x"},
        {"z(ab|cd)+", true, "zcdab\n", "zcdab"},
        {"q(a\\.|b)z", true, "qbz\n", "qbz"},
        {"(a|b){2}c", true, "bac\n", "bac"},
        {"(a(b|c)|d)e", true, "de\n", "de"},
        {"(a|b)(c|d)(e|f)(g|h)(i|j)xyz", true, "bcfhixyz\n", "bcfhixyz"},
        {"T(ok|ox)", false, QStringLiteral("to\u212A\n").toUtf8(), QStringLiteral("to\u212A")},
        // Without case, k matches the Kelvin sign, whose bytes are not a k.
        {"ok", false, QStringLiteral("o\u212A\n").toUtf8(), QStringLiteral("o\u212A")},
    };
    for (const auto& c : cases) {
        QDir(dir.filePath("d")).removeRecursively();
        File("t.txt", c.text);
        File("other.txt", "nothing\n");
        TSearchSettings s = InDir(c.pattern);
        s.UseRegularExpr = true;
        s.MatchCase = c.matchCase;
        TSearchResults* results = Run(s);
        EXPECT_EQ(Hits(results),
                  QStringList({"t.txt:1:" + QString::number(c.text.indexOf(c.found.toUtf8()) + 1) +
                               ":" + c.found}))
            << qPrintable(c.pattern);
        EXPECT_EQ(results->StatusText(), "Finished searching.(2 files, 1 results)")
            << qPrintable(c.pattern);
    }
}

TEST_F(SearchFixture, FindsWhatStraddlesThePiecesAFileIsReadIn)
{
    // Files are read and judged a piece at a time (64 KiB pieces, and 128 KiB ones after the
    // first when a file is read whole); a match across a piece's end, at a file's ends, after
    // CR LF or non-ASCII text, or in a file with a NUL byte past its first piece is found all
    // the same.
    const qsizetype first = 64 * 1024;
    const qsizetype second = first + 128 * 1024;
    auto at = [](qsizetype aOffset, const QByteArray& aText) {
        return QByteArray(aOffset, 'x') + aText;
    };
    struct
    {
        const char* label;
        QString pattern;
        bool regex, matchCase;
        QByteArray text;
        QString hit; // "line:offset:found"
    } cases[] = {
        {"across the first piece", "needle", false, true, at(first - 3, "needle\n"),
         QStringLiteral("1:%1:needle").arg(first - 2)},
        {"across the second piece", "needle", false, true, at(second - 1, "needle"),
         QStringLiteral("1:%1:needle").arg(second)},
        {"across a later piece", "needle", false, true, at(2 * first - 2, "needle\n"),
         QStringLiteral("1:%1:needle").arg(2 * first - 1)},
        {"ignoring case across a piece", "needle", false, false, at(first - 4, "NeEdLe\n"),
         QStringLiteral("1:%1:NeEdLe").arg(first - 3)},
        {"an expression's letters across a piece", "ne+dle", true, true, at(second - 4, "needle\n"),
         QStringLiteral("1:%1:needle").arg(second - 3)},
        {"a leading (?i) across a piece", "(?i)ne+dle", true, true, at(second - 4, "NEEDLE\n"),
         QStringLiteral("1:%1:NEEDLE").arg(second - 3)},
        {"a leading (?i) and a letter that folds beyond ASCII", "(?i)ma[s]k", true, true,
         QStringLiteral("x ma\u017fk\n").toUtf8(), QStringLiteral("1:3:ma\u017fk")},
        {"at the start", "needle", false, true, "needle\nx\n", "1:1:needle"},
        {"at the end without a line break", "needle", false, true, "x\r\nneedle", "2:1:needle"},
        {"at a line's end before CR LF", "needle$", true, true, "x\r\nthe needle\r\nz\r\n",
         "2:5:needle"},
        {"after multi-byte characters", "needle", false, true,
         QStringLiteral("\u00e9\u4e2d needle\n").toUtf8(), "1:4:needle"},
        {"in windows-1252", "needle", false, true, "caf\xe9\x80 needle\n", "1:7:needle"},
        {"before a NUL byte past the first piece", "needle", false, true,
         "needle\n" + QByteArray(first + 10, 'x') + QByteArray("\0\n", 2), "1:1:needle"},
        {"a file big enough to take turns", "needle", false, true,
         QByteArray(5 * 1024 * 1024, '\n') + "needle",
         QStringLiteral("%1:1:needle").arg(5 * 1024 * 1024 + 1)},
    };
    for (const auto& c : cases) {
        QDir(dir.filePath("d")).removeRecursively();
        File("t.txt", c.text);
        TSearchSettings s = InDir(c.pattern);
        s.UseRegularExpr = c.regex;
        s.MatchCase = c.matchCase;
        TSearchResults* results = Run(s);
        EXPECT_EQ(Hits(results), QStringList("t.txt:" + c.hit)) << c.label;
        EXPECT_EQ(results->StatusText(), "Finished searching.(1 files, 1 results)") << c.label;
    }
}

TEST_F(SearchFixture, FilesComeInTheOrderOfTheirPathsIgnoringCase)
{
    // Listing starts while folders are still being read: folders whose names differ only in
    // case interleave, a "-" sorts before the "/" after a folder's name, and exact ties go by
    // code.
    for (const char* name : {"b.txt", "a/x3.txt", "A/x2.txt", "a/X1.txt", "a.txt", "a-b/y.txt",
                             "a/sub/z.txt", "A/Sub/y.txt", "B.txt"})
        File(name, "w\n");
    TSearchResults* results = Run(InDir("w"));
    QStringList files;
    for (int i = 0; i < results->Count(); ++i)
        files << QDir(dir.filePath("d")).relativeFilePath(results->Items(i)->FileName);
    EXPECT_EQ(files, QStringList({"a-b/y.txt", "a.txt", "A/Sub/y.txt", "a/sub/z.txt", "a/X1.txt",
                                  "A/x2.txt", "a/x3.txt", "B.txt", "b.txt"}));
}

TEST_F(SearchFixture, AnInvalidRegularExpressionSearchesNothingAndSaysWhy)
{
    File("a.txt", "(a\n");
    TSearchSettings s = InDir("(a");
    s.UseRegularExpr = true;
    TSearchResults* results = Run(s);
    EXPECT_EQ(results->Count(), 0);
    EXPECT_EQ(results->StatusText(), QRegularExpression("(a").errorString());
    EXPECT_TRUE(Notes.isEmpty());
    EXPECT_FALSE(results->Thread());
}

TEST_F(SearchFixture, BinaryFilesAndFifosAreSkippedAndUtf16IsText)
{
    File("bin.dat", QByteArray("needle\0\x01\x02", 9));
    File("text.txt", "a needle\n");
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("x needle\n"))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    File("wide.txt", utf16);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("d/fifo.txt")).constData(), 0600), 0);
    TSearchResults* results = Run(InDir("needle"));
    EXPECT_EQ(Hits(results), QStringList({"text.txt:1:3:needle", "wide.txt:1:3:needle"}));
    // The binary file counts as searched; the FIFO is never opened or counted.
    EXPECT_EQ(results->StatusText(), "Finished searching.(3 files, 2 results)");
}

TEST_F(SearchFixture, OnlyTheFirstBytesOfAFileTellThatItIsBinary)
{
    // NUL bytes past the first 64 KiB, and UTF-16 longer than that, leave a file text.
    File("late.dat", QByteArray(70'000, 'x') + QByteArray("\0\0\nneedle\n", 10));
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : QString(40'000, u'y') + QStringLiteral("\nneedle\n"))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    File("wide.txt", utf16);
    File("early.dat", QByteArray("\0\0\x01", 3) + QByteArray(70'000, 'x') + "\nneedle\n");
    TSearchResults* results = Run(InDir("needle"));
    EXPECT_EQ(Hits(results), QStringList({"late.dat:2:1:needle", "wide.txt:2:1:needle"}));
    EXPECT_EQ(results->StatusText(), "Finished searching.(3 files, 2 results)");
}

TEST_F(SearchFixture, ASymbolicLinkLoopIsWalkedOnce)
{
    File("a/x.txt", "needle\n");
    ASSERT_EQ(::symlink("..", QFile::encodeName(dir.filePath("d/a/up")).constData()), 0);
    ASSERT_EQ(::symlink(".", QFile::encodeName(dir.filePath("d/a/self")).constData()), 0);
    TSearchResults* results = Run(InDir("needle"));
    EXPECT_EQ(Hits(results), QStringList({"x.txt:1:1:needle"}));
}

TEST_F(SearchFixture, AnUnreadableFolderIsReportedAndTheRestSearched)
{
    if (!PermissionBitsBind())
        GTEST_SKIP() << kPermissionBitsDoNotBind;
    File("ok/a.txt", "needle\n");
    File("closed/b.txt", "needle\n");
    ::chmod(QFile::encodeName(dir.filePath("d/closed")).constData(), 0);
    TSearchResults* results = Run(InDir("needle"));
    ::chmod(QFile::encodeName(dir.filePath("d/closed")).constData(), 0700);
    EXPECT_EQ(Hits(results), QStringList({"a.txt:1:1:needle"}));
    EXPECT_EQ(results->StatusText(),
              "Finished searching.(1 files, 1 results) 1 folders could not be read.");
}

TEST_F(SearchFixture, KeepsAtMostTheHitLimitAndSaysSo)
{
    // Several files so that parallel workers compete for the limit; the first hits in file
    // order are the ones kept.
    const int perFile = TSearchResults::MaxHitsKept / 3;
    QByteArray lines;
    for (int i = 0; i < perFile; ++i)
        lines += "hit\n";
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"})
        File(name, lines);
    TSearchResults* results = Run(InDir("hit"));
    EXPECT_EQ(results->Count(), TSearchResults::MaxHitsKept);
    EXPECT_TRUE(results->HitLimitReached());
    EXPECT_EQ(QFileInfo(results->Items(results->Count() - 1)->FileName).fileName(), "4.txt");
    EXPECT_EQ(results->Items(results->Count() - 1)->LineNo,
              TSearchResults::MaxHitsKept - 3 * perFile);
    EXPECT_TRUE(results->StatusText().endsWith(
        QStringLiteral(" Stopped at the limit of %1 results.").arg(TSearchResults::MaxHitsKept)))
        << qPrintable(results->StatusText());
}

// Generated source of about aBytes bytes: lines of code, markup and prose, some with hits.
QByteArray GeneratedText(qsizetype aBytes)
{
    static const char* const lines[] = {
        "def parse_line(self, text):",
        "    return self.needle_count + 42",
        "<p class=\"note\">A <code>Needle</code> in the text</p>",
        "    foobar = cat_and_dog(x)  # Ünïcode Straße Ärger",
        "class Reader:",
        "    value = items[3] * 7",
        "# a comment line without much in it",
        "    if dog: return cat",
        "<div class=\"x\"><span id=\"y\">plain</span></div>",
        "    text = \"NEEDLE and needle\"  ",
        "def helper_function(a, b, c):",
        "    pass",
        "    total += 1",
        "import os",
        "    log.write('Zürich Ölfeld')  # Ärger needle",
        "",
    };
    QByteArray text;
    for (int i = 0; text.size() < aBytes; ++i) {
        text += lines[i % std::size(lines)];
        text += '\n';
    }
    return text;
}

TEST_F(SearchFixture, RegularExpressionHitsMatchALineByLineReferenceInTimeLinearInTheSize)
{
    const struct
    {
        const char* Pattern;
        bool Regex;
        bool MatchCase;
    } cases[] = {
        {"needle", false, true},
        {"needle", true, false},
        {"(?i)needle", true, true},
        {"foo(?=bar)", true, true},
        {"cat|dog", true, true},
        {"(if|import) \\w+", true, false},
        {"^def \\w+", true, true},
        {"\\d+$", true, true},
        {"\\s+$", true, true},
        {"\\p{Lu}\\p{Ll}*[^\\x00-\\x7f]\\p{Ll}*", true, true},
        {"class=\"[a-z]+\"", true, true},
        {"(?<=<)code>", true, true},
    };
    const qsizetype sizes[] = {1 << 20, 2 << 20, 4 << 20};
    std::vector<double> msPerMB;
    for (qsizetype size : sizes) {
        const QByteArray text = GeneratedText(size);
        QDir(dir.filePath("d")).removeRecursively();
        File("big.txt", text);
        const QStringList lines = QString::fromUtf8(text).split(u'\n');
        qint64 ns = 0;
        for (const auto& c : cases) {
            TSearchSettings s = InDir(c.Pattern);
            s.UseRegularExpr = c.Regex;
            s.MatchCase = c.MatchCase;
            QElapsedTimer clock;
            clock.start();
            TSearchResults* results = Run(s);
            ns += clock.nsecsElapsed();
            // Every non-empty, non-overlapping match of each line alone, in file order.
            const QRegularExpression reference(
                c.Regex ? QString(c.Pattern) : QRegularExpression::escape(c.Pattern),
                c.MatchCase ? QRegularExpression::NoPatternOption
                            : QRegularExpression::CaseInsensitiveOption);
            QStringList expected;
            for (int l = 0; l + 1 < lines.size(); ++l) {
                qsizetype from = 0;
                for (;;) {
                    const QRegularExpressionMatch m = reference.match(lines[l], from);
                    if (!m.hasMatch())
                        break;
                    if (m.capturedLength() == 0) {
                        from = m.capturedStart() + 1;
                        continue;
                    }
                    expected << QStringLiteral("big.txt:%1:%2:%3")
                                    .arg(l + 1)
                                    .arg(m.capturedStart() + 1)
                                    .arg(m.captured());
                    from = m.capturedEnd();
                }
            }
            ASSERT_LT(expected.size(), TSearchResults::MaxHitsKept) << c.Pattern;
            ASSERT_GT(expected.size(), 0) << c.Pattern;
            const QStringList hits = Hits(results);
            EXPECT_EQ(hits.size(), expected.size()) << c.Pattern << " " << size;
            EXPECT_TRUE(hits == expected) << c.Pattern << " " << size;
            EXPECT_EQ(results->SkippedLines(), 0) << c.Pattern;
        }
        msPerMB.push_back(double(ns) / 1e6 / double(size >> 20));
    }
    // A cost that grew with the file's size would make the largest file's time per megabyte a
    // multiple of the smallest one's; the bound is loose for a loaded machine.
    EXPECT_LT(msPerMB[2], 2.5 * msPerMB[0])
        << msPerMB[0] << " " << msPerMB[1] << " " << msPerMB[2] << " ms per MB";
}

TEST_F(SearchFixture, ALongLineWithoutLineEndKeepsAPieceAroundTheHit)
{
    QByteArray text(200'000, 'x');
    text.replace(150'000, 6, "needle");
    File("long.txt", text);
    TSearchResults* results = Run(InDir("needle"));
    ASSERT_EQ(results->Count(), 1);
    const TSearchResult* r = results->Items(0);
    EXPECT_EQ(r->Offset, 150'001);
    EXPECT_EQ(r->LineText.size(), TSearchResults::MaxLineTextKept);
    EXPECT_EQ(r->LineText.mid(r->Offset - 1 - r->LineTextStart, 6), "needle");
}

TEST_F(SearchFixture, EveryHitOfALongLineLiesInsideTheTextKeptForIt)
{
    // Hits close together, far apart, on the edges of a kept piece and at both ends of a line
    // of 2,000 characters.
    const std::vector<int> columns = {0, 6, 120, 394, 400, 406, 700, 1400, 1994};
    QByteArray line(2000, '.');
    for (int column : columns)
        line.replace(column, 6, "needle");
    File("long.txt", "short\n" + line + "\n");
    TSearchResults* results = Run(InDir("needle"));
    ASSERT_EQ(results->Count(), int(columns.size()));
    for (int i = 0; i < results->Count(); ++i) {
        const TSearchResult* r = results->Items(i);
        EXPECT_EQ(r->LineNo, 2);
        EXPECT_EQ(r->Offset, columns[size_t(i)] + 1);
        EXPECT_EQ(r->LineText,
                  QString::fromLatin1(line.mid(r->LineTextStart, TSearchResults::MaxLineTextKept)))
            << r->Offset;
        EXPECT_EQ(r->LineText.mid(r->Offset - 1 - r->LineTextStart, 6), "needle") << r->Offset;
    }
}

TEST_F(SearchFixture, ACatastrophicExpressionSkipsLinesInsteadOfHanging)
{
    QByteArray text = "aaa\n";
    for (int i = 0; i < 200; ++i)
        text += QByteArray(40, 'a') + "b\n";
    File("slow.txt", text);
    for (const char* pattern : {"(a+)+$", "(a|aa)+$", "(?i)(a|aa)+$"}) {
        TSearchSettings s = InDir(pattern);
        s.UseRegularExpr = true;
        TSearchResults* results = Run(s);
        EXPECT_EQ(Hits(results), QStringList({"slow.txt:1:1:aaa"})) << pattern;
        EXPECT_EQ(results->SkippedLines(), 200) << pattern;
        EXPECT_TRUE(results->StatusText().endsWith(
            " 200 lines skipped: the regular expression took too long on them."))
            << pattern << qPrintable(results->StatusText());
    }
}

TEST_F(SearchFixture, StoppingEndsTheSearchWithTheFilesTakenUpSoFar)
{
    // Every line costs the matcher a fraction of a millisecond, under its step limits.
    const QByteArray line = QByteArray(20, 'a') + "b\n";
    for (int i = 0; i < 40; ++i)
        File(QStringLiteral("f%1.txt").arg(i, 2, 10, QChar('0')), line.repeated(400));
    TSearchSettings s = InDir("(a|aa)+$");
    s.UseRegularExpr = true;
    TSearchResults* results = Start(s);
    ASSERT_TRUE(QTest::qWaitFor([results] { return results->Thread() != nullptr; }, 1000));
    QTest::qWait(50);
    results->StopSearching();
    WaitFor(results);
    const QRegularExpressionMatch m =
        QRegularExpression("^Finished searching.\\((\\d+) files, 0 results\\)")
            .match(results->StatusText());
    ASSERT_TRUE(m.hasMatch()) << qPrintable(results->StatusText());
    EXPECT_LT(m.captured(1).toInt(), 40);
    EXPECT_FALSE(results->Thread());
    results->StopSearching(); // nothing to stop any more
}

TEST_F(SearchFixture, TheServiceJoinsARunningSearchWhenItFinalizes)
{
    const QByteArray line = QByteArray(40, 'a') + "b\n";
    for (int i = 0; i < 20; ++i)
        File(QStringLiteral("f%1.txt").arg(i), line.repeated(3));
    TSearchSettings s = InDir("(a+)+$");
    s.UseRegularExpr = true;
    QPointer<TSearchResults> results = Start(s);
    QPointer<TvyxBaseSearchInFilesThread> thread = results->Thread();
    ASSERT_TRUE(thread);
    SearchResultsService->Finalize();
    EXPECT_FALSE(thread);
    EXPECT_FALSE(results->Thread());
    // Nothing queued by the worker runs on the set afterwards.
    QCoreApplication::processEvents();
}

TEST_F(SearchFixture, OpenDocumentsAreSearchedWithTheirUnsavedTextActiveFirst)
{
    TBufferPage* first = OpenFile("one.py", "needle on disk\n");
    TBufferPage* second = OpenFile("two.py", "no\n");
    ASSERT_TRUE(first && second);
    first->Memo()->setText("x\nthe needle typed\n");
    second->Memo()->setText("needle\n");
    TSearchSettings s;
    s.SearchType = stInEditors;
    s.SearchStr = "needle";
    TSearchResults* results = Run(s);
    EXPECT_EQ(Hits(results), QStringList({"two.py:1:1:needle", "one.py:2:5:needle"}));

    results = Run(s, true);
    EXPECT_EQ(Hits(results), QStringList({"two.py:1:1:needle"}));
    EXPECT_EQ(results->StatusText(), "Finished searching.(1 files, 1 results)");
}

TEST_F(SearchFixture, AProjectSearchLeavesIgnoredFilesOutAndReadsOpenBuffers)
{
    const QString root =
        MakeTree(Root(), {"a.py", "skip.log", "pkg/b.py", "pkg/c.py", "build/d.py"});
    TIDEProject* project = Open(root);
    ASSERT_TRUE(project);
    project->IgnoreList() << "__velmor"
                          << "*.log"
                          << "build";
    ASSERT_TRUE(EditorService->Open(root + "/pkg/c.py", TOpenOptions()));
    EditorService->FindBuffer(root + "/pkg/c.py")->Memo()->setText("unsaved .py\n");
    TSearchSettings s;
    s.SearchType = stInProject;
    s.SearchStr = ".py";
    s.MatchCase = true;
    TSearchResults* results = Run(s);
    EXPECT_EQ(Hits(results), QStringList({"c.py:1:9:.py", "a.py:1:2:.py", "b.py:1:6:.py"}));
    EXPECT_EQ(results->StatusText(), "Finished searching.(3 files, 3 results)");
}

TEST_F(SearchFixture, AProjectSearchSaysHowManyFilesItCouldNotRead)
{
    // Files of the project that went after it was loaded, one of them a folder's worth.
    const QString root = MakeTree(Root(), {"a.py", "gone.py", "sub/gone2.py", "sub/kept.py"});
    ASSERT_TRUE(Open(root));
    ASSERT_TRUE(QFile::remove(root + "/gone.py"));
    ASSERT_TRUE(QFile::remove(root + "/sub/gone2.py"));
    TSearchSettings s;
    s.SearchType = stInProject;
    s.SearchStr = ".py";
    s.MatchCase = true;
    TSearchResults* results = Run(s);
    EXPECT_EQ(Hits(results), QStringList({"a.py:1:2:.py", "kept.py:1:9:.py"}));
    EXPECT_EQ(results->UnreadableFiles(), 2);
    EXPECT_EQ(results->StatusText(),
              "Finished searching.(4 files, 2 results) 2 files could not be read.");
}

TEST_F(SearchFixture, AProjectSearchRunsOnWhenItsProjectCloses)
{
    QStringList entries;
    for (int i = 0; i < 300; ++i)
        entries << QStringLiteral("m%1.py").arg(i, 3, 10, QChar('0'));
    const QString root = MakeTree(Root(), entries);
    ASSERT_TRUE(Open(root));
    TSearchSettings s;
    s.SearchType = stInProject;
    s.SearchStr = "m";
    TSearchResults* results = Start(s);
    ASSERT_TRUE(ProjectService->CloseActiveProject());
    ASSERT_FALSE(ProjectService->ActiveProject());
    WaitFor(results);
    EXPECT_EQ(results->Count(), 300);
    EXPECT_EQ(results->StatusText(), "Finished searching.(300 files, 300 results)");
}

TEST_F(SearchFixture, AHitLocatesTheEditorOnItsCharacters)
{
    // Multi-byte characters and CR LF before the hit: columns are the editor's.
    File("loc.py", QStringLiteral("first\r\n\tx = \"é😀\" + needle()\r\n").toUtf8());
    TSearchResults* results = Run(InDir("needle"));
    ASSERT_EQ(results->Count(), 1);
    const TSearchResult* r = results->Items(0);
    ASSERT_TRUE(EditorService->Locate(r->FileName, r->LineNo, r->Offset, TLocateOptions()));
    TCoreEditorControl* memo = EditorService->ActiveBuffer()->Memo();
    EXPECT_EQ(memo->CaretY(), 2);
    EXPECT_EQ(memo->WordAtCursor(), "needle");
    const QPoint caret = memo->CaretXY();
    EXPECT_EQ(memo->text(caret.y() - 1).mid(caret.x() - 1, 6), "needle");
}

} // namespace
