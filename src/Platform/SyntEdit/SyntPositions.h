#pragma once

#include <QString>
#include <QtGlobal>

// Scintilla positions are byte offsets into UTF-8 text, while the program counts characters as
// QString does (UTF-16 units). Every conversion between the two goes through these functions.

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(const char* data, qsizetype length);

// The number of UTF-16 units the UTF-8 bytes decode to.
qsizetype Utf16LengthOfUtf8(const char* data, qsizetype length);

// The byte offset at which the first `units` UTF-16 units end. A count that falls between the
// two halves of a surrogate pair snaps back to the pair's start, so a character is never split;
// a count past the end gives `length`.
qsizetype Utf8OffsetOfUtf16(const char* data, qsizetype length, qsizetype units);

// Decodes UTF-8 as it stands: a leading U+FEFF is text, not a mark to drop.
QString Utf8ToString(const char* data, qsizetype length);
