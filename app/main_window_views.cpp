#include "app/main_window.h"
#include "app/settings_page.h"

#include "app/mode_texts.h"
#include "app/results_model.h"
#include "app/scan_controller.h"
#include "review/background_release.h"

#include <QLabel>
#include <QPushButton>

#include <utility>

namespace lichtsieb {

void MainWindow::set_search_focus(const QString& focus_mode) {
    settings_page_->set_auto_analyze_similar(focus_mode == QLatin1String("similar"));
    update_analysis_focus_buttons();
    update_mode_buttons();
}

void MainWindow::on_analysis_focus_exact_clicked() {
    if (!is_idle())
        return;
    set_search_focus(QStringLiteral("exact"));
    if (!scan_controller_->records().isEmpty())
        show_exact_groups();
}

void MainWindow::on_analysis_focus_similar_clicked() {
    if (!is_idle())
        return;
    set_search_focus(QStringLiteral("similar"));
    if (!scan_controller_->records().isEmpty())
        show_similar_groups();
}

void MainWindow::show_exact_groups() {
    if (is_rendering_results)
        return;
    current_mode = QStringLiteral("exact");
    current_groups = scan_controller_->exact_groups();
    render_current_groups();
    update_mode_info_label();
    update_mode_buttons();
}

void MainWindow::show_similar_groups() {
    if (scan_controller_->records().isEmpty() || is_rendering_results)
        return;
    if (!scan_controller_->similar_ready()) {
        scan_controller_->start_similar_analysis();
        return;
    }
    current_mode = QStringLiteral("similar");
    current_groups = scan_controller_->similar_groups();
    render_current_groups();
    update_mode_info_label();
    update_mode_buttons();
}

void MainWindow::on_similarity_threshold_changed(int value) {
    settings_page_->set_similarity_threshold(value);
    if (scan_controller_->records().isEmpty())
        return;
    scan_controller_->drop_similar_results();
    const bool similar_view = current_mode == QLatin1String("similar");
    if (similar_view)
        release_in_background(std::exchange(current_groups, GroupList()));
    if (similar_view) {
        discard_table_rows();
        clear_detail_panel();
    }
    update_mode_info_label();
    update_action_buttons();
    update_mode_buttons();
    append_log(
        QStringLiteral("Ähnlichkeitsschwelle geändert auf %1. Ähnliche Bilder müssen neu analysiert werden.")
            .arg(value));
}

void MainWindow::update_mode_info_label() {
    ModeInfoInputs in;
    const ScanController& scan = *scan_controller_;
    in.has_records = !scan.records().isEmpty();
    in.similar_task_running = scan.similar_task_running();
    in.similar_view = current_mode == QLatin1String("similar");
    in.similar_ready = scan.similar_ready();
    in.exact_group_count = scan.exact_groups().size();
    in.similar_group_count = scan.similar_groups().size();
    in.threshold = preparation().similarity_threshold;
    const ModeInfoTexts texts = decide_mode_info(in);
    mode_info_label->setText(texts.mode_info);
    similar_warning_label->setText(texts.warning);
    similar_warning_label->setVisible(!texts.warning.isEmpty());
    refresh_help_content();
}

void MainWindow::update_analysis_focus_buttons() {
    const bool focus_similar = get_analysis_focus_mode() == QLatin1String("similar");
    show_exact_button->setStyleSheet(focus_button_style(!focus_similar));
    show_similar_button->setStyleSheet(focus_button_style(focus_similar));
    analysis_settings_hint->setText(analysis_settings_hint_text(
        preparation().auto_analyze_similar, preparation().delete_action_mode == QLatin1String("quarantine"),
        preparation().similarity_threshold));
}

} // namespace lichtsieb
