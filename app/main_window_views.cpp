#include "app/main_window.h"

#include "analysis/exact_groups.h"
#include "app/mode_texts.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <exception>

namespace lichtsieb {

namespace {

QString failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

} // namespace

void MainWindow::take_over_scan_records(const ImageRecordList& scanned) {
    records = scanned;
    exact_groups = find_exact_duplicates(records);
    similar_groups.clear();
    similar_ready = false;
    current_mode = QStringLiteral("exact");
    current_groups = exact_groups;
    progress_bar->setRange(0, 100);
    progress_bar->setValue(100);
}

void MainWindow::on_scan_finished(const ImageRecordList& scanned) {
    try {
        take_over_scan_records(scanned);
        const QString summary = scan_finished_text(records.size(), exact_groups.size());
        progress_label->setText(summary);
        append_log(summary);
        append_log(
            QStringLiteral("Ähnliche Bilder werden aus Performance-Gründen erst auf Knopfdruck berechnet."));
        set_phase(QStringLiteral("Scan abgeschlossen"));
        update_mode_info_label();
        update_mode_buttons();
    } catch (...) {
        const QString trace = failure_text(std::current_exception());
        append_log(QStringLiteral("Fehler beim Verarbeiten der Ergebnisse:"));
        append_log(trace);
        QMessageBox::critical(this, QStringLiteral("Fehler"), trace);
    }
}

void MainWindow::on_scan_canceled(const ImageRecordList& scanned) {
    try {
        take_over_scan_records(scanned);
        const QString summary = scan_canceled_text(records.size(), exact_groups.size());
        progress_label->setText(summary);
        append_log(summary);
        set_phase(QStringLiteral("Scan abgebrochen"));
        update_mode_info_label();
        update_mode_buttons();
    } catch (...) {
        const QString trace = failure_text(std::current_exception());
        append_log(QStringLiteral("Fehler beim Verarbeiten des abgebrochenen Scans:"));
        append_log(trace);
        QMessageBox::critical(this, QStringLiteral("Fehler"), trace);
    }
}

void MainWindow::update_mode_info_label() {
    ModeInfoInputs in;
    in.has_records = !records.isEmpty();
    in.similar_task_running = similar_task_running;
    in.similar_view = current_mode == QLatin1String("similar");
    in.similar_ready = similar_ready;
    in.exact_group_count = exact_groups.size();
    in.similar_group_count = similar_groups.size();
    in.threshold = similarity_threshold;
    const ModeInfoTexts texts = decide_mode_info(in);
    mode_info_label->setText(texts.mode_info);
    similar_warning_label->setText(texts.warning);
    similar_warning_label->setVisible(!texts.warning.isEmpty());
}

} // namespace lichtsieb
