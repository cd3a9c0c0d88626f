#pragma once

#include <QPoint>
#include <QString>
#include <QStringView>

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

    PToken Add();
    void Delete(int AIndex);
    void Clear();
    int FindNext(TTokenKind ATokKind, int AStartInd) const;
    int FindPrev(TTokenKind ATokKind, int AStartInd) const;
    int GetFirstTokenOfLine(int Line) const;
    bool GetTokenAtXY(int aLine, int aColumn, int& ResultIndex) const;

    int Count() const { return static_cast<int>(FList.size()); }
    PToken operator[](int AIndex) const { return Items(AIndex); }
    PToken Items(int AIndex) const;
    PToken LastToken() const { return FLastToken; }

    // The text the tokens' ValStr views point into.
    const QString& Text() const { return fText; }
    void SetText(const QString& aText) { fText = aText; }
    void Reserve(int aCount);

private:
    // Tokens live in fixed-size blocks so that a token never moves while the list grows.
    static constexpr int kBlockSize = 1024;
    std::vector<PToken> FList;
    std::vector<std::unique_ptr<TToken[]>> fBlocks;
    int fUsedInBlock = kBlockSize;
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

    using TProc = void (TPythonLexer::*)();

private:
    void SetText(const QString& Source);
    void Next();
    QStringView TokenText() const;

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
    void StringEndProc();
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
    const TProc* fProcTable = nullptr;
    // True when the last line end was preceded by a backslash: the next line continues.
    bool fContinued = false;
    QString fSource;
};
