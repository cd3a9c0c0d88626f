// The outline cache: how long a background parse takes to be installed on the main thread (goal:
// a few tens of milliseconds for an ordinary module), how fast a burst of a hundred parses
// drains, and what a clean access costs.
#include "../tests/CodeCompletion/FakeBuffers.h"
#include "CodeCompletion/uNameSpaceCache.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

QString Module(int classes)
{
    QString text;
    for (int i = 0; i < classes; ++i)
        text += QString("class C%1(Base):\n    def m(self, a):\n        self.x = a\n\n").arg(i);
    return text;
}

void RunUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
}

// One edit and idle period of a 1,000-line module, until its outline is installed.
void BM_BackgroundParseInstalled(benchmark::State& state)
{
    TFakeBuffers buffers;
    TCustomNameSpaceCache cache;
    cache.SetTextSource(&buffers);
    cache.StartSynchronizerThread();
    const QString name = QStringLiteral("/bench/module.py");
    buffers.Texts[name] = Module(static_cast<int>(state.range(0)));
    cache.ForceAccess(name);
    for (auto _ : state) {
        cache.SetDirty(name);
        cache.ForceAccessAsync(name);
        RunUntil([&] { return !cache.FindItem(name)->IsDirty; });
    }
}
BENCHMARK(BM_BackgroundParseInstalled)->Arg(250)->Arg(2500)->Unit(benchmark::kMillisecond);

// A hundred parses of ten open modules at once, until every outline is clean again.
void BM_BurstOfParsesDrained(benchmark::State& state)
{
    TFakeBuffers buffers;
    TCustomNameSpaceCache cache;
    cache.SetTextSource(&buffers);
    cache.StartSynchronizerThread();
    QStringList names;
    for (int i = 0; i < 10; ++i) {
        names << QString("/bench/m%1.py").arg(i);
        buffers.Texts[names.last()] = Module(250);
        cache.ForceAccess(names.last());
    }
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            for (const QString& name : names) {
                cache.SetDirty(name);
                cache.ForceAccessAsync(name);
            }
        }
        RunUntil([&] {
            for (const QString& name : names) {
                if (cache.FindItem(name)->IsDirty)
                    return false;
            }
            return true;
        });
    }
}
BENCHMARK(BM_BurstOfParsesDrained)->Unit(benchmark::kMillisecond);

void BM_CleanAccess(benchmark::State& state)
{
    TFakeBuffers buffers;
    TCustomNameSpaceCache cache;
    cache.SetTextSource(&buffers);
    for (int i = 0; i < 200; ++i) {
        const QString name = QString("/bench/project/pkg%1/module.py").arg(i);
        buffers.Texts[name] = Module(5);
        cache.ForceAccess(name);
    }
    const QString name = QStringLiteral("/bench/project/pkg100/module.py");
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.ForceAccess(name));
}
BENCHMARK(BM_CleanAccess);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
