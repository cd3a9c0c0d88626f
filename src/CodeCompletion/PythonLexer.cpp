/*
 * Turns Python source text into a TTokenList. SetText points the scanner at the UTF-16 buffer;
 * Next looks up the character at Run and calls the handler that moves Run past one token and sets
 * fTokenID. LexNoJunk and LexFull call Next until tkNull and store the tokens they keep, with
 * line, column and bracket depth. The NUL behind the text is what stops the scanning loops, so a
 * handler can look one character ahead without a length test. Stored texts are views into that
 * buffer, which the list keeps alive by holding the same string.
 */
#include "CodeCompletion/PythonLexer.h"
#include "Platform/Exception.h"
#include "Platform/uInternalLog.h"

#include <QChar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <string_view>
#include <type_traits>

namespace {

// A word of at most eight ASCII letters packed into one integer, a byte a letter.
constexpr quint64 Packed(std::u16string_view word)
{
    // The first letter goes into the lowest byte: "if" gives 0x69 | 0x66 << 8 = 0x6669. The eighth
    // letter is shifted by 56, so a ninth would need a shift by 64, which a quint64 does not
    // allow.
    quint64 v = 0;
    for (size_t i = 0; i < word.size(); ++i)
        v |= static_cast<quint64>(word[i]) << (8 * i);
    return v;
}

// A word is a keyword only when it matches one of these exactly.
constexpr std::u16string_view kKeywords[] = {
    u"and",    u"assert", u"break",  u"class",   u"continue", u"def",   u"del",    u"elif",
    u"else",   u"except", u"exec",   u"finally", u"for",      u"from",  u"global", u"if",
    u"import", u"in",     u"is",     u"lambda",  u"len",      u"not",   u"or",     u"pass",
    u"print",  u"raise",  u"return", u"try",     u"while",    u"yield",
};
// The longest keyword is "continue". Eight is also the most that Packed can hold, so a longer
// keyword would need another way of comparing, not just a larger number here.
constexpr int kMaxKeywordLength = 8;
// The three-letter words fill the most places, seven of eight. A ninth word of one length would
// run past the row, which the compiler rejects because the table is a constant expression.
constexpr int kMaxKeywordsOfALength = 8;

// The keywords packed, by length; unused places hold 0, which no word packs to. Most words
// are told apart by their length and first letter alone, without packing them.
struct TKeywordTable
{
    // One bit for each letter, bit 0 for 'a'. At length 2 the bits for 'i' (8) and 'o' (14) are
    // set, so "at" is turned down without packing it.
    quint32 FirstLetters[kMaxKeywordLength + 1] = {};
    quint64 Words[kMaxKeywordLength + 1][kMaxKeywordsOfALength] = {};
};

constexpr TKeywordTable MakeKeywordTable()
{
    TKeywordTable t;
    for (const std::u16string_view word : kKeywords) {
        quint64* slot = t.Words[word.size()];
        // The words of one length fill their row from the left without gaps; IsKeyword relies on
        // this when it stops at the first 0.
        while (*slot != 0)
            ++slot;
        *slot = Packed(word);
        t.FirstLetters[word.size()] |= 1u << (word[0] - 'a');
    }
    return t;
}
constexpr TKeywordTable kKeywordTable = MakeKeywordTable();

constexpr bool IsAsciiIdentChar(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The table replaces a chain of range tests by one load. It has 128 entries, so a character must
// be known to be below 0x80 before it is used as an index.
constexpr std::array<bool, 128> MakeAsciiIdentTable()
{
    std::array<bool, 128> table{};
    for (char16_t c = 0; c < 128; ++c)
        table[c] = IsAsciiIdentChar(c);
    return table;
}
constexpr std::array<bool, 128> kAsciiIdentChar = MakeAsciiIdentTable();

// A letter of any script, or anything above Latin-1, belongs to an identifier.
bool IsWideIdentChar(char16_t c)
{
    // This takes in both halves of a surrogate pair, so a letter outside the basic plane is not
    // cut in two. Punctuation above Latin-1 is taken as well.
    if (c > 0xFF)
        return true;
    if (c < 0x80)
        return IsAsciiIdentChar(c);
    // From 0x80 to 0xFF only letters count: é continues an identifier, × ends it.
    return QChar(c).isLetter();
}

// Skips the characters up to the first NUL, CR, LF, a or b, eight at a time while at least eight
// are left before end; the caller's own loop takes over from where this stops. Comments and
// long strings are most of a module's text.
Q_ALWAYS_INLINE const char16_t* SkipPlain(const char16_t* p, const char16_t* end, char16_t a,
                                          char16_t b)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16('\r');
    const __m128i lf = _mm_set1_epi16('\n');
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
    const __m128i nul = _mm_setzero_si128();
    // A load reads eight characters at once, so it is made only when that many remain before end.
    // A shorter rest is left to the caller.
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)),
                                      _mm_cmpeq_epi16(v, nul)));
        // The mask has two bits for each character, because it is made per byte. A hit on the
        // character at index 3 sets bits 6 and 7; six trailing zeros halved give 3 again.
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0)
            return p + std::countr_zero(mask) / 2;
        p += 8;
    }
#else
    // Without SSE2 nothing is skipped and p comes back unchanged. Callers must therefore still
    // test the character at the returned place themselves.
    Q_UNUSED(end);
    Q_UNUSED(a);
    Q_UNUSED(b);
#endif
    return p;
}

} // namespace

// One handler per character code, chosen by a switch over this table.
enum TCharHandler : quint8
{
    chNull,
    chSpace,
    chLF,
    chCR,
    chComment,
    chString,
    chPoint,
    chNumber,
    chLower,
    chGreater,
    chSymbol,
    chUnknown,
    chIdent
};

namespace {

// An exception ends a scan quietly for the user; its reason still goes to the output.
void ReportStop(quint32 aLineNo, const std::exception& e)
{
    WriteInternal(QStringLiteral("The Python lexer stopped at line %1: %2")
                      .arg(aLineNo)
                      .arg(QString::fromUtf8(e.what())));
}

std::array<quint8, 256> MakeProcTable()
{
    // The order of the tests matters: NUL, LF and CR must be taken out before the test for c <= 32
    // makes blanks of the other control characters. '_' and the ASCII letters match no test and
    // keep chIdent. '@', '$' and '?' become chUnknown, whose tokens neither LexNoJunk nor LexFull
    // stores.
    std::array<quint8, 256> table{};
    const std::string_view symbols("!%&()*+,-/:;=[\\]^`{|}~");
    for (int c = 0; c < 256; ++c) {
        quint8 proc = chIdent;
        if (c == 0)
            proc = chNull;
        else if (c == 10)
            proc = chLF;
        else if (c == 13)
            proc = chCR;
        else if (c <= 32)
            proc = chSpace;
        else if (c == '#')
            proc = chComment;
        else if (c == '"' || c == '\'')
            proc = chString;
        else if (c == '.')
            proc = chPoint;
        else if (c >= '0' && c <= '9')
            proc = chNumber;
        else if (c == '<')
            proc = chLower;
        else if (c == '>')
            proc = chGreater;
        else if (symbols.find(static_cast<char>(c)) != std::string_view::npos)
            proc = chSymbol;
        else if (c == '$' || c == '?' || c == '@' || c >= 127)
            proc = QChar(static_cast<char16_t>(c)).isLetter() ? chIdent : chUnknown;
        table[c] = proc;
    }
    return table;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TTokenList

TTokenList::TTokenList() = default;

TTokenList::~TTokenList()
{
    Clear();
}

// Called when fNext has reached fBlockEnd, which also holds for an empty list, where both are
// null. The block is worked out from FCount and not from the number of blocks.
void TTokenList::NewBlock()
{
    // Blocks are given back as raw memory without running destructors, so a member of TToken that
    // owns something would leak. The assertion keeps such a member out.
    static_assert(std::is_trivially_destructible_v<TToken>);
    // After deletions the block may exist already.
    const unsigned shifted = static_cast<unsigned>(FCount) + (1u << fFirstShift);
    // With fFirstShift at 8, a count of 0 gives 256, nine bits wide, so block 0; a count of 256
    // gives 512, ten bits wide, so block 1 with room for 512 tokens. At uses the same sum and must
    // change together with this one.
    const size_t block = static_cast<size_t>(std::bit_width(shifted) - 1 - fFirstShift);
    const size_t size = size_t(1) << (block + fFirstShift);
    if (block == fBlocks.size())
        fBlocks.emplace_back(static_cast<TToken*>(::operator new(size * sizeof(TToken))));
    fNext = fBlocks[block].get();
    if (block == 0) {
        fFirst = fNext;
        fFirstSize = static_cast<unsigned>(size);
    }
    fBlockEnd = fNext + size;
}

void TTokenList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= FCount)
        RaiseListIndexError(AIndex);
    // Tokens are copied down one place, so the cost grows with the number of tokens behind AIndex.
    // A PToken kept from before the call and pointing at or behind AIndex now shows the token that
    // followed.
    for (int i = AIndex; i + 1 < FCount; ++i)
        *At(i) = *At(i + 1);
    --FCount;
    // The freed slot is the next one handed out.
    fNext = At(FCount);
    // The free slot may lie in an earlier block than before: with fFirstShift at 8, going from 256
    // tokens to 255 leads from block 1 back to block 0. The end must match the block of fNext, or
    // Add would write past it.
    const unsigned shifted = static_cast<unsigned>(FCount) + (1u << fFirstShift);
    const int block = std::bit_width(shifted) - 1 - fFirstShift;
    fBlockEnd = fBlocks[block].get() + (size_t(1) << (block + fFirstShift));
    FLastToken = FCount > 0 ? At(FCount - 1) : nullptr;
}

void TTokenList::Reserve(int aCount)
{
    // The shift is fixed once a block exists, because At derives the block of an index from it. A
    // count of 1000 is ten bits wide and gives a first block of 1024 tokens; the limits are 256
    // and 1048576.
    if (fBlocks.empty())
        fFirstShift = std::clamp(
            static_cast<int>(std::bit_width(static_cast<unsigned>(std::max(aCount, 1)))), 8, 20);
}

// fText and fFirstShift stay as they are. fFirstSize must go to 0 with the blocks, because At
// trusts it to decide whether fFirst can be used.
void TTokenList::Clear()
{
    fBlocks.clear();
    fNext = nullptr;
    fBlockEnd = nullptr;
    fFirst = nullptr;
    fFirstSize = 0;
    FCount = 0;
    FLastToken = nullptr;
}

PToken TTokenList::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FCount)
        RaiseListIndexError(AIndex);
    return At(AIndex);
}

// The search includes AStartInd itself, so to go on after a match the caller passes its index plus
// one. A negative start counts as 0, and -1 means that nothing was found.
int TTokenList::FindNext(TTokenKind ATokKind, int AStartInd) const
{
    for (int i = std::max(AStartInd, 0); i < FCount; ++i) {
        if (At(i)->Kind == ATokKind)
            return i;
    }
    return -1;
}

// Also includes AStartInd; a start behind the last token is moved back to it, which makes an empty
// list return -1.
int TTokenList::FindPrev(TTokenKind ATokKind, int AStartInd) const
{
    for (int i = std::min(AStartInd, FCount - 1); i >= 0; --i) {
        if (At(i)->Kind == ATokKind)
            return i;
    }
    return -1;
}

int TTokenList::GetFirstTokenOfLine(int Line) const
{
    // Line numbers never decrease along the list.
    int low = 0;
    int high = FCount;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (At(mid)->LineNo < Line)
            low = mid + 1;
        else
            high = mid;
    }
    return low == FCount ? -1 : low;
}

bool TTokenList::GetTokenAtXY(int aLine, int aColumn, int& ResultIndex) const
{
    if (aLine < 1)
        aLine = 1;
    int i = GetFirstTokenOfLine(aLine);
    // The line lies behind the last token. The index is then the last token's, or -1 for an empty
    // list, and the result says that nothing was hit.
    if (i < 0) {
        ResultIndex = Count() - 1;
        return false;
    }
    for (; i < Count() && At(i)->LineNo == aLine; ++i) {
        const TToken& t = *At(i);
        const int start = t.OffSet;
        const int end = start + static_cast<int>(t.ValStr.size());
        if (start <= aColumn && aColumn < end) {
            ResultIndex = i;
            return true;
        }
        // A column in the gap between two tokens belongs to the one on its left. With "a" at
        // column 1 and "b" at column 5, columns 2 to 4 give "a".
        if (i + 1 < Count() && aColumn >= end && aColumn < At(i + 1)->OffSet) {
            ResultIndex = i;
            return true;
        }
    }
    // Here i is the first token behind the line, or the first one of a later line when this line
    // has no tokens.
    ResultIndex = std::min(i, Count() - 1);
    return false;
}

// ---------------------------------------------------------------------------------------------
// TPythonLexer

TPythonLexer::TPythonLexer()
{
    // Built once for all lexers; reading it needs no lock.
    static const std::array<quint8, 256> table = MakeProcTable();
    fProcTable = table.data();
}

void TPythonLexer::SetText(const QString& Source)
{
    fSource = Source;
    // The views in the tokens and the handlers' pointers refer to the buffer of fSource, not to
    // that of Source, and stay valid only while that buffer is alive.
    fOrigin = reinterpret_cast<const char16_t*>(fSource.utf16());
    Run = 0;
    fRange = rsUnKnown;
    fLineNo = 1;
    // Columns count from 1: the first character has Run 0, and 0 + 2 - 1 = 1. The arithmetic is
    // modulo 65536, so this wrapped start value and line starts far into a long text still give
    // the right column as long as the column itself fits.
    fRun_Offset = static_cast<quint16>(-2);
}

Q_ALWAYS_INLINE void TPythonLexer::Next()
{
    fTokenPos = Run;
    fOffset = static_cast<quint16>(Run - fRun_Offset - 1);
    const char16_t c = fOrigin[Run];
    // The table has 256 entries, so characters above 0xFF must not reach the switch. The
    // identifier length of 0 tells WideIdentProc that no ASCII part was read before.
    if (c > 0xFF) {
        fToIdent = fOrigin + Run;
        fIdentLen = 0;
        WideIdentProc();
        return;
    }
    switch (fProcTable[c]) {
    case chNull:
        NullProc();
        break;
    case chSpace:
        SpaceProc();
        break;
    case chLF:
        LFProc();
        break;
    case chCR:
        CRProc();
        break;
    case chComment:
        CommentProc();
        break;
    case chString:
        StringProc();
        break;
    case chPoint:
        PointProc();
        break;
    case chNumber:
        NumberProc();
        break;
    case chLower:
        LowerProc();
        break;
    case chGreater:
        GreaterProc();
        break;
    case chSymbol:
        SymbolProc();
        break;
    case chUnknown:
        UnknownProc();
        break;
    default:
        IdentProc();
        break;
    }
}

// +1 for an opening bracket, -1 for a closing one (".)" included), else 0.
Q_ALWAYS_INLINE int TPythonLexer::BracketChange() const
{
    const char16_t c = fOrigin[fTokenPos];
    if (Run - fTokenPos == 1) {
        if (c == '(' || c == '[' || c == '{')
            return 1;
        if (c == ')' || c == ']' || c == '}')
            return -1;
        return 0;
    }
    // PointProc joins ".)" into one token: the brackets of f(...) come as "(", ".." and ".)".
    // Without this case the depth would stay one too high from there on.
    return (c == '.' && fOrigin[fTokenPos + 1] == ')') ? -1 : 0;
}

Q_ALWAYS_INLINE QStringView TPythonLexer::TokenText() const
{
    return QStringView(fOrigin + fTokenPos, Run - fTokenPos);
}

Q_ALWAYS_INLINE void TPythonLexer::LineEnd(int width)
{
    Run += width;
    ++fLineNo;
    // Run already stands on the first character of the new line. For a line starting at position
    // 100 this stores 98, and a token at position 104 gets column 104 - 98 - 1 = 5.
    fRun_Offset = static_cast<quint16>(Run - 2);
}

Q_ALWAYS_INLINE void TPythonLexer::NullProc()
{
    // Run stays on the NUL, so another Next at the end of the text gives tkNull again. A NUL
    // inside the text ends the scan in the same way.
    fTokenID = tkNull;
}

Q_ALWAYS_INLINE void TPythonLexer::SpaceProc()
{
    // Codes from 1 to 32 other than LF and CR count as blank, tabs and form feeds included. Line
    // ends are left for their own tokens.
    fTokenID = tkSpace;
    const char16_t* p = fOrigin + Run;
    for (;;) {
        const char16_t c = *++p;
        if (c == 0 || c == 10 || c == 13 || c > 32)
            break;
    }
    Run = static_cast<qint32>(p - fOrigin);
}

Q_ALWAYS_INLINE void TPythonLexer::LFProc()
{
    fTokenID = tkReturn;
    LineEnd(1);
}

Q_ALWAYS_INLINE void TPythonLexer::CRProc()
{
    fTokenID = tkReturn;
    // CR followed by LF is one line end; counting both would put the following lines one number
    // too high.
    LineEnd(fOrigin[Run + 1] == '\n' ? 2 : 1);
}

Q_ALWAYS_INLINE void TPythonLexer::CommentProc()
{
    fTokenID = tkComment;
    // A comment has no stop character beyond the line ends and NUL, so LF fills both free places.
    // The line end is not taken: the tokReturn after the comment must still come.
    const char16_t* p = SkipPlain(fOrigin + Run + 1, fOrigin + fSource.size(), u'\n', u'\n');
    for (;; ++p) {
        const char16_t c = *p;
        if (c <= 13 && (c == 0 || c == 10 || c == 13))
            break;
    }
    Run = static_cast<qint32>(p - fOrigin);
}

// A string is scanned to its end in one step, across line ends, counting the lines it holds.
void TPythonLexer::StringProc()
{
    fTokenID = tkString;
    // Kept apart because LineEnd changes fLineNo and fRun_Offset inside a long string. The Lex
    // methods take the token's line and column from here.
    fStringPos = QPoint(fOffset, static_cast<int>(fLineNo));
    const char16_t quote = fOrigin[Run];
    if (fOrigin[Run + 1] == quote && fOrigin[Run + 2] == quote) {
        fRange = quote == '\'' ? rsMultilineString : rsMultilineString2;
        Run += 3;
        const char16_t* const end = fOrigin + fSource.size();
        for (;;) {
            // Most characters are none of NUL, CR, LF, quotes and backslash (all below 93).
            const char16_t* p = SkipPlain(fOrigin + Run, end, quote, u'\\');
            char16_t c = *p;
            while (c > '\\' || (c != quote && c != '\\' && c != '\r' && c != '\n' && c != 0))
                c = *++p;
            Run = static_cast<qint32>(p - fOrigin);
            if (c == 0)
                break;
            // An escaped quote or backslash is passed as a pair, so \""" does not close the string
            // at its first quote. Before any other character only the backslash is passed; a line
            // end behind it is then met in the next round and counted.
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
    const char16_t* p = fOrigin + Run + 1;
    for (;;) {
        const char16_t c = *p;
        // A string left open on its line stops before the line end, which becomes a token of its
        // own, so the damage stays on one line.
        if (c == 0 || c == '\r' || c == '\n')
            break;
        if (c == '\\') {
            const char16_t n = p[1];
            if (n == quote || n == '\\') {
                p += 2;
            } else if (n == '\r' || n == '\n') {
                // A backslash at the line end continues the string on the next line.
                fStringStarter = quote;
                fRange = rsMultilineString3;
                Run = static_cast<qint32>(p + 1 - fOrigin);
                // p[1] is the line end, so p[2] is looked at to take CR LF as one. p must be set
                // again from Run, which LineEnd has moved.
                LineEnd(n == '\r' && p[2] == '\n' ? 2 : 1);
                p = fOrigin + Run;
            } else {
                ++p;
            }
        } else if (c == quote) {
            ++p;
            break;
        } else {
            ++p;
        }
    }
    Run = static_cast<qint32>(p - fOrigin);
    fRange = rsUnKnown;
}

Q_ALWAYS_INLINE void TPythonLexer::PointProc()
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
            // Reading stops at the first character that is no hex digit; a final L or l is taken
            // along as the last character.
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
            // Two points after a number are left for PointProc, so "1..real" gives "1", ".." and
            // "real". A sign after an exponent is not taken either: 1e-5 comes as "1e", "-" and
            // "5".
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

Q_ALWAYS_INLINE void TPythonLexer::LowerProc()
{
    fTokenID = tkSymbol;
    const char16_t n = fOrigin[Run + 1];
    Run += (n == '=' || n == '>') ? 2 : 1;
}

Q_ALWAYS_INLINE void TPythonLexer::GreaterProc()
{
    fTokenID = tkSymbol;
    Run += fOrigin[Run + 1] == '=' ? 2 : 1;
}

Q_ALWAYS_INLINE void TPythonLexer::SymbolProc()
{
    fTokenID = tkSymbol;
    const char16_t c = fOrigin[Run];
    // "==" must be one token, because the parser takes a lone "=" for an assignment. "->" comes as
    // "-" and ">", and "**" as two tokens; the parser's header code counts on both.
    Run += ((c == '+' || c == '-' || c == '=') && fOrigin[Run + 1] == '=') ? 2 : 1;
}

Q_ALWAYS_INLINE void TPythonLexer::UnknownProc()
{
    fTokenID = tkUnknown;
    ++Run;
}

namespace {

// The word is all ASCII.
Q_ALWAYS_INLINE bool IsKeyword(const char16_t* word, qint32 length)
{
    if (length < 2 || length > kMaxKeywordLength)
        return false;
    // The subtraction is unsigned, so digits, capitals and '_' wrap to large values and fail the
    // one test against 26.
    const unsigned letter = static_cast<unsigned>(word[0]) - 'a';
    if (letter >= 26 || (kKeywordTable.FirstLetters[length] & (1u << letter)) == 0)
        return false;
    quint64 packed = 0;
    for (int i = 0; i < length; ++i)
        packed |= static_cast<quint64>(word[i]) << (8 * i);
    // The words of a row come first and zeros after them, so the first 0 ends the search. A full
    // row simply ends with the loop.
    for (const quint64 keyword : kKeywordTable.Words[length]) {
        if (keyword == packed)
            return true;
        if (keyword == 0)
            return false;
    }
    return false;
}

// Closes every token list: past the last line, at the depth the text left its brackets.
void AddEndToken(TTokenList& list, qint32 line, quint16 depth)
{
    PToken eof = list.Add();
    eof->Kind = tokEOF;
    eof->LineNo = line;
    eof->OffSet = 0;
    // A depth other than 0 tells the parser that a bracket was left open; PastEnd uses it to find
    // which one.
    eof->nBrackets = depth;
}

} // namespace

// The identifier scanned is all ASCII.
Q_ALWAYS_INLINE bool TPythonLexer::IdentIsKeyword() const
{
    return IsKeyword(fToIdent, fIdentLen);
}

// The scanning loops keep the position in a local: stored to the member each character, it
// costs a third of the loop. Inlined for ASCII words, nearly all of them.
Q_ALWAYS_INLINE void TPythonLexer::IdentProc()
{
    const char16_t* const start = fOrigin + Run;
    const char16_t* p = start;
    // The comparison must come first, as it keeps the index inside the 128 entries. NUL is no
    // identifier character, so the loop stops at the end of the text.
    while (*p < 0x80 && kAsciiIdentChar[*p])
        ++p;
    // In "naïve" the loop stops on ï with two characters read, and WideIdentProc goes on from
    // there.
    if (*p >= 0x80) {
        fToIdent = start;
        fIdentLen = static_cast<qint32>(p - start);
        WideIdentProc();
        return;
    }
    Run = static_cast<qint32>(p - fOrigin);
    fTokenID = IsKeyword(start, static_cast<qint32>(p - start)) ? tkKey : tkIdentifier;
}

// The ASCII part has been read: fIdentLen characters from fToIdent.
void TPythonLexer::WideIdentProc()
{
    const char16_t* const asciiEnd = fToIdent + fIdentLen;
    const char16_t* p = asciiEnd;
    // Past a non-ASCII letter, digits belong to the identifier too (naïve2).
    while (*p != 0 && IsWideIdentChar(*p))
        ++p;
    if (p == fToIdent)
        ++p; // a lone character above Latin-1 that is no letter
    Run = static_cast<qint32>(p - fOrigin);
    // The end is unchanged when the character above ASCII did not belong to the word: "if" right
    // before × is still a keyword.
    fTokenID = (p == asciiEnd && IdentIsKeyword()) ? tkKey : tkIdentifier;
}

// ---------------------------------------------------------------------------------------------
// LexNoJunk / LexFull

TTokenList* TPythonLexer::LexNoJunk(const QString& Source)
{
    auto* list = new TTokenList;
    SetText(Source);
    // fSource and not Source, because the views point into the buffer that fSource holds. The
    // caller owns the returned list.
    list->SetText(fSource);
    // Python averages six to eight characters a token, and few modules fall below four: one
    // block nearly always, which also costs less memory than a second, twice as large.
    list->Reserve(static_cast<int>(std::min<qsizetype>(fSource.size() / 4, 1 << 20)));

    quint16 depth = 0;
    int recordedWidth = 0;
    bool lastWasBackslash = false;
    const auto append = [&](TTokenKind kind, QStringView text, qint32 line, quint16 offset) {
        return list->Append(kind, text, line, offset, depth);
    };

    try {
        Next();
        while (fTokenID != tkNull) {
            bool step = true;
            bool backslash = false;
            switch (fTokenID) {
            case tkKey:
            case tkIdentifier:
            case tkNumber:
                // The cast relies on both enums giving these kinds the same ordinals.
                append(static_cast<TTokenKind>(fTokenID), TokenText(), static_cast<qint32>(fLineNo),
                       fOffset);
                break;
            case tkString:
                append(tokString, TokenText(), fStringPos.y(),
                       static_cast<quint16>(fStringPos.x()));
                break;
            case tkSymbol: {
                // The depth changes before the token is stored, so an opener carries the depth it
                // opens and a closer the depth it returns to: in f(a) the depths are 0, 1, 1, 0.
                // The parser finds matching brackets by this rule.
                depth += BracketChange();
                append(tokSymbol, TokenText(), static_cast<qint32>(fLineNo), fOffset);
                // Only SymbolProc takes a backslash, and always alone.
                backslash = fOrigin[fTokenPos] == '\\';
                break;
            }
            case tkReturn: {
                // A backslash right before the line end joins the next line to this statement.
                const bool continued = lastWasBackslash;
                // The token that starts the line may span lines (a string): keep its line.
                const auto line = static_cast<qint32>(fLineNo);
                // LineEnd has already counted the line, so a tokReturn carries the number of the
                // line it starts, with column 1, and not the line it ends.
                append(tokReturn, QStringView(), line, 1);
                step = false;
                // The indentation of a line inside brackets or after a backslash means nothing to
                // Python, so no tokNewIndent is made and the width last recorded stays.
                if (depth != 0 || continued) {
                    Next();
                    break;
                }
                // The indentation is measured while it is scanned, as Python's tokenizer does:
                // a tab reaches the next multiple of 8, a form feed starts the width again.
                int width = 0;
                bool tab = false;
                bool blank = false;
                const char16_t first = fOrigin[Run];
                if (first != 0 && first != 10 && first != 13 && first <= 32) {
                    fTokenPos = Run;
                    fOffset = static_cast<quint16>(Run - fRun_Offset - 1);
                    fTokenID = tkSpace;
                    const char16_t* p = fOrigin + Run;
                    for (;; ++p) {
                        const char16_t c = *p;
                        if (c == ' ') {
                            width += 1;
                            blank = true;
                        } else if (c == '\t') {
                            // Setting the low three bits and adding one reaches the next tab stop:
                            // width 3 becomes 8, and width 8 becomes 16.
                            width = (width | 7) + 1;
                            tab = true;
                        } else if (c == '\f') {
                            width = 0;
                        } else if (c == 0 || c == 10 || c == 13 || c > 32) {
                            break;
                        }
                    }
                    Run = static_cast<qint32>(p - fOrigin);
                } else {
                    Next();
                }
                if (fTokenID == tkNull)
                    break;
                if (fTokenID == tkSpace) {
                    if (tab && blank && OnWarning)
                        OnWarning(line);
                    if (width != recordedWidth) {
                        PToken t = append(tokNewIndent, QStringView(), line, 0);
                        t->ValInt = static_cast<quint16>(width);
                    }
                    // The width is recorded only when a statement follows. A line of blanks or a
                    // comment leaves recordedWidth as it was, so it cannot open or close a scope
                    // in the parser.
                    Next();
                    if (fTokenID == tkReturn || fTokenID == tkComment || fTokenID == tkNull)
                        list->Delete(list->Count() - 1);
                    else
                        recordedWidth = width;
                } else if (fTokenID != tkReturn && fTokenID != tkComment) {
                    // Unlike an indented line, a line at the margin gets its tokNewIndent even
                    // when the width before was 0 already.
                    PToken t = append(tokNewIndent, QStringView(), line, 0);
                    t->ValInt = 0;
                    recordedWidth = 0;
                }
                break;
            }
            default:
                break;
            }
            if (step) {
                lastWasBackslash = backslash;
                // Blanks between tokens are dropped anyway: skip them without a token.
                if (fOrigin[Run] == ' ') {
                    const char16_t* p = fOrigin + Run;
                    do
                        ++p;
                    while (*p == ' ');
                    Run = static_cast<qint32>(p - fOrigin);
                    // A backslash followed by a blank is not right before the line end and joins
                    // nothing. A tab goes through SpaceProc as a token and clears the flag in its
                    // own round.
                    lastWasBackslash = false;
                }
                Next();
            } else {
                lastWasBackslash = false;
            }
        }
    } catch (const std::exception& e) {
        // The tokens gathered so far stay usable.
        ReportStop(fLineNo, e);
    }
    AddEndToken(*list, static_cast<qint32>(fLineNo + 1), depth);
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
                depth += BracketChange();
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
            // tokNothing is left for blanks and unknown characters, which are not stored.
            if (kind != tokNothing) {
                PToken t = list->Add();
                t->Kind = kind;
                // The token scanned is the line end itself; an empty view keeps CR and LF out of
                // the texts, as in LexNoJunk.
                t->ValStr = kind == tokReturn ? QStringView() : TokenText();
                t->LineNo = line;
                t->OffSet = offset;
                t->nBrackets = depth;
            }
            Next();
        }
    } catch (const std::exception& e) {
        // The tokens gathered so far stay usable.
        ReportStop(fLineNo, e);
    }
    AddEndToken(*list, static_cast<qint32>(fLineNo + 1), depth);
    return list;
}
