#pragma once

#include <QString>

#include <optional>

namespace lichtsieb {

// Where the marked files go, as the settings tab sets it.
enum class TargetMode { trash, quarantine };

// What a file operation does with its files.
enum class OperationMode { trash, quarantine, keep_move };

// The groups a view shows, and the search focus: exact duplicates or similar images.
enum class ViewMode { exact, similar };

// The texts the settings store holds for a target mode: "trash", "quarantine".
QString target_mode_key(TargetMode mode);
// "quarantine" only when stored exactly so; anything else is the trash.
TargetMode target_mode_from_key(const QString& key);

// The action mode a file operation writes into its protocol: "trash", "quarantine", "keep_move".
QString operation_mode_key(OperationMode mode);
// Nothing for a text that is no file operation's (an undo's, an empty one).
std::optional<OperationMode> operation_mode_from_key(const QString& key);
// The file operation that processes the marked files for a target mode.
OperationMode operation_mode_of(TargetMode mode);

} // namespace lichtsieb
