#pragma once

#include "disposal/protocol_files.h"
#include "review/modes.h"

#include <QString>

namespace lichtsieb {

// "delete_protocol", "quarantine_protocol" or "keep_move_protocol" by the run's action mode.
QString protocol_prefix(OperationMode mode);

} // namespace lichtsieb
