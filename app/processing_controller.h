#pragma once

#include "disposal/file_operation_result.h"
#include "review/modes.h"
#include "review/processing_plan.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QWidget;

namespace lichtsieb {

class AnalysisPage;
class DeleteWorker;
class ScanController;
class SettingsPage;
class WorkerRunner;
struct DeleteRunSettings;
struct SettledOperation;

// Processing the marked files and moving the kept files: the look at the disk before the question,
// the file operation on its thread and the settling of its result into the records. It reads the
// ticks, the groups and the view from the analysis page and the target folders from the settings
// page, and drives the analysis page's progress and processing buttons; the log, the phase and its
// own state reach the window through signals. Its boxes have `dialog_parent` as their parent.
//
// The requests and their checks are in processing_controller_requests.cpp, the runs on their
// threads in processing_controller.cpp.
class ProcessingController : public QObject {
    Q_OBJECT

public:
    ProcessingController(QWidget* dialog_parent, ScanController& scan, AnalysisPage& analysis_page,
                         SettingsPage& settings_page, QObject* parent);
    ~ProcessingController() override;

    // A file operation runs (from its start until its thread has ended).
    bool operation_running() const { return operation_running_; }
    bool cancel_requested() const { return cancel_requested_; }
    // The look at the disk before a file operation is confirmed: existence, sizes and file
    // identities of the marked or kept files, on a thread of its own so that a million files do
    // not freeze the window. Counts as a task: nothing else starts meanwhile.
    bool check_running() const { return check_running_; }
    // The mode the running file operation was created with; only meaningful while one runs.
    OperationMode running_mode() const { return running_mode_; }
    // Neither a file operation nor its check runs.
    bool is_idle() const { return !operation_running_ && !check_running_; }
    // The file operation's or the check's thread still exists.
    bool has_running_threads() const;
    // The protocol of the last file operation started.
    const QString& protocol_path() const { return protocol_path_; }

    // Files per batch of the file operation.
    void set_batch_size(int files) { batch_size_ = files; }
    int batch_size() const { return batch_size_; }
    // Runs on the GUI thread right after a file-operation worker and its thread are created,
    // before they are wired and started. Tests use it to hold a worker at a known point; the
    // program sets none.
    void set_worker_created_hook(std::function<void(DeleteWorker&, QThread&)> hook);

    // A close waits for this controller: the run and the check are cancelled, and neither boxes
    // nor a confirmed operation follow any more.
    void begin_close();
    // Stops the check at its flag; it ends on its own thread soon after.
    void cancel_delete_check();

public slots:
    void delete_checked_files();
    void start_delete_task(const QStringList& paths);
    void move_kept_files();
    void cancel_delete_task();
    void on_delete_progress(int processed, int total, double megabytes);
    void on_delete_finished(const lichtsieb::FileOperationResult& result);
    void on_delete_failed(const QString& message);
    void on_delete_thread_finished();

signals:
    void log_line(const QString& text);
    void log_lines(const QStringList& lines);
    void phase_changed(const QString& phase, bool restart_clock = false);
    // A flag changed: the pages are to be told the work state (and the preparation) as it is now.
    void state_changed();
    // The file operation's thread or the check's has ended; a waiting close can go on.
    void thread_ended();

private:
    // The enable rules of the analysis page, after the pages have been told the state.
    void refresh_action_and_mode_buttons();
    void refresh_mode_buttons();
    // Runs `check` on the disk check's thread with a busy bar; `then` runs on the GUI thread
    // afterwards unless the window is closing. The flag passed to `check` is set to stop it.
    void run_delete_check(std::function<void(const std::atomic<bool>&)> check, std::function<void()> then);
    void continue_delete_checked_files(const MarkedFilesPlan& plan, const DeleteRunSettings& run);
    void continue_move_kept_files(const KeepMovePlan& plan, const QString& keep_target);
    void start_delete_task(const QStringList& paths, const DeleteRunSettings& run);
    // The target mode and folder as they are set now.
    DeleteRunSettings current_delete_run() const;
    // Logs each path with `log_line` and lists the first of them in a warning box.
    void report_held_back_files(const QString& title, const QString& sentence, const QString& log_line,
                                const QStringList& paths);
    // The box and log lines for files that are no longer what the scan saw; nothing when none.
    void report_changed_since_scan(const QStringList& paths);
    // True when `folder` exists; otherwise a warning box says that it is missing.
    bool target_folder_present(OperationMode mode, const QString& folder);
    // Creates the file-operation worker, wires it and starts it on the file operation's runner.
    void start_delete_worker(const QStringList& paths, OperationMode mode, const QString& quarantine,
                             const QString& target);
    // The rest of on_delete_finished, once the run is applied to the records (by the real run on
    // the worker's thread).
    void finish_delete_operation(SettledOperation settled);
    // Claims the protocol name for `mode` in the working directory; empty after a box that says why not.
    QString claim_protocol_path(OperationMode mode);
    // The run's files are forgotten when a confirmed run does not start after all.
    void forget_pending_run();

    QPointer<QWidget> dialog_parent_;
    ScanController& scan_;
    AnalysisPage& analysis_page_;
    SettingsPage& settings_page_;
    bool operation_running_ = false;
    bool cancel_requested_ = false;
    bool check_running_ = false;
    bool closing_ = false;
    OperationMode running_mode_ = OperationMode::trash;
    int batch_size_;
    QString protocol_path_;
    QStringList pending_kept_survivors_;
    // What the plan knew of the running operation's paths; empty otherwise.
    RunFiles pending_run_files_;
    std::function<void(DeleteWorker&, QThread&)> worker_created_hook_;
    std::shared_ptr<std::atomic<bool>> check_cancel_;
    WorkerRunner* check_runner_ = nullptr;     // the look at the disk before a file operation
    WorkerRunner* operation_runner_ = nullptr; // the file operation
};

} // namespace lichtsieb
