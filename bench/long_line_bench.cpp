// What one long line costs the document editor: the time until a file of a single line of
// N bytes is shown, until the caret reaches its end, and to type one character there, with the
// text put into the control directly. Scintilla lays out a whole line to show any of it, so
// these grow with the line; the editor refuses lines past TTextStorage::MaxLineLength, and the
// last figure is how long that refusal of a 300 MB line takes.
#include "Editor/CoreEditorAdapter.h"
#include "Platform/SyntEdit/TextStorage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>

namespace {

QByteArray OneLine(qint64 size)
{
    const QByteArray chunk = "value = call(alpha, 'text', 3.25) + beta; ";
    QByteArray text;
    text.reserve(size + chunk.size() + 1);
    while (text.size() < size)
        text += chunk;
    text.truncate(size);
    text += '\n';
    return text;
}

double Ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Paints now, as the window would once the event loop runs.
void Paint(TCoreEditorControl& editor)
{
    editor.viewport()->repaint();
    QApplication::processEvents();
}

void Measure(qint64 size)
{
    const QByteArray text = OneLine(size);
    TCoreEditorControl editor;
    editor.resize(800, 600);
    editor.show();
    Paint(editor);
    QElapsedTimer timer;
    timer.start();
    editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()),
                         text.constData());
    Paint(editor);
    const double shownMs = Ms(timer);
    timer.restart();
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<long>(size));
    Paint(editor);
    const double endMs = Ms(timer);
    timer.restart();
    editor.setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&editor, &press);
    Paint(editor);
    const double keyMs = Ms(timer);
    std::printf("%10lld bytes: shown %8.1f ms, caret at its end %8.1f ms, one key %8.1f ms "
                "(%.2f us per byte)\n",
                static_cast<long long>(size), shownMs, endMs, keyMs, keyMs * 1e3 / size);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // One-time costs (fonts, gutter pictures) are not the line's.
    delete new TCoreEditorControl;
    std::printf("One line in the control (limit %lld bytes):\n",
                static_cast<long long>(TTextStorage::MaxLineLength));
    for (qint64 size : {10'000LL, 100'000LL, 300'000LL, 1'000'000LL, 3'000'000LL})
        Measure(size);

    const QByteArray huge = OneLine(300LL * 1024 * 1024);
    TCoreEditorControl editor;
    QElapsedTimer timer;
    timer.start();
    QString refusal;
    try {
        editor.Lines().LoadFromBytes(huge);
    } catch (const ETextStorageError& e) {
        refusal = e.Message();
    }
    std::printf("\n300 MB line: %s after %.1f ms\n", refusal.isEmpty() ? "LOADED" : "refused",
                Ms(timer));
    if (!refusal.isEmpty())
        std::printf("  \"%s\"\n", qPrintable(refusal));
    return 0;
}
