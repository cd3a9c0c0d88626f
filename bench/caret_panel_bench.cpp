// What the status bar's caret panel costs per keystroke in an editor window, in the middle of a
// 1,000-line and of a 200,000-line buffer: the memo's UI update after an edit, the caret move it
// reports and the panel's new text. Goal: the same cost for both sizes.
//
// For comparison, a whole typed key (and the repaint after it) with the caret near the start and
// in the middle of the 200,000-line buffer: QScintilla's own handling of a keystroke grows with
// the caret's distance from the start of the text.
#include "Editor/BufferPage.h"
#include "Platform/SyntEdit/TextStorage.h"
#include "Services/EditorForm.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <cstdlib>
#include <memory>

namespace {

using SB = QsciScintillaBase;

QByteArray Lines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text +=
            "    value_" + QByteArray::number(i) + " = compute(value, factor=2)  # caf\xC3\xA9\n";
    return text;
}

// An editor window with one buffer of the given number of lines, the caret on the given line.
struct TWindow
{
    TWindow(int lines, int caretLine)
    {
        form.resize(800, 600);
        form.show();
        page = form.PageMaster()->NewBuffer(QStringLiteral("/nonexistent/a.py"), {});
        memo = page->Memo();
        memo->Lines().LoadFromBytes(Lines(lines));
        memo->GotoXY(20, caretLine < 0 ? memo->LineCount() / 2 : caretLine, true);
        memo->setFocus();
        QApplication::processEvents();
    }

    TEditorForm form;
    TBufferPage* page = nullptr;
    TCoreEditorControl* memo = nullptr;
};

void BM_CaretPanelPerKeystroke(benchmark::State& state)
{
    TWindow window(static_cast<int>(state.range(0)), -1);
    TCoreEditorControl* memo = window.memo;
    const long start = memo->SendScintilla(SB::SCI_GETCURRENTPOS);
    long pos = start;
    for (auto _ : state) {
        // The caret one character on, as after a typed character (the move itself is not timed).
        state.PauseTiming();
        pos = pos == start ? start + 1 : start;
        memo->SendScintilla(SB::SCI_SETEMPTYSELECTION, pos);
        state.ResumeTiming();
        emit memo->SCN_UPDATEUI(SB::SC_UPDATE_CONTENT);
    }
    if (window.form.PanelText(1).trimmed().isEmpty())
        state.SkipWithError("the caret panel stayed empty");
    state.counters["lines"] = static_cast<double>(memo->LineCount());
}
BENCHMARK(BM_CaretPanelPerKeystroke)->Arg(1000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void Type(QWidget* widget, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Arguments: the caret's line (-1 for the middle).
void BM_TypedKeyIn200000Lines(benchmark::State& state)
{
    TWindow window(200000, static_cast<int>(state.range(0)));
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            Type(window.memo, Qt::Key_X, QStringLiteral("x"));
        else
            Type(window.memo, Qt::Key_Backspace, QString());
        insert = !insert;
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TypedKeyIn200000Lines)->Arg(3)->Arg(-1)->Unit(benchmark::kMicrosecond);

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
