/*
 * Moves the caret to the next or previous token with the same text as the one under it. Both jumps
 * start from TokenAtCaret, which gets the list through Tokens; that lexes the whole text again if
 * SetNeedLexing was called since the last build. Whoever changes the text must therefore call
 * SetNeedLexing, or the jumps use old positions.
 */
#include "Editor/TokenJumper.h"

#include "Editor/CoreEditorAdapter.h"

namespace {

// Trim as the component does: everything up to the space character counts as blank.
bool IsBlank(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x20)
            return false;
    }
    return true;
}

} // namespace

TTokenJumper::TTokenJumper(TceBaseCoreEditorControl& aMemo) : fMemo(aMemo) {}

const std::vector<TTokenJumper::TToken>& TTokenJumper::Tokens()
{
    if (fNeedLexing)
        Rebuild();
    return fTokens;
}

void TTokenJumper::Rebuild()
{
    fTokens.clear();
    fLexer.Feed(fMemo.AllText());
    try {
        // The loop's way out is the lexer's ESimpleLexerFinished, thrown at the end of the text.
        for (;;) {
            fLexer.Next();
            fTokens.push_back({fLexer.GetToken(), fLexer.GetLineNo(), fLexer.GetOffset()});
        }
    } catch (const ESimpleLexerFinished&) {
    }
    fNeedLexing = false;
}

int TTokenJumper::TokenAtCaret()
{
    const auto& tokens = Tokens();
    const int x = fMemo.CaretX();
    const int y = fMemo.CaretY();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const TToken& token = tokens[i];
        // Relies on the tokens being in line order.
        if (token.Line > y)
            break;
        // A token of 3 characters at column 5 is hit from columns 5 to 7, not from 8.
        if (token.Line == y && x >= token.Column && !IsBlank(token.Text) &&
            x < token.Column + token.Text.size())
            return static_cast<int>(i);
    }
    return -1;
}

void TTokenJumper::JumpNextToken()
{
    const int match = TokenAtCaret();
    if (match < 0)
        return;
    // fTokens is current here, since TokenAtCaret has just gone through Tokens. The search stops
    // at the end of the text without wrapping.
    for (size_t i = static_cast<size_t>(match) + 1; i < fTokens.size(); ++i) {
        if (fTokens[i].Text == fTokens[static_cast<size_t>(match)].Text) {
            fMemo.GotoXY(fTokens[i].Column, fTokens[i].Line, false);
            return;
        }
    }
}

void TTokenJumper::JumpPrevToken()
{
    const int match = TokenAtCaret();
    for (int i = match - 1; match >= 0 && i >= 0; --i) {
        if (fTokens[static_cast<size_t>(i)].Text == fTokens[static_cast<size_t>(match)].Text) {
            fMemo.GotoXY(fTokens[static_cast<size_t>(i)].Column,
                         fTokens[static_cast<size_t>(i)].Line, false);
            return;
        }
    }
}
