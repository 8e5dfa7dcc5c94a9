/*
 * Decides which groups the page shows and which buttons can be used. The button and label updates
 * gather the page's state into plain inputs, let rule functions decide and apply the answer to the
 * widgets, so they have to run again whenever that state changes. Switching the view sets the mode
 * and the current groups together and then renders them. The search focus is kept apart from the
 * view, in the preparation's flag for the similar analysis, and need not match what the table
 * shows.
 */
#include "app/analysis_page.h"

#include "app/app_globals.h"
#include "app/enable_rules.h"
#include "app/mode_texts.h"
#include "app/results_model.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace lichtsieb {

void AnalysisPage::update_action_buttons() {
    // Taken once, so that all the inputs below describe the same moment.
    const WorkState work = work_state();
    ActionRuleInputs in;
    in.has_results = results_model->rowCount() > 0;
    in.has_selection = get_selected_row().has_value();
    in.idle = work.idle();
    in.current_mode_exact = current_mode_ == ViewMode::exact;
    in.target_mode_quarantine = preparation_.delete_action_mode == TargetMode::quarantine;
    in.quarantine_root_set = !preparation_.quarantine_root.isEmpty();
    in.trash_available = TRASH_AVAILABLE;
    in.scan_task_running = work.scan_running;
    in.scan_cancel_requested = work.scan_cancel_requested;
    in.delete_task_running = work.delete_running;
    in.delete_cancel_requested = work.delete_cancel_requested;

    const ActionButtonStates out = decide_action_buttons(in);
    reset_selection_button->setEnabled(out.reset_selection);
    mark_recommended_button->setEnabled(out.mark_recommended);
    move_kept_button->setEnabled(out.move_kept);
    delete_selected_button->setEnabled(out.delete_selected);
    stop_scan_button->setEnabled(out.stop_scan);
    set_stop_delete_enabled(out.stop_delete);
    open_file_button->setEnabled(out.open_file_and_folder);
    open_folder_button->setEnabled(out.open_file_and_folder);
    // Shares the rule of the two open buttons; open_comparison() checks for idleness itself.
    compare_button->setEnabled(out.open_file_and_folder);
    // Not part of the rule function: the button asks the same condition that
    // dismiss_selected_member() checks again on the click.
    dismiss_pair_button->setEnabled(dismissal_allowed());
    // "Kein Duplikat" serves the similar view only, where marking the recommended candidates
    // does not (it is off there); the two share one place, so the row keeps its width.
    const bool similar = current_mode_ == ViewMode::similar;
    dismiss_pair_button->setVisible(similar);
    mark_recommended_button->setVisible(!similar);
}

void AnalysisPage::update_mode_buttons() {
    const WorkState work = work_state();
    const QString& quarantine_root = preparation_.quarantine_root;
    ModeRuleInputs in;
    in.quarantine_root_set = !quarantine_root.isEmpty();
    // Asks the file system at each update, but only for a root that is set. A folder that was
    // removed meanwhile is therefore noticed at the next update, not at once.
    in.quarantine_root_is_dir = in.quarantine_root_set && QFileInfo(quarantine_root).isDir();
    in.delete_task_running = work.delete_running;
    in.running_delete_mode = work.running_delete_mode;
    in.scan_task_running = work.scan_running;
    in.is_rendering_results = work.rendering;
    in.similar_task_running = work.similar_running;
    in.has_records = has_records_;
    in.similar_ready = similar_ready_;
    in.focus_similar = get_analysis_focus_mode() == ViewMode::similar;

    const ModeButtonStates out = decide_mode_buttons(in);
    manage_quarantine_button->setEnabled(out.manage_quarantine);
    show_exact_button->setText(out.exact_caption);
    show_similar_button->setText(out.similar_caption);
    show_exact_button->setEnabled(out.focus_buttons);
    show_similar_button->setEnabled(out.focus_buttons);
    update_analysis_focus_buttons();
}

// Tells what the next search aims at, not what is on screen: with the focus on similar images the
// exact groups stay in the table until the similar ones are ready. current_mode_ tells the view
// shown.
ViewMode AnalysisPage::get_analysis_focus_mode() const {
    return preparation_.auto_analyze_similar ? ViewMode::similar : ViewMode::exact;
}

std::optional<int> AnalysisPage::get_selected_row() const {
    const QItemSelectionModel* selection = results_table->selectionModel();
    if (!selection)
        return std::nullopt;
    // Counts only rows selected across all their columns. Should there be several, the first in
    // the selection's order is taken, which need not be the topmost.
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().row();
}

// A changed tick alters neither the groups nor the mode, so the mode buttons are left as they are.
void AnalysisPage::on_table_item_changed() {
    update_action_buttons();
}

void AnalysisPage::set_search_focus(ViewMode focus_mode) {
    // Set before the signal, so that a directly connected receiver that asks the page already
    // finds the new focus. The buttons are updated after it, from the preparation as it stands
    // then.
    preparation_.auto_analyze_similar = focus_mode == ViewMode::similar;
    // The settings take the focus and commit it; they hand the preparation back meanwhile.
    emit search_focus_changed(focus_mode);
    update_analysis_focus_buttons();
    update_mode_buttons();
}

void AnalysisPage::on_analysis_focus_exact_clicked() {
    if (!work_state().idle())
        return;
    // The focus is taken even before the first scan; the view changes only when there are records
    // to show.
    set_search_focus(ViewMode::exact);
    if (has_records_)
        show_exact_groups();
}

void AnalysisPage::on_analysis_focus_similar_clicked() {
    if (!work_state().idle())
        return;
    // The focus changes first, and so stays on similar images even if the view has to wait for its
    // analysis.
    set_search_focus(ViewMode::similar);
    if (has_records_)
        show_similar_groups();
}

void AnalysisPage::show_exact_groups() {
    // The groups are not exchanged under a rendering that runs; the request is dropped, not kept
    // for later.
    if (rendering_)
        return;
    current_mode_ = ViewMode::exact;
    // The rows carry group numbers that point into current_groups_, as the dismissal uses them.
    // Mode, groups and rows must therefore change together: without the rendering that follows,
    // old rows would point into the new list.
    current_groups_ = exact_groups_;
    render_current_groups();
    update_mode_info_label();
    update_mode_buttons();
}

void AnalysisPage::show_similar_groups() {
    if (!has_records_ || rendering_)
        return;
    // Before the similar groups exist this only asks for their analysis. Mode, groups and table
    // stay as they are, and the view is switched when the results are handed in to be shown.
    if (!similar_ready_) {
        emit similar_analysis_requested();
        return;
    }
    current_mode_ = ViewMode::similar;
    current_groups_ = similar_groups_;
    render_current_groups();
    update_mode_info_label();
    update_mode_buttons();
}

void AnalysisPage::update_mode_info_label() {
    ModeInfoInputs in;
    in.has_records = has_records_;
    // Read from work_ directly, as the page's own rendering does not matter for these texts. Both
    // group counts are passed whichever view is shown.
    in.similar_task_running = work_.similar_running;
    in.similar_view = current_mode_ == ViewMode::similar;
    in.similar_ready = similar_ready_;
    in.exact_group_count = exact_groups_.size();
    in.similar_group_count = similar_groups_.size();
    in.threshold = preparation_.similarity_threshold;
    const ModeInfoTexts texts = decide_mode_info(in);
    mode_info_label->setText(texts.mode_info);
    similar_warning_label->setText(texts.warning);
    // An empty warning hides its label, so that it takes no room in the layout.
    similar_warning_label->setVisible(!texts.warning.isEmpty());
}

void AnalysisPage::update_analysis_focus_buttons() {
    const bool focus_similar = get_analysis_focus_mode() == ViewMode::similar;
    // Exactly one of the two buttons is marked, by the focus and not by the view shown. The hint
    // is written here too, so it also has to be refreshed when the threshold or the target mode
    // changes.
    show_exact_button->setStyleSheet(focus_button_style(!focus_similar));
    show_similar_button->setStyleSheet(focus_button_style(focus_similar));
    analysis_settings_hint->setText(analysis_settings_hint_text(
        preparation_.auto_analyze_similar, preparation_.delete_action_mode == TargetMode::quarantine,
        preparation_.similarity_threshold));
}

} // namespace lichtsieb
