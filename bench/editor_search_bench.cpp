// The in-editor search against its floor. Find-next and highlight-all of a word in a 10 MB
// Python file are timed next to QString::indexOf over the already decoded text doing the same
// search (goal: within 2x that floor). Then the main-thread cost of word highlighting when the
// selection moves in a 10,000-line file (goal: under 2 ms), and how long until its marks show.
#include "Editor/CoreEditorAdapter.h"
#include "Editor/SearchFunctionality.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using SB = QsciScintillaBase;

// Ten lines of Python.
QByteArray Chunk()
{
    return "class Node(object):\n"
           "    def __init__(self, parent=None):\n"
           "        self.parent = parent\n"
           "        self.children = []\n"
           "\n"
           "    def walk(self, depth=0):\n"
           "        for child in self.children:\n"
           "            yield from child.walk(depth + 1)\n"
           "        total = sum(len(c.children) for c in self.children)\n"
           "        return total  # a comment with some words in it\n";
}

QByteArray PythonText(qint64 size, const QByteArray& tail)
{
    const QByteArray chunk = Chunk();
    QByteArray text;
    text.reserve(size + chunk.size() + tail.size());
    while (text.size() < size)
        text += chunk;
    text += tail;
    return text;
}

double Ms(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void WaitForMarks(TceSearchFunctionality& search)
{
    // Sleeps until the worker calls, as the window's event loop does: a loop that polled would
    // take a processor from the worker it waits for.
    while (search.IsMarking())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void LargeFile()
{
    const QByteArray bytes = PythonText(10'000'000, "needle_at_the_end = 1\n");
    TCoreEditorControl editor;
    editor.resize(800, 600);
    editor.show();
    editor.SendScintilla(SB::SCI_APPENDTEXT, static_cast<uintptr_t>(bytes.size()),
                         bytes.constData());
    const QString decoded = editor.AllText();
    TceSearchFunctionality& search = editor.SearchFunctionality();
    QElapsedTimer timer;

    // Find-next: from the top to the only match, at the very end.
    std::vector<double> findMs;
    std::vector<double> findFloorMs;
    search.SetSearchText("needle_at_the_end");
    for (int i = 0; i < 7; ++i) {
        editor.SendScintilla(SB::SCI_GOTOPOS, 0L);
        timer.start();
        search.FindNext(-1);
        findMs.push_back(Ms(timer.nsecsElapsed()));
        timer.start();
        const qsizetype at = decoded.indexOf(u"needle_at_the_end", 1, Qt::CaseInsensitive);
        findFloorMs.push_back(Ms(timer.nsecsElapsed()));
        if (!search.WasSuccessful() || at < 0)
            std::printf("find-next did not find the word\n");
    }

    // Highlight-all of a word with 100,000 matches, until the last mark is in the memo.
    std::vector<double> markMs;
    std::vector<double> markFloorMs;
    std::vector<double> finderMs;
    int count = 0;
    search.SetSearchText("children");
    // The first pass also pays for the editor's first paint and for fresh memory, which the
    // floor over a text decoded long before does not: it is shown alone, and not in the ratio.
    double coldMs = 0;
    {
        timer.start();
        search.BeginSearching();
        WaitForMarks(search);
        coldMs = Ms(timer.nsecsElapsed());
        search.FinishSearching();
    }
    for (int i = 0; i < 5; ++i) {
        timer.start();
        search.BeginSearching();
        WaitForMarks(search);
        markMs.push_back(Ms(timer.nsecsElapsed()));
        count = search.MatchCount();
        search.FinishSearching();
        timer.start();
        int floorCount = 0;
        for (qsizetype at = decoded.indexOf(u"children", 0, Qt::CaseInsensitive); at >= 0;
             at = decoded.indexOf(u"children", at + 8, Qt::CaseInsensitive))
            ++floorCount;
        markFloorMs.push_back(Ms(timer.nsecsElapsed()));
        timer.start();
        TTextFinder finder(QStringLiteral("children"), 0);
        int s = 0;
        int e = 0;
        for (int at = 1; finder.FindForward(decoded, at, decoded.size() + 1, s, e); at = e) {
        }
        finderMs.push_back(Ms(timer.nsecsElapsed()));
        if (floorCount != count)
            std::printf("highlight-all found %d, the floor %d\n", count, floorCount);
    }

    const double f = Median(findMs);
    const double ff = Median(findFloorMs);
    const double m = Median(markMs);
    const double mf = Median(markFloorMs);
    std::printf("10 MB Python file (%lld bytes)\n", static_cast<long long>(bytes.size()));
    std::printf("  find-next to the end:   %8.2f ms, indexOf floor %8.2f ms, ratio %5.2f "
                "(goal <= 2)\n",
                f, ff, f / ff);
    std::printf("  highlight-all (%d marks): %8.2f ms, indexOf floor %8.2f ms, ratio %5.2f "
                "(goal <= 2)\n",
                count, m, mf, m / mf);
    std::printf("  (the finder alone over the decoded text: %8.2f ms)\n", Median(finderMs));
    std::printf("  highlight-all's first pass: %8.2f ms\n", coldMs);
    std::printf("  highlight-all runs, ms (mark / floor):");
    for (size_t i = 0; i < markMs.size(); ++i)
        std::printf(" %.1f/%.1f", markMs[i], markFloorMs[i]);
    std::printf("; best ratio %.2f\n",
                *std::min_element(markMs.begin(), markMs.end()) /
                    *std::min_element(markFloorMs.begin(), markFloorMs.end()));
}

void WordHighlighting()
{
    const QByteArray bytes = Chunk().repeated(1000); // 10,000 lines
    TCoreEditorControl editor;
    editor.resize(800, 600);
    editor.show();
    editor.SendScintilla(SB::SCI_APPENDTEXT, static_cast<uintptr_t>(bytes.size()),
                         bytes.constData());
    QApplication::processEvents();
    TceSearchFunctionality& search = editor.SearchFunctionality();
    // "parent" on the third line of a chunk: select it, then move the caret off it.
    const long word = bytes.indexOf("self.parent") + 5;
    std::vector<double> selectMs;
    std::vector<double> shownMs;
    std::vector<double> clearMs;
    int marks = 0;
    QElapsedTimer timer;
    QElapsedTimer shown;
    for (int i = 0; i < 9; ++i) {
        editor.SendScintilla(SB::SCI_SETSEL, word, word + 6);
        shown.start();
        timer.start();
        search.SelectionChanged();
        selectMs.push_back(Ms(timer.nsecsElapsed()));
        WaitForMarks(search);
        shownMs.push_back(Ms(shown.nsecsElapsed()));
        marks = search.MatchCount();
        editor.SendScintilla(SB::SCI_GOTOPOS, word + 2);
        timer.start();
        search.SelectionChanged();
        clearMs.push_back(Ms(timer.nsecsElapsed()));
    }
    std::printf("10,000-line file (%lld bytes), word highlighting\n",
                static_cast<long long>(bytes.size()));
    std::printf("  selecting a word:  %6.3f ms on the main thread (goal < 2), %d marks shown "
                "after %6.2f ms\n",
                Median(selectMs), marks, Median(shownMs));
    std::printf("  moving off it:     %6.3f ms on the main thread (goal < 2)\n", Median(clearMs));
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    delete new TCoreEditorControl;
    LargeFile();
    WordHighlighting();
    return 0;
}
