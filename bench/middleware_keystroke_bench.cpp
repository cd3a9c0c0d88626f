// Types into a real editor of a 10,000-line Python file in the real editor window, with every
// middleware feature on (styling, bracket and current-block highlighting, the dirty mark and the
// pause timer), and reports the main thread's work per keystroke: median and 90th percentile.
// The caret sits inside a call's brackets inside a method, so that every keystroke has a bracket
// pair and a current block to look for.
//
//   middleware_keystroke_bench [--lines N] [--keys N]
#include "BenchIDE.h"
#include "Editor/BufferPage.h"
#include "Editor/CommonOptions.h"
#include "Editor/CoreEditorAdapter.h"
#include "Middleware/uEditorMiddleware.h"
#include "Services/uSvcEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using SB = QsciScintillaBase;

// Classes of methods with calls, brackets, strings and comments, `lines` lines long.
QByteArray PythonText(int lines)
{
    QByteArray text = "import os\n\n";
    int line = 2;
    for (int c = 0; line < lines; ++c) {
        text += "class Shape" + QByteArray::number(c) + "(object):\n";
        text += "    \"\"\"A shape.\"\"\"\n\n";
        line += 3;
        for (int m = 0; m < 8 && line < lines; ++m) {
            text += "    def method" + QByteArray::number(m) + "(self, a, b=[1, 2]):\n";
            text += "        # combine the values\n";
            text += "        value = compute(a, {'key': b[0]}, (a + 1) * 2)\n";
            text += "        if value > 10:\n";
            text += "            return str(value)\n";
            text += "        return os.path.join('x', 'y')\n\n";
            line += 7;
        }
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const TBenchHome home;

    int lines = 10000;
    int keys = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const int value = QString::fromLocal8Bit(argv[i + 1]).toInt();
        if (option == "--lines")
            lines = std::max(100, value);
        else if (option == "--keys")
            keys = std::max(10, value);
    }
    int appArgc = 1;
    QApplication app(appArgc, argv);

    TBenchIDE ide(QSize(1200, 900));
    // Every highlight on.
    TceCommonOptions& options = *AppOptions->EditorOptions()->CommonMemoOptions();
    options.HiliteCurrentBlock = true;
    options.HiliteCurrentLine = true;
    options.HiliteBracketsWhenInRange = true;
    AppOptions->EditorOptions()->ApplyEditorOptions();
    Drain(300);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shapes.py"));
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(PythonText(lines));
    }
    if (!EditorService->Open(path, TOpenOptions())) {
        std::printf("cannot open %s\n", qPrintable(path));
        return 1;
    }
    TCoreEditorControl* memo = EditorService->FindBuffer(path)->Memo();
    memo->setFocus();
    Drain(1500);

    // Inside "compute(a, ...)" of a method in the middle of the file.
    const QByteArray text = memo->AllBytes();
    const long call = text.indexOf("compute(a", text.size() / 2);
    memo->SendScintilla(SB::SCI_GOTOPOS, call + 9);
    Drain(1500);
    const long block =
        memo->SendScintilla(SB::SCI_INDICATORVALUEAT,
                            static_cast<unsigned long>(TceMiddleware::IndicatorCurrentBlock), call);

    std::vector<double> cpu;
    std::vector<double> wall;
    QElapsedTimer timer;
    for (int k = 0; k < keys; ++k) {
        const double c0 = ThreadCpuMs();
        timer.restart();
        // Letters, and now and then a Backspace, so the line keeps its shape.
        if (k % 10 == 9)
            QTest::keyClick(memo, Qt::Key_Backspace);
        else
            QTest::keyClick(memo, static_cast<char>('a' + k % 26));
        Drain();
        cpu.push_back(ThreadCpuMs() - c0);
        wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const double c0 = ThreadCpuMs();
    Drain(TceMiddleware::IdleInterval + 1000);
    const double pause = ThreadCpuMs() - c0;

    std::printf("figure | value | goal\n");
    std::printf("lines | %ld | %d\n", memo->SendScintilla(SB::SCI_GETLINECOUNT), lines);
    std::printf("current block marked before typing | %s |\n", block ? "yes" : "no");
    std::printf("keystroke, ms main-thread CPU (median) | %.3f | < 2\n", Percentile(cpu, 0.5));
    std::printf("keystroke, ms main-thread CPU (90th percentile) | %.3f |\n", Percentile(cpu, 0.9));
    std::printf("keystroke, ms wall (median) | %.3f |\n", Percentile(wall, 0.5));
    std::printf("work after the typing pause, ms main-thread CPU | %.1f |\n", pause);

    EditorService->FindBuffer(path)->SetModified(false);
    return 0;
}
