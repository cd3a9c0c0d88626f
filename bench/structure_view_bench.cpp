// The structure view's main-thread work for a 10,000-line module: building its tree (goal: under
// 20 ms) and updating it when the idle parse after a one-line edit is installed (goal: under
// 5 ms), with a few classes unfolded and the view scrolled, as the code service's update events
// drive it. The parse itself runs in the background and is not counted; the repaint of the
// shown tree is.
//
// Then, for the 50 MB standard-library module of the large-file benches, the loads the window
// runs in slices from the event loop: the longest main-thread time of one event (a slice, the
// repaint; the first slice runs inside BeginLoad) in CPU time (goal: at most 5 ms), the rows
// inserted and removed, the main thread's CPU and the wall time of the whole load, for the first
// load and for the updates after typical edits. The sort of the big lists runs on a pool thread
// and is not counted.
#include "CodeCompletion/uNameSpaceCache.h"
#include "Toolboxes/CodeExplorers.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

using CodeExplorers::TSimple_CodeExplorer;

// 250 classes of 39 lines, then a line per module function: 10,000 lines with imports,
// docstrings, class and instance attributes, methods and nested classes.
QString Module(const QString& aEdit)
{
    QString text;
    int lines = 0;
    for (int i = 0; i < 20; ++i, ++lines)
        text += QString("import module_%1\n").arg(i);
    text += aEdit + "\n";
    ++lines;
    for (int c = 0; c < 250; ++c) {
        text += QString("class Shape%1(Base):\n"
                        "    \"\"\"A shape of the drawing, number %1.\"\"\"\n"
                        "    sides = %1\n"
                        "    _cache = None\n"
                        "    def __init__(self, width, height):\n"
                        "        self.width = width\n"
                        "        self.height = height\n"
                        "        self._area = None\n"
                        "        self.__id = %1\n")
                    .arg(c);
        for (int m = 0; m < 6; ++m)
            text += QString("    def method_%1(self, value):\n"
                            "        \"\"\"Does step %1.\"\"\"\n"
                            "        result = value * %1\n"
                            "        return result\n")
                        .arg(m);
        text += "    class Meta:\n"
                "        ordering = 1\n"
                "\n"
                "\n"
                "\n"
                "\n";
        lines += 39;
    }
    for (int f = 0; lines < 10000; ++f, ++lines)
        text += QString("def helper_%1(a, b): return a + b\n").arg(f);
    return text;
}

struct TFixture
{
    TFixture()
    {
        tree.resize(300, 600);
        tree.show();
        QApplication::processEvents();
    }

    std::unique_ptr<TModuleNameSpace> Parse(const QString& aEdit)
    {
        return TCustomNameSpaceCache::ParseSource(Module(aEdit), QStringLiteral("/bench/m.py"));
    }

    TSimple_CodeExplorer tree;
};

void BM_BuildTree(benchmark::State& state)
{
    TFixture f;
    const auto module = f.Parse(QStringLiteral("x = 0"));
    for (auto _ : state) {
        f.tree.Clear();
        f.tree.Load_NS(module.get());
        f.tree.viewport()->repaint();
    }
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

// The events of one installed re-parse: the new outline loaded over the shown one.
void BM_UpdateAfterOneLineEdit(benchmark::State& state)
{
    TFixture f;
    std::unique_ptr<TModuleNameSpace> module = f.Parse(QStringLiteral("x = 0"));
    std::unique_ptr<TModuleNameSpace> other = f.Parse(QStringLiteral("x = 1"));
    f.tree.Load_NS(module.get());
    const QAbstractItemModel* model = f.tree.model();
    for (int row : {3, 40, 41, 120})
        f.tree.setExpanded(model->index(row, 0), true);
    f.tree.verticalScrollBar()->setValue(60);
    QApplication::processEvents();
    for (auto _ : state) {
        // Alternately one outline and the other, each told from the last by one line: the tree
        // changes the rows that differ.
        std::swap(module, other);
        f.tree.Load_NS(module.get());
        f.tree.viewport()->repaint();
    }
    if (f.tree.verticalScrollBar()->value() != 60)
        state.SkipWithError("the scroll position was lost");
}
BENCHMARK(BM_UpdateAfterOneLineEdit)->Unit(benchmark::kMillisecond);

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The standard library's Python files in a fixed order, repeated up to `size` bytes.
QString StandardLibraryText(qint64 size)
{
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/lib/python3.11"), {QStringLiteral("*.py")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QByteArray text;
    while (text.size() < size && !files.isEmpty()) {
        for (const QString& name : files) {
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            text += f.readAll();
            if (!text.endsWith('\n'))
                text += '\n';
            if (text.size() >= size)
                break;
        }
    }
    return QString::fromUtf8(text);
}

// The main thread's CPU time of every event it handles, outermost only: the longest is the longest
// time the window could not answer the user.
class TTimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* aReceiver, QEvent* aEvent) override
    {
        if (fDepth++ > 0) {
            const bool result = QApplication::notify(aReceiver, aEvent);
            --fDepth;
            return result;
        }
        const double start = ThreadCpuMs();
        const bool result = QApplication::notify(aReceiver, aEvent);
        --fDepth;
        Longest = std::max(Longest, ThreadCpuMs() - start);
        ++Events;
        return result;
    }
    double Longest = 0;
    int Events = 0;

private:
    int fDepth = 0;
};

// Runs a load begun on the tree to its end and prints the longest main-thread stretch between two
// turns of the event loop (the first slice runs inside BeginLoad), in CPU time.
void SlicedLoad(TSimple_CodeExplorer& aTree, TModuleNameSpace* aModule, const char* aWhat)
{
    const QAbstractItemModel* model = aTree.model();
    int rows = 0;
    const auto count = [&](const QModelIndex&, int first, int last) { rows += last - first + 1; };
    const auto c1 = QObject::connect(model, &QAbstractItemModel::rowsInserted, count);
    const auto c2 = QObject::connect(model, &QAbstractItemModel::rowsRemoved, count);
    auto* app = static_cast<TTimedApplication*>(qApp);
    QElapsedTimer wall;
    wall.start();
    const double start = ThreadCpuMs();
    aTree.BeginLoad(aModule);
    double longest = ThreadCpuMs() - start;
    app->Longest = 0;
    app->Events = 0;
    while (aTree.IsLoading())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The repaint of the changed tree is part of it.
    QApplication::processEvents();
    const double now = ThreadCpuMs();
    longest = std::max(longest, app->Longest);
    const int turns = app->Events;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    std::printf("%-44s %8.1f %10.1f %8.0f %7d %8d   %s\n", aWhat, longest, now - start,
                double(wall.elapsed()), turns, rows, longest <= 5 ? "met" : "MISSED");
}

void BigModuleLoads()
{
    const QString text = StandardLibraryText(50LL * 1000 * 1000);
    const auto parse = [](const QString& aText) {
        return TCustomNameSpaceCache::ParseSource(aText, QStringLiteral("/bench/big.py"));
    };
    std::vector<std::unique_ptr<TModuleNameSpace>> outlines;
    outlines.push_back(parse(text));
    // Typing at the end, a line added at the top, a method added to a class in the middle, a
    // header left open (the parse error), and the text as it was.
    outlines.push_back(parse(text + QStringLiteral("xxxxxxxxxxxxxxxxxxxx\n")));
    outlines.push_back(parse(QStringLiteral("import zzz_added\n") + text));
    {
        const qsizetype at = text.indexOf(QStringLiteral("\nclass "), text.size() / 2);
        const qsizetype body = text.indexOf(u'\n', at + 1);
        QString edited = text;
        edited.insert(body + 1, QStringLiteral("    def added_method(self): pass\n"));
        outlines.push_back(parse(edited));
    }
    outlines.push_back(parse(text + QStringLiteral("def broken(x:\n    y = 1\n")));
    outlines.push_back(parse(text));

    TSimple_CodeExplorer tree;
    tree.resize(300, 600);
    tree.show();
    QApplication::processEvents();
    std::printf("\n50 MB module (%lld bytes), loads in slices from the event loop\n",
                static_cast<long long>(text.toUtf8().size()));
    std::printf("%-44s %8s %10s %8s %7s %8s   %s\n", "load", "longest", "CPU total", "wall",
                "events", "rows +/-", "goal: longest <= 5 ms (CPU)");
    const char* what[] = {"first load into an empty tree",
                          "20 keys typed at the end",
                          "an import added at the top (lines shift)",
                          "a method added to a class in the middle",
                          "a header left open (parse error)",
                          "the error mended"};
    for (std::size_t i = 0; i < outlines.size(); ++i)
        SlicedLoad(tree, outlines[i].get(), what[i]);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TTimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BigModuleLoads();
    return 0;
}
