#include "CodeCompletion/ScopeMap.h"

void TScopeMap::Reserve(int aLines)
{
    // About a run a line, and one more where a scope starts or ends.
    const auto lines = static_cast<size_t>(std::max(aLines, 0));
    fRuns.reserve(lines + lines / 4 + 16);
}

void TScopeMap::SetScope(TPythonNameSpace* aScope)
{
    fLastScope = aScope;
    auto it = fIndexOf.constFind(aScope);
    if (it == fIndexOf.constEnd()) {
        if (!aScope) {
            fLastIndex = 0;
            return;
        }
        it = fIndexOf.insert(aScope, static_cast<quint32>(fScopes.size()));
        fScopes.push_back(aScope);
    }
    fLastIndex = *it;
}

void TScopeMap::Finish()
{
    fIndexOf = QHash<TPythonNameSpace*, quint32>();
    if (fRuns.capacity() - fRuns.size() > fRuns.size() / 8)
        fRuns.shrink_to_fit();
    fScopes.shrink_to_fit();
}

void TScopeMap::Build(const TTokenList& aTokens)
{
    const int count = aTokens.Count();
    Reserve(count > 0 ? aTokens.At(count - 1)->LineNo : 0);
    for (int i = 0; i < count; ++i)
        Add(*aTokens.At(i), aTokens.At(i)->ptrNameSpace);
    Finish();
}

TScopeMap::TAnswer TScopeMap::AnswerOf(const TRun& aRun, bool aFound) const
{
    return TAnswer{fScopes[aRun.Scope], aRun.OutsideBrackets != 0, aFound};
}

TScopeMap::TAnswer TScopeMap::At(int aLine, int aColumn) const
{
    if (fRuns.empty())
        return TAnswer{};
    aLine = std::max(aLine, 1);
    // Lines never decrease along the runs.
    auto it = std::lower_bound(fRuns.begin(), fRuns.end(), aLine,
                               [](const TRun& run, int line) { return run.Line < line; });
    for (; it != fRuns.end() && it->Line == aLine; ++it) {
        if (it->Start <= aColumn && aColumn < it->Right)
            return AnswerOf(*it, true);
    }
    return AnswerOf(it == fRuns.end() ? fRuns.back() : *it, false);
}
