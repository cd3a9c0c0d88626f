/*
 * Builds the language definitions and shared styles that the editors draw on. The constructor
 * fills one syntax manager with the Python lexer and a row of wrappers around QScintilla lexers.
 * Each wrapper comes from one helper, which also attaches the block rules the editor asks for by
 * name. The lexers of the Python console and the output window are made beside the manager and
 * never added to it, so a lookup by extension can't return them. A global pointer names the first
 * live instance and is cleared when that instance dies.
 */
#include "Editor/uCoreEditorDataModule.h"

#include "Editor/uLexerDefinitions.h"
#include "Platform/SyntEdit/SyntBuiltinAnalyzer.h"

#include <Qsci/qscilexerbash.h>
#include <Qsci/qscilexerbatch.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerd.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerxml.h>

TCoreEditorDataModule* CoreEditorDataModule = nullptr;

namespace {

using TBuiltin = TSyntBuiltinAnalyzer;

// The block rules the editor looks up by name: the current block, found as the innermost fold
// range whose header line matches, and the bracket pairs, which the editor matches itself.
void AddNamedRules(TSyntAnalyzer& analyzer, const char* currentBlock, const char* header)
{
    // A null name leaves the language with the bracket rule alone. The header pattern is read only
    // when a name is given, so the two go together.
    if (currentBlock) {
        auto rule = std::make_unique<TSyntBlockRule>(QString::fromLatin1(currentBlock), bkNone);
        rule->HeaderPattern = QRegularExpression(QString::fromLatin1(header));
        rule->DynHighlight = dhRangeNoBound;
        rule->HighlightPos = cpRange;
        rule->Highlight = true;
        analyzer.BlockRules.push_back(std::move(rule));
    }
    auto parens = std::make_unique<TSyntBlockRule>(QStringLiteral("Matching parens begin"), bkNone);
    parens->DynHighlight = dhBound;
    parens->HighlightPos = cpRange;
    parens->Highlight = true;
    analyzer.BlockRules.push_back(std::move(parens));
}

// The extensions come as one string split at each single space: "htm html" gives two entries,
// while a doubled space would add an empty one.
std::unique_ptr<TSyntAnalyzer> Builtin(const char* name, const char* extensions,
                                       TBuiltin::TFactory factory, std::set<int> identifiers,
                                       const char* currentBlock = nullptr,
                                       const char* header = nullptr)
{
    auto analyzer = std::make_unique<TBuiltin>(QString::fromLatin1(name),
                                               QString::fromLatin1(extensions).split(u' '),
                                               std::move(factory), std::move(identifiers));
    AddNamedRules(*analyzer, currentBlock, header);
    return analyzer;
}

// A line that opens a function body: a name and "(" without a ";" after it, not a statement.
const char* const kCFunctionHeader =
    "^(?!\\s*(?:if|for|while|switch|catch|else|do|return)\\b)\\s*[\\w:~<>*&,\\s]*\\w\\s*\\([^;]*$";

} // namespace

TCoreEditorDataModule::TCoreEditorDataModule(QObject* parent)
    : QObject(parent), SyntaxManager1(std::make_unique<TSyntaxManager>()),
      PythonShellLexer(CreatePythonShellLexer()), OutputLexer(CreateOutputLexer())
{
    setObjectName(QStringLiteral("CoreEditorDataModule"));
    // The program makes one at start-up; it is the one the global names.
    if (!CoreEditorDataModule)
        CoreEditorDataModule = this;
    // The order of these calls is the order in which extensions are tried, so if two languages
    // claimed the same extension, the one added earlier would win.
    TSyntaxManager& m = *SyntaxManager1;
    m.Add(CreatePythonLexer());
    m.Add(Builtin("Style sheets", "css", TBuiltin::FactoryOf<QsciLexerCSS>(),
                  {QsciLexerCSS::Tag, QsciLexerCSS::CSS1Property, QsciLexerCSS::CSS2Property,
                   QsciLexerCSS::CSS3Property, QsciLexerCSS::UnknownProperty},
                  "Style begin", "\\{"));
    // The header word may stand anywhere in the line: "var f = function() {" opens a block, an
    // arrow function does not.
    m.Add(Builtin("JavaScript", "js", TBuiltin::FactoryOf<QsciLexerJavaScript>(),
                  {QsciLexerCPP::Identifier}, "function start", "\\bfunction\\b"));
    m.Add(Builtin("HTML", "htm html", TBuiltin::FactoryOf<QsciLexerHTML>(),
                  {QsciLexerHTML::JavaScriptWord}));
    // With this pattern "int main() {" counts as a header. "foo(1);" fails on the ";" after the
    // bracket, and "return f(x)" is turned away by the leading list of statement words.
    m.Add(Builtin("C++", "c cpp cxx h hpp", TBuiltin::FactoryOf<QsciLexerCPP>(),
                  {QsciLexerCPP::Identifier}, "function begin", kCFunctionHeader));
    m.Add(Builtin("D", "d", TBuiltin::FactoryOf<QsciLexerD>(), {QsciLexerD::Identifier},
                  "function begin", kCFunctionHeader));
    m.Add(Builtin("XML documents", "xml xsl xslt mmpa mmpr sti bdsproj xsd",
                  TBuiltin::FactoryOf<QsciLexerXML>(), {}));
    m.Add(Builtin("Batch files", "bat cmd", TBuiltin::FactoryOf<QsciLexerBatch>(), {}));
    m.Add(Builtin("Bash", "sh bsh", TBuiltin::FactoryOf<QsciLexerBash>(),
                  {QsciLexerBash::Identifier}));
    m.Add(Builtin("Pascal", "pas inc dpr dpk", TBuiltin::FactoryOf<QsciLexerPascal>(),
                  {QsciLexerPascal::Identifier}));
    // The HTML lexer also lexes the <?php sections of a page.
    m.Add(Builtin("PHP", "php", TBuiltin::FactoryOf<QsciLexerHTML>(),
                  {QsciLexerHTML::PHPDefault, QsciLexerHTML::PHPVariable}));

    // The font colour stays clNone, so the style brings only the red wavy line.
    TSyntUserStyle error;
    error.Name = QStringLiteral("error");
    error.Format.DisplayName = error.Name;
    error.Format.FontColor = clNone;
    error.WavyBottomColor = clRed;
    stylesForMiscStuff.push_back(error);
}

TCoreEditorDataModule::~TCoreEditorDataModule()
{
    // A second instance never took the global, so its end must not clear the pointer to the first.
    if (CoreEditorDataModule == this)
        CoreEditorDataModule = nullptr;
}
