#pragma once

#include <QPoint>
#include <QString>
#include <QStringView>

#include <bit>
#include <functional>
#include <memory>
#include <vector>

class TPythonNameSpace;

// The raw kinds the scanner recognises.
enum TtkTokenKind
{
    tkKey,
    tkIdentifier,
    tkString,
    tkNumber,
    tkReturn,
    tkSymbol,
    tkNull,
    tkSpace,
    tkComment,
    tkUnknown
};

// The kinds stored in tokens; the first six share their ordinals with the raw kinds.
enum TTokenKind
{
    tokKeyword,
    tokIdentifier,
    tokString,
    tokNumber,
    tokReturn,
    tokSymbol,
    tokNewIndent,
    tokComment,
    tokEOF,
    tokNothing
};

enum TRangeState
{
    rsUnKnown,
    rsMultilineString,
    rsMultilineString2,
    rsMultilineString3,
    rsRawMultilineString,
    rsRawMultilineString2
};

// ValStr is a view into the text the owning list keeps alive: copy it (toString()) before
// keeping it past the list's lifetime.
struct TToken
{
    QStringView ValStr;
    quint16 ValInt = 0;
    TTokenKind Kind = tokNothing;
    qint32 LineNo = 0;
    quint16 OffSet = 0;
    quint16 nBrackets = 0;
    TPythonNameSpace* ptrNameSpace = nullptr;
};
using PToken = TToken*;

class TTokenList
{
public:
    TTokenList();
    ~TTokenList();
    TTokenList(const TTokenList&) = delete;
    TTokenList& operator=(const TTokenList&) = delete;

    PToken Add()
    {
        if (fNext == fBlockEnd)
            NewBlock();
        ++FCount;
        FLastToken = new (fNext++) TToken();
        return FLastToken;
    }
    void Delete(int AIndex);
    void Clear();
    int FindNext(TTokenKind ATokKind, int AStartInd) const;
    int FindPrev(TTokenKind ATokKind, int AStartInd) const;
    int GetFirstTokenOfLine(int Line) const;
    bool GetTokenAtXY(int aLine, int aColumn, int& ResultIndex) const;

    int Count() const { return FCount; }
    PToken operator[](int AIndex) const { return Items(AIndex); }
    PToken Items(int AIndex) const;
    // Without the range check, for callers that know the index is valid.
    PToken At(int AIndex) const
    {
        // Nearly every list fits its first block.
        if (static_cast<unsigned>(AIndex) < fFirstSize)
            return fFirst + AIndex;
        // Block b holds twice as many tokens as block b - 1, so the block of an index is a
        // bit count away.
        const unsigned shifted = static_cast<unsigned>(AIndex) + (1u << fFirstShift);
        const int block = std::bit_width(shifted) - 1 - fFirstShift;
        return fBlocks[block].get() + (shifted - (1u << (block + fFirstShift)));
    }
    PToken LastToken() const { return FLastToken; }

    // The text the tokens' ValStr views point into.
    const QString& Text() const { return fText; }
    void SetText(const QString& aText) { fText = aText; }
    // Sizes the first block of an empty list for about this many tokens.
    void Reserve(int aCount);

private:
    // The lexer fills tokens whole; the parser walks the first block directly.
    friend class TPythonLexer;
    friend class TPythonParser;

    PToken Append(TTokenKind aKind, QStringView aText, qint32 aLine, quint16 aOffset,
                  quint16 aBrackets)
    {
        if (fNext == fBlockEnd)
            NewBlock();
        ++FCount;
        FLastToken = new (fNext++) TToken{aText, 0, aKind, aLine, aOffset, aBrackets, nullptr};
        return FLastToken;
    }

    // Tokens live in blocks of doubling size, so that one never moves while the list grows.
    // The first block holds 1 << fFirstShift tokens.
    int fFirstShift = 8;
    struct TRawDelete
    {
        void operator()(TToken* p) const { ::operator delete(static_cast<void*>(p)); }
    };
    void NewBlock();

    // Raw storage: tokens are trivially destructible and built in place by Add.
    std::vector<std::unique_ptr<TToken, TRawDelete>> fBlocks;
    // Where the next token goes, and the end of the block that holds it.
    PToken fNext = nullptr;
    PToken fBlockEnd = nullptr;
    // The first block, for the fast path of At.
    PToken fFirst = nullptr;
    unsigned fFirstSize = 0;
    int FCount = 0;
    PToken FLastToken = nullptr;
    QString fText;
};

class TPythonLexer
{
public:
    TPythonLexer();
    TPythonLexer(const TPythonLexer&) = delete;
    TPythonLexer& operator=(const TPythonLexer&) = delete;

    // No spaces or comments; indentation changes and bracket depths; ends with tokEOF.
    TTokenList* LexNoJunk(const QString& Source);
    // Keeps comments, no indentation tokens; ends with tokEOF.
    TTokenList* LexFull(const QString& Source);

    // Called with the line number when one indentation mixes tabs and blanks.
    std::function<void(int line)> OnWarning;

private:
    void SetText(const QString& Source);
    void Next();
    QStringView TokenText() const;
    int BracketChange() const;

    void NullProc();
    void SpaceProc();
    void LFProc();
    void CRProc();
    void CommentProc();
    void StringProc();
    void PointProc();
    void NumberProc();
    void LowerProc();
    void GreaterProc();
    void SymbolProc();
    void UnknownProc();
    void IdentProc();
    void WideIdentProc();
    void LineEnd(int width);
    bool IdentIsKeyword() const;

    const char16_t* fOrigin = nullptr;
    qint32 Run = 0;
    qint32 fTokenPos = 0;
    TtkTokenKind fTokenID = tkNull;
    quint32 fLineNo = 1;
    quint16 fOffset = 0;
    quint16 fRun_Offset = static_cast<quint16>(-2);
    QPoint fStringPos;
    char16_t fStringStarter = 0;
    TRangeState fRange = rsUnKnown;
    qint32 fIdentLen = 0;
    const char16_t* fToIdent = nullptr;
    const quint8* fProcTable = nullptr;
    // True when the last line end was preceded by a backslash: the next line continues.
    bool fContinued = false;
    QString fSource;
};
