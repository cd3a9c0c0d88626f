/*
 * Builds regular expressions with step and depth limits written into the pattern text, and maps
 * compile error positions back to the text as typed. ErrorOffset needs the same pattern and prefix
 * that Make was given.
 */
#include "Utils/uBoundedRegex.h"

#include <algorithm>

namespace BoundedRegex {

namespace {

// The length of the pattern's leading "(*NAME)" / "(*NAME=value)" settings.
qsizetype LeadingSettingsLength(const QString& aPattern)
{
    qsizetype at = 0;
    while (aPattern.mid(at, 2) == QLatin1String("(*")) {
        qsizetype i = at + 2;
        while (i < aPattern.size() && (aPattern[i].isUpper() || aPattern[i].isDigit() ||
                                       aPattern[i] == u'_' || aPattern[i] == u'='))
            ++i;
        // An unclosed, empty or lower-case group ends the settings and counts as pattern text. For
        // "(*UCP)a" the result is 6.
        if (i >= aPattern.size() || aPattern[i] != u')' || i == at + 2)
            break;
        at = i + 1;
    }
    return at;
}

QString Limits()
{
    return QStringLiteral("(*LIMIT_MATCH=%1)(*LIMIT_DEPTH=%2)").arg(kMatchLimit).arg(kDepthLimit);
}

} // namespace

QString LimitedPattern(const QString& aPattern, qsizetype* aInsertedAt, qsizetype* aInsertedLength)
{
    const qsizetype at = LeadingSettingsLength(aPattern);
    const QString limits = Limits();
    if (aInsertedAt)
        *aInsertedAt = at;
    if (aInsertedLength)
        *aInsertedLength = limits.size();
    return aPattern.left(at) + limits + aPattern.mid(at);
}

QRegularExpression Make(const QString& aPattern, QRegularExpression::PatternOptions aOptions,
                        const QString& aPrefix)
{
    QRegularExpression regex(aPrefix + LimitedPattern(aPattern), aOptions);
    return regex;
}

qsizetype ErrorOffset(const QRegularExpression& aRegex, const QString& aPattern,
                      const QString& aPrefix)
{
    if (aRegex.isValid())
        return -1;
    qsizetype insertedAt = 0;
    qsizetype insertedLength = 0;
    LimitedPattern(aPattern, &insertedAt, &insertedLength);
    qsizetype offset = aRegex.patternErrorOffset() - aPrefix.size();
    // The limits take 42 characters, so for "a(" an offset of 44 becomes 2, while one inside the
    // limits, such as 10, becomes their start, 0.
    if (offset > insertedAt)
        offset = std::max(insertedAt, offset - insertedLength);
    // An error within the prefix gives a negative offset, reported as 0.
    return std::clamp<qsizetype>(offset, 0, aPattern.size());
}

} // namespace BoundedRegex
