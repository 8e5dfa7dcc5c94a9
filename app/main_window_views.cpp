#include "app/main_window.h"
#include "app/settings_page.h"

#include "analysis/similar_worker.h"
#include "app/mode_texts.h"
#include "app/progress_percent.h"
#include "app/progress_relay.h"
#include "app/results_model.h"
#include "platform/exception_text.h"
#include "review/background_release.h"
#include "review/result_settling.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>

#include <exception>
#include <tuple>
#include <utility>

namespace lichtsieb {

void MainWindow::replace_results(ImageRecordList new_records, GroupList new_exact_groups) {
    // All shares of the old values leave the GUI thread together, so that the last one is dropped
    // on the pool's thread.
    release_in_background(std::tuple{std::exchange(records, std::move(new_records)),
                                     std::exchange(exact_groups, std::move(new_exact_groups)),
                                     std::exchange(similar_groups, GroupList()),
                                     std::exchange(current_groups, exact_groups)});
}

void MainWindow::take_over_scan_records(GroupedScan& grouped) {
    replace_results(std::move(grouped.records), std::move(grouped.exact_groups));
    similar_ready = false;
    current_mode = QStringLiteral("exact");
    render_current_groups();
    progress_bar->setRange(0, 100);
    progress_bar->setValue(100);
}

void MainWindow::report_handler_failure(const QString& heading, const QString& trace) {
    append_log(heading);
    append_log(trace);
    QMessageBox::critical(this, QStringLiteral("Fehler"), trace);
}

void MainWindow::on_scan_finished(const ImageRecordList& scanned) {
    finish_scan(group_scan(scanned));
}

void MainWindow::on_scan_canceled(const ImageRecordList& scanned) {
    finish_canceled_scan(group_scan(scanned));
}

void MainWindow::finish_scan(GroupedScan grouped) {
    const QString heading = QStringLiteral("Fehler beim Verarbeiten der Ergebnisse:");
    if (!grouped.failure.isEmpty()) {
        report_handler_failure(heading, grouped.failure);
        return;
    }
    try {
        take_over_scan_records(grouped);
        const QString summary = scan_finished_text(records.size(), exact_groups.size());
        progress_label->setText(summary);
        append_log(summary);
        // A close that waits for the scan closes the window now; nothing new starts.
        if (preparation().auto_analyze_similar && !records.isEmpty() && !close_pending_) {
            append_log(QStringLiteral(
                "Automatische Folgeanalyse aktiviert: Ähnliche Bilder werden jetzt berechnet."));
            set_phase(QStringLiteral("Scan abgeschlossen – Similaritätsanalyse folgt"));
            update_mode_info_label();
            update_mode_buttons();
            start_similar_analysis();
        } else {
            append_log(QStringLiteral(
                "Ähnliche Bilder werden aus Performance-Gründen erst auf Knopfdruck berechnet."));
            set_phase(QStringLiteral("Scan abgeschlossen"));
            update_mode_info_label();
            update_mode_buttons();
        }
    } catch (...) {
        report_handler_failure(heading, exception_text(std::current_exception()));
    }
}

void MainWindow::finish_canceled_scan(GroupedScan grouped) {
    const QString heading = QStringLiteral("Fehler beim Verarbeiten des abgebrochenen Scans:");
    if (!grouped.failure.isEmpty()) {
        report_handler_failure(heading, grouped.failure);
        return;
    }
    try {
        take_over_scan_records(grouped);
        const QString summary = scan_canceled_text(records.size(), exact_groups.size());
        progress_label->setText(summary);
        append_log(summary);
        set_phase(QStringLiteral("Scan abgebrochen"));
        update_mode_info_label();
        update_mode_buttons();
    } catch (...) {
        report_handler_failure(heading, exception_text(std::current_exception()));
    }
}

void MainWindow::start_similar_analysis() {
    if (records.isEmpty() || similar_task_running)
        return;
    similar_task_running = true;
    request_show_similar_after_analysis = true;

    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_label->setText(QStringLiteral(
        "Ähnliche Bilder werden optimiert analysiert. Das kann bei großen Beständen dauern..."));
    set_phase(QStringLiteral("Ähnliche Bilder analysieren"), true);
    append_log(QStringLiteral("Optimierte Analyse ähnlicher Bilder gestartet mit Schwelle %1.")
                   .arg(preparation().similarity_threshold));

    scan_button->setEnabled(false);
    settings_page_->set_scan_folder_buttons_enabled(false);
    reset_selection_button->setEnabled(false);
    delete_selected_button->setEnabled(false);
    show_exact_button->setEnabled(false);
    show_similar_button->setEnabled(false);
    update_mode_info_label();
    update_mode_buttons();

    auto* thread = new QThread(this);
    thread->setObjectName(QStringLiteral("similar_thread"));
    const int threshold = preparation().similarity_threshold;
    auto* analysis = new SimilarWorker(records, threshold);
    similar_thread = thread;
    similar_worker = analysis;
    analysis->moveToThread(thread);
    connect(thread, &QThread::started, analysis, &SimilarWorker::run);
    connect(analysis, &SimilarWorker::log, this, &MainWindow::append_log, Qt::QueuedConnection);
    connect(analysis, &SimilarWorker::progress, similar_progress_, &ProgressRelay::report,
            Qt::DirectConnection);
    // The result carries the threshold it was computed for.
    connect(
        analysis, &SimilarWorker::finished, this,
        [this, threshold](const GroupList& groups) { on_similar_finished(groups, threshold); },
        Qt::QueuedConnection);
    connect(analysis, &SimilarWorker::failed, this, &MainWindow::on_similar_failed, Qt::QueuedConnection);
    connect(analysis, &SimilarWorker::finished, this, &MainWindow::retire_similar_worker,
            Qt::QueuedConnection);
    connect(analysis, &SimilarWorker::failed, this, &MainWindow::retire_similar_worker, Qt::QueuedConnection);
    connect(thread, &QThread::finished, this, &MainWindow::on_similar_thread_finished);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void MainWindow::retire_similar_worker() {
    if (similar_worker) {
        similar_worker->deleteLater();
        similar_worker = nullptr;
    }
    if (similar_thread)
        similar_thread->quit();
}

void MainWindow::update_similar_progress(int current, int total) {
    if (total <= 0) {
        progress_bar->setValue(0);
        return;
    }
    progress_bar->setValue(progress_percent(current, total));
    progress_label->setText(
        QStringLiteral("Ähnliche Bilder werden analysiert: %1 von %2 Kandidaten geprüft...")
            .arg(current)
            .arg(total));
}

void MainWindow::on_similar_finished(const GroupList& groups, int threshold) {
    try {
        if (threshold != preparation().similarity_threshold) {
            append_log(QStringLiteral("Ergebnis für Schwelle %1 verworfen, die Schwelle ist jetzt %2.")
                           .arg(threshold)
                           .arg(preparation().similarity_threshold));
            rerun_similar_analysis_ = request_show_similar_after_analysis;
            return;
        }
        similar_groups = groups;
        similar_ready = true;
        progress_bar->setRange(0, 100);
        progress_bar->setValue(100);
        const QString summary =
            QStringLiteral("Ähnliche Bilder fertig: %1 Gruppen gefunden.").arg(groups.size());
        progress_label->setText(summary);
        append_log(summary);
        set_phase(QStringLiteral("Ähnliche Bilder fertig"));
        if (request_show_similar_after_analysis) {
            current_mode = QStringLiteral("similar");
            current_groups = similar_groups;
            render_current_groups();
        } else {
            update_mode_info_label();
            update_mode_buttons();
        }
    } catch (...) {
        const QString trace = exception_text(std::current_exception());
        append_log(QStringLiteral("Fehler beim Verarbeiten ähnlicher Bilder:"));
        append_log(trace);
        QMessageBox::critical(this, QStringLiteral("Fehler"), trace);
    }
}

void MainWindow::on_similar_failed(const QString& message) {
    similar_ready = false;
    similar_groups.clear();
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_label->setText(QStringLiteral("Fehler bei der Analyse ähnlicher Bilder"));
    set_phase(QStringLiteral("Fehler bei ähnlichen Bildern"));
    append_log(QStringLiteral("Fehler in SimilarWorker:"));
    append_log(message);
    QMessageBox::critical(this, QStringLiteral("Fehler"), message);
}

void MainWindow::on_similar_thread_finished() {
    similar_task_running = false;
    request_show_similar_after_analysis = false;
    scan_button->setEnabled(true);
    settings_page_->set_folder_buttons_enabled(true);
    similar_worker = nullptr;
    similar_thread = nullptr;
    update_mode_info_label();
    update_action_buttons();
    update_mode_buttons();
    const bool rerun = rerun_similar_analysis_ && !close_pending_;
    rerun_similar_analysis_ = false;
    if (rerun)
        start_similar_analysis();
    close_if_pending();
}

void MainWindow::set_search_focus(const QString& focus_mode) {
    settings_page_->set_auto_analyze_similar(focus_mode == QLatin1String("similar"));
    update_analysis_focus_buttons();
    update_mode_buttons();
}

void MainWindow::on_analysis_focus_exact_clicked() {
    if (!is_idle())
        return;
    set_search_focus(QStringLiteral("exact"));
    if (!records.isEmpty())
        show_exact_groups();
}

void MainWindow::on_analysis_focus_similar_clicked() {
    if (!is_idle())
        return;
    set_search_focus(QStringLiteral("similar"));
    if (!records.isEmpty())
        show_similar_groups();
}

void MainWindow::show_exact_groups() {
    if (is_rendering_results)
        return;
    current_mode = QStringLiteral("exact");
    current_groups = exact_groups;
    render_current_groups();
    update_mode_info_label();
    update_mode_buttons();
}

void MainWindow::show_similar_groups() {
    if (records.isEmpty() || is_rendering_results)
        return;
    if (!similar_ready) {
        start_similar_analysis();
        return;
    }
    current_mode = QStringLiteral("similar");
    current_groups = similar_groups;
    render_current_groups();
    update_mode_info_label();
    update_mode_buttons();
}

void MainWindow::on_similarity_threshold_changed(int value) {
    settings_page_->set_similarity_threshold(value);
    if (records.isEmpty())
        return;
    similar_ready = false;
    const bool similar_view = current_mode == QLatin1String("similar");
    release_in_background(std::pair{std::exchange(similar_groups, GroupList()),
                                    similar_view ? std::exchange(current_groups, GroupList()) : GroupList()});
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
    in.has_records = !records.isEmpty();
    in.similar_task_running = similar_task_running;
    in.similar_view = current_mode == QLatin1String("similar");
    in.similar_ready = similar_ready;
    in.exact_group_count = exact_groups.size();
    in.similar_group_count = similar_groups.size();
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
