/*
 * Leaves the emptiness check to rmdir, so no entry can slip in between check and removal; errno
 * then picks the outcome.
 */
#include "platform/folder_removal.h"

#include "platform/native_names.h"

#include <cerrno>
#include <unistd.h>

namespace lichtsieb {

FolderRemoval remove_empty_folder(const QString& path) {
    if (::rmdir(native_path(path).constData()) == 0)
        return FolderRemoval::Removed;
    switch (errno) {
    // POSIX lets rmdir report a filled folder with either code.
    case ENOTEMPTY:
    case EEXIST:
        return FolderRemoval::NotEmpty;
    case ENOENT:
    case ENOTDIR:
        return FolderRemoval::NotAFolder;
    default:
        return FolderRemoval::Failed;
    }
}

} // namespace lichtsieb
