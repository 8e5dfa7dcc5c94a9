/*
 * Reads one folder in a single pass and sorts its entries into files and real subfolders. Where
 * the reported type is not enough, classify looks the name up relative to the open folder's
 * descriptor, so renaming the path meanwhile cannot mix two folders. If opening the folder,
 * getting its status or reading it fails, the result is absent rather than a partial list.
 */
#include "platform/directory_listing.h"

#include "platform/native_names.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace lichtsieb {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

enum class EntryKind { File, Folder, FolderLink };

// d_type spares one status call per entry on the common file systems; only links and file
// systems that do not report types need fstatat.
EntryKind classify(int dir_fd, const dirent* entry) {
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::File;
        if (S_ISLNK(st.st_mode))
            type = DT_LNK;
        else
            return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::File;
    }
    if (type == DT_DIR)
        return EntryKind::Folder;
    if (type == DT_LNK) {
        struct stat target {};
        // A dangling or looping link is not a folder, so it counts as a file.
        if (::fstatat(dir_fd, entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode))
            return EntryKind::FolderLink;
    }
    return EntryKind::File;
}

} // namespace

std::optional<DirectoryEntries> list_directory(const QString& path) {
    const QByteArray native = native_path(path);
    DirHandle dir(::opendir(native.constData()));
    if (!dir)
        return std::nullopt;
    const int fd = ::dirfd(dir.get());

    DirectoryEntries entries;
    struct stat self {};
    if (::fstat(fd, &self) != 0)
        return std::nullopt;
    entries.identity = {std::uint64_t(self.st_dev), std::uint64_t(self.st_ino)};
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. A
        // failed fstatat in classify, as for a dangling link, would otherwise leave its ENOENT
        // here and make a complete listing look broken.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return std::nullopt;
            break;
        }
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; names such as ".git" or "..a" differ in the second or third
        // character and stay.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        switch (classify(fd, entry)) {
        case EntryKind::File:
            entries.files.append(path_from_native(name));
            break;
        case EntryKind::Folder:
            entries.folders.append(path_from_native(name));
            break;
        case EntryKind::FolderLink:
            break;
        }
    }
    return entries;
}

} // namespace lichtsieb
