#pragma once

#include "platform/file_identity.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lichtsieb {

// Folders known by what they are rather than by how their paths are spelt: a folder reached
// through a link or a bind mount has the identity of the folder itself.

// The identity of the folder at `path`, links followed; absent when no folder can be reached there.
std::optional<FileIdentity> folder_identity(const QString& path);

// Visits the folder at `path` and then each folder above it up to the root of the file system,
// as the system reaches them: links followed, and each parent the folder's own parent, not the
// one the spelling names (for `alias/S` with `alias` -> `real` the walk goes on to `real`).
// `visit` returns false to stop. False when no folder can be reached at `path`; a parent that
// cannot be reached ends the walk.
bool walk_up_folders(const QString& path, const std::function<bool(const FileIdentity&)>& visit);

// The folders inside the folder at `path` (or the folder itself) that a mount shows a second time
// elsewhere, as identities: a bind mount of one of its subfolders. A walk up from inside such a
// mount leaves through the mount point and never meets the folder, so whoever asks whether a
// folder lies inside it must know these. Empty when there are none or the system does not say.
std::vector<FileIdentity> folders_mounted_from_inside(const QString& path);

} // namespace lichtsieb
