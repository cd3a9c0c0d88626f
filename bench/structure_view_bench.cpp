// The structure view's main-thread work for a 10,000-line module: building its tree (goal: under
// 20 ms) and updating it when the idle parse after a one-line edit is installed (goal: under
// 5 ms), with a few classes unfolded and the view scrolled, as the code service's update events
// drive it. The parse itself runs in the background and is not counted; the repaint of the
// shown tree is.
#include "CodeCompletion/uNameSpaceCache.h"
#include "Toolboxes/CodeExplorers.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include <cstdlib>
#include <memory>
#include <utility>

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

// The events of one installed re-parse: remember the view, clear it, load the new outline.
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
        f.tree.ProcessExpandedNodes();
        f.tree.setUpdatesEnabled(false);
        f.tree.Clear();
        // Alternately one outline and the other, each told from the last by one line.
        std::swap(module, other);
        f.tree.ProcessExpandedNodes();
        f.tree.Load_NS(module.get());
        f.tree.setUpdatesEnabled(true);
        f.tree.viewport()->repaint();
    }
    if (f.tree.verticalScrollBar()->value() != 60)
        state.SkipWithError("the scroll position was lost");
}
BENCHMARK(BM_UpdateAfterOneLineEdit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
