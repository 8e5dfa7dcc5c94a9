#pragma once

#include "review/modes.h"

namespace lichtsieb {

// What runs at the moment, as the controllers report it; the pages decide their enable rules from
// it and the window decides whether a close has to wait.
struct WorkState {
    bool scan_running = false;
    bool scan_cancel_requested = false;
    bool similar_running = false;
    bool rendering = false;        // the results table is still being filled
    bool delete_running = false;   // a file operation runs
    bool delete_cancel_requested = false;
    bool delete_check_running = false; // the look at the disk before a file operation
    // The mode the running file operation was created with; only meaningful while delete_running.
    OperationMode running_delete_mode = OperationMode::trash;
    bool undo_running = false; // a run is being taken back from its protocol

    bool idle() const {
        return !scan_running && !similar_running && !rendering && !delete_running && !delete_check_running &&
               !undo_running;
    }
};

} // namespace lichtsieb
