/*
 * Lets the user take back earlier file operations: the button opens the undo dialog, and the
 * controller's signals feed the log, the phase and the buttons. undo_report_ carries the outcome
 * from the finished or failed handler to on_undo_thread_ended, which shows it once the controller
 * no longer runs. The report therefore has to be stored before the state change that announces the
 * end.
 */
#include "app/main_window.h"

#include "app/plain_message_box.h"
#include "app/scan_controller.h"
#include "app/undo_controller.h"
#include "app/undo_dialog.h"
#include "disposal/protocol_files.h"
#include "disposal/undo_texts.h"

#include <QPushButton>

namespace lichtsieb {

void MainWindow::connect_undo_controller() {
    connect(undo_button_, &QPushButton::clicked, this, &MainWindow::open_undo_dialog);
    connect(undo_controller_, &UndoController::log_line, this, &MainWindow::append_log);
    connect(undo_controller_, &UndoController::finished, this, &MainWindow::on_undo_finished);
    connect(undo_controller_, &UndoController::failed, this, [this](const QString& message) {
        append_log(QStringLiteral("Rückgängigmachen fehlgeschlagen: %1").arg(message));
        set_phase(QStringLiteral("Rückgängigmachen fehlgeschlagen"));
        // Set before the box opens, because the box runs an event loop in which the state change
        // may arrive. The empty text makes on_undo_thread_ended show no second box.
        undo_report_ = QString();
        show_plain_message_box(this, QMessageBox::Critical, QStringLiteral("Fehler"), message);
    });
    connect(undo_controller_, &UndoController::state_changed, this, [this] {
        if (undo_controller_->running()) {
            set_phase(QStringLiteral("Rückgängigmachen läuft"), true);
            update_action_buttons();
            update_mode_buttons();
            return;
        }
        on_undo_thread_ended();
    });
}

void MainWindow::open_undo_dialog() {
    if (!is_idle())
        return;
    const PreparationState& prep = preparation();
    auto* dialog = new UndoDialog(undo_controller_, protocol_folder(),
                                  UndoTreeRoots{prep.quarantine_root, prep.keep_target_root}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainWindow::on_undo_finished(const UndoResult& result) {
    append_log_lines(undo_report_log_lines(result));
    // A cancelled run differs only in the phase text here; its report is stored like that of a
    // completed one.
    set_phase(result.cancelled ? QStringLiteral("Rückgängigmachen abgebrochen")
                               : QStringLiteral("Rückgängigmachen abgeschlossen"));
    undo_report_ = undo_report_box_text(result);
    // Files are back on disk that the results no longer show, or show in the wrong place.
    if (!scan_controller_->records().isEmpty())
        append_log(undo_stale_results_line());
}

void MainWindow::on_undo_thread_ended() {
    update_action_buttons();
    update_mode_buttons();
    // Taking the report out leaves nullopt behind, so a further state change cannot show the same
    // outcome twice.
    const std::optional<QString> report = std::exchange(undo_report_, std::nullopt);
    // A pending close comes before the report, which is then dropped without a box.
    if (close_pending_) {
        close_if_pending();
        return;
    }
    if (!report || report->isEmpty())
        return;
    // A new scan is offered, not started: a large collection takes long, and another run may
    // still be waiting to be taken back.
    if (scan_controller_->records().isEmpty()) {
        show_plain_message_box(this, QMessageBox::Information, QStringLiteral("Rückgängigmachen"), *report);
        return;
    }
    if (ask_yes_no_plain(this, QStringLiteral("Rückgängigmachen"),
                         *report + QStringLiteral("\n\nDie Ergebnisse sind nicht mehr aktuell. Jetzt neu scannen?")))
        start_scan();
}

} // namespace lichtsieb
