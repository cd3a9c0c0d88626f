#pragma once
// The lexer definitions of the rule engine: Python, the Python console and the output window.
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"

#include <memory>

// Token types of the Python definitions.
enum : int
{
    pttComment = 1,
    pttIdentifier = 2,
    pttSymbol = 3,
    pttString = 4,
    pttTripleStringOrInteger = 5,
    pttLineBreak = 9,
    pttKeyword = 10
};

// The output window's traceback links.
constexpr int ottTraceback = 1;

std::unique_ptr<TSyntRuleAnalyzer> CreatePythonLexer();
std::unique_ptr<TSyntRuleAnalyzer> CreatePythonShellLexer();
std::unique_ptr<TSyntRuleAnalyzer> CreateOutputLexer();

// The indentation check of "End of block": a line indented no deeper than a block's header
// closes that block; blank and comment lines close nothing. Tabs go to the next multiple of 8.
void PythonEndOfBlockCheck(TSyntBlockCheckArgs& args);

// The names of the Python definitions' keyword and builtins rules.
const QStringList& PythonKeywords();
const QStringList& PythonImportKeywords();
const QStringList& PythonBuiltins();
