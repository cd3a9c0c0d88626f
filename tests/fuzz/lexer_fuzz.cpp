// Any bytes through the rule engine's Python, console and output lexers, line by line with the
// state carried over: every token lies inside its line, after the one before, is not empty,
// and every line ends in a state the lexer knows.
#include "Editor/uLexerDefinitions.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const std::vector<std::unique_ptr<TSyntRuleAnalyzer>>& Analyzers()
{
    static const auto analyzers = [] {
        std::vector<std::unique_ptr<TSyntRuleAnalyzer>> list;
        list.push_back(CreatePythonLexer());
        list.push_back(CreatePythonShellLexer());
        list.push_back(CreateOutputLexer());
        return list;
    }();
    return analyzers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);
    std::vector<TSyntToken> tokens;
    for (const auto& analyzer : Analyzers()) {
        int state = 0;
        int start = 0;
        while (start < length || (start == 0 && length == 0)) {
            // Lines end as Scintilla ends them: CR LF, LF or a lone CR.
            int eol = start;
            while (eol < length && text[eol] != '\n' && text[eol] != '\r')
                ++eol;
            int next = eol;
            if (next < length)
                next += (text[next] == '\r' && next + 1 < length && text[next + 1] == '\n') ? 2 : 1;
            const TSyntLine line{text + start, next - start, eol - start};
            state = analyzer->TokenizeLine(line, state, tokens);
            if (state < 0 || state > 2)
                std::abort();
            int previousEnd = 0;
            for (const TSyntToken& token : tokens) {
                if (token.Length <= 0 || token.Start < previousEnd ||
                    token.Start + token.Length > line.Length)
                    std::abort();
                previousEnd = token.Start + token.Length;
            }
            if (next == start)
                break;
            start = next;
        }
    }
    return 0;
}
