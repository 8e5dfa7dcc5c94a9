#include "platform/folder_identity.h"

#include "platform/native_names.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lichtsieb {

namespace {

// O_PATH needs no read permission on the folder itself, only the right to pass through it.
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Far deeper than any real tree; only a broken file system could go on for ever.
constexpr int MAX_DEPTH = 4096;

std::optional<FileIdentity> identity_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::optional<std::uint64_t> mount_id_of(int fd) {
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0 || !(stx.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return stx.stx_mnt_id;
}

// One line of /proc/self/mountinfo: which part of which file system is shown where.
struct MountLine {
    std::uint64_t id = 0;
    QByteArray device; // "major:minor" of the file system
    QByteArray root;   // the mount's top folder within its file system
    QByteArray point;  // where it is shown
};

// Blanks, tabs, line breaks and backslashes in the paths are written as \ooo.
QByteArray unescaped(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

QList<MountLine> read_mounts() {
    QList<MountLine> mounts;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        bool ok = false;
        MountLine mount{fields[0].toULongLong(&ok), fields[2], unescaped(fields[3]), unescaped(fields[4])};
        if (ok)
            mounts.append(std::move(mount));
    }
    return mounts;
}

// `inner` is `outer` or lies below it, both absolute and without a closing slash except "/".
bool byte_path_within(const QByteArray& inner, const QByteArray& outer) {
    if (outer == "/")
        return inner.startsWith('/');
    return inner == outer || (inner.startsWith(outer) && inner.at(outer.size()) == '/');
}

QByteArray byte_path_join(const QByteArray& base, const QByteArray& below) {
    if (below.isEmpty())
        return base;
    return base == "/" ? base + below.mid(1) : base + below;
}

} // namespace

std::optional<FileIdentity> folder_identity(const QString& path) {
    const UniqueFd fd(::open(native_path(path).constData(), FOLDER_FLAGS));
    if (!fd.valid())
        return std::nullopt;
    return identity_of(fd.get());
}

bool walk_up_folders(const QString& path, const std::function<bool(const FileIdentity&)>& visit) {
    UniqueFd fd(::open(native_path(path).constData(), FOLDER_FLAGS));
    if (!fd.valid())
        return false;
    std::optional<FileIdentity> current = identity_of(fd.get());
    if (!current)
        return false;
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        if (!visit(*current))
            break;
        // ".." of an opened folder is its parent on disk, whatever path led to it.
        UniqueFd parent(::openat(fd.get(), "..", FOLDER_FLAGS));
        if (!parent.valid())
            break;
        const std::optional<FileIdentity> above = identity_of(parent.get());
        // The root is its own parent.
        if (!above || *above == *current)
            break;
        fd = std::move(parent);
        current = *above;
    }
    return true;
}

std::vector<FileIdentity> folders_mounted_from_inside(const QString& path) {
    std::vector<FileIdentity> found;
    const UniqueFd fd(::open(native_path(path).constData(), FOLDER_FLAGS));
    const std::optional<std::uint64_t> mount_id = fd.valid() ? mount_id_of(fd.get()) : std::nullopt;
    if (!mount_id)
        return found;
    // Where the folder is shown now, links resolved, in the same terms as the mount points.
    char shown[PATH_MAX];
    const QByteArray fd_link = "/proc/self/fd/" + QByteArray::number(fd.get());
    const ssize_t length = ::readlink(fd_link.constData(), shown, sizeof shown);
    if (length <= 0 || length >= ssize_t(sizeof shown) || shown[0] != '/')
        return found;
    const QByteArray folder(shown, length);

    const QList<MountLine> mounts = read_mounts();
    const MountLine* own = nullptr;
    for (const MountLine& mount : mounts) {
        if (mount.id == *mount_id)
            own = &mount;
    }
    if (!own || !byte_path_within(folder, own->point))
        return found;
    // The folder's place within its file system, which every mount of that file system shares.
    const QByteArray in_file_system =
        byte_path_join(own->root, own->point == "/" ? folder : folder.mid(own->point.size()));

    for (const MountLine& mount : mounts) {
        if (mount.id == *mount_id || mount.device != own->device ||
            !byte_path_within(mount.root, in_file_system))
            continue;
        // Only what is shown at the mount point now: a mount covered by another shows nothing.
        const UniqueFd top(::open(mount.point.constData(), FOLDER_FLAGS));
        if (!top.valid() || mount_id_of(top.get()) != mount.id)
            continue;
        if (const std::optional<FileIdentity> identity = identity_of(top.get()))
            found.push_back(*identity);
    }
    return found;
}

} // namespace lichtsieb
