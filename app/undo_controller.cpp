/*
 * Runs one undo at a time on a worker thread and words its outcome for the log and the message
 * box. A run's signals pass through to the controller's own, so listeners connect once and not for
 * each new worker. On state_changed they read running() and cancel_requested() again, since the
 * signal itself does not say what changed.
 */
#include "app/undo_controller.h"

#include "disposal/protocol_files.h"
#include "review/worker_runner.h"

#include <QThread>

namespace lichtsieb {

namespace {

// Leaves out the restored files, which the caller names in front of these counts.
QString undo_counts_text(const UndoResult& result) {
    return QStringLiteral("%1 schon zurück, %2 ohne Aufgabe, %3 fehlen, %4 Konflikt(e), %5 Fehler")
        .arg(result.count(UndoOutcome::AlreadyBack))
        .arg(result.count(UndoOutcome::NothingToDo))
        .arg(result.count(UndoOutcome::Missing))
        .arg(result.count(UndoOutcome::Conflict))
        .arg(result.count(UndoOutcome::Failed));
}

} // namespace

QStringList undo_report_log_lines(const UndoResult& result) {
    QStringList lines;
    lines << QStringLiteral("Rückgängigmachen %1: %2 Datei(en) zurückgelegt, %3.")
                 .arg(result.cancelled ? QStringLiteral("abgebrochen") : QStringLiteral("abgeschlossen"))
                 .arg(result.count(UndoOutcome::Restored))
                 .arg(undo_counts_text(result));
    for (const QString& problem : result.problems)
        lines << QStringLiteral("Nicht zurückgelegt: %1").arg(problem);
    lines << QStringLiteral("Protokoll gespeichert: %1").arg(result.undo_protocol_path);
    return lines;
}

QString undo_report_box_text(const UndoResult& result) {
    QStringList box;
    box << QStringLiteral("Verarbeitete Zeilen: %1 von %2").arg(result.processed).arg(result.total)
        << QStringLiteral("Zurückgelegte Dateien: %1").arg(result.count(UndoOutcome::Restored))
        << QStringLiteral("Schon zurück: %1").arg(result.count(UndoOutcome::AlreadyBack))
        << QStringLiteral("Fehlen: %1").arg(result.count(UndoOutcome::Missing))
        << QStringLiteral("Konflikte: %1").arg(result.count(UndoOutcome::Conflict))
        << QStringLiteral("Fehler: %1").arg(result.count(UndoOutcome::Failed))
        << QStringLiteral("Rückgängig gemacht: %1").arg(result.protocol_path)
        << QStringLiteral("Protokoll: %1").arg(result.undo_protocol_path);
    if (result.cancelled)
        box << QStringLiteral("Der Vorgang wurde vorzeitig abgebrochen.");
    // The empty string makes a blank line before the hint; the problems themselves are listed by
    // undo_report_log_lines.
    if (!result.problems.isEmpty())
        box << QString() << QStringLiteral("Was nicht zurückgelegt wurde, steht im Protokoll-Fenster.");
    return box.join(u'\n');
}

UndoController::UndoController(QObject* parent) : QObject(parent), runner_(new WorkerRunner(this)) {
    setObjectName(QStringLiteral("undo_controller"));
    connect(runner_, &WorkerRunner::thread_finished, this, &UndoController::state_changed);
}

bool UndoController::running() const {
    return runner_->running();
}

bool UndoController::start(const QString& protocol_path, const UndoTreeRoots& roots) {
    if (running())
        return false;
    // The flag stays set after a cancelled run has ended, so it is the next start that clears it.
    cancel_requested_ = false;
    // The worker emits from its own thread while the controller lives on the one that made it.
    // Qt's automatic connections queue the signals across, so listeners of the controller's
    // signals are not called on the worker's thread.
    const auto wire = [this](UndoWorker& worker, QThread& thread) {
        if (worker_created_hook_)
            worker_created_hook_(worker, thread);
        connect(&worker, &UndoWorker::log, this, &UndoController::log_line);
        connect(&worker, &UndoWorker::progress, this, &UndoController::progress);
        connect(&worker, &UndoWorker::finished, this, &UndoController::finished);
        connect(&worker, &UndoWorker::failed, this, &UndoController::failed);
    };
    runner_->start<UndoWorker>(new UndoWorker(protocol_path, protocol_folder(), roots), QStringLiteral("undo_thread"),
                               wire, &UndoWorker::finished, &UndoWorker::failed);
    emit state_changed();
    return true;
}

void UndoController::cancel() {
    // A second request changes nothing and sends no signal. The flag is set before state_changed
    // goes out, so a listener reading it there sees the request.
    if (!running() || cancel_requested_)
        return;
    cancel_requested_ = true;
    runner_->request_cancel();
    emit state_changed();
}

} // namespace lichtsieb
