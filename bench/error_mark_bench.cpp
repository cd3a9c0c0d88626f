// Time from the idle moment (the error handler's Trigger, as the editor's idle step calls it) to
// the error mark in the editor, with the machine's Python and the shipped dumperrors.py, on a
// small file and on a 100,000-line file whose only error is on its last line. Median of runs.
// Goal: under 300 ms.
#include "Editor/BufferPageEx.h"
#include "Editor/PageMasterView.h"
#include "Middleware/uPythonErrorHiliter.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcPythonEnvironments.h"
#include "support/PythonTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using SB = QsciScintillaBase;

constexpr double kGoalMs = 300;
// An odd number, so the sorted middle is a time that was measured: index 4 of nine.
constexpr int kRuns = 9;

// A text page holding one document editor, as the editor service's pages do.
class TBenchPage : public TBufferPageEx
{
public:
    using TBufferPageEx::TBufferPageEx;

    // The editor and its layout are children of the page's underlying control, which owns them.
    // The back reference and fMemo tie page and editor together, and main works on the editor it
    // gets from Memo().
    void DoUnderlyingControlReady() override
    {
        auto* memo = new TCoreEditorControl(UnderlyingControl());
        new QVBoxLayout(UnderlyingControl());
        UnderlyingControl()->layout()->addWidget(memo);
        memo->UglyReferenceToBuffer_ = this;
        fMemo = memo;
    }
    void SetFileName(const QString& Value) override { fFileName = Value; }
    // The page reports itself unmodified and ignores SetModified, so inserting the test text
    // leaves no modified state behind.
    bool GetModified() const override { return false; }
    void SetModified(bool) override {}
    void SetNewAndUnsaved(bool Value) override { fNewAndUnsaved = Value; }
};

// Adds two-line functions until there are at least aLines - 1 newlines, then one line with an
// unclosed parenthesis. For 30, fifteen passes give 30 newlines, so the broken line is the 31st,
// at zero-based index 30.
QString Text(int aLines)
{
    QString text;
    text.reserve(aLines * 40);
    for (int i = 0; text.count('\n') < aLines - 1; ++i) {
        text += QStringLiteral("def function_%1(value):\n").arg(i);
        text += QStringLiteral("    return value * %1 + 1\n").arg(i);
    }
    return text + QStringLiteral("broken = (1 +\n");
}

// SCI_MARKERGET returns a bit mask of the markers on a zero-based line; masking with the error
// marker's bit ignores any others there.
bool Marked(TCoreEditorControl& aMemo, int aLine)
{
    return aMemo.SendScintilla(SB::SCI_MARKERGET, aLine) & (1 << TSyntMemo::MarkerError);
}

// Takes a copy, so sorting leaves the caller's run order alone. The vector must not be empty.
double Median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues[aValues.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppPaths.HelperFolder = VELMOR_BUILD_ROOT "/bin/";
    auto environments = std::make_unique<TPythonEnvironmentService>();
    // The global is a plain pointer to what the local unique_ptr owns, so it is cleared again
    // before main returns.
    PythonEnvironmentService = environments.get();
    TPythonEnvironment* python = PythonEnvironmentService->Add();
    python->SetDisplayName(QStringLiteral("machine"));
    python->ExecutablePath = MachinePython();
    PythonEnvironmentService->SetCurrentEnvironment(python);
    std::printf("interpreter: %s (Python %s)\n", qPrintable(python->ExecutablePath),
                qPrintable(PythonVersionOf(python->ExecutablePath)));

    QWidget panel;
    panel.resize(800, 600);
    TPageMasterView* view = CreatePageMasterView(&panel, nullptr);
    auto master = std::make_unique<TPageMasterModel>(view);
    panel.show();
    // The factory makes nothing but TBenchPage, which the static_cast after AddPage relies on.
    TBasePageModelClass pageClass{QStringLiteral("TBenchPage"), [](TPageMasterModel* aMaster) {
                                      return new TBenchPage(aMaster);
                                  }};

    bool allMet = true;
    for (const int lines : {30, 100000}) {
        auto* page = static_cast<TBenchPage*>(master->AddPage(pageClass, true));
        page->SetFileName(QStringLiteral("/bench/module%1.py").arg(lines));
        TCoreEditorControl& memo = *page->Memo();
        memo.InsertText(Text(lines));
        // The text ends in a newline, so an empty line follows the broken one: 32 lines for the
        // small file, error at index 30.
        const int errorLine = memo.LineCount() - 2;
        TPythonErrorHiliter handler;
        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) {
            // Removes the previous run's mark; otherwise the wait below would end at once and time
            // nothing. Pending events are handled before the clock starts.
            TCustomErrorHilitingHandler::ApplyErrors(memo, {});
            QApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            handler.Trigger(&memo);
            // Events must keep running here for the mark to arrive. The short sleep leaves the
            // processor to other work, and adds about 0.2 ms to a run's figure.
            while (!Marked(memo, errorLine) && timer.elapsed() < 20000) {
                QApplication::processEvents(QEventLoop::AllEvents, 1);
                QThread::usleep(200);
            }
            // The loop also ends on timeout, so the mark is checked again. Exit code 2 means no
            // mark came, 1 a missed goal.
            if (!Marked(memo, errorLine)) {
                std::printf("%d lines: no mark after 20 s\n", lines);
                return 2;
            }
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        // The floor no IDE code can lower: the interpreter's own compile of the same text.
        QTemporaryDir textDir;
        const QString textFile = textDir.filePath(QStringLiteral("text.py"));
        {
            // The inner scope closes the file, so its text is written out before the interpreter
            // opens it.
            QFile out(textFile);
            out.open(QIODevice::WriteOnly);
            out.write(memo.AllBytes());
        }
        // The clock runs inside the script, around compile() alone, leaving out interpreter start
        // and file reading. The text is broken on purpose, so SyntaxError is caught and the time
        // still gets printed.
        const QString compileMs =
            RunForOutput(python->ExecutablePath,
                         {QStringLiteral("-c"),
                          QStringLiteral("import sys, time\n"
                                         "source = open(sys.argv[1], encoding='utf-8').read()\n"
                                         "start = time.perf_counter()\n"
                                         "try:\n    compile(source, 'x', 'exec')\n"
                                         "except SyntaxError:\n    pass\n"
                                         "print('%.1f' % ((time.perf_counter() - start) * 1000))"),
                          textFile});
        const double median = Median(times);
        const bool met = median < kGoalMs;
        // One size over the goal keeps this false for the exit code, while the other sizes are
        // still measured.
        allMet = allMet && met;
        std::printf(
            "%6d lines: idle to error mark, median of %d runs %.1f ms (min %.1f, max "
            "%.1f); goal < %.0f ms: %s\n",
            memo.LineCount() - 1, kRuns, median, *std::min_element(times.begin(), times.end()),
            *std::max_element(times.begin(), times.end()), kGoalMs, met ? "met" : "NOT met");
        std::printf("        of which the interpreter's compile() of the text alone: %s ms\n",
                    qPrintable(compileMs.trimmed()));
    }
    // The model goes first, while the panel that holds its view and the environment service still
    // exist.
    master.reset();
    PythonEnvironmentService = nullptr;
    return allMet ? 0 : 1;
}
