/*
 * Fills a FileStatus from a single stat or lstat call; both public functions go through status_of
 * and differ only in whether a link at the end of the path is followed.
 */
#include "platform/file_status.h"

#include "platform/native_names.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace lichtsieb {

namespace {

std::optional<FileStatus> status_of(const QString& path, bool follow_links, QString* error) {
    struct stat st {};
    const QByteArray native = native_path(path);
    if ((follow_links ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    FileStatus status;
    status.size = qint64(st.st_size);
    // Widened to 64 bits before multiplying, so the product is not computed in a narrower time_t:
    // 5 s and 20 ns give 5000000020.
    status.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000LL + qint64(st.st_mtim.tv_nsec);
    status.identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    // Both flags stay false for a socket, a device or an unfollowed link.
    status.is_directory = S_ISDIR(st.st_mode);
    status.is_regular_file = S_ISREG(st.st_mode);
    return status;
}

} // namespace

std::optional<FileStatus> read_file_status(const QString& path, QString* error) {
    return status_of(path, true, error);
}

std::optional<FileStatus> read_entry_status(const QString& path, QString* error) {
    return status_of(path, false, error);
}

} // namespace lichtsieb
