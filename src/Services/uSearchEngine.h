#pragma once
// The matching engines of search in files: plain text and regular expressions, with the
// match-case and whole-words options. Matches never span lines.
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>
#include <QStringView>

#include <vector>

struct TSearchMatch
{
    int Position; // from 0, in UTF-16 units
    int Length;
};

class TSearchEngine
{
public:
    TSearchEngine(const QString& aPattern, bool aRegularExpr, bool aMatchCase, bool aWholeWords);
    // A copy compiles its own expression, so that threads never share (and lock) one.
    TSearchEngine(const TSearchEngine& aOther);
    ~TSearchEngine();

    bool IsRegularExpr() const { return fRegularExpr; }
    // Empty when the pattern can be used, else the regular expression's error.
    QString PatternError() const;

    // Every non-overlapping match in aLine (a single line), left to right; empty matches are
    // skipped. False when the regular expression gave up on the line because matching it cost
    // too much; the matches before that point are kept.
    bool FindAll(QStringView aLine, std::vector<TSearchMatch>& aMatches) const;
    // Plain engine only: the first match at or after aFrom in a whole text, -1 for none. Line
    // breaks are not word characters, so a match found in a whole text is one of its line's.
    int FindPlain(QStringView aText, int aFrom, int& aLength) const;
    // Regular expressions: the start of the first match in a whole text from aFrom on, read so
    // that no line's own match can start before it (-1: none in any line); -2 when the whole
    // text cannot tell and every line must be matched alone. aValidUtf16 says the caller has
    // checked the whole text once (QStringView::isValidUtf16): the matcher then does not check
    // it again on every call, which would cost the rest of the text each time. An unchecked
    // text always answers -2.
    int FindCandidate(QStringView aText, int aFrom, bool aValidUtf16) const;
    // The text cannot hold a match, judged from its raw bytes: only for a text whose bytes show
    // every ASCII character as itself, and a plain ASCII pattern or a regular expression with
    // runs of ASCII characters of which every match contains one.
    bool BytesCannotMatch(const char* aBytes, qsizetype aSize) const;
    // Plain text matched case by case without whole words, and all ASCII: its matches in UTF-8
    // text are the pattern's bytes, and a search can look for them without decoding the text.
    bool SearchesBytes() const
    {
        return !fRegularExpr && fMatchCase && !fWholeWords && !fRequired.empty();
    }
    // The pattern's bytes, when SearchesBytes.
    const QByteArray& PatternBytes() const { return fRequired.front(); }
    // Where in aBytes, from aFrom on, the first of the runs that every match contains starts;
    // -1 for none. Only when RequiredBytesSize is not 0, with BytesCannotMatch's conditions.
    qsizetype FindRequired(const char* aBytes, qsizetype aSize, qsizetype aFrom) const;
    // Whether a run FindRequired looks for holds a line break.
    bool RequiredBytesHoldLineBreak() const;
    // The length of the longest run BytesCannotMatch looks for; 0 when it cannot judge. A piece
    // of text must overlap the one before by one byte less to be judged with it.
    qsizetype RequiredBytesSize() const;

private:
    bool IsWordAt(QStringView aText, int aStart, int aLength) const;

    QString fPattern;
    bool fRegularExpr;
    bool fMatchCase;
    bool fWholeWords;
    QRegularExpression fRegex;
    // The expression over whole texts, lines ending at CR, LF or CR LF; invalid when constructs
    // that look past a line's ends (negative look-arounds, atomic groups, subject anchors) make
    // it unfit.
    QRegularExpression fWholeText;
    QStringMatcher fMatcher;
    // The pattern, or the runs of which every match of the expression contains one, in bytes
    // for the byte-level test; empty when that test cannot decide.
    std::vector<QByteArray> fRequired;
    // The position of each run's least common byte.
    std::vector<qsizetype> fRareByteAt;
};
