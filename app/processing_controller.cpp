/*
 * Runs a check of the marked files and a file operation on worker threads, each with its own
 * runner, and keeps the pages, log and phase in step. The operation's result is settled into new
 * records on the worker's thread; finish_delete_operation applies and reports it, and
 * on_delete_thread_finished clears the run's state. run_delete_check calls its continuation only
 * after its thread has ended without a failure and while no close is under way. begin_close
 * cancels both kinds of work.
 */
#include "app/processing_controller.h"

#include "app/analysis_page.h"
#include "app/plain_message_box.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"
#include "disposal/delete_worker.h"
#include "platform/exception_text.h"
#include "platform/host.h"
#include "review/background_release.h"
#include "review/processing_texts.h"
#include "review/result_settling.h"
#include "review/worker_runner.h"

#include <QThread>

#include <algorithm>
#include <memory>
#include <tuple>

namespace lichtsieb {

ProcessingController::ProcessingController(QWidget* dialog_parent, ScanController& scan,
                                           AnalysisPage& analysis_page, SettingsPage& settings_page,
                                           QObject* parent)
    : QObject(parent)
    , dialog_parent_(dialog_parent)
    , scan_(scan)
    , analysis_page_(analysis_page)
    , settings_page_(settings_page)
    , batch_size_(DELETE_BATCH_SIZE)
    , check_runner_(new WorkerRunner(this))
    , operation_runner_(new WorkerRunner(this)) {
    setObjectName(QStringLiteral("processing_controller"));
    connect(operation_runner_, &WorkerRunner::thread_finished, this,
            &ProcessingController::on_delete_thread_finished);
}

ProcessingController::~ProcessingController() {
    // No thread may be destroyed while it runs: each runner stops its worker and waits for it; the
    // look at the disk stops at its flag.
    cancel_delete_check();
    // Deleting the runners here instead of leaving them to the QObject parent ends their threads
    // while the members of this object still exist.
    delete check_runner_;
    delete operation_runner_;
}

bool ProcessingController::has_running_threads() const {
    return operation_runner_->running() || check_runner_->running();
}

void ProcessingController::set_worker_created_hook(std::function<void(DeleteWorker&, QThread&)> hook) {
    worker_created_hook_ = std::move(hook);
}

void ProcessingController::begin_close() {
    // Set before the cancels, so that slots reached through their signals already see the close.
    closing_ = true;
    cancel_delete_task();
    cancel_delete_check();
}

void ProcessingController::refresh_action_and_mode_buttons() {
    emit state_changed();
    analysis_page_.update_action_buttons();
    analysis_page_.update_mode_buttons();
}

void ProcessingController::refresh_mode_buttons() {
    emit state_changed();
    analysis_page_.update_mode_buttons();
}

// Reads protocol_path_, pending_run_files_ and pending_kept_survivors_ besides its arguments, so
// these members must be set for the run before the call.
void ProcessingController::start_delete_worker(const QStringList& paths, OperationMode mode,
                                               const QString& quarantine, const QString& target) {
    auto* file_worker =
        new DeleteWorker(paths, protocol_path_, operation_mode_key(mode), quarantine, target, batch_size_);
    file_worker->set_file_guards(pending_run_files_.guards);
    const auto wire = [this](DeleteWorker& worker, QThread& thread) {
        if (worker_created_hook_)
            worker_created_hook_(worker, thread);
        // Queued delivery runs the slots on this object's thread; they update widgets, which the
        // worker's thread must not do.
        connect(&worker, &DeleteWorker::log, this, &ProcessingController::log_line, Qt::QueuedConnection);
        connect(&worker, &DeleteWorker::progress, this, &ProcessingController::on_delete_progress,
                Qt::QueuedConnection);
        // The run is applied to the records on the worker's thread, before the GUI thread takes it
        // over; nothing changes the records while it runs.
        operation_runner_->hand_over(
            &worker, &DeleteWorker::finished,
            [records_at_start = scan_.records(), group_count = scan_.exact_groups().size(),
             kept = pending_kept_survivors_, protocol = protocol_path_,
             mode = operation_mode_of(settings_page_.preparation().delete_action_mode),
             files = pending_run_files_](const FileOperationResult& result) {
                // The captures are copies taken when the worker is wired up. This code on the
                // worker's thread therefore reads no page and no member, and later changes to the
                // pending members do not reach it.
                return settle_operation(result, records_at_start, group_count, kept, protocol, mode,
                                        probe_entry, files);
            },
            [this](SettledOperation settled) { finish_delete_operation(std::move(settled)); });
        connect(&worker, &DeleteWorker::failed, this, &ProcessingController::on_delete_failed,
                Qt::QueuedConnection);
    };
    operation_runner_->start<DeleteWorker>(file_worker, QStringLiteral("delete_thread"), wire,
                                           &DeleteWorker::finished, &DeleteWorker::failed);
}

// Only asks the worker to stop. operation_running_ stays true until on_delete_thread_finished, and
// without a running operation and its worker the call does nothing.
void ProcessingController::cancel_delete_task() {
    if (!operation_running_ || !operation_runner_->worker<DeleteWorker>())
        return;
    cancel_requested_ = true;
    emit state_changed();
    operation_runner_->request_cancel();
    analysis_page_.set_stop_delete_enabled(false);
    analysis_page_.set_progress_text(QStringLiteral("Abbruch angefordert... laufender Stapel wird beendet"));
    emit phase_changed(QStringLiteral("Löschvorgang wird abgebrochen..."));
    emit log_line(QStringLiteral("Abbruch des Löschvorgangs angefordert."));
}

void ProcessingController::on_delete_progress(int processed, int total, double megabytes) {
    // With a total of 0 the range is still 0 to 1, because Qt shows a progress bar with the range
    // 0 to 0 as busy. The value is capped at the total, so 12 of 10 is set as 10.
    analysis_page_.set_progress_range(0, std::max(1, total));
    analysis_page_.set_progress_value(std::min(processed, total));
    analysis_page_.set_progress_text(delete_progress_text(running_mode_, processed, total, megabytes));
}

// Settles the result on the calling thread with the current members, where the path through
// hand_over uses copies on the worker's thread; both end in finish_delete_operation.
void ProcessingController::on_delete_finished(const FileOperationResult& result) {
    finish_delete_operation(settle_operation(
        result, scan_.records(), scan_.exact_groups().size(), pending_kept_survivors_, protocol_path_,
        operation_mode_of(settings_page_.preparation().delete_action_mode), probe_entry, pending_run_files_));
}

// Owns its data by value: the message boxes run the event loop, in which on_delete_thread_finished
// may clear the pending members while the report is still being shown.
void ProcessingController::finish_delete_operation(SettledOperation settled) {
    const auto report_failure = [this](const QString& text) {
        emit log_line(QStringLiteral("Fehler beim Verarbeiten des Dateivorgangs:"));
        emit log_line(text);
        show_plain_message_box(dialog_parent_, QMessageBox::Critical, QStringLiteral("Fehler"), text);
    };
    // A failed settlement arrives as text. Returning here leaves the scan's records as they were;
    // the buttons come back with on_delete_thread_finished.
    if (!settled.failure.isEmpty()) {
        report_failure(settled.failure);
        return;
    }
    // An exception must not escape into Qt's event loop, so it is reported here, and the lists are
    // still released afterwards.
    try {
        const FileOperationResult& result = settled.result;
        if (settled.records_changed) {
            scan_.apply_settled(std::move(settled.records), std::move(settled.exact_groups));
        } else {
            refresh_action_and_mode_buttons();
        }
        analysis_page_.set_progress_range(0, std::max(1, result.total));
        analysis_page_.set_progress_value(std::min(result.processed, result.total));

        const OperationReport& report = settled.report;
        emit phase_changed(report.phase);
        analysis_page_.set_progress_text(report.progress_label);
        emit log_lines(report.log_lines);
        // A close that waits for this run wants the window gone, not boxes; the log and the
        // protocol hold the outcome.
        if (!closing_) {
            show_plain_message_box(dialog_parent_, QMessageBox::Information, report.title, report.box_text);
            if (!result.errors.isEmpty()) {
                show_plain_message_box(dialog_parent_, QMessageBox::Warning,
                                       QStringLiteral("Nicht alle Dateien verarbeitet"),
                                       report.error_box_text);
                // The single errors reach the log only once the warning box has been closed.
                emit log_lines(result.errors);
            }
        }
    } catch (...) {
        report_failure(exception_text(std::current_exception()));
    }
    // The run's lists hold an entry per file.
    release_in_background(std::tuple{
        std::move(settled.records), std::move(settled.exact_groups), std::move(settled.result.deleted_paths),
        std::move(settled.result.moved_targets), std::move(settled.result.errors), std::move(settled)});
}

// Reports the failure and nothing else; the flags, pending data and buttons are reset when the
// thread has ended.
void ProcessingController::on_delete_failed(const QString& message) {
    emit log_line(QStringLiteral("Fehler im Lösch-Worker:"));
    emit log_line(message);
    analysis_page_.set_progress_text(QStringLiteral("Fehler beim Löschvorgang"));
    emit phase_changed(QStringLiteral("Fehler beim Löschen"));
    if (!closing_)
        show_plain_message_box(dialog_parent_, QMessageBox::Critical, QStringLiteral("Fehler"), message);
}

void ProcessingController::on_delete_thread_finished() {
    // The flags and pending data are reset before the first signal, so receivers that query this
    // object see the run as over. thread_ended goes out last, when the buttons are up to date too.
    operation_running_ = false;
    cancel_requested_ = false;
    pending_kept_survivors_.clear();
    pending_run_files_ = RunFiles();
    emit state_changed();
    analysis_page_.set_scan_button_enabled(true);
    settings_page_.set_folder_buttons_enabled(true);
    analysis_page_.set_stop_delete_enabled(false);
    refresh_action_and_mode_buttons();
    emit thread_ended();
}

// Runs check on the worker thread and then on this object's thread. A cancel only sets the flag
// handed to check, so check has to poll it to end early.
void ProcessingController::run_delete_check(std::function<void(const std::atomic<bool>&)> check,
                                            std::function<void()> then) {
    check_running_ = true;
    emit state_changed();
    // Shared ownership keeps the flag and the failure text alive for the task and the end handler,
    // whichever lets go last.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto failure = std::make_shared<QString>();
    check_cancel_ = stop;
    // Remembered so that the busy display set below can give way to the earlier progress when the
    // check ends.
    const AnalysisPage::ProgressShown before = analysis_page_.progress_shown();
    analysis_page_.set_progress_range(0, 0);
    analysis_page_.set_progress_text(QStringLiteral("Markierte Dateien werden geprüft..."));
    refresh_action_and_mode_buttons();

    // The task writes the failure text on its thread, and the handler below reads it only after
    // that thread has finished, so no lock is needed.
    auto* task = new TaskWorker([check = std::move(check), stop, failure] {
        try {
            check(*stop);
        } catch (...) {
            *failure = exception_text(std::current_exception());
        }
    });
    // The check's end is the thread's: only then may the next run start on this runner.
    disconnect(check_runner_, &WorkerRunner::thread_finished, this, nullptr);
    // Any connection left from an earlier check has just been removed; otherwise its continuation
    // would run again with this one.
    connect(check_runner_, &WorkerRunner::thread_finished, this,
            [this, then = std::move(then), failure, before] {
                // Has to come before then(): if that starts another check, a later disconnect
                // would remove the new check's connection.
                disconnect(check_runner_, &WorkerRunner::thread_finished, this, nullptr);
                check_running_ = false;
                emit state_changed();
                check_cancel_.reset();
                analysis_page_.show_progress(before);
                refresh_action_and_mode_buttons();
                // Sent before the closing test, so that a close waiting for the thread hears of
                // its end as well.
                emit thread_ended();
                // During a close neither the failure box nor the continuation may follow.
                if (closing_)
                    return;
                if (!failure->isEmpty()) {
                    emit log_line(QStringLiteral("Fehler beim Prüfen der Dateien:"));
                    emit log_line(*failure);
                    show_plain_message_box(dialog_parent_, QMessageBox::Critical, QStringLiteral("Fehler"),
                                           *failure);
                    return;
                }
                then();
            });
    check_runner_->start<TaskWorker>(task, QStringLiteral("delete_check_thread"), {}, &TaskWorker::done,
                                     &TaskWorker::failed);
}

void ProcessingController::cancel_delete_check() {
    // The pointer is null while no check runs, which makes the call harmless at any time, as in
    // the destructor.
    if (check_cancel_)
        check_cancel_->store(true);
}

} // namespace lichtsieb
