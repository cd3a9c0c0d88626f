/*
 * Splits text into tokens by dispatching on the first character of each one. Feed resets the
 * position; each Next then records where the token starts and runs a handler, from a 256-entry
 * table or WordProc directly, which moves Run past the token. GetToken cuts out the text between
 * those two positions. The end of the text is signalled by an exception.
 */
#include "Editor/Simplelexer.h"

#include <climits>

namespace {

// Digits are not word characters, so x1 gives the tokens x and 1.
bool IsWordChar(char16_t c)
{
    return c > 0xFF || c == u'_' || QChar::isLetter(c);
}

bool IsBlank(char16_t c)
{
    return c >= 1 && c <= 32 && c != u'\n' && c != u'\r';
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

ESimpleLexerFinished::ESimpleLexerFinished() : Exception(QString()) {}

TSimpleLexer::TSimpleLexer()
{
    MakeMethodTables();
}

void TSimpleLexer::MakeMethodTables()
{
    // NUL is an ordinary character here: the end of the text is its length, so a NUL inside a
    // file does not hide the rest of it.
    fProcTable.fill(&TSimpleLexer::UnknownProc);
    for (char16_t c = 1; c <= 32; ++c)
        if (IsBlank(c))
            fProcTable[c] = &TSimpleLexer::SpaceProc;
    fProcTable['\n'] = &TSimpleLexer::LineEndProc;
    fProcTable['\r'] = &TSimpleLexer::LineEndProc;
    for (const char* p = "\"#$&'()*+,-./:;<=>@[]^{}"; *p != 0; ++p)
        fProcTable[static_cast<unsigned char>(*p)] = &TSimpleLexer::SymbolProc;
    for (int c = '0'; c <= '9'; ++c)
        fProcTable[c] = &TSimpleLexer::NumberProc;
    for (int c = 'A'; c <= 'Z'; ++c)
        fProcTable[c] = &TSimpleLexer::WordProc;
    for (int c = 'a'; c <= 'z'; ++c)
        fProcTable[c] = &TSimpleLexer::WordProc;
    fProcTable['_'] = &TSimpleLexer::WordProc;
}

void TSimpleLexer::Feed(const QString& S)
{
    VELMOR_ASSERT(S.size() <= INT_MAX);
    fSource = S;
    // Points into fSource, so it must be taken after the assignment.
    pSource = fSource.constData();
    fLen = static_cast<int>(fSource.size());
    Run = 0;
    FLineNo = 1;
    fOffset = 1;
    fRunOffset = 0;
    fTokenPos = 0;
    fPendingLines = 0;
}

void TSimpleLexer::Next()
{
    FLineNo += fPendingLines;
    fPendingLines = 0;
    fTokenPos = Run;
    // fRunOffset is where the current line starts: in "ab\ncd" it is 3 after the line end, so cd
    // gets column 3 - 3 + 1 = 1.
    fOffset = Run - fRunOffset + 1;
    if (Run >= fLen)
        throw ESimpleLexerFinished();
    const char16_t c = pSource[Run].unicode();
    // Units above 0xFF would index past the table, and Latin-1 letters such as é have no word
    // entry in it.
    if (c > 0xFF || QChar::isLetter(c))
        WordProc();
    else
        (this->*fProcTable[c])();
}

QString TSimpleLexer::GetToken() const
{
    return fSource.mid(fTokenPos, Run - fTokenPos);
}

void TSimpleLexer::SpaceProc()
{
    do
        ++Run;
    while (Run < fLen && IsBlank(pSource[Run].unicode()));
    // A run of spaces is maximal, so this goes at most one token further.
    if (fIgnoreSpaces)
        Next();
}

void TSimpleLexer::LineEndProc()
{
    // CR LF is one token and one line; a lone CR or LF counts as a line too.
    if (pSource[Run] == u'\r' && Run + 1 < fLen && pSource[Run + 1] == u'\n')
        ++Run;
    ++Run;
    ++FLineNo;
    fRunOffset = Run;
    fOffset = 1;
}

void TSimpleLexer::SymbolProc()
{
    if (fUseSimpleStrings && pSource[Run] == u'"')
        StringProc();
    else
        ++Run;
}

void TSimpleLexer::StringProc()
{
    ++Run;
    for (;;) {
        // Without a closing quote the scan raises here with Run at fLen, so later calls of Next
        // raise too.
        if (Run >= fLen)
            throw ESimpleLexerFinished();
        const char16_t c = pSource[Run].unicode();
        ++Run;
        if (c == u'"')
            return;
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && Run < fLen && pSource[Run] == u'\n')
                ++Run;
            ++fPendingLines;
            fRunOffset = Run;
        }
    }
}

// A number is digits only: 3.14 gives 3, the point and 14.
void TSimpleLexer::NumberProc()
{
    do
        ++Run;
    while (Run < fLen && IsDigit(pSource[Run].unicode()));
}

void TSimpleLexer::WordProc()
{
    do
        ++Run;
    while (Run < fLen && IsWordChar(pSource[Run].unicode()));
}

void TSimpleLexer::UnknownProc()
{
    ++Run;
}
