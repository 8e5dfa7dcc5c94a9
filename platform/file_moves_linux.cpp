#include "platform/file_moves.h"
#include "platform/file_moves_at.h"

#include "platform/native_names.h"
#include "platform/read_lease.h"
#include "platform/unique_fd.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lichtsieb {

namespace {

// Not an errno: the source name leads to another file than the one being moved, because some
// other program put a file in its place meanwhile (an editor saving a new version, say).
constexpr int SOURCE_REPLACED = -1;
// Not an errno: the file being moved was written to after it was copied (saved in place).
constexpr int SOURCE_CHANGED = -2;
// Not an errno: another program holds the file being moved open for writing, or opened it so.
constexpr int SOURCE_OPENED_FOR_WRITING = -3;

QString system_error(int err) {
    if (err == SOURCE_REPLACED)
        return QStringLiteral("die Quelldatei wurde währenddessen durch eine andere Datei ersetzt");
    if (err == SOURCE_CHANGED)
        return QStringLiteral("die Quelldatei wurde nach dem Kopieren verändert");
    if (err == SOURCE_OPENED_FOR_WRITING)
        return QStringLiteral("ein anderes Programm hat die Quelldatei zum Schreiben geöffnet");
    char buffer[256];
    // GNU strerror_r: returns a pointer that may or may not be `buffer`.
    return QString::fromLocal8Bit(strerror_r(err, buffer, sizeof buffer));
}

MoveResult failure(const QString& what, int err) {
    return {MoveOutcome::Failed, what + QStringLiteral(": ") + system_error(err)};
}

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

thread_local MoveStepHook move_step_hook;

void reached(MoveStep step) {
    if (move_step_hook)
        move_step_hook(step);
}

bool unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP || err == EPERM;
}

// Who an entry is, links not followed. Names are compared by identity only while the inode in
// question is held (by an open descriptor or another name), so that a freed inode number
// reused for a newcomer cannot pass for ours.
struct EntryId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const EntryId&) const = default;
};

EntryId entry_id(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

// An entry named inside a folder: the folder's descriptor (AT_FDCWD for a path) and the name.
struct At {
    int folder = AT_FDCWD;
    const char* name = nullptr;
};

std::optional<EntryId> entry_id(At at) {
    struct stat st {};
    if (::fstatat(at.folder, at.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return entry_id(st);
}

std::optional<EntryId> entry_id(const char* path) {
    return entry_id(At{AT_FDCWD, path});
}

bool still_is(At at, const EntryId& id) {
    return entry_id(at) == id;
}

bool still_is(const char* path, const EntryId& id) {
    return still_is(At{AT_FDCWD, path}, id);
}

// Removes our own entry at `at`, never one that another process put there meanwhile.
void remove_own(At at, const EntryId& id) {
    if (still_is(at, id))
        ::unlinkat(at.folder, at.name, 0);
}

void remove_own(const char* path, const EntryId& id) {
    remove_own(At{AT_FDCWD, path}, id);
}

// Last resort for file systems that have neither RENAME_NOREPLACE nor hard links: claim the name
// exclusively with an empty file, then let the rename replace only that claim. Whoever removed
// or replaced the placeholder owns the name now. Without a kernel primitive a window of a few
// instructions between the check and the rename remains.
int rename_over_claimed_name(At from, At to) {
    UniqueFd claim(::openat(to.folder, to.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!claim.valid())
        return errno;
    struct stat claimed {};
    if (::fstat(claim.get(), &claimed) != 0) {
        const int err = errno;
        ::unlinkat(to.folder, to.name, 0);
        return err;
    }
    const EntryId placeholder = entry_id(claimed);
    reached(MoveStep::NameClaimed);
    if (!still_is(to, placeholder))
        return EEXIST;
    if (::renameat(from.folder, from.name, to.folder, to.name) != 0) {
        const int err = errno;
        remove_own(to, placeholder);
        return err;
    }
    return 0;
}

int link_then_unlink(At from, At to) {
    if (::linkat(from.folder, from.name, to.folder, to.name, 0) != 0) {
        const int link_err = errno;
        if (unsupported(link_err))
            return rename_over_claimed_name(from, to);
        return link_err;
    }
    // The link keeps the linked inode alive, so its identity stays unique while we compare.
    const std::optional<EntryId> linked = entry_id(to);
    reached(MoveStep::Linked);
    if (!linked)
        return ENOENT;
    // Removing the source name loses nothing only while it still leads to the linked file.
    if (entry_id(from) != linked) {
        remove_own(to, *linked);
        return SOURCE_REPLACED;
    }
    if (::unlinkat(from.folder, from.name, 0) != 0) {
        const int unlink_err = errno;
        remove_own(to, *linked);
        return unlink_err;
    }
    return 0;
}

// 0 or the errno of a rename that never replaces an entry at `to` (EEXIST then).
int rename_noreplace_errno(At from, At to) {
    if (::renameat2(from.folder, from.name, to.folder, to.name, RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err == EPERM || !unsupported(err))
        return err;
    return link_then_unlink(from, to);
}

int rename_noreplace_errno(const char* from, const char* to) {
    return rename_noreplace_errno(At{AT_FDCWD, from}, At{AT_FDCWD, to});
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

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file behind `fd` is still the version described by `then`. A save in place keeps
// the inode; its change time tells even where the saving program puts the old modification
// time back, and no program can set the change time.
bool same_version(int fd, const struct stat& then) {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_size == then.st_size && same_time(now.st_mtim, then.st_mtim) &&
           same_time(now.st_ctim, then.st_ctim);
}

QByteArray aside_name(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return path.left(slash + 1) + QByteArray(MOVE_ASIDE_PREFIX) + path.mid(slash + 1);
}

// Renames `from` to a free private name in its own folder without replacing anything; the name
// it got goes to `aside`. First the name a later run looks for (see take_back_set_aside_source),
// then, when that is taken or too long, random ones. The prefix differs from the copies' one, so
// that the removal of stray copies never takes a user's file.
int set_aside(const QByteArray& from, QByteArray* aside) {
    *aside = aside_name(from);
    int err = rename_noreplace_errno(from.constData(), aside->constData());
    if (err != EEXIST && err != ENAMETOOLONG)
        return err;
    const QByteArray folder = parent_of(from);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *aside = folder + '/' + QByteArray(MOVE_ASIDE_PREFIX) +
                 QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        err = rename_noreplace_errno(from.constData(), aside->constData());
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

// Copies from the current offset of `in` to its end; gives up with SOURCE_OPENED_FOR_WRITING as
// soon as `lease` (when given) tells of a writer, which waits for the move until then.
int copy_contents(int in, int out, qint64* copied, const ReadLease* lease = nullptr) {
    constexpr std::size_t chunk = 256 * 1024;
    // On the heap: a thread_local array would be reserved in every thread of the process.
    const std::unique_ptr<char[]> storage(new char[chunk]);
    char* const buffer = storage.get();
    *copied = 0;
    for (;;) {
        if (lease && lease->broken())
            return SOURCE_OPENED_FOR_WRITING;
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

// Not an errno: the file being moved was written to after its name was given up; its new version
// was put back beside it (see put_back_copy).
constexpr int SOURCE_CHANGED_AFTER_REMOVAL = -4;

// Where the new version of a source changed after its removal went, or why it could not.
struct PutBack {
    QByteArray path;
    int error = 0;
};

// Writes what `held` holds now under a free name beside `from`, never replacing: first `from`
// itself, which was given up an instant ago, then counter names before the extension.
int put_back_copy(const QByteArray& from, int held, QByteArray* put_back) {
    struct stat now {};
    if (::fstat(held, &now) != 0)
        return errno;
    const qsizetype slash = from.lastIndexOf('/');
    const QByteArray name = from.mid(slash + 1);
    qsizetype leading_dots = 0;
    while (leading_dots < name.size() && name[leading_dots] == '.')
        ++leading_dots;
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype stem_end = dot >= leading_dots ? slash + 1 + dot : from.size();
    UniqueFd out;
    for (int counter = 0; counter < 1000 && !out.valid(); ++counter) {
        *put_back = counter == 0
                        ? from
                        : from.left(stem_end) + "__" + QByteArray::number(counter).rightJustified(3, '0') +
                              from.mid(stem_end);
        out.reset(::open(put_back->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out.valid() && errno != EEXIST)
            return errno;
    }
    if (!out.valid())
        return EEXIST;
    TemporaryFileGuard guard(*put_back);
    qint64 copied = 0;
    if (::lseek(held, 0, SEEK_SET) < 0)
        return errno;
    if (const int err = copy_contents(held, out.get(), &copied))
        return err;
    if (::fchmod(out.get(), now.st_mode & 07777) != 0 && !unsupported(errno))
        return errno;
    const struct timespec times[2] = {now.st_atim, now.st_mtim};
    if (::futimens(out.get(), times) != 0 || ::fsync(out.get()) != 0)
        return errno;
    if (!out.close())
        return errno;
    guard.release();
    fsync_directory(parent_of(from));
    return 0;
}

// The source's name is gone and the file lives on only in `held`. A write that slipped in since
// the last check (a writer that found the file by its name just before) would go down with it:
// one more look, and a changed file goes back beside the source, the move then counting as
// failed. The unlink renews the change time, so that is compared from the removal on.
int look_after_removal(const QByteArray& from, int held, const struct stat& copied, ReadLease& lease,
                       PutBack* put_back) {
    struct stat removed {};
    const bool removed_read = ::fstat(held, &removed) == 0;
    reached(MoveStep::SourceRemoved);
    struct stat now {};
    if (removed_read && ::fstat(held, &now) == 0 && now.st_size == copied.st_size &&
        same_time(now.st_mtim, copied.st_mtim) && same_time(now.st_ctim, removed.st_ctim) &&
        !lease.writer_seen())
        return 0;
    // A writer the lease holds back writes once it is let go; its version is the one to keep.
    lease.release_and_wait_for_writers(2000);
    put_back->error = put_back_copy(from, held, &put_back->path);
    return SOURCE_CHANGED_AFTER_REMOVAL;
}

// Gives up the source name once its copy is in place, but only while the name leads to the very
// file that was copied (`held`, whose identity is `id`), unchanged since `copied` was taken.
// Linux cannot remove a name only if it leads to a given inode, so the name is first renamed to a
// private one: from then on no other program can put a file under it unseen, and what the rename
// took is checked before it is removed. When it is not ours, or no longer the copied version, it
// gets its name back (without replacing) and the move fails; `kept_aside` then names where the
// file stays if a newcomer took its name meanwhile.
int remove_copied_source(const QByteArray& from, int held, const EntryId& id, const struct stat& copied,
                         ReadLease& lease, QByteArray* kept_aside, PutBack* put_back) {
    if (!still_is(from.constData(), id))
        return SOURCE_REPLACED;
    if (!same_version(held, copied))
        return SOURCE_CHANGED;
    if (lease.writer_seen())
        return SOURCE_OPENED_FOR_WRITING;
    reached(MoveStep::SourceChecked);
    QByteArray aside;
    if (const int err = set_aside(from, &aside))
        return err;
    // The rename itself renews the change time; a write before it still shows in the size or the
    // modification time, and the few instructions since the check above are the only gap left.
    struct stat set_aside_status {};
    const bool status_read = ::fstat(held, &set_aside_status) == 0;
    reached(MoveStep::SourceSetAside);
    int verdict = 0;
    if (!still_is(aside.constData(), id))
        verdict = SOURCE_REPLACED;
    else if (!status_read || !same_version(held, set_aside_status) ||
             set_aside_status.st_size != copied.st_size ||
             !same_time(set_aside_status.st_mtim, copied.st_mtim))
        verdict = SOURCE_CHANGED;
    else if (lease.writer_seen())
        verdict = SOURCE_OPENED_FOR_WRITING;
    else if (::unlink(aside.constData()) == 0)
        return look_after_removal(from, held, copied, lease, put_back);
    else
        verdict = errno;
    if (rename_noreplace_errno(aside.constData(), from.constData()) != 0)
        *kept_aside = aside;
    return verdict;
}

// The text of the link at `path`, or empty with `*err` set.
QByteArray read_link(const char* path, std::size_t expected, int* err) {
    QByteArray text(qsizetype(expected) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::readlink(path, text.data(), std::size_t(text.size()));
        if (got < 0) {
            *err = errno;
            return {};
        }
        if (got < text.size()) {
            text.truncate(got);
            *err = 0;
            return text;
        }
        // The link was replaced by a longer one meanwhile; its identity check will tell.
        text.resize(text.size() * 2);
    }
}

// Moves the link `from` itself (identity `id`, held by the caller) to another volume: the same
// link text at `to`, created without replacing anything and with the link's own times, then
// the original removed while its name still leads to it (set aside under a private name first,
// as a copied file is). What the link points to is never opened.
MoveResult move_link_across(const QByteArray& from, const QByteArray& to, const EntryId& id,
                            const struct stat& link_status, const MoveCommitted& committed) {
    int err = 0;
    const QByteArray text = read_link(from.constData(), std::size_t(link_status.st_size), &err);
    if (err)
        return failure(QStringLiteral("Verknüpfung nicht lesbar"), err);
    if (!still_is(from.constData(), id))
        return failure(QStringLiteral("Verschieben abgebrochen"), SOURCE_REPLACED);
    if (::symlink(text.constData(), to.constData()) != 0) {
        if (errno == EEXIST)
            return {MoveOutcome::NameTaken, {}};
        return failure(QStringLiteral("Verknüpfung nicht anlegbar"), errno);
    }
    const std::optional<EntryId> made = entry_id(to.constData());
    const struct timespec times[2] = {link_status.st_atim, link_status.st_mtim};
    ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
    const QByteArray folder = parent_of(to);
    const auto undo = [&](const MoveResult& result) {
        if (made)
            remove_own(to.constData(), *made);
        return result;
    };
    if (!made)
        return failure(QStringLiteral("Verknüpfung nicht prüfbar"), errno);
    if (const int sync_err = fsync_directory(folder))
        return undo(failure(QStringLiteral("Zielordner nicht auf den Datenträger geschrieben"), sync_err));
    reached(MoveStep::CopyInPlace);
    if (!still_is(from.constData(), id))
        return undo(failure(QStringLiteral("Verschieben abgebrochen"), SOURCE_REPLACED));
    QByteArray aside;
    if (const int aside_err = set_aside(from, &aside))
        return undo(failure(QStringLiteral("Quelle nicht entfernbar"), aside_err));
    reached(MoveStep::SourceSetAside);
    int verdict = 0;
    if (!still_is(aside.constData(), id))
        verdict = SOURCE_REPLACED;
    else if (::unlink(aside.constData()) != 0)
        verdict = errno;
    if (verdict != 0) {
        MoveResult result =
            undo(failure(verdict == SOURCE_REPLACED ? QStringLiteral("Verschieben abgebrochen")
                                                    : QStringLiteral("Quelle nicht entfernbar"),
                         verdict));
        if (rename_noreplace_errno(aside.constData(), from.constData()) != 0)
            result.error += QStringLiteral("; sie liegt jetzt unter %1").arg(path_from_native(aside));
        return result;
    }
    if (committed)
        committed();
    reached(MoveStep::Completed);
    return {MoveOutcome::Moved, {}};
}

// Creates a temporary copy's file in `folder` and locks it for as long as a descriptor of it stays
// open, which tells a later run whether a process still works on it. Between creation and lock
// another run may take the file for a killed one's and remove it; the name is then created anew.
int create_locked_temporary(const QByteArray& folder, QByteArray* path, UniqueFd* fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = folder + '/' + QByteArray(MOVE_TEMP_PREFIX) + "XXXXXX";
        fd->reset(::mkostemp(path->data(), O_CLOEXEC));
        if (!fd->valid())
            return errno;
        struct stat created {};
        if (::flock(fd->get(), LOCK_EX) != 0 || ::fstat(fd->get(), &created) != 0) {
            const int err = errno;
            fd->reset();
            ::unlink(path->constData());
            return err;
        }
        if (still_is(path->constData(), entry_id(created)))
            return 0;
    }
    return EEXIST;
}

} // namespace

bool entry_exists(const QString& path) {
    struct stat st {};
    return ::lstat(native_path(path).constData(), &st) == 0;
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
        rename_noreplace_errno(native_path(source).constData(), native_path(target).constData()),
        cross_volume);
}

MoveResult rename_no_replace_at(int source_folder, const QByteArray& source_name, int target_folder,
                                const QByteArray& target_name, bool* cross_volume) {
    return rename_result(rename_noreplace_errno(At{source_folder, source_name.constData()},
                                                At{target_folder, target_name.constData()}),
                         cross_volume);
}

MoveResult rename_no_replace_by_link(const QString& source, const QString& target, bool* cross_volume) {
    return rename_result(link_then_unlink(At{AT_FDCWD, native_path(source).constData()},
                                          At{AT_FDCWD, native_path(target).constData()}),
                         cross_volume);
}

MoveResult rename_no_replace_by_claim(const QString& source, const QString& target, bool* cross_volume) {
    return rename_result(rename_over_claimed_name(At{AT_FDCWD, native_path(source).constData()},
                                                  At{AT_FDCWD, native_path(target).constData()}),
                         cross_volume);
}

void set_move_step_hook(MoveStepHook hook) {
    move_step_hook = std::move(hook);
}

MoveResult copy_move_no_replace(const QString& source, const QString& target,
                                const MoveCommitted& committed) {
    const QByteArray from = native_path(source);
    const QByteArray to = native_path(target);

    // Holds the entry at the source name (a link itself, not followed) until the end: the source
    // name is removed only while it still leads to this entry, never to a file that another
    // program put in its place after it was copied.
    UniqueFd source_entry(::open(from.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!source_entry.valid())
        return failure(QStringLiteral("Quelldatei nicht lesbar"), errno);
    struct stat entry_status {};
    if (::fstat(source_entry.get(), &entry_status) != 0)
        return failure(QStringLiteral("Quelldatei nicht lesbar"), errno);
    const EntryId source_id = entry_id(entry_status);
    // A link is moved as a link; copying would put what it points to in its place.
    if (S_ISLNK(entry_status.st_mode))
        return move_link_across(from, to, source_id, entry_status, committed);

    UniqueFd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return failure(QStringLiteral("Quelldatei nicht lesbar"), errno);
    // A program holding the file open for writing may write at any moment, also after its name
    // is gone: such a file is not moved. Where no lease can be had, the checks below remain.
    ReadLease lease(in.get());
    if (lease.refusal() == EAGAIN)
        return failure(QStringLiteral("Verschieben abgebrochen"), SOURCE_OPENED_FOR_WRITING);
    struct stat before {};
    if (::fstat(in.get(), &before) != 0)
        return failure(QStringLiteral("Quelldatei nicht lesbar"), errno);
    if (!S_ISREG(before.st_mode))
        return {MoveOutcome::Failed, QStringLiteral("Keine gewöhnliche Datei, wird nicht kopiert")};
    if (entry_id(before) != source_id)
        return failure(QStringLiteral("Verschieben abgebrochen"), SOURCE_REPLACED);
    if (entry_exists(target))
        return {MoveOutcome::NameTaken, {}};

    const QByteArray folder = parent_of(to);
    QByteArray temp_path;
    UniqueFd out;
    if (const int err = create_locked_temporary(folder, &temp_path, &out))
        return failure(QStringLiteral("Temporäre Kopie nicht anlegbar"), err);
    TemporaryFileGuard temp_guard(temp_path);

    qint64 copied = 0;
    if (const int err = copy_contents(in.get(), out.get(), &copied, &lease))
        return failure(err == SOURCE_OPENED_FOR_WRITING ? QStringLiteral("Verschieben abgebrochen")
                                                        : QStringLiteral("Kopieren fehlgeschlagen"),
                       err);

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
    if (!same_version(in.get(), before))
        return {MoveOutcome::Failed, QStringLiteral("Quelldatei wurde während des Kopierens verändert")};
    if (copied != qint64(before.st_size) || copy_status.st_size != before.st_size)
        return {MoveOutcome::Failed,
                QStringLiteral("Kopie unvollständig: %1 statt %2 Bytes").arg(copied).arg(before.st_size)};
    // Keeps the copy's inode, and so its identity, ours after `out` is closed.
    const UniqueFd copy_entry(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy_entry.valid())
        return failure(QStringLiteral("Kopie nicht prüfbar"), errno);
    const EntryId copy_id = entry_id(copy_status);
    if (!out.close())
        return failure(QStringLiteral("Kopie nicht auf den Datenträger geschrieben"), errno);
    reached(MoveStep::CopyWritten);
    if (!still_is(from.constData(), source_id))
        return failure(QStringLiteral("Verschieben abgebrochen"), SOURCE_REPLACED);
    if (!same_version(in.get(), before))
        return failure(QStringLiteral("Verschieben abgebrochen"), SOURCE_CHANGED);
    if (lease.writer_seen())
        return failure(QStringLiteral("Verschieben abgebrochen"), SOURCE_OPENED_FOR_WRITING);

    const int rename_err = rename_noreplace_errno(temp_path.constData(), to.constData());
    if (rename_err == EEXIST || rename_err == ENOTEMPTY)
        return {MoveOutcome::NameTaken, {}};
    if (rename_err != 0)
        return failure(QStringLiteral("Kopie nicht umbenennbar"), rename_err);
    temp_guard.release();

    if (const int err = fsync_directory(folder)) {
        remove_own(to.constData(), copy_id);
        return failure(QStringLiteral("Zielordner nicht auf den Datenträger geschrieben"), err);
    }
    reached(MoveStep::CopyInPlace);
    QByteArray kept_aside;
    PutBack put_back;
    if (const int err =
            remove_copied_source(from, in.get(), source_id, before, lease, &kept_aside, &put_back)) {
        // The copy at the target is the version that was to be moved; it stays, beside the new one.
        if (err == SOURCE_CHANGED_AFTER_REMOVAL && put_back.error == 0)
            return {MoveOutcome::Failed,
                    QStringLiteral("Quelldatei wurde beim Verschieben verändert: die neue Fassung liegt "
                                   "wieder unter %1, die vorige unter %2")
                        .arg(path_from_native(put_back.path), target)};
        if (err == SOURCE_CHANGED_AFTER_REMOVAL)
            return failure(QStringLiteral("Quelldatei wurde beim Verschieben verändert, die vorige Fassung "
                                          "liegt unter %1; die neue war nicht zurückzulegen")
                               .arg(target),
                           put_back.error);
        // Keep exactly one copy: the source, which is still there.
        remove_own(to.constData(), copy_id);
        fsync_directory(folder);
        MoveResult result = failure(err == SOURCE_REPLACED || err == SOURCE_CHANGED
                                        ? QStringLiteral("Verschieben abgebrochen")
                                        : QStringLiteral("Quelldatei nicht entfernbar"),
                                    err);
        if (!kept_aside.isEmpty())
            result.error +=
                QStringLiteral("; eine andere Datei hat inzwischen ihren Namen, sie liegt jetzt unter %1")
                    .arg(path_from_native(kept_aside));
        return result;
    }
    if (committed)
        committed();
    reached(MoveStep::Completed);
    return {MoveOutcome::Moved, {}};
}

namespace {

bool is_recorded(const struct stat& st, const FileIdentity& recorded) {
    return std::uint64_t(st.st_dev) == recorded.device && std::uint64_t(st.st_ino) == recorded.file;
}

bool has_aside_prefix(const QByteArray& name) {
    return name.startsWith(MOVE_ASIDE_PREFIX) && name.size() > qsizetype(sizeof MOVE_ASIDE_PREFIX - 1);
}

QByteArray name_of(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// Reads up to `size` bytes, fewer only at the end of the file.
ssize_t read_fully(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

// 0 when equal, 1 when not, else an errno.
int compare_contents(int a, int b) {
    constexpr std::size_t chunk = 256 * 1024;
    const std::unique_ptr<char[]> storage(new char[2 * chunk]);
    for (;;) {
        const ssize_t got_a = read_fully(a, storage.get(), chunk);
        const ssize_t got_b = read_fully(b, storage.get() + chunk, chunk);
        if (got_a < 0 || got_b < 0)
            return errno;
        if (got_a != got_b || std::memcmp(storage.get(), storage.get() + chunk, std::size_t(got_a)) != 0)
            return 1;
        if (got_a == 0)
            return 0;
    }
}

std::optional<QByteArray> link_text(const char* path) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path, buffer, sizeof buffer);
    if (length < 0 || std::size_t(length) >= sizeof buffer)
        return std::nullopt;
    return QByteArray(buffer, qsizetype(length));
}

// 0 when the entry `held` (status `st`) has the same content as the one at `to`, 1 when not.
int compare_with_target(const QByteArray& from, const struct stat& st, const QByteArray& to) {
    struct stat target {};
    if (::lstat(to.constData(), &target) != 0)
        return errno;
    if (S_ISLNK(st.st_mode)) {
        if (!S_ISLNK(target.st_mode))
            return 1;
        const std::optional<QByteArray> a = link_text(from.constData());
        const std::optional<QByteArray> b = link_text(to.constData());
        if (!a || !b)
            return errno ? errno : EIO;
        return *a == *b ? 0 : 1;
    }
    if (!S_ISREG(st.st_mode) || !S_ISREG(target.st_mode) || st.st_size != target.st_size)
        return 1;
    const UniqueFd in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const UniqueFd copy(::open(to.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid() || !copy.valid())
        return errno;
    struct stat opened {};
    if (::fstat(in.get(), &opened) != 0)
        return errno;
    if (entry_id(opened) != entry_id(st))
        return SOURCE_REPLACED;
    return compare_contents(in.get(), copy.get());
}

} // namespace

std::optional<QString> find_interrupted_source(const QString& path, const FileIdentity& recorded) {
    const QByteArray native = native_path(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && is_recorded(st, recorded))
        return path;
    const QByteArray folder = parent_of(native);
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return std::nullopt;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing_guard(listing, ::closedir);
    // Besides the usual private name, a move may have used a random one (a long name).
    while (const struct dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!has_aside_prefix(name))
            continue;
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            is_recorded(st, recorded))
            return path_from_native(folder + '/' + name);
    }
    return std::nullopt;
}

bool take_back_set_aside_source(const QString& path, const FileIdentity& recorded) {
    const std::optional<QString> found = find_interrupted_source(path, recorded);
    if (!found || *found == path)
        return false;
    return rename_noreplace_errno(native_path(*found).constData(), native_path(path).constData()) == 0;
}

FinishResult finish_interrupted_move(const QString& source, const QString& target,
                                     const FileIdentity& recorded) {
    const QByteArray from = native_path(source);
    const QByteArray to = native_path(target);
    // Held to the end, so that the compared entry's identity cannot pass to a newcomer.
    const UniqueFd held(::open(from.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!held.valid() || ::fstat(held.get(), &st) != 0)
        return {FinishOutcome::Failed, failure(QStringLiteral("Quelldatei nicht lesbar"), errno).error};
    if (!is_recorded(st, recorded))
        return {FinishOutcome::Failed,
                failure(QStringLiteral("Verschieben nicht abschließbar"), SOURCE_REPLACED).error};
    // A file is also held open for reading, under a read lease that shows a writer, as in a move.
    UniqueFd reading;
    if (S_ISREG(st.st_mode)) {
        reading.reset(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!reading.valid() || ::fstat(reading.get(), &opened) != 0)
            return {FinishOutcome::Failed, failure(QStringLiteral("Quelldatei nicht lesbar"), errno).error};
        if (entry_id(opened) != entry_id(st))
            return {FinishOutcome::Failed,
                    failure(QStringLiteral("Verschieben nicht abschließbar"), SOURCE_REPLACED).error};
    }
    const int watched = reading.valid() ? reading.get() : held.get();
    ReadLease lease(watched);
    if (lease.refusal() == EAGAIN)
        return {FinishOutcome::Failed,
                failure(QStringLiteral("Verschieben nicht abschließbar"), SOURCE_OPENED_FOR_WRITING).error};
    const int compared = compare_with_target(from, st, to);
    if (compared == 1)
        return {FinishOutcome::Differs, {}};
    if (compared != 0)
        return {FinishOutcome::Failed, failure(QStringLiteral("Vergleich fehlgeschlagen"), compared).error};
    const QByteArray folder = parent_of(from);
    if (has_aside_prefix(name_of(from))) {
        // A private name: no other program puts a file under it.
        if (!same_version(watched, st) || lease.writer_seen())
            return {FinishOutcome::Failed,
                    failure(QStringLiteral("Verschieben nicht abschließbar"), SOURCE_CHANGED).error};
        const int err = !still_is(from.constData(), entry_id(st)) ? SOURCE_REPLACED
                        : ::unlink(from.constData()) != 0         ? errno
                                                                  : 0;
        if (err)
            return {FinishOutcome::Failed, failure(QStringLiteral("Quelldatei nicht entfernbar"), err).error};
    } else {
        QByteArray kept_aside;
        PutBack put_back;
        if (const int err =
                remove_copied_source(from, watched, entry_id(st), st, lease, &kept_aside, &put_back)) {
            FinishResult result{FinishOutcome::Failed,
                                failure(QStringLiteral("Quelldatei nicht entfernbar"), err).error};
            if (err == SOURCE_CHANGED_AFTER_REMOVAL)
                result.error =
                    put_back.error == 0
                        ? QStringLiteral("Quelldatei wurde beim Entfernen verändert: die neue Fassung "
                                         "liegt wieder unter %1")
                              .arg(path_from_native(put_back.path))
                        : QStringLiteral("Quelldatei wurde beim Entfernen verändert; die neue Fassung "
                                         "war nicht zurückzulegen");
            if (!kept_aside.isEmpty())
                result.error +=
                    QStringLiteral("; eine andere Datei hat inzwischen ihren Namen, sie liegt jetzt unter %1")
                        .arg(path_from_native(kept_aside));
            return result;
        }
    }
    fsync_directory(folder);
    return {FinishOutcome::Finished, {}};
}

namespace {

// Exactly what create_locked_temporary makes: the prefix and mkostemp's six letters and digits. A
// user's file that merely starts with the prefix is no copy of ours.
bool is_move_temporary_name(const char* name) {
    constexpr std::size_t prefix_length = sizeof MOVE_TEMP_PREFIX - 1;
    if (std::strncmp(name, MOVE_TEMP_PREFIX, prefix_length) != 0)
        return false;
    const char* tail = name + prefix_length;
    for (int i = 0; i < 6; ++i) {
        const char c = tail[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return tail[6] == '\0';
}

} // namespace

int remove_stray_move_temporaries(const QString& folder) {
    const UniqueFd dir(::open(native_path(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return 0;
    // The listing owns a descriptor of its own; the other one names the entries to check.
    const int listing_fd = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0)
        return 0;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return 0;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> listing_guard(listing, ::closedir);
    int removed = 0;
    while (const struct dirent* entry = ::readdir(listing)) {
        if (!is_move_temporary_name(entry->d_name))
            continue;
        // Non-blocking, so that a pipe under such a name cannot hold the run; links not followed.
        const UniqueFd temp(
            ::openat(dir.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        if (!temp.valid() || ::fstat(temp.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A move in progress holds the lock from the copy's creation to its end.
        if (::flock(temp.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat named {};
        if (::fstatat(dir.get(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            entry_id(named) != entry_id(st))
            continue;
        if (::unlinkat(dir.get(), entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

MoveResult move_file_no_replace(const QString& source, const QString& target,
                                const MoveCommitted& committed) {
    bool cross_volume = false;
    MoveResult result = rename_no_replace(source, target, &cross_volume);
    if (cross_volume)
        return copy_move_no_replace(source, target, committed);
    if (result.moved()) {
        if (committed)
            committed();
        reached(MoveStep::Completed);
    }
    return result;
}

} // namespace lichtsieb
