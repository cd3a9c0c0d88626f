#include "Editor/TextFinder.h"

#include "Utils/uBoundedRegex.h"

#include <QRegularExpressionMatch>

#include <algorithm>

namespace {

// Characters a regular expression is matched over at a time (rounded up to whole lines), and how
// far past them it may look to finish a match that starts inside.
constexpr qsizetype kWindow = 2048;
constexpr qsizetype kLookBeyond = 512;

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isSurrogate();
}

} // namespace

TTextFinder::TTextFinder(const QString& aText, TTextFinderOptions aOptions)
    : fText(aText), fOptions(aOptions)
{
    Compile();
}

void TTextFinder::SetText(const QString& Value)
{
    fText = Value;
    Compile();
}

void TTextFinder::SetOptions(TTextFinderOptions Value)
{
    fOptions = Value;
    Compile();
}

bool TTextFinder::IsValid() const
{
    return !Has(ftRegularExpr) || fText.isEmpty() || fRegex.isValid();
}

QString TTextFinder::ErrorString() const
{
    if (IsValid())
        return {};
    return QStringLiteral("Invalid regular expression: %1 (at character %2)")
        .arg(fRegex.errorString())
        .arg(BoundedRegex::ErrorOffset(fRegex, fText) + 1);
}

void TTextFinder::Compile()
{
    if (!Has(ftRegularExpr) || fText.isEmpty()) {
        fRegex = QRegularExpression();
        return;
    }
    QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
    if (!Has(ftCaseSensitive))
        options |= QRegularExpression::CaseInsensitiveOption;
    // The matcher's step limits, not a clock, stop a pathological expression.
    fRegex = BoundedRegex::Make(fText, options);
    // Compiled once here, not lazily on the first match of every thread's copy.
    fRegex.optimize();
}

bool TTextFinder::Find(QStringView aSubject, int aStart, int aEnd, int& aMatchStart,
                       int& aMatchEnd) const
{
    return Has(ftBackward) ? FindBackward(aSubject, aStart, aEnd, aMatchStart, aMatchEnd)
                           : FindForward(aSubject, aStart, aEnd, aMatchStart, aMatchEnd);
}

bool TTextFinder::IsWholeWordAt(QStringView aSubject, int aStart0, int aEnd0) const
{
    if (!Has(ftWholeWordOnly))
        return true;
    if (aStart0 > 0 && IsWordChar(aSubject[aStart0 - 1]))
        return false;
    if (aEnd0 < aSubject.size() && IsWordChar(aSubject[aEnd0]))
        return false;
    return true;
}

bool TTextFinder::FindForward(QStringView aSubject, int aStart, int aEnd, int& aMatchStart,
                              int& aMatchEnd) const
{
    fSearchFailed = false;
    fSearchCancelled = false;
    if (fText.isEmpty() || !IsValid())
        return false;
    const int size = static_cast<int>(aSubject.size());
    const int from = std::max(0, aStart - 1);
    const int limit = std::min(size, aEnd - 1);
    if (from > limit)
        return false;

    if (!Has(ftRegularExpr)) {
        const Qt::CaseSensitivity cs =
            Has(ftCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const int length = static_cast<int>(fText.size());
        // The subject is cut at the range's end, so nothing past it is read.
        const QStringView range = aSubject.first(limit);
        for (qsizetype at = range.indexOf(fText, from, cs); at >= 0;
             at = range.indexOf(fText, at + 1, cs)) {
            if (IsWholeWordAt(aSubject, static_cast<int>(at), static_cast<int>(at) + length)) {
                aMatchStart = static_cast<int>(at) + 1;
                aMatchEnd = aMatchStart + length;
                return true;
            }
        }
        return false;
    }

    int at = from;
    int s = 0;
    int e = 0;
    while (at <= limit && MatchRegex(aSubject, at, s, e)) {
        // A match running past the range's end does not count.
        if (e > limit)
            return false;
        if (IsWholeWordAt(aSubject, s, e)) {
            aMatchStart = s + 1;
            aMatchEnd = e + 1;
            return true;
        }
        at = s + 1;
    }
    return false;
}

bool TTextFinder::MatchRegex(QStringView aSubject, int aFrom, int& aStart0, int& aEnd0) const
{
    // One match call over a long text cannot be interrupted, and a pathological expression can
    // spend long on every line. The text is therefore matched a window of whole lines at a time
    // (the window sees some lines beyond its end, so ^, $ and matches over a line break hold),
    // and a cancelled search stops between windows.
    const qsizetype size = aSubject.size();
    auto lineEndAfter = [&](qsizetype p) {
        if (p >= size)
            return size;
        const qsizetype nl = aSubject.indexOf(u'\n', p);
        return nl < 0 ? size : nl + 1;
    };
    qsizetype at = aFrom;
    while (at <= size) {
        if ((fCancel && fCancel->load(std::memory_order_relaxed)) || (fStep && !fStep(at))) {
            fSearchFailed = true;
            fSearchCancelled = true;
            return false;
        }
        const qsizetype windowEnd = lineEndAfter(at + kWindow);
        const qsizetype subjectEnd = lineEndAfter(windowEnd + kLookBeyond);
        const QRegularExpressionMatch m = fRegex.match(aSubject.first(subjectEnd), at);
        if (BoundedRegex::WasCut(m)) {
            // The matcher ran out of its step limit: say so rather than report no match.
            fSearchFailed = true;
            return false;
        }
        if (m.hasMatch() && (m.capturedStart() < windowEnd || subjectEnd == size)) {
            aStart0 = static_cast<int>(m.capturedStart());
            aEnd0 = static_cast<int>(m.capturedEnd());
            return true;
        }
        if (subjectEnd == size)
            return false;
        at = windowEnd;
    }
    return false;
}

bool TTextFinder::FindBackward(QStringView aSubject, int aStart, int aEnd, int& aMatchStart,
                               int& aMatchEnd) const
{
    fSearchFailed = false;
    fSearchCancelled = false;
    if (fText.isEmpty() || !IsValid())
        return false;
    const int size = static_cast<int>(aSubject.size());
    const int from = std::max(0, aStart - 1);
    const int limit = std::min(size, aEnd - 1);
    if (from > limit)
        return false;

    if (!Has(ftRegularExpr)) {
        const Qt::CaseSensitivity cs =
            Has(ftCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const int length = static_cast<int>(fText.size());
        if (limit - length < from)
            return false;
        // A negative start would count from the end.
        const QStringView range = aSubject.first(limit);
        for (qsizetype at = range.lastIndexOf(fText, limit - length, cs); at >= from;
             at = at > 0 ? range.lastIndexOf(fText, at - 1, cs) : -1) {
            if (IsWholeWordAt(aSubject, static_cast<int>(at), static_cast<int>(at) + length)) {
                aMatchStart = static_cast<int>(at) + 1;
                aMatchEnd = aMatchStart + length;
                return true;
            }
        }
        return false;
    }

    // A regular expression only runs forwards: the last match that fits the range wins.
    bool found = false;
    int at = from;
    int s = 0;
    int e = 0;
    while (at <= limit && FindForward(aSubject, at + 1, aEnd, s, e)) {
        if (fSearchFailed)
            return false;
        aMatchStart = s;
        aMatchEnd = e;
        found = true;
        at = s; // s counts from 1: the next try starts one character later
    }
    return found;
}
