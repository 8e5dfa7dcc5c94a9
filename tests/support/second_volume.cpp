/*
 * Provides a folder on another device than `beside`: first by mounting a small volume below it,
 * otherwise by a temporary folder in /dev/shm. If neither works, folder_ and top_ are not
 * assigned.
 */
#include "support/second_volume.h"

#include "support/small_volume.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace lichtsieb::test {

namespace {

bool device_of(const QByteArray& path, dev_t* device) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    *device = st.st_dev;
    return true;
}

} // namespace

SecondVolume::SecondVolume(const QString& beside) {
    const QString mount_point = beside + QStringLiteral("/second-volume");
    mounted_ = std::make_unique<SmallVolume>(mount_point, 16 * 1024 * 1024);
    if (mounted_->mounted()) {
        folder_ = mount_point;
        top_ = QFile::encodeName(mount_point);
        return;
    }
    // The failed volume object goes first; rmdir then removes the mount point only if it is empty.
    mounted_.reset();
    QDir().rmdir(mount_point);
    const QByteArray shm = "/dev/shm";
    dev_t here = 0;
    dev_t there = 0;
    // Equal device numbers mean `beside` is itself on /dev/shm's file system, which would give no
    // second volume.
    if (!device_of(QFile::encodeName(beside), &here) || !device_of(shm, &there) || here == there ||
        ::access(shm.constData(), W_OK | X_OK) != 0)
        return;
    shared_ = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/lichtsieb-test-XXXXXX"));
    if (!shared_->isValid())
        return;
    folder_ = shared_->path();
    top_ = shm;
}

// Defined here, where SmallVolume is a complete type, as deleting it requires.
SecondVolume::~SecondVolume() = default;

} // namespace lichtsieb::test
