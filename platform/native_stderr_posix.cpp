#include "platform/native_stderr.h"

#include <fcntl.h>
#include <unistd.h>

namespace lichtsieb {

namespace {

constexpr int STDERR_FD = 2;

} // namespace

suppress_native_stderr::suppress_native_stderr() {
    // Close-on-exec, so a program started meanwhile inherits neither descriptor.
    const int saved = ::fcntl(STDERR_FD, F_DUPFD_CLOEXEC, 0);
    if (saved < 0)
        return;
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) {
        ::close(saved);
        return;
    }
    if (::dup2(null_fd, STDERR_FD) < 0) {
        ::close(null_fd);
        ::close(saved);
        return;
    }
    saved_fd_ = saved;
    null_fd_ = null_fd;
}

suppress_native_stderr::~suppress_native_stderr() {
    if (saved_fd_ < 0)
        return;
    // Both descriptors are closed even when the restore fails, so the guard never leaks them.
    ::dup2(saved_fd_, STDERR_FD);
    ::close(saved_fd_);
    ::close(null_fd_);
}

} // namespace lichtsieb
