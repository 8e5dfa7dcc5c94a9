/*
 * Turns the window's state into enabled buttons and captions. Each update function copies what
 * matters into a plain input struct, lets decide_action_buttons or decide_mode_buttons work out
 * the result, and writes that result to the widgets, so the decisions themselves are not made
 * here. Nothing in these functions watches for changes: code that alters a folder, a mode or a
 * running task has to call them afterwards.
 */
#include "app/app_globals.h"
#include "app/enable_rules.h"
#include "app/main_window.h"

#include "app/scan_controller.h"
#include "app/results_model.h"
#include "app/settings_page.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

namespace lichtsieb {

void MainWindow::update_action_buttons() {
    ActionRuleInputs in;
    in.has_results = results_model->rowCount() > 0;
    in.has_selection = get_selected_row().has_value();
    in.idle = is_idle();
    // Modes travel as strings, so any value other than "exact" simply counts as not exact.
    in.current_mode_exact = current_mode == QLatin1String("exact");
    in.target_mode_quarantine = preparation().delete_action_mode == QLatin1String("quarantine");
    // Tests only that a path is set; update_mode_buttons also asks whether it is a directory.
    in.quarantine_root_set = !preparation().quarantine_root.isEmpty();
    in.trash_available = TRASH_AVAILABLE;
    in.scan_task_running = scan_controller_->scan_task_running();
    in.scan_cancel_requested = scan_controller_->scan_cancel_requested();
    in.delete_task_running = delete_task_running;
    in.delete_cancel_requested = delete_cancel_requested;

    const ActionButtonStates out = decide_action_buttons(in);
    reset_selection_button->setEnabled(out.reset_selection);
    mark_recommended_button->setEnabled(out.mark_recommended);
    move_kept_button->setEnabled(out.move_kept);
    delete_selected_button->setEnabled(out.delete_selected);
    stop_scan_button->setEnabled(out.stop_scan);
    stop_delete_button->setEnabled(out.stop_delete);
    open_file_button->setEnabled(out.open_file_and_folder);
    open_folder_button->setEnabled(out.open_file_and_folder);
}

void MainWindow::update_mode_buttons() {
    ModeRuleInputs in;
    in.quarantine_root_set = !preparation().quarantine_root.isEmpty();
    // Asks the disk at every update, so a folder deleted in the meantime stops counting as a
    // directory. The && spares the query when no root is set.
    in.quarantine_root_is_dir = in.quarantine_root_set && QFileInfo(preparation().quarantine_root).isDir();
    in.delete_task_running = delete_task_running;
    in.running_delete_mode = running_delete_mode;
    in.scan_task_running = scan_controller_->scan_task_running();
    in.is_rendering_results = is_rendering_results;
    in.similar_task_running = scan_controller_->similar_task_running();
    in.has_records = !scan_controller_->records().isEmpty();
    in.similar_ready = scan_controller_->similar_ready();
    in.focus_similar = get_analysis_focus_mode() == QLatin1String("similar");

    const ModeButtonStates out = decide_mode_buttons(in);
    manage_quarantine_button->setEnabled(out.manage_quarantine);
    push_work_state();
    show_exact_button->setText(out.exact_caption);
    show_similar_button->setText(out.similar_caption);
    show_exact_button->setEnabled(out.focus_buttons);
    show_similar_button->setEnabled(out.focus_buttons);
    update_analysis_focus_buttons();
}

QString MainWindow::get_analysis_focus_mode() const {
    // The settings tab commits its focus selector at once, so the committed focus is the selector's.
    return preparation().auto_analyze_similar ? QStringLiteral("similar") : QStringLiteral("exact");
}

std::optional<int> MainWindow::get_selected_row() const {
    const QItemSelectionModel* selection = results_table->selectionModel();
    // A view has no selection model until a model has been set on it.
    if (!selection)
        return std::nullopt;
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    // selectedRows lists only rows selected across all columns. With several selected, the first
    // entry of that list is used, which need not be the topmost row.
    return rows.first().row();
}

} // namespace lichtsieb
