/*
 * Walks from a root folder to an entry through open folder descriptors, then acts on the entry by
 * its name inside the folder reached, so a path that changes meanwhile does not redirect the step.
 * Checking, removing and renaming share open_parent, which finds the entry's existing folder, and
 * inspect, which admits regular files and links. open_made_folders is the second walk, for
 * targets, and creates what is missing. Both walks report an obstacle as a ContainedResult, which
 * the public functions pass on or turn into a MoveResult. The one piece of shared state is the
 * switch for the single openat2 call.
 */
#include "platform/contained_entries.h"

#include "platform/file_moves_at.h"
#include "platform/native_names.h"
#include "platform/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace lichtsieb {

namespace {

using FolderFd = UniqueFd;

// Takes the error number as a value, so a later system call cannot change it first. strerror
// answers in the locale's encoding, hence fromLocal8Bit.
QString system_error(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

ContainedResult failed(const QString& text) {
    return {ContainedOutcome::Failed, std::nullopt, text, false};
}

ContainedResult missing() {
    return {ContainedOutcome::Missing, std::nullopt, {}, false};
}

// Why `name` in `parent` could not be opened as a folder without following a link.
ContainedResult classify_blocked_folder(int parent, const QByteArray& name, int open_errno) {
    // Looks at the entry itself, not at what a link points to. This call may overwrite errno,
    // which is why the error of the failed open comes in as a parameter.
    struct stat st {};
    if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? missing()
                               : failed(QStringLiteral("Ordner nicht lesbar: ") + system_error(errno));
    if (S_ISLNK(st.st_mode))
        return failed(QStringLiteral("Der Weg führt über eine Verknüpfung aus dem Quarantäneordner hinaus"));
    // Nothing can exist below a file, so the entry looked for counts as missing, not as an error.
    if (!S_ISDIR(st.st_mode))
        return missing();
    return failed(QStringLiteral("Ordner nicht lesbar: ") + system_error(open_errno));
}

// Relaxed order is enough for this flag: it publishes no other data, and either way of opening
// refuses links.
std::atomic<bool> single_call_enabled{true};

// The folder `relative` below `root_fd` in one call that refuses every link on the way and any
// way out of the root; -1 on any failure, which the component walk then explains.
int open_folder_in_one_call(int root_fd, const QByteArray& relative) {
    if (!single_call_enabled.load(std::memory_order_relaxed))
        return -1;
    // Zeroed because openat2 rejects a non-zero mode when the flags create nothing.
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // A kernel without openat2 answers -1 here like any other failure, and open_parent then walks
    // the folders singly.
    return int(::syscall(SYS_openat2, root_fd, relative.constData(), &how, sizeof how));
}

struct OpenedParent {
    FolderFd folder;
    QByteArray name;         // the entry's own name inside `folder`
    ContainedResult blocked; // meaningful when `folder` is not valid
};

// Splits the way into folder and name: for {"a", "b", "c.jpg"} it opens a/b and returns the name
// c.jpg. With {"c.jpg"} alone, the folder is the root itself.
OpenedParent open_parent(const QString& root, const QStringList& relative) {
    OpenedParent opened;
    if (relative.isEmpty()) {
        opened.blocked = failed(QStringLiteral("Kein Eintrag unterhalb des Quarantäneordners"));
        return opened;
    }
    // The root itself is the user's chosen folder; a link there is the user's own choice.
    FolderFd current(::open(native_path(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        opened.blocked =
            errno == ENOENT ? missing()
                            : failed(QStringLiteral("Quarantäneordner nicht lesbar: ") + system_error(errno));
        return opened;
    }
    QByteArray folder_path;
    for (qsizetype i = 0; i + 1 < relative.size(); ++i) {
        const QByteArray component = native_path(relative[i]);
        // The walk below relies on this test: ".." would climb out of the root, and since
        // O_NOFOLLOW guards only the last part of a path, a component holding "/" could pass
        // through a link.
        if (component.isEmpty() || component == "." || component == ".." || component.contains('/')) {
            opened.blocked = failed(QStringLiteral("Ungültiger Pfadbestandteil"));
            return opened;
        }
        folder_path += (folder_path.isEmpty() ? "" : "/") + component;
    }
    if (!folder_path.isEmpty()) {
        FolderFd direct(open_folder_in_one_call(current.get(), folder_path));
        if (direct.valid()) {
            current = std::move(direct);
        } else {
            // One folder at a time, so that the failing step can say what blocks the way.
            for (qsizetype i = 0; i + 1 < relative.size(); ++i) {
                const QByteArray component = native_path(relative[i]);
                // O_NOFOLLOW makes the open fail on a link. Each open is relative to the folder
                // before it, whose descriptor is therefore kept until the next one is valid.
                FolderFd next(::openat(current.get(), component.constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!next.valid()) {
                    opened.blocked = classify_blocked_folder(current.get(), component, errno);
                    return opened;
                }
                current = std::move(next);
            }
        }
    }
    opened.name = native_path(relative.back());
    if (opened.name.isEmpty() || opened.name == "." || opened.name == ".." || opened.name.contains('/')) {
        opened.blocked = failed(QStringLiteral("Ungültiger Dateiname"));
        return opened;
    }
    // Handed over only once the name has passed too, so an invalid `folder` tells the caller to
    // read `blocked`.
    opened.folder = std::move(current);
    return opened;
}

// The entry at `name` in `folder`, checked to be a regular file or a link, with its size.
ContainedResult inspect(int folder, const QByteArray& name) {
    // Examines the entry without following it, so a link is recognised as one, even when it points
    // to a folder.
    struct stat own {};
    if (::fstatat(folder, name.constData(), &own, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? missing()
                               : failed(QStringLiteral("Datei nicht lesbar: ") + system_error(errno));
    if (S_ISDIR(own.st_mode))
        return failed(QStringLiteral("Keine Datei, sondern ein Ordner"));
    if (!S_ISREG(own.st_mode) && !S_ISLNK(own.st_mode))
        return failed(QStringLiteral("Keine gewöhnliche Datei"));
    ContainedResult result{ContainedOutcome::Done, std::nullopt, {}, S_ISLNK(own.st_mode)};
    // Filled only for a link, by a second call that follows it. A link's own st_size is the length
    // of its target path, so a link of 12 bytes to a file of 5000 reports 5000.
    struct stat followed {};
    if (!S_ISLNK(own.st_mode))
        result.size = qint64(own.st_size);
    else if (::fstatat(folder, name.constData(), &followed, 0) == 0)
        result.size = qint64(followed.st_size);
    else
        result.size = 0; // a link that leads nowhere (dangling, looping) holds no photo
    return result;
}

bool valid_component(const QByteArray& component) {
    return !component.isEmpty() && component != "." && component != ".." && !component.contains('/');
}

} // namespace

namespace {

// The folder `relative` below `root`, missing folders made on the way, none reached through a
// link; invalid with `*blocked` saying why otherwise.
FolderFd open_made_folders(const QString& root, const QStringList& relative, ContainedResult* blocked) {
    FolderFd current(::open(native_path(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        *blocked = failed(QStringLiteral("Zielordner nicht lesbar: ") + system_error(errno));
        return current;
    }
    // Kept only for the messages; the walk itself goes by descriptors.
    QString reached = root;
    for (const QString& component_text : relative) {
        const QByteArray component = native_path(component_text);
        if (!valid_component(component)) {
            *blocked = failed(QStringLiteral("Ungültiger Pfadbestandteil"));
            return FolderFd();
        }
        reached += u'/' + component_text;
        FolderFd next(
            ::openat(current.get(), component.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Only an absent folder is made. A link or a file in its place gives another error and is
        // refused further down.
        if (!next.valid() && errno == ENOENT) {
            // EEXIST is accepted because another process may have made the folder since the open.
            // The mode 0777 is narrowed by the process's umask.
            if (::mkdirat(current.get(), component.constData(), 0777) != 0 && errno != EEXIST) {
                *blocked = failed(QStringLiteral("Ordner nicht anlegbar: ") + system_error(errno));
                return FolderFd();
            }
            // mkdirat returns no descriptor, so the folder is opened anew. The same flags apply,
            // so a link put there in between is refused as well.
            next = FolderFd(::openat(current.get(), component.constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid()) {
            // Saved before fstatat, which may overwrite errno; the second message needs the reason
            // of the failed open.
            const int open_errno = errno;
            struct stat st {};
            if (::fstatat(current.get(), component.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                *blocked = failed(QStringLiteral("Der Weg führt über die Verknüpfung %1 aus dem Zielordner hinaus")
                                      .arg(displayable_path(reached)));
            else
                *blocked = failed(QStringLiteral("Ordner %1 nicht erreichbar: %2")
                                      .arg(displayable_path(reached), system_error(open_errno)));
            return FolderFd();
        }
        current = std::move(next);
    }
    return current;
}

} // namespace

ContainedResult make_folders_beneath(const QString& root, const QStringList& relative) {
    ContainedResult blocked;
    // With an empty `relative` this only tests that the root can be opened as a folder.
    if (!open_made_folders(root, relative, &blocked).valid())
        return blocked;
    return {ContainedOutcome::Done, std::nullopt, {}, false};
}

MoveResult rename_file_beneath(const QString& root, const QStringList& relative, qint64 expected_size,
                               const QString& target_root, const QStringList& target_relative,
                               bool* cross_volume) {
    // Cleared first, so that after an early failure the caller does not read an old value as a
    // volume crossing.
    if (cross_volume)
        *cross_volume = false;
    // The source is checked in full before any target folder is made, so a file that is gone or
    // replaced leaves no new empty folders behind.
    OpenedParent from = open_parent(root, relative);
    if (!from.folder.valid())
        return {MoveOutcome::Failed, from.blocked.outcome == ContainedOutcome::Missing
                                         ? QStringLiteral("Datei existiert nicht mehr")
                                         : from.blocked.error};
    const ContainedResult entry = inspect(from.folder.get(), from.name);
    if (entry.outcome == ContainedOutcome::Missing)
        return {MoveOutcome::Failed, QStringLiteral("Datei existiert nicht mehr")};
    if (entry.outcome == ContainedOutcome::Failed)
        return {MoveOutcome::Failed, entry.error};
    // A link is refused even if its target has the expected size. A file expected with 4096 bytes
    // that now has 5000 is taken for another one and stays where it is.
    if (entry.is_link || entry.size.value_or(-1) != expected_size)
        return {MoveOutcome::Failed, QStringLiteral("Die Datei wurde seit der Prüfung ersetzt")};
    if (target_relative.isEmpty())
        return {MoveOutcome::Failed, QStringLiteral("Kein Ziel unterhalb des Zielordners")};
    // The new name is tested before the folders are made, for the same reason as the source.
    const QByteArray target_name = native_path(target_relative.back());
    if (!valid_component(target_name))
        return {MoveOutcome::Failed, QStringLiteral("Ungültiger Dateiname")};
    ContainedResult blocked;
    // Everything but the name: {"a", "b", "c.jpg"} gives the folders {"a", "b"}, and {"c.jpg"}
    // gives none, so the file goes directly into target_root.
    const FolderFd to = open_made_folders(target_root, target_relative.mid(0, target_relative.size() - 1), &blocked);
    if (!to.valid())
        return {MoveOutcome::Failed, blocked.error};
    // Both descriptors are still open, so the rename works between the folders that were walked,
    // wherever their paths lead by now.
    return rename_no_replace_at(from.folder.get(), from.name, to.get(), target_name, cross_volume);
}

void set_single_call_folder_open(bool enabled) {
    single_call_enabled.store(enabled, std::memory_order_relaxed);
}

ContainedResult check_file_beneath(const QString& root, const QStringList& relative) {
    OpenedParent opened = open_parent(root, relative);
    if (!opened.folder.valid())
        return opened.blocked;
    return inspect(opened.folder.get(), opened.name);
}

ContainedResult remove_file_beneath(const QString& root, const QStringList& relative) {
    OpenedParent opened = open_parent(root, relative);
    if (!opened.folder.valid())
        return opened.blocked;
    ContainedResult result = inspect(opened.folder.get(), opened.name);
    // A folder, a device or a missing entry ends here, before anything is removed.
    if (result.outcome != ContainedOutcome::Done)
        return result;
    // Without AT_REMOVEDIR this never removes a folder, even one that took the file's place
    // since the check.
    if (::unlinkat(opened.folder.get(), opened.name.constData(), 0) != 0) {
        // Only the outcome and the error change; size and is_link keep what inspect found.
        result.outcome = ContainedOutcome::Failed;
        result.error = QStringLiteral("Löschen fehlgeschlagen: ") + system_error(errno);
    }
    return result;
}

} // namespace lichtsieb
