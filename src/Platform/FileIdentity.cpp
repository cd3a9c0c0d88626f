/*
 * Turns what stat reports into a file identity, starting from a stat structure at hand or from a
 * file name.
 */
#include "Platform/FileIdentity.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>

TFileIdentity FileIdentityOf(const struct stat& st)
{
    TFileIdentity identity;
    identity.Device = st.st_dev;
    identity.Inode = st.st_ino;
    identity.Size = st.st_size;
    identity.ModifiedSeconds = st.st_mtim.tv_sec;
    identity.ModifiedNanoseconds = st.st_mtim.tv_nsec;
    return identity;
}

std::optional<TFileIdentity> FileIdentityOf(const QString& fileName)
{
    struct stat st;
    // The mode is tested last, because st is filled only once stat has succeeded.
    if (fileName.isEmpty() || ::stat(QFile::encodeName(fileName).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentityOf(st);
}
