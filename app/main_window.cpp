#include "app/main_window.h"

#include "analysis/similar_worker.h"
#include "analysis/similarity_buckets.h"
#include "app/app_globals.h"
#include "app/eliding_button.h"
#include "app/height_for_width_pane.h"
#include "app/page_scroll_area.h"
#include "app/preview_label.h"
#include "app/quarantine_manager_dialog.h"
#include "app/results_column_widths.h"
#include "app/results_model.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"
#include "app/wrapping_row_layout.h"
#include "app/yielding_tail_pane.h"
#include "catalogue/scanner_worker.h"
#include "disposal/delete_worker.h"
#include "review/worker_runner.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace lichtsieb {

namespace {

constexpr int LOG_MAX_LINES = 5000;

QPushButton* make_button(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QLabel* make_label(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QGroupBox* make_group(const QString& title, const QString& name, bool compact) {
    auto* group = new QGroupBox(title);
    group->setObjectName(name);
    if (compact)
        group->setProperty("compact", true);
    return group;
}

// Rows are as high as a thumbnail with a margin, although the table shows no pictures.
constexpr int RESULTS_ROW_HEIGHT = THUMBNAIL_SIZE + 10;

} // namespace

MainWindow::MainWindow()
    : delete_batch_size(DELETE_BATCH_SIZE)
    , monotonic_clock_(steady_clock_seconds) {
    qRegisterMetaType<ImageRecordList>("lichtsieb::ImageRecordList");
    phase_started_at_ = monotonic_clock_();
    status_timer = new QTimer(this);
    status_timer->setObjectName(QStringLiteral("status_timer"));
    scan_controller_ = new ScanController(this, [this] { return preparation(); }, this);
    check_runner_ = new WorkerRunner(this);

    setWindowTitle(QStringLiteral("Lichtsieb"));
    resize(1600, 920);
    setMinimumSize(900, 700);

    create_widgets();
    setup_ui();
    connect_signals();
    connect_scan_controller();
    apply_color_theme();
    // Under the theme's header font, before any row arrives.
    fit_columns_to_sample();

    connect(status_timer, &QTimer::timeout, this, &MainWindow::refresh_elapsed_label);
    status_timer->start(1000);
    refresh_elapsed_label();

    settings_page_->load_app_settings();
    // Writes the loaded state back once, so the store holds every key from the first start on.
    settings_page_->on_delete_mode_changed();
    settings_page_->update_keep_target_label();
    update_action_buttons();
    update_mode_buttons();
    settings_page_->refresh_settings_controls();

    if (!TRASH_AVAILABLE)
        append_log(trash_unavailable_hint());
}

MainWindow::~MainWindow() {
    // The window can go away without a close (a test, the application quitting): no thread may be
    // destroyed while it runs, so ask the workers to stop and wait for them here.
    if (delete_worker)
        delete_worker->request_cancel();
    cancel_delete_check();
    if (delete_thread) {
        // A worker's run() is executing inside the thread's start; quitting now makes its event
        // loop end as soon as run() returns, without the GUI thread having to pass on the quit.
        delete_thread->quit();
        delete_thread->wait();
    }
    // A worker whose terminal signal never reached the GUI was never scheduled for deletion; its
    // thread has ended, so nothing runs in it any more.
    delete delete_worker.data();
    // The scan controller's runners stop and wait for their workers.
    delete scan_controller_;
}

void MainWindow::set_monotonic_clock(MonotonicClock clock) {
    monotonic_clock_ = std::move(clock);
}

void MainWindow::create_widgets() {
    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabs"));
    settings_tab = new QWidget;
    settings_tab->setObjectName(QStringLiteral("settings_tab"));
    main_tab = new QWidget;
    main_tab->setObjectName(QStringLiteral("main_tab"));
    help_tab = new QWidget;
    help_tab->setObjectName(QStringLiteral("help_tab"));

    // The focus buttons take running-task captions longer than their minimum width; at the window's
    // smallest width such a caption is shortened rather than cut off.
    const auto make_scan_row_button = [this](const QString& text, const QString& name) {
        auto* button = new ElidingButton(text, main_tab);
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
    analysis_settings_hint = make_label(QString(), QStringLiteral("analysis_settings_hint"), main_tab);
    analysis_settings_hint->setWordWrap(false);
    analysis_settings_hint->setStyleSheet(
        QStringLiteral("color: #516475; font-size: 12px; padding: 2px 0 0 0;"));

    progress_label = make_label(QStringLiteral("Bereit"), QStringLiteral("progress_label"), main_tab);
    progress_label->setStyleSheet(QStringLiteral("font-weight: 600; color: #18324A;"));
    progress_bar = new QProgressBar(main_tab);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setMinimumHeight(18);
    phase_label = make_label(QStringLiteral("Phase: Bereit"), QStringLiteral("phase_label"), main_tab);
    elapsed_label = make_label(QStringLiteral("Dauer: 00:00"), QStringLiteral("elapsed_label"), main_tab);
    for (QLabel* label : {phase_label, elapsed_label})
        label->setStyleSheet(QStringLiteral("color: #334155;"));
    mode_info_label = make_label(QStringLiteral("Noch keine Analyse durchgeführt"),
                                 QStringLiteral("mode_info_label"), main_tab);
    mode_info_label->setStyleSheet(QStringLiteral("font-weight: 600; color: #334155;"));
    // The longest view and progress texts are wider than the status group at the window's smaller
    // sizes; wrapping keeps them readable and keeps the group from crowding the scan buttons.
    mode_info_label->setWordWrap(true);
    progress_label->setWordWrap(true);
    similar_warning_label = make_label(QString(), QStringLiteral("similar_warning_label"), main_tab);
    similar_warning_label->setWordWrap(true);
    similar_warning_label->setStyleSheet(
        QStringLiteral("color: #92400e; background: #fffbeb; border: 1px solid #fcd34d; padding: 8px;"));
    similar_warning_label->hide();

    results_table = new QTableView(main_tab);
    results_table->setObjectName(QStringLiteral("results_table"));
    results_model = new ResultsModel(results_table);
    results_model->setObjectName(QStringLiteral("results_model"));
    results_table->setModel(results_model);
    results_table->setAlternatingRowColors(true);
    results_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_table->setSelectionMode(QAbstractItemView::SingleSelection);
    results_table->setSortingEnabled(false);
    // A path is read from both ends (drive and folders, file name); a cell shows it on one line,
    // shortened in the middle, and its tool tip holds the whole text.
    results_table->setWordWrap(false);
    results_table->setTextElideMode(Qt::ElideMiddle);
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
    // The path gets the larger share of the free room.
    results_column_widths_ = new ResultsColumnWidths(
        results_table,
        {{ResultsModel::PATH_COLUMN, 3, PATH_READABLE_WIDTH}, {ResultsModel::REASON_COLUMN, 2, 0}},
        WIDTH_SAMPLE_ROWS);

    preview_label = new PreviewLabel(QStringLiteral("Keine Datei ausgewählt"), main_tab);
    preview_label->setObjectName(QStringLiteral("preview_label"));
    // Lower than a square so that the similar view, its warning shown, fits the initial window
    // height with the log and a few table rows.
    preview_label->setMinimumSize(280, 160);
    preview_label->setAlignment(Qt::AlignCenter);
    preview_label->setStyleSheet(QStringLiteral(
        "border: 1px solid #D7E0E9; background: #FCFDFE; padding: 12px; border-radius: 12px;"));
    info_label = make_label(QString(), QStringLiteral("info_label"), main_tab);
    info_label->setWordWrap(true);
    info_label->setStyleSheet(QStringLiteral("font-weight: 700; color: #1D3A50; padding: 4px 2px;"));
    open_file_button =
        make_button(QStringLiteral("Datei öffnen"), QStringLiteral("open_file_button"), main_tab);
    open_folder_button =
        make_button(QStringLiteral("Ordner öffnen"), QStringLiteral("open_folder_button"), main_tab);
    details_text = new QTextEdit(main_tab);
    details_text->setObjectName(QStringLiteral("details_text"));
    details_text->setReadOnly(true);
    // A text box asks for more height than the details need at the window's initial size; this
    // keeps the whole tab within the window there, the log included.
    details_text->setMinimumHeight(48);
    details_text->setStyleSheet(QStringLiteral("background: #FCFDFE; border: 1px solid #D7E0E9; "
                                               "border-radius: 10px; padding: 6px; font-size: 13px;"));

    reset_selection_button = make_button(QStringLiteral("Vorauswahl wiederherstellen"),
                                         QStringLiteral("reset_selection_button"), main_tab);
    mark_recommended_button = make_button(QStringLiteral("Empfohlene Kandidaten markieren"),
                                          QStringLiteral("mark_recommended_button"), main_tab);
    move_kept_button = make_button(QStringLiteral("Behaltene Dateien verschieben"),
                                   QStringLiteral("move_kept_button"), main_tab);
    manage_quarantine_button = make_button(QStringLiteral("Quarantäne-Manager"),
                                           QStringLiteral("manage_quarantine_button"), main_tab);
    stop_delete_button =
        make_button(QStringLiteral("Löschvorgang abbrechen"), QStringLiteral("stop_delete_button"), main_tab);
    delete_selected_button = make_button(QStringLiteral("Markierte Dateien verarbeiten"),
                                         QStringLiteral("delete_selected_button"), main_tab);

    log_output = new QPlainTextEdit(main_tab);
    log_output->setObjectName(QStringLiteral("log_output"));
    log_output->setReadOnly(true);
    log_output->setMaximumBlockCount(LOG_MAX_LINES);
    log_output->setMinimumHeight(72);

    for (QPushButton* button : {scan_button, delete_selected_button})
        button->setProperty("accent", true);
    for (QPushButton* button : {stop_scan_button, stop_delete_button})
        button->setProperty("warn", true);

    settings_page_ = new SettingsPage(settings_tab);
    settings_page_->set_geometry_widget(this);
    help_text = new QTextEdit(help_tab);
    help_text->setObjectName(QStringLiteral("help_text"));
}

void MainWindow::setup_ui() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(10, 10, 10, 10);
    central_layout->setSpacing(8);
    central_layout->addWidget(tabs);
    setCentralWidget(central);

    tabs->addTab(settings_tab, QStringLiteral("Einstellungen"));
    tabs->addTab(main_tab, QStringLiteral("Analyse"));
    tabs->addTab(help_tab, QStringLiteral("Hilfe"));
    tabs->setCurrentWidget(settings_tab);
    // The quarantine manager belongs to no one tab: the tab bar's free right end holds it on every
    // tab, and the action row keeps room for the processing buttons.
    tabs->setCornerWidget(manage_quarantine_button, Qt::TopRightCorner);

    auto* main_layout = new QVBoxLayout(main_tab);
    main_layout->setContentsMargins(4, 4, 4, 4);
    main_layout->setSpacing(8);
    analysis_vertical_splitter = new QSplitter(Qt::Vertical, main_tab);
    analysis_vertical_splitter->setObjectName(QStringLiteral("analysis_vertical_splitter"));
    analysis_vertical_splitter->setHandleWidth(14);
    analysis_vertical_splitter->setChildrenCollapsible(false);
    main_layout->addWidget(analysis_vertical_splitter);

    // The analysis content's minimum is larger than the window's minimum size; below it the content
    // scrolls instead of pressing its buttons and the preview into each other. The log pane stays
    // outside, so it is in view however low the window is.
    analysis_vertical_splitter->addWidget(make_page_scroll_area(
        build_analysis_content(), QStringLiteral("analysis_scroll_area"), analysis_vertical_splitter));

    QGroupBox* log_group = make_group(QStringLiteral("Protokoll"), QStringLiteral("log_group"), false);
    auto* log_layout = new QVBoxLayout(log_group);
    log_layout->setContentsMargins(10, 20, 10, 10);
    log_layout->addWidget(log_output);
    analysis_vertical_splitter->addWidget(log_group);

    analysis_vertical_splitter->setStretchFactor(0, 6);
    analysis_vertical_splitter->setStretchFactor(1, 1);
    analysis_vertical_splitter->setSizes({820, 80});

    auto* settings_layout = new QVBoxLayout(settings_tab);
    settings_layout->setContentsMargins(0, 0, 0, 0);
    settings_layout->addWidget(settings_page_);
    setup_help_tab();
}

QWidget* MainWindow::build_analysis_content() {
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
    auto* control_layout = new QVBoxLayout(control_group);
    control_layout->setContentsMargins(12, 22, 12, 10);
    control_layout->setSpacing(6);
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
    // The scan buttons need no more than their row; the status texts get the rest, so the similar
    // view's warning takes two lines instead of four.
    top_row->addWidget(control_group, 1, Qt::AlignTop);

    QGroupBox* status_group = make_group(QStringLiteral("Status"), QStringLiteral("status_group"), true);
    auto* status_layout = new QVBoxLayout(status_group);
    status_layout->setContentsMargins(12, 22, 12, 10);
    status_layout->setSpacing(6);
    status_layout->addWidget(progress_label);
    status_layout->addWidget(progress_bar);
    auto* phase_row = new QHBoxLayout;
    phase_row->addWidget(phase_label);
    phase_row->addStretch();
    phase_row->addWidget(elapsed_label);
    status_layout->addLayout(phase_row);
    status_layout->addWidget(mode_info_label);
    status_layout->addWidget(similar_warning_label);
    top_row->addWidget(status_group, 2, Qt::AlignTop);
    content_layout->addLayout(top_row);

    // Results with preview and details.
    QGroupBox* results_group =
        make_group(QStringLiteral("Trefferliste und Vorschau"), QStringLiteral("results_group"), true);
    auto* results_layout = new QVBoxLayout(results_group);
    results_layout->setContentsMargins(10, 22, 10, 10);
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
    results_splitter->setSizes({1180, 340});
    results_layout->addWidget(results_splitter);
    content_layout->addWidget(results_group, 1);

    // Actions on the results; "Ausführen" goes under "Auswahl" when the two do not fit side by side.
    auto* action_row = new WrappingRowLayout;
    action_row->setContentsMargins(0, 0, 0, 0);
    action_row->setSpacing(10);
    QGroupBox* selection_group =
        make_group(QStringLiteral("Auswahl"), QStringLiteral("selection_group"), true);
    auto* selection_layout = new QHBoxLayout(selection_group);
    selection_layout->setContentsMargins(12, 20, 12, 10);
    selection_layout->setSpacing(8);
    selection_layout->addWidget(reset_selection_button);
    selection_layout->addWidget(mark_recommended_button);
    selection_layout->addWidget(move_kept_button);
    selection_layout->addStretch();
    action_row->addWidget(selection_group, 3);

    QGroupBox* execute_group = make_group(QStringLiteral("Ausführen"), QStringLiteral("execute_group"), true);
    auto* execute_layout = new QHBoxLayout(execute_group);
    execute_layout->setContentsMargins(12, 20, 12, 10);
    execute_layout->setSpacing(8);
    execute_layout->addStretch();
    execute_layout->addWidget(stop_delete_button);
    execute_layout->addWidget(delete_selected_button);
    action_row->addWidget(execute_group, 2);
    content_layout->addLayout(action_row, 0);

    return content;
}

void MainWindow::connect_signals() {
    // The log follows its newest line unless the user has scrolled up to read older ones. The
    // panel's own following works only while it is visible: lines logged while another tab is
    // shown left it short of its end for good.
    QScrollBar* log_bar = log_output->verticalScrollBar();
    connect(log_bar, &QScrollBar::valueChanged, this,
            [this, log_bar](int value) { log_follows_end_ = value == log_bar->maximum(); });
    connect(log_bar, &QScrollBar::rangeChanged, this, [this, log_bar](int, int maximum) {
        if (log_follows_end_)
            log_bar->setValue(maximum);
    });
    connect(scan_button, &QPushButton::clicked, this, &MainWindow::start_scan);
    connect(stop_scan_button, &QPushButton::clicked, scan_controller_, &ScanController::cancel_scan);
    connect(show_exact_button, &QPushButton::clicked, this, &MainWindow::on_analysis_focus_exact_clicked);
    connect(show_similar_button, &QPushButton::clicked, this, &MainWindow::on_analysis_focus_similar_clicked);
    connect(reset_selection_button, &QPushButton::clicked, this, &MainWindow::reset_preselection);
    connect(mark_recommended_button, &QPushButton::clicked, this, &MainWindow::mark_recommended_candidates);
    connect(open_file_button, &QPushButton::clicked, this, &MainWindow::open_selected_file);
    connect(open_folder_button, &QPushButton::clicked, this, &MainWindow::open_selected_folder);
    connect(results_model, &ResultsModel::dataChanged, this, &MainWindow::on_table_item_changed);
    connect(results_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::update_detail_panel);
    connect(results_table, &QTableView::doubleClicked, this, &MainWindow::open_selected_file);
    connect(manage_quarantine_button, &QPushButton::clicked, this, &MainWindow::open_quarantine_manager);
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::on_tab_changed);
    connect_settings_page();
    connect(delete_selected_button, &QPushButton::clicked, this, &MainWindow::delete_checked_files);
    connect(stop_delete_button, &QPushButton::clicked, this, &MainWindow::cancel_delete_task);
    connect(move_kept_button, &QPushButton::clicked, this, &MainWindow::move_kept_files);
}

void MainWindow::connect_settings_page() {
    connect(settings_page_, &SettingsPage::log_line, this, &MainWindow::append_log);
    connect(settings_page_, &SettingsPage::preparation_changed, this, [this] {
        update_analysis_focus_buttons();
        refresh_help_content();
    });
    connect(settings_page_, &SettingsPage::targets_changed, this, [this] {
        delete_selected_button->setText(preparation().delete_action_mode == QLatin1String("quarantine")
                                            ? QStringLiteral("Markierte Dateien in Quarantäne verschieben")
                                            : QStringLiteral("Markierte Dateien in Papierkorb verschieben"));
        update_action_buttons();
        update_mode_buttons();
    });
    connect(settings_page_, &SettingsPage::similarity_threshold_committed, this,
            &MainWindow::on_similarity_threshold_changed);
    connect(settings_page_, &SettingsPage::analysis_requested, this, [this] {
        tabs->setCurrentWidget(main_tab);
        start_scan();
    });
}

const PreparationState& MainWindow::preparation() const {
    return settings_page_->preparation();
}

WorkState MainWindow::work_state() const {
    WorkState state;
    state.scan_running = scan_controller_->scan_task_running();
    state.scan_cancel_requested = scan_controller_->scan_cancel_requested();
    state.similar_running = scan_controller_->similar_task_running();
    state.rendering = is_rendering_results;
    state.delete_running = delete_task_running;
    state.delete_cancel_requested = delete_cancel_requested;
    state.delete_check_running = delete_check_running;
    if (delete_task_running)
        state.running_delete_mode = running_delete_mode;
    return state;
}

void MainWindow::push_work_state() {
    settings_page_->set_work_state(work_state());
}

void MainWindow::on_tab_changed(int index) {
    QWidget* page = tabs->widget(index);
    if (page == settings_tab)
        settings_page_->refresh_settings_controls();
    else if (page == main_tab)
        update_analysis_focus_buttons();
    else if (page == help_tab)
        refresh_help_content();
}

void MainWindow::open_quarantine_manager() {
    const QString& root = preparation().quarantine_root;
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        QMessageBox::information(this, QStringLiteral("Quarantäne nicht verfügbar"),
                                 QStringLiteral("Bitte zuerst einen gültigen Quarantäneordner auswählen."));
        return;
    }
    QuarantineManagerDialog dialog(root, this);
    dialog.exec();
}

void MainWindow::append_log(const QString& text) {
    // The panel's block limit drops the oldest lines; a multi-line text becomes one block per line.
    log_output->appendPlainText(text);
}

void MainWindow::append_log_lines(const QStringList& lines) {
    if (lines.isEmpty())
        return;
    const qsizetype kept = std::min<qsizetype>(lines.size(), LOG_MAX_LINES);
    log_output->appendPlainText(lines.sliced(lines.size() - kept).join(u'\n'));
}

void MainWindow::set_phase(const QString& phase, bool restart_clock) {
    current_phase_ = phase;
    if (restart_clock)
        phase_started_at_ = monotonic_clock_();
    phase_label->setText(QStringLiteral("Phase: %1").arg(phase));
    refresh_elapsed_label();
}

void MainWindow::refresh_elapsed_label() {
    elapsed_label->setText(
        format_elapsed_label(elapsed_whole_seconds(monotonic_clock_(), phase_started_at_)));
}

bool MainWindow::is_idle() const {
    return scan_controller_->is_idle() && !is_rendering_results && !delete_task_running &&
           !delete_check_running;
}

bool MainWindow::has_running_threads() const {
    return scan_controller_->has_running_threads() || !delete_thread.isNull() ||
           check_runner_->running();
}

void MainWindow::on_table_item_changed() {
    update_action_buttons();
}

} // namespace lichtsieb
