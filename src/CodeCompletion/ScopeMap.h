#pragma once

#include "CodeCompletion/PythonLexer.h"

#include <QHash>
#include <QtGlobal>

#include <algorithm>
#include <vector>

class TPythonNameSpace;

// The scope at each position of a parsed module, kept once its tokens are gone. It answers as a
// search of the token list would (TTokenList::GetTokenAtXY, then the token's scope), from runs of
// tokens of one line and one scope: a run answers for every column its tokens and the gaps after
// them cover.
class TScopeMap
{
public:
    struct TAnswer
    {
        // Null for a token the parser never reached.
        TPythonNameSpace* Scope = nullptr;
        // The token found lies outside brackets.
        bool OutsideBrackets = false;
        // A token covers the column (its text or the gap after it); else the answer is the first
        // token of a later line, or the last token.
        bool Found = false;
    };

    // Built while parsing: every token in list order with the scope it was read in, then Finish.
    void Reserve(int aLines);
    Q_ALWAYS_INLINE void Add(const TToken& aToken, TPythonNameSpace* aScope)
    {
        if (aScope != fLastScope)
            SetScope(aScope);
        const qint32 start = aToken.OffSet;
        const qint32 end = start + static_cast<qint32>(aToken.ValStr.size());
        const quint16 outside = aToken.nBrackets == 0 ? 1 : 0;
        if (!fRuns.empty()) {
            TRun& run = fRuns.back();
            // The token before answers up to this one's column too.
            run.Right = std::max(run.Right, start);
            // A run answers for the union of its tokens' columns, which stays one interval: the
            // first run that covers a column then holds the first token that does. Besides the
            // scope, a token's answer differs only in lying outside brackets, read at column 1,
            // and for the first token of a line and the end token (the answers past the end of
            // a line and of the text): those start their own run.
            if (run.Line == aToken.LineNo && run.Scope == fLastIndex && run.Start <= start &&
                (run.OutsideBrackets == outside || (start > 1 && aToken.Kind != tokEOF))) {
                run.Right = std::max(run.Right, end);
                return;
            }
        }
        fRuns.push_back(TRun{aToken.LineNo, end, static_cast<quint16>(start), outside, fLastIndex});
    }
    void Finish();
    // From the scopes the parser stamped on the tokens.
    void Build(const TTokenList& aTokens);

    bool IsEmpty() const { return fRuns.empty(); }
    TAnswer At(int aLine, int aColumn) const;
    int RunCount() const { return static_cast<int>(fRuns.size()); }

private:
    struct TRun
    {
        qint32 Line;
        // The columns from Start up to Right (excluded).
        qint32 Right;
        quint16 Start;
        quint16 OutsideBrackets;
        quint32 Scope;
    };

    void SetScope(TPythonNameSpace* aScope);
    TAnswer AnswerOf(const TRun& aRun, bool aFound) const;

    std::vector<TRun> fRuns;
    // Index 0 is the null scope.
    std::vector<TPythonNameSpace*> fScopes{nullptr};

    // While building.
    TPythonNameSpace* fLastScope = nullptr;
    quint32 fLastIndex = 0;
    QHash<TPythonNameSpace*, quint32> fIndexOf;
};
