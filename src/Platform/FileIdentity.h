#pragma once

#include <QtGlobal>

#include <optional>

class QString;
struct stat;

// What tells whether a file on disk is still the one a program read or wrote: the same file
// (device and inode) with the same size and modification time, to the nanosecond.
struct TFileIdentity
{
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedSeconds = 0;
    qint64 ModifiedNanoseconds = 0;

    bool operator==(const TFileIdentity&) const = default;
    // The same file, whatever its content became.
    bool IsSameFile(const TFileIdentity& other) const
    {
        return Device == other.Device && Inode == other.Inode;
    }
};

TFileIdentity FileIdentityOf(const struct stat& st);
// The identity of the regular file a name finally points to (symbolic links are followed);
// nothing when no regular file exists under that name or it cannot be examined.
std::optional<TFileIdentity> FileIdentityOf(const QString& fileName);
