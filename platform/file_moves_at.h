#pragma once

#include "platform/file_moves.h"

#include <QByteArray>

namespace lichtsieb {

// rename_no_replace between two open folders: `source_name` in the folder `source_folder` to
// `target_name` in `target_folder` (descriptors), so that a folder on either way that is swapped
// for a link after it was opened cannot redirect the move. For the platform's own walks.
MoveResult rename_no_replace_at(int source_folder, const QByteArray& source_name, int target_folder,
                                const QByteArray& target_name, bool* cross_volume = nullptr);

} // namespace lichtsieb
