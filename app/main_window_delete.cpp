/*
 * Carries out the two file operations, processing the marked files and moving the kept ones, from
 * the click to the settled result. Both first check their conditions on the GUI thread, then plan
 * against the disk through run_delete_check(), and go on in a continue_ method that reports what
 * is held back and asks for confirmation. After a yes they claim a protocol, set the task flags
 * and share start_delete_worker(). The outcome is settled on the worker's thread and shown by
 * finish_delete_operation(), but the run counts as running until on_delete_thread_finished()
 * clears the flags and the pending lists.
 */
#include "app/main_window.h"
#include "app/settings_page.h"

#include "app/analysis_page.h"
#include "app/app_globals.h"
#include "app/plain_message_box.h"
#include "app/scan_controller.h"
#include "catalogue/paths.h"
#include "disposal/delete_worker.h"
#include "platform/exception_text.h"
#include "platform/host.h"
#include "review/background_release.h"
#include "review/processing_plan.h"
#include "review/processing_protocol.h"
#include "review/processing_texts.h"
#include "review/result_settling.h"
#include "review/row_plan.h"
#include "review/target_folders.h"
#include "review/worker_runner.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <limits>
#include <memory>
#include <tuple>

namespace lichtsieb {

namespace {

constexpr double BYTES_PER_MB = 1048576.0;
constexpr double BYTES_PER_GB = 1073741824.0;

// The one view name that counts as exact; current_delete_run() treats any other name as a similar
// view.
const QString EXACT_VIEW = QStringLiteral("exact");

// A plain two-way split: whatever is not quarantine falls on the other side, which is the trash in
// current_delete_run() and the keep target in target_folder_present().
bool quarantine_mode(const QString& mode) {
    return mode == ACTION_MODE_QUARANTINE;
}

// List sizes can be wider than the int the progress display takes. 3,000,000,000 entries become
// 2,147,483,647 here, where a bare cast to a 32-bit int would give a negative number.
int clamp_to_int(qsizetype value) {
    return int(std::min<qsizetype>(value, std::numeric_limits<int>::max()));
}

} // namespace

// The first half of a processing run: it refuses what can be refused without looking at the files,
// then hands the planning to a thread. Nothing is moved and no protocol is claimed here.
void MainWindow::delete_checked_files() {
    if (delete_task_running || analysis_page_->is_rendering() || scan_controller_->similar_task_running() ||
        delete_check_running)
        return;
    // Mode, quarantine folder and kind of view are taken once and carried through the check and
    // the question, so the run does what the confirmation text said.
    const DeleteRunSettings run = current_delete_run();
    if (!quarantine_mode(run.mode) && !TRASH_AVAILABLE) {
        show_plain_message_box(
            this, QMessageBox::Warning, QStringLiteral("Papierkorb-Funktion nicht verfügbar"),
            QStringLiteral("Der Papierkorb dieses Systems kann nicht verwendet werden. Bitte die "
                           "Papierkorb-Unterstützung des Desktops einrichten und das Programm neu "
                           "starten, oder als Zielmodus Quarantäne wählen."));
        return;
    }
    if (quarantine_mode(run.mode) && run.quarantine_root.isEmpty()) {
        show_plain_message_box(this, QMessageBox::Warning, QStringLiteral("Quarantäneordner fehlt"),
                               QStringLiteral("Bitte zuerst einen Quarantäneordner auswählen."));
        return;
    }
    if (quarantine_mode(run.mode) && !target_folder_present(run.mode, run.quarantine_root))
        return;
    // The ticks as they are now; the paths are gathered with the look at the disk, off the GUI thread.
    auto ticks = std::make_shared<RowPlan>(analysis_page_->row_plan());
    if (!ticks->has_checked_rows()) {
        show_plain_message_box(this, QMessageBox::Information, QStringLiteral("Nichts markiert"),
                               QStringLiteral("Es sind keine Dateien zum Löschen markiert."));
        return;
    }
    // Copied for the check, which runs on another thread and must not read the page's lists while
    // the window stays in use.
    const GroupList groups = analysis_page_->current_groups();
    const bool exact_view = !run.similar_view;
    auto plan = std::make_shared<MarkedFilesPlan>();
    // The plan is shared: the check fills it on its thread, and the second lambda reads it only
    // after that thread has ended, so it needs no lock.
    run_delete_check(
        [plan, groups, ticks, exact_view,
         quarantine = preparation().quarantine_root,
         protected_folders = preparation().protected_folders](const std::atomic<bool>& stop) mutable {
            const QStringList checked = ticks->checked_paths();
            // The check gives up its hold on the row plan once the paths are gathered, before the
            // longer look at the disk. This is why the lambda is mutable.
            ticks.reset();
            *plan = plan_marked_files(groups, checked, exact_view, probe_entry, &stop,
                                      FolderMembership(quarantine), ProtectedFolders(protected_folders));
        },
        [this, plan, run] { continue_delete_checked_files(*plan, run); });
}

// The second half, back on the GUI thread. Each group of held-back files gets its own log lines
// and box before the question, so the user confirms knowing what will not be touched.
void MainWindow::continue_delete_checked_files(const MarkedFilesPlan& plan, const DeleteRunSettings& run) {
    if (!plan.protected_dropped.isEmpty())
        report_held_back_files(
            QStringLiteral("Geschützte Dateien bleiben"),
            QStringLiteral("Diese Dateien liegen in einem geschützten Ordner. Sie werden immer behalten "
                           "und nicht verarbeitet."),
            QStringLiteral("Nicht verarbeitet, in einem geschützten Ordner: %1"), plan.protected_dropped);
    // With no marked file left and protected ones among those dropped, the box above has already
    // given the reason; a second one saying that the files no longer exist would be wrong.
    if (plan.existing_marked == 0 && !plan.protected_dropped.isEmpty())
        return;
    if (plan.existing_marked == 0) {
        show_plain_message_box(this, QMessageBox::Information, QStringLiteral("Keine Dateien gefunden"),
                               QStringLiteral("Die markierten Dateien existieren nicht mehr."));
        return;
    }
    report_changed_since_scan(plan.changed_since_scan);
    if (!plan.same_file_dropped.isEmpty())
        report_held_back_files(
            QStringLiteral("Gleiche Datei mehrfach gefunden"),
            QStringLiteral("Diese Pfade zeigen auf dieselbe Datei wie eine Datei, die behalten "
                           "wird, und werden nicht verarbeitet."),
            QStringLiteral("Nicht verarbeitet, dieselbe Datei wie eine behaltene Datei: %1"),
            plan.same_file_dropped);
    if (!plan.last_copy_dropped.isEmpty())
        report_held_back_files(
            QStringLiteral("Letzte Kopie bleibt erhalten"),
            QStringLiteral("Von diesen Gruppen ist keine der nicht markierten Dateien mehr so da, wie "
                           "der Scan sie sah: entfernt oder seit dem Scan verändert. Damit keine Gruppe "
                           "ihre letzte Kopie verliert, werden diese Dateien nicht verarbeitet."),
            QStringLiteral("Nicht verarbeitet, letzte vorhandene Kopie ihrer Gruppe: %1"),
            plan.last_copy_dropped);
    if (!plan.quarantine_only_dropped.isEmpty())
        report_held_back_files(
            QStringLiteral("Nur noch Kopien in der Quarantäne"),
            QStringLiteral("In diesen Gruppen blieben sonst nur Dateien im Quarantäneordner übrig. Damit "
                           "das endgültige Löschen der Quarantäne keine letzte Kopie mitnimmt, werden "
                           "diese Dateien nicht verarbeitet."),
            QStringLiteral("Nicht verarbeitet, sonst bliebe nur eine Kopie im Quarantäneordner: %1"),
            plan.quarantine_only_dropped);
    // Everything that still existed was held back, and the boxes above have said why, so there is
    // nothing to ask.
    if (plan.paths.isEmpty())
        return;

    DeleteConfirmationInputs confirmation;
    confirmation.file_count = plan.file_count;
    confirmation.quarantine = quarantine_mode(run.mode);
    confirmation.similar_view = run.similar_view;
    // For example, 5,242,880 bytes give 5.0.
    confirmation.megabytes = double(plan.total_bytes) / BYTES_PER_MB;
    confirmation.quarantine_root = run.quarantine_root;
    // A no leaves nothing behind: the pending lists are still unset and no protocol has been
    // claimed.
    if (!ask_yes_no_plain(this, QStringLiteral("Dateien verarbeiten"),
                          delete_confirmation_text(confirmation)))
        return;
    // Set before the start, because start_delete_worker() takes the guards and the survivors from
    // these members and not as arguments.
    pending_kept_survivors = plan.survivors;
    pending_run_files = plan.run_files;
    start_delete_task(plan.paths, run);
}

// Starts with the preparation as it is at the call, whereas continue_delete_checked_files() passes
// the settings taken before its check.
void MainWindow::start_delete_task(const QStringList& paths) {
    start_delete_task(paths, current_delete_run());
}

// Reduces the preparation to one of two modes: a stored value other than quarantine gives the
// trash.
DeleteRunSettings MainWindow::current_delete_run() const {
    DeleteRunSettings run;
    run.mode = quarantine_mode(preparation().delete_action_mode) ? ACTION_MODE_QUARANTINE : ACTION_MODE_TRASH;
    run.quarantine_root = preparation().quarantine_root;
    run.similar_view = analysis_page_->current_mode() != EXACT_VIEW;
    return run;
}

// The log line must hold a %1 for the path. The log receives one line per path in a single call,
// and the box gets the same paths below the sentence.
void MainWindow::report_held_back_files(const QString& title, const QString& sentence,
                                        const QString& log_line, const QStringList& paths) {
    QStringList lines;
    lines.reserve(paths.size());
    for (const QString& path : paths)
        lines.append(log_line.arg(path));
    append_log_lines(lines);
    show_plain_message_box(this, QMessageBox::Warning, title, path_list_box_text(sentence, paths));
}

// An empty list is silent, so both continue_ methods can call it without asking first.
void MainWindow::report_changed_since_scan(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    report_held_back_files(
        QStringLiteral("Seit dem Scan verändert"),
        QStringLiteral("Diese Dateien wurden seit dem Scan verändert und bleiben unberührt; als "
                       "erhaltene Kopie zählen sie nicht. Ein neuer Scan erfasst ihren jetzigen Stand."),
        QStringLiteral("Seit dem Scan verändert, bleibt unberührt: %1"), paths);
}

// The two steps that can fail, the folder and the protocol, come before any flag is set. A return
// there only has to empty the pending lists, and no button stays disabled for a run that never
// began.
void MainWindow::start_delete_task(const QStringList& paths, const DeleteRunSettings& run) {
    const bool quarantine = quarantine_mode(run.mode);
    // The disk may have gone while the question was open.
    if (quarantine && !target_folder_present(run.mode, run.quarantine_root)) {
        pending_kept_survivors.clear();
        pending_run_files = RunFiles();
        return;
    }
    const QString protocol = claim_protocol_path(run.mode);
    // claim_protocol_path() has already shown its box; without a protocol the run does not start.
    if (protocol.isEmpty()) {
        pending_kept_survivors.clear();
        pending_run_files = RunFiles();
        return;
    }
    delete_protocol_path = protocol;
    // Set before the thread exists, so that a second click is refused from here on. It is cleared
    // in on_delete_thread_finished(), not when the result arrives.
    delete_task_running = true;
    delete_cancel_requested = false;
    running_delete_mode = run.mode;
    push_work_state();

    const int total = clamp_to_int(paths.size());
    analysis_page_->set_progress_range(0, total);
    analysis_page_->set_progress_value(0);
    const QString start_text =
        quarantine ? QStringLiteral("Quarantänevorgang gestartet") : QStringLiteral("Löschvorgang gestartet");
    analysis_page_->set_progress_text(QStringLiteral("%1: 0 von %2 Dateien").arg(start_text).arg(total));
    set_phase(quarantine ? QStringLiteral("Dateien in Quarantäne verschieben")
                         : QStringLiteral("Dateien in Papierkorb verschieben"),
              true);
    // Path and mode go in with one two-argument call: a path that itself contains something like
    // %4 is then not mistaken for the place of the mode.
    append_log(QStringLiteral("%1: %2 Datei(en), Protokoll: %3, Modus: %4")
                   .arg(start_text)
                   .arg(total)
                   .arg(delete_protocol_path, run.mode));

    // These controls stay off for the whole run; on_delete_thread_finished() turns the scan and
    // folder buttons on again after success and failure alike.
    analysis_page_->disable_for_processing();
    settings_page_->set_folder_buttons_enabled(false);
    update_mode_buttons();

    start_delete_worker(paths, run.mode, run.quarantine_root, preparation().keep_target_root);
}

// Moves the file kept from each exact group to the keep target. It follows the same two halves as
// delete_checked_files(), with a plan of its own and with the files to keep instead of the ticks.
void MainWindow::move_kept_files() {
    if (analysis_page_->current_mode() != EXACT_VIEW) {
        show_plain_message_box(
            this, QMessageBox::Information, QStringLiteral("Nur für exakte Dubletten"),
            QStringLiteral("Das Verschieben der zu behaltenden Dateien ist aktuell nur in der "
                           "Ansicht 'Exakte Dubletten' verfügbar."));
        return;
    }
    if (delete_task_running || analysis_page_->is_rendering() || !scan_controller_->is_idle() ||
        delete_check_running)
        return;
    // Without a target the user is asked for one now; the second test catches a choice that was
    // cancelled.
    if (preparation().keep_target_root.isEmpty())
        settings_page_->choose_keep_target_folder();
    if (preparation().keep_target_root.isEmpty())
        return;
    // A copy, so that the check, the question and the worker all use the same folder even if the
    // preparation changes meanwhile.
    const QString keep_target = preparation().keep_target_root;
    if (!target_folder_present(ACTION_MODE_KEEP_MOVE, keep_target))
        return;
    // A link or a mount made since the folders were chosen can bring the two together.
    if (const std::optional<QString> conflict =
            target_folder_conflict(TargetFolder::keep_target, keep_target, preparation().quarantine_root)) {
        show_plain_message_box(this, QMessageBox::Warning, QStringLiteral("Ordner nicht geeignet"),
                               *conflict);
        return;
    }
    // The recommendation of every group is worked out with the look at the disk, off the GUI thread.
    const GroupList groups = analysis_page_->current_groups();
    auto plan = std::make_shared<KeepMovePlan>();
    // The folders are captured by value and turned into the membership tests on the check's
    // thread, which therefore reads nothing from the settings page.
    run_delete_check(
        [plan, groups, keep_target, quarantine = preparation().quarantine_root,
         protected_folders = preparation().protected_folders](const std::atomic<bool>& stop) {
            const KeepPlaces places{FolderMembership(keep_target), FolderMembership(quarantine),
                                    ProtectedFolders(protected_folders)};
            *plan = plan_keep_move(keep_records_of(groups, places), keep_target, probe_entry, &stop,
                                   places.protected_folders);
        },
        [this, plan, keep_target] { continue_move_kept_files(*plan, keep_target); });
}

// Protected files are only logged here, while files changed since the scan also get a box. The
// question follows if some paths remain.
void MainWindow::continue_move_kept_files(const KeepMovePlan& plan, const QString& keep_target) {
    QStringList staying;
    for (const QString& path : plan.protected_stay)
        staying.append(QStringLiteral("Nicht verschoben, in einem geschützten Ordner: %1").arg(path));
    append_log_lines(staying);
    report_changed_since_scan(plan.changed_since_scan);
    // Nothing is left to move, but the log or the box has already named the reason; the general
    // message below is for the case in which no reason was reported.
    if (plan.paths.isEmpty() && (!plan.changed_since_scan.isEmpty() || !plan.protected_stay.isEmpty()))
        return;
    if (plan.paths.isEmpty()) {
        show_plain_message_box(this, QMessageBox::Information, QStringLiteral("Keine Dateien"),
                               QStringLiteral("Es wurden keine zu behaltenden Dateien gefunden."));
        return;
    }
    if (!ask_yes_no_plain(this, QStringLiteral("Behaltene Dateien verschieben"),
                          keep_move_confirmation_text(plan.file_count, keep_target,
                                                      double(plan.total_bytes) / BYTES_PER_GB)))
        return;
    // Asked again, since the check and the open question gave the disk time to go away.
    if (!target_folder_present(ACTION_MODE_KEEP_MOVE, keep_target))
        return;
    const QString protocol = claim_protocol_path(ACTION_MODE_KEEP_MOVE);
    if (protocol.isEmpty())
        return;
    // The same state as start_delete_task() sets, complete before start_delete_worker() reads the
    // protocol path.
    delete_protocol_path = protocol;
    delete_task_running = true;
    delete_cancel_requested = false;
    running_delete_mode = ACTION_MODE_KEEP_MOVE;
    push_work_state();
    // The lower bound of 1 keeps the range from becoming 0 to 0, which run_delete_check() uses for
    // work of unknown length.
    analysis_page_->set_progress_range(0, std::max(1, clamp_to_int(plan.paths.size())));
    analysis_page_->set_progress_value(0);
    analysis_page_->set_progress_text(QStringLiteral("Verschiebe behaltene Dateien..."));
    set_phase(QStringLiteral("Behaltene Dateien verschieben"), true);
    // A move has no survivors to hand to the settlement; clearing the list keeps those of another
    // run out of it.
    pending_kept_survivors.clear();
    pending_run_files = plan.run_files;
    update_action_buttons();
    update_mode_buttons();
    start_delete_worker(plan.paths, ACTION_MODE_KEEP_MOVE, QString(), keep_target);
}

// Shared by both operations. The protocol path, the pending survivors and the pending run files
// must be set before the call, because they are read from the members.
void MainWindow::start_delete_worker(const QStringList& paths, const QString& mode, const QString& quarantine,
                                     const QString& target) {
    auto* file_worker =
        new DeleteWorker(paths, delete_protocol_path, mode, quarantine, target, delete_batch_size);
    // Given to the worker before its thread starts, so that the first file already has its guard.
    file_worker->set_file_guards(pending_run_files.guards);
    const auto wire = [this](DeleteWorker& worker, QThread& thread) {
        if (delete_worker_created_hook)
            delete_worker_created_hook(worker, thread);
        // Queued, because the worker sends from its own thread and these slots touch widgets,
        // which only the GUI thread may do.
        connect(&worker, &DeleteWorker::log, this, &MainWindow::append_log, Qt::QueuedConnection);
        connect(&worker, &DeleteWorker::progress, this, &MainWindow::on_delete_progress, Qt::QueuedConnection);
        // The run is applied to the records on the worker's thread, before the GUI thread takes it
        // over; nothing changes the records while it runs.
        delete_runner_->hand_over(
            &worker, &DeleteWorker::finished,
            [records_at_start = scan_controller_->records(), group_count = scan_controller_->exact_groups().size(),
             kept = pending_kept_survivors, protocol = delete_protocol_path,
             mode = preparation().delete_action_mode, files = pending_run_files](const FileOperationResult& result) {
                // Works on the values captured above and reads no member of the window, so
                // clearing the pending lists later cannot disturb it.
                return settle_operation(result, records_at_start, group_count, kept, protocol, mode, probe_entry,
                                        files);
            },
            [this](SettledOperation settled) { finish_delete_operation(std::move(settled)); });
        connect(&worker, &DeleteWorker::failed, this, &MainWindow::on_delete_failed, Qt::QueuedConnection);
    };
    delete_runner_->start<DeleteWorker>(file_worker, QStringLiteral("delete_thread"), wire, &DeleteWorker::finished,
                                        &DeleteWorker::failed);
}

// Only asks the worker to stop; the run goes on until its thread ends, and the flags are cleared
// there. A call without a running worker does nothing, and the stop button goes off after the
// first request.
void MainWindow::cancel_delete_task() {
    if (!delete_task_running || !delete_runner_->worker<DeleteWorker>())
        return;
    delete_cancel_requested = true;
    push_work_state();
    delete_runner_->request_cancel();
    analysis_page_->set_stop_delete_enabled(false);
    analysis_page_->set_progress_text(QStringLiteral("Abbruch angefordert... laufender Stapel wird beendet"));
    set_phase(QStringLiteral("Löschvorgang wird abgebrochen..."));
    append_log(QStringLiteral("Abbruch des Löschvorgangs angefordert."));
}

// Both values are bounded: a total of 0 gives the range 0 to 1, and 12 processed of 10 is shown as
// 10.
void MainWindow::on_delete_progress(int processed, int total, double megabytes) {
    analysis_page_->set_progress_range(0, std::max(1, total));
    analysis_page_->set_progress_value(std::min(processed, total));
    analysis_page_->set_progress_text(delete_progress_text(running_delete_mode, processed, total, megabytes));
}

// Settles on the calling thread with the records as they are now, then ends in the same method as
// a result handed over by the runner.
void MainWindow::on_delete_finished(const FileOperationResult& result) {
    finish_delete_operation(settle_operation(result, scan_controller_->records(),
                                             scan_controller_->exact_groups().size(), pending_kept_survivors,
                                             delete_protocol_path, preparation().delete_action_mode,
                                             probe_entry, pending_run_files));
}

// Takes the settled run by value, so the large lists can be moved on to the scan controller or
// released. The task still counts as running while this shows its boxes.
void MainWindow::finish_delete_operation(SettledOperation settled) {
    const auto report_failure = [this](const QString& text) {
        append_log(QStringLiteral("Fehler beim Verarbeiten des Dateivorgangs:"));
        append_log(text);
        show_plain_message_box(this, QMessageBox::Critical, QStringLiteral("Fehler"), text);
    };
    // The settlement itself failed, so there is no report to show and the records stay as they
    // are.
    if (!settled.failure.isEmpty()) {
        report_failure(settled.failure);
        return;
    }
    // An exception must not leave a method called from Qt's event loop, so it ends as a log entry
    // and a box.
    try {
        const FileOperationResult& result = settled.result;
        if (settled.records_changed) {
            // Moves out the records and the groups only; the result and the report in settled are
            // still whole and are read below.
            scan_controller_->apply_settled(std::move(settled.records), std::move(settled.exact_groups));
        } else {
            update_action_buttons();
            update_mode_buttons();
        }
        analysis_page_->set_progress_range(0, std::max(1, result.total));
        analysis_page_->set_progress_value(std::min(result.processed, result.total));

        const OperationReport& report = settled.report;
        set_phase(report.phase);
        analysis_page_->set_progress_text(report.progress_label);
        append_log_lines(report.log_lines);
        // A close that waits for this run wants the window gone, not boxes; the log and the
        // protocol hold the outcome.
        if (!close_pending_) {
            show_plain_message_box(this, QMessageBox::Information, report.title, report.box_text);
            if (!result.errors.isEmpty()) {
                show_plain_message_box(this, QMessageBox::Warning,
                                       QStringLiteral("Nicht alle Dateien verarbeitet"),
                                       report.error_box_text);
                append_log_lines(result.errors);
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

// Reports the failure but leaves flags, buttons and pending lists to on_delete_thread_finished(),
// since the thread still exists at this point.
void MainWindow::on_delete_failed(const QString& message) {
    append_log(QStringLiteral("Fehler im Lösch-Worker:"));
    append_log(message);
    analysis_page_->set_progress_text(QStringLiteral("Fehler beim Löschvorgang"));
    set_phase(QStringLiteral("Fehler beim Löschen"));
    if (!close_pending_)
        show_plain_message_box(this, QMessageBox::Critical, QStringLiteral("Fehler"), message);
}

// The common end of a run, whether it finished, failed or was cancelled. The flags are cleared
// before push_work_state(), so that the button rules after it see an idle window.
void MainWindow::on_delete_thread_finished() {
    delete_task_running = false;
    delete_cancel_requested = false;
    running_delete_mode.clear();
    pending_kept_survivors.clear();
    pending_run_files = RunFiles();
    push_work_state();
    analysis_page_->set_scan_button_enabled(true);
    settings_page_->set_folder_buttons_enabled(true);
    analysis_page_->set_stop_delete_enabled(false);
    update_action_buttons();
    update_mode_buttons();
    // Last, because it may close the window; the flags must already say that nothing runs.
    close_if_pending();
}

// False means that the run must not start and that the user has been told. A path that names a
// file counts as absent too.
bool MainWindow::target_folder_present(const QString& mode, const QString& folder) {
    // A folder on a disk that is not mounted would be created anew on whatever disk holds its
    // parent, and the files would land there instead.
    if (QFileInfo(folder).isDir())
        return true;
    const bool quarantine = quarantine_mode(mode);
    show_plain_message_box(
        this, QMessageBox::Warning,
        quarantine ? QStringLiteral("Quarantäneordner nicht gefunden")
                   : QStringLiteral("Zielordner nicht gefunden"),
        (quarantine ? QStringLiteral("Der Quarantäneordner existiert nicht: %1")
                    : QStringLiteral("Der Zielordner für behaltene Dateien existiert nicht: %1"))
                .arg(folder) +
            QStringLiteral("\n\nBitte das Laufwerk verbinden oder einen anderen Ordner wählen."));
    return false;
}

// Reserves a protocol name in the working folder, built from the mode's prefix and the current
// time. An empty result means that no run may start and that the reason has been logged and shown.
QString MainWindow::claim_protocol_path(const QString& mode) {
    const QString folder = normalize_path(current_working_directory());
    const ProtocolReservation reservation =
        reserve_protocol_file(folder, protocol_prefix(mode), QDateTime::currentDateTime());
    if (reservation.names_exhausted) {
        const QString text =
            QStringLiteral("Im Ordner %1 ist für diese Sekunde kein Name für das Protokoll mehr frei.")
                .arg(folder);
        append_log(text);
        show_plain_message_box(this, QMessageBox::Critical, QStringLiteral("Fehler"), text);
        return QString();
    }
    // A name that could not be created goes to the worker all the same: its run then ends as
    // failed, with the reason and the path in the box.
    return reservation.path;
}

// Runs check on a thread and then on the GUI thread once that thread has ended. The check may
// touch only what it captured and should watch the stop flag; then is skipped if the check threw
// or if the window is waiting to close.
void MainWindow::run_delete_check(std::function<void(const std::atomic<bool>&)> check,
                                  std::function<void()> then) {
    delete_check_running = true;
    push_work_state();
    // Shared between the window, which sets it in cancel_delete_check(), and the task, which reads
    // it, so it lives as long as either needs it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto failure = std::make_shared<QString>();
    delete_check_cancel_ = stop;
    // Kept so that the bar and its text return to what they showed before, also when the user
    // answers no afterwards.
    const AnalysisPage::ProgressShown before = analysis_page_->progress_shown();
    // A range of 0 to 0 shows work without a known length, since the number of files is not known
    // yet.
    analysis_page_->set_progress_range(0, 0);
    analysis_page_->set_progress_text(QStringLiteral("Markierte Dateien werden geprüft..."));
    update_action_buttons();
    update_mode_buttons();

    // An exception is caught on the task's thread and stored as text; the handler below reads it
    // after that thread has ended.
    auto* task = new TaskWorker([check = std::move(check), stop, failure] {
        try {
            check(*stop);
        } catch (...) {
            *failure = exception_text(std::current_exception());
        }
    });
    // The check's end is the thread's: only then may the next run start on this runner.
    disconnect(check_runner_, &WorkerRunner::thread_finished, this, nullptr);
    connect(check_runner_, &WorkerRunner::thread_finished, this,
            [this, then = std::move(then), failure, before] {
                // Makes the handler run once, since the runner serves later checks too. It drops
                // each connection of this window to that signal, so another lasting one must not
                // be added beside it.
                disconnect(check_runner_, &WorkerRunner::thread_finished, this, nullptr);
                // The flag, the stop handle and the progress go back to their resting state before
                // then() is called, because then() may itself start a run and set them anew.
                delete_check_running = false;
                push_work_state();
                delete_check_cancel_.reset();
                analysis_page_->show_progress(before);
                update_action_buttons();
                update_mode_buttons();
                // A waiting close goes first: no box opens and no file operation starts any more.
                if (close_pending_) {
                    close_if_pending();
                    return;
                }
                // A check that threw may have left its plan half filled, so then() must not see
                // it.
                if (!failure->isEmpty()) {
                    append_log(QStringLiteral("Fehler beim Prüfen der Dateien:"));
                    append_log(*failure);
                    show_plain_message_box(this, QMessageBox::Critical, QStringLiteral("Fehler"), *failure);
                    return;
                }
                then();
            });
    check_runner_->start<TaskWorker>(task, QStringLiteral("delete_check_thread"), {}, &TaskWorker::done,
                                     &TaskWorker::failed);
}

// Only raises the flag; the check has to notice it and return by itself. Without a running check
// the pointer is empty and nothing happens.
void MainWindow::cancel_delete_check() {
    if (delete_check_cancel_)
        delete_check_cancel_->store(true);
}

} // namespace lichtsieb
