#pragma once

#include "analysis/group.h"
#include "catalogue/dismissed_pairs.h"
#include "catalogue/image_record.h"
#include "review/settings_store.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QThread;
class QWidget;

namespace lichtsieb {

class ProgressRelay;
class ScannerWorker;
class SimilarWorker;
class WorkerRunner;
struct GroupedScan;

// The scan and the similarity analysis: their workers and threads, the scan's results (records,
// exact groups, similar groups) and the flags of both tasks. It touches no widget but its boxes
// (with `dialog_parent` as their parent); what the user sees follows its signals. The preparation
// (folders, target folders, threshold, search focus) is read from `preparation` when it is needed.
class ScanController : public QObject {
    Q_OBJECT

public:
    ScanController(QWidget* dialog_parent, std::function<PreparationState()> preparation, QObject* parent);
    ~ScanController() override;

    const ImageRecordList& records() const { return records_; }
    const GroupList& exact_groups() const { return exact_groups_; }
    const GroupList& similar_groups() const { return similar_groups_; }
    bool similar_ready() const { return similar_ready_; }
    // The similar groups were found with turned and mirrored copies.
    bool similar_orientations() const { return similar_orientations_; }
    // The records were scanned with the hashes of their turned and mirrored frames.
    bool records_have_orientations() const { return records_orientations_; }
    bool scan_task_running() const { return scan_task_running_; }
    bool scan_cancel_requested() const { return scan_cancel_requested_; }
    bool similar_task_running() const { return similar_task_running_; }
    // Neither task runs.
    bool is_idle() const { return !scan_task_running_ && !similar_task_running_; }
    // A scan or similarity thread still exists.
    bool has_running_threads() const;
    // The runners of the two tasks: their workers while they run (tests hold them at known points).
    const WorkerRunner& scan_runner() const { return *scan_runner_; }
    const WorkerRunner& similar_runner() const { return *similar_runner_; }

    // Runs on the GUI thread right after a scan worker and its thread are created, before they are
    // wired and started. Tests use it to hold a worker at a known point; the program sets none.
    void set_scan_worker_created_hook(std::function<void(ScannerWorker&, QThread&)> hook);
    // The same for the similarity worker.
    void set_similar_worker_created_hook(std::function<void(SimilarWorker&, QThread&)> hook);

    // The records after a file operation: new records and exact groups, no similar groups.
    void apply_settled(ImageRecordList records, GroupList exact_groups);
    // The log line that the records lack the turned and mirrored hashes the setting asks for.
    void report_missing_orientations();
    // The similar groups no longer fit the threshold; nothing when there are no records.
    void drop_similar_results();
    // The pairs marked "Kein Duplikat" that the similarity analysis leaves unlinked. Groups found
    // before are regrouped where a new mark touches them (a mark only takes links away);
    // similar_results_ready then tells the view, which is shown again when `show`.
    void set_dismissed_pairs(const DismissedPairs& pairs, bool show = false);
    // A close waits for this controller: a scan is cancelled, and nothing new starts from here on.
    void begin_close();

    // on_scan_finished and on_scan_canceled once the records are grouped: a scan groups them on its
    // own thread and hands them over to these.
    void finish_scan(GroupedScan grouped);
    void finish_canceled_scan(GroupedScan grouped);

public slots:
    // Refuses silently while either task runs; the caller refuses while other work runs.
    void start_scan();
    void cancel_scan();
    void on_scan_counted(int total);
    void update_progress(int current, int total);
    void on_scan_failed(const QString& message);
    void on_thread_finished();
    void on_scan_finished(const lichtsieb::ImageRecordList& scanned);
    void on_scan_canceled(const lichtsieb::ImageRecordList& scanned);
    void start_similar_analysis();
    void update_similar_progress(int current, int total);
    // `threshold` and `orientations` are what the analysis ran with; a result for other than the
    // present ones is dropped.
    void on_similar_finished(const lichtsieb::GroupList& groups, int threshold, bool orientations = false);
    void on_similar_failed(const QString& message);
    void on_similar_thread_finished();

signals:
    void log_line(const QString& text);
    void phase_changed(const QString& phase, bool restart_clock);
    void progress_range_changed(int minimum, int maximum);
    void progress_value_changed(int value);
    void progress_text_changed(const QString& text);
    // A flag of either task changed.
    void state_changed();
    // A scan begins: the results are gone, the table is to be emptied and the exact view shown.
    void results_cleared();
    // The scan's worker is about to start; the scan's controls are to be set for a running scan.
    void scan_started();
    // A cancel was requested of the running scan.
    void scan_cancelling();
    // New records and exact groups (a scan's end, a file operation's): the exact view shows them.
    void results_replaced();
    // The view's texts and the two enable rules are due.
    void view_changed();
    // The similarity analysis starts; its controls are to be set for it.
    void similar_started();
    // The similar groups are ready; `show` when the similar view is to show them now.
    void similar_results_ready(bool show);
    // A failed analysis dropped the similar groups.
    void similar_results_dropped();
    void scan_thread_ended();
    void similar_thread_ended();
    // Both tasks have ended.
    void idle();

private:
    // Step shared by a finished and a cancelled scan: records, exact groups, full bar.
    void take_over_scan_records(GroupedScan& grouped);
    // The records of a finished or cancelled scan with their summary in the label and the log,
    // then `then`; a failure anywhere is reported under `heading`.
    void take_over_scan(GroupedScan& grouped, const QString& heading,
                        QString (*summary_text)(qsizetype, qsizetype), const std::function<void()>& then);
    // New records and exact groups, no similar groups; the old values are freed off the GUI thread.
    void replace_results(ImageRecordList new_records, GroupList new_exact_groups);
    // A failure: its heading and the trace in the log, the trace in a box.
    void report_handler_failure(const QString& heading, const QString& trace);
    void report_if_idle();

    QPointer<QWidget> dialog_parent_;
    std::function<PreparationState()> preparation_;
    ImageRecordList records_;
    GroupList exact_groups_;
    GroupList similar_groups_;
    bool similar_ready_ = false;
    bool similar_orientations_ = false;
    bool records_orientations_ = false;
    DismissedPairs dismissed_pairs_;
    bool request_show_similar_after_analysis_ = false;
    bool scan_task_running_ = false;
    bool scan_cancel_requested_ = false;
    bool similar_task_running_ = false;
    // A result came for a threshold that has changed since; the analysis runs again at its thread end.
    bool rerun_similar_analysis_ = false;
    bool closing_ = false;
    std::function<void(ScannerWorker&, QThread&)> scan_worker_created_hook_;
    std::function<void(SimilarWorker&, QThread&)> similar_worker_created_hook_;
    // The scanner's and the similarity worker's progress, as their latest value per event-loop turn.
    ProgressRelay* scan_progress_ = nullptr;
    ProgressRelay* similar_progress_ = nullptr;
    WorkerRunner* scan_runner_ = nullptr;
    WorkerRunner* similar_runner_ = nullptr;
};

} // namespace lichtsieb
