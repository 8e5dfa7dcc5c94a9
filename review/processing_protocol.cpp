/*
 * Selects a protocol name by mode; trash leaves the switch and shares the final return with values
 * no case handles.
 */
#include "review/processing_protocol.h"

namespace lichtsieb {

QString protocol_prefix(OperationMode mode) {
    switch (mode) {
    case OperationMode::quarantine:
        return QStringLiteral("quarantine_protocol");
    case OperationMode::keep_move:
        return QStringLiteral("keep_move_protocol");
    case OperationMode::trash:
        break;
    }
    return QStringLiteral("delete_protocol");
}

} // namespace lichtsieb
