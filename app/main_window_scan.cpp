#include "app/main_window.h"

#include "app/scan_controller.h"
#include "app/settings_page.h"
#include "review/background_release.h"
#include "review/result_settling.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace lichtsieb {

void MainWindow::connect_scan_controller() {
    ScanController* scan = scan_controller_;
    connect(scan, &ScanController::log_line, this, &MainWindow::append_log);
    connect(scan, &ScanController::phase_changed, this, &MainWindow::set_phase);
    connect(scan, &ScanController::progress_range_changed, progress_bar, &QProgressBar::setRange);
    connect(scan, &ScanController::progress_value_changed, progress_bar, &QProgressBar::setValue);
    connect(scan, &ScanController::progress_text_changed, progress_label, &QLabel::setText);
    connect(scan, &ScanController::results_cleared, this, [this] {
        discard_table_rows();
        release_in_background(std::exchange(current_groups, GroupList()));
        current_mode = QStringLiteral("exact");
        clear_detail_panel();
    });
    connect(scan, &ScanController::scan_started, this, [this] {
        mode_info_label->setText(QStringLiteral("Analyse läuft..."));
        scan_button->setEnabled(false);
        settings_page_->set_folder_buttons_enabled(false);
        reset_selection_button->setEnabled(false);
        delete_selected_button->setEnabled(false);
        show_exact_button->setEnabled(false);
        show_similar_button->setEnabled(false);
        stop_scan_button->setEnabled(true);
    });
    connect(scan, &ScanController::scan_cancelling, this, [this] {
        stop_scan_button->setEnabled(false);
        update_action_buttons();
        update_mode_buttons();
    });
    connect(scan, &ScanController::results_replaced, this, [this] {
        release_in_background(std::exchange(current_groups, scan_controller_->exact_groups()));
        current_mode = QStringLiteral("exact");
        render_current_groups();
    });
    connect(scan, &ScanController::view_changed, this, [this] {
        update_mode_info_label();
        update_mode_buttons();
    });
    connect(scan, &ScanController::similar_started, this, [this] {
        scan_button->setEnabled(false);
        settings_page_->set_scan_folder_buttons_enabled(false);
        reset_selection_button->setEnabled(false);
        delete_selected_button->setEnabled(false);
        show_exact_button->setEnabled(false);
        show_similar_button->setEnabled(false);
        update_mode_info_label();
        update_mode_buttons();
    });
    connect(scan, &ScanController::similar_results_ready, this, [this](bool show) {
        if (show) {
            current_mode = QStringLiteral("similar");
            current_groups = scan_controller_->similar_groups();
            render_current_groups();
        } else {
            update_mode_info_label();
            update_mode_buttons();
        }
    });
    connect(scan, &ScanController::scan_thread_ended, this, [this] {
        scan_button->setEnabled(true);
        settings_page_->set_folder_buttons_enabled(true);
        stop_scan_button->setEnabled(false);
        update_action_buttons();
        update_mode_buttons();
        close_if_pending();
    });
    connect(scan, &ScanController::similar_thread_ended, this, [this] {
        scan_button->setEnabled(true);
        settings_page_->set_folder_buttons_enabled(true);
        update_mode_info_label();
        update_action_buttons();
        update_mode_buttons();
        close_if_pending();
    });
}

void MainWindow::start_scan() {
    // The controller refuses while its own tasks run; the rendering and a file operation are the
    // window's to know.
    if (!is_idle())
        return;
    scan_controller_->start_scan();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (has_running_threads()) {
        // No thread may be destroyed while it runs: stop what can be stopped, let the rest run to its
        // end, and close once the last thread has ended.
        event->ignore();
        if (!close_pending_) {
            close_pending_ = true;
            append_log(
                QStringLiteral("Das Fenster wird geschlossen, sobald die laufenden Aufgaben beendet sind."));
        }
        scan_controller_->begin_close();
        cancel_delete_task();
        cancel_delete_check();
        return;
    }
    try {
        settings_page_->save_app_settings();
    } catch (...) {
        // Closing must not fail because the settings could not be written.
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::close_if_pending() {
    if (close_pending_ && !has_running_threads())
        QTimer::singleShot(0, this, &MainWindow::close);
}

} // namespace lichtsieb
