#pragma once

#include "review/modes.h"

#include <QString>

#include <optional>

namespace lichtsieb {

// What the window's first enable rule looks at, gathered from its widgets and flags.
struct ActionRuleInputs {
    bool has_results = false;   // the results table has at least one row
    bool has_selection = false; // a table row is selected
    bool idle = true;           // no task flag is set
    bool current_mode_exact = true;
    bool target_mode_quarantine = false; // the configured target mode is the quarantine
    bool quarantine_root_set = false;
    bool trash_available = false;
    bool scan_task_running = false;
    bool scan_cancel_requested = false;
    bool delete_task_running = false;
    bool delete_cancel_requested = false;
};

struct ActionButtonStates {
    bool reset_selection = false;
    bool mark_recommended = false;
    bool move_kept = false;
    bool delete_selected = false;
    bool stop_scan = false;
    bool stop_delete = false;
    bool open_file_and_folder = false;
};

// Without a quarantine folder nothing can go to the quarantine; the trash needs the desktop's trash.
bool processing_possible(const ActionRuleInputs& in);

ActionButtonStates decide_action_buttons(const ActionRuleInputs& in);

// What the second enable rule looks at.
struct ModeRuleInputs {
    bool quarantine_root_set = false;
    bool quarantine_root_is_dir = false;
    bool delete_task_running = false;
    // The mode the running file operation was created with; only meaningful while
    // delete_task_running.
    OperationMode running_delete_mode = OperationMode::trash;
    bool scan_task_running = false;
    bool is_rendering_results = false;
    bool similar_task_running = false;
    bool has_records = false;
    bool similar_ready = false;
    bool focus_similar = false; // the search focus is on similar images
};

struct ModeButtonStates {
    bool manage_quarantine = false;
    bool focus_buttons = false;
    QString exact_caption;
    QString similar_caption;
};

ModeButtonStates decide_mode_buttons(const ModeRuleInputs& in);

// The two "Auswahl löschen" buttons of the settings tab: a set folder can be cleared unless a file
// operation runs, which was started with it.
struct ClearButtonStates {
    bool clear_quarantine = false;
    bool clear_keep_target = false;
};

ClearButtonStates decide_clear_buttons(bool quarantine_root_set, bool keep_target_root_set,
                                       bool delete_task_running);

} // namespace lichtsieb
