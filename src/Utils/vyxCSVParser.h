#pragma once

#include "Platform/Exception.h"

#include <QString>
#include <QStringList>

#include <string>

class EvyxCSVParser : public Exception
{
public:
    using Exception::Exception;
};

// Reads a text of length-prefixed fields: the length in decimal digits, ",", that many
// characters of content, and one separator that is skipped unseen. Lengths count Unicode code
// points, as Python's len() does on the writing side.
class TvyxCSVParser
{
public:
    void Feed(const QString& aData);
    QString GetNext();
    int GetNextAsInt();
    // Appends every remaining field; the first field that cannot be read ends the list.
    void ToStrings(QStringList& AStrList);

private:
    std::u32string fStr;
    // 1-based position of the next unread code point. A failing call leaves it unchanged.
    qsizetype fi = 1;
};
