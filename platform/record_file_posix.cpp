/*
 * Keeps a descriptor together with its own idea of where the file ends, and writes each record at
 * that offset instead of at the file position. open takes the offset from the file's size, append
 * advances it once a record is completely written, and truncate resets it. It is not read again in
 * between, so the file needs a single writer at a time.
 */
#include "platform/record_file.h"

#include "platform/native_names.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lichtsieb {

RecordFile::~RecordFile() {
    // Nobody can receive an error here; a caller that needs to know whether the close succeeded
    // calls close itself beforehand.
    close(nullptr);
}

// The source is left with descriptor -1, so its destructor closes nothing and the file is closed
// once.
RecordFile::RecordFile(RecordFile&& other) noexcept
    : path_(std::move(other.path_))
    , fd_(std::exchange(other.fd_, -1))
    , end_(other.end_) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        close(nullptr);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        end_ = other.end_;
    }
    return *this;
}

QString RecordFile::error_text(int err) {
    if (err == ENOSPC)
        return QStringLiteral("Datenträger voll, kein freier Speicherplatz mehr");
    if (err == EDQUOT)
        return QStringLiteral("Speicherkontingent auf dem Datenträger ausgeschöpft");
    char buffer[256];
    // GNU strerror_r: returns a pointer that may or may not be `buffer`.
    return QString::fromLocal8Bit(strerror_r(err, buffer, sizeof buffer));
}

namespace {

// Returns false so that callers can report and leave in one statement; a null `error` drops the
// text.
bool fail(QString* error, int err) {
    if (error)
        *error = RecordFile::error_text(err);
    return false;
}

} // namespace

bool RecordFile::open(const QString& path, Opening opening, QString* error) {
    close(nullptr);
    path_ = path;
    int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
    if (opening == Opening::Emptied)
        flags |= O_CREAT | O_TRUNC;
    else if (opening == Opening::New)
        flags |= O_CREAT | O_EXCL;
    else if (opening == Opening::Kept)
        flags |= O_CREAT;
    do {
        fd_ = ::open(native_path(path).constData(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        return fail(error, errno);
    // Existing content is kept in front of new records: a file of 120 bytes gets its next one at
    // offset 120. Where seeking is impossible, as on a pipe, counting starts at 0.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    end_ = end < 0 ? 0 : qint64(end);
    return true;
}

std::optional<bool> RecordFile::try_lock(QString* error) {
    // LOCK_NB makes the call answer at once instead of waiting for the other holder.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        return false;
    fail(error, errno);
    return std::nullopt;
}

bool RecordFile::append(const QByteArray& record, bool synced, QString* error) {
    if (fd_ < 0)
        return fail(error, EBADF);
    qint64 done = 0;
    while (done < record.size()) {
        // The system may take only part of the bytes. With the end at 100 and a record of 50, a
        // first write of 30 leaves 20 to go at offset 130; if that fails, the file is cut back to
        // 100.
        const ssize_t put =
            ::pwrite(fd_, record.constData() + done, std::size_t(record.size() - done), off_t(end_ + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because the ftruncate below can overwrite errno.
            const int err = errno;
            // What part of the record did arrive must not stay as a record of its own.
            if (done > 0)
                ::ftruncate(fd_, off_t(end_));
            return fail(error, err);
        }
        done += put;
    }
    end_ += done;
    if (synced && ::fdatasync(fd_) != 0)
        return fail(error, errno);
    return true;
}

std::optional<QByteArray> RecordFile::read_all(QString* error) {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        // Without a descriptor fstat was not called, so errno would hold some unrelated earlier
        // failure.
        fail(error, fd_ < 0 ? EBADF : errno);
        return std::nullopt;
    }
    QByteArray bytes;
    qint64 offset = 0;
    char buffer[64 * 1024];
    for (;;) {
        // A short read is no sign of the end; only 0 is. pread leaves the file position alone.
        const ssize_t got = ::pread(fd_, buffer, sizeof buffer, off_t(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(error, errno);
            return std::nullopt;
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, qsizetype(got));
        offset += got;
    }
}

bool RecordFile::truncate(qint64 size, QString* error) {
    if (fd_ < 0 || ::ftruncate(fd_, off_t(size)) != 0)
        return fail(error, fd_ < 0 ? EBADF : errno);
    end_ = size;
    return true;
}

bool RecordFile::sync(QString* error) {
    if (fd_ < 0 || ::fdatasync(fd_) != 0) {
        const int err = fd_ < 0 ? EBADF : errno;
        // A device without a sync (a pipe, /dev/null) holds nothing to lose.
        if (err == EINVAL || err == EROFS)
            return true;
        return fail(error, err);
    }
    return true;
}

bool RecordFile::remove(QString* error) {
    // Works by the stored path, not the descriptor, so it is still usable after close.
    if (::unlink(native_path(path_).constData()) != 0)
        return fail(error, errno);
    return true;
}

bool RecordFile::close(QString* error) {
    if (fd_ < 0)
        return true;
    // Cleared before closing, so no failure leads to a second close, which could hit a descriptor
    // another thread has just been given. For the same reason EINTR counts as closed.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        return fail(error, errno);
    return true;
}

} // namespace lichtsieb
