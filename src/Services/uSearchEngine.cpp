#include "Services/uSearchEngine.h"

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

} // namespace

TSearchEngine::TSearchEngine(const QString& aPattern, bool aRegularExpr, bool aMatchCase,
                             bool aWholeWords)
    : fPattern(aPattern), fRegularExpr(aRegularExpr), fMatchCase(aMatchCase),
      fWholeWords(aWholeWords)
{
    if (fRegularExpr) {
        fRegex = QRegularExpression(fPattern, RegexOptions(fMatchCase));
        return;
    }
    fMatcher = QStringMatcher(fPattern, fMatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    bool ascii = !fPattern.isEmpty();
    for (QChar c : fPattern)
        ascii = ascii && c.unicode() > 0 && c.unicode() < 0x80;
    // Without case, the Kelvin sign and the long s fold to k and s: their bytes are not ASCII.
    if (ascii && !fMatchCase &&
        (fPattern.contains(u'k', Qt::CaseInsensitive) ||
         fPattern.contains(u's', Qt::CaseInsensitive)))
        ascii = false;
    if (ascii)
        fAsciiPattern = fMatchCase ? fPattern.toLatin1() : fPattern.toLatin1().toLower();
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
        // PCRE's match limit turns a runaway backtrack into an error instead of a hang.
        if (!m.isValid())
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

bool TSearchEngine::BytesCannotMatch(const char* aBytes, qsizetype aSize) const
{
    if (fAsciiPattern.isEmpty())
        return false;
    const QByteArrayView hay(aBytes, aSize);
    if (fMatchCase)
        return hay.indexOf(fAsciiPattern) < 0;
    const qsizetype n = fAsciiPattern.size();
    const char first = fAsciiPattern[0];
    for (qsizetype i = 0; i + n <= aSize; ++i) {
        char c = aBytes[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c == first &&
            QByteArrayView(aBytes + i, n).compare(fAsciiPattern, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}
