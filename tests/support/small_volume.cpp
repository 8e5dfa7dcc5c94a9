/*
 * Mounts a tmpfs in the constructor and records whether that worked, so the destructor unmounts
 * only after a success.
 */
#include "support/small_volume.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/mount.h>

namespace lichtsieb::test {

SmallVolume::SmallVolume(const QString& mount_point, qint64 bytes)
    : mount_point_(mount_point) {
    QDir().mkpath(mount_point_);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    mounted_ = ::mount("lichtsieb-test", QFile::encodeName(mount_point_).constData(), "tmpfs",
                       MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

SmallVolume::~SmallVolume() {
    // MNT_DETACH takes the folder off the tree even while a file there is still open.
    if (mounted_)
        ::umount2(QFile::encodeName(mount_point_).constData(), MNT_DETACH);
}

} // namespace lichtsieb::test
