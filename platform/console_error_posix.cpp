#include "platform/console_error.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lichtsieb {

ConsoleError::ConsoleError()
    : fd_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {}

ConsoleError::~ConsoleError() {
    if (fd_ >= 0)
        ::close(fd_);
}

void ConsoleError::write_line(const QString& text) const {
    const QByteArray bytes = text.toUtf8() + '\n';
    // Without a copy (descriptor table full) the line goes to descriptor 2 as it stands.
    const int fd = fd_ >= 0 ? fd_ : STDERR_FILENO;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

} // namespace lichtsieb
