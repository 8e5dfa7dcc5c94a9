/*
 * Turns a snapshot of the window's state into button states and captions. The functions touch no
 * widget and keep nothing between calls, so the caller gathers the flags, asks, and applies the
 * answer, again after each change. Result fields start out false or empty; a branch that returns
 * early leaves the rest that way.
 */
#include "app/enable_rules.h"

namespace lichtsieb {

bool processing_possible(const ActionRuleInputs& in) {
    // Only the configured target counts: in quarantine mode without a folder the answer is false
    // even when the trash is available.
    if (in.target_mode_quarantine)
        return in.quarantine_root_set;
    return in.trash_available;
}

ActionButtonStates decide_action_buttons(const ActionRuleInputs& in) {
    ActionButtonStates out;
    const bool exact_results = in.has_results && in.idle && in.current_mode_exact;
    out.reset_selection = in.has_results && in.idle;
    out.mark_recommended = exact_results;
    out.move_kept = exact_results;
    out.delete_selected = in.has_results && processing_possible(in) && in.idle;
    // The stop buttons do not ask for `idle`, since they matter while a task runs. A cancel
    // request turns its button off, so it is not asked for twice.
    out.stop_scan = in.scan_task_running && !in.scan_cancel_requested;
    out.stop_delete = in.delete_task_running && !in.delete_cancel_requested;
    out.open_file_and_folder = in.has_selection && in.idle;
    return out;
}

ModeButtonStates decide_mode_buttons(const ModeRuleInputs& in) {
    ModeButtonStates out;
    out.manage_quarantine = in.quarantine_root_set && in.quarantine_root_is_dir && !in.delete_task_running;
    out.exact_caption = QStringLiteral("Exakte Dubletten");
    out.similar_caption = QStringLiteral("Ähnliche Bilder");

    // The order of these branches decides when several flags are set: with a file operation and a
    // scan both running, the caption names the file operation. Each early return leaves
    // focus_buttons false.
    if (in.delete_task_running) {
        if (in.running_delete_mode == OperationMode::quarantine)
            out.similar_caption = QStringLiteral("Quarantänevorgang läuft...");
        else if (in.running_delete_mode == OperationMode::keep_move)
            out.similar_caption = QStringLiteral("Behaltene Dateien werden verschoben...");
        else
            out.similar_caption = QStringLiteral("Löschvorgang läuft...");
        return out;
    }
    if (in.scan_task_running) {
        out.similar_caption = QStringLiteral("Scan läuft...");
        return out;
    }
    if (in.is_rendering_results) {
        out.similar_caption = QStringLiteral("Trefferliste wird aufgebaut...");
        return out;
    }
    if (in.similar_task_running) {
        out.similar_caption = QStringLiteral("Ähnliche Bilder werden analysiert...");
        return out;
    }
    out.focus_buttons = true;
    // Finished results win over the search focus. Without records the plain caption from above
    // stays.
    if (in.has_records && in.similar_ready)
        out.similar_caption = QStringLiteral("Ähnliche Bilder prüfen");
    else if (in.has_records && in.focus_similar)
        out.similar_caption = QStringLiteral("Ähnliche Bilder analysieren");
    return out;
}

ClearButtonStates decide_clear_buttons(bool quarantine_root_set, bool keep_target_root_set,
                                       bool delete_task_running) {
    ClearButtonStates out;
    out.clear_quarantine = quarantine_root_set && !delete_task_running;
    out.clear_keep_target = keep_target_root_set && !delete_task_running;
    return out;
}

} // namespace lichtsieb
