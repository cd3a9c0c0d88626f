#pragma once

#include "Platform/Exception.h"

class QByteArray;
class QString;

// A file could not be written; the message names the file, the step that failed and the system's
// reason. The old content of the file is intact.
class EFileWriteError : public Exception
{
public:
    using Exception::Exception;
};

// Replaces the content of a file so that a failure at any point leaves the old file as it was:
// the bytes go to a temporary file in the same folder, are flushed to the disk, and the temporary
// file is then renamed over the target. An existing file keeps its permission bits (and its owner
// and group where the process may set them); a new file gets the usual permissions (0666 less the
// umask). A symbolic link is written through: the file it finally points to is replaced and the
// link stays a link. A file that is not writable, a folder or any other non-regular file is
// refused. Raises EFileWriteError.
void WriteFileAtomically(const QString& fileName, const QByteArray& data);
