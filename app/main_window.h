#pragma once

#include "app/phase_clock.h"
#include "app/work_state.h"
#include "review/dismissed_mark_store.h"
#include "review/settings_store.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <optional>

class QCloseEvent;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTimer;
class QWidget;

namespace lichtsieb {

class AnalysisPage;
class ComparisonDialog;
class ProcessingController;
class ScanController;
class SettingsPage;
class UndoController;
struct UndoResult;

// The program's one window. It owns the tabs, the log and the phase clock and coordinates the rest;
// the background workers only report to it through queued signals. The settings tab is a page of
// its own (SettingsPage) that holds the preparation of a run, the analysis tab another
// (AnalysisPage) that shows the results. The rest of the implementation is split by concern:
// main_window.cpp (construction, layout, log, phase clock, the pages' wiring), main_window_scan.cpp
// (the controllers' wiring and closing), main_window_views.cpp (the search focus and the
// threshold), main_window_help.cpp (help tab and theme), main_window_undo.cpp (taking back a run).
//
// The scan and the similarity analysis run in the scan controller, processing the marked files and
// moving the kept files in the processing controller, taking back a run in the undo controller.
// Each of their thread ends must reach close_if_pending(), so that a close that waits for running
// work happens once the last thread has ended.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // The clock behind the phase clock; tests install their own to read the clock without waiting.
    void set_monotonic_clock(MonotonicClock clock);
    // The phase the phase line shows.
    const QString& current_phase() const { return current_phase_; }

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
    void take_search_focus(ViewMode focus_mode);
    void update_analysis_focus_buttons();
    // What the scan controller reports reaches the widgets.
    void connect_scan_controller();
    // What the processing controller reports reaches the window.
    void connect_processing_controller();
    // The undo controller's reports reach the log and the boxes; its end leaves the results stale.
    void connect_undo_controller();
    void on_undo_finished(const lichtsieb::UndoResult& result);
    void on_undo_thread_ended();
    // Closes the window once a close waited for running threads and the last one has ended.
    void close_if_pending();

    // --- marks "Kein Duplikat" (main_window_marks.cpp)
    // Reads the marks at start; the settings tab shows their count.
    void load_dismissed_marks();
    void connect_dismissed_marks();
    // Stores the pairs and regroups the similar groups shown.
    void dismiss_pairs(const QList<lichtsieb::ContentPair>& pairs, const QString& log_text);
    // The list of the marks with their files, where marks can be removed.
    void open_dismissed_pairs_dialog();
    // The comparison view's button for its member.
    void offer_dismissal_in(ComparisonDialog* dialog);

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
    ScanController* scan_controller_ = nullptr;
    ProcessingController* processing_controller_ = nullptr;
    UndoController* undo_controller_ = nullptr;
    DismissedMarkStore dismissed_marks_;
    QPushButton* undo_button_ = nullptr; // beside the quarantine manager's at the tab bar
    // The report of the undo that ended, shown once its thread has ended, so that a new scan can
    // start from the box.
    std::optional<QString> undo_report_;
};

} // namespace lichtsieb
