/*
 * Converts the target and operation modes to and from the action mode texts that the disposal code
 * defines, so that settings, protocol and file operations use the same words.
 */
#include "review/modes.h"

#include "disposal/delete_worker.h"

namespace lichtsieb {

QString target_mode_key(TargetMode mode) {
    return mode == TargetMode::quarantine ? ACTION_MODE_QUARANTINE : ACTION_MODE_TRASH;
}

TargetMode target_mode_from_key(const QString& key) {
    return key == ACTION_MODE_QUARANTINE ? TargetMode::quarantine : TargetMode::trash;
}

QString operation_mode_key(OperationMode mode) {
    switch (mode) {
    case OperationMode::quarantine:
        return ACTION_MODE_QUARANTINE;
    case OperationMode::keep_move:
        return ACTION_MODE_KEEP_MOVE;
    case OperationMode::trash:
        // Trash shares the return after the switch, which also covers a value outside the
        // enumerators.
        break;
    }
    return ACTION_MODE_TRASH;
}

std::optional<OperationMode> operation_mode_from_key(const QString& key) {
    // Comparing with operation_mode_key keeps both directions in agreement; a new mode must join
    // this list, or its text reads back as nothing.
    for (OperationMode mode : {OperationMode::trash, OperationMode::quarantine, OperationMode::keep_move}) {
        if (key == operation_mode_key(mode))
            return mode;
    }
    return std::nullopt;
}

OperationMode operation_mode_of(TargetMode mode) {
    return mode == TargetMode::quarantine ? OperationMode::quarantine : OperationMode::trash;
}

} // namespace lichtsieb
