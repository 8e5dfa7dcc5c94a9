#include "support/bind_mount.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

namespace lichtsieb::test {

BindMount::BindMount(const QString& source, const QString& mount_point)
    : mount_point_(mount_point) {
    QDir().mkpath(mount_point_);
    mounted_ = ::mount(QFile::encodeName(source).constData(), QFile::encodeName(mount_point_).constData(),
                       nullptr, MS_BIND, nullptr) == 0;
}

BindMount::~BindMount() {
    // Gone before the temporary folder is removed, so its removal does not reach the source twice.
    if (mounted_)
        ::umount2(QFile::encodeName(mount_point_).constData(), MNT_DETACH);
}

} // namespace lichtsieb::test
