// Opens a 10 MB and a 50 MB Python file (the standard library concatenated) in the real editor
// window, page, editor service and code service on the offscreen platform, and reports what a
// user of a big file feels: the time from open to the first styled paint, the main thread's
// time per keystroke at the start, middle and end of the file (to the repaint, and the work
// that follows once typing pauses), Ctrl+End, the idle update of the actions, and the memory the
// open file takes.
//
//   large_file_bench [--sizes 10,50] [--keys N]
#include "BenchIDE.h"
#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "ProcStatus.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using SB = QsciScintillaBase;

// The standard library's Python files in a fixed order, repeated until the text has `size`
// bytes; whole files only, so the text stays Python.
QByteArray StandardLibraryText(qint64 size)
{
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/lib/python3.11"), {QStringLiteral("*.py")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QByteArray text;
    text.reserve(size + 1024 * 1024);
    while (text.size() < size && !files.isEmpty()) {
        for (const QString& name : files) {
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QByteArray bytes = f.readAll();
            // Only UTF-8 files, so that the whole text is read as UTF-8.
            if (QString::fromUtf8(bytes).toUtf8() != bytes)
                continue;
            text += bytes;
            if (!text.endsWith('\n'))
                text += '\n';
            if (text.size() >= size)
                break;
        }
    }
    return text;
}

struct TFigures
{
    double FirstPaintMs = -1;
    double FirstPaintCpuMs = -1;
    double KeyMs[3] = {-1, -1, -1};      // median main-thread time per keystroke to repaint
    double KeyWallMs[3] = {-1, -1, -1};  // median wall time
    double KeyMaxMs[3] = {-1, -1, -1};   // worst keystroke
    double PauseCpuMs[3] = {-1, -1, -1}; // main-thread work after the typing pause
    double IdleCpuMs = -1;               // the same wait with nothing typed before it
    double CtrlEndMs = -1;
    double CtrlEndCpuMs = -1;
    double UpdateActionsMs = -1;
    double AnonMb = -1;
    double AnonAtPaintMb = -1;
    long OutlineEntries = 0;
    long Declarations = 0;
    double FileMb = 0;
};

// Entries of an outline, scopes included, and those with a declaration text; read without
// making the entries that are still records.
void CountOutline(const TPythonNameSpace* scope, long& entries, long& declarations)
{
    const TNameList& names = scope->Names();
    for (int i = 0; i < names.Count(); ++i) {
        ++entries;
        if (names.KindAt(i) >= etsMethod)
            CountOutline(static_cast<const TPythonNameSpace*>(names.MadeAt(i)), entries,
                         declarations);
        else if (names.HasDeclarationAt(i))
            ++declarations;
    }
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TCoreEditorControl* ActiveMemo(const QString& path)
{
    TBufferPage* page = EditorService->FindBuffer(path);
    return page ? page->Memo() : nullptr;
}

void Measure(const QString& path, int keys, TFigures& f)
{
    f.FileMb = static_cast<double>(QFileInfo(path).size()) / (1024 * 1024);
    Drain(300);
    const long anonBefore = StatusKb("RssAnon:");

    // Open to the first paint of the editor's text: the paint styles what it shows, so the
    // first paint is a styled one.
    QElapsedTimer timer;
    bool painted = false;
    double paintMs = -1;
    double paintCpu = -1;
    const double cpuStart = ThreadCpuMs();
    timer.start();
    TOpenOptions options;
    if (!EditorService->Open(path, options)) {
        std::printf("cannot open %s\n", qPrintable(path));
        return;
    }
    TCoreEditorControl* memo = ActiveMemo(path);
    if (!memo) {
        std::printf("no editor for %s\n", qPrintable(path));
        return;
    }
    QObject::connect(memo, &QsciScintillaBase::SCN_PAINTED, memo, [&] {
        if (painted)
            return;
        painted = true;
        paintMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        paintCpu = ThreadCpuMs() - cpuStart;
    });
    while (!painted && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    f.FirstPaintMs = paintMs;
    f.FirstPaintCpuMs = paintCpu;
    f.AnonAtPaintMb = (StatusKb("RssAnon:") - anonBefore) / 1024.0;
    // Whatever runs after the first paint (the rest of the styling, the outline) finishes.
    QElapsedTimer outline;
    outline.start();
    do {
        Drain(500);
    } while (outline.elapsed() < 120000 && !(CodeService->NameSpaces()->FindItem(path) &&
                                             !CodeService->NameSpaces()->FindItem(path)->IsDirty));
    Drain(1000);
    f.AnonMb = (StatusKb("RssAnon:") - anonBefore) / 1024.0;
    if (TnsCacheItem* item = CodeService->NameSpaces()->FindItem(path); item && item->Module)
        CountOutline(item->Module, f.OutlineEntries, f.Declarations);

    // What the window's own timers (actions, caret) take over the wait that follows a typing
    // pause, with nothing typed: the floor of the pause figures.
    {
        const double c0 = ThreadCpuMs();
        Drain(2500);
        f.IdleCpuMs = ThreadCpuMs() - c0;
    }

    const long lines = memo->SendScintilla(SB::SCI_GETLINECOUNT);
    const long targets[3] = {1, lines / 2, lines - 2};
    for (int t = 0; t < 3; ++t) {
        memo->setFocus();
        // A fresh line of its own at the target, so the typed text is a name on its own line.
        const long at = memo->SendScintilla(SB::SCI_GETLINEENDPOSITION, targets[t]);
        memo->SendScintilla(SB::SCI_GOTOPOS, at);
        QTest::keyClick(memo, Qt::Key_Return);
        Drain(1500);
        std::vector<double> cpu;
        std::vector<double> wall;
        for (int k = 0; k < keys; ++k) {
            const double c0 = ThreadCpuMs();
            timer.restart();
            QTest::keyClick(memo, static_cast<char>('a' + k % 26));
            Drain();
            cpu.push_back(ThreadCpuMs() - c0);
            wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        f.KeyMs[t] = Median(cpu);
        f.KeyWallMs[t] = Median(wall);
        f.KeyMaxMs[t] = *std::max_element(cpu.begin(), cpu.end());
        // The work that waits for the typing pause (fold levels, the outline's mark, the
        // caret-idle hooks), in main-thread time.
        const double c0 = ThreadCpuMs();
        Drain(2500);
        f.PauseCpuMs[t] = ThreadCpuMs() - c0;
    }

    memo->SendScintilla(SB::SCI_DOCUMENTSTART);
    Drain(1500);
    const double c0 = ThreadCpuMs();
    timer.restart();
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    Drain();
    f.CtrlEndMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    f.CtrlEndCpuMs = ThreadCpuMs() - c0;

    // What the idle timer runs ten times a second: every action's update, the big file's
    // editor focused.
    {
        constexpr int kUpdates = 200;
        timer.restart();
        for (int i = 0; i < kUpdates; ++i)
            MainDataModule->UpdateActions();
        f.UpdateActionsMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kUpdates;
    }

    memo->SetModified(false);
    EditorService->CloseAllPages();
    Drain(1000);
}

QString Cell(double value, const char* format = "%.1f")
{
    if (value < 0)
        return QStringLiteral("-");
    return QString::asprintf(format, value);
}

} // namespace

int main(int argc, char** argv)
{
    const TBenchHome home;

    std::vector<int> sizes = {10, 50};
    int keys = 25;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (option == "--sizes") {
            sizes.clear();
            for (const QString& part : value.split(u','))
                sizes.push_back(part.toInt());
        } else if (option == "--keys") {
            keys = std::max(1, value.toInt());
        }
    }
    // The main window opens the files named on the command line: it gets none.
    int appArgc = 1;
    QApplication app(appArgc, argv);

    TBenchIDE ide(QSize(1200, 900));
    Drain(500);

    QTemporaryDir dir;
    std::vector<TFigures> figures;
    for (int mb : sizes) {
        const QString path = dir.filePath(QStringLiteral("stdlib_%1mb.py").arg(mb));
        {
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(StandardLibraryText(static_cast<qint64>(mb) * 1024 * 1024));
        }
        TFigures f;
        Measure(path, keys, f);
        figures.push_back(f);
        QFile::remove(path);
        std::fprintf(stderr, "measured %d MB\n", mb);
    }

    QStringList header = {QStringLiteral("figure")};
    for (size_t i = 0; i < figures.size(); ++i)
        header << QString::asprintf("%.0f MB", figures[i].FileMb);
    header << QStringLiteral("goal");
    std::printf("%s\n", qPrintable(header.join(QStringLiteral(" | "))));
    const auto row = [&](const char* name, auto value, const char* goal) {
        QStringList cells = {QString::fromLatin1(name)};
        for (const TFigures& f : figures)
            cells << value(f);
        cells << QString::fromLatin1(goal);
        std::printf("%s\n", qPrintable(cells.join(QStringLiteral(" | "))));
    };
    row(
        "open to first styled paint, ms (wall)",
        [](const TFigures& f) { return Cell(f.FirstPaintMs, "%.0f"); }, "< 1000 (50 MB)");
    row(
        "open to first styled paint, ms (main-thread CPU)",
        [](const TFigures& f) { return Cell(f.FirstPaintCpuMs, "%.0f"); }, "");
    const char* places[3] = {"start", "middle", "end"};
    for (int t = 0; t < 3; ++t) {
        const std::string name =
            std::string("keystroke at the ") + places[t] + ", ms main-thread CPU (median / worst)";
        row(
            name.c_str(),
            [t](const TFigures& f) {
                return Cell(f.KeyMs[t], "%.2f") + " / " + Cell(f.KeyMaxMs[t], "%.2f");
            },
            "< 2");
        const std::string wall =
            std::string("keystroke at the ") + places[t] + ", ms wall (median)";
        row(
            wall.c_str(), [t](const TFigures& f) { return Cell(f.KeyWallMs[t], "%.2f"); }, "");
        const std::string pause =
            std::string("work after the typing pause at the ") + places[t] + ", ms main-thread CPU";
        row(
            pause.c_str(), [t](const TFigures& f) { return Cell(f.PauseCpuMs[t], "%.1f"); }, "");
    }
    row(
        "the same wait with nothing typed, ms main-thread CPU",
        [](const TFigures& f) { return Cell(f.IdleCpuMs, "%.1f"); }, "");
    row(
        "Ctrl+End, ms wall", [](const TFigures& f) { return Cell(f.CtrlEndMs, "%.1f"); }, "< 16");
    row(
        "Ctrl+End, ms main-thread CPU",
        [](const TFigures& f) { return Cell(f.CtrlEndCpuMs, "%.1f"); }, "");
    row(
        "idle update of every action, ms (mean of 200)",
        [](const TFigures& f) { return Cell(f.UpdateActionsMs, "%.3f"); }, "< 0.2");
    row(
        "anonymous memory at the first paint, MB",
        [](const TFigures& f) { return Cell(f.AnonAtPaintMb, "%.0f"); }, "");
    row(
        "anonymous memory after open, MB", [](const TFigures& f) { return Cell(f.AnonMb, "%.0f"); },
        "");
    row(
        "outline entries (with a declaration text)",
        [](const TFigures& f) {
            return QString::asprintf("%ld (%ld)", f.OutlineEntries, f.Declarations);
        },
        "");
    row(
        "anonymous memory / file size",
        [](const TFigures& f) { return Cell(f.AnonMb / f.FileMb, "%.1f"); }, "< 5");

    return 0;
}
