#pragma once

#include "cli/cli_options.h"
#include "cli/cli_scan.h"
#include "disposal/undo_worker.h"

#include <QString>

namespace lichtsieb {

// The line `lichtsieb-cli undo` prints for one row: what it did, or in a dry run would do.
QString cli_undo_step_line(const UndoStep& step, bool dry_run);
// The closing line with the counts (and the undo's own protocol).
QString cli_undo_summary(const UndoResult& result);
// 0 when every file of the run is back, else 1.
int cli_undo_exit_code(const UndoResult& result);

// `lichtsieb-cli undo`: the rows on stdout as they are handled, then the summary; notes and
// failures on stderr. The undo's protocol goes into the current folder.
int run_cli_undo(const CliUndoOptions& options, const CliStreams& streams);

} // namespace lichtsieb
