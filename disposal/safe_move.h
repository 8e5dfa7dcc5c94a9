#pragma once

#include "platform/file_moves.h"

#include <QString>

#include <functional>

namespace lichtsieb {

// One attempt to move a file to a name that must not be replaced.
using FileMover = std::function<MoveResult(const QString& source, const QString& target)>;

// Moves `source` to `first_target` (a free name from ensure_unique_path) without replacing
// anything. When another process took that name in the meantime, the next free counter name of
// `wanted_target` (the name before any counter) is tried instead. Returns the name the file now
// has; throws DisposalError when the move fails, the source then untouched.
QString move_into_free_name(
    const QString& source, const QString& wanted_target, const QString& first_target,
    const FileMover& mover = [](const QString& from, const QString& to) {
        return move_file_no_replace(from, to);
    });

} // namespace lichtsieb
