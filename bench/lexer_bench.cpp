// The Python lexer's speed: restyling after a one-character edit in a 10,000-line file (what
// typing costs: the changed line and the visible lines are restyled at once, the block pass
// that finds ranges and fold levels follows once typing pauses), and styling a whole 10 MB
// file. Goals: an edit restyles with under 2 ms of work; whole-file styling at 20 MB/s or more.
#include "Editor/uCoreEditorDataModule.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

namespace {

using SB = QsciScintillaBase;

// At least the given number of lines and bytes.
QByteArray PythonText(int lines, qsizetype bytes = 0)
{
    QByteArray text;
    for (int i = 0; i * 10 < lines || text.size() < bytes; ++i) {
        text += "@decorator\nclass Item" + QByteArray::number(i) + "(Base):\n";
        text += "    \"\"\"A record with a caf\xC3\xA9 price.\n    Second line.\"\"\"\n\n";
        text += "    def compute(self, value, factor=2):\n";
        text += "        result = [x * factor for x in range(value) if x % 3 == 0]\n";
        text += "        name = rb'raw\\n' + f\"{value!r}\" + 'plain'\n";
        text += "        return sum(result) + self.offset  # keep it small\n\n";
    }
    return text;
}

TSyntRuleAnalyzer& Python()
{
    static TCoreEditorDataModule module;
    return static_cast<TSyntRuleAnalyzer&>(
        *module.SyntaxManager1->FindAnalyzer(QStringLiteral("Python")));
}

void Load(TSyntMemo& memo, const QByteArray& text)
{
    memo.SendScintilla(SB::SCI_CLEARALL);
    memo.SendScintilla(SB::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()), text.constData());
}

// One typed character in the middle of the file, then the restyling of the 60 lines a view
// shows from there.
void BM_RestyleAfterEdit(benchmark::State& state)
{
    TSyntMemo memo;
    Load(memo, PythonText(10000));
    SetSyntaxAnalyzer(memo, &Python());
    memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
    auto* client = dynamic_cast<TSyntAnalyzerClient*>(memo.lexer());
    client->UpdateParserResults();
    const long line = 5003;
    long pos = memo.SendScintilla(SB::SCI_GETLINEENDPOSITION, line);
    const long viewEnd = memo.SendScintilla(SB::SCI_POSITIONFROMLINE, line + 60);
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            memo.SendScintilla(SB::SCI_INSERTTEXT, pos, "x");
        else
            memo.SendScintilla(SB::SCI_DELETERANGE, static_cast<unsigned long>(pos), 1L);
        insert = !insert;
        memo.SendScintilla(SB::SCI_COLOURISE, memo.SendScintilla(SB::SCI_POSITIONFROMLINE, line),
                           viewEnd);
    }
    state.counters["lines"] = static_cast<double>(memo.LineCount());
}
BENCHMARK(BM_RestyleAfterEdit)->Unit(benchmark::kMicrosecond);

// The block pass once typing paused: ranges and fold levels of the whole 10,000 lines.
void BM_BlockPassAfterEdit(benchmark::State& state)
{
    TSyntMemo memo;
    Load(memo, PythonText(10000));
    SetSyntaxAnalyzer(memo, &Python());
    auto* client = dynamic_cast<TSyntAnalyzerClient*>(memo.lexer());
    client->UpdateParserResults();
    const long pos = memo.SendScintilla(SB::SCI_GETLINEENDPOSITION, 5003L);
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            memo.SendScintilla(SB::SCI_INSERTTEXT, pos, "x");
        else
            memo.SendScintilla(SB::SCI_DELETERANGE, static_cast<unsigned long>(pos), 1L);
        insert = !insert;
        client->UpdateParserResults();
    }
}
BENCHMARK(BM_BlockPassAfterEdit)->Unit(benchmark::kMillisecond);

// A 10 MB file given a fresh Python lexer each round; only attaching it and `work` are timed.
template <typename TWork> void OnFreshLexer(benchmark::State& state, TWork work)
{
    const QByteArray text = PythonText(0, 10 * 1024 * 1024);
    TSyntMemo memo;
    Load(memo, text);
    for (auto _ : state) {
        state.PauseTiming();
        SetSyntaxAnalyzer(memo, nullptr);
        state.ResumeTiming();
        SetSyntaxAnalyzer(memo, &Python());
        work(memo);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["MB"] = static_cast<double>(text.size()) / (1024 * 1024);
}

void BM_StyleWholeFile(benchmark::State& state)
{
    OnFreshLexer(state, [](TSyntMemo& memo) { memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L); });
}
BENCHMARK(BM_StyleWholeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// Tokens, ranges and fold levels of the whole 10 MB file, as after opening it.
void BM_ParseWholeFile(benchmark::State& state)
{
    OnFreshLexer(state, [](TSyntMemo& memo) {
        dynamic_cast<TSyntAnalyzerClient*>(memo.lexer())->UpdateParserResults();
    });
}
BENCHMARK(BM_ParseWholeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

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
