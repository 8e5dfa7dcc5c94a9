#pragma once

#include "platform/file_identity.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lichtsieb {

// The entries of one folder, in the order the file system lists them.
struct DirectoryEntries {
    // Everything that is not a folder once links are followed: regular files, links to files,
    // dangling links and special files.
    QStringList files;
    // Real subfolders. Links to folders are left out altogether: walks never follow them, which
    // also keeps link loops from being walked forever.
    QStringList folders;
    // The listed folder itself, as it is on disk (whatever path led to it).
    FileIdentity identity;
};

// Lists the folder at `path` (without "." and ".."). Absent when it cannot be opened or read to
// the end; a folder that fails half-way is treated as unreadable as a whole.
std::optional<DirectoryEntries> list_directory(const QString& path);

} // namespace lichtsieb
