#include "app/main_window.h"

#include "app/analysis_page.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"

namespace lichtsieb {

void MainWindow::take_search_focus(const QString& focus_mode) {
    settings_page_->set_auto_analyze_similar(focus_mode == QLatin1String("similar"));
}

void MainWindow::on_similarity_threshold_changed(int value) {
    settings_page_->set_similarity_threshold(value);
    if (scan_controller_->records().isEmpty())
        return;
    scan_controller_->drop_similar_results();
    push_preparation();
    analysis_page_->drop_similar_results();
    analysis_page_->discard_similar_view();
    update_action_buttons();
    update_mode_buttons();
    append_log(
        QStringLiteral("Ähnlichkeitsschwelle geändert auf %1. Ähnliche Bilder müssen neu analysiert werden.")
            .arg(value));
}

} // namespace lichtsieb
