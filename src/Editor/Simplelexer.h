#pragma once

#include "Platform/Exception.h"

#include <QString>

#include <array>

// Raised, with an empty message, when Next reaches the end of the text; again on every later Next.
class ESimpleLexerFinished : public Exception
{
public:
    ESimpleLexerFinished();
};

// Splits any text into crude tokens (words, numbers, single punctuation characters, runs of white
// space, line ends) with their line and column, whatever the language. Feed a text, then call
// Next until it raises ESimpleLexerFinished; after each Next the Get... accessors describe the
// token just scanned.
class TSimpleLexer
{
public:
    TSimpleLexer();

    // Starts again at line 1, column 1. The lexer keeps its own (shared) copy of the text.
    void Feed(const QString& S);
    void Next();

    QString GetToken() const;
    // Line and column (both from 1) of the current token. A line end reports the line and column
    // that follow it.
    int GetLineNo() const { return FLineNo; }
    int GetOffset() const { return fOffset; }

    // A double-quoted string (no escapes) is one token.
    bool UseSimpleStrings() const { return fUseSimpleStrings; }
    void SetUseSimpleStrings(bool Value) { fUseSimpleStrings = Value; }
    // White space produces no token.
    bool IgnoreSpaces() const { return fIgnoreSpaces; }
    void SetIgnoreSpaces(bool Value) { fIgnoreSpaces = Value; }

private:
    using TProc = void (TSimpleLexer::*)();

    void MakeMethodTables();
    void SpaceProc();
    void LineEndProc();
    void SymbolProc();
    void StringProc();
    void NumberProc();
    void WordProc();
    void UnknownProc();

    int FLineNo = 1;
    int Run = 0;
    int fOffset = 1;
    int fRunOffset = 0;
    int fTokenPos = 0;
    // Line ends inside the last string token: the string keeps the line it starts on, the tokens
    // after it get the later line.
    int fPendingLines = 0;
    QString fSource;
    const QChar* pSource = nullptr;
    std::array<TProc, 256> fProcTable{};
    bool fUseSimpleStrings = false;
    bool fIgnoreSpaces = false;
    int fLen = 0;
};
