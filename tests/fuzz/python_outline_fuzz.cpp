// Any bytes as Python source, decoded as UTF-8 and as Latin-1 (which reaches every code from 0 to
// 255, NUL included): the outline is built without a crash or a hang, holds at most one parse
// error, and its scopes, token stamps and position look-ups stay consistent.
#include "CodeCompletion/PythonParser.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Aborts instead of using assert, so a broken rule ends the run in builds with NDEBUG too.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Walks the tree depth first and adds each scope to scopes before its children; Outline later
// tests pointers against that list.
void CheckScope(const TPythonNameSpace* scope, const TModuleNameSpace* module, int depth,
                std::vector<const TPythonNameSpace*>& scopes)
{
    // The module enters at depth 0, so a scope at depth 102 passes and one at 103 aborts, which
    // also bounds this recursion.
    Check(depth <= 102);
    scopes.push_back(scope);
    Check(ModuleOf(const_cast<TPythonNameSpace*>(scope)) == module);
    for (const TPythonEntity* entry : scope->Names().Entries()) {
        Check(entry->Kind >= etnDummy && entry->Kind <= etsClass);
        // The order of the kinds matters: from etsMethod up an entry is itself a scope, and the
        // cast below relies on that.
        if (entry->Kind >= etsMethod) {
            const auto* sub = static_cast<const TPythonNameSpace*>(entry);
            Check(sub->Parent == scope);
            CheckScope(sub, module, depth + 1, scopes);
        }
    }
}

void Outline(const QString& text)
{
    TPythonParser parser;
    parser.SetKeepTokens(true);
    parser.GenerateNameSpace(text, QStringLiteral("/fuzz/input.py"));
    std::unique_ptr<TModuleNameSpace> module(parser.ResultNameSpace());
    Check(module != nullptr);
    Check(module->ErrorList().Count() <= 1);

    const std::unique_ptr<TTokenList> kept = parser.TakeTokens();
    Check(kept != nullptr);
    const TTokenList& tokens = *kept;
    Check(tokens.Count() >= 1);
    Check(tokens[tokens.Count() - 1]->Kind == tokEOF);
    // Non-empty token text must point into the buffer of text itself, not into a copy.
    const QChar* begin = text.constData();
    const QChar* end = begin + text.size();
    for (int i = 0; i < tokens.Count(); ++i) {
        const TToken& t = *tokens[i];
        if (i > 0)
            Check(t.LineNo >= tokens[i - 1]->LineNo);
        if (!t.ValStr.isEmpty())
            Check(t.ValStr.data() >= begin && t.ValStr.data() + t.ValStr.size() <= end);
    }

    std::vector<const TPythonNameSpace*> scopes;
    CheckScope(module.get(), module.get(), 0, scopes);
    // Compares addresses only, so a stale pointer is caught without being dereferenced. Null
    // passes and stands for no scope.
    const auto known = [&](const TPythonNameSpace* s) {
        if (!s)
            return true;
        for (const TPythonNameSpace* scope : scopes) {
            if (scope == s)
                return true;
        }
        return false;
    };
    for (int i = 0; i < tokens.Count(); ++i)
        Check(known(tokens[i]->ptrNameSpace));

    const int lastLine = tokens[tokens.Count() - 1]->LineNo;
    // Goes one line past the last token to probe beyond the end, and stops at 200 to bound the
    // cost of long inputs. The columns tried are 1, 5 and 9.
    for (int line = 1; line <= lastLine + 1 && line <= 200; ++line) {
        Check(known(module->GetNameSpacebyXY_Simple(line)));
        for (int column = 1; column <= 9; column += 4)
            Check(known(module->GetNameSpacebyXY(column, line)));
    }
    for (const TPythonNameSpace* scope : scopes) {
        auto* s = const_cast<TPythonNameSpace*>(scope);
        // Names may hold other kinds of entries, so this is only an upper bound, while sub-scopes
        // must split exactly into methods and classes.
        Check(s->AttributeList().size() + s->ImportList().size() <= s->Names().Count());
        Check(s->MethodList().size() + s->ClassList().size() ==
              static_cast<qsizetype>(s->SubNamespaces().Count()));
    }

    TPythonLexer lexer;
    std::unique_ptr<TTokenList> full(lexer.LexFull(text));
    Check(full->Count() >= 1 && (*full)[full->Count() - 1]->Kind == tokEOF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<qsizetype>(size);
    // Malformed UTF-8 turns into replacement characters here; the Latin-1 pass keeps one character
    // per byte.
    Outline(QString::fromUtf8(bytes, length));
    Outline(QString::fromLatin1(bytes, length));
    return 0;
}
