#pragma once

#include <QString>

namespace lichtsieb {

enum class FolderRemoval {
    Removed,
    NotEmpty,   // the folder holds an entry and stays
    NotAFolder, // nothing is there, or something other than a folder (a link to one included)
    Failed,     // a folder that may not be removed or not be read
};

// Removes the folder at `path` only when it is empty, in one step that cannot take anything
// with it.
FolderRemoval remove_empty_folder(const QString& path);

} // namespace lichtsieb
