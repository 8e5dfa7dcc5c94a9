#include "app/analysis_page.h"

#include "app/app_globals.h"
#include "app/eliding_button.h"
#include "app/folding_log_pane.h"
#include "app/height_for_width_pane.h"
#include "app/page_scroll_area.h"
#include "app/preview_label.h"
#include "app/results_column_widths.h"
#include "app/results_model.h"
#include "app/status_texts.h"
#include "app/thumbnail_feed.h"
#include "app/thumbnail_loader.h"
#include "app/widget_makers.h"
#include "app/wrapping_cell_delegate.h"
#include "app/wrapping_row_layout.h"
#include "app/yielding_tail_pane.h"
#include "review/background_release.h"
#include "review/dismissal_pairs.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

namespace lichtsieb {

namespace {

// Rows are as high as a thumbnail with a margin.
constexpr int RESULTS_ROW_HEIGHT = THUMBNAIL_SIZE + 10;

// Around the rows of the groups above and below the table: room for the title, little more.
constexpr QMargins BAND_MARGINS(12, 4, 12, 4);

} // namespace

AnalysisPage::AnalysisPage(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("analysis_page"));
    create_widgets();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    analysis_vertical_splitter = new QSplitter(Qt::Vertical, this);
    analysis_vertical_splitter->setObjectName(QStringLiteral("analysis_vertical_splitter"));
    analysis_vertical_splitter->setHandleWidth(14);
    analysis_vertical_splitter->setChildrenCollapsible(false);
    layout->addWidget(analysis_vertical_splitter);
    // The analysis content's minimum is larger than the window's minimum size; below it the content
    // scrolls instead of pressing its buttons and the preview into each other.
    analysis_vertical_splitter->addWidget(make_page_scroll_area(
        build_analysis_content(), QStringLiteral("analysis_scroll_area"), analysis_vertical_splitter));
    connect_signals();
}

void AnalysisPage::set_log_pane(FoldingLogPane* pane) {
    analysis_vertical_splitter->addWidget(pane);
    analysis_vertical_splitter->setStretchFactor(0, 6);
    analysis_vertical_splitter->setStretchFactor(1, 1);
    analysis_vertical_splitter->setSizes({820, 80});
    // Folded, the log's newest line stands under the scan buttons, where the band has room for
    // it; unfolded, the log gets its share below the content.
    control_group_layout_->addWidget(pane->fold_line());
    connect(pane, &FoldingLogPane::folded_changed, this, [this](bool folded) {
        if (folded)
            return;
        const QList<int> sizes = analysis_vertical_splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        constexpr int UNFOLDED_LOG_HEIGHT = 170;
        analysis_vertical_splitter->setSizes({std::max(0, total - UNFOLDED_LOG_HEIGHT), UNFOLDED_LOG_HEIGHT});
    });
}

AnalysisPage::~AnalysisPage() = default;

void AnalysisPage::create_widgets() {
    // The focus buttons take running-task captions longer than their minimum width; at the window's
    // smallest width such a caption is shortened rather than cut off.
    const auto make_scan_row_button = [this](const QString& text, const QString& name) {
        auto* button = new ElidingButton(text, this);
        button->setObjectName(name);
        return button;
    };
    scan_button = make_scan_row_button(QStringLiteral("Scan starten"), QStringLiteral("scan_button"));
    stop_scan_button =
        make_scan_row_button(QStringLiteral("Scan abbrechen"), QStringLiteral("stop_scan_button"));
    show_exact_button =
        make_scan_row_button(QStringLiteral("Exakte Dubletten"), QStringLiteral("show_exact_button"));
    show_similar_button =
        make_scan_row_button(QStringLiteral("Ähnliche Bilder"), QStringLiteral("show_similar_button"));
    for (QPushButton* button : {scan_button, stop_scan_button, show_exact_button, show_similar_button}) {
        button->setMinimumWidth(170);
        button->setMinimumHeight(36);
    }
    analysis_settings_hint = make_label(QString(), QStringLiteral("analysis_settings_hint"), this);
    analysis_settings_hint->setWordWrap(false);
    analysis_settings_hint->setStyleSheet(
        QStringLiteral("color: #516475; font-size: 12px; padding: 2px 0 0 0;"));

    progress_label = make_label(QStringLiteral("Bereit"), QStringLiteral("progress_label"), this);
    progress_label->setStyleSheet(QStringLiteral("font-weight: 600; color: #18324A;"));
    progress_bar = new QProgressBar(this);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setMinimumHeight(18);
    phase_label = make_label(QStringLiteral("Phase: Bereit"), QStringLiteral("phase_label"), this);
    elapsed_label = make_label(QStringLiteral("Dauer: 00:00"), QStringLiteral("elapsed_label"), this);
    for (QLabel* label : {phase_label, elapsed_label})
        label->setStyleSheet(QStringLiteral("color: #334155;"));
    mode_info_label = make_label(QStringLiteral("Noch keine Analyse durchgeführt"),
                                 QStringLiteral("mode_info_label"), this);
    mode_info_label->setStyleSheet(QStringLiteral("font-weight: 600; color: #334155;"));
    // The longest view and progress texts are wider than the status group at the window's smaller
    // sizes; wrapping keeps them readable and keeps the group from crowding the scan buttons.
    mode_info_label->setWordWrap(true);
    progress_label->setWordWrap(true);
    similar_warning_label = make_label(QString(), QStringLiteral("similar_warning_label"), this);
    similar_warning_label->setWordWrap(true);
    similar_warning_label->setStyleSheet(
        QStringLiteral("color: #92400e; background: #fffbeb; border: 1px solid #fcd34d; padding: 8px;"));
    similar_warning_label->hide();

    results_table = new QTableView(this);
    results_table->setObjectName(QStringLiteral("results_table"));
    results_model = new ResultsModel(results_table);
    results_model->setObjectName(QStringLiteral("results_model"));
    results_table->setModel(results_model);
    // The model colours the rows by group, not the view by row.
    results_table->setAlternatingRowColors(false);
    results_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    results_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_table->setSelectionMode(QAbstractItemView::SingleSelection);
    results_table->setSortingEnabled(false);
    // A path is read from both ends (drive and folders, file name); a cell shows it on one line,
    // shortened in the middle, and its tool tip holds the whole text.
    results_table->setWordWrap(false);
    results_table->setTextElideMode(Qt::ElideMiddle);
    // The reason is a sentence or two: it wraps within the row's height, so a column of a few
    // hundred pixels shows it whole.
    results_table->setItemDelegateForColumn(ResultsModel::REASON_COLUMN, new WrappingCellDelegate(results_table));
    results_table->setStyleSheet(
        QStringLiteral("QTableView::item:selected {background-color: #dbeafe;color: #111827;}"
                       "QTableView::item:selected:active {background-color: #bfdbfe;color: #111827;}"));
    // One fixed height for every row: no per-row size, and no measuring of a million rows.
    QHeaderView* rows_header = results_table->verticalHeader();
    rows_header->setVisible(false);
    rows_header->setSectionResizeMode(QHeaderView::Fixed);
    rows_header->setMinimumSectionSize(RESULTS_ROW_HEIGHT);
    rows_header->setDefaultSectionSize(RESULTS_ROW_HEIGHT);
    // Path and reason take the room the other columns leave; the others fit their contents,
    // measured on the rows on screen and this many more, so a long list costs no more than a short one.
    constexpr int WIDTH_SAMPLE_ROWS = 100;
    // When the room is short the file name, camera and position give way after the path, shortened
    // with their tool tips; tick, group, keep, size, resolution and date always fit (a date cut in
    // its middle says nothing).
    results_column_widths_ = new ResultsColumnWidths(
        results_table, ResultsModel::PATH_COLUMN, ResultsModel::REASON_COLUMN,
        {table_column_of(ResultField::file_name), table_column_of(ResultField::camera_model),
         table_column_of(ResultField::gps)},
        WIDTH_SAMPLE_ROWS, ResultsModel::FILE_NAME_COLUMN);
    auto* thumbnails = new ThumbnailLoader(ThumbnailCache(), ThumbnailLoader::DEFAULT_MEMORY_BYTES, this);
    thumbnails->setObjectName(QStringLiteral("thumbnail_loader"));
    connect(thumbnails, &ThumbnailLoader::cache_unwritable, this, [this](const QString& reason) {
        emit log_line(
            QStringLiteral("Vorschaubilder können nicht im Zwischenspeicher abgelegt werden: %1").arg(reason));
    });
    new ThumbnailFeed(results_table, results_model, thumbnails);

    preview_label = new PreviewLabel(QStringLiteral("Keine Datei ausgewählt"), this);
    preview_label->setObjectName(QStringLiteral("preview_label"));
    // Lower than a square so that the similar view, its warning shown, fits the initial window
    // height with the log and a few table rows.
    preview_label->setMinimumSize(280, 160);
    preview_label->setAlignment(Qt::AlignCenter);
    preview_label->setStyleSheet(QStringLiteral(
        "border: 1px solid #D7E0E9; background: #FCFDFE; padding: 12px; border-radius: 12px;"));
    info_label = make_label(QString(), QStringLiteral("info_label"), this);
    info_label->setWordWrap(true);
    info_label->setStyleSheet(QStringLiteral("font-weight: 700; color: #1D3A50; padding: 4px 2px;"));
    open_file_button = make_button(QStringLiteral("Datei öffnen"), QStringLiteral("open_file_button"), this);
    open_folder_button =
        make_button(QStringLiteral("Ordner öffnen"), QStringLiteral("open_folder_button"), this);
    details_text = new QTextEdit(this);
    details_text->setObjectName(QStringLiteral("details_text"));
    details_text->setReadOnly(true);
    // A text box asks for more height than the details need at the window's initial size; this
    // keeps the whole tab within the window there, the log included.
    details_text->setMinimumHeight(48);
    details_text->setStyleSheet(QStringLiteral("background: #FCFDFE; border: 1px solid #D7E0E9; "
                                               "border-radius: 10px; padding: 6px; font-size: 13px;"));

    reset_selection_button = make_button(QStringLiteral("Vorauswahl wiederherstellen"),
                                         QStringLiteral("reset_selection_button"), this);
    mark_recommended_button = make_button(QStringLiteral("Empfohlene Kandidaten markieren"),
                                          QStringLiteral("mark_recommended_button"), this);
    move_kept_button = make_button(QStringLiteral("Behaltene Dateien verschieben"),
                                   QStringLiteral("move_kept_button"), this);
    dismiss_pair_button =
        make_button(QStringLiteral("Kein Duplikat"), QStringLiteral("dismiss_pair_button"), this);
    dismiss_pair_button->setToolTip(dismiss_button_tool_tip());
    manage_quarantine_button =
        make_button(QStringLiteral("Quarantäne-Manager"), QStringLiteral("manage_quarantine_button"), this);
    compare_button = make_button(QStringLiteral("Vergleichen"), QStringLiteral("compare_button"), this);
    compare_button->setToolTip(
        QStringLiteral("Zeigt die gewählte Datei neben der Datei, die ihre Gruppe "
                       "behält. Auch mit Doppelklick oder Eingabetaste in der Liste."));
    stop_delete_button =
        make_button(QStringLiteral("Löschvorgang abbrechen"), QStringLiteral("stop_delete_button"), this);
    delete_selected_button = make_button(QStringLiteral("Markierte Dateien verarbeiten"),
                                         QStringLiteral("delete_selected_button"), this);

    for (QPushButton* button : {scan_button, delete_selected_button})
        button->setProperty("accent", true);
    for (QPushButton* button : {stop_scan_button, stop_delete_button})
        button->setProperty("warn", true);
}

QWidget* AnalysisPage::build_analysis_content() {
    auto* content = new HeightForWidthPane;
    content->setObjectName(QStringLiteral("analysis_content"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(8);

    // Top row: scan control and status; below the width they want side by side, status goes under
    // the scan control.
    auto* top_row = new WrappingRowLayout;
    top_row->setSpacing(10);
    top_row->setAlignment(Qt::AlignTop);

    QGroupBox* control_group =
        make_group(QStringLiteral("Analyse steuern"), QStringLiteral("control_group"), true);
    // The band's groups keep their titles but no more room around their rows than those need, so
    // that the table below gets the height.
    auto* control_layout = new QVBoxLayout(control_group);
    control_layout->setContentsMargins(BAND_MARGINS);
    control_layout->setSpacing(4);
    auto* control_row = new QHBoxLayout;
    control_row->setSpacing(8);
    control_row->addWidget(scan_button);
    control_row->addWidget(stop_scan_button);
    control_row->addSpacing(10);
    control_row->addWidget(show_exact_button);
    control_row->addWidget(show_similar_button);
    control_row->addStretch();
    control_layout->addLayout(control_row);
    control_layout->addWidget(analysis_settings_hint);
    control_group_layout_ = control_layout;
    // The scan buttons need no more than their row; the status texts get the rest, so the similar
    // view's warning takes two lines instead of four.
    top_row->addWidget(control_group, 1, Qt::AlignTop);

    QGroupBox* status_group = make_group(QStringLiteral("Status"), QStringLiteral("status_group"), true);
    auto* status_layout = new QVBoxLayout(status_group);
    status_layout->setContentsMargins(BAND_MARGINS);
    status_layout->setSpacing(4);
    // The bar shares its line with the phase and its clock.
    auto* phase_row = new QHBoxLayout;
    phase_row->setSpacing(12);
    phase_row->addWidget(progress_bar, 1);
    phase_row->addWidget(phase_label);
    phase_row->addWidget(elapsed_label);
    status_layout->addLayout(phase_row);
    status_layout->addWidget(progress_label);
    status_layout->addWidget(mode_info_label);
    status_layout->addWidget(similar_warning_label);
    top_row->addWidget(status_group, 2, Qt::AlignTop);
    content_layout->addLayout(top_row);

    // Results with preview and details.
    QGroupBox* results_group =
        make_group(QStringLiteral("Trefferliste und Vorschau"), QStringLiteral("results_group"), true);
    auto* results_layout = new QVBoxLayout(results_group);
    results_layout->setContentsMargins(10, 2, 10, 6);
    results_splitter = new QSplitter(Qt::Horizontal, results_group);
    results_splitter->setObjectName(QStringLiteral("results_splitter"));
    results_splitter->addWidget(results_table);

    // At the window's initial height the table keeps its rows before the details box keeps its
    // place: the box goes when the panel is too low for it (the table shows the same fields).
    auto* side_panel = new YieldingTailPane;
    side_panel->setObjectName(QStringLiteral("detail_panel"));
    auto* side_layout = new QVBoxLayout(side_panel);
    side_layout->setContentsMargins(0, 0, 0, 0);
    side_layout->setSpacing(10);

    QGroupBox* preview_group =
        make_group(QStringLiteral("Dateivorschau"), QStringLiteral("preview_group"), true);
    auto* preview_layout = new QVBoxLayout(preview_group);
    preview_layout->setContentsMargins(10, 20, 10, 10);
    preview_layout->setSpacing(8);
    preview_layout->addWidget(preview_label, 1);
    preview_layout->addWidget(info_label);
    auto* open_row = new QHBoxLayout;
    open_row->setSpacing(8);
    open_row->addWidget(open_file_button);
    open_row->addWidget(open_folder_button);
    preview_layout->addLayout(open_row);
    side_layout->addWidget(preview_group, 2);

    QGroupBox* details_group =
        make_group(QStringLiteral("Dateidetails"), QStringLiteral("details_group"), true);
    auto* details_layout = new QVBoxLayout(details_group);
    details_layout->setContentsMargins(10, 20, 10, 10);
    details_layout->addWidget(details_text);
    side_layout->addWidget(details_group, 1);
    side_panel->set_tail(details_group);

    results_splitter->addWidget(side_panel);
    results_splitter->setStretchFactor(0, 6);
    results_splitter->setStretchFactor(1, 2);
    results_splitter->setSizes({1220, 300});
    results_layout->addWidget(results_splitter);
    content_layout->addWidget(results_group, 1);

    // Actions on the results; "Ausführen" goes under "Auswahl" when the two do not fit side by side.
    auto* action_row = new WrappingRowLayout;
    action_row->setContentsMargins(0, 0, 0, 0);
    action_row->setSpacing(10);
    QGroupBox* selection_group =
        make_group(QStringLiteral("Auswahl"), QStringLiteral("selection_group"), true);
    // The buttons that look at a row go under the others when the window is too narrow for all.
    auto* selection_layout = new WrappingRowLayout(selection_group);
    selection_layout->setContentsMargins(BAND_MARGINS);
    selection_layout->setSpacing(8);
    auto* preset_buttons = new QHBoxLayout;
    preset_buttons->setSpacing(8);
    preset_buttons->addWidget(reset_selection_button);
    preset_buttons->addWidget(mark_recommended_button);
    preset_buttons->addWidget(move_kept_button);
    selection_layout->addLayout(preset_buttons);
    auto* row_buttons = new QHBoxLayout;
    row_buttons->setSpacing(8);
    row_buttons->addWidget(compare_button);
    row_buttons->addWidget(dismiss_pair_button);
    row_buttons->addStretch();
    selection_layout->addLayout(row_buttons, 1);
    action_row->addWidget(selection_group, 3);

    QGroupBox* execute_group = make_group(QStringLiteral("Ausführen"), QStringLiteral("execute_group"), true);
    auto* execute_layout = new QHBoxLayout(execute_group);
    execute_layout->setContentsMargins(BAND_MARGINS);
    execute_layout->setSpacing(8);
    execute_layout->addStretch();
    execute_layout->addWidget(stop_delete_button);
    execute_layout->addWidget(delete_selected_button);
    action_row->addWidget(execute_group, 2);
    content_layout->addLayout(action_row, 0);

    return content;
}

void AnalysisPage::connect_signals() {
    connect(scan_button, &QPushButton::clicked, this, &AnalysisPage::scan_requested);
    connect(stop_scan_button, &QPushButton::clicked, this, &AnalysisPage::scan_cancel_requested);
    connect(show_exact_button, &QPushButton::clicked, this, &AnalysisPage::on_analysis_focus_exact_clicked);
    connect(show_similar_button, &QPushButton::clicked, this,
            &AnalysisPage::on_analysis_focus_similar_clicked);
    connect(reset_selection_button, &QPushButton::clicked, this, &AnalysisPage::reset_preselection);
    connect(mark_recommended_button, &QPushButton::clicked, this, &AnalysisPage::mark_recommended_candidates);
    connect(open_file_button, &QPushButton::clicked, this, &AnalysisPage::open_selected_file);
    connect(open_folder_button, &QPushButton::clicked, this, &AnalysisPage::open_selected_folder);
    connect(results_model, &ResultsModel::dataChanged, this, &AnalysisPage::on_table_item_changed);
    connect(results_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AnalysisPage::update_detail_panel);
    // A row is looked at more closely beside its group's kept file; "Datei öffnen" opens it.
    connect(compare_button, &QPushButton::clicked, this, &AnalysisPage::open_comparison);
    connect(results_table, &QTableView::doubleClicked, this, &AnalysisPage::open_comparison);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), results_table);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, &AnalysisPage::open_comparison);
    }
    connect(manage_quarantine_button, &QPushButton::clicked, this,
            &AnalysisPage::quarantine_manager_requested);
    connect(delete_selected_button, &QPushButton::clicked, this, &AnalysisPage::processing_requested);
    connect(stop_delete_button, &QPushButton::clicked, this, &AnalysisPage::processing_cancel_requested);
    connect(move_kept_button, &QPushButton::clicked, this, &AnalysisPage::move_kept_requested);
    connect(dismiss_pair_button, &QPushButton::clicked, this, &AnalysisPage::dismiss_selected_member);
}

void AnalysisPage::set_preparation(const PreparationState& preparation) {
    preparation_ = preparation;
    delete_selected_button->setText(preparation_.delete_action_mode == TargetMode::quarantine
                                        ? QStringLiteral("Markierte Dateien in Quarantäne verschieben")
                                        : QStringLiteral("Markierte Dateien in Papierkorb verschieben"));
}

void AnalysisPage::set_work_state(const WorkState& state) {
    work_ = state;
}

WorkState AnalysisPage::work_state() const {
    WorkState state = work_;
    state.rendering = rendering_;
    return state;
}

void AnalysisPage::set_rendering(bool rendering) {
    if (rendering_ == rendering)
        return;
    rendering_ = rendering;
    emit rendering_changed();
}

void AnalysisPage::release_results(GroupList exact, GroupList similar, GroupList current) {
    // All shares leave the GUI thread together, so that the last one is dropped on the pool's thread.
    release_in_background(std::tuple{std::move(exact), std::move(similar), std::move(current)});
}

void AnalysisPage::take_results(const ImageRecordList& records, const GroupList& exact_groups) {
    has_records_ = !records.isEmpty();
    similar_ready_ = false;
    current_mode_ = ViewMode::exact;
    release_results(std::exchange(exact_groups_, exact_groups), std::exchange(similar_groups_, GroupList()),
                    std::exchange(current_groups_, exact_groups));
}

void AnalysisPage::take_similar_results(const GroupList& groups, bool show, bool orientations) {
    similar_groups_ = groups;
    similar_orientations_ = orientations;
    similar_ready_ = true;
    if (show) {
        current_mode_ = ViewMode::similar;
        current_groups_ = similar_groups_;
        render_current_groups();
    } else {
        update_mode_info_label();
        update_mode_buttons();
    }
}

void AnalysisPage::drop_similar_results() {
    similar_ready_ = false;
    release_results(GroupList(), std::exchange(similar_groups_, GroupList()), GroupList());
}

void AnalysisPage::discard_similar_view() {
    if (current_mode_ == ViewMode::similar) {
        release_results(GroupList(), GroupList(), std::exchange(current_groups_, GroupList()));
        discard_table_rows();
        clear_detail_panel();
    }
    update_mode_info_label();
}

void AnalysisPage::clear_results() {
    discard_table_rows();
    take_results(ImageRecordList(), GroupList());
    clear_detail_panel();
}

void AnalysisPage::set_progress_text(const QString& text) {
    // A task's line that comes while the list is drawn is what the status shows once it is complete.
    if (rendering_)
        status_before_rendering_ = text;
    progress_label->setText(text);
}

QString AnalysisPage::progress_text() const {
    return progress_label->text();
}

void AnalysisPage::set_progress_range(int minimum, int maximum) {
    progress_bar->setRange(minimum, maximum);
}

void AnalysisPage::set_progress_value(int value) {
    progress_bar->setValue(value);
}

AnalysisPage::ProgressShown AnalysisPage::progress_shown() const {
    return {progress_label->text(), progress_bar->minimum(), progress_bar->maximum(), progress_bar->value()};
}

void AnalysisPage::show_progress(const ProgressShown& shown) {
    progress_bar->setRange(shown.minimum, shown.maximum);
    progress_bar->setValue(shown.value);
    progress_label->setText(shown.text);
}

void AnalysisPage::show_phase(const QString& phase) {
    phase_shown_ = phase;
    // The outcome of the task whose results are being drawn arrives while they are.
    if (rendering_ && phase != RENDERING_PHASE)
        phase_before_rendering_ = phase;
    phase_label->setText(QStringLiteral("Phase: %1").arg(phase));
}

void AnalysisPage::show_elapsed(const QString& text) {
    elapsed_label->setText(text);
}

void AnalysisPage::set_mode_info_text(const QString& text) {
    mode_info_label->setText(text);
}

void AnalysisPage::disable_for_scan() {
    disable_for_similar_analysis();
    stop_scan_button->setEnabled(true);
}

void AnalysisPage::disable_for_similar_analysis() {
    for (QPushButton* button : {scan_button, reset_selection_button, delete_selected_button,
                                show_exact_button, show_similar_button})
        button->setEnabled(false);
}

void AnalysisPage::disable_for_processing() {
    scan_button->setEnabled(false);
    for (QPushButton* button :
         {reset_selection_button, mark_recommended_button, delete_selected_button, show_exact_button,
          show_similar_button, open_file_button, open_folder_button, compare_button})
        button->setEnabled(false);
    set_stop_delete_enabled(true);
}

void AnalysisPage::set_scan_button_enabled(bool enabled) {
    scan_button->setEnabled(enabled);
}

void AnalysisPage::set_stop_scan_enabled(bool enabled) {
    stop_scan_button->setEnabled(enabled);
}

void AnalysisPage::set_stop_delete_enabled(bool enabled) {
    stop_delete_button->setEnabled(enabled);
    // Shown only while a run can be cancelled: idle, the action row keeps one line on a laptop
    // screen, the processing button in view.
    stop_delete_button->setVisible(enabled);
}

} // namespace lichtsieb
