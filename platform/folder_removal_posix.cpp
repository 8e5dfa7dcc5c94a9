#include "platform/folder_removal.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace lichtsieb {

FolderRemoval remove_empty_folder(const QString& path) {
    if (::rmdir(QFile::encodeName(path).constData()) == 0)
        return FolderRemoval::Removed;
    switch (errno) {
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
