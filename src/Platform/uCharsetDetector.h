#pragma once

#include <QByteArray>
#include <QtGlobal>

typedef struct uchardet* uchardet_t;

// What the detector settled on: the detector's own name and the Windows code page number
// (0 when the name has none the program knows).
struct TCharsetInfo
{
    QByteArray Name;
    int CodePage = 0;
};

// Character-set detection with the five operations the text loader calls, over uchardet.
// uchardet does not recognise UTF-16 without a byte order mark, so the detector also counts NUL
// bytes at even and odd offsets and answers UTF-16 when one side is clearly made of them.
class TCharsetDetector
{
public:
    TCharsetDetector();
    ~TCharsetDetector();
    TCharsetDetector(const TCharsetDetector&) = delete;
    TCharsetDetector& operator=(const TCharsetDetector&) = delete;

    void csd_Reset();
    void csd_HandleData(const char* data, qsizetype length);
    // uchardet has no early verdict to report: true only once the data has ended.
    bool csd_Done() const;
    void csd_DataEnd();
    TCharsetInfo csd_GetDetectedCharset();

private:
    uchardet_t fDetector;
    qint64 fLength = 0;
    qint64 fEvenNuls = 0;
    qint64 fOddNuls = 0;
    bool fEnded = false;
};

// One table names every character set three ways: the detector's name, the Windows code page
// number and the name QStringDecoder and QStringEncoder know it by.

// The Windows code page of a detector's charset name; 0 for unknown names.
int CodePageOfCharsetName(const QByteArray& name);
// The decoder's name for a detector's charset name; empty when the decoder does not know it.
QByteArray DecoderNameOfCharset(const QByteArray& name);
// The decoder's name for a Windows code page; empty when the decoder does not know it.
QByteArray CodepageName(int codepage);
