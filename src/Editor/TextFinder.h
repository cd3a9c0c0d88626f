#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>

// The options of a text search, as bits of a TTextFinderOptions set.
enum TTextFinderOption
{
    ftCaseSensitive,
    ftWholeWordOnly,
    ftBackward,
    ftSelectedText,
    ftEntireScope,
    ftRegularExpr,
    ftPromtOnReplace,
    ftReplaceTemplate
};
using TTextFinderOptions = unsigned;

constexpr TTextFinderOptions FinderOption(TTextFinderOption Option)
{
    return 1u << Option;
}

// Finds a text (plain, or a regular expression whose ^ and $ match at line ends) in a decoded
// string. Positions count from 1; a match covers [MatchStart, MatchEnd), so an empty match has
// MatchStart == MatchEnd. Whole words are bounded by characters that are not letters, digits or
// "_". A finder is not shared between threads: each thread takes its own copy.
class TTextFinder
{
public:
    TTextFinder() = default;
    TTextFinder(const QString& aText, TTextFinderOptions aOptions);

    QString Text() const { return fText; }
    void SetText(const QString& Value);
    TTextFinderOptions Options() const { return fOptions; }
    void SetOptions(TTextFinderOptions Value);
    bool Has(TTextFinderOption Option) const { return (fOptions & FinderOption(Option)) != 0; }

    // False when the text is a regular expression that does not compile; ErrorString says why.
    bool IsValid() const;
    QString ErrorString() const;
    // True when the last search gave up: the regular expression needed more steps on this text
    // than the matcher allows (a fixed count, the same on every machine), or the search was
    // cancelled.
    bool SearchFailed() const { return fSearchFailed; }
    // True when the last search ended because it was cancelled rather than cut by the limits.
    bool SearchCancelled() const { return fSearchCancelled; }
    // Checked between steps of a search; a set flag ends it as failed.
    void SetCancelFlag(const std::atomic<bool>* Flag) { fCancel = Flag; }
    // Called between steps of a regular expression search with the position (from 0) it has
    // reached; answering false cancels the search.
    using TStepHandler = std::function<bool(qsizetype Position)>;
    void SetStepHandler(TStepHandler Value) { fStep = std::move(Value); }

    // Searches aSubject between aStart and aEnd (from 1, aEnd exclusive); the match lies wholly
    // inside the range. Backwards (ftBackward) gives the match that starts last.
    bool Find(QStringView aSubject, int aStart, int aEnd, int& aMatchStart, int& aMatchEnd) const;
    // The same with the direction given rather than taken from the options.
    bool FindForward(QStringView aSubject, int aStart, int aEnd, int& aMatchStart,
                     int& aMatchEnd) const;
    bool FindBackward(QStringView aSubject, int aStart, int aEnd, int& aMatchStart,
                      int& aMatchEnd) const;

private:
    void Compile();
    bool IsWholeWordAt(QStringView aSubject, int aStart0, int aEnd0) const;

    bool MatchRegex(QStringView aSubject, int aFrom, int& aStart0, int& aEnd0) const;

    QString fText;
    TTextFinderOptions fOptions = 0;
    QRegularExpression fRegex;
    const std::atomic<bool>* fCancel = nullptr;
    TStepHandler fStep;
    mutable bool fSearchFailed = false;
    mutable bool fSearchCancelled = false;
};
