/*
 * Opens the file by its native bytes with the system call, retrying when a signal interrupts it,
 * then wraps the descriptor in the caller's QFile.
 */
#include "platform/read_only_file.h"

#include "platform/native_names.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lichtsieb {

bool open_read_only(QFile& file, const QString& path, QString* error) {
    int fd = -1;
    do {
        fd = ::open(native_path(path).constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Ownership passes to `file` only on success; after a failure the descriptor must be closed
    // here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace lichtsieb
