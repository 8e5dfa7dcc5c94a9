#include "platform/file_moves.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lichtsieb {

namespace {

QString system_error(int err) {
    char buffer[256];
    // GNU strerror_r: returns a pointer that may or may not be `buffer`.
    return QString::fromLocal8Bit(strerror_r(err, buffer, sizeof buffer));
}

MoveResult failure(const QString& what, int err) {
    return {MoveOutcome::Failed, what + QStringLiteral(": ") + system_error(err)};
}

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1)
        : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes and reports the close's own error, which on some file systems is the first sign
    // that written data did not arrive.
    int close_checked() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Removes a temporary file when the scope ends, unless the file was put in place.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(QByteArray path)
        : path_(std::move(path)) {}
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    ~TemporaryFileGuard() {
        if (!released_)
            ::unlink(path_.constData());
    }
    void release() { released_ = true; }

private:
    QByteArray path_;
    bool released_ = false;
};

bool unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP || err == EPERM;
}

// Last resort for file systems that have neither RENAME_NOREPLACE nor hard links: claim the name
// exclusively with an empty file, then let the rename replace only that claim.
int rename_over_claimed_name(const char* from, const char* to) {
    const int claim = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0)
        return errno;
    ::close(claim);
    if (::rename(from, to) != 0) {
        const int err = errno;
        ::unlink(to);
        return err;
    }
    return 0;
}

int link_then_unlink(const char* from, const char* to) {
    if (::link(from, to) != 0) {
        const int link_err = errno;
        if (unsupported(link_err))
            return rename_over_claimed_name(from, to);
        return link_err;
    }
    if (::unlink(from) != 0) {
        const int unlink_err = errno;
        ::unlink(to);
        return unlink_err;
    }
    return 0;
}

// 0 or the errno of a rename that never replaces an entry at `to` (EEXIST then).
int rename_noreplace_errno(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err == EPERM || !unsupported(err))
        return err;
    return link_then_unlink(from, to);
}

int fsync_directory(const QByteArray& dir) {
    UniqueFd fd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    if (::fsync(fd.get()) != 0) {
        const int err = errno;
        // Some file systems cannot sync a folder at all; that is no reason to refuse the move.
        if (err != EINVAL && err != ENOTSUP && err != EOPNOTSUPP)
            return err;
    }
    return 0;
}

QByteArray parent_of(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

int copy_contents(int in, int out, qint64* copied) {
    constexpr std::size_t chunk = 256 * 1024;
    static thread_local char buffer[chunk];
    *copied = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer, chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(out, buffer + done, std::size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
        *copied += got;
    }
}

} // namespace

bool entry_exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

namespace {

MoveResult rename_result(int err, bool* cross_volume) {
    if (cross_volume)
        *cross_volume = false;
    if (err == 0)
        return {MoveOutcome::Moved, {}};
    if (err == EEXIST || err == ENOTEMPTY)
        return {MoveOutcome::NameTaken, {}};
    if (err == EXDEV && cross_volume)
        *cross_volume = true;
    return failure(QStringLiteral("Verschieben fehlgeschlagen"), err);
}

} // namespace

MoveResult rename_no_replace(const QString& source, const QString& target, bool* cross_volume) {
    return rename_result(
        rename_noreplace_errno(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()),
        cross_volume);
}

MoveResult rename_no_replace_by_link(const QString& source, const QString& target, bool* cross_volume) {
    return rename_result(
        link_then_unlink(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()),
        cross_volume);
}

MoveResult copy_move_no_replace(const QString& source, const QString& target) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);

    UniqueFd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return failure(QStringLiteral("Quelldatei nicht lesbar"), errno);
    struct stat before {};
    if (::fstat(in.get(), &before) != 0)
        return failure(QStringLiteral("Quelldatei nicht lesbar"), errno);
    if (!S_ISREG(before.st_mode))
        return {MoveOutcome::Failed, QStringLiteral("Keine gewöhnliche Datei, wird nicht kopiert")};
    if (entry_exists(target))
        return {MoveOutcome::NameTaken, {}};

    const QByteArray folder = parent_of(to);
    QByteArray temp_path = folder + '/' + QByteArray(MOVE_TEMP_PREFIX) + "XXXXXX";
    UniqueFd out(::mkostemp(temp_path.data(), O_CLOEXEC));
    if (!out.valid())
        return failure(QStringLiteral("Temporäre Kopie nicht anlegbar"), errno);
    TemporaryFileGuard temp_guard(temp_path);

    qint64 copied = 0;
    if (const int err = copy_contents(in.get(), out.get(), &copied))
        return failure(QStringLiteral("Kopieren fehlgeschlagen"), err);

    if (::fchmod(out.get(), before.st_mode & 07777) != 0) {
        const int err = errno;
        // A file system without POSIX permissions (FAT) cannot keep them; the data still can.
        if (!unsupported(err))
            return failure(QStringLiteral("Rechte nicht übertragbar"), err);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (::futimens(out.get(), times) != 0)
        return failure(QStringLiteral("Änderungszeit nicht übertragbar"), errno);
    if (::fsync(out.get()) != 0)
        return failure(QStringLiteral("Kopie nicht auf den Datenträger geschrieben"), errno);

    struct stat copy_status {};
    if (::fstat(out.get(), &copy_status) != 0)
        return failure(QStringLiteral("Kopie nicht prüfbar"), errno);
    struct stat after {};
    if (::fstat(in.get(), &after) != 0)
        return failure(QStringLiteral("Quelldatei nicht lesbar"), errno);
    if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return {MoveOutcome::Failed, QStringLiteral("Quelldatei wurde während des Kopierens verändert")};
    if (copied != qint64(before.st_size) || copy_status.st_size != before.st_size)
        return {MoveOutcome::Failed,
                QStringLiteral("Kopie unvollständig: %1 statt %2 Bytes").arg(copied).arg(before.st_size)};
    if (const int err = out.close_checked())
        return failure(QStringLiteral("Kopie nicht auf den Datenträger geschrieben"), err);

    const int rename_err = rename_noreplace_errno(temp_path.constData(), to.constData());
    if (rename_err == EEXIST || rename_err == ENOTEMPTY)
        return {MoveOutcome::NameTaken, {}};
    if (rename_err != 0)
        return failure(QStringLiteral("Kopie nicht umbenennbar"), rename_err);
    temp_guard.release();

    if (const int err = fsync_directory(folder)) {
        ::unlink(to.constData());
        return failure(QStringLiteral("Zielordner nicht auf den Datenträger geschrieben"), err);
    }
    in.reset();
    if (::unlink(from.constData()) != 0) {
        const int err = errno;
        // Keep exactly one copy: the source, which is still in place.
        ::unlink(to.constData());
        fsync_directory(folder);
        return failure(QStringLiteral("Quelldatei nicht entfernbar"), err);
    }
    return {MoveOutcome::Moved, {}};
}

MoveResult move_file_no_replace(const QString& source, const QString& target) {
    bool cross_volume = false;
    MoveResult result = rename_no_replace(source, target, &cross_volume);
    if (cross_volume)
        return copy_move_no_replace(source, target);
    return result;
}

} // namespace lichtsieb
