#pragma once

#include "analysis/group.h"
#include "analysis/keep_recommendation.h"
#include "app/work_state.h"
#include "catalogue/dismissed_pairs.h"
#include "catalogue/image_record.h"
#include "review/modes.h"
#include "review/row_payload.h"
#include "review/settings_store.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;
class QTextEdit;
class QTimer;
class QVBoxLayout;

namespace lichtsieb {

class ComparisonDialog;
class FoldingLogPane;
class PreviewLabel;
class ResultsColumnWidths;
class ResultsModel;
class RowPlan;

// The analysis tab above its log: scan control and status, the results table with preview and
// details, and the selection and processing buttons. It owns the view shown (the current groups and
// their mode), the rows of the table and their rendering, and the two enable rules, which it
// decides from its own state, the work state and the preparation it is given. What the user asks
// for that is not the page's own to do leaves it as a signal.
//
// The implementation is split by concern: analysis_page.cpp (widgets, layout, status display),
// analysis_page_table.cpp (results table, rendering, selection and detail panel),
// analysis_page_views.cpp (the two views, the search focus and the enable rules).
class AnalysisPage : public QWidget {
    Q_OBJECT

public:
    explicit AnalysisPage(QWidget* parent = nullptr);
    ~AnalysisPage() override;

    // The preparation as it is committed; the processing button's caption follows its target mode.
    void set_preparation(const PreparationState& preparation);
    const PreparationState& preparation() const { return preparation_; }
    // What runs elsewhere; the page's own rendering overrides `rendering`.
    void set_work_state(const WorkState& state);
    // The work state with the page's own rendering in it.
    WorkState work_state() const;
    bool is_rendering() const { return rendering_; }

    // --- the scan's results as the page shows them
    // New records and their exact groups, which become the current groups of the exact view; the
    // similar groups are dropped. Nothing is rendered yet. The old values are freed off the GUI
    // thread.
    void take_results(const ImageRecordList& records, const GroupList& exact_groups);
    // The similar groups of the analysis that just ended; shown at once when `show` is set.
    // `orientations`: they were found with turned and mirrored copies.
    void take_similar_results(const GroupList& groups, bool show, bool orientations = false);
    // The similar groups are gone (their analysis failed, or their threshold changed).
    void drop_similar_results();
    // A similar view shown is emptied, as its groups are no longer valid.
    void discard_similar_view();
    // Empties the table and the detail panel before a scan; the exact view is the current one.
    void clear_results();
    bool has_records() const { return has_records_; }
    bool similar_ready() const { return similar_ready_; }
    const GroupList& exact_groups() const { return exact_groups_; }
    const GroupList& similar_groups() const { return similar_groups_; }

    // --- the view shown
    ViewMode current_mode() const { return current_mode_; }
    const GroupList& current_groups() const { return current_groups_; }
    // The table's ticks and rows as they are now.
    const RowPlan& row_plan() const;
    // Whether the view shown matches through turned and mirrored frames.
    bool view_orientations() const;
    int row_count() const;

    // --- status display, driven by the running tasks
    void set_progress_text(const QString& text);
    QString progress_text() const;
    void set_progress_range(int minimum, int maximum);
    void set_progress_value(int value);
    struct ProgressShown {
        QString text;
        int minimum = 0;
        int maximum = 100;
        int value = 0;
    };
    ProgressShown progress_shown() const;
    void show_progress(const ProgressShown& shown);
    void show_phase(const QString& phase);
    void show_elapsed(const QString& text);
    void set_mode_info_text(const QString& text);
    // The start and thread-end handlers of each task switch the buttons that would start other
    // work directly, before and after the enable rules.
    void disable_for_scan();
    void disable_for_similar_analysis();
    void disable_for_processing();
    void set_scan_button_enabled(bool enabled);
    void set_stop_scan_enabled(bool enabled);
    void set_stop_delete_enabled(bool enabled);
    // The log below the page's content, outside its scrolling, so that it is in view however low
    // the window is; the splitter between the two is the page's.
    void set_log_pane(FoldingLogPane* pane);
    // The quarantine manager's button; the window shows it at the tab bar's free end.
    QPushButton* quarantine_manager_button() const { return manage_quarantine_button; }

    // The rows are drawn this many at a time, one batch per event-loop turn.
    void set_render_batch_size(int rows) { render_batch_size_ = rows; }
    int render_batch_size() const { return render_batch_size_; }
    // A batch of rows is still to be drawn by the render timer.
    bool render_pending() const { return !render_timer_.isNull(); }
    // Column widths that fit the contents of the first rows, not of every row; again once the
    // window's theme has set the header font.
    void fit_columns_to_sample();

    // --- one row's tick, for the comparison view: set as the table sets it, with its guards
    bool row_checked(int row) const;
    // False for a row that is the same file as its group's kept one or lies in a protected folder.
    bool row_tickable(int row) const;
    // False, and nothing changes, where the table would refuse the tick.
    bool set_row_checked(int row, bool checked);

public slots:
    void update_action_buttons();
    void update_mode_buttons();
    void on_table_item_changed();

    // --- the two views and the search focus (analysis_page_views.cpp)
    void set_search_focus(lichtsieb::ViewMode focus_mode);
    void on_analysis_focus_exact_clicked();
    void on_analysis_focus_similar_clicked();
    void show_exact_groups();
    void show_similar_groups();
    void update_mode_info_label();
    ViewMode get_analysis_focus_mode() const;
    void update_analysis_focus_buttons();

    // --- results table and detail panel (analysis_page_table.cpp)
    QList<RowPayload> build_row_payloads() const;
    // The protected folders and the two target folders, for choosing each group's kept file.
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
    // --- "Kein Duplikat" (analysis_page_dismissal.cpp)
    // The similar view shows a selected row and nothing runs.
    bool dismissal_allowed() const;
    // Asks to mark the selected row's file as no duplicate of its group's other members (with the
    // kept row: the whole group); dismissal_requested carries the pairs.
    void dismiss_selected_member();
    // The same for any row of the table, as the comparison view asks for its member.
    void dismiss_member_of_row(int row);
    void update_detail_panel();
    void clear_detail_panel();
    void open_selected_file();
    void open_selected_folder();
    // "Vergleichen": the selected row beside its group's kept file, while the page is idle.
    void open_comparison();

signals:
    void scan_requested();
    void scan_cancel_requested();
    // The similar view was asked for before its groups exist.
    void similar_analysis_requested();
    void processing_requested();
    void move_kept_requested();
    void processing_cancel_requested();
    void quarantine_manager_requested();
    // A comparison opened; it lives until it is closed.
    void comparison_opened(ComparisonDialog* dialog);
    // The pairs of contents to mark "Kein Duplikat", and the log line that says what they are.
    void dismissal_requested(const QList<lichtsieb::ContentPair>& pairs, const QString& log_text);
    // The search focus chosen with the focus buttons, to be committed.
    void search_focus_changed(lichtsieb::ViewMode focus_mode);
    // A rendering of the table started or ended.
    void rendering_changed();
    // A step of the page's own work; `restart_clock` starts the phase clock anew.
    void phase_changed(const QString& phase, bool restart_clock);
    void log_line(const QString& text);

private:
    void create_widgets();
    QWidget* build_analysis_content();
    void connect_signals();
    void set_rendering(bool rendering);
    // The end of a rendering, also of one without rows.
    void finish_rendering();
    // Empties the table and drops the rows still pending, ending a rendering that runs.
    void discard_table_rows();
    // Frees the given shares of the page's results off the GUI thread.
    void release_results(GroupList exact, GroupList similar, GroupList current);

    // --- widgets (object names equal the member names)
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
    QSplitter* analysis_vertical_splitter = nullptr;
    QSplitter* results_splitter = nullptr;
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
    QPushButton* compare_button = nullptr;
    QPushButton* dismiss_pair_button = nullptr;
    QPushButton* manage_quarantine_button = nullptr;
    QPushButton* stop_delete_button = nullptr;
    QPushButton* delete_selected_button = nullptr;
    QVBoxLayout* control_group_layout_ = nullptr; // takes the log's fold line

    PreparationState preparation_;
    WorkState work_;
    bool rendering_ = false;
    bool has_records_ = false;
    bool similar_ready_ = false;
    bool similar_orientations_ = false;
    GroupList exact_groups_;
    GroupList similar_groups_;
    GroupList current_groups_;
    ViewMode current_mode_ = ViewMode::exact;
    // The rows still to be drawn are the model's pending rows.
    QPointer<QTimer> render_timer_;
    int render_batch_size_ = 100;
    ResultsColumnWidths* results_column_widths_ = nullptr; // child of results_table
    QElapsedTimer render_repaint_clock_; // since the table was last drawn during a rendering
    QString phase_shown_;
    // The status line and phase before the rendering, for its end.
    QString status_before_rendering_;
    QString phase_before_rendering_;
};

} // namespace lichtsieb
