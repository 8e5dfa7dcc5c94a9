/*
 * Switches a file's immutable flag through the inode flag ioctls, and ties it to an object's
 * lifetime.
 */
#include "support/immutable_flag.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lichtsieb::test {

bool set_immutable_flag(const QString& path, bool on) {
    // O_NONBLOCK keeps the open from waiting, for example on a FIFO without a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool changed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (changed) {
        // Only this bit changes; the other flags just read are written back.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        changed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return changed;
}

ImmutableFlag::ImmutableFlag(const QString& path)
    : path_(path)
    , set_(set_immutable_flag(path, true)) {}

ImmutableFlag::~ImmutableFlag() {
    if (set_)
        set_immutable_flag(path_, false);
}

} // namespace lichtsieb::test
