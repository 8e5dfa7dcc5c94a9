/*
 * Builds the window, wires its pages to the controllers that do the work, and keeps the log and
 * the phase clock. Construction runs in a fixed order: widgets first, then the processing
 * controller that is given both pages, then layout and signals, and the stored settings after
 * them. From then on a request travels from a page's signal to a controller or a window slot, and
 * the state travels back through push_work_state() and push_preparation(). The button rules run
 * right after such a push, so they judge what runs now and not an earlier state.
 */
#include "app/main_window.h"

#include "analysis/similar_worker.h"
#include "app/analysis_page.h"
#include "app/app_globals.h"
#include "app/folding_log_pane.h"
#include "app/processing_controller.h"
#include "app/quarantine_manager_dialog.h"
#include "app/scan_controller.h"
#include "app/settings_page.h"
#include "app/undo_controller.h"
#include "app/widget_makers.h"
#include "app/window_size.h"
#include "catalogue/image_record.h"
#include "catalogue/scanner_worker.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace lichtsieb {

namespace {

// The panel's block limit; append_log_lines() cuts a long batch to the same number before the
// panel sees it.
constexpr int LOG_MAX_LINES = 5000;

} // namespace

// The steps depend on each other: the processing controller and the wiring use the page pointers
// from create_widgets(), and update_action_buttons() further down needs undo_button_, which
// setup_ui() creates.
MainWindow::MainWindow() : monotonic_clock_(steady_clock_seconds) {
    // Lets a queued signal carry the record list from a worker's thread to this one under its
    // qualified name.
    qRegisterMetaType<ImageRecordList>("lichtsieb::ImageRecordList");
    // Taken before the first refresh_elapsed_label(), so that the opening phase counts from the
    // window's construction and not from zero on the steady clock.
    phase_started_at_ = monotonic_clock_();
    status_timer = new QTimer(this);
    status_timer->setObjectName(QStringLiteral("status_timer"));
    // The lambda reads settings_page_ when it is called, not here. The page does not exist before
    // create_widgets(), so the preparation must not be asked for until then.
    scan_controller_ = new ScanController(this, [this] { return preparation(); }, this);
    undo_controller_ = new UndoController(this);

    setWindowTitle(QStringLiteral("Lichtsieb"));
    setMinimumSize(900, 700);
    // Sized to the screen it opens on; a stored geometry, restored with the settings below, wins.
    if (const QScreen* opening = screen())
        setGeometry(first_start_geometry(opening->availableGeometry(), minimumSize()));
    else
        resize(PREFERRED_WINDOW_SIZE);

    create_widgets();
    processing_controller_ =
        new ProcessingController(this, *scan_controller_, *analysis_page_, *settings_page_, this);
    setup_ui();
    // Connected after setup_ui(): adding the first tab changes the current tab, and
    // on_tab_changed() would otherwise run while the window is half built.
    connect_signals();
    connect_scan_controller();
    connect_processing_controller();
    apply_color_theme();
    // Under the theme's header font, before any row arrives.
    analysis_page_->fit_columns_to_sample();

    // The label shows whole seconds, so one tick a second is enough; the direct call fills it
    // before the first tick.
    connect(status_timer, &QTimer::timeout, this, &MainWindow::refresh_elapsed_label);
    status_timer->start(1000);
    refresh_elapsed_label();

    // Loaded after the wiring, so that a signal the settings page sends while loading already
    // finds its receivers.
    settings_page_->load_app_settings();
    // Writes the loaded state back once, so the store holds every key from the first start on.
    settings_page_->on_delete_mode_changed();
    settings_page_->update_keep_target_label();
    update_action_buttons();
    update_mode_buttons();
    settings_page_->refresh_settings_controls();
    load_dismissed_marks();

    if (!TRASH_AVAILABLE)
        append_log(trash_unavailable_hint());
}

MainWindow::~MainWindow() {
    // The window can go away without a close (a test, the application quitting): no thread may be
    // destroyed while it runs, so ask the workers to stop and wait for them here, before the
    // widgets their ends would reach are gone. Each controller stops its workers and waits for them.
    delete processing_controller_;
    // Deleted second, because the processing controller was built with a reference to this one.
    delete scan_controller_;
}

// A start time already taken stays a reading of the former clock; set_phase() with restart_clock
// takes one from the new clock.
void MainWindow::set_monotonic_clock(MonotonicClock clock) {
    monotonic_clock_ = std::move(clock);
}

// The tab widget and the three tab pages have no parent yet. setup_ui() gives them one through the
// layout and addTab(), and from then on they are deleted with the window.
void MainWindow::create_widgets() {
    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabs"));
    settings_tab = new QWidget;
    settings_tab->setObjectName(QStringLiteral("settings_tab"));
    main_tab = new QWidget;
    main_tab->setObjectName(QStringLiteral("main_tab"));
    help_tab = new QWidget;
    help_tab->setObjectName(QStringLiteral("help_tab"));

    analysis_page_ = new AnalysisPage(main_tab);

    log_output = new QPlainTextEdit(main_tab);
    log_output->setObjectName(QStringLiteral("log_output"));
    log_output->setReadOnly(true);
    log_output->setMaximumBlockCount(LOG_MAX_LINES);
    log_output->setMinimumHeight(72);

    settings_page_ = new SettingsPage(settings_tab);
    // The window's geometry is restored with the settings, so the settings page has to know the
    // window before load_app_settings() runs.
    settings_page_->set_geometry_widget(this);
    help_text = new QTextEdit(help_tab);
    help_text->setObjectName(QStringLiteral("help_text"));
}

void MainWindow::setup_ui() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    auto* central_layout = new QVBoxLayout(central);
    // A thin frame around the tabs: every row of the results table counts.
    central_layout->setContentsMargins(6, 6, 6, 6);
    central_layout->setSpacing(8);
    central_layout->addWidget(tabs);
    setCentralWidget(central);

    tabs->addTab(settings_tab, QStringLiteral("Einstellungen"));
    tabs->addTab(main_tab, QStringLiteral("Analyse"));
    tabs->addTab(help_tab, QStringLiteral("Hilfe"));
    tabs->setCurrentWidget(settings_tab);
    // The quarantine manager belongs to no one tab: the tab bar's free right end holds it on every
    // tab, and the action row keeps room for the processing buttons.
    // The undo sits beside it: it takes back trash and keep-target runs too, not only the quarantine's.
    auto* corner = new QWidget(tabs);
    corner->setObjectName(QStringLiteral("tab_corner"));
    auto* corner_layout = new QHBoxLayout(corner);
    corner_layout->setContentsMargins(0, 0, 0, 0);
    corner_layout->setSpacing(6);
    undo_button_ = make_button(QStringLiteral("Vorgang rückgängig machen …"), QStringLiteral("undo_run_button"), corner);
    corner_layout->addWidget(undo_button_);
    // The layout takes this button out of the analysis page and into the corner, while the page
    // still reports its request through quarantine_manager_requested.
    corner_layout->addWidget(analysis_page_->quarantine_manager_button());
    tabs->setCornerWidget(corner, Qt::TopRightCorner);

    auto* main_layout = new QVBoxLayout(main_tab);
    main_layout->setContentsMargins(2, 2, 2, 2);
    main_layout->setSpacing(8);
    main_layout->addWidget(analysis_page_);

    QGroupBox* log_group = make_group(QStringLiteral("Protokoll"), QStringLiteral("log_group"), false);
    auto* log_layout = new QVBoxLayout(log_group);
    log_layout->setContentsMargins(10, 20, 10, 10);
    log_layout->addWidget(log_output);
    // The analysis page receives the log as a finished pane; the window keeps log_output and goes
    // on writing to it directly.
    analysis_page_->set_log_pane(new FoldingLogPane(log_group, log_output, main_tab));

    auto* settings_layout = new QVBoxLayout(settings_tab);
    settings_layout->setContentsMargins(0, 0, 0, 0);
    settings_layout->addWidget(settings_page_);
    setup_help_tab();
}

void MainWindow::connect_signals() {
    // The log follows its newest line unless the user has scrolled up to read older ones. The
    // panel's own following works only while it is visible: lines logged while another tab is
    // shown left it short of its end for good.
    QScrollBar* log_bar = log_output->verticalScrollBar();
    // Example: with the bar at 40 of 40 the flag is true; new lines raise the maximum to 45, the
    // range handler moves the bar to 45, and the flag stays true. With the bar at 12 the flag is
    // false, and the same growth leaves the reader's place alone.
    connect(log_bar, &QScrollBar::valueChanged, this,
            [this, log_bar](int value) { log_follows_end_ = value == log_bar->maximum(); });
    connect(log_bar, &QScrollBar::rangeChanged, this, [this, log_bar](int, int maximum) {
        if (log_follows_end_)
            log_bar->setValue(maximum);
    });
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::on_tab_changed);
    connect_settings_page();
    connect_analysis_page();
    connect_undo_controller();
    connect_dismissed_marks();
}

// Needs both controllers to exist. Starting a scan goes through the window's own start_scan(),
// which the settings page's request uses too.
void MainWindow::connect_analysis_page() {
    AnalysisPage* page = analysis_page_;
    connect(page, &AnalysisPage::scan_requested, this, &MainWindow::start_scan);
    connect(page, &AnalysisPage::scan_cancel_requested, scan_controller_, &ScanController::cancel_scan);
    connect(page, &AnalysisPage::similar_analysis_requested, scan_controller_,
            &ScanController::start_similar_analysis);
    ProcessingController* processing = processing_controller_;
    connect(page, &AnalysisPage::processing_requested, processing,
            &ProcessingController::delete_checked_files);
    connect(page, &AnalysisPage::processing_cancel_requested, processing,
            &ProcessingController::cancel_delete_task);
    connect(page, &AnalysisPage::move_kept_requested, processing, &ProcessingController::move_kept_files);
    connect(page, &AnalysisPage::quarantine_manager_requested, this, &MainWindow::open_quarantine_manager);
    connect(page, &AnalysisPage::search_focus_changed, this, &MainWindow::take_search_focus);
    connect(page, &AnalysisPage::rendering_changed, this, &MainWindow::push_work_state);
    connect(page, &AnalysisPage::phase_changed, this, &MainWindow::set_phase);
    connect(page, &AnalysisPage::log_line, this, &MainWindow::append_log);
}

void MainWindow::connect_settings_page() {
    connect(settings_page_, &SettingsPage::log_line, this, &MainWindow::append_log);
    // The help page names the search focus and the target mode, so it is written again whenever
    // the preparation changes.
    connect(settings_page_, &SettingsPage::preparation_changed, this, [this] {
        update_analysis_focus_buttons();
        refresh_help_content();
    });
    connect(settings_page_, &SettingsPage::targets_changed, this, [this] {
        update_action_buttons();
        update_mode_buttons();
    });
    connect(settings_page_, &SettingsPage::similarity_threshold_committed, this,
            &MainWindow::on_similarity_threshold_changed);
    connect(settings_page_, &SettingsPage::include_rotations_committed, this,
            &MainWindow::on_include_rotations_changed);
    connect(settings_page_, &SettingsPage::protected_folders_changed, this,
            &MainWindow::on_protected_folders_changed);
    // The tab changes first: on_tab_changed() then hands the analysis page the current preparation
    // before the scan starts.
    connect(settings_page_, &SettingsPage::analysis_requested, this, [this] {
        tabs->setCurrentWidget(main_tab);
        start_scan();
    });
}

// A reference into the settings page, not a snapshot: it follows later changes, so work that
// outlasts the call has to copy what it needs.
const PreparationState& MainWindow::preparation() const {
    return settings_page_->preparation();
}

// Asked afresh from the controllers and the page at each call; the window keeps no copy that could
// grow stale.
WorkState MainWindow::work_state() const {
    WorkState state;
    state.scan_running = scan_controller_->scan_task_running();
    state.scan_cancel_requested = scan_controller_->scan_cancel_requested();
    state.similar_running = scan_controller_->similar_task_running();
    state.rendering = analysis_page_->is_rendering();
    state.delete_running = processing_controller_->operation_running();
    state.delete_cancel_requested = processing_controller_->cancel_requested();
    state.delete_check_running = processing_controller_->check_running();
    // Without a run there is no mode to report, and the field keeps its default.
    if (state.delete_running)
        state.running_delete_mode = processing_controller_->running_mode();
    state.undo_running = undo_controller_->running();
    return state;
}

// The undo button sits in the tab corner, outside both pages, so the window applies the idle rule
// to it itself.
void MainWindow::push_work_state() {
    const WorkState state = work_state();
    settings_page_->set_work_state(state);
    analysis_page_->set_work_state(state);
    undo_button_->setEnabled(state.idle());
}

void MainWindow::push_preparation() {
    analysis_page_->set_preparation(preparation());
}

// The page's rule goes by what was last pushed to it, so both pushes must come before it.
void MainWindow::update_action_buttons() {
    push_preparation();
    push_work_state();
    analysis_page_->update_action_buttons();
}

void MainWindow::update_mode_buttons() {
    push_preparation();
    push_work_state();
    analysis_page_->update_mode_buttons();
}

// Pushes the preparation alone; the work state the page received last stays in force.
void MainWindow::update_analysis_focus_buttons() {
    push_preparation();
    analysis_page_->update_analysis_focus_buttons();
}

// Each page is brought up to date as it comes into view. It is recognised by its widget and not by
// its number, so the tabs can be reordered in setup_ui() without a change here.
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
    // An unset folder, a folder on a disk that is not mounted and a path that names a file all end
    // in the same box.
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

// Keeps the newest lines and hands them over as one text. With 7000 lines, kept is 5000 and
// sliced(2000) drops the first 2000, which the block limit would have thrown out again anyway. An
// empty list returns early, since appending an empty text would add a blank line.
void MainWindow::append_log_lines(const QStringList& lines) {
    if (lines.isEmpty())
        return;
    const qsizetype kept = std::min<qsizetype>(lines.size(), LOG_MAX_LINES);
    log_output->appendPlainText(lines.sliced(lines.size() - kept).join(u'\n'));
}

// Without restart_clock the elapsed time runs on, as for a cancel message within the same run. The
// label is refreshed at once, so a restarted clock does not show the former phase's time until the
// next tick.
void MainWindow::set_phase(const QString& phase, bool restart_clock) {
    current_phase_ = phase;
    if (restart_clock)
        phase_started_at_ = monotonic_clock_();
    analysis_page_->show_phase(phase);
    refresh_elapsed_label();
}

void MainWindow::refresh_elapsed_label() {
    analysis_page_->show_elapsed(
        format_elapsed_label(elapsed_whole_seconds(monotonic_clock_(), phase_started_at_)));
}

bool MainWindow::is_idle() const {
    return work_state().idle();
}

// Asks for threads that still exist, whereas is_idle() goes by the work state; a close has to wait
// for the threads.
bool MainWindow::has_running_threads() const {
    return scan_controller_->has_running_threads() || processing_controller_->has_running_threads() ||
           undo_controller_->running();
}

} // namespace lichtsieb
