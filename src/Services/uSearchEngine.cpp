#include "Services/uSearchEngine.h"

#include "Utils/uAsciiSearch.h"
#include "Utils/uBoundedRegex.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

QRegularExpression::PatternOptions RegexOptions(bool aMatchCase)
{
    return aMatchCase ? QRegularExpression::NoPatternOption
                      : QRegularExpression::CaseInsensitiveOption;
}

// Without case, the Kelvin sign and the long s fold to k and s: their bytes are not ASCII.
bool FoldsBeyondAscii(QChar c, bool aMatchCase)
{
    return !aMatchCase && (c.toLower() == u'k' || c.toLower() == u's');
}

// A group's text as alternatives of plain ASCII characters ("(cpy|set)" gives cpy and set),
// from its "(" at aAt to its ")", which aAt is left at. Empty when the group holds anything
// else, an empty alternative included: such a group requires nothing.
std::vector<QByteArray> LiteralAlternatives(const QString& aPattern, qsizetype& aAt,
                                            bool aMatchCase)
{
    constexpr size_t kMaxAlternatives = 16;
    std::vector<QByteArray> alternatives(1);
    const qsizetype n = aPattern.size();
    for (qsizetype i = aAt + 1; i < n; ++i) {
        const QChar c = aPattern[i];
        if (c == u')') {
            if (alternatives.back().isEmpty())
                return {};
            aAt = i;
            return alternatives;
        }
        if (c == u'|') {
            if (alternatives.back().isEmpty() || alternatives.size() == kMaxAlternatives)
                return {};
            alternatives.emplace_back();
            continue;
        }
        QChar literal = c;
        if (c == u'\\') {
            if (i + 1 >= n)
                return {};
            literal = aPattern[++i];
            // Only an escaped sign stands for itself.
            if (literal.unicode() >= 0x80 || literal.isLetterOrNumber())
                return {};
        } else if (QStringView(u"^$.?*+()[]{}").contains(c)) {
            return {};
        }
        if (literal.unicode() == 0 || literal.unicode() >= 0x80 ||
            FoldsBeyondAscii(literal, aMatchCase))
            return {};
        alternatives.back().append(char(literal.unicode()));
    }
    return {};
}

// Runs of ASCII characters of which every match of a valid expression contains one, read
// conservatively: only the top level outside classes counts, a group only when it is
// alternatives of plain characters, and constructs whose reach is not plain (top-level
// alternation, counted repeats, escapes that take arguments, inline options and verbs) give
// none. The set whose shortest run is longest wins; empty when there is none.
std::vector<QByteArray> RequiredLiterals(const QString& aPattern, bool aMatchCase)
{
    constexpr size_t kMaxRuns = 16;
    std::vector<QByteArray> best;
    std::vector<QByteArray> run(1);
    auto shortest = [](const std::vector<QByteArray>& aRuns) {
        qsizetype length = aRuns.empty() ? 0 : aRuns.front().size();
        for (const QByteArray& r : aRuns)
            length = std::min(length, r.size());
        return length;
    };
    auto close = [&] {
        if (shortest(run) > shortest(best))
            best = run;
        run.assign(1, QByteArray());
    };
    auto append = [&](char c) {
        for (QByteArray& r : run)
            r.append(c);
    };
    const qsizetype n = aPattern.size();
    // Skips a class from its "[" on; false when it does not end or holds constructs (POSIX
    // classes, quoting) whose end is not plain.
    auto skipClass = [&](qsizetype& i) {
        ++i;
        if (i < n && aPattern[i] == u'^')
            ++i;
        if (i < n && aPattern[i] == u']')
            ++i;
        for (; i < n; ++i) {
            if (aPattern[i] == u'[' ||
                (aPattern[i] == u'\\' && i + 1 < n && aPattern[i + 1] == u'Q'))
                return false;
            if (aPattern[i] == u'\\')
                ++i;
            else if (aPattern[i] == u']')
                return true;
        }
        return false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = aPattern[i];
        switch (c.unicode()) {
        case u'|':
        case u'{':
            return {};
        case u'*':
        case u'?':
            // The character before may be absent.
            for (QByteArray& r : run)
                r.chop(1);
            close();
            break;
        case u'+':
        case u'.':
        case u'^':
        case u'$':
            close();
            break;
        case u'[':
            close();
            if (!skipClass(i))
                return {};
            break;
        case u'(': {
            if (i + 1 < n && (aPattern[i + 1] == u'?' || aPattern[i + 1] == u'*'))
                return {};
            qsizetype end = i;
            const std::vector<QByteArray> alternatives =
                LiteralAlternatives(aPattern, end, aMatchCase);
            const QChar after = end + 1 < n ? aPattern[end + 1] : QChar();
            if (!alternatives.empty() && after != u'*' && after != u'?' && after != u'{' &&
                run.size() * alternatives.size() <= kMaxRuns) {
                // Every match holds the run so far followed by one of the alternatives.
                std::vector<QByteArray> joined;
                for (const QByteArray& r : run) {
                    for (const QByteArray& a : alternatives)
                        joined.push_back(r + a);
                }
                run = std::move(joined);
                i = end;
                break;
            }
            close();
            int depth = 0;
            for (; i < n; ++i) {
                const QChar g = aPattern[i];
                if (g == u'\\') {
                    if (i + 1 < n && aPattern[i + 1] == u'Q')
                        return {};
                    ++i;
                } else if (g == u'[') {
                    if (!skipClass(i))
                        return {};
                } else if (g == u'(') {
                    ++depth;
                } else if (g == u')' && --depth == 0) {
                    break;
                }
            }
            if (i >= n)
                return {};
            break;
        }
        case u')':
            return {};
        case u'\\': {
            if (i + 1 >= n)
                return {};
            const QChar e = aPattern[++i];
            if (e.unicode() < 0x80 && !e.isLetterOrNumber()) {
                // An escaped sign stands for itself.
                if (FoldsBeyondAscii(e, aMatchCase))
                    close();
                else
                    append(char(e.unicode()));
            } else if (e.unicode() < 0x80 &&
                       QByteArrayView("dDsSwWbBhHvVRXAzZGKtnrfea").contains(char(e.unicode()))) {
                // Escapes of one letter that stand for a class, an assertion or a control
                // character.
                close();
            } else {
                return {};
            }
            break;
        }
        default:
            if (c.unicode() > 0 && c.unicode() < 0x80 && !FoldsBeyondAscii(c, aMatchCase))
                append(char(c.unicode()));
            else
                close();
        }
    }
    close();
    if (shortest(best) == 0)
        return {};
    if (!aMatchCase) {
        for (QByteArray& r : best)
            r = r.toLower();
    }
    return best;
}

} // namespace

TSearchEngine::TSearchEngine(const QString& aPattern, bool aRegularExpr, bool aMatchCase,
                             bool aWholeWords)
    : fPattern(aPattern), fRegularExpr(aRegularExpr), fMatchCase(aMatchCase),
      fWholeWords(aWholeWords)
{
    if (fRegularExpr) {
        // A leading "(?i)" is the match-case option turned off; read so, the pattern can still
        // be matched over whole texts and judged from raw bytes.
        QString pattern = fPattern;
        while (pattern.startsWith(QLatin1String("(?i)"))) {
            pattern.remove(0, 4);
            fMatchCase = false;
        }
        // Step limits, the same on every machine, cut a pathological expression on a line.
        fRegex = BoundedRegex::Make(pattern, RegexOptions(fMatchCase));
        static const char* const unfit[] = {"(?",  "(*", "\\A", "\\z", "\\Z",
                                            "\\G", "*+", "++",  "?+",  "}+"};
        bool fit = fRegex.isValid();
        for (const char* construct : unfit)
            fit = fit && !pattern.contains(QLatin1String(construct));
        if (fit)
            fWholeText = BoundedRegex::Make(
                pattern, RegexOptions(fMatchCase) | QRegularExpression::MultilineOption,
                QStringLiteral("(*ANYCRLF)"));
        if (fRegex.isValid())
            fRequired = RequiredLiterals(pattern, fMatchCase);
        for (const QByteArray& run : fRequired)
            fRareByteAt.push_back(RareByteAt(run));
        return;
    }
    fMatcher = QStringMatcher(fPattern, fMatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    bool ascii = !fPattern.isEmpty();
    for (QChar c : fPattern)
        ascii = ascii && c.unicode() > 0 && c.unicode() < 0x80 && !FoldsBeyondAscii(c, fMatchCase);
    if (ascii)
        fRequired.push_back(fMatchCase ? fPattern.toLatin1() : fPattern.toLatin1().toLower());
    for (const QByteArray& run : fRequired)
        fRareByteAt.push_back(RareByteAt(run));
}

TSearchEngine::TSearchEngine(const TSearchEngine& aOther)
    : TSearchEngine(aOther.fPattern, aOther.fRegularExpr, aOther.fMatchCase, aOther.fWholeWords)
{}

TSearchEngine::~TSearchEngine() = default;

QString TSearchEngine::PatternError() const
{
    if (fRegularExpr && !fRegex.isValid())
        return fRegex.errorString();
    return {};
}

bool TSearchEngine::IsWordAt(QStringView aText, int aStart, int aLength) const
{
    if (!fWholeWords)
        return true;
    const int end = aStart + aLength;
    return (aStart == 0 || !IsWordChar(aText[aStart - 1])) &&
           (end >= aText.size() || !IsWordChar(aText[end]));
}

int TSearchEngine::FindPlain(QStringView aText, int aFrom, int& aLength) const
{
    aLength = int(fPattern.size());
    if (fPattern.isEmpty())
        return -1;
    for (qsizetype at = fMatcher.indexIn(aText, aFrom); at >= 0;
         at = fMatcher.indexIn(aText, at + 1)) {
        if (IsWordAt(aText, int(at), aLength))
            return int(at);
    }
    return -1;
}

bool TSearchEngine::FindAll(QStringView aLine, std::vector<TSearchMatch>& aMatches) const
{
    if (!fRegularExpr) {
        int length = 0;
        for (int at = FindPlain(aLine, 0, length); at >= 0;
             at = FindPlain(aLine, at + length, length))
            aMatches.push_back({at, length});
        return true;
    }
    qsizetype from = 0;
    while (from <= aLine.size()) {
        const QRegularExpressionMatch m = fRegex.match(aLine, from);
        // PCRE's step limits turn a runaway backtrack into an error instead of a hang.
        if (BoundedRegex::WasCut(m))
            return false;
        if (!m.hasMatch())
            break;
        const int start = int(m.capturedStart());
        const int length = int(m.capturedLength());
        if (length == 0 || !IsWordAt(aLine, start, length)) {
            from = start + 1;
            continue;
        }
        aMatches.push_back({start, length});
        from = start + length;
    }
    return true;
}

int TSearchEngine::FindCandidate(QStringView aText, int aFrom, bool aValidUtf16) const
{
    if (!fWholeText.isValid() || !aValidUtf16)
        return -2;
    const QRegularExpressionMatch m =
        fWholeText.match(aText, aFrom, QRegularExpression::NormalMatch,
                         QRegularExpression::DontCheckSubjectStringMatchOption);
    if (!m.isValid())
        return -2;
    return m.hasMatch() ? int(m.capturedStart()) : -1;
}

bool TSearchEngine::BytesCannotMatch(const char* aBytes, qsizetype aSize) const
{
    return !fRequired.empty() && FindRequired(aBytes, aSize, 0) < 0;
}

qsizetype TSearchEngine::FindRequired(const char* aBytes, qsizetype aSize, qsizetype aFrom) const
{
    qsizetype best = -1;
    for (size_t r = 0; r < fRequired.size(); ++r) {
        const QByteArray& required = fRequired[r];
        const qsizetype n = required.size();
        // Only a run that starts before the best one found so far counts.
        const qsizetype limit = best < 0 ? aSize : std::min(aSize, best - 1 + n);
        if (limit - aFrom < n)
            continue;
        // The run's least common byte is looked for first: memchr passes over text many times
        // faster than a comparison at every position.
        const qsizetype rare = fRareByteAt[r];
        const char* from = aBytes + aFrom + rare;
        const char* const end = aBytes + limit - n + rare + 1;
        while (from < end) {
            const char* at = fMatchCase ? static_cast<const char*>(
                                              std::memchr(from, required[rare], size_t(end - from)))
                                        : FindEitherCase(from, end, required[rare]);
            if (!at)
                break;
            const bool same =
                fMatchCase
                    ? std::memcmp(at - rare, required.constData(), size_t(n)) == 0
                    : QByteArrayView(at - rare, n).compare(required, Qt::CaseInsensitive) == 0;
            if (same) {
                best = at - rare - aBytes;
                break;
            }
            from = at + 1;
        }
    }
    return best;
}

bool TSearchEngine::RequiredBytesHoldLineBreak() const
{
    for (const QByteArray& required : fRequired) {
        if (required.contains('\n') || required.contains('\r'))
            return true;
    }
    return false;
}

qsizetype TSearchEngine::RequiredBytesSize() const
{
    qsizetype size = 0;
    for (const QByteArray& required : fRequired)
        size = std::max(size, required.size());
    return size;
}
