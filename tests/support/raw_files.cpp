/*
 * Works on files through POSIX calls that take the path's bytes unchanged.
 */
#include "support/raw_files.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lichtsieb::test {

bool create_raw(const QByteArray& path, const QByteArray& content) {
    // O_EXCL makes this fail on an existing name, so no file is overwritten.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
    return ::close(fd) == 0 && written;
}

QByteArray read_raw(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("(missing)");
    QByteArray content;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

bool raw_exists(const QByteArray& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link exists too.
    return ::lstat(path.constData(), &st) == 0;
}

void remove_raw_tree(const QByteArray& path) {
    ::nftw(
        path.constData(),
        [](const char* entry, const struct stat*, int type, struct FTW*) {
            // FTW_DEPTH reports a folder after its contents, when rmdir can succeed; FTW_PHYS has
            // links themselves unlinked, not their targets. A non-zero result ends the walk.
            return type == FTW_DP ? ::rmdir(entry) : ::unlink(entry);
        },
        16, FTW_DEPTH | FTW_PHYS);
}

} // namespace lichtsieb::test
