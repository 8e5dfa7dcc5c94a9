/*
 * Connects the scan and processing controllers to the window and its pages, starts scans and
 * handles closing. Handlers that deliver results push the window's state to the page first, then
 * hand over the groups. Closing may take two rounds: while threads run, closeEvent refuses,
 * remembers the wish in close_pending_ and asks the controllers to stop. The thread-end handlers
 * connected here then call close_if_pending, which closes the window once no thread is left.
 */
#include "app/main_window.h"

#include "app/analysis_page.h"
#include "app/processing_controller.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"
#include "app/undo_controller.h"
#include "review/result_settling.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QTimer>

#include <utility>

namespace lichtsieb {

void MainWindow::connect_scan_controller() {
    ScanController* scan = scan_controller_;
    AnalysisPage* page = analysis_page_;
    connect(scan, &ScanController::log_line, this, &MainWindow::append_log);
    connect(scan, &ScanController::phase_changed, this, &MainWindow::set_phase);
    connect(scan, &ScanController::state_changed, this, &MainWindow::push_work_state);
    connect(scan, &ScanController::progress_range_changed, page, &AnalysisPage::set_progress_range);
    connect(scan, &ScanController::progress_value_changed, page, &AnalysisPage::set_progress_value);
    connect(scan, &ScanController::progress_text_changed, page, &AnalysisPage::set_progress_text);
    connect(scan, &ScanController::results_cleared, page, &AnalysisPage::clear_results);
    connect(scan, &ScanController::scan_started, this, [this, page] {
        page->set_mode_info_text(QStringLiteral("Analyse läuft..."));
        page->disable_for_scan();
        settings_page_->set_folder_buttons_enabled(false);
    });
    connect(scan, &ScanController::scan_cancelling, this, [this, page] {
        page->set_stop_scan_enabled(false);
        update_action_buttons();
        update_mode_buttons();
    });
    connect(scan, &ScanController::results_replaced, this, [this, page] {
        // The groups are shown with the folders and the focus as they are now.
        push_preparation();
        push_work_state();
        // The signal carries no data, so records and groups are read from the controller now, and
        // the page must have them before it is told to render.
        page->take_results(scan_controller_->records(), scan_controller_->exact_groups());
        page->render_current_groups();
    });
    connect(scan, &ScanController::view_changed, this, [this, page] {
        page->update_mode_info_label();
        update_mode_buttons();
    });
    connect(scan, &ScanController::similar_started, this, [this, page] {
        page->disable_for_similar_analysis();
        settings_page_->set_scan_folder_buttons_enabled(false);
        page->update_mode_info_label();
        update_mode_buttons();
    });
    // The flag from the signal is passed on untouched; the groups and orientations are fetched
    // from the controller.
    connect(scan, &ScanController::similar_results_ready, this, [this, page](bool show) {
        push_work_state();
        page->take_similar_results(scan_controller_->similar_groups(), show,
                                   scan_controller_->similar_orientations());
    });
    connect(scan, &ScanController::similar_results_dropped, page, &AnalysisPage::drop_similar_results);
    connect(scan, &ScanController::scan_thread_ended, this, [this, page] {
        page->set_scan_button_enabled(true);
        settings_page_->set_folder_buttons_enabled(true);
        page->set_stop_scan_enabled(false);
        update_action_buttons();
        update_mode_buttons();
        // Comes last so that the page and the buttons are up to date before a postponed close is
        // queued.
        close_if_pending();
    });
    connect(scan, &ScanController::similar_thread_ended, this, [this, page] {
        page->set_scan_button_enabled(true);
        settings_page_->set_folder_buttons_enabled(true);
        page->update_mode_info_label();
        update_action_buttons();
        update_mode_buttons();
        close_if_pending();
    });
}

void MainWindow::connect_processing_controller() {
    ProcessingController* processing = processing_controller_;
    connect(processing, &ProcessingController::log_line, this, &MainWindow::append_log);
    connect(processing, &ProcessingController::log_lines, this, &MainWindow::append_log_lines);
    connect(processing, &ProcessingController::phase_changed, this, &MainWindow::set_phase);
    // One signal covers both kinds of change, so the preparation and the work state are each
    // pushed again.
    connect(processing, &ProcessingController::state_changed, this, [this] {
        push_preparation();
        push_work_state();
    });
    connect(processing, &ProcessingController::thread_ended, this, &MainWindow::close_if_pending);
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
        // Repeated attempts to close log the message only once, while the stop requests below are
        // sent again each time.
        if (!close_pending_) {
            close_pending_ = true;
            append_log(
                QStringLiteral("Das Fenster wird geschlossen, sobald die laufenden Aufgaben beendet sind."));
        }
        scan_controller_->begin_close();
        processing_controller_->begin_close();
        undo_controller_->cancel();
        // Returns before the settings are saved; that happens in the later round, when no thread
        // is running.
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
    // The zero timer lets the signal handler that called this return before close() runs from the
    // event loop. close() goes through closeEvent again, which repeats the thread check. If a task
    // is running by then, the close is refused once more, and since close_pending_ stays set, the
    // next thread end tries again.
    if (close_pending_ && !has_running_threads())
        QTimer::singleShot(0, this, &MainWindow::close);
}

} // namespace lichtsieb
