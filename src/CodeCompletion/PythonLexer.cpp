#include "CodeCompletion/PythonLexer.h"
#include "Platform/Exception.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

namespace {

// Letters score 1-26 whatever their case, the underscore 31, everything else 0.
constexpr std::array<quint8, 256> MakeHashTable()
{
    std::array<quint8, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c) {
        table[c] = static_cast<quint8>(c - 'a' + 1);
        table[c - 'a' + 'A'] = static_cast<quint8>(c - 'a' + 1);
    }
    table['_'] = 31;
    return table;
}
constexpr std::array<quint8, 256> kHashTable = MakeHashTable();

constexpr int kKeywordSlots = 102;

// Each slot holds at most two keywords; a word is a keyword only when it matches one exactly.
struct TKeywordSlot
{
    const char16_t* First = nullptr;
    const char16_t* Second = nullptr;
};

constexpr std::array<TKeywordSlot, kKeywordSlots> MakeKeywordTable()
{
    std::array<TKeywordSlot, kKeywordSlots> t{};
    t[15] = {u"def", u"if"};
    t[19] = {u"and", nullptr};
    t[21] = {u"del", nullptr};
    t[23] = {u"in", nullptr};
    t[28] = {u"is", nullptr};
    t[31] = {u"len", nullptr};
    t[32] = {u"elif", nullptr};
    t[33] = {u"lambda", u"or"};
    t[37] = {u"break", u"exec"};
    t[39] = {u"for", nullptr};
    t[41] = {u"else", nullptr};
    t[49] = {u"global", u"not"};
    t[52] = {u"raise", u"from"};
    t[54] = {u"class", nullptr};
    t[55] = {u"pass", u"yield"};
    t[57] = {u"while", nullptr};
    t[63] = {u"try", nullptr};
    t[73] = {u"except", nullptr};
    t[77] = {u"print", nullptr};
    t[79] = {u"finally", nullptr};
    t[82] = {u"assert", nullptr};
    t[91] = {u"import", nullptr};
    t[96] = {u"return", nullptr};
    t[101] = {u"continue", nullptr};
    return t;
}
constexpr std::array<TKeywordSlot, kKeywordSlots> kIdentFuncTable = MakeKeywordTable();

bool SameWord(const char16_t* keyword, const char16_t* text, int length)
{
    if (!keyword)
        return false;
    int i = 0;
    for (; i < length; ++i) {
        if (keyword[i] != text[i])
            return false;
    }
    return keyword[i] == 0;
}

constexpr bool IsAsciiIdentChar(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A letter of any script, or anything above Latin-1, belongs to an identifier.
bool IsWideIdentChar(char16_t c)
{
    if (c > 0xFF)
        return true;
    if (c < 0x80)
        return IsAsciiIdentChar(c);
    return QChar(c).isLetter();
}

using TProc = TPythonLexer::TProc;

} // namespace

// The handler table is the same for every lexer, so it is built once; reading it needs no lock.
namespace PythonLexerTables {
std::array<TProc, 256> MakeProcTable(TProc nullProc, TProc spaceProc, TProc lfProc, TProc crProc,
                                     TProc commentProc, TProc stringProc, TProc pointProc,
                                     TProc numberProc, TProc lowerProc, TProc greaterProc,
                                     TProc symbolProc, TProc unknownProc, TProc identProc)
{
    std::array<TProc, 256> table{};
    for (int c = 0; c < 256; ++c) {
        TProc proc = identProc;
        if (c == 0)
            proc = nullProc;
        else if (c == 10)
            proc = lfProc;
        else if (c == 13)
            proc = crProc;
        else if (c <= 32)
            proc = spaceProc;
        else if (c == '#')
            proc = commentProc;
        else if (c == '"' || c == '\'')
            proc = stringProc;
        else if (c == '.')
            proc = pointProc;
        else if (c >= '0' && c <= '9')
            proc = numberProc;
        else if (c == '<')
            proc = lowerProc;
        else if (c == '>')
            proc = greaterProc;
        else if (std::string_view("!%&()*+,-/:;=[\\]^`{|}~").find(static_cast<char>(c)) !=
                 std::string_view::npos)
            proc = symbolProc;
        else if (c == '$' || c == '?' || c == '@' || c >= 127)
            proc = QChar(static_cast<char16_t>(c)).isLetter() ? identProc : unknownProc;
        table[c] = proc;
    }
    return table;
}
} // namespace PythonLexerTables

// ---------------------------------------------------------------------------------------------
// TTokenList

TTokenList::TTokenList() = default;

TTokenList::~TTokenList()
{
    Clear();
}

PToken TTokenList::Add()
{
    if (fUsedInBlock == kBlockSize) {
        fBlocks.push_back(std::make_unique<TToken[]>(kBlockSize));
        fUsedInBlock = 0;
    }
    PToken token = &fBlocks.back()[fUsedInBlock++];
    FList.push_back(token);
    FLastToken = token;
    return token;
}

void TTokenList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseListIndexError(AIndex);
    PToken token = FList[AIndex];
    *token = TToken();
    // The newest token's slot can be handed out again; others stay unused until Clear.
    if (!fBlocks.empty() && fUsedInBlock > 0 && token == &fBlocks.back()[fUsedInBlock - 1])
        --fUsedInBlock;
    FList.erase(FList.begin() + AIndex);
    if (token == FLastToken)
        FLastToken = FList.empty() ? nullptr : FList.back();
}

void TTokenList::Clear()
{
    FList.clear();
    fBlocks.clear();
    fUsedInBlock = kBlockSize;
    FLastToken = nullptr;
}

void TTokenList::Reserve(int aCount)
{
    FList.reserve(static_cast<size_t>(std::max(aCount, 0)));
}

PToken TTokenList::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseListIndexError(AIndex);
    return FList[AIndex];
}

int TTokenList::FindNext(TTokenKind ATokKind, int AStartInd) const
{
    for (int i = std::max(AStartInd, 0); i < Count(); ++i) {
        if (FList[i]->Kind == ATokKind)
            return i;
    }
    return -1;
}

int TTokenList::FindPrev(TTokenKind ATokKind, int AStartInd) const
{
    for (int i = std::min(AStartInd, Count() - 1); i >= 0; --i) {
        if (FList[i]->Kind == ATokKind)
            return i;
    }
    return -1;
}

int TTokenList::GetFirstTokenOfLine(int Line) const
{
    // Line numbers never decrease along the list.
    const auto it = std::lower_bound(FList.begin(), FList.end(), Line,
                                     [](PToken t, int line) { return t->LineNo < line; });
    return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

bool TTokenList::GetTokenAtXY(int aLine, int aColumn, int& ResultIndex) const
{
    if (aLine < 1)
        aLine = 1;
    int i = GetFirstTokenOfLine(aLine);
    if (i < 0) {
        ResultIndex = Count() - 1;
        return false;
    }
    for (; i < Count() && FList[i]->LineNo == aLine; ++i) {
        const TToken& t = *FList[i];
        const int start = t.OffSet;
        const int end = start + static_cast<int>(t.ValStr.size());
        if (start <= aColumn && aColumn < end) {
            ResultIndex = i;
            return true;
        }
        if (i + 1 < Count() && aColumn >= end && aColumn < FList[i + 1]->OffSet) {
            ResultIndex = i;
            return true;
        }
    }
    ResultIndex = std::min(i, Count() - 1);
    return false;
}

// ---------------------------------------------------------------------------------------------
// TPythonLexer

TPythonLexer::TPythonLexer()
{
    static const std::array<TProc, 256> table = PythonLexerTables::MakeProcTable(
        &TPythonLexer::NullProc, &TPythonLexer::SpaceProc, &TPythonLexer::LFProc,
        &TPythonLexer::CRProc, &TPythonLexer::CommentProc, &TPythonLexer::StringProc,
        &TPythonLexer::PointProc, &TPythonLexer::NumberProc, &TPythonLexer::LowerProc,
        &TPythonLexer::GreaterProc, &TPythonLexer::SymbolProc, &TPythonLexer::UnknownProc,
        &TPythonLexer::IdentProc);
    fProcTable = table.data();
}

void TPythonLexer::SetText(const QString& Source)
{
    fSource = Source;
    fOrigin = reinterpret_cast<const char16_t*>(fSource.utf16());
    Run = 0;
    fRange = rsUnKnown;
    fLineNo = 1;
    fRun_Offset = static_cast<quint16>(-2);
}

void TPythonLexer::Next()
{
    fTokenPos = Run;
    fOffset = static_cast<quint16>(Run - fRun_Offset - 1);
    const char16_t c = fOrigin[Run];
    if (c > 0xFF)
        IdentProc();
    else
        (this->*fProcTable[c])();
}

QStringView TPythonLexer::TokenText() const
{
    return QStringView(fOrigin + fTokenPos, Run - fTokenPos);
}

void TPythonLexer::LineEnd(int width)
{
    Run += width;
    ++fLineNo;
    fRun_Offset = static_cast<quint16>(Run - 2);
}

void TPythonLexer::NullProc()
{
    fTokenID = tkNull;
}

void TPythonLexer::SpaceProc()
{
    fTokenID = tkSpace;
    for (;;) {
        const char16_t c = fOrigin[++Run];
        if (c == 0 || c == 10 || c == 13 || c > 32)
            break;
    }
}

void TPythonLexer::LFProc()
{
    fTokenID = tkReturn;
    LineEnd(1);
}

void TPythonLexer::CRProc()
{
    fTokenID = tkReturn;
    LineEnd(fOrigin[Run + 1] == '\n' ? 2 : 1);
}

void TPythonLexer::CommentProc()
{
    fTokenID = tkComment;
    for (;;) {
        const char16_t c = fOrigin[++Run];
        if (c == 0 || c == 10 || c == 13)
            break;
    }
}

// A string is scanned to its end in one step, across line ends, counting the lines it holds.
void TPythonLexer::StringProc()
{
    fTokenID = tkString;
    fStringPos = QPoint(fOffset, static_cast<int>(fLineNo));
    const char16_t quote = fOrigin[Run];
    if (fOrigin[Run + 1] == quote && fOrigin[Run + 2] == quote) {
        fRange = quote == '\'' ? rsMultilineString : rsMultilineString2;
        Run += 3;
        for (;;) {
            const char16_t c = fOrigin[Run];
            if (c == 0)
                break;
            if (c == '\\') {
                const char16_t n = fOrigin[Run + 1];
                Run += (n == quote || n == '\\') ? 2 : 1;
            } else if (c == quote && fOrigin[Run + 1] == quote && fOrigin[Run + 2] == quote) {
                Run += 3;
                break;
            } else if (c == '\r') {
                LineEnd(fOrigin[Run + 1] == '\n' ? 2 : 1);
            } else if (c == '\n') {
                LineEnd(1);
            } else {
                ++Run;
            }
        }
        fRange = rsUnKnown;
        return;
    }
    ++Run;
    for (;;) {
        const char16_t c = fOrigin[Run];
        if (c == 0 || c == '\r' || c == '\n')
            break;
        if (c == '\\') {
            const char16_t n = fOrigin[Run + 1];
            if (n == quote || n == '\\') {
                Run += 2;
            } else if (n == '\r' || n == '\n') {
                // A backslash at the line end continues the string on the next line.
                fStringStarter = quote;
                fRange = rsMultilineString3;
                ++Run;
                LineEnd(n == '\r' && fOrigin[Run + 1] == '\n' ? 2 : 1);
            } else {
                ++Run;
            }
        } else if (c == quote) {
            ++Run;
            break;
        } else {
            ++Run;
        }
    }
    fRange = rsUnKnown;
}

void TPythonLexer::PointProc()
{
    fTokenID = tkSymbol;
    const char16_t n = fOrigin[Run + 1];
    Run += (n == '.' || n == ')') ? 2 : 1;
}

void TPythonLexer::NumberProc()
{
    fTokenID = tkNumber;
    if (fOrigin[Run] == '0' && (fOrigin[Run + 1] == 'x' || fOrigin[Run + 1] == 'X')) {
        Run += 2;
        for (;;) {
            const char16_t c = fOrigin[Run];
            if (c == 'L' || c == 'l') {
                ++Run;
                break;
            }
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
                break;
            ++Run;
        }
        return;
    }
    ++Run;
    for (;;) {
        const char16_t c = fOrigin[Run];
        if (c == '.') {
            if (fOrigin[Run + 1] == '.')
                break;
            ++Run;
        } else if ((c >= '0' && c <= '9') || c == 'E' || c == 'e') {
            ++Run;
        } else if (c == 'L' || c == 'l') {
            ++Run;
            break;
        } else {
            break;
        }
    }
}

void TPythonLexer::LowerProc()
{
    fTokenID = tkSymbol;
    const char16_t n = fOrigin[Run + 1];
    Run += (n == '=' || n == '>') ? 2 : 1;
}

void TPythonLexer::GreaterProc()
{
    fTokenID = tkSymbol;
    Run += fOrigin[Run + 1] == '=' ? 2 : 1;
}

void TPythonLexer::SymbolProc()
{
    fTokenID = tkSymbol;
    const char16_t c = fOrigin[Run];
    Run += ((c == '+' || c == '-' || c == '=') && fOrigin[Run + 1] == '=') ? 2 : 1;
}

void TPythonLexer::UnknownProc()
{
    fTokenID = tkUnknown;
    ++Run;
}

bool TPythonLexer::IdentIsKeyword() const
{
    int hash = 0;
    for (int i = 0; i < fIdentLen; ++i)
        hash += kHashTable[fToIdent[i]];
    if (hash >= kKeywordSlots)
        return false;
    const TKeywordSlot& slot = kIdentFuncTable[hash];
    return SameWord(slot.First, fToIdent, fIdentLen) || SameWord(slot.Second, fToIdent, fIdentLen);
}

void TPythonLexer::IdentProc()
{
    fToIdent = fOrigin + Run;
    while (fOrigin[Run] < 0x80 && IsAsciiIdentChar(fOrigin[Run]))
        ++Run;
    fIdentLen = static_cast<qint32>(fOrigin + Run - fToIdent);
    const qint32 asciiEnd = Run;
    // Past a non-ASCII letter, digits belong to the identifier too (naïve2).
    while (fOrigin[Run] != 0 && IsWideIdentChar(fOrigin[Run]))
        ++Run;
    if (Run == fTokenPos)
        ++Run; // a lone character above Latin-1 that is no letter
    fTokenID = (Run == asciiEnd && fIdentLen > 0 && IdentIsKeyword()) ? tkKey : tkIdentifier;
}

// ---------------------------------------------------------------------------------------------
// LexNoJunk / LexFull

TTokenList* TPythonLexer::LexNoJunk(const QString& Source)
{
    auto* list = new TTokenList;
    SetText(Source);
    list->SetText(fSource);
    list->Reserve(static_cast<int>(std::min<qsizetype>(fSource.size() / 4 + 16, 1 << 24)));

    quint16 depth = 0;
    int recordedWidth = 0;
    bool lastWasBackslash = false;
    const auto append = [&](TTokenKind kind, QStringView text, qint32 line, quint16 offset) {
        PToken t = list->Add();
        t->Kind = kind;
        t->ValStr = text;
        t->LineNo = line;
        t->OffSet = offset;
        t->nBrackets = depth;
        return t;
    };

    try {
        Next();
        while (fTokenID != tkNull) {
            bool step = true;
            switch (fTokenID) {
            case tkKey:
            case tkIdentifier:
            case tkNumber:
                append(static_cast<TTokenKind>(fTokenID), TokenText(), static_cast<qint32>(fLineNo),
                       fOffset);
                break;
            case tkString:
                append(tokString, TokenText(), fStringPos.y(),
                       static_cast<quint16>(fStringPos.x()));
                break;
            case tkSymbol: {
                const QStringView text = TokenText();
                const char16_t c = text.front().unicode();
                if (text.size() == 1 && (c == '(' || c == '[' || c == '{'))
                    ++depth;
                else if ((text.size() == 1 && (c == ')' || c == ']' || c == '}')) || text == u".)")
                    --depth;
                append(tokSymbol, text, static_cast<qint32>(fLineNo), fOffset);
                break;
            }
            case tkReturn: {
                // A backslash right before the line end joins the next line to this statement.
                const bool continued = lastWasBackslash;
                append(tokReturn, QStringView(), static_cast<qint32>(fLineNo), 1);
                Next();
                step = false;
                if (fTokenID == tkNull || depth != 0 || continued)
                    break;
                if (fTokenID == tkSpace) {
                    const QStringView space = TokenText();
                    int width = 0;
                    bool tab = false;
                    bool blank = false;
                    for (const QChar ch : space) {
                        if (ch == u'\t') {
                            width += 8;
                            tab = true;
                        } else if (ch == u' ') {
                            width += 1;
                            blank = true;
                        }
                    }
                    if (tab && blank && OnWarning)
                        OnWarning(static_cast<int>(fLineNo));
                    if (width != recordedWidth) {
                        PToken t =
                            append(tokNewIndent, QStringView(), static_cast<qint32>(fLineNo), 0);
                        t->ValInt = static_cast<quint16>(width);
                    }
                    Next();
                    if (fTokenID == tkReturn || fTokenID == tkComment || fTokenID == tkNull)
                        list->Delete(list->Count() - 1);
                    else
                        recordedWidth = width;
                } else if (fTokenID != tkReturn && fTokenID != tkComment) {
                    PToken t = append(tokNewIndent, QStringView(), static_cast<qint32>(fLineNo), 0);
                    t->ValInt = 0;
                    recordedWidth = 0;
                }
                break;
            }
            default:
                break;
            }
            if (step) {
                lastWasBackslash =
                    fTokenID == tkSymbol && Run - fTokenPos == 1 && fOrigin[fTokenPos] == '\\';
                Next();
            } else {
                lastWasBackslash = false;
            }
        }
    } catch (const std::exception&) {
        // The tokens gathered so far stay usable.
    }
    PToken eof = list->Add();
    eof->Kind = tokEOF;
    eof->LineNo = static_cast<qint32>(fLineNo + 1);
    eof->OffSet = 0;
    eof->nBrackets = depth;
    return list;
}

TTokenList* TPythonLexer::LexFull(const QString& Source)
{
    auto* list = new TTokenList;
    SetText(Source);
    list->SetText(fSource);
    quint16 depth = 0;
    try {
        Next();
        while (fTokenID != tkNull) {
            TTokenKind kind = tokNothing;
            quint16 offset = fOffset;
            qint32 line = static_cast<qint32>(fLineNo);
            switch (fTokenID) {
            case tkKey:
            case tkIdentifier:
            case tkNumber:
                kind = static_cast<TTokenKind>(fTokenID);
                break;
            case tkString:
                kind = tokString;
                line = fStringPos.y();
                offset = static_cast<quint16>(fStringPos.x());
                break;
            case tkSymbol: {
                kind = tokSymbol;
                const QStringView text = TokenText();
                const char16_t c = text.front().unicode();
                if (text.size() == 1 && (c == '(' || c == '[' || c == '{'))
                    ++depth;
                else if ((text.size() == 1 && (c == ')' || c == ']' || c == '}')) || text == u".)")
                    --depth;
                break;
            }
            case tkReturn:
                kind = tokReturn;
                offset = 1;
                break;
            case tkComment:
                kind = tokComment;
                break;
            default:
                break;
            }
            if (kind != tokNothing) {
                PToken t = list->Add();
                t->Kind = kind;
                t->ValStr = kind == tokReturn ? QStringView() : TokenText();
                t->LineNo = line;
                t->OffSet = offset;
                t->nBrackets = depth;
            }
            Next();
        }
    } catch (const std::exception&) {
        // The tokens gathered so far stay usable.
    }
    PToken eof = list->Add();
    eof->Kind = tokEOF;
    eof->LineNo = static_cast<qint32>(fLineNo + 1);
    eof->OffSet = 0;
    eof->nBrackets = depth;
    return list;
}
