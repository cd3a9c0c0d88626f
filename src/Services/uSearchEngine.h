#pragma once
// The matching engines of search in files: plain text and regular expressions, one line at a
// time, with the match-case and whole-words options.
#include <QRegularExpression>
#include <QString>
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
    TSearchEngine(const TSearchEngine& aOther);
    ~TSearchEngine();

    // Empty when the pattern can be used, else why not.
    QString PatternError() const;
    // Every non-overlapping match in aLine, left to right; answers false when the regular
    // expression gave up on the line (too costly), with the matches found before it.
    bool FindAll(QStringView aLine, std::vector<TSearchMatch>& aMatches) const;

private:
    QString fPattern;
    bool fRegularExpr;
    bool fMatchCase;
    bool fWholeWords;
    QRegularExpression fRegex;
};
