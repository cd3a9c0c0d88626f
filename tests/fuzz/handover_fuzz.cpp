// Any bytes as a hand-over from another instance: decoding answers one of its three results
// without raising, and a complete list survives encoding and decoding again.
#include "Platform/uSingleInstance.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList files;
    if (DecodeHandOver(input, files) == THandOverParse::Complete) {
        // Invalid UTF-8 is replaced while decoding, so only valid names must round-trip.
        const QByteArray again = EncodeHandOver(files);
        QStringList back;
        if (DecodeHandOver(again, back) != THandOverParse::Complete || back != files)
            std::abort();
    }
    return 0;
}
