/*
 * Splits a command line in one pass and quotes arguments so that the same pass reads them back.
 * Both directions test blanks with IsBlank(), so a blank added there is split on and quoted alike.
 */
#include "Platform/uCommandLine.h"

#include <algorithm>
#include <utility>

namespace {

const QChar kQuote = u'"';

// ASCII blanks only: a file name holding a no-break space must not be split.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

} // namespace

QStringList SplitCommandLine(const QString& commandLine)
{
    QStringList result;
    QString current;
    // A quoted section makes an argument exist even when it adds no character ("" is one).
    bool inArgument = false;
    bool quoted = false;
    const qsizetype n = commandLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = commandLine.at(i);
        if (quoted) {
            // Inside quotes, a quote followed by another adds one and skips both, while a lone one
            // ends the section: "a""b" gives a"b.
            if (c != kQuote)
                current += c;
            else if (i + 1 < n && commandLine.at(i + 1) == kQuote)
                current += commandLine.at(++i);
            else
                quoted = false;
        } else if (c == kQuote) {
            quoted = true;
            inArgument = true;
        } else if (IsBlank(c)) {
            // Only the first blank of a run ends an argument; the flag is then off, so the others
            // add no empty ones.
            if (inArgument)
                result.append(std::exchange(current, QString()));
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it to end it.
    if (inArgument)
        result.append(current);
    return result;
}

QString QuoteArgument(const QString& argument)
{
    const bool needsQuotes = argument.isEmpty() || argument.contains(kQuote) ||
                             std::any_of(argument.begin(), argument.end(), IsBlank);
    if (!needsQuotes)
        return argument;
    QString result = argument;
    // The outer quotes come after the doubling, or they would be doubled too: a"b becomes "a""b".
    result.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + result + kQuote;
}

QString JoinCommandLine(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments)
        quoted.append(QuoteArgument(argument));
    return quoted.join(u' ');
}
