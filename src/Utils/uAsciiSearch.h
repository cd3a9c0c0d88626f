#pragma once
// Looking for ASCII text in raw bytes, with or without case, faster than decoding them first:
// in UTF-8 (and any encoding that shows ASCII as itself) an ASCII text's matches are its bytes.
#include <QByteArray>

// The first byte in [aFrom, aEnd) that is aLower or, when aLower is a lower-case ASCII letter,
// its upper case; null for none.
const char* FindEitherCase(const char* aFrom, const char* aEnd, char aLower);

// Where in aRun its least common byte in source code and prose is.
qsizetype RareByteAt(const QByteArray& aRun);

// An ASCII text looked for in bytes; without case only ASCII letters fold.
class TAsciiSearcher
{
public:
    TAsciiSearcher() = default;
    TAsciiSearcher(const QByteArray& aText, bool aMatchCase);

    bool IsEmpty() const { return fText.isEmpty(); }
    qsizetype Size() const { return fText.size(); }
    // The first match that starts at or after aFrom and ends by aSize, -1 for none.
    qsizetype IndexIn(const char* aData, qsizetype aSize, qsizetype aFrom) const;

private:
    QByteArray fText; // lower case without case
    bool fMatchCase = true;
    qsizetype fRare = 0;
};
