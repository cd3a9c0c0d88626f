#pragma once
// Copying a template's content into a target folder, all or nothing: the content is listed and
// checked before anything is written, the copy runs beside the event loop, and a copy that fails
// or is cancelled takes back what it did.
#include "Platform/Exception.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <vector>

// A template instantiation was refused or failed; the message says why ("User canceled." when
// the user said no).
class ETemplateAbort : public EAbort
{
public:
    using EAbort::EAbort;
};

// One entry of a template's content: a folder to make, or a file to copy with its permission
// bits. Relative paths use "/" and never hold "." or ".." parts.
struct TTemplateEntry
{
    QString Relative;
    QString Source;
    bool IsFolder = false;
    mode_t Mode = 0644;
};

// A content tree larger than this is refused rather than walked without end.
constexpr int MaxTemplateEntries = 100000;

// Every folder and regular file below aContentFolder, parents before their children; a missing
// folder is empty. Symbolic links are followed when they stay inside the content folder.
// Raises ETemplateAbort for a link that leads outside it or back into one of its own folders,
// for anything that is neither a file nor a folder (a FIFO, a socket, a broken link), for a folder
// that cannot be read, and for more than MaxTemplateEntries entries.
std::vector<TTemplateEntry> ListTemplateContent(const QString& aContentFolder);

// The file of a template that aName (relative to aContentFolder) denotes, or an empty string
// when the name is absolute, holds "..", or leads to anything but a regular file inside the
// content folder.
QString ContentFileOf(const QString& aContentFolder, const QString& aName);

// Raises ETemplateAbort when writing the entries below aTargetRoot would pass through an
// existing symbolic link that leads outside aTargetRoot.
void CheckTargetLinks(const QString& aTargetRoot, const std::vector<TTemplateEntry>& aEntries);

// The first free name in aFolder for aName with "#" and a number from 1 put between its base
// and its extensions: "a.tar.gz" gives "a#1.tar.gz", "Makefile" "Makefile#1", ".bashrc"
// ".bashrc#1". A leading dot does not start an extension. Answers the full path.
QString NumberedClashName(const QString& aFolder, const QString& aName);

// Where the copy stands, read by the main thread while the copy runs.
struct TTemplateCopyProgress
{
    std::atomic<int> Done{0};
    std::atomic<bool> Cancelled{false};
};

// What a finished copy did.
struct TTemplateCopyResult
{
    bool Ok = false;
    bool WasCancelled = false;
    // Why it failed; empty after success and after a cancel.
    QString Error;
    // Set when taking back a failed copy left something behind.
    QString RollbackError;
    // Every file written, as full paths.
    QStringList Written;
};

// Copies the entries below aTargetRoot: folders are made as needed, and a file whose name is
// taken is first moved to its numbered name (NumberedClashName). When aReplaceFiles is set, files
// are written over their old names instead, each through a temporary file and a rename, so an
// old file stays whole until the new one is. Folders listed in aCreatedFolders (made by the
// caller for this copy, deepest last) are removed again when the copy is taken back. On failure
// or cancel everything done is taken back. Safe to call from a worker thread.
TTemplateCopyResult CopyTemplateEntries(const QString& aTargetRoot,
                                        const std::vector<TTemplateEntry>& aEntries,
                                        bool aReplaceFiles, const QStringList& aCreatedFolders,
                                        TTemplateCopyProgress& aProgress);

// Makes aFolder with its missing parents and answers the folders made, outermost first; empty
// with aOk false when it could not be made (whatever was made is removed again).
QStringList MakeFolderPath(const QString& aFolder, bool& aOk);
// Removes the folders (outermost first, as MakeFolderPath answers them) that are empty.
void RemoveMadeFolders(const QStringList& aFolders);

// Runs CopyTemplateEntries on a worker thread while the event loop goes on. User input waits
// for the first ProgressDelayMs; after that a modal progress window shows what is done and can
// cancel the copy. Without a widget application the copy simply runs to its end.
TTemplateCopyResult RunTemplateCopy(const QString& aTargetRoot,
                                    const std::vector<TTemplateEntry>& aEntries, bool aReplaceFiles,
                                    const QStringList& aCreatedFolders);
constexpr int ProgressDelayMs = 300;
