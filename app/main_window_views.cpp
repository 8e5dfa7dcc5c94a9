#include "app/main_window.h"

#include "app/analysis_page.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"

namespace lichtsieb {

void MainWindow::take_search_focus(ViewMode focus_mode) {
    settings_page_->set_auto_analyze_similar(focus_mode == ViewMode::similar);
}

void MainWindow::drop_similar_view() {
    scan_controller_->drop_similar_results();
    push_preparation();
    analysis_page_->drop_similar_results();
    analysis_page_->discard_similar_view();
    update_action_buttons();
    update_mode_buttons();
}

void MainWindow::on_similarity_threshold_changed(int value) {
    settings_page_->set_similarity_threshold(value);
    if (scan_controller_->records().isEmpty())
        return;
    drop_similar_view();
    append_log(
        QStringLiteral("Ähnlichkeitsschwelle geändert auf %1. Ähnliche Bilder müssen neu analysiert werden.")
            .arg(value));
}

void MainWindow::on_include_rotations_changed(bool include_rotations) {
    push_preparation();
    if (scan_controller_->records().isEmpty())
        return;
    drop_similar_view();
    append_log(include_rotations
                   ? QStringLiteral("Gedrehte und gespiegelte Bilder werden jetzt einbezogen. Ähnliche Bilder "
                                    "müssen neu analysiert werden.")
                   : QStringLiteral("Gedrehte und gespiegelte Bilder werden nicht mehr einbezogen. Ähnliche "
                                    "Bilder müssen neu analysiert werden."));
    // A rescan would reread every file unasked; the user starts it when the rest is set.
    if (include_rotations && !scan_controller_->records_have_orientations())
        scan_controller_->report_missing_orientations();
}

void MainWindow::on_protected_folders_changed() {
    push_preparation();
    // The rows carry each group's kept file and its preset ticks; they are drawn anew for the
    // folders as they are now. While work runs the buttons are off; the next rendering catches up.
    if (work_state().idle() && !analysis_page_->current_groups().isEmpty())
        analysis_page_->render_current_groups();
}

} // namespace lichtsieb
