#pragma once

#include <QString>

#include <functional>

class QAction;
class QObject;

// How a document is written: its encoding and its line ends. The ordinals are action tags and
// settings values: keep them.
enum TceFileEncoding
{
    cefeANSI,
    cefeUTF8,
    cefeUTF16LE,
    cefeUTF16BE
};

enum TceFileFormat
{
    ceffDos,
    ceffUnix,
    ceffMac
};

class TceHelpers
{
public:
    // "ANSI", "UTF-8", "UTF-16", "UTF-16 BE"; a Unicode encoding without a byte order mark gets
    // " (no BOM!)".
    static QString EncodingDisplayName(TceFileEncoding Encoding, bool HasBOM);
    // An action captioned with the encoding's display name (with a mark), tagged (data) with the
    // encoding's ordinal, owned by ActionList, running OnExecute when triggered.
    static QAction* CreateActionForEncoding(TceFileEncoding Encoding, QObject* ActionList,
                                            const std::function<void(QAction*)>& OnExecute);
};
