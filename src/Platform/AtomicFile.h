#pragma once

#include "Platform/Exception.h"
#include "Platform/FileIdentity.h"

class QByteArray;
class QString;
struct stat;

// A file could not be written; the message names the file, the step that failed and the system's
// reason. The old content of the file is intact, or, when even putting it back failed, kept in
// the backup file the message names.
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
// refused.
//
// Where a rename would lose something (ChooseReplaceMethod), the old content is first copied to a
// backup, ".<name>.velmor-backup-<8 letters or digits>" beside the file or, when the file's
// folder takes no new file, "<name>.velmor-backup-..." in $XDG_STATE_HOME/velmor (else
// ~/.local/state/velmor); the file is then written in place and the backup removed.
//
// Temporary files are named ".<name>.velmor-<pid>-<8 letters or digits>.tmp"; stale ones of the
// file are removed first (RemoveStaleTempFiles). Answers the identity of the file as written.
// Raises EFileWriteError.
TFileIdentity WriteFileAtomically(const QString& fileName, const QByteArray& data);

// Writes a settings file as WriteFileAtomically does, unless it is a regular file that holds
// exactly these bytes already: settings saved at every exit are mostly unchanged, and each write
// costs a flush to the disk. Answers whether the file was written. Raises EFileWriteError.
bool WriteSettingsFile(const QString& fileName, const QByteArray& data);

// Removes the temporary files that saves of this file left behind when they were killed: only
// regular files of the current user, named by the pattern above for exactly this file, whose
// process is gone and which nobody has written to for a minute (a save on another machine
// sharing the folder has a process id that means nothing here). Symbolic links are followed to
// the file they name. Never raises.
void RemoveStaleTempFiles(const QString& fileName);

enum TReplaceMethod
{
    rmRename,
    rmInPlace
};

// How an existing file is replaced. A rename keeps everything only when the file has no other
// hard link and no extended attributes, and the temporary file (temp, already given the file's
// owner and group as far as the process may) ended up with the same owner and group; nullptr
// for temp means that no temporary file could be made in the file's folder.
TReplaceMethod ChooseReplaceMethod(const struct stat& target, const struct stat* temp,
                                   bool hasExtendedAttributes);
