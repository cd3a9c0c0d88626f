#pragma once
// Tests of a refusal that permission bits cause (a read-only file or folder) cannot fail in a
// process that those bits do not bind: root, or anyone holding CAP_DAC_OVERRIDE. Such a test
// skips there with kPermissionBitsDoNotBind as its reason, and scripts/test.sh runs every test
// that skipped for it again in a child without that privilege.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

inline constexpr const char* kPermissionBitsDoNotBind =
    "permission bits do not bind this process (root); scripts/test.sh runs it again without that "
    "privilege";

// Asks the kernel rather than the user id: a root child without CAP_DAC_OVERRIDE is bound.
inline bool PermissionBitsBind()
{
    static const bool bind = [] {
        QTemporaryFile probe(QDir::tempPath() + "/velmor-permission-probe-XXXXXX");
        if (!probe.open() || !probe.setPermissions(QFileDevice::ReadOwner))
            return ::geteuid() != 0;
        const int fd = ::open(QFile::encodeName(probe.fileName()).constData(), O_WRONLY);
        if (fd < 0)
            return true;
        ::close(fd);
        return false;
    }();
    return bind;
}

#define VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND()                                                  \
    if (!PermissionBitsBind())                                                                     \
    GTEST_SKIP() << kPermissionBitsDoNotBind
