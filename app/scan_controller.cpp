/*
 * Runs a folder scan and a follow-up search for similar images on worker threads, keeps their
 * results on the GUI thread and announces each step by signals. A scan empties the old results,
 * its worker's records are grouped on the scan thread and then taken over here, and this may start
 * the similarity analysis at once. The task flags are set before a worker starts and cleared only
 * when its thread has ended, so results arrive while their task still counts as running. Settings
 * are fetched anew at each step, which lets a similarity result that no longer fits them be
 * discarded and computed again.
 */
#include "app/scan_controller.h"

#include "analysis/similar_regrouping.h"
#include "analysis/similar_worker.h"
#include "app/mode_texts.h"
#include "app/progress_percent.h"
#include "app/progress_relay.h"
#include "catalogue/scanner_worker.h"
#include "platform/exception_text.h"
#include "review/background_release.h"
#include "review/result_settling.h"
#include "review/target_folders.h"
#include "review/worker_runner.h"

#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include <exception>
#include <tuple>
#include <utility>

namespace lichtsieb {

ScanController::ScanController(QWidget* dialog_parent, std::function<PreparationState()> preparation,
                               QObject* parent)
    : QObject(parent),
      dialog_parent_(dialog_parent),
      preparation_(std::move(preparation)) {
    setObjectName(QStringLiteral("scan_controller"));
    // A queued signal stores its arguments until the receiver's event loop runs, and Qt can do
    // that only for registered types.
    qRegisterMetaType<ImageRecordList>("lichtsieb::ImageRecordList");
    // The relays are created before the runners because workers report straight into them; their
    // callbacks update the progress on behalf of this object.
    scan_progress_ =
        new ProgressRelay([this](int current, int total) { update_progress(current, total); }, this);
    similar_progress_ =
        new ProgressRelay([this](int current, int total) { update_similar_progress(current, total); }, this);
    scan_runner_ = new WorkerRunner(this);
    similar_runner_ = new WorkerRunner(this);
    connect(scan_runner_, &WorkerRunner::thread_finished, this, &ScanController::on_thread_finished);
    connect(similar_runner_, &WorkerRunner::thread_finished, this, &ScanController::on_similar_thread_finished);
}

// Order matters: first the connections go, so no slot runs on a half-destroyed object, then the
// runners, and only then the results. The relays are children of this object and outlive the
// workers that still call them.
ScanController::~ScanController() {
    // The runners stop and wait for their workers; their ends reach nobody any more.
    disconnect(scan_runner_, nullptr, this, nullptr);
    disconnect(similar_runner_, nullptr, this, nullptr);
    delete scan_runner_;
    delete similar_runner_;
    // Moving the three lists into one tuple hands them to the background together, so that freeing
    // a large result does not hold up the closing window.
    release_in_background(
        std::tuple{std::move(records_), std::move(exact_groups_), std::move(similar_groups_)});
}

// Asks the runners, not the task flags, so it can differ from is_idle() around the start and end
// of a task.
bool ScanController::has_running_threads() const {
    return scan_runner_->running() || similar_runner_->running();
}

void ScanController::set_scan_worker_created_hook(std::function<void(ScannerWorker&, QThread&)> hook) {
    scan_worker_created_hook_ = std::move(hook);
}

void ScanController::set_similar_worker_created_hook(std::function<void(SimilarWorker&, QThread&)> hook) {
    similar_worker_created_hook_ = std::move(hook);
}

// Similar groups are derived from the records, so they always go when the records are replaced.
// The flag similar_ready_ is not touched here; each caller clears it before it emits
// results_replaced or goes on with a new scan.
void ScanController::replace_results(ImageRecordList new_records, GroupList new_exact_groups) {
    // All shares of the old values leave the GUI thread together, so that the last one is dropped
    // on the pool's thread.
    release_in_background(std::tuple{std::exchange(records_, std::move(new_records)),
                                     std::exchange(exact_groups_, std::move(new_exact_groups)),
                                     std::exchange(similar_groups_, GroupList())});
}

void ScanController::apply_settled(ImageRecordList records, GroupList exact_groups) {
    replace_results(std::move(records), std::move(exact_groups));
    // Cleared before the signal, because directly connected slots run inside the emit and may ask
    // similar_ready().
    similar_ready_ = false;
    emit results_replaced();
}

// Emits nothing, so the caller has to bring the view up to date itself. A running analysis goes
// on; its result is checked against the settings when it arrives.
void ScanController::drop_similar_results() {
    if (records_.isEmpty())
        return;
    similar_ready_ = false;
    release_in_background(std::exchange(similar_groups_, GroupList()));
}

// closing_ is set before the cancel so that whatever the ending scan triggers already sees it. A
// running similarity analysis is not cancelled here; only the automatic follow-up and a rerun are
// held back.
void ScanController::begin_close() {
    closing_ = true;
    cancel_scan();
}

void ScanController::start_scan() {
    if (!is_idle())
        return;
    // One snapshot serves the whole start, so folders, exclusions and the orientation setting
    // belong together even if a slot of the signals below changes the settings.
    const PreparationState preparation = preparation_();
    const QStringList& folders = preparation.scan_folders;
    const QStringList& exclude_folders = preparation.exclude_folders;
    if (folders.isEmpty()) {
        QMessageBox::warning(dialog_parent_, QStringLiteral("Keine Ordner"),
                             QStringLiteral("Bitte zuerst mindestens einen Ordner auswählen."));
        return;
    }

    // The view is told to let go of its rows before the lists behind them are replaced.
    emit results_cleared();
    replace_results(ImageRecordList(), GroupList());
    similar_ready_ = false;
    request_show_similar_after_analysis_ = false;

    // A range of 0 to 0 makes a Qt progress bar show a busy animation, as the number of files is
    // still unknown. on_scan_counted sets the range to 0 to 100 once it is known.
    emit progress_range_changed(0, 0);
    emit progress_value_changed(0);
    emit progress_text_changed(QStringLiteral("Dateiliste wird aufgebaut..."));
    emit phase_changed(QStringLiteral("Scan läuft"), true);
    emit scan_started();
    emit log_line(QStringLiteral("Scan gestartet..."));
    if (!exclude_folders.isEmpty())
        emit log_line(QStringLiteral("%1 Ausschlussordner werden beim Scan berücksichtigt.")
                          .arg(exclude_folders.size()));
    const ScanExclusions skipped = scan_exclusions(folders, exclude_folders, preparation.quarantine_root,
                                                   preparation.keep_target_root);
    if (!skipped.log_line.isEmpty())
        emit log_line(skipped.log_line);

    // Slots of the signals above still saw an idle controller; state_changed below is the one that
    // announces the new flags.
    scan_task_running_ = true;
    scan_cancel_requested_ = false;
    // Remembers how the coming records are hashed, so that a later analysis can tell whether
    // turned and mirrored copies can be found in them at all.
    records_orientations_ = preparation.include_rotations;
    emit state_changed();

    const auto wire = [this](ScannerWorker& scanner, QThread& thread) {
        if (scan_worker_created_hook_)
            scan_worker_created_hook_(scanner, thread);
        connect(&scanner, &ScannerWorker::log, this, &ScanController::log_line, Qt::QueuedConnection);
        connect(&scanner, &ScannerWorker::counted, this, &ScanController::on_scan_counted, Qt::QueuedConnection);
        // The direct connection runs report on the scanner's thread. The relay passes on only the
        // latest value per event-loop turn, so a fast scan does not queue one event per image for
        // the GUI.
        connect(&scanner, &ScannerWorker::progress, scan_progress_, &ProgressRelay::report,
                Qt::DirectConnection);
        // The records are grouped on the scan's thread, before the GUI thread takes them over.
        scan_runner_->hand_over(&scanner, &ScannerWorker::finished, group_scan,
                                [this](GroupedScan grouped) { finish_scan(std::move(grouped)); });
        // A cancelled scan delivers records too and takes the same way through group_scan; only
        // the closing step differs.
        scan_runner_->hand_over(&scanner, &ScannerWorker::canceled, group_scan,
                                [this](GroupedScan grouped) { finish_canceled_scan(std::move(grouped)); });
        connect(&scanner, &ScannerWorker::failed, this, &ScanController::on_scan_failed, Qt::QueuedConnection);
    };
    // The scanner gets the roots that scan_exclusions worked out from the excluded folders, the
    // quarantine and the keep target, not the plain exclude list.
    auto* scanner = new ScannerWorker(folders, skipped.roots);
    // The turned and mirrored hashes cost time per file; they are made only when asked for.
    scanner->set_orientations(preparation.include_rotations);
    scan_runner_->start<ScannerWorker>(scanner, QStringLiteral("scan_thread"), wire, &ScannerWorker::finished, &ScannerWorker::canceled,
                                       &ScannerWorker::failed);
}

// Does nothing without a live worker and ignores a second request. This only asks:
// scan_task_running_ stays true until on_thread_finished, and the records found so far arrive
// through finish_canceled_scan.
void ScanController::cancel_scan() {
    if (!scan_task_running_ || scan_cancel_requested_ || !scan_runner_->worker<ScannerWorker>())
        return;
    scan_cancel_requested_ = true;
    scan_runner_->request_cancel();
    emit state_changed();
    emit progress_text_changed(QStringLiteral("Scan-Abbruch angefordert..."));
    emit phase_changed(QStringLiteral("Scan wird abgebrochen"), false);
    emit log_line(QStringLiteral("Scan-Abbruch angefordert."));
    emit scan_cancelling();
}

void ScanController::on_scan_counted(int total) {
    emit progress_range_changed(0, 100);
    // With no files there will be no progress to wait for, so the bar goes straight to full.
    if (total <= 0) {
        emit progress_value_changed(100);
        emit progress_text_changed(QStringLiteral("Keine Bilddateien gefunden"));
        return;
    }
    emit progress_value_changed(0);
    emit progress_text_changed(QStringLiteral("%1 Bilddateien gefunden. Analyse startet...").arg(total));
}

void ScanController::update_progress(int current, int total) {
    // Without a total there is no ratio to compute, so progress_percent is not called. Otherwise
    // 25 of 200 gives the text "Analysiere Bild 25 von 200".
    if (total <= 0) {
        emit progress_value_changed(0);
        emit progress_text_changed(QStringLiteral("Keine Bilddateien gefunden"));
        return;
    }
    emit progress_value_changed(progress_percent(current, total));
    emit progress_text_changed(QStringLiteral("Analysiere Bild %1 von %2").arg(current).arg(total));
}

// Leaves the results empty, as start_scan made them, and leaves the task flags to
// on_thread_finished.
void ScanController::on_scan_failed(const QString& message) {
    emit progress_text_changed(QStringLiteral("Fehler beim Scan"));
    emit phase_changed(QStringLiteral("Fehler beim Scan"), false);
    report_handler_failure(QStringLiteral("Fehler im Worker:"), message);
}

// Clears the flags before any signal, so that slots see the scan as over. If a follow-up analysis
// is already running, report_if_idle stays silent and its own thread end reports instead.
void ScanController::on_thread_finished() {
    scan_task_running_ = false;
    scan_cancel_requested_ = false;
    emit state_changed();
    emit scan_thread_ended();
    report_if_idle();
}

void ScanController::report_missing_orientations() {
    emit log_line(QStringLiteral("Gedrehte und gespiegelte Bilder: Die Dateien wurden ohne sie gescannt. "
                                 "Starte einen neuen Scan, damit sie gefunden werden."));
}

void ScanController::report_if_idle() {
    if (!has_running_threads())
        emit idle();
}

// Moves the lists out of `grouped`, so sizes must be read from records_ and exact_groups_
// afterwards.
void ScanController::take_over_scan_records(GroupedScan& grouped) {
    replace_results(std::move(grouped.records), std::move(grouped.exact_groups));
    similar_ready_ = false;
    emit results_replaced();
    emit progress_range_changed(0, 100);
    emit progress_value_changed(100);
}

void ScanController::report_handler_failure(const QString& heading, const QString& trace) {
    // The log comes first because the modal box blocks until it is closed, while its own event
    // loop may already deliver further queued slots.
    emit log_line(heading);
    emit log_line(trace);
    QMessageBox::critical(dialog_parent_, QStringLiteral("Fehler"), trace);
}

// For records that are not grouped yet: group_scan runs here on the calling thread, then the path
// is the same as for a handed-over scan.
void ScanController::on_scan_finished(const ImageRecordList& scanned) {
    finish_scan(group_scan(scanned));
}

void ScanController::on_scan_canceled(const ImageRecordList& scanned) {
    finish_canceled_scan(group_scan(scanned));
}

void ScanController::take_over_scan(GroupedScan& grouped, const QString& heading,
                                    QString (*summary_text)(qsizetype, qsizetype),
                                    const std::function<void()>& then) {
    // A failure during grouping on the scan thread arrives as text. The results are then left as
    // they are and `then` does not run.
    if (!grouped.failure.isEmpty()) {
        report_handler_failure(heading, grouped.failure);
        return;
    }
    // The handler is called from the event loop, and exceptions must not pass through Qt's event
    // delivery. The try also covers `then` and directly connected slots.
    try {
        take_over_scan_records(grouped);
        const QString summary = summary_text(records_.size(), exact_groups_.size());
        emit progress_text_changed(summary);
        emit log_line(summary);
        then();
    } catch (...) {
        report_handler_failure(heading, exception_text(std::current_exception()));
    }
}

void ScanController::finish_scan(GroupedScan grouped) {
    take_over_scan(grouped, QStringLiteral("Fehler beim Verarbeiten der Ergebnisse:"), scan_finished_text, [this] {
        // A close that waits for the scan closes the window now; nothing new starts.
        if (preparation_().auto_analyze_similar && !records_.isEmpty() && !closing_) {
            emit log_line(QStringLiteral(
                "Automatische Folgeanalyse aktiviert: Ähnliche Bilder werden jetzt berechnet."));
            emit phase_changed(QStringLiteral("Scan abgeschlossen – Similaritätsanalyse folgt"), false);
            emit view_changed();
            start_similar_analysis();
        } else {
            emit log_line(QStringLiteral(
                "Ähnliche Bilder werden aus Performance-Gründen erst auf Knopfdruck berechnet."));
            emit phase_changed(QStringLiteral("Scan abgeschlossen"), false);
            emit view_changed();
        }
    });
}

void ScanController::finish_canceled_scan(GroupedScan grouped) {
    take_over_scan(grouped, QStringLiteral("Fehler beim Verarbeiten des abgebrochenen Scans:"), scan_canceled_text,
                   [this] {
                       emit phase_changed(QStringLiteral("Scan abgebrochen"), false);
                       emit view_changed();
                   });
}

void ScanController::start_similar_analysis() {
    // Checks only its own flag, not scan_task_running_, because finish_scan calls this before the
    // scan's thread end has been handled.
    if (records_.isEmpty() || similar_task_running_)
        return;
    similar_task_running_ = true;
    // Must be set for each run, since on_similar_thread_finished clears it; it decides whether the
    // finished groups are shown at once and whether an outdated result leads to a rerun.
    request_show_similar_after_analysis_ = true;
    const PreparationState preparation = preparation_();
    const int threshold = preparation.similarity_threshold;
    const bool orientations = preparation.include_rotations;

    emit progress_range_changed(0, 100);
    emit progress_value_changed(0);
    emit progress_text_changed(QStringLiteral(
        "Ähnliche Bilder werden optimiert analysiert. Das kann bei großen Beständen dauern..."));
    emit phase_changed(QStringLiteral("Ähnliche Bilder analysieren"), true);
    emit log_line(QStringLiteral("Optimierte Analyse ähnlicher Bilder gestartet mit Schwelle %1.").arg(threshold));
    // Only a notice: the analysis still runs, with the hashes the records have.
    if (orientations && !records_orientations_)
        report_missing_orientations();
    emit state_changed();
    emit similar_started();

    const auto wire = [this, threshold, orientations](SimilarWorker& analysis, QThread& thread) {
        if (similar_worker_created_hook_)
            similar_worker_created_hook_(analysis, thread);
        connect(&analysis, &SimilarWorker::log, this, &ScanController::log_line, Qt::QueuedConnection);
        connect(&analysis, &SimilarWorker::progress, similar_progress_, &ProgressRelay::report,
                Qt::DirectConnection);
        // The result carries the threshold and the orientations it was computed for.
        connect(
            &analysis, &SimilarWorker::finished, this,
            [this, threshold, orientations](const GroupList& groups) {
                on_similar_finished(groups, threshold, orientations);
            },
            Qt::QueuedConnection);
        connect(&analysis, &SimilarWorker::failed, this, &ScanController::on_similar_failed,
                Qt::QueuedConnection);
    };
    auto* analysis = new SimilarWorker(records_, threshold);
    analysis->set_orientations(orientations);
    analysis->set_dismissed(dismissed_pairs_);
    similar_runner_->start<SimilarWorker>(analysis, QStringLiteral("similar_thread"), wire,
                                          &SimilarWorker::finished, &SimilarWorker::failed);
}

void ScanController::update_similar_progress(int current, int total) {
    if (total <= 0) {
        emit progress_value_changed(0);
        return;
    }
    emit progress_value_changed(progress_percent(current, total));
    emit progress_text_changed(QStringLiteral("Ähnliche Bilder werden analysiert: %1 von %2 Kandidaten geprüft...")
                                   .arg(current)
                                   .arg(total));
}

void ScanController::on_similar_finished(const GroupList& groups, int threshold, bool orientations) {
    try {
        const PreparationState preparation = preparation_();
        const int present = preparation.similarity_threshold;
        // For example, a run started with threshold 8 while the setting is now 12: the groups are
        // discarded and the log names both values. If only the orientation setting differs, the
        // second text is used.
        if (threshold != present || orientations != preparation.include_rotations) {
            emit log_line(threshold != present
                              ? QStringLiteral("Ergebnis für Schwelle %1 verworfen, die Schwelle ist jetzt %2.")
                                    .arg(threshold)
                                    .arg(present)
                              : QStringLiteral("Ergebnis verworfen, die Einstellung für gedrehte und "
                                               "gespiegelte Bilder hat sich geändert."));
            // A new run cannot start here because similar_task_running_ is still true and
            // start_similar_analysis would return at once. The wish is kept until
            // on_similar_thread_finished has cleared that flag.
            rerun_similar_analysis_ = request_show_similar_after_analysis_;
            return;
        }
        // Marks made while the analysis ran count as well.
        SimilarSearchOptions options;
        options.orientations = orientations;
        options.dismissed = dismissed_pairs_;
        similar_groups_ = regroup_with_dismissed(groups, threshold, options);
        // Kept with the groups, so that set_dismissed_pairs later regroups them under the same
        // option they were found with.
        similar_orientations_ = orientations;
        similar_ready_ = true;
        emit progress_range_changed(0, 100);
        emit progress_value_changed(100);
        const QString summary = QStringLiteral("Ähnliche Bilder fertig: %1 Gruppen gefunden.").arg(groups.size());
        emit progress_text_changed(summary);
        emit log_line(summary);
        emit phase_changed(QStringLiteral("Ähnliche Bilder fertig"), false);
        emit similar_results_ready(request_show_similar_after_analysis_);
    } catch (...) {
        report_handler_failure(QStringLiteral("Fehler beim Verarbeiten ähnlicher Bilder:"),
                               exception_text(std::current_exception()));
    }
}

void ScanController::set_dismissed_pairs(const DismissedPairs& pairs, bool show) {
    // Stored even when no groups are ready, since the next analysis, or the one now running, takes
    // the marks from here when it needs them.
    dismissed_pairs_ = pairs;
    if (!similar_ready_)
        return;
    SimilarSearchOptions options;
    options.orientations = similar_orientations_;
    options.dismissed = dismissed_pairs_;
    // Works on the groups already found instead of starting a new analysis, so it is done when the
    // call returns. The orientation comes from the stored result, the threshold from the present
    // settings.
    similar_groups_ = regroup_with_dismissed(similar_groups_, preparation_().similarity_threshold, options);
    emit similar_results_ready(show);
}

void ScanController::on_similar_failed(const QString& message) {
    // The flag and the groups go before the signal, so that the view finds nothing left to show.
    // The error box comes last because it blocks.
    similar_ready_ = false;
    similar_groups_.clear();
    emit similar_results_dropped();
    emit progress_range_changed(0, 100);
    emit progress_value_changed(0);
    emit progress_text_changed(QStringLiteral("Fehler bei der Analyse ähnlicher Bilder"));
    emit phase_changed(QStringLiteral("Fehler bei ähnlichen Bildern"), false);
    report_handler_failure(QStringLiteral("Fehler in SimilarWorker:"), message);
}

void ScanController::on_similar_thread_finished() {
    // Has to be cleared before the rerun below, which start_similar_analysis would otherwise
    // refuse.
    similar_task_running_ = false;
    request_show_similar_after_analysis_ = false;
    emit state_changed();
    emit similar_thread_ended();
    // The wish is copied and reset before the restart, so one outdated result causes one rerun;
    // the new run sets it again only if its own result is outdated as well.
    const bool rerun = rerun_similar_analysis_ && !closing_;
    rerun_similar_analysis_ = false;
    if (rerun)
        start_similar_analysis();
    // Comes after the possible restart, so that idle is not announced while a rerun has just
    // begun.
    report_if_idle();
}

} // namespace lichtsieb
