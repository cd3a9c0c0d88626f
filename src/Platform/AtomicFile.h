#pragma once

#include "Platform/Exception.h"
#include "Platform/FileIdentity.h"

#include <QStringList>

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
// backup, ".<name>.velmor-backup-<writer>-<8 letters or digits>" beside the file or, when the
// file's folder takes no new file, "<name>.<hash of the path>.velmor-backup-<writer>-..." in
// $XDG_STATE_HOME/velmor (else ~/.local/state/velmor); the file is then written in place and the
// backup removed. A backup whose writer is gone tells that the save was interrupted
// (InterruptedSaveBackups).
//
// Temporary files are named ".<name>.velmor-<writer>-<8 letters or digits>.tmp"; stale ones of
// the file are removed first (RemoveStaleTempFiles). <writer> is "<pid>-<start>-<boot>": the
// process id, its start time in clock ticks from /proc, and the first eight letters of the
// kernel's boot id, so that a process id given to another process since is not taken for the
// writer. Answers the identity of the file as written. Raises EFileWriteError.
TFileIdentity WriteFileAtomically(const QString& fileName, const QByteArray& data);

// Makes aFolder and every missing folder above it. Answers "" when aFolder is a folder
// afterwards, else the system's reason for the step that failed ("Permission denied", "Not a
// directory", ...). Never raises.
QString MakeFolders(const QString& aFolder);

// Writes a settings file as WriteFileAtomically does, unless it is a regular file that holds
// exactly these bytes already: settings saved at every exit are mostly unchanged, and each write
// costs a flush to the disk. Answers whether the file was written. Raises EFileWriteError.
bool WriteSettingsFile(const QString& fileName, const QByteArray& data);

// Removes the temporary files that saves of this file left behind when they were killed: only
// regular files named by the pattern above for exactly this file, owned by the current user or
// by the file's owner (a save gives its temporary file the file's owner where it may), whose
// writer is gone: under this boot its process id and start time tell; names without them, or
// from another boot or machine sharing the folder, also need a minute without writes. Symbolic
// links are followed to the file they name. Never raises.
void RemoveStaleTempFiles(const QString& fileName);

// The backups of this file that in-place saves made and whose writer is gone (by the same rules,
// regular files of the current user): the save was interrupted, and the file may hold part of
// the new content. Sorted by name; empty when there is none. Never raises.
QStringList InterruptedSaveBackups(const QString& fileName);
// Writes the backup's content back into the file (as any save, WriteFileAtomically), then
// removes the backup. Raises EFileWriteError, and the backup is kept then.
void RestoreInterruptedSave(const QString& fileName, const QString& backup);
// Removes a backup the user chose not to restore.
void DiscardInterruptedSaveBackup(const QString& backup);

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
