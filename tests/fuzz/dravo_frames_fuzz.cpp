// Any bytes as the debugger's event stream: the frame reader splits them the same way however
// they arrive, never hands out more than it received, and stops for good at a bad length line;
// every frame it hands out goes through the event handler, which skips what it cannot use and
// never raises.
#include "Utils/uPythonProcess.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

class TFuzzLink : public TDravoConnection
{
public:
    using TDravoConnection::HandleMessage;
};

struct TSplit
{
    QList<QByteArray> Frames;
    bool Failed = false;
};

TSplit Split(QByteArrayView aData, qsizetype aChunk)
{
    TDravoFrameReader reader;
    TSplit split;
    try {
        for (qsizetype i = 0; i < aData.size(); i += aChunk) {
            reader.Feed(aData.sliced(i, std::min(aChunk, aData.size() - i)));
            QByteArray frame;
            while (reader.Next(frame)) {
                if (frame.size() > TDravoFrameReader::MaxFrameBytes)
                    std::abort();
                split.Frames << frame;
            }
        }
    } catch (const EDravoFrameError&) {
        split.Failed = true;
        if (!reader.Failed())
            std::abort();
    }
    qsizetype total = 0;
    for (const QByteArray& frame : split.Frames)
        total += frame.size();
    if (total > aData.size())
        std::abort();
    return split;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1),
                                static_cast<qsizetype>(size - 1));
    const qsizetype chunk = data[0] % 17 + 1;
    const TSplit whole = Split(stream, std::max<qsizetype>(stream.size(), 1));
    const TSplit pieces = Split(stream, chunk);
    if (whole.Frames != pieces.Frames || whole.Failed != pieces.Failed)
        std::abort();

    static TFuzzLink* link = [] {
        auto* made = new TFuzzLink;
        made->OnBroken = [](TDravoConnection*, const TDravoBreak& aBreak) {
            for (const TDravoStackFrame& frame : aBreak.CallStack)
                if (frame.FileName.isNull() && frame.Name.isNull() && frame.LineNo != 0)
                    std::abort();
        };
        made->OnWatchValues = [](TDravoConnection*, const QStringList&) {};
        made->OnError = [](TDravoConnection*, const QString& aText) {
            if (aText.isEmpty())
                std::abort();
        };
        return made;
    }();
    for (const QByteArray& frame : whole.Frames) {
        try {
            link->HandleMessage(frame);
        } catch (...) {
            std::abort();
        }
    }
    return 0;
}
