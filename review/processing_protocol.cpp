#include "review/processing_protocol.h"

#include "disposal/delete_worker.h"

namespace lichtsieb {

QString protocol_prefix(const QString& action_mode) {
    if (action_mode == ACTION_MODE_QUARANTINE)
        return QStringLiteral("quarantine_protocol");
    if (action_mode == ACTION_MODE_KEEP_MOVE)
        return QStringLiteral("keep_move_protocol");
    return QStringLiteral("delete_protocol");
}

} // namespace lichtsieb
