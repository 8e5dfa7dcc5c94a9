#include "platform/folder_identity.h"

#include "platform/native_names.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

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

} // namespace lichtsieb
