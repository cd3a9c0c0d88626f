// What Python code in the embedded interpreter pays for reaching a native object through the
// bridge: a property read, a method call with two arguments and wrapping an object (reading a
// property whose value is an object), 1,000,000 times each, beside the same operations on a plain
// Python object in the same run. Goals: a property read within 10 times a plain attribute read,
// a call within 10 times a plain method call.
//
// Each figure is the best of seven runs of a loop in Python; "net" takes away the cost of the
// empty loop. Also prints what starting the interpreter costs.
#include "Services/Scripting/delPython.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

class TBenchObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value)
    Q_PROPERTY(TBenchObject* Self READ Self)

public:
    int Value() const { return 1; }
    TBenchObject* Self() { return this; }
    Q_INVOKABLE int Add(int A, int B) { return A + B; }
};

const char* const BenchCode = R"(
import time
from velmorlib_core import o
N = 1000000

class Plain:
    def __init__(self):
        self.Value = 1
    def Add(self, a, b):
        return a + b

class Box:
    __slots__ = ('obj',)
    def __init__(self, obj):
        self.obj = obj

p = Plain()

def timed(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start

# Plain and bridged runs alternate, so that both meet the same load; each keeps its best.
def best_pair(plain, bridged, rounds=7):
    tp = tb = float('inf')
    for _ in range(rounds):
        tp = min(tp, timed(plain))
        tb = min(tb, timed(bridged))
    return tp, tb

def empty():
    for _ in range(N): pass
def plain_read():
    x = p
    for _ in range(N): x.Value
def bridged_read():
    x = o
    for _ in range(N): x.Value
def plain_call():
    x = p
    for _ in range(N): x.Add(1, 2)
def bridged_call():
    x = o
    for _ in range(N): x.Add(1, 2)
def plain_wrap():
    x = p
    for _ in range(N): Box(x)
def bridged_wrap():
    x = o
    for _ in range(N): x.Self

loop = min(timed(empty) for _ in range(7))
print('empty loop: %.1f ns per pass' % (loop / N * 1e9))
rows = [('property read', plain_read, bridged_read, 10),
        ('call with two arguments', plain_call, bridged_call, 10),
        ('wrapping an object', plain_wrap, bridged_wrap, None)]
for name, plain, bridged, goal in rows:
    tp, tb = best_pair(plain, bridged)
    ratio = tb / tp
    net = (tb - loop) / max(tp - loop, 1e-12)
    verdict = '' if goal is None else ('  goal <= %dx: %s' % (goal, 'met' if ratio <= goal else 'MISSED'))
    print('%-24s plain %6.1f ns  bridged %6.1f ns  ratio %5.2fx  (net %5.2fx)%s'
          % (name, tp / N * 1e9, tb / N * 1e9, ratio, net, verdict))
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TPythonEngine* engine = PythonEngine();
    engine->OnOutput = [](const QString& aData) { std::fputs(aData.toUtf8().constData(), stdout); };
    QElapsedTimer clock;
    clock.start();
    engine->LoadDll(QStringLiteral(VELMOR_BUILD_ROOT "/internal_python/"));
    const qint64 start = clock.nsecsElapsed();
    engine->CreateModule("velmorlib_core");
    engine->Exec(QStringLiteral("import velmorlib_core"));
    engine->RedirectOutput();
    std::printf("interpreter start: %.1f ms, module and output: %.1f ms\n", start / 1e6,
                (clock.nsecsElapsed() - start) / 1e6);
    TBenchObject object;
    engine->DeclareGlobal(QStringLiteral("o"), &object);
    const bool ok = engine->Exec(QString::fromUtf8(BenchCode));
    std::fflush(stdout);
    return ok ? 0 : 1;
}

#include "python_bridge_bench.moc"
