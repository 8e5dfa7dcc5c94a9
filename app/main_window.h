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

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QSplitter;
class QTabWidget;
class QTableView;
class QTextEdit;
class QThread;
class QTimer;
class QToolButton;
class QWidget;

namespace lichtsieb {

class DeleteWorker;
class PreviewLabel;
class ResultsColumnWidths;
class ResultsModel;
class ScanController;
class SettingsPage;
class WorkerRunner;
struct DeleteRunSettings;
struct SettledOperation;

// The program's one window. It owns everything the user sees and every datum of a run; the
// background workers only report to it through queued signals. The settings tab is a page of its
// own (SettingsPage) that holds the preparation of a run. The rest of the implementation is split
// by concern: main_window.cpp (construction, layout, log, phase clock, the settings page's wiring),
// main_window_rules.cpp (enable rules), main_window_scan.cpp (the scan controller's wiring and
// closing), main_window_views.cpp (the two views and the search focus), main_window_table.cpp
// (results table and detail panel), main_window_help.cpp (help tab and theme),
// main_window_delete.cpp (processing the marked files and moving the kept files).
//
// The scan and the similarity analysis run in the scan controller; every thread the window starts
// itself is delete_thread or the disk check's runner. Each thread-end handler must call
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

    // --- state of the last scan
    GroupList current_groups;
    QString current_mode = QStringLiteral("exact");

    // --- tasks. Worker pointers are cleared on the GUI thread as soon as the worker's terminal
    // signal is handled, before anything may delete the worker, so a late cancel cannot reach it.
    QPointer<QThread> delete_thread;
    QPointer<DeleteWorker> delete_worker;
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
    // The rows still to be drawn are the model's pending rows (results_model->pending_rows()).
    QPointer<QTimer> render_timer;
    bool is_rendering_results = false;
    int render_batch_size = 100;

    // --- widgets (object names equal the member names)
    QSplitter* analysis_vertical_splitter = nullptr;
    QSplitter* results_splitter = nullptr;
    QPushButton* scan_button = nullptr;
    QPushButton* stop_scan_button = nullptr;
    QPushButton* show_exact_button = nullptr;
    QPushButton* show_similar_button = nullptr;
    QLabel* analysis_settings_hint = nullptr;
    QLabel* progress_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* phase_label = nullptr;
    QLabel* elapsed_label = nullptr;
    QLabel* mode_info_label = nullptr;
    QLabel* similar_warning_label = nullptr;
    QTableView* results_table = nullptr;
    ResultsModel* results_model = nullptr; // the rows and ticks of results_table
    PreviewLabel* preview_label = nullptr;
    QLabel* info_label = nullptr;
    QPushButton* open_file_button = nullptr;
    QPushButton* open_folder_button = nullptr;
    QTextEdit* details_text = nullptr;
    QPushButton* reset_selection_button = nullptr;
    QPushButton* mark_recommended_button = nullptr;
    QPushButton* move_kept_button = nullptr;
    QPushButton* manage_quarantine_button = nullptr;
    QPushButton* stop_delete_button = nullptr;
    QPushButton* delete_selected_button = nullptr;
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
    void update_action_buttons();
    void update_mode_buttons();
    void on_table_item_changed();

    // "Scan starten": the scan controller starts a scan when nothing else runs.
    void start_scan();

    // --- the two views and the search focus (main_window_views.cpp)
    void set_search_focus(const QString& focus_mode);
    void on_analysis_focus_exact_clicked();
    void on_analysis_focus_similar_clicked();
    void show_exact_groups();
    void show_similar_groups();
    void on_similarity_threshold_changed(int value);
    void update_mode_info_label();
    QString get_analysis_focus_mode() const;
    void update_analysis_focus_buttons();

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

    // --- results table and detail panel (main_window_table.cpp)
    QList<RowPayload> build_row_payloads() const;
    // The two target folders, for choosing each group's kept file.
    KeepPlaces keep_places() const;
    void render_current_groups();
    void render_next_batch();
    void stop_render_timer();
    void reset_preselection();
    void mark_recommended_candidates();
    // Recommended path of each group of the current view, normalised, each once.
    QStringList get_keep_paths() const;
    // Normalised paths of the ticked rows, in table order.
    QStringList get_checked_paths() const;
    std::optional<int> get_selected_row() const;
    std::optional<QString> get_selected_path() const;
    void update_detail_panel();
    void clear_detail_panel();
    void open_selected_file();
    void open_selected_folder();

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
    // Tells the settings page what runs now.
    void push_work_state();
    QWidget* build_analysis_content();
    // What the scan controller reports reaches the widgets.
    void connect_scan_controller();
    // The end of a rendering, also of one without rows.
    void finish_rendering();
    // Empties the table and drops the rows still pending, ending a rendering that runs.
    void discard_table_rows();
    // Column widths that fit the contents of the first rows, not of every row.
    void fit_columns_to_sample();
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
    // Creates the worker on delete_thread, wires it by the worker pattern and starts it.
    void start_delete_worker(const QStringList& paths, const QString& mode, const QString& quarantine,
                             const QString& target);
    // Drops the GUI's handle on the file-operation worker and lets it and its thread end.
    void retire_delete_worker();
    // The rest of on_delete_finished, once the run is applied to the records (by the real run on
    // the worker's thread).
    void finish_delete_operation(SettledOperation settled);
    // Claims the protocol name for `mode` in the working directory; empty after a box that says why not.
    QString claim_protocol_path(const QString& mode);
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
    QString current_phase_ = QStringLiteral("Bereit");
    double phase_started_at_ = 0.0; // on monotonic_clock_
    QTimer* status_timer = nullptr;
    MonotonicClock monotonic_clock_;
    ResultsColumnWidths* results_column_widths_ = nullptr; // child of results_table
    QElapsedTimer render_repaint_clock_; // since the table was last drawn during a rendering
    bool close_pending_ = false;
    // The log panel shows its newest line; false while the user has scrolled up in it.
    bool log_follows_end_ = true;
    std::shared_ptr<std::atomic<bool>> delete_check_cancel_;
    WorkerRunner* check_runner_ = nullptr; // the look at the disk before a file operation
    ScanController* scan_controller_ = nullptr;
};

} // namespace lichtsieb
