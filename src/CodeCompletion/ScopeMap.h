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
        const quint32 outside = aToken.nBrackets == 0 ? 1 : 0;
        const quint32 answer = fLastIndex << 1 | outside;
        if (fHasOpen) {
            // The token before answers up to this one's column too.
            fOpen.Right = std::max(fOpen.Right, start);
            // A run answers for the union of its tokens' columns, which stays one interval: the
            // first run that covers a column then holds the first token that does. Besides the
            // scope, a token's answer differs only in lying outside brackets, read at column 1,
            // and for the first token of a line and the end token (the answers past the end of
            // a line and of the text): those start their own run.
            if (fOpen.Line == aToken.LineNo && fOpen.Answer >> 1 == fLastIndex &&
                fOpen.Start <= start &&
                ((fOpen.Answer & 1) == outside || (start > 1 && aToken.Kind != tokEOF))) {
                fOpen.Right = std::max(fOpen.Right, end);
                return;
            }
            Close();
        }
        fOpen = TRun{aToken.LineNo, start, end, answer};
        fHasOpen = true;
    }
    void Finish();
    // From the scopes the parser stamped on the tokens.
    void Build(const TTokenList& aTokens);

    bool IsEmpty() const { return fRunCount == 0 && !fHasOpen; }
    TAnswer At(int aLine, int aColumn) const;
    int RunCount() const { return fRunCount; }

private:
    // A big module makes a run or so per line, so runs are kept as a stream of a few bytes
    // each: a header with the step from the line of the run before, whether the token lies
    // outside brackets and whether the scope changes; the new scope's index when it does; the
    // first column and the width, as variable-length numbers. A search starts at the last of
    // the checkpoints (one every kCheckpoint runs) before the line.
    struct TRun
    {
        qint32 Line;
        qint32 Start;
        // The columns from Start up to Right (excluded).
        qint32 Right;
        // The scope's index, shifted left once, and 1 when the token lies outside brackets.
        quint32 Answer;
    };
    struct TCheckpoint
    {
        quint32 Offset;
        // Of the run before the checkpoint's first run.
        qint32 Line;
        quint32 Answer;
    };
    class TReader;
    static constexpr int kCheckpoint = 64;

    void SetScope(TPythonNameSpace* aScope);
    void Close();
    void PutNumber(quint32 aValue);
    TAnswer AnswerOf(quint32 aAnswer, bool aFound) const;

    std::vector<quint8> fBytes;
    std::vector<TCheckpoint> fCheckpoints;
    int fRunCount = 0;
    // Index 0 is the null scope.
    std::vector<TPythonNameSpace*> fScopes{nullptr};

    // While building.
    TPythonNameSpace* fLastScope = nullptr;
    quint32 fLastIndex = 0;
    TRun fOpen{};
    // The run written last.
    qint32 fLastLine = 0;
    quint32 fLastAnswer = 0;
    bool fHasOpen = false;
    QHash<TPythonNameSpace*, quint32> fIndexOf;
};
