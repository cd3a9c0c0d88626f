// Outlines every module of the Python standard library and, in the same run, has CPython's ast
// module parse the same texts and walk them for functions and classes (python3 as a child that
// times itself). Goals: at least 20 times faster than ast, and a 10,000-line module outlined in
// under 10 ms.
#include "CodeCompletion/PythonParser.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kRepeats = 7;

// Reads its own sources first, then times only ast.parse plus the walk.
const char* kAstTimer = R"(
import ast, sys, time, tokenize
paths = sys.stdin.read().split("\n")
texts = []
for p in paths:
    if p:
        with tokenize.open(p) as f:
            texts.append(f.read())
kinds = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)
def run(items):
    n = 0
    for text in items:
        for node in ast.walk(ast.parse(text)):
            if isinstance(node, kinds):
                n += 1
    return n
for label, items in (("all", texts[:-1]), ("big", texts[-1:])):
    best = None
    for _ in range(int(sys.argv[1])):
        t0 = time.thread_time()
        n = run(items)
        t = time.thread_time() - t0
        best = t if best is None or t < best else best
    print(label, best, n)
)";

QString PythonProgram()
{
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                 : QStringLiteral("python3");
}

QString StdlibFolder()
{
    QProcess p;
    p.start(PythonProgram(), {"-c", "import sysconfig; print(sysconfig.get_paths()['stdlib'])"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct TSource
{
    QString Path;
    QString Text;
    int Lines = 0;
};

// Python decodes by the coding cookie; nearly every module is UTF-8, which is all timing needs.
TSource ReadSource(const QString& path)
{
    QFile f(path);
    TSource s{path, {}, 0};
    if (f.open(QIODevice::ReadOnly)) {
        s.Text = QString::fromUtf8(f.readAll());
        if (s.Text.startsWith(QChar(0xFEFF)))
            s.Text.remove(0, 1);
        s.Lines = static_cast<int>(s.Text.count(u'\n'));
    }
    return s;
}

// CPU time of this thread: the machine may be shared, and wall time then says little. The
// Python side measures the same way.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct TOutlineResult
{
    double Parse = 0; // best time to outline, seconds
    double Total = 0; // best time to outline and free, seconds
    long Scopes = 0;
};

long CountScopes(const TPythonNameSpace* scope)
{
    long n = scope->SubNamespaces().Count();
    for (int i = 0; i < scope->SubNamespaces().Count(); ++i)
        n += CountScopes(scope->SubNamespaces()[i]);
    return n;
}

std::unique_ptr<TModuleNameSpace> OutlineOf(const TSource& source)
{
    TPythonParser parser;
    parser.GenerateNameSpace(source.Text, source.Path);
    return std::unique_ptr<TModuleNameSpace>(parser.ResultNameSpace());
}

// Each module is outlined and freed before the next, as the editor does. The clock is read once
// a pass, since reading a thread's CPU clock is a system call; the parse-only figure reads it
// around each module.
TOutlineResult Outline(const std::vector<const TSource*>& sources)
{
    TOutlineResult best{1e9, 1e9, 0};
    for (const TSource* s : sources)
        best.Scopes += CountScopes(OutlineOf(*s).get());
    for (int r = 0; r < kRepeats; ++r) {
        const double t0 = CpuSeconds();
        for (const TSource* s : sources)
            OutlineOf(*s);
        best.Total = std::min(best.Total, CpuSeconds() - t0);
    }
    for (int r = 0; r < kRepeats; ++r) {
        double parse = 0;
        for (const TSource* s : sources) {
            const double t0 = CpuSeconds();
            std::unique_ptr<TModuleNameSpace> module = OutlineOf(*s);
            parse += CpuSeconds() - t0;
        }
        best.Parse = std::min(best.Parse, parse);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString root = StdlibFolder();
    if (root.isEmpty()) {
        std::fprintf(stderr, "no python3 found\n");
        return 1;
    }
    std::vector<TSource> sources;
    QDirIterator it(root, {"*.py"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains("/site-packages/") || path.contains("/dist-packages/"))
            continue;
        sources.push_back(ReadSource(path));
    }
    std::sort(sources.begin(), sources.end(),
              [](const TSource& a, const TSource& b) { return a.Path < b.Path; });

    // The 10,000-line module: whole standard-library modules one after another, cut before a
    // top-level definition and padded with assignments, so that it stays valid Python.
    QTemporaryDir dir;
    TSource big{dir.filePath("big_module.py"), {}, 10000};
    QStringList bigLines;
    for (const TSource& s : sources) {
        for (const QString& line : s.Text.split(u'\n')) {
            if (!line.startsWith(u"from __future__"))
                bigLines.append(line);
        }
        if (bigLines.size() >= big.Lines)
            break;
    }
    qsizetype cut = std::min<qsizetype>(bigLines.size(), big.Lines);
    while (cut > 0 && !bigLines[cut - 1].startsWith(u"def ") &&
           !bigLines[cut - 1].startsWith(u"class "))
        --cut;
    bigLines = bigLines.mid(0, std::max<qsizetype>(cut - 1, 0));
    for (int i = 0; bigLines.size() < big.Lines; ++i)
        bigLines.append(QStringLiteral("padding_%1 = %1").arg(i));
    big.Text = bigLines.join(u'\n') + u'\n';
    {
        QFile f(big.Path);
        if (!f.open(QIODevice::WriteOnly) || f.write(big.Text.toUtf8()) < 0)
            return 1;
    }

    // ast parses only what it can: leave out what it rejects (deliberately broken test files).
    QProcess check;
    check.start(PythonProgram(), {"-c", "import ast, sys, tokenize\n"
                                        "for p in sys.stdin.read().split('\\n'):\n"
                                        "    try:\n"
                                        "        ast.parse(tokenize.open(p).read())\n"
                                        "        print(p)\n"
                                        "    except Exception:\n"
                                        "        pass\n"});
    QByteArray list;
    for (const TSource& s : sources)
        list += s.Path.toUtf8() + '\n';
    check.write(list);
    check.closeWriteChannel();
    check.waitForFinished(-1);
    const QStringList accepted =
        QString::fromUtf8(check.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    std::vector<const TSource*> all;
    long lines = 0;
    qsizetype chars = 0;
    for (const TSource& s : sources) {
        if (accepted.contains(s.Path)) {
            all.push_back(&s);
            lines += s.Lines;
            chars += s.Text.size();
        }
    }

    const TOutlineResult ours = Outline(all);
    const TOutlineResult oursBig = Outline({&big});

    QProcess python;
    python.start(PythonProgram(), {"-c", kAstTimer, QString::number(kRepeats)});
    QByteArray paths;
    for (const TSource* s : all)
        paths += s->Path.toUtf8() + '\n';
    paths += big.Path.toUtf8() + '\n';
    python.write(paths);
    python.closeWriteChannel();
    python.waitForFinished(-1);
    double astAll = 0;
    double astBig = 0;
    long astScopes = 0;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3 && f[0] == "all") {
            astAll = f[1].toDouble();
            astScopes = f[2].toLong();
        } else if (f.size() == 3 && f[0] == "big") {
            astBig = f[1].toDouble();
        }
    }
    if (astAll <= 0 || astBig <= 0) {
        std::fprintf(stderr, "the ast timer failed: %s\n",
                     python.readAllStandardError().constData());
        return 1;
    }

    std::printf("Standard library of %s: %zu modules, %ld lines, %.1f million characters\n",
                qPrintable(root), all.size(), lines, static_cast<double>(chars) / 1e6);
    std::printf("  Velmor outline:       %8.1f ms (%.1f ms with freeing), %ld classes and "
                "functions\n",
                ours.Parse * 1e3, ours.Total * 1e3, ours.Scopes);
    std::printf("  ast.parse plus walk:  %8.1f ms, %ld classes and functions\n", astAll * 1e3,
                astScopes);
    std::printf("  Speed-up over ast:    %8.1fx (goal: at least 20x)\n", astAll / ours.Total);
    std::printf("10,000-line module (%.0f KB):\n", static_cast<double>(big.Text.size()) / 1024);
    std::printf("  Velmor outline:       %8.2f ms (%.2f ms with freeing; goal: under 10 ms)\n",
                oursBig.Parse * 1e3, oursBig.Total * 1e3);
    std::printf("  ast.parse plus walk:  %8.2f ms\n", astBig * 1e3);
    std::printf("(CPU time, best of %d runs each)\n", kRepeats);
    return 0;
}
