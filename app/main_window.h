#pragma once

#include "analysis/group.h"
#include "analysis/keep_recommendation.h"
#include "app/phase_clock.h"
#include "app/work_state.h"
#include "catalogue/image_record.h"
#include "disposal/file_operation_result.h"
#include "review/processing_plan.h"
#include "review/row_payload.h"
#include "review/settings_store.h"
#include "review/target_folders.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QThread;
class QTimer;
class QWidget;

namespace lichtsieb {

class AnalysisPage;
class DeleteWorker;
class ScanController;
class SettingsPage;
class UndoController;
struct UndoResult;
class WorkerRunner;
struct DeleteRunSettings;
struct SettledOperation;

// The program's one window. It owns the tabs, the log and the phase clock and coordinates the rest;
// the background workers only report to it through queued signals. The settings tab is a page of
// its own (SettingsPage) that holds the preparation of a run, the analysis tab another
// (AnalysisPage) that shows the results. The rest of the implementation is split by concern:
// main_window.cpp (construction, layout, log, phase clock, the pages' wiring), main_window_scan.cpp
// (the scan controller's wiring and closing), main_window_views.cpp (the search focus and the
// threshold), main_window_help.cpp (help tab and theme), main_window_delete.cpp (processing the
// marked files and moving the kept files).
//
// The scan and the similarity analysis run in the scan controller; the window's own work runs on
// the file operation's runner and the disk check's runner. Each thread-end handler must call
// close_if_pending(), so that a close that waits for running work happens once the last thread has
// ended.
//
// The state fields carry the names the rest of the window code uses and are public so that
// tests can look at them; only the GUI thread touches any of them.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // --- tasks. Worker pointers are cleared on the GUI thread as soon as the worker's terminal
    // signal is handled, before anything may delete the worker, so a late cancel cannot reach it.
    bool delete_task_running = false;
    // The look at the disk before a file operation is confirmed: existence, sizes and file
    // identities of the marked or kept files, on a thread of its own so that a million files do
    // not freeze the window. Counts as a task: nothing else starts meanwhile.
    bool delete_check_running = false;
    bool delete_cancel_requested = false;
    // Action mode the running file operation was created with.
    QString running_delete_mode;
    int delete_batch_size;
    QString delete_protocol_path;
    QStringList pending_kept_survivors;
    // What the plan knew of the running operation's paths; empty otherwise.
    RunFiles pending_run_files;

    // The clock behind the phase clock; tests install their own to read the clock without waiting.
    void set_monotonic_clock(MonotonicClock clock);
    // The phase the phase line shows.
    const QString& current_phase() const { return current_phase_; }

    // Runs on the GUI thread right after a file-operation worker and its thread are created,
    // before they are wired and started. Tests use it to hold a worker at a known point; the
    // program sets none.
    std::function<void(DeleteWorker&, QThread&)> delete_worker_created_hook;

    // True while a scan, similarity or file-operation thread still exists.
    bool has_running_threads() const;
    bool is_idle() const;

public slots:
    void append_log(const QString& text);
    // One call for many lines; only the lines the panel keeps are handed to it.
    void append_log_lines(const QStringList& lines);
    void set_phase(const QString& phase, bool restart_clock = false);
    void refresh_elapsed_label();
    // The analysis page's two enable rules, run on the preparation and the work state as they are now.
    void update_action_buttons();
    void update_mode_buttons();

    // "Scan starten": the scan controller starts a scan when nothing else runs.
    void start_scan();

    // A committed threshold drops the similar groups and a similar view shown (main_window_views.cpp).
    void on_similarity_threshold_changed(int value);
    // The similar groups and a similar view shown no longer fit the preparation.
    void drop_similar_view();
    // So does a change of whether turned and mirrored copies count.
    void on_include_rotations_changed(bool include_rotations);
    // The rows of the view shown are drawn again with the protected folders as they are now.
    void on_protected_folders_changed();

    // --- processing the marked files (main_window_delete.cpp)
    void delete_checked_files();
    void start_delete_task(const QStringList& paths);
    void move_kept_files();
    void cancel_delete_task();
    void on_delete_progress(int processed, int total, double megabytes);
    void on_delete_finished(const lichtsieb::FileOperationResult& result);
    void on_delete_failed(const QString& message);
    void on_delete_thread_finished();

    void open_quarantine_manager();
    // "Vorgang rückgängig machen …": the dialog of the working folder's protocols (main_window_undo.cpp).
    void open_undo_dialog();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_tab_changed(int index);
    void refresh_help_content();

private:
    void create_widgets();
    void setup_ui();
    void setup_help_tab();
    void apply_color_theme();
    void connect_signals();
    // The settings page's signals to what they mean for the rest of the window.
    void connect_settings_page();
    // The committed preparation of the settings page.
    const PreparationState& preparation() const;
    // What runs now, from the task flags.
    WorkState work_state() const;
    // Tells both pages what runs now, and the analysis page the preparation.
    void push_work_state();
    void push_preparation();
    // The analysis page's requests to the work they start.
    void connect_analysis_page();
    // The search focus chosen with the analysis page's focus buttons, committed by the settings page.
    void take_search_focus(const QString& focus_mode);
    void update_analysis_focus_buttons();
    // What the scan controller reports reaches the widgets.
    void connect_scan_controller();
    // Runs `check` on the disk check's thread with a busy bar; `then` runs on the GUI thread
    // afterwards unless the window is closing. The flag passed to `check` is set to stop it.
    void run_delete_check(std::function<void(const std::atomic<bool>&)> check, std::function<void()> then);
    void cancel_delete_check();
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
    bool target_folder_present(const QString& mode, const QString& folder);
    // Creates the file-operation worker, wires it and starts it on the file operation's runner.
    void start_delete_worker(const QStringList& paths, const QString& mode, const QString& quarantine,
                             const QString& target);
    // The rest of on_delete_finished, once the run is applied to the records (by the real run on
    // the worker's thread).
    void finish_delete_operation(SettledOperation settled);
    // Claims the protocol name for `mode` in the working directory; empty after a box that says why not.
    QString claim_protocol_path(const QString& mode);
    // The undo controller's reports reach the log and the boxes; its end leaves the results stale.
    void connect_undo_controller();
    void on_undo_finished(const lichtsieb::UndoResult& result);
    void on_undo_thread_ended();
    // Closes the window once a close waited for running threads and the last one has ended.
    void close_if_pending();

    // --- the frame (object names equal the member names)
    QTabWidget* tabs = nullptr;
    QWidget* settings_tab = nullptr;
    QWidget* main_tab = nullptr;
    QWidget* help_tab = nullptr;
    QPlainTextEdit* log_output = nullptr;
    QTextEdit* help_text = nullptr;
    SettingsPage* settings_page_ = nullptr; // inside settings_tab
    AnalysisPage* analysis_page_ = nullptr; // inside main_tab
    QString current_phase_ = QStringLiteral("Bereit");
    double phase_started_at_ = 0.0; // on monotonic_clock_
    QTimer* status_timer = nullptr;
    MonotonicClock monotonic_clock_;
    bool close_pending_ = false;
    // The log panel shows its newest line; false while the user has scrolled up in it.
    bool log_follows_end_ = true;
    std::shared_ptr<std::atomic<bool>> delete_check_cancel_;
    WorkerRunner* check_runner_ = nullptr; // the look at the disk before a file operation
    WorkerRunner* delete_runner_ = nullptr; // the file operation
    ScanController* scan_controller_ = nullptr;
    UndoController* undo_controller_ = nullptr;
    QPushButton* undo_button_ = nullptr; // beside the quarantine manager's at the tab bar
    // The report of the undo that ended, shown once its thread has ended, so that a new scan can
    // start from the box.
    std::optional<QString> undo_report_;
};

} // namespace lichtsieb
