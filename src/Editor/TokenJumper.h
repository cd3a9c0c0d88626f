#pragma once

#include "Editor/Simplelexer.h"

#include <QString>

#include <vector>

class TceBaseCoreEditorControl;

// Jumps between occurrences of the token under the caret, over the crude tokens of the
// table-driven lexer. The token list is rebuilt from the whole text after any change.
class TTokenJumper
{
public:
    struct TToken
    {
        QString Text;
        int Line;
        int Column;
    };

    explicit TTokenJumper(TceBaseCoreEditorControl& aMemo);

    void SetNeedLexing() { fNeedLexing = true; }
    const std::vector<TToken>& Tokens();

    void JumpNextToken();
    void JumpPrevToken();

private:
    void Rebuild();
    // Index of the token under the caret, or -1.
    int TokenAtCaret();

    TceBaseCoreEditorControl& fMemo;
    TSimpleLexer fLexer;
    bool fNeedLexing = true;
    std::vector<TToken> fTokens;
};
