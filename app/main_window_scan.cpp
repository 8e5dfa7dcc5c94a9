#include "app/main_window.h"
#include "app/settings_page.h"

#include "app/progress_percent.h"
#include "app/progress_relay.h"
#include "catalogue/scanner_worker.h"
#include "review/result_settling.h"
#include "review/target_folders.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <memory>

namespace lichtsieb {

void MainWindow::start_scan() {
    if (!is_idle())
        return;

    const QStringList folders = preparation().scan_folders;
    const QStringList exclude_folders = preparation().exclude_folders;
    if (folders.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Keine Ordner"),
                             QStringLiteral("Bitte zuerst mindestens einen Ordner auswählen."));
        return;
    }

    discard_table_rows();
    replace_results(ImageRecordList(), GroupList());
    current_mode = QStringLiteral("exact");
    similar_ready = false;
    request_show_similar_after_analysis = false;
    clear_detail_panel();

    progress_bar->setRange(0, 0);
    progress_bar->setValue(0);
    progress_label->setText(QStringLiteral("Dateiliste wird aufgebaut..."));
    set_phase(QStringLiteral("Scan läuft"), true);
    mode_info_label->setText(QStringLiteral("Analyse läuft..."));
    append_log(QStringLiteral("Scan gestartet..."));
    if (!exclude_folders.isEmpty())
        append_log(QStringLiteral("%1 Ausschlussordner werden beim Scan berücksichtigt.")
                       .arg(exclude_folders.size()));
    const ScanExclusions skipped = scan_exclusions(folders, exclude_folders, preparation().quarantine_root,
                                                   preparation().keep_target_root);
    if (!skipped.log_line.isEmpty())
        append_log(skipped.log_line);

    scan_task_running = true;
    scan_cancel_requested = false;
    scan_button->setEnabled(false);
    settings_page_->set_folder_buttons_enabled(false);
    reset_selection_button->setEnabled(false);
    delete_selected_button->setEnabled(false);
    show_exact_button->setEnabled(false);
    show_similar_button->setEnabled(false);
    stop_scan_button->setEnabled(true);

    auto* thread = new QThread(this);
    thread->setObjectName(QStringLiteral("scan_thread"));
    auto* scanner = new ScannerWorker(folders, skipped.roots);
    worker_thread = thread;
    worker = scanner;
    if (scan_worker_created_hook)
        scan_worker_created_hook(*scanner, *thread);

    scanner->moveToThread(thread);
    connect(thread, &QThread::started, scanner, &ScannerWorker::run);
    connect(scanner, &ScannerWorker::log, this, &MainWindow::append_log, Qt::QueuedConnection);
    connect(scanner, &ScannerWorker::counted, this, &MainWindow::on_scan_counted, Qt::QueuedConnection);
    connect(scanner, &ScannerWorker::progress, scan_progress_, &ProgressRelay::report, Qt::DirectConnection);
    // The records are grouped on the scan's thread, before the GUI thread takes them over; the
    // window's handler still runs before retire_scan_worker and the thread's end.
    const auto grouped_then = [this](void (MainWindow::*finish)(GroupedScan)) {
        return [this, finish](const ImageRecordList& scanned) {
            auto grouped = std::make_shared<GroupedScan>(group_scan(scanned));
            QMetaObject::invokeMethod(
                this, [this, finish, grouped] { (this->*finish)(std::move(*grouped)); },
                Qt::QueuedConnection);
        };
    };
    connect(scanner, &ScannerWorker::finished, scanner, grouped_then(&MainWindow::finish_scan),
            Qt::DirectConnection);
    connect(scanner, &ScannerWorker::canceled, scanner, grouped_then(&MainWindow::finish_canceled_scan),
            Qt::DirectConnection);
    connect(scanner, &ScannerWorker::failed, this, &MainWindow::on_scan_failed, Qt::QueuedConnection);
    // The worker is deleted only once the GUI thread has seen its terminal signal and dropped its
    // handle on it; deleting it straight from its own thread could race a cancel click.
    connect(scanner, &ScannerWorker::finished, this, &MainWindow::retire_scan_worker, Qt::QueuedConnection);
    connect(scanner, &ScannerWorker::canceled, this, &MainWindow::retire_scan_worker, Qt::QueuedConnection);
    connect(scanner, &ScannerWorker::failed, this, &MainWindow::retire_scan_worker, Qt::QueuedConnection);
    connect(thread, &QThread::finished, this, &MainWindow::on_thread_finished);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void MainWindow::retire_scan_worker() {
    if (worker) {
        worker->deleteLater();
        worker = nullptr;
    }
    if (worker_thread)
        worker_thread->quit();
}

void MainWindow::cancel_scan() {
    if (!scan_task_running || scan_cancel_requested || !worker)
        return;
    scan_cancel_requested = true;
    worker->request_cancel();
    stop_scan_button->setEnabled(false);
    progress_label->setText(QStringLiteral("Scan-Abbruch angefordert..."));
    set_phase(QStringLiteral("Scan wird abgebrochen"));
    append_log(QStringLiteral("Scan-Abbruch angefordert."));
    update_action_buttons();
    update_mode_buttons();
}

void MainWindow::on_scan_counted(int total) {
    progress_bar->setRange(0, 100);
    if (total <= 0) {
        progress_bar->setValue(100);
        progress_label->setText(QStringLiteral("Keine Bilddateien gefunden"));
        return;
    }
    progress_bar->setValue(0);
    progress_label->setText(QStringLiteral("%1 Bilddateien gefunden. Analyse startet...").arg(total));
}

void MainWindow::update_progress(int current, int total) {
    if (total <= 0) {
        progress_bar->setValue(0);
        progress_label->setText(QStringLiteral("Keine Bilddateien gefunden"));
        return;
    }
    progress_bar->setValue(progress_percent(current, total));
    progress_label->setText(QStringLiteral("Analysiere Bild %1 von %2").arg(current).arg(total));
}

void MainWindow::on_scan_failed(const QString& message) {
    progress_label->setText(QStringLiteral("Fehler beim Scan"));
    set_phase(QStringLiteral("Fehler beim Scan"));
    append_log(QStringLiteral("Fehler im Worker:"));
    append_log(message);
    QMessageBox::critical(this, QStringLiteral("Fehler"), message);
}

void MainWindow::on_thread_finished() {
    scan_task_running = false;
    scan_cancel_requested = false;
    scan_button->setEnabled(true);
    settings_page_->set_folder_buttons_enabled(true);
    stop_scan_button->setEnabled(false);
    worker = nullptr;
    worker_thread = nullptr;
    update_action_buttons();
    update_mode_buttons();
    close_if_pending();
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
        cancel_scan();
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
