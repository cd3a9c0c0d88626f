#pragma once

#include <QByteArrayView>

// Strict UTF-8 as the readers of outside text need it: overlong forms, encoded surrogates and
// values past U+10FFFF are invalid.

struct TUtf8Char
{
    char32_t CodePoint;
    int Length; // 0 when the bytes are not valid UTF-8
};

// Decodes the sequence that starts at p (p < end).
TUtf8Char DecodeUtf8Char(const char* p, const char* end);

// The offset of the first byte that is not part of valid UTF-8, or -1 when the text is valid.
qsizetype FindInvalidUtf8(QByteArrayView text);
