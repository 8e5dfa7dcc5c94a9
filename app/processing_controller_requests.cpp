/*
 * Takes the two requests, processing the marked files and moving the kept ones, from the click to
 * a started worker. Each makes quick checks on the GUI thread, has run_delete_check build a plan
 * on another thread, and goes on in its continue method, which reports the files held back and
 * asks for confirmation. Only then is a protocol name claimed and are the running flags set, just
 * before start_delete_worker. What the plan knew of the files waits in the pending members for the
 * run, so a start that fails after filling them must clear them.
 */
#include "app/processing_controller.h"

#include "app/analysis_page.h"
#include "app/app_globals.h"
#include "app/plain_message_box.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"
#include "catalogue/paths.h"
#include "platform/host.h"
#include "review/processing_plan.h"
#include "review/processing_protocol.h"
#include "review/processing_texts.h"
#include "review/row_plan.h"
#include "review/target_folders.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <memory>

namespace lichtsieb {

namespace {

// Binary units of 1024² and 1024³ bytes; the deletion question counts in the first, the question
// of the keep move in the second.
constexpr double BYTES_PER_MB = 1048576.0;
constexpr double BYTES_PER_GB = 1073741824.0;

// False stands for trash and for keep_move alike. Code that needs to tell those two apart must
// compare the mode itself.
bool quarantine_mode(OperationMode mode) {
    return mode == OperationMode::quarantine;
}

// The minimum is taken before the narrowing: 3,000,000,000 entries give 2,147,483,647 where a bare
// cast would wrap to a negative number.
int clamp_to_int(qsizetype value) {
    return int(std::min<qsizetype>(value, std::numeric_limits<int>::max()));
}

} // namespace

void ProcessingController::delete_checked_files() {
    // A request made while something else runs is dropped without a box.
    if (operation_running_ || analysis_page_.is_rendering() || scan_.similar_task_running() || check_running_)
        return;
    // Read once and handed through the check and the question to the start, so the run that is
    // confirmed has the mode and the quarantine folder that were checked here.
    const DeleteRunSettings run = current_delete_run();
    if (!quarantine_mode(run.mode) && !TRASH_AVAILABLE) {
        show_plain_message_box(
            dialog_parent_, QMessageBox::Warning, QStringLiteral("Papierkorb-Funktion nicht verfügbar"),
            QStringLiteral("Der Papierkorb dieses Systems kann nicht verwendet werden. Bitte die "
                           "Papierkorb-Unterstützung des Desktops einrichten und das Programm neu "
                           "starten, oder als Zielmodus Quarantäne wählen."));
        return;
    }
    // An unset folder asks the user to choose one; a folder that is set but missing is reported by
    // the next check with its path.
    if (quarantine_mode(run.mode) && run.quarantine_root.isEmpty()) {
        show_plain_message_box(dialog_parent_, QMessageBox::Warning, QStringLiteral("Quarantäneordner fehlt"),
                               QStringLiteral("Bitte zuerst einen Quarantäneordner auswählen."));
        return;
    }
    if (quarantine_mode(run.mode) && !target_folder_present(run.mode, run.quarantine_root))
        return;
    // The ticks as they are now; the paths are gathered with the look at the disk, off the GUI thread.
    auto ticks = std::make_shared<RowPlan>(analysis_page_.row_plan());
    if (!ticks->has_checked_rows()) {
        show_plain_message_box(dialog_parent_, QMessageBox::Information, QStringLiteral("Nichts markiert"),
                               QStringLiteral("Es sind keine Dateien zum Löschen markiert."));
        return;
    }
    const GroupList groups = analysis_page_.current_groups();
    const bool exact_view = !run.similar_view;
    // Shared by both closures below: the check fills it on its thread, and the continuation reads
    // it on the GUI thread after the check has ended.
    auto plan = std::make_shared<MarkedFilesPlan>();
    // Pages are read only while the closures are built, on the GUI thread. The check works on its
    // captured values and touches no widget; the closure is mutable because it gives up its ticks
    // on the way.
    run_delete_check(
        [plan, groups, ticks, exact_view, quarantine = settings_page_.preparation().quarantine_root,
         protected_folders =
             settings_page_.preparation().protected_folders](const std::atomic<bool>& stop) mutable {
            const QStringList checked = ticks->checked_paths();
            // The row plan has served once the paths are gathered, so this closure lets go of its
            // share before the longer look at the disk.
            ticks.reset();
            *plan = plan_marked_files(groups, checked, exact_view, probe_entry, &stop,
                                      FolderMembership(quarantine), ProtectedFolders(protected_folders));
        },
        [this, plan, run] { continue_delete_checked_files(*plan, run); });
}

// Runs on the GUI thread with the finished plan. Each kind of held-back file gets its own report
// before the question, so the user knows why the number asked about can be smaller than the number
// ticked.
void ProcessingController::continue_delete_checked_files(const MarkedFilesPlan& plan,
                                                         const DeleteRunSettings& run) {
    if (!plan.protected_dropped.isEmpty())
        report_held_back_files(
            QStringLiteral("Geschützte Dateien bleiben"),
            QStringLiteral("Diese Dateien liegen in einem geschützten Ordner. Sie werden immer behalten "
                           "und nicht verarbeitet."),
            QStringLiteral("Nicht verarbeitet, in einem geschützten Ordner: %1"), plan.protected_dropped);
    // The box about protected files has already explained the empty result; without this return
    // the next one would also claim that the files no longer exist.
    if (plan.existing_marked == 0 && !plan.protected_dropped.isEmpty())
        return;
    if (plan.existing_marked == 0) {
        show_plain_message_box(dialog_parent_, QMessageBox::Information,
                               QStringLiteral("Keine Dateien gefunden"),
                               QStringLiteral("Die markierten Dateien existieren nicht mehr."));
        return;
    }
    // May be called with an empty list, which it ignores. The reports after it are tested first,
    // because report_held_back_files shows its box whatever the list holds.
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
    // The boxes above have named the files held back, so a plan with nothing left ends without a
    // further message.
    if (plan.paths.isEmpty())
        return;

    DeleteConfirmationInputs confirmation;
    confirmation.file_count = plan.file_count;
    confirmation.quarantine = quarantine_mode(run.mode);
    confirmation.similar_view = run.similar_view;
    // 5,242,880 bytes become 5.0 here.
    confirmation.megabytes = double(plan.total_bytes) / BYTES_PER_MB;
    confirmation.quarantine_root = run.quarantine_root;
    if (!ask_yes_no_plain(dialog_parent_, QStringLiteral("Dateien verarbeiten"),
                          delete_confirmation_text(confirmation)))
        return;
    // Stored only after a yes, so a refused question leaves nothing behind, and before the start,
    // which clears both members again if it has to give up.
    pending_kept_survivors_ = plan.survivors;
    pending_run_files_ = plan.run_files;
    start_delete_task(plan.paths, run);
}

// Starts directly, with neither plan nor question, and takes the settings as they stand at the
// call.
void ProcessingController::start_delete_task(const QStringList& paths) {
    start_delete_task(paths, current_delete_run());
}

DeleteRunSettings ProcessingController::current_delete_run() const {
    DeleteRunSettings run;
    run.mode = operation_mode_of(settings_page_.preparation().delete_action_mode);
    run.quarantine_root = settings_page_.preparation().quarantine_root;
    // Every view other than the exact one counts as similar.
    run.similar_view = analysis_page_.current_mode() != ViewMode::exact;
    return run;
}

// The pattern `log_line` needs a %1 for the path; inside this method the parameter hides the
// signal of the same name. All paths go to the log, while path_list_box_text makes the shorter
// text for the box.
void ProcessingController::report_held_back_files(const QString& title, const QString& sentence,
                                                  const QString& log_line, const QStringList& paths) {
    QStringList lines;
    lines.reserve(paths.size());
    for (const QString& path : paths)
        lines.append(log_line.arg(path));
    emit log_lines(lines);
    show_plain_message_box(dialog_parent_, QMessageBox::Warning, title, path_list_box_text(sentence, paths));
}

// Used by both continuations, so a changed file is reported in the same words whether it was to be
// processed or moved.
void ProcessingController::report_changed_since_scan(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    report_held_back_files(
        QStringLiteral("Seit dem Scan verändert"),
        QStringLiteral("Diese Dateien wurden seit dem Scan verändert und bleiben unberührt; als "
                       "erhaltene Kopie zählen sie nicht. Ein neuer Scan erfasst ihren jetzigen Stand."),
        QStringLiteral("Seit dem Scan verändert, bleibt unberührt: %1"), paths);
}

// Everything that can still fail comes first: the folder, then the protocol name. Until both are
// there no flag is set and no button changes, so an early return leaves the controller idle and
// has only the pending members to clear.
void ProcessingController::start_delete_task(const QStringList& paths, const DeleteRunSettings& run) {
    const bool quarantine = quarantine_mode(run.mode);
    // The disk may have gone while the question was open.
    if (quarantine && !target_folder_present(run.mode, run.quarantine_root)) {
        // The run does not start, so its files must not be taken for those of a later one.
        pending_kept_survivors_.clear();
        pending_run_files_ = RunFiles();
        return;
    }
    const QString protocol = claim_protocol_path(run.mode);
    if (protocol.isEmpty()) {
        pending_kept_survivors_.clear();
        pending_run_files_ = RunFiles();
        return;
    }
    protocol_path_ = protocol;
    // The flags and the mode are in place before state_changed goes out: the signal carries no
    // values, and whoever receives it asks the getters.
    operation_running_ = true;
    cancel_requested_ = false;
    running_mode_ = run.mode;
    emit state_changed();

    const int total = clamp_to_int(paths.size());
    analysis_page_.set_progress_range(0, total);
    analysis_page_.set_progress_value(0);
    const QString start_text =
        quarantine ? QStringLiteral("Quarantänevorgang gestartet") : QStringLiteral("Löschvorgang gestartet");
    analysis_page_.set_progress_text(QStringLiteral("%1: 0 von %2 Dateien").arg(start_text).arg(total));
    // The second argument restarts the clock along with the new phase.
    emit phase_changed(quarantine ? QStringLiteral("Dateien in Quarantäne verschieben")
                                  : QStringLiteral("Dateien in Papierkorb verschieben"),
                       true);
    // The path and the mode go into one arg call, which fills both places at once. In separate
    // calls a path containing "%4" would have that part replaced by the mode.
    emit log_line(QStringLiteral("%1: %2 Datei(en), Protokoll: %3, Modus: %4")
                      .arg(start_text)
                      .arg(total)
                      .arg(protocol_path_, operation_mode_key(run.mode)));

    // These follow state_changed, since the enable rules behind refresh_mode_buttons expect pages
    // that already know the new state.
    analysis_page_.disable_for_processing();
    settings_page_.set_folder_buttons_enabled(false);
    refresh_mode_buttons();

    // The mode and the quarantine folder are those of the confirmed run; the keep target is not
    // among the settings current_delete_run fills, so it is read from the page now.
    start_delete_worker(paths, run.mode, run.quarantine_root, settings_page_.preparation().keep_target_root);
}

// The view is checked before the running work, so in another view the box appears even while
// something runs. In the exact view a request during other work is dropped silently.
void ProcessingController::move_kept_files() {
    if (analysis_page_.current_mode() != ViewMode::exact) {
        show_plain_message_box(
            dialog_parent_, QMessageBox::Information, QStringLiteral("Nur für exakte Dubletten"),
            QStringLiteral("Das Verschieben der zu behaltenden Dateien ist aktuell nur in der "
                           "Ansicht 'Exakte Dubletten' verfügbar."));
        return;
    }
    if (operation_running_ || analysis_page_.is_rendering() || !scan_.is_idle() || check_running_)
        return;
    // A missing target opens the folder choice at once. The second test then sees whether a folder
    // was set; if the choice was abandoned, the request ends without a box.
    if (settings_page_.preparation().keep_target_root.isEmpty())
        settings_page_.choose_keep_target_folder();
    if (settings_page_.preparation().keep_target_root.isEmpty())
        return;
    // One copy serves the conflict check, the plan, the question and the worker, so a later change
    // in the settings cannot send the files to a folder that was not checked.
    const QString keep_target = settings_page_.preparation().keep_target_root;
    if (!target_folder_present(OperationMode::keep_move, keep_target))
        return;
    // A link or a mount made since the folders were chosen can bring the two together.
    if (const std::optional<QString> conflict = target_folder_conflict(
            TargetFolder::keep_target, keep_target, settings_page_.preparation().quarantine_root)) {
        show_plain_message_box(dialog_parent_, QMessageBox::Warning, QStringLiteral("Ordner nicht geeignet"),
                               *conflict);
        return;
    }
    // The recommendation of every group is worked out with the look at the disk, off the GUI thread.
    const GroupList groups = analysis_page_.current_groups();
    auto plan = std::make_shared<KeepMovePlan>();
    run_delete_check(
        [plan, groups, keep_target, quarantine = settings_page_.preparation().quarantine_root,
         protected_folders = settings_page_.preparation().protected_folders](const std::atomic<bool>& stop) {
            // The same places serve the choice of the file to keep in each group and the plan of
            // the move, so both go by one set of protected folders.
            const KeepPlaces places{FolderMembership(keep_target), FolderMembership(quarantine),
                                    ProtectedFolders(protected_folders)};
            *plan = plan_keep_move(keep_records_of(groups, places), keep_target, probe_entry, &stop,
                                   places.protected_folders);
        },
        [this, plan, keep_target] { continue_move_kept_files(*plan, keep_target); });
}

// Runs on the GUI thread with the finished plan. Protected files are only logged here, without the
// box they get in a deletion, because staying where they are loses nothing.
void ProcessingController::continue_move_kept_files(const KeepMovePlan& plan, const QString& keep_target) {
    QStringList staying;
    for (const QString& path : plan.protected_stay)
        staying.append(QStringLiteral("Nicht verschoben, in einem geschützten Ordner: %1").arg(path));
    emit log_lines(staying);
    report_changed_since_scan(plan.changed_since_scan);
    // The log or the box has already said why nothing moves; the message that no files were found
    // is left for a plan without any such reason.
    if (plan.paths.isEmpty() && (!plan.changed_since_scan.isEmpty() || !plan.protected_stay.isEmpty()))
        return;
    if (plan.paths.isEmpty()) {
        show_plain_message_box(dialog_parent_, QMessageBox::Information, QStringLiteral("Keine Dateien"),
                               QStringLiteral("Es wurden keine zu behaltenden Dateien gefunden."));
        return;
    }
    if (!ask_yes_no_plain(dialog_parent_, QStringLiteral("Behaltene Dateien verschieben"),
                          keep_move_confirmation_text(plan.file_count, keep_target,
                                                      double(plan.total_bytes) / BYTES_PER_GB)))
        return;
    // Asked again because the drive may have gone while the question was open. Nothing is pending
    // yet at this point, so here and after a failed claim a plain return is enough.
    if (!target_folder_present(OperationMode::keep_move, keep_target))
        return;
    const QString protocol = claim_protocol_path(OperationMode::keep_move);
    if (protocol.isEmpty())
        return;
    protocol_path_ = protocol;
    operation_running_ = true;
    cancel_requested_ = false;
    running_mode_ = OperationMode::keep_move;
    emit state_changed();
    analysis_page_.set_progress_range(0, std::max(1, clamp_to_int(plan.paths.size())));
    analysis_page_.set_progress_value(0);
    analysis_page_.set_progress_text(QStringLiteral("Verschiebe behaltene Dateien..."));
    emit phase_changed(QStringLiteral("Behaltene Dateien verschieben"), true);
    // A keep move sets no survivors of its own; those of an earlier deletion must not be taken for
    // its own, so they go before the worker starts.
    pending_kept_survivors_.clear();
    pending_run_files_ = plan.run_files;
    refresh_action_and_mode_buttons();
    start_delete_worker(plan.paths, OperationMode::keep_move, QString(), keep_target);
}

// Asks for a directory, so a plain file of that name counts as missing, while a link to a
// directory passes. Callers ask before the plan and again before the start, and simply return on
// false, since the box has been shown here.
bool ProcessingController::target_folder_present(OperationMode mode, const QString& folder) {
    // A folder on a disk that is not mounted would be created anew on whatever disk holds its
    // parent, and the files would land there instead.
    if (QFileInfo(folder).isDir())
        return true;
    const bool quarantine = quarantine_mode(mode);
    // The path is filled in before the closing advice is appended. Modes other than quarantine get
    // the wording for the keep target.
    show_plain_message_box(
        dialog_parent_, QMessageBox::Warning,
        quarantine ? QStringLiteral("Quarantäneordner nicht gefunden")
                   : QStringLiteral("Zielordner nicht gefunden"),
        (quarantine ? QStringLiteral("Der Quarantäneordner existiert nicht: %1")
                    : QStringLiteral("Der Zielordner für behaltene Dateien existiert nicht: %1"))
                .arg(folder) +
            QStringLiteral("\n\nBitte das Laufwerk verbinden oder einen anderen Ordner wählen."));
    return false;
}

// Reserves the name before the run is marked as running. An empty result tells the caller that the
// box has been shown and that it must not start.
QString ProcessingController::claim_protocol_path(OperationMode mode) {
    const QString folder = normalize_path(current_working_directory());
    const ProtocolReservation reservation =
        reserve_protocol_file(folder, protocol_prefix(mode), QDateTime::currentDateTime());
    if (reservation.names_exhausted) {
        const QString text =
            QStringLiteral("Im Ordner %1 ist für diese Sekunde kein Name für das Protokoll mehr frei.")
                .arg(folder);
        emit log_line(text);
        show_plain_message_box(dialog_parent_, QMessageBox::Critical, QStringLiteral("Fehler"), text);
        return QString();
    }
    // A name that could not be created goes to the worker all the same: its run then ends as
    // failed, with the reason and the path in the box.
    return reservation.path;
}

} // namespace lichtsieb
