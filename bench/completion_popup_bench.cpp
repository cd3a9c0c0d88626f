// Ctrl+Space in a 5,000-line Python module of the real editor window, with the machine's Python
// as the current environment: the time from the key to the popup shown, and to the interpreter's
// built-ins in it, for a first request in each of its situations (the built-ins script runs; a
// later start finds them on disk; the warm-up after opening the module read them already) and
// for later requests; then the main thread's work per key typed while the popup is open. Every
// line of the module brings identifiers of its own, so the list holds thousands of words.
//
//   completion_popup_bench [--lines N] [--requests N] [--keys N]
#include "BenchIDE.h"
#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Editor/uLanguageProfiles.h"
#include "Middleware/AutoCompletePopup.h"
#include "Middleware/uBuiltinCompletion.h"
#include "Middleware/uEditorMiddleware.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uProcessCapture.h"
#include "support/PythonTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using SB = QsciScintillaBase;

QByteArray ModuleText(int lines)
{
    QByteArray text = "import os\n\n\ndef compute(*args):\n    return args\n\n\n";
    int line = 7;
    for (int f = 0; line < lines; ++f) {
        text += "def handler_" + QByteArray::number(f) + "(alpha, beta):\n";
        ++line;
        for (int i = 0; i < 9 && line < lines; ++i, ++line)
            text += "    result_" + QByteArray::number(f) + "_" + QByteArray::number(i) +
                    " = compute(alpha, beta, os.sep)\n";
    }
    return text;
}

bool HasBuiltins(const TceAutoCompleteVT& aPopup)
{
    const TceCodeCompletionResults& results = aPopup.Results();
    return results.Count() > 0 &&
           results.Items(results.Count() - 1)->CompletionTypeStr == QLatin1String("builtin");
}

struct TRequestTimes
{
    double ShownMs = -1;
    double BuiltinsMs = -1;
    double CpuMs = 0;
};

// Ctrl+Space, then the event loop until the popup shows and the built-ins are in it.
TRequestTimes Request(TCoreEditorControl* aMemo, TceAutoCompleteVT& aPopup)
{
    TRequestTimes times;
    QElapsedTimer wall;
    const double cpu = ThreadCpuMs();
    wall.start();
    QTest::keyClick(aMemo, Qt::Key_Space, Qt::ControlModifier);
    QDeadlineTimer deadline(10000);
    // The loop sleeps between events, so that the main thread's CPU time is its work only; the
    // ticks bound each sleep.
    QTimer tick;
    tick.start(50);
    while (!deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (times.ShownMs < 0 && aPopup.isVisible())
            times.ShownMs = double(wall.nsecsElapsed()) / 1e6;
        if (HasBuiltins(aPopup)) {
            times.BuiltinsMs = double(wall.nsecsElapsed()) / 1e6;
            break;
        }
    }
    times.CpuMs = ThreadCpuMs() - cpu;
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    const TBenchHome home;
    int lines = 5000;
    int requests = 20;
    int keys = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const int value = QString::fromLocal8Bit(argv[i + 1]).toInt();
        if (option == "--lines")
            lines = std::max(100, value);
        else if (option == "--requests")
            requests = std::max(2, value);
        else if (option == "--keys")
            keys = std::max(10, value);
    }
    int appArgc = 1;
    QApplication app(appArgc, argv);
    TBenchIDE ide(QSize(1200, 900));

    TPythonEnvironment* python = PythonEnvironmentService->Add();
    python->SetDisplayName(QStringLiteral("machine"));
    python->ExecutablePath = MachinePython();
    PythonEnvironmentService->SetCurrentEnvironment(python);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.py"));
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(ModuleText(lines));
    }
    if (!EditorService->Open(path, TOpenOptions())) {
        std::printf("cannot open %s\n", qPrintable(path));
        return 1;
    }
    TCoreEditorControl* memo = EditorService->FindBuffer(path)->Memo();
    memo->setFocus();
    Drain(1500);
    TceAutoCompleteVT& popup = *Middleware->AutoCompletePopup();

    // A new line in the middle of the module, inside a function.
    const QByteArray text = memo->AllBytes();
    const long at = text.indexOf("\n", text.indexOf("def handler_", text.size() / 2));
    memo->SendScintilla(SB::SCI_GOTOPOS, at);
    QTest::keyClick(memo, Qt::Key_Return);
    Drain(1500);

    // What no request can beat on this machine now: the interpreter's own start, run the way
    // completion runs its script.
    double bareStart = 1e9;
    for (int i = 0; i < 3; ++i) {
        QStringList output;
        QElapsedTimer wall;
        wall.start();
        ExecuteAndCapture(MachinePython() + QStringLiteral(" -c pass"), output);
        bareStart = std::min(bareStart, double(wall.nsecsElapsed()) / 1e6);
    }
    // The words of the module alone.
    double collect = 1e9;
    for (int i = 0; i < 5; ++i) {
        QStringList words;
        const double c0 = ThreadCpuMs();
        memo->GetIdentifierTokens(words);
        collect = std::min(collect, ThreadCpuMs() - c0);
    }
    // What a request takes of them on the main thread now (a copy of the text), and what its
    // worker then does with the copy.
    double source = 1e9;
    double words = 1e9;
    for (int i = 0; i < 5; ++i) {
        QByteArray copy;
        TSyntIdentifierLister lister;
        const double c0 = ThreadCpuMs();
        memo->IdentifierSource(copy, lister);
        const double c1 = ThreadCpuMs();
        TCoreEditorControl::DistinctIdentifiers(copy, lister);
        source = std::min(source, c1 - c0);
        words = std::min(words, ThreadCpuMs() - c1);
    }

    auto* completion = dynamic_cast<TPythonCompletion*>(
        EditorService->Languages()->FindForFile(path)->CodeCompletionHandler.get());
    if (!completion) {
        std::printf("no Python completion\n");
        return 1;
    }
    // The built-ins script alone, run the same way.
    double scriptRun = 1e9;
    for (int i = 0; i < 3; ++i) {
        QStringList output;
        QElapsedTimer wall;
        wall.start();
        ExecuteAndCapture(completion->CurrentCommandLine(), output);
        scriptRun = std::min(scriptRun, double(wall.nsecsElapsed()) / 1e6);
    }
    const auto close = [&] {
        QTest::keyClick(memo, Qt::Key_Escape);
        Drain(50);
    };
    // The module was opened more than the warm-up delay ago: what the user meets first.
    completion->WaitForWarmUp();
    const bool warmedUp = completion->HasBuiltins(completion->CurrentCommandLine());
    const TRequestTimes first = Request(memo, popup);
    const int results = popup.Results().Count();
    close();
    // Nothing known: the script runs.
    completion->ForgetBuiltins();
    QDir(TPythonCompletion::DiskCacheFolder()).removeRecursively();
    const TRequestTimes cold = Request(memo, popup);
    close();
    // A later start of the IDE: the copy on disk.
    completion->ForgetBuiltins();
    const TRequestTimes fromDisk = Request(memo, popup);
    close();
    // The main thread's part of a warm-up.
    completion->ForgetBuiltins();
    QDir(TPythonCompletion::DiskCacheFolder()).removeRecursively();
    const double w0 = ThreadCpuMs();
    Middleware->WarmUpCompletion();
    const double warmUpCpu = ThreadCpuMs() - w0;
    completion->WaitForWarmUp();

    std::vector<double> shown;
    std::vector<double> complete;
    std::vector<double> cpu;
    for (int r = 1; r < requests; ++r) {
        const TRequestTimes later = Request(memo, popup);
        shown.push_back(later.ShownMs);
        complete.push_back(later.BuiltinsMs);
        cpu.push_back(later.CpuMs);
        QTest::keyClick(memo, Qt::Key_Escape);
        Drain(50);
    }

    // Typing: a few letters that narrow the list, then back again; the same keys with the popup
    // closed tell what the editor itself costs.
    const auto typeKeys = [&](std::vector<double>& aCpu, std::vector<double>& aWall) {
        const char* const word = "result_2";
        int typed = 0;
        for (int k = 0; k < keys; ++k) {
            const bool back = (k / 4) % 2 == 1;
            QElapsedTimer wall;
            wall.start();
            const double c0 = ThreadCpuMs();
            if (back) {
                QTest::keyClick(memo, Qt::Key_Backspace);
                --typed;
            } else {
                QTest::keyClick(memo, word[typed]);
                ++typed;
            }
            Drain();
            aCpu.push_back(ThreadCpuMs() - c0);
            aWall.push_back(double(wall.nsecsElapsed()) / 1e6);
        }
    };
    std::vector<double> closedCpu;
    std::vector<double> closedWall;
    typeKeys(closedCpu, closedWall);
    Request(memo, popup);
    std::vector<double> keyCpu;
    std::vector<double> keyWall;
    typeKeys(keyCpu, keyWall);
    const bool openAfterTyping = popup.Armed();
    QTest::keyClick(memo, Qt::Key_Escape);

    std::printf("figure | value | goal\n");
    std::printf("module lines | %ld | %d\n", memo->SendScintilla(SB::SCI_GETLINECOUNT), lines);
    std::printf("proposals (words, snippets, built-ins) | %d |\n", results);
    std::printf("interpreter start alone (python -c pass, best of 3), ms wall | %.1f |\n",
                bareStart);
    std::printf("built-ins script alone (best of 3), ms wall | %.1f |\n", scriptRun);
    std::printf("words of the module collected in one go, ms CPU | %.2f |\n", collect);
    std::printf("words: the request's main-thread part (text copy), ms CPU | %.2f |\n", source);
    std::printf("words: the worker's part (listed and made distinct), ms CPU | %.2f |\n", words);
    const auto firstRow = [](const char* aWhat, const TRequestTimes& aTimes) {
        std::printf("first Ctrl+Space, %s: to popup shown, ms wall | %.1f |\n", aWhat,
                    aTimes.ShownMs);
        std::printf("first Ctrl+Space, %s: to built-ins shown, ms wall | %.1f | < 300 %s\n", aWhat,
                    aTimes.BuiltinsMs,
                    aTimes.BuiltinsMs >= 0 && aTimes.BuiltinsMs < 300 ? "MET" : "MISSED");
        std::printf("first Ctrl+Space, %s: ms main-thread CPU | %.1f |\n", aWhat, aTimes.CpuMs);
    };
    std::printf("built-ins read by the warm-up before the first request | %s | yes\n",
                warmedUp ? "yes" : "no");
    firstRow("module open for a while (warm-up done)", first);
    firstRow("later start (copy on disk)", fromDisk);
    firstRow("nothing known (script runs)", cold);
    std::printf("warm-up started, ms main-thread CPU | %.3f |\n", warmUpCpu);
    std::printf("later Ctrl+Space to popup shown, ms wall (median) | %.1f |\n",
                Percentile(shown, 0.5));
    const double later = Percentile(complete, 0.5);
    std::printf("later Ctrl+Space to built-ins shown, ms wall (median) | %.1f | < 30 %s\n", later,
                later >= 0 && later < 30 ? "MET" : "MISSED");
    std::printf("later Ctrl+Space to built-ins shown, ms wall (90th percentile) | %.1f |\n",
                Percentile(complete, 0.9));
    std::printf("later request, ms main-thread CPU (median) | %.1f |\n", Percentile(cpu, 0.5));
    const double key = Percentile(keyCpu, 0.5);
    std::printf("key typed with the popup closed, ms main-thread CPU (median) | %.3f |\n",
                Percentile(closedCpu, 0.5));
    std::printf("key typed with the popup closed, ms wall (median) | %.3f |\n",
                Percentile(closedWall, 0.5));
    std::printf("key typed with the popup open, ms main-thread CPU (median) | %.3f | < 2 %s\n", key,
                key < 2 ? "MET" : "MISSED");
    std::printf("key typed with the popup open, ms main-thread CPU (90th percentile) | %.3f |\n",
                Percentile(keyCpu, 0.9));
    std::printf("key typed with the popup open, ms wall (median) | %.3f |\n",
                Percentile(keyWall, 0.5));
    std::printf("popup's share of a key (median open minus median closed), ms main-thread CPU "
                "| %.3f |\n",
                Percentile(keyCpu, 0.5) - Percentile(closedCpu, 0.5));
    std::printf("popup still open after typing | %s | yes\n", openAfterTyping ? "yes" : "no");

    EditorService->FindBuffer(path)->SetModified(false);
    return 0;
}
