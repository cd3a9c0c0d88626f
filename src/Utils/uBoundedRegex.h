#pragma once
// Regular expressions whose matching is bounded by a count of steps rather than by a clock: a
// pathological expression gives up on a text after the same work on every machine and under
// any load, so its outcome never depends on how busy the machine is.
#include <QRegularExpression>
#include <QString>

namespace BoundedRegex {

// Backtracking steps one match attempt may take, and how deep its backtracking may nest.
constexpr int kMatchLimit = 200'000;
constexpr int kDepthLimit = 100'000;

// aPattern with the step and depth limits set in it. The limits go after the pattern's own
// leading settings, so that a pattern cannot raise them; aInsertedAt says where they went.
QString LimitedPattern(const QString& aPattern, qsizetype* aInsertedAt = nullptr,
                       qsizetype* aInsertedLength = nullptr);

// A compiled expression under the limits; aPrefix (start-of-pattern settings such as
// "(*ANYCRLF)") goes before the pattern.
QRegularExpression Make(const QString& aPattern, QRegularExpression::PatternOptions aOptions,
                        const QString& aPrefix = QString());

// The position of a compile error in the pattern as typed, from 0; -1 without an error.
qsizetype ErrorOffset(const QRegularExpression& aRegex, const QString& aPattern,
                      const QString& aPrefix = QString());

// A match result that is neither a match nor a plain "no match": the limits cut the attempt.
inline bool WasCut(const QRegularExpressionMatch& aMatch)
{
    return !aMatch.isValid();
}

} // namespace BoundedRegex
