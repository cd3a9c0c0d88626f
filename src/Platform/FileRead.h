#pragma once

#include "Platform/Exception.h"
#include "Platform/FileIdentity.h"

#include <QtGlobal>

#include <optional>

class QByteArray;
class QString;

// A file exists but could not be read whole; the message names the file and the reason.
class EFileReadError : public Exception
{
public:
    using Exception::Exception;
};

// Reads a whole regular file of at most maxSize bytes. Answers nothing when no file exists under
// that name (a dangling symbolic link, or a path through a plain file, counts as missing). A
// folder, a FIFO or device (never opened for reading, so nothing can block), a file larger than
// maxSize or a read failure raise EFileReadError. identity, when given, receives the file's
// identity as it was when the reading began.
std::optional<QByteArray> ReadFileIfExists(const QString& fileName, qint64 maxSize,
                                           TFileIdentity* identity = nullptr);
