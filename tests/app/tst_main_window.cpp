// The window frame without a running scan: widgets and layout, log, phase clock, folder lists,
// enable rules, refusals and the scan's progress and failure handlers.
#include "analysis/similar_worker.h"
#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/preview_label.h"
#include "app/results_model.h"
#include "app/scan_controller.h"
#include "app/toolkit_translation.h"
#include "app/window_size.h"
#include "catalogue/paths.h"
#include "catalogue/scanner_worker.h"
#include "platform/native_names.h"
#include "review/result_settling.h"
#include "review/worker_runner.h"
#include "support/raw_files.h"
#include "support_window_test.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <optional>

#include <unistd.h>

using namespace lichtsieb;

namespace {

// The controller is found by its object name, so renaming that object breaks every test that goes
// through here. Callers use the pointer at once without testing it.
lichtsieb::ScanController* scan_of(const lichtsieb::MainWindow& window) {
    return lichtsieb::test::child<lichtsieb::ScanController>(window, "scan_controller");
}

// Empty parts are dropped at the split, so a cleared log gives an empty list and not a list with
// one empty string; the tests that expect silence check for exactly that. An empty line in the log
// would not show up here either.
QStringList log_lines(const MainWindow& window) {
    return test::child<QPlainTextEdit>(window, "log_output")
        ->toPlainText()
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One exact group of `count` copies.
Group copies(int count) {
    Group group;
    // The records differ in their path alone, from /fotos/0.jpg upwards, and nothing is written to
    // disk. A test that has to open or show a picture needs real files instead.
    for (int i = 0; i < count; ++i) {
        ImageRecord record;
        record.path = QStringLiteral("/fotos/%1.jpg").arg(i);
        // The same hash for all copies is what makes them one group of equal content; the other
        // fields keep their defaults.
        record.sha256 = QString(64, QLatin1Char('a'));
        group.append(record);
    }
    return group;
}

// Puts `count` rows of one exact group straight into the table, without the rendering.
void show_rows(MainWindow& window, int count) {
    // The model is filled in two steps: start hands it the groups, and append_rows brings in the
    // rows. The controller's records and groups are not touched, so a test that needs those as
    // well has to go through finish_scan.
    test::child<ResultsModel>(window, "results_model")
        ->start({copies(count)}, false, test::preparation(window).similarity_threshold);
    test::child<ResultsModel>(window, "results_model")->append_rows(count);
}

// The store as another part of the program would read it.
QVariant stored(const QString& key) {
    // A fresh settings object with the program's organisation and application name sees what the
    // window has written, since QSettings objects with the same names share their data within a
    // process. A key that was not written comes back as an invalid QVariant, which the tests use
    // to tell "nothing saved" from "saved empty".
    QSettings settings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME));
    return settings.value(QStringLiteral("ui/") + key);
}

// Empties the whole store, not just the keys below "ui/". Besides giving a fresh start, tests call
// it in their middle: whatever is in the store afterwards was written by the step under test.
void clear_store() {
    QSettings settings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME));
    settings.clear();
    // Writes the emptied state out at once instead of leaving it to a later write by Qt's event
    // loop.
    settings.sync();
}

// The box layout that holds `widget` directly, searched below its parent's layout, and its index.
std::pair<QBoxLayout*, int> holding_box(QLayout* layout, const QWidget* widget) {
    // Ends the recursion: for an item that holds a widget or a spacer, item->layout() is null, and
    // the call for it comes straight back with "not found".
    if (!layout)
        return {nullptr, -1};
    for (int i = 0; i < layout->count(); ++i) {
        // Depth first: an item is first compared with the widget itself, then its nested layout is
        // searched. Widgets are not entered, so a widget inside a group box has to be looked for
        // from that group box's own layout.
        QLayoutItem* item = layout->itemAt(i);
        // If the layout that holds the widget is no box layout, the cast gives null although the
        // index is set. Callers must therefore test the pointer and not the index.
        if (item->widget() == widget)
            return {qobject_cast<QBoxLayout*>(layout), i};
        if (const auto found = holding_box(item->layout(), widget); found.first)
            return found;
    }
    return {nullptr, -1};
}

// Stretch factor of `widget` in the box layout that holds it; -1 when no box layout holds it.
int stretch_of(const QWidget* widget) {
    // The widget must have a parent. The pane of a splitter ends up with -1, because the splitter
    // places its panes itself and has no layout to search.
    const auto [box, index] = holding_box(widget->parentWidget()->layout(), widget);
    return box ? box->stretch(index) : -1;
}

// Looks through the analysis tab alone, at any depth, and takes the first group box with exactly
// this title. Group boxes of the settings tab are not found, and an unknown title gives null,
// which callers have to check before use.
QGroupBox* group_titled(const MainWindow& window, const QString& title) {
    const auto groups = test::child<QWidget>(window, "main_tab")->findChildren<QGroupBox*>();
    for (QGroupBox* group : groups)
        if (group->title() == title)
            return group;
    return nullptr;
}

} // namespace

// Holds the window's tests as private slots, which Qt Test finds by reflection and runs in the
// order of their declaration; a test not declared here is not run. The tests share no members.
// What could leak from one to the next lies outside the class, namely the settings store and
// TRASH_AVAILABLE, and init() resets both. Most tests build their own window, drive it through its
// methods or buttons, and then read widgets by object name, the log and the store.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();

    void frame_and_tabs();
    void first_start_fits_the_screen_and_keeps_a_stored_size();
    // Qt Test pairs a slot ending in _data with the slot of the same name without that ending, and
    // runs the latter once for each row. Both names have to change together, or QFETCH finds no
    // data.
    void every_member_widget_is_found_by_name_data();
    void every_member_widget_is_found_by_name();
    void analysis_tab_layout();
    void analysis_groups_margins_spacing_stretch_data();
    void analysis_groups_margins_spacing_stretch();
    void analysis_tab_frame_layouts();
    void styled_labels_data();
    void styled_labels();
    void initial_texts_and_looks();
    void settings_tab_folder_groups();
    void analysis_tab_shares_the_page_background();

    void log_keeps_the_newest_5000_lines();
    void log_splits_multi_line_text_into_lines();
    void log_follows_its_newest_line_data();
    void log_follows_its_newest_line();
    void page_scrolls_to_the_focus_only_for_the_keyboard_data();
    void page_scrolls_to_the_focus_only_for_the_keyboard();

    void clock_data();
    void clock();
    void clock_keeps_counting_after_a_phase_without_restart();
    void status_timer_runs_every_second();

    void add_folders_data();
    void add_folders();
    void duplicate_folder_saves_nothing();
    void exclusion_folders_use_their_own_texts();
    void folder_may_stand_in_both_lists();
    void remove_without_current_row_does_nothing();
    void remove_selected_folders_logs_and_saves();
    void folder_dialog_allows_several_folders();

    void start_scan_refuses_while_work_runs_data();
    void start_scan_refuses_while_work_runs();
    void start_scan_without_folders_warns_and_keeps_results();
    void cancel_scan_refuses_without_a_running_scan_data();
    void cancel_scan_refuses_without_a_running_scan();

    void delete_button_and_trash_availability_data();
    void delete_button_and_trash_availability();
    void buttons_follow_the_rules_after_table_changes();
    void selected_file_with_a_name_that_is_not_utf8();

    void scan_progress_texts();
    void scan_failure_is_logged_and_shown();
    void toolkit_dialogs_speak_german();
    void message_box_catcher_answers_with_the_default_button();
};

// Qt Test calls this before every test function and again before every data row. A window saves
// its settings while it is built, so without the clearing, folders, target mode or window size of
// one test would turn up in the next.
void TestMainWindow::init() {
    clear_store();
    // One test sets this global to false and does not set it back; the reset here keeps the later
    // tests independent of it.
    TRASH_AVAILABLE = true;
}

void TestMainWindow::frame_and_tabs() {
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Lichtsieb"));
    // Holds with an empty store. A stored size would win over this one, as the test of the first
    // start shows.
    QCOMPARE(window.size(), QSize(1600, 920));
    QCOMPARE(window.minimumSize(), QSize(900, 700));
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->count(), 3);
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->tabText(0), QStringLiteral("Einstellungen"));
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->tabText(1), QStringLiteral("Analyse"));
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->tabText(2), QStringLiteral("Hilfe"));
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->widget(0),
             test::child<QWidget>(window, "settings_tab"));
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->widget(1), test::child<QWidget>(window, "main_tab"));
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->widget(2), test::child<QWidget>(window, "help_tab"));
    // The first tab is the one shown at the start, so a test about the analysis tab's geometry has
    // to switch to that tab first.
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->currentWidget(),
             test::child<QWidget>(window, "settings_tab"));

    // The tabs are the sole item of the central layout; anything added beside them, such as a
    // banner, changes the count and fails here.
    QLayout* central = window.centralWidget()->layout();
    QVERIFY(central);
    QCOMPARE(central->count(), 1);
    QCOMPARE(central->itemAt(0)->widget(), test::child<QTabWidget>(window, "tabs"));
    QCOMPARE(central->contentsMargins(), QMargins(6, 6, 6, 6));
    QCOMPARE(central->spacing(), 8);

    // Construction committed the target mode: the whole set of keys is in the store.
    QCOMPARE(stored(QStringLiteral("settings_version")).toInt(), SETTINGS_VERSION);
    // The remaining checks pick single keys out of the saved set: with nothing stored beforehand,
    // the target is the trash and the similarity threshold is 6.
    QCOMPARE(stored(QStringLiteral("delete_action_mode")).toString(), QStringLiteral("trash"));
    QCOMPARE(stored(QStringLiteral("similarity_threshold")).toInt(), 6);
    // Only the presence of the key is asked for. The folder list is empty at this point, yet it is
    // stored, so an empty list can be told from settings that were never saved.
    QVERIFY(stored(QStringLiteral("scan_folders")).isValid());
}

void TestMainWindow::first_start_fits_the_screen_and_keeps_a_stored_size() {
    // Declared outside the block because it must outlive the first window. That window is closed
    // and destroyed before the second one is built, so the size can reach the second one through
    // the store alone.
    QSize first_size;
    {
        // Nothing stored: sized and placed for the screen it opens on, the preferred size where
        // that fits with the frame (the tests' desktop is 1920 × 1080).
        MainWindow window;
        const QRect available = window.screen()->availableGeometry();
        // Compares with the program's own computation for this screen, while the next line pins
        // the result: 1600 × 920 fits into 1920 × 1080, so the preferred size is not reduced.
        QCOMPARE(window.geometry(), first_start_geometry(available, window.minimumSize()));
        QCOMPARE(window.size(), QSize(1600, 920));
        QVERIFY(available.contains(window.geometry()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The new size differs from the preferred one and lies above the minimum of 900 × 700, so
        // finding it again in the second window can't be the default or a clamped value.
        window.resize(1000, 760);
        // The window system may apply a resize later, so the comparison is repeated until it holds
        // or times out. Reading the size too early could record the old one.
        QTRY_COMPARE(window.size(), QSize(1000, 760));
        first_size = window.size();
        window.close();
    }
    // What the user left it at is stored with the settings and wins over the screen's fit.
    MainWindow window;
    QCOMPARE(window.size(), first_size);
}

void TestMainWindow::every_member_widget_is_found_by_name_data() {
    QTest::addColumn<QString>("name");
    // These names are the contract between the window and the tests, which reach the widgets by
    // object name. The name doubles as the row's name, so a failure says at once which widget is
    // concerned.
    for (const char* name : {"tabs",
                             "settings_tab",
                             "main_tab",
                             "help_tab",
                             "analysis_vertical_splitter",
                             "scan_button",
                             "stop_scan_button",
                             "show_exact_button",
                             "show_similar_button",
                             "analysis_settings_hint",
                             "progress_label",
                             "progress_bar",
                             "phase_label",
                             "elapsed_label",
                             "mode_info_label",
                             "similar_warning_label",
                             "results_table",
                             "preview_label",
                             "info_label",
                             "open_file_button",
                             "open_folder_button",
                             "details_text",
                             "reset_selection_button",
                             "mark_recommended_button",
                             "move_kept_button",
                             "manage_quarantine_button",
                             "stop_delete_button",
                             "delete_selected_button",
                             "log_output",
                             "folder_list",
                             "add_folder_button",
                             "remove_folder_button",
                             "exclude_list",
                             "add_exclude_button",
                             "remove_exclude_button",
                             "protected_list",
                             "add_protected_button",
                             "remove_protected_button",
                             "settings_find_combo",
                             "settings_find_info_button",
                             "settings_find_mode_note",
                             "settings_similarity_container",
                             "settings_similarity_slider",
                             "settings_similarity_value_label",
                             "settings_action_info_button",
                             "settings_delete_mode_combo",
                             "settings_quarantine_label",
                             "settings_keep_target_label",
                             "settings_choose_quarantine_button",
                             "settings_open_quarantine_button",
                             "settings_clear_quarantine_button",
                             "settings_choose_keep_target_button",
                             "settings_open_keep_target_button",
                             "settings_clear_keep_target_button",
                             "settings_summary",
                             "apply_settings_button",
                             "reset_app_settings_button",
                             "settings_go_analysis_button",
                             "settings_splitter",
                             "help_text"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMainWindow::every_member_widget_is_found_by_name() {
    QFETCH(QString, name);
    MainWindow window;
    // The search goes through all levels below the window. Exactly one hit is asked for, because a
    // missing name and a name given twice would both make a lookup by name unreliable.
    const QList<QWidget*> found = window.findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
}

// Runs through four states of one window, and the order matters: as built, shown at its initial
// size, with the log unfolded, and finally at the minimum size. The later geometry checks count on
// the analysis tab being current and the log being open from the earlier steps.
void TestMainWindow::analysis_tab_layout() {
    MainWindow window;
    QSplitter* splitter = test::child<QSplitter>(window, "analysis_vertical_splitter");
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    QCOMPARE(splitter->handleWidth(), 14);
    QVERIFY(!splitter->childrenCollapsible());
    QCOMPARE(splitter->count(), 2);
    // The lower pane holds the log group; folded, as the window opens, the pane is hidden and its
    // toggle with the newest line stands in the scan control's group.
    QWidget* log_pane = splitter->widget(1);
    QCOMPARE(log_pane->objectName(), QStringLiteral("log_pane"));
    // isHidden asks for the widget's own hidden state and so works before the window is shown.
    // isVisible would be false for all widgets at this point and prove nothing.
    QVERIFY(log_pane->isHidden());
    auto* log_group = log_pane->findChild<QGroupBox*>(QStringLiteral("log_group"));
    QVERIFY(log_group);
    QVERIFY(group_titled(window, QStringLiteral("Analyse steuern"))
                ->isAncestorOf(test::child<QToolButton>(window, "log_toggle_button")));
    // Written while the pane is folded: the line must reach the label beside the toggle at once,
    // so the user sees the newest message without opening the log.
    window.append_log(QStringLiteral("Neueste Zeile"));
    QCOMPARE(test::child<QLabel>(window, "log_newest_line")->text(), QStringLiteral("Neueste Zeile"));
    QCOMPARE(log_group->title(), QStringLiteral("Protokoll"));
    QVERIFY(!log_group->property("compact").toBool());
    QVERIFY(log_group->isAncestorOf(test::child<QPlainTextEdit>(window, "log_output")));

    // Every group of the analysis content is compact; the log group is not.
    const QStringList compact_titles = {QStringLiteral("Analyse steuern"),
                                        QStringLiteral("Status"),
                                        QStringLiteral("Trefferliste und Vorschau"),
                                        QStringLiteral("Dateivorschau"),
                                        QStringLiteral("Dateidetails"),
                                        QStringLiteral("Auswahl"),
                                        QStringLiteral("Ausführen")};
    QStringList found_titles;
    // The search starts at the scrolled upper pane, so the log group in the lower pane is left
    // out.
    const auto groups = splitter->widget(0)->findChildren<QGroupBox*>();
    for (QGroupBox* group : groups) {
        QVERIFY2(group->property("compact").toBool(), qPrintable(group->title()));
        found_titles << group->title();
    }
    // Asks whether the seven titles are among those found. A further group may be added without
    // failing here, as long as it is compact, which the loop above checks for every group in the
    // pane.
    for (const QString& title : compact_titles)
        QVERIFY2(found_titles.contains(title), qPrintable(title));

    // The quarantine manager button, with the undo's beside it, stands at the right end of the tab
    // bar, on every tab, clear of the tabs; the cancel and processing buttons stand in "Ausführen".
    window.show();
    // Positions and sizes are dependable only once the window has been shown and laid out, so all
    // geometry checks come after this line.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* corner = test::child<QTabWidget>(window, "tabs")->cornerWidget(Qt::TopRightCorner);
    QVERIFY(corner);
    QCOMPARE(test::child<QPushButton>(window, "manage_quarantine_button")->parentWidget(), corner);
    QCOMPARE(test::child<QPushButton>(window, "undo_run_button")->parentWidget(), corner);
    // The corner widget belongs to the tab bar and not to a page, so both buttons have to stay
    // visible and clear of the tabs whichever page is current.
    for (QWidget* tab :
         {test::child<QWidget>(window, "settings_tab"), test::child<QWidget>(window, "main_tab"),
          test::child<QWidget>(window, "help_tab")}) {
        test::child<QTabWidget>(window, "tabs")->setCurrentWidget(tab);
        QCoreApplication::processEvents();
        for (const char* name : {"undo_run_button", "manage_quarantine_button"}) {
            QVERIFY(test::child<QPushButton>(window, name)->isVisible());
            // Button and tabs have different parents. Both rectangles are therefore mapped into
            // the window's coordinates before they are compared.
            const QRect button(
                test::child<QPushButton>(window, name)->mapTo(&window, QPoint(0, 0)),
                test::child<QPushButton>(window, name)->size());
            QVERIFY(window.rect().contains(button));
            // At the size hint or wider, the button has the room its text asks for.
            QVERIFY(button.width() >=
                    test::child<QPushButton>(window, name)->sizeHint().width());
            const QTabBar* bar = test::child<QTabWidget>(window, "tabs")->tabBar();
            // tabRect speaks in the tab bar's own coordinates, so its corner is mapped to the
            // window like the button's. The last tab is the one nearest to the corner, so checking
            // it covers the others.
            const QRect last_tab(bar->mapTo(&window, bar->tabRect(bar->count() - 1).topLeft()),
                                 bar->tabRect(bar->count() - 1).size());
            QVERIFY(last_tab.right() < button.left());
        }
    }
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    // The button's direct parent must be the group box itself; with a container in between, the
    // cast gives null and the check below stops the test.
    auto* execute =
        qobject_cast<QGroupBox*>(test::child<QPushButton>(window, "delete_selected_button")->parentWidget());
    QVERIFY(execute);
    QCOMPARE(execute->title(), QStringLiteral("Ausführen"));
    QCOMPARE(test::child<QPushButton>(window, "stop_delete_button")->parentWidget(), execute);
    // The cancel button shows while a run can be cancelled, left of the processing button.
    QVERIFY(test::child<QPushButton>(window, "stop_delete_button")->isHidden());
    // Shows the cancel button without a run, since enabling it here also makes it visible. It is
    // taken back a few lines below, so the later size checks see the normal state.
    test::analysis_page(window).set_stop_delete_enabled(true);
    test::settle_layouts();
    QVERIFY(test::child<QPushButton>(window, "stop_delete_button")->isVisible());
    // Both buttons have the same parent, as checked above, so their geometries can be compared
    // directly without mapping.
    QVERIFY(test::child<QPushButton>(window, "stop_delete_button")->geometry().right() <
            test::child<QPushButton>(window, "delete_selected_button")->geometry().left());
    test::analysis_page(window).set_stop_delete_enabled(false);
    QVERIFY(test::child<QPushButton>(window, "stop_delete_button")->isHidden());

    // Nothing of the analysis tab is squeezed below its minimum at the initial size.
    for (QPushButton* button : {test::child<QPushButton>(window, "scan_button"),
                                test::child<QPushButton>(window, "stop_scan_button"),
                                test::child<QPushButton>(window, "show_exact_button"),
                                test::child<QPushButton>(window, "show_similar_button")}) {
        QVERIFY(button->width() >= 170);
        QVERIFY(button->height() >= 36);
    }
    QVERIFY(test::child<PreviewLabel>(window, "preview_label")->width() >= 280);
    QVERIFY(test::child<PreviewLabel>(window, "preview_label")->height() >= 160);
    // The log opens folded, and a hidden widget has no useful height to measure. The pane stays
    // open for the rest of the test, which the checks at the minimum size rely on.
    test::child<QToolButton>(window, "log_toggle_button")->click();
    test::settle_layouts();
    QVERIFY(log_pane->isVisible());
    QVERIFY(test::child<QPlainTextEdit>(window, "log_output")->height() >= 72);
    QVERIFY(test::child<QPushButton>(window, "scan_button")->geometry().right() <
            test::child<QPushButton>(window, "stop_scan_button")->geometry().left());
    // At the initial size the tab never scrolls sideways: the status group's right end and the
    // processing button are in view as they stand.
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("analysis_scroll_area"));
    QVERIFY(scroll);
    QCOMPARE(splitter->widget(0), scroll);
    QVERIFY(scroll->widget()->isAncestorOf(test::child<QTableView>(window, "results_table")));
    QCoreApplication::processEvents();
    // Gives a widget's rectangle as seen through the viewport, scrolling included: a negative left
    // edge, or a right edge at or past the viewport's width, means that part of it is cut off.
    const auto shown_in_viewport = [scroll](QWidget* widget) {
        return QRect(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    };
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // At value 0 the content is not shifted, so the positions measured below are those a user sees
    // when the tab opens.
    QCOMPARE(scroll->horizontalScrollBar()->value(), 0);
    for (QWidget* widget : QList<QWidget*>{test::child<QLabel>(window, "elapsed_label"),
                                           test::child<QProgressBar>(window, "progress_bar"),
                                           test::child<QPushButton>(window, "delete_selected_button")}) {
        const QRect shown = shown_in_viewport(widget);
        QVERIFY2(shown.left() >= 0 && shown.right() < scroll->viewport()->width(),
                 qPrintable(widget->objectName()));
    }
    // The log pane lies outside the scrolled content: its whole height is in the tab.
    QVERIFY(!scroll->isAncestorOf(test::child<QPlainTextEdit>(window, "log_output")));
    const QRect log_shown(test::child<QPlainTextEdit>(window, "log_output")
                              ->mapTo(test::child<QWidget>(window, "main_tab"), QPoint(0, 0)),
                          test::child<QPlainTextEdit>(window, "log_output")->size());
    // Checked against the tab and not against the scroll area, because the log pane lies beside
    // the scrolled content and can't be scrolled into view.
    QVERIFY(test::child<QWidget>(window, "main_tab")->rect().contains(log_shown));

    // At the window's minimum size nothing is pressed into its neighbour either (the tab scrolls
    // down).
    window.resize(window.minimumSize());
    QTRY_COMPARE(window.size(), window.minimumSize());
    // Resizing the window does not yet place its children; the layouts have to finish before sizes
    // are read again.
    test::settle_layouts();
    const QList<QPushButton*> row = {test::child<QPushButton>(window, "scan_button"),
                                     test::child<QPushButton>(window, "stop_scan_button"),
                                     test::child<QPushButton>(window, "show_exact_button"),
                                     test::child<QPushButton>(window, "show_similar_button")};
    // The first button has no left neighbour, hence the test of the index. From the second on,
    // each must begin to the right of where the one before it ends, so squeezed buttons may not
    // overlap.
    for (qsizetype i = 0; i < row.size(); ++i) {
        QVERIFY(row[i]->width() >= 170);
        if (i > 0)
            QVERIFY(row[i - 1]->geometry().right() < row[i]->geometry().left());
    }
    QVERIFY(test::child<PreviewLabel>(window, "preview_label")->width() >= 280);
    QVERIFY(test::child<PreviewLabel>(window, "preview_label")->height() >= 160);
    QVERIFY(test::child<QPushButton>(window, "open_file_button")->geometry().top() >
            test::child<PreviewLabel>(window, "preview_label")->geometry().bottom());
    // The log pane stays in view there too: only the content above it scrolls.
    QVERIFY(test::child<QWidget>(window, "main_tab")
                ->rect()
                .contains(QRect(test::child<QPlainTextEdit>(window, "log_output")
                                    ->mapTo(test::child<QWidget>(window, "main_tab"), QPoint(0, 0)),
                                test::child<QPlainTextEdit>(window, "log_output")->size())));
    QVERIFY(test::child<QPlainTextEdit>(window, "log_output")->height() >= 72);
    // Here the button is measured against its minimum size hint, while the corner buttons above
    // were held to their preferred one: in the smallest window it may shrink, but not below what
    // it needs.
    QVERIFY(test::child<QPushButton>(window, "delete_selected_button")->width() >=
            test::child<QPushButton>(window, "delete_selected_button")->minimumSizeHint().width());
}

// One row for each titled group, with the values its layout is built with. They decide how much
// height is left for the table, so a change here moves the whole tab.
void TestMainWindow::analysis_groups_margins_spacing_stretch_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("spacing"); // -1: left to the style
    QTest::addColumn<int>("stretch"); // -1: the group is a splitter pane
    QTest::addColumn<bool>("compact");
    // Above and below the table the groups keep to their titles and rows: the height goes to the table.
    QTest::newRow("control") << QStringLiteral("Analyse steuern") << QMargins(12, 4, 12, 4) << 4 << 1
                             << true;
    QTest::newRow("status") << QStringLiteral("Status") << QMargins(12, 4, 12, 4) << 4 << 2 << true;
    QTest::newRow("results") << QStringLiteral("Trefferliste und Vorschau") << QMargins(10, 2, 10, 6) << -1
                             << 1 << true;
    QTest::newRow("preview") << QStringLiteral("Dateivorschau") << QMargins(10, 20, 10, 10) << 8 << 2 << true;
    QTest::newRow("details") << QStringLiteral("Dateidetails") << QMargins(10, 20, 10, 10) << -1 << 1 << true;
    QTest::newRow("selection") << QStringLiteral("Auswahl") << QMargins(12, 4, 12, 4) << 8 << 3 << true;
    QTest::newRow("execute") << QStringLiteral("Ausführen") << QMargins(12, 4, 12, 4) << 8 << 2 << true;
    // The log group is the whole of its folding pane.
    QTest::newRow("log") << QStringLiteral("Protokoll") << QMargins(10, 20, 10, 10) << -1 << 0 << false;
}

void TestMainWindow::analysis_groups_margins_spacing_stretch() {
    QFETCH(QString, title);
    QFETCH(QMargins, margins);
    QFETCH(int, spacing);
    QFETCH(int, stretch);
    QFETCH(bool, compact);
    MainWindow window;
    QGroupBox* group = group_titled(window, title);
    QVERIFY(group);
    QVERIFY(group->layout());
    QCOMPARE(group->layout()->contentsMargins(), margins);
    // A row with -1 skips the check, since the spacing then comes from the style and may differ
    // between platforms.
    if (spacing >= 0)
        QCOMPARE(group->layout()->spacing(), spacing);
    // stretch_of gives -1 when no box layout holds the group. The 0 expected for the log therefore
    // also says that it lies in a box layout of its pane and is not a splitter pane itself.
    QCOMPARE(stretch_of(group), stretch);
    QCOMPARE(group->property("compact").toBool(), compact);
}

void TestMainWindow::analysis_tab_frame_layouts() {
    MainWindow window;
    QLayout* tab_layout = test::child<QWidget>(window, "main_tab")->layout();
    QCOMPARE(tab_layout->contentsMargins(), QMargins(2, 2, 2, 2));
    QCOMPARE(tab_layout->spacing(), 8);

    QSplitter* vertical = test::child<QSplitter>(window, "analysis_vertical_splitter");
    // QSplitter keeps a pane's stretch factor in the pane's size policy, so it is read from there.
    // With 6 to 1, the content gets most of the extra height when the window grows.
    QCOMPARE(vertical->widget(0)->sizePolicy().verticalStretch(), 6);
    QCOMPARE(vertical->widget(1)->sizePolicy().verticalStretch(), 1);
    auto* content_scroll = qobject_cast<QScrollArea*>(vertical->widget(0));
    QVERIFY(content_scroll);
    QLayout* content = content_scroll->widget()->layout();
    QCOMPARE(content->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(content->spacing(), 8);

    // Top row: spacing 10, aligned to the top, both groups top-aligned in it.
    QGroupBox* control = group_titled(window, QStringLiteral("Analyse steuern"));
    QGroupBox* status = group_titled(window, QStringLiteral("Status"));
    // The row is found through one of its groups, as it has no name of its own. The index is kept
    // because the alignment is a property of the item within the row.
    const auto [top_row, control_index] = holding_box(content, control);
    QVERIFY(top_row);
    QCOMPARE(top_row->direction(), QBoxLayout::LeftToRight);
    QCOMPARE(top_row->spacing(), 10);
    // Alignment is set at two levels, for the row within the content and for each group within the
    // row. If one were missing, a group could be stretched to the height of its taller neighbour
    // or the row float in spare space.
    QVERIFY(top_row->alignment() & Qt::AlignTop);
    QVERIFY(top_row->itemAt(control_index)->alignment() & Qt::AlignTop);
    const auto [status_row, status_index] = holding_box(content, status);
    QCOMPARE(status_row, top_row);
    QVERIFY(top_row->itemAt(status_index)->alignment() & Qt::AlignTop);

    // The scan row: spacing 8, a gap of 10 between the cancel button and the focus buttons.
    const auto [scan_row, scan_index] =
        holding_box(control->layout(), test::child<QPushButton>(window, "scan_button"));
    QVERIFY(scan_row);
    QCOMPARE(scan_row->spacing(), 8);
    // The offsets 1 to 3 count layout items from the scan button, and a spacer is an item too.
    // Putting anything in between shifts them all, and spacerItem() would then give null for a
    // widget.
    QCOMPARE(scan_row->itemAt(scan_index + 1)->widget(),
             test::child<QPushButton>(window, "stop_scan_button"));
    QCOMPARE(scan_row->itemAt(scan_index + 2)->spacerItem()->sizeHint().width(), 10);
    QCOMPARE(scan_row->itemAt(scan_index + 3)->widget(),
             test::child<QPushButton>(window, "show_exact_button"));

    // The action row: no margins, spacing 10, no stretch of its own.
    QGroupBox* selection = group_titled(window, QStringLiteral("Auswahl"));
    const auto [action_row, selection_index] = holding_box(content, selection);
    QVERIFY(action_row);
    QCOMPARE(action_row->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(action_row->spacing(), 10);
    // A layout nested in another is itself an item there, so its position can be looked up like
    // that of a widget. The stretch belongs to the outer layout and is read by that index.
    const int action_row_index = content->indexOf(action_row);
    QVERIFY(action_row_index >= 0);
    // With a stretch of 0 the action row takes the height it needs and leaves spare height to the
    // items that do stretch.
    QCOMPARE(qobject_cast<QBoxLayout*>(content)->stretch(action_row_index), 0);
    // A structured binding has to name both values; the index is not needed here, and this keeps
    // the compiler from warning about it.
    Q_UNUSED(selection_index);

    // Results and the side panel: splitter 6 to 2; the panel stacks its groups 10 apart.
    QSplitter* results = test::child<QSplitter>(window, "results_splitter");
    QCOMPARE(results->orientation(), Qt::Horizontal);
    QCOMPARE(results->widget(0), test::child<QTableView>(window, "results_table"));
    // As with the vertical splitter, the factors sit in the size policies: 6 to 2 gives the table
    // three quarters of the extra width.
    QCOMPARE(results->widget(0)->sizePolicy().horizontalStretch(), 6);
    QCOMPARE(results->widget(1)->sizePolicy().horizontalStretch(), 2);
    QCOMPARE(results->widget(1)->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(results->widget(1)->layout()->spacing(), 10);
    // Within its own layout the preview stretches, so spare height in the group goes to the
    // picture and not to the buttons below it.
    QCOMPARE(stretch_of(test::child<PreviewLabel>(window, "preview_label")), 1);
    const auto [open_row, open_index] =
        holding_box(test::child<QPushButton>(window, "open_file_button")->parentWidget()->layout(),
                    test::child<QPushButton>(window, "open_file_button"));
    QVERIFY(open_row);
    QCOMPARE(open_row->spacing(), 8);
    QCOMPARE(open_row->itemAt(open_index + 1)->widget(),
             test::child<QPushButton>(window, "open_folder_button"));
}

// The style strings are compared character by character, so even a changed space fails. Colours
// and paddings altered in the window have to be altered here as well.
void TestMainWindow::styled_labels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("style");
    QTest::newRow("hint") << QStringLiteral("analysis_settings_hint")
                          << QStringLiteral("color: #516475; font-size: 12px; padding: 2px 0 0 0;");
    QTest::newRow("progress") << QStringLiteral("progress_label")
                              << QStringLiteral("font-weight: 600; color: #18324A;");
    QTest::newRow("phase") << QStringLiteral("phase_label") << QStringLiteral("color: #334155;");
    QTest::newRow("clock") << QStringLiteral("elapsed_label") << QStringLiteral("color: #334155;");
    QTest::newRow("mode") << QStringLiteral("mode_info_label")
                          << QStringLiteral("font-weight: 600; color: #334155;");
    QTest::newRow("warning")
        << QStringLiteral("similar_warning_label")
        << QStringLiteral("color: #92400e; background: #fffbeb; border: 1px solid #fcd34d; padding: 8px;");
    QTest::newRow("preview") << QStringLiteral("preview_label")
                             << QStringLiteral(
                                    "border: 1px solid #D7E0E9; background: #FCFDFE; padding: 12px; "
                                    "border-radius: 12px;");
    QTest::newRow("info") << QStringLiteral("info_label")
                          << QStringLiteral("font-weight: 700; color: #1D3A50; padding: 4px 2px;");
    QTest::newRow("details") << QStringLiteral("details_text")
                             << QStringLiteral(
                                    "background: #FCFDFE; border: 1px solid #D7E0E9; border-radius: "
                                    "10px; padding: 6px; font-size: 13px;");
}

void TestMainWindow::styled_labels() {
    QFETCH(QString, name);
    QFETCH(QString, style);
    MainWindow window;
    QWidget* widget = window.findChild<QWidget*>(name);
    QVERIFY(widget);
    // styleSheet() returns what was set on this very widget. Styles that reach it from a parent or
    // from the application are not part of the string.
    QCOMPARE(widget->styleSheet(), style);
    // The hint line never wraps, so it stays one line under the scan buttons.
    if (auto* label = qobject_cast<QLabel*>(widget); label && name == QLatin1String("analysis_settings_hint"))
        QVERIFY(!label->wordWrap());
}

void TestMainWindow::initial_texts_and_looks() {
    MainWindow window;
    QCOMPARE(test::child<QPushButton>(window, "scan_button")->text(), QStringLiteral("Scan starten"));
    QCOMPARE(test::child<QPushButton>(window, "stop_scan_button")->text(), QStringLiteral("Scan abbrechen"));
    QCOMPARE(test::child<QPushButton>(window, "show_exact_button")->text(),
             QStringLiteral("Exakte Dubletten"));
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Ähnliche Bilder"));
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(), QStringLiteral("Bereit"));
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->minimum(), 0);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->maximum(), 100);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 0);
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(), QStringLiteral("Phase: Bereit"));
    QCOMPARE(test::child<QLabel>(window, "elapsed_label")->text(), QStringLiteral("Dauer: 00:00"));
    QCOMPARE(test::child<QLabel>(window, "mode_info_label")->text(),
             QStringLiteral("Noch keine Analyse durchgeführt"));
    QVERIFY(test::child<QLabel>(window, "similar_warning_label")->isHidden());
    QVERIFY(test::child<QLabel>(window, "similar_warning_label")->wordWrap());
    QCOMPARE(test::child<PreviewLabel>(window, "preview_label")->text(),
             QStringLiteral("Keine Datei ausgewählt"));
    QCOMPARE(test::child<PreviewLabel>(window, "preview_label")->alignment(), Qt::AlignCenter);
    QVERIFY(test::child<QTextEdit>(window, "details_text")->isReadOnly());
    QVERIFY(test::child<QPlainTextEdit>(window, "log_output")->isReadOnly());
    // The limit is enforced by the text widget, which drops blocks from the top; the test of the
    // 5000 lines shows the effect.
    QCOMPARE(test::child<QPlainTextEdit>(window, "log_output")->maximumBlockCount(), 5000);
    // Eleven columns are numbered 0 to 10, so the two headers checked next are the first and the
    // last. A column put in between changes the count and moves the last header.
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->columnCount(), 11);
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Löschen?"));
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->headerData(10, Qt::Horizontal).toString(),
             QStringLiteral("Begründung"));
    QCOMPARE(test::child<QPushButton>(window, "delete_selected_button")->text(),
             QStringLiteral("Markierte Dateien in Papierkorb verschieben"));
    QCOMPARE(test::child<QPushButton>(window, "manage_quarantine_button")->text(),
             QStringLiteral("Quarantäne-Manager"));
    QCOMPARE(window.current_phase(), QStringLiteral("Bereit"));
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::exact);
    // These values come from a window built on an empty store and are what a user gets at the
    // first start.
    QCOMPARE(test::preparation(window).similarity_threshold, 6);
    QCOMPARE(test::processing(window).batch_size(), 250);
    QCOMPARE(test::analysis_page(window).render_batch_size(), 100);

    // The look is chosen by dynamic properties, which the style can match on, so the property is
    // tested and not a colour.
    for (QPushButton* button : {test::child<QPushButton>(window, "add_folder_button"),
                                test::child<QPushButton>(window, "scan_button"),
                                test::child<QPushButton>(window, "delete_selected_button")})
        QVERIFY2(button->property("accent").toBool(), qPrintable(button->objectName()));
    for (QPushButton* button : {test::child<QPushButton>(window, "stop_scan_button"),
                                test::child<QPushButton>(window, "stop_delete_button")})
        QVERIFY2(button->property("warn").toBool(), qPrintable(button->objectName()));
    // The counter-check: a property that was never set gives an invalid value, which reads as
    // false, so ordinary buttons need no entry.
    QVERIFY(!test::child<QPushButton>(window, "remove_folder_button")->property("accent").toBool());

    // Idle window without results: only starting and the folder buttons are available.
    QVERIFY(test::child<QPushButton>(window, "scan_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "stop_scan_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "stop_delete_button")->isEnabled());
    // With no rows in the table, the buttons that act on results have to stay off, although the
    // trash is available here.
    QVERIFY(!test::child<QPushButton>(window, "delete_selected_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "open_file_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "manage_quarantine_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "show_exact_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "show_similar_button")->isEnabled());
}

void TestMainWindow::settings_tab_folder_groups() {
    MainWindow window;
    // Bundles what differs between the three folder groups, so that one loop can check them by the
    // same rules. The pointers belong to the window, which has to live as long as the list.
    struct Expected {
        QListWidget* list;
        QString title;
        QString hint;
        QString tool_tip;
        QPushButton* add;
        QString add_text;
        QPushButton* remove;
    };
    const QList<Expected> groups = {
        {test::child<QListWidget>(window, "folder_list"),
         QStringLiteral("3. In welchem Ordner soll gesucht werden?"),
         QStringLiteral("Ein oder mehrere Startordner für die Analyse."),
         QStringLiteral("Ordner, die gescannt werden."),
         test::child<QPushButton>(window, "add_folder_button"), QStringLiteral("Ordner wählen"),
         test::child<QPushButton>(window, "remove_folder_button")},
        {test::child<QListWidget>(window, "exclude_list"),
         QStringLiteral("4. Gibt es Ordner, die ausgeschlossen werden sollen?"),
         QStringLiteral("Diese Ordner und ihre Unterordner werden beim Scan übersprungen."),
         QStringLiteral("Diese Ordner und ihre Unterordner werden übersprungen."),
         test::child<QPushButton>(window, "add_exclude_button"), QStringLiteral("Hinzufügen"),
         test::child<QPushButton>(window, "remove_exclude_button")},
        {test::child<QListWidget>(window, "protected_list"),
         QStringLiteral("5. Welche Ordner sind geschützt?"),
         QStringLiteral(
             "Dateien in diesen Ordnern werden mitgescannt, aber immer behalten und nie zum Löschen "
             "markiert."),
         QStringLiteral("Dateien in diesen Ordnern werden immer behalten und nie zum Löschen markiert."),
         test::child<QPushButton>(window, "add_protected_button"), QStringLiteral("Hinzufügen"),
         test::child<QPushButton>(window, "remove_protected_button")},
    };
    for (const Expected& e : groups) {
        // The list must be a direct child of its group box, because all further checks start from
        // this group. A wrapper widget in between would make the cast give null.
        auto* group = qobject_cast<QGroupBox*>(e.list->parentWidget());
        QVERIFY(group);
        QVERIFY(test::child<QWidget>(window, "settings_tab")->isAncestorOf(group));
        QCOMPARE(group->title(), e.title);
        QVERIFY(group->property("compact").toBool());
        QCOMPARE(group->layout()->contentsMargins(), QMargins(12, 22, 12, 12));
        QCOMPARE(group->layout()->spacing(), 8);
        const auto labels = group->findChildren<QLabel*>();
        // Exactly one label is asked for, and the search covers all levels of the group. A second
        // label, such as an extra note, fails here before the hint is compared with the wrong one.
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->text(), e.hint);
        QVERIFY(labels.first()->wordWrap());
        QCOMPARE(e.list->toolTip(), e.tool_tip);
        QCOMPARE(e.list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(e.list->textElideMode(), Qt::ElideMiddle);
        // The height is bounded at both ends: an empty list keeps its place at 150, and a long one
        // stops growing at 220 and scrolls.
        QCOMPARE(e.list->minimumHeight(), 150);
        QCOMPARE(e.list->maximumHeight(), 220);
        QCOMPARE(e.add->text(), e.add_text);
        QCOMPARE(e.remove->text(), QStringLiteral("Entfernen"));
        QCOMPARE(e.add->minimumHeight(), 34);
        QCOMPARE(e.remove->minimumHeight(), 34);
        QCOMPARE(e.add->parentWidget(), group);
    }
}

void TestMainWindow::analysis_tab_shares_the_page_background() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Takes a picture of the whole window and reads one pixel. The point is given relative to a
    // widget but may lie outside it, since mapTo merely adds the offsets; this is how the gaps
    // next to a group are reached.
    const auto colour_at = [&window](QWidget* widget, QPoint point) {
        test::settle_layouts();
        return window.grab().toImage().pixelColor(widget->mapTo(&window, point));
    };
    // The gap between the two folder groups of the settings tab shows the bare tab page.
    auto* folder_group = test::child<QListWidget>(window, "folder_list")->parentWidget();
    // Six pixels past the right edge and halfway down the group, the point falls into the gap
    // beside it.
    const QColor page =
        colour_at(folder_group, QPoint(folder_group->width() + 6, folder_group->height() / 2));

    // The gaps between the Analysis tab's groups show the same page, not a scroll area of its own.
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    // From the table the way leads up through the splitter to the group box. The cast below makes
    // sure that these two steps still end at the group, or the pixel would be taken somewhere
    // else.
    auto* results_group = test::child<QTableView>(window, "results_table")->parentWidget()->parentWidget();
    QVERIFY(qobject_cast<QGroupBox*>(results_group));
    // The tab's layout runs once it is shown; the gap is measured where that run put the group.
    test::settle_layouts();
    // The content's spacing is 8, so 4 pixels below the group is the middle of the gap. The point
    // is worked out before the lambda settles the layouts, so the group must already have its
    // final height here.
    const QColor gap =
        colour_at(results_group, QPoint(results_group->width() / 2, results_group->height() + 4));
    // Compared as red, green and blue in hexadecimal; the names make a failure readable, and
    // transparency plays no part.
    QCOMPARE(gap.name(), page.name());
}

void TestMainWindow::log_keeps_the_newest_5000_lines() {
    MainWindow window;
    // Empties what the window may have logged while it was built, so that the counting starts from
    // nothing.
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    for (int i = 1; i <= 5003; ++i)
        window.append_log(QStringLiteral("Zeile %1").arg(i));
    QTextDocument* doc = test::child<QPlainTextEdit>(window, "log_output")->document();
    QCOMPARE(doc->blockCount(), 5000);
    QCOMPARE(doc->firstBlock().text(), QStringLiteral("Zeile 4"));
    QCOMPARE(doc->lastBlock().text(), QStringLiteral("Zeile 5003"));
}

void TestMainWindow::log_splits_multi_line_text_into_lines() {
    MainWindow window;
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    window.append_log(QStringLiteral("erste"));
    // One call with three lines. Together with the line before it this must make 4 blocks and not
    // 2, because the limit of the log counts blocks.
    window.append_log(QStringLiteral("Traceback:\n  Zeile 1\n  Zeile 2"));
    QTextDocument* doc = test::child<QPlainTextEdit>(window, "log_output")->document();
    QCOMPARE(doc->blockCount(), 4);
    QCOMPARE(doc->findBlockByNumber(0).text(), QStringLiteral("erste"));
    QCOMPARE(doc->findBlockByNumber(1).text(), QStringLiteral("Traceback:"));
    // The indentation of a line is kept, so a trace stays readable in the log.
    QCOMPARE(doc->findBlockByNumber(3).text(), QStringLiteral("  Zeile 2"));
}

void TestMainWindow::log_follows_its_newest_line_data() {
    QTest::addColumn<bool>("first_lines_on_settings_tab");
    QTest::addColumn<int>("lines_beyond_view"); // lines before the switch, past what the panel shows
    QTest::addColumn<bool>("user_scrolls_up");
    // As at every start: the folders are chosen and logged before the analysis tab is opened.
    QTest::newRow("a few lines while the settings tab is shown") << true << 2 << false;
    QTest::newRow("many lines while the settings tab is shown") << true << 40 << false;
    QTest::newRow("all lines on the analysis tab") << false << 40 << false;
    QTest::newRow("user reads older lines") << false << 40 << true;
}

void TestMainWindow::log_follows_its_newest_line() {
    QFETCH(bool, first_lines_on_settings_tab);
    QFETCH(int, lines_beyond_view);
    QFETCH(bool, user_scrolls_up);
    MainWindow window;
    window.show();
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Estimates how many whole lines the view holds, rounded down. With a view 200 high and a line
    // spacing of 16 that is 12, and a row with 2 lines beyond the view then writes 14.
    const int lines_in_view = test::child<QPlainTextEdit>(window, "log_output")->viewport()->height() /
                              test::child<QPlainTextEdit>(window, "log_output")->fontMetrics().lineSpacing();
    test::child<QTabWidget>(window, "tabs")
        ->setCurrentWidget(first_lines_on_settings_tab ? test::child<QWidget>(window, "settings_tab")
                                                       : test::child<QWidget>(window, "main_tab"));
    // Lines logged up to here would add to the count, so the log starts empty on the tab the row
    // asks for.
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    for (int i = 1; i <= lines_in_view + lines_beyond_view; ++i)
        window.append_log(QStringLiteral("Zeile %1").arg(i));
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    QCoreApplication::processEvents();
    QScrollBar* bar = test::child<QPlainTextEdit>(window, "log_output")->verticalScrollBar();
    // Makes sure there is something to scroll. With a maximum of 0 the next comparison would hold
    // without the log following anything.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // Stands for a user who scrolls to the top to read. From then on, new lines must not pull the
    // view down again.
    if (user_scrolls_up)
        bar->setValue(0);
    // Thirty more lines move the maximum. A view that follows has to move with it, while one
    // scrolled up stays at 0.
    for (int i = 1; i <= 30; ++i)
        window.append_log(QStringLiteral("neue Zeile %1").arg(i));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), user_scrolls_up ? 0 : bar->maximum());
}

void TestMainWindow::page_scrolls_to_the_focus_only_for_the_keyboard_data() {
    QTest::addColumn<bool>("tab_key");
    // A clicked button that disables itself hands the focus on; the page must not jump to its heir.
    QTest::newRow("focused button disabled") << false;
    QTest::newRow("Tab key") << true;
}

void TestMainWindow::page_scrolls_to_the_focus_only_for_the_keyboard() {
    QFETCH(bool, tab_key);
    MainWindow window;
    // At the smallest size the content is taller than its view, which puts the processing button
    // out of sight; the check of the scroll bar's maximum confirms that there is room to scroll.
    window.resize(window.minimumSize());
    window.show();
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* area = window.findChild<QScrollArea*>(QStringLiteral("analysis_scroll_area"));
    QVERIFY(area);
    QScrollBar* bar = area->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // The focus goes on to the processing button, below the fold of the scrolled content (the log
    // pane after it stands outside the scrolled content, always in view).
    test::analysis_page(window).set_stop_delete_enabled(true);
    test::child<QPushButton>(window, "delete_selected_button")->setEnabled(true);
    test::settle_layouts();
    test::child<QPushButton>(window, "stop_delete_button")->setFocus();
    // Giving the focus may itself move the page, so the view is put back to the top before the
    // actual step. Otherwise a later position could not be ascribed to that step.
    bar->setValue(0);
    // A widget counts as in view if any part of it shows; it need not be visible in full.
    const auto in_view = [area](QWidget* widget) {
        return area->viewport()->rect().intersects(
            QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()));
    };
    // The starting point both rows need: if the button were in view already, neither the jump nor
    // its absence could be seen.
    QVERIFY(!in_view(test::child<QPushButton>(window, "delete_selected_button")));
    // The two ways to the same new focus: the Tab key, or the focused button being switched off,
    // upon which Qt passes the focus on along the tab order. Only the first may scroll the page.
    if (tab_key)
        QTest::keyClick(test::child<QPushButton>(window, "stop_delete_button"), Qt::Key_Tab);
    else
        test::analysis_page(window).set_stop_delete_enabled(false);
    // Without an active window, as can happen on a test desktop, the application reports no focus
    // widget. The window still knows which of its children would have it, so that is asked
    // instead.
    QWidget* heir = QApplication::focusWidget() ? QApplication::focusWidget() : window.focusWidget();
    QCOMPARE(heir, test::child<QPushButton>(window, "delete_selected_button"));
    if (tab_key)
        QVERIFY(in_view(heir));
    else
        QCOMPARE(bar->value(), 0);
}

// The rows stand at the edges of the format: 59.4 s still shows 59, 3599.9 s shows 59:59, so
// fractions are cut and not rounded up, and at 3600 s the hours appear as a third field.
void TestMainWindow::clock_data() {
    QTest::addColumn<double>("after");
    QTest::addColumn<QString>("expected");
    QTest::newRow("59 s") << 59.4 << QStringLiteral("Dauer: 00:59");
    QTest::newRow("59:59") << 3599.9 << QStringLiteral("Dauer: 59:59");
    QTest::newRow("1:00:00") << 3600.0 << QStringLiteral("Dauer: 01:00:00");
}

void TestMainWindow::clock() {
    QFETCH(double, after);
    QFETCH(QString, expected);
    // Declared before the window, because the clock handed over below keeps a reference to it; it
    // is destroyed after the window and so stays valid while the window can still ask for the
    // time.
    double now = 5000.0;
    MainWindow window;
    window.set_monotonic_clock([&now] { return now; });
    // The second argument restarts the clock, so the duration counts from 5000 and not from 0, and
    // the label goes back to 00:00 at once.
    window.set_phase(QStringLiteral("Scan läuft"), true);
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(), QStringLiteral("Phase: Scan läuft"));
    QCOMPARE(window.current_phase(), QStringLiteral("Scan läuft"));
    QCOMPARE(test::child<QLabel>(window, "elapsed_label")->text(), QStringLiteral("Dauer: 00:00"));
    now += after;
    // Called by hand, so the test need not wait for the timer's next tick.
    window.refresh_elapsed_label();
    QCOMPARE(test::child<QLabel>(window, "elapsed_label")->text(), expected);
}

void TestMainWindow::clock_keeps_counting_after_a_phase_without_restart() {
    double now = 100.0;
    MainWindow window;
    window.set_monotonic_clock([&now] { return now; });
    window.set_phase(QStringLiteral("Scan läuft"), true);
    now += 75;
    // Without the second argument the phase changes its name while the start time stays: 75
    // seconds read as 01:15, and 10 more as 01:25. The end of a scan therefore still shows how
    // long it took.
    window.set_phase(QStringLiteral("Scan abgeschlossen"));
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(), QStringLiteral("Phase: Scan abgeschlossen"));
    QCOMPARE(test::child<QLabel>(window, "elapsed_label")->text(), QStringLiteral("Dauer: 01:15"));
    now += 10;
    window.refresh_elapsed_label();
    QCOMPARE(test::child<QLabel>(window, "elapsed_label")->text(), QStringLiteral("Dauer: 01:25"));
    // Asking for a restart sets the duration back, even though the clock itself has moved on by 85
    // seconds.
    window.set_phase(QStringLiteral("Scan läuft"), true);
    QCOMPARE(test::child<QLabel>(window, "elapsed_label")->text(), QStringLiteral("Dauer: 00:00"));
}

void TestMainWindow::status_timer_runs_every_second() {
    MainWindow window;
    QVERIFY(test::child<QTimer>(window, "status_timer"));
    QCOMPARE(test::child<QTimer>(window, "status_timer")->parent(), &window);
    QVERIFY(test::child<QTimer>(window, "status_timer")->isActive());
    QCOMPARE(test::child<QTimer>(window, "status_timer")->interval(), 1000);
    // The timer drives the label: let one tick arrive with the clock moved on by an hour.
    double now = 0.0;
    window.set_monotonic_clock([&now] { return now; });
    // Restarts the count on the new clock at 0. Without this, the start time would still come from
    // the clock in use before.
    window.set_phase(QStringLiteral("Bereit"), true);
    // 3661 seconds are 1 hour, 1 minute and 1 second, so each of the three fields has to show its
    // own 1.
    now = 3661.0;
    QSignalSpy tick(test::child<QTimer>(window, "status_timer"), &QTimer::timeout);
    // The time for waiting is three times the interval, which leaves room on a slow machine. The
    // label is not refreshed by hand here, so the tick alone must have changed it.
    QVERIFY(tick.wait(3000));
    QCOMPARE(test::child<QLabel>(window, "elapsed_label")->text(), QStringLiteral("Dauer: 01:01:01"));
}

// Each row gives the folders already listed, those chosen now, and the list and log expected
// afterwards. A log line appears per chosen folder, and the closing count line from two new
// folders on.
void TestMainWindow::add_folders_data() {
    const QString cwd = current_working_directory();
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("expected_items");
    QTest::addColumn<QStringList>("expected_log");

    QTest::newRow("one new folder logs only its line")
        << QStringList() << QStringList{QStringLiteral("/fotos/2020")}
        << QStringList{QStringLiteral("/fotos/2020")}
        << QStringList{QStringLiteral("Ordner hinzugefügt: /fotos/2020")};
    QTest::newRow("three new folders and the count")
        << QStringList() << QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}
        << QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}
        << QStringList{QStringLiteral("Ordner hinzugefügt: /a"), QStringLiteral("Ordner hinzugefügt: /b"),
                       QStringLiteral("Ordner hinzugefügt: /c"),
                       QStringLiteral("3 Ordner wurden zur Scanliste hinzugefügt.")};
    // Paths are brought into one form before they are compared, so a dot, a trailing slash or a
    // detour through a parent folder makes no new entry. The log names the form in the list and
    // not the one chosen.
    QTest::newRow("same folder in another form is present")
        << QStringList{QStringLiteral("/fotos/2020")}
        << QStringList{QStringLiteral("/fotos/./2020/"), QStringLiteral("/fotos/x/../2020")}
        << QStringList{QStringLiteral("/fotos/2020")}
        << QStringList{QStringLiteral("Ordner bereits vorhanden: /fotos/2020"),
                       QStringLiteral("Ordner bereits vorhanden: /fotos/2020")};
    QTest::newRow("one new beside a present one: no count line")
        << QStringList{QStringLiteral("/a")} << QStringList{QStringLiteral("/a"), QStringLiteral("/b")}
        << QStringList{QStringLiteral("/a"), QStringLiteral("/b")}
        << QStringList{QStringLiteral("Ordner bereits vorhanden: /a"),
                       QStringLiteral("Ordner hinzugefügt: /b")};
    // The check for duplicates has to see folders added earlier in the same call, and not just
    // those listed before it.
    QTest::newRow("the same new folder twice in one choice")
        << QStringList() << QStringList{QStringLiteral("/a"), QStringLiteral("/a/")}
        << QStringList{QStringLiteral("/a")}
        << QStringList{QStringLiteral("Ordner hinzugefügt: /a"),
                       QStringLiteral("Ordner bereits vorhanden: /a")};
    QTest::newRow("letter case makes another folder")
        << QStringList{QStringLiteral("/Fotos")} << QStringList{QStringLiteral("/fotos")}
        << QStringList{QStringLiteral("/Fotos"), QStringLiteral("/fotos")}
        << QStringList{QStringLiteral("Ordner hinzugefügt: /fotos")};
    // The expected path is built from the working directory at run time, because it depends on
    // where the test is started.
    QTest::newRow("relative folder is made absolute")
        << QStringList() << QStringList{QStringLiteral("bilder")}
        << QStringList{normalize_path(cwd + QStringLiteral("/bilder"))}
        << QStringList{QStringLiteral("Ordner hinzugefügt: ") +
                       normalize_path(cwd + QStringLiteral("/bilder"))};
}

void TestMainWindow::add_folders() {
    QFETCH(QStringList, present);
    QFETCH(QStringList, added);
    QFETCH(QStringList, expected_items);
    QFETCH(QStringList, expected_log);

    MainWindow window;
    if (!present.isEmpty())
        test::settings_page(window)->add_folder_paths(present);
    // The folders already present were added through the same method and logged as well; only the
    // lines of the second call are to be compared.
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    test::settings_page(window)->add_folder_paths(added);
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")), expected_items);
    QCOMPARE(log_lines(window), expected_log);
    // The list is saved as part of adding, without a further step by the user. Where nothing new
    // was added, the store still holds the folders present before.
    QCOMPARE(stored(QStringLiteral("scan_folders")).toStringList(), expected_items);
    QVERIFY(list_widget_items(test::child<QListWidget>(window, "exclude_list")).isEmpty());
}

void TestMainWindow::duplicate_folder_saves_nothing() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({QStringLiteral("/fotos")});
    QCOMPARE(stored(QStringLiteral("scan_folders")).toStringList(), QStringList{QStringLiteral("/fotos")});
    // Emptying the store behind the window's back turns it into a detector: the window still knows
    // the folder, and whatever it saves from now on becomes visible.
    clear_store();
    test::settings_page(window)->add_folder_paths({QStringLiteral("/fotos/")});
    QVERIFY(!stored(QStringLiteral("scan_folders")).isValid());
    // Saving writes the whole set of keys, so a missing settings_version shows that nothing was
    // saved at all, not merely that the folders were left out.
    QVERIFY(!stored(QStringLiteral("settings_version")).isValid());
    // An empty choice, such as a cancelled dialog would give, must not lead to a save either.
    test::settings_page(window)->add_exclusion_paths({});
    QVERIFY(!stored(QStringLiteral("settings_version")).isValid());
}

void TestMainWindow::exclusion_folders_use_their_own_texts() {
    MainWindow window;
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    test::settings_page(window)->add_exclusion_paths(
        {QStringLiteral("/fotos/tmp"), QStringLiteral("/fotos/cache")});
    // The trailing slash is removed before the comparison, so this is the folder already listed.
    // As a single folder it brings no count line.
    test::settings_page(window)->add_exclusion_paths({QStringLiteral("/fotos/tmp/")});
    QCOMPARE(log_lines(window),
             (QStringList{QStringLiteral("Ausschlussordner hinzugefügt: /fotos/tmp"),
                          QStringLiteral("Ausschlussordner hinzugefügt: /fotos/cache"),
                          QStringLiteral("2 Ausschlussordner wurden hinzugefügt."),
                          QStringLiteral("Ausschlussordner bereits vorhanden: /fotos/tmp")}));
    QCOMPARE(stored(QStringLiteral("exclude_folders")).toStringList(),
             (QStringList{QStringLiteral("/fotos/tmp"), QStringLiteral("/fotos/cache")}));
    // Both lists are fed through similar methods; this makes sure that exclusions do not land
    // among the folders to scan.
    QVERIFY(list_widget_items(test::child<QListWidget>(window, "folder_list")).isEmpty());
}

// Duplicates are looked for within one list. The same folder may be scanned and excluded as far as
// the lists go, and neither entry removes the other.
void TestMainWindow::folder_may_stand_in_both_lists() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({QStringLiteral("/fotos")});
    test::settings_page(window)->add_exclusion_paths({QStringLiteral("/fotos")});
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")),
             QStringList{QStringLiteral("/fotos")});
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "exclude_list")),
             QStringList{QStringLiteral("/fotos")});
}

void TestMainWindow::remove_without_current_row_does_nothing() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({QStringLiteral("/a"), QStringLiteral("/b")});
    test::settings_page(window)->add_exclusion_paths({QStringLiteral("/c")});
    // Row -1 means that no row is current, whatever adding the folders has left behind. Removing
    // then has nothing to act on.
    test::child<QListWidget>(window, "folder_list")->setCurrentRow(-1);
    test::child<QListWidget>(window, "exclude_list")->setCurrentRow(-1);
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    // Cleared last, after the folders were saved, so that a save by the two removals would be seen
    // in the store.
    clear_store();
    test::settings_page(window)->remove_selected_folder();
    test::settings_page(window)->remove_selected_exclusion();
    QCOMPARE(test::child<QListWidget>(window, "folder_list")->count(), 2);
    QCOMPARE(test::child<QListWidget>(window, "exclude_list")->count(), 1);
    QVERIFY(log_lines(window).isEmpty());
    QVERIFY(!stored(QStringLiteral("settings_version")).isValid());

    // Also through the buttons, as the user would.
    test::child<QPushButton>(window, "remove_folder_button")->click();
    test::child<QPushButton>(window, "remove_exclude_button")->click();
    QCOMPARE(test::child<QListWidget>(window, "folder_list")->count(), 2);
    QVERIFY(log_lines(window).isEmpty());
}

void TestMainWindow::remove_selected_folders_logs_and_saves() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths(
        {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
    test::settings_page(window)->add_exclusion_paths({QStringLiteral("/x"), QStringLiteral("/y")});
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    // Rows count from 0, so row 1 of a, b and c is /b. The folder goes through its button and the
    // exclusion through the method, so both ways are covered.
    test::child<QListWidget>(window, "folder_list")->setCurrentRow(1);
    test::child<QPushButton>(window, "remove_folder_button")->click();
    test::child<QListWidget>(window, "exclude_list")->setCurrentRow(0);
    test::settings_page(window)->remove_selected_exclusion();
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")),
             (QStringList{QStringLiteral("/a"), QStringLiteral("/c")}));
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "exclude_list")),
             QStringList{QStringLiteral("/y")});
    QCOMPARE(log_lines(window), (QStringList{QStringLiteral("Ordner entfernt: /b"),
                                             QStringLiteral("Ausschlussordner entfernt: /x")}));
    // Removing saves at once, as adding does; otherwise the removed folder would be back at the
    // next start.
    QCOMPARE(stored(QStringLiteral("scan_folders")).toStringList(),
             (QStringList{QStringLiteral("/a"), QStringLiteral("/c")}));
    QCOMPARE(stored(QStringLiteral("exclude_folders")).toStringList(), QStringList{QStringLiteral("/y")});
}

void TestMainWindow::folder_dialog_allows_several_folders() {
    QFileDialog dialog(nullptr, QStringLiteral("Ordner auswählen"));
    // The directory mode of QFileDialog hands out one folder at a time. Several become possible by
    // setting the selection mode of the dialog's inner views, and these exist as child widgets
    // only in Qt's own dialog, which is why the native one has to be off.
    configure_multi_directory_dialog(dialog);
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(dialog.testOption(QFileDialog::ShowDirsOnly));
    QCOMPARE(dialog.fileMode(), QFileDialog::Directory);
    const auto lists = dialog.findChildren<QListView*>();
    const auto trees = dialog.findChildren<QTreeView*>();
    // Without these two checks the loops below would pass over empty lists and prove nothing.
    QVERIFY(!lists.isEmpty());
    QVERIFY(!trees.isEmpty());
    for (QAbstractItemView* view : lists)
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    for (QAbstractItemView* view : trees)
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
}

void TestMainWindow::start_scan_refuses_while_work_runs_data() {
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("with_folder");
    // Four kinds of running work, each with and without a listed folder, make eight rows. The case
    // without a folder shows that the refusal comes before the warning about missing folders.
    for (bool with_folder : {false, true}) {
        const char* suffix = with_folder ? ", folder listed" : ", no folder";
        for (const char* flag :
             {"scan_task_running", "similar_task_running", "is_rendering_results", "delete_task_running"})
            QTest::newRow((QByteArray(flag) + suffix).constData())
                << QString::fromLatin1(flag) << with_folder;
    }
}

// Brings the window into one kind of running work, notes its state, asks for a scan and checks
// that the request leaves no trace: no message, no log line, no new thread and no changed results.
// The work is then let go, and the test waits for its threads.
void TestMainWindow::start_scan_refuses_while_work_runs() {
    QFETCH(QString, flag);
    QFETCH(bool, with_folder);
    MainWindow window;
    ScanController* scan = scan_of(window);
    QTemporaryDir tree;
    // One record, as a scan leaves it.
    scan->finish_scan(group_scan({ImageRecord{}}));
    // Finishing a scan starts a rendering, which is work as well. It has to be over before the
    // row's own kind of work is set up, or a refusal could come from the wrong cause.
    QTRY_VERIFY(!test::analysis_page(window).is_rendering());
    show_rows(window, 2);
    // The running task is real and held at its start until the refusal has been tried.
    test::Gate held;
    // The direct connection makes the hold run on the new thread itself. The thread object lives
    // in the main thread, so a queued call would run there and block the test instead of the
    // worker.
    const auto hold_at_start = [&](QThread& thread) {
        QObject::connect(&thread, &QThread::started, &thread, [&] { held.hold(); }, Qt::DirectConnection);
    };
    if (flag == QLatin1String("scan_task_running")) {
        test::settings_page(window)->add_folder_paths({tree.path()});
        // The hook must be set before the scan starts, because it is called when the worker is
        // created, and the thread has to be held before it begins its work.
        scan->set_scan_worker_created_hook([&](ScannerWorker&, QThread& thread) { hold_at_start(thread); });
        window.start_scan();
        QVERIFY(held.wait_reached());
        // The scan needed a folder to start. It is taken out again, so that the rows without a
        // folder really have none listed when the second start is tried.
        test::change_preparation(window, [](PreparationState& state) { state.scan_folders.clear(); });
    } else if (flag == QLatin1String("similar_task_running")) {
        scan->set_similar_worker_created_hook([&](SimilarWorker&, QThread& thread) { hold_at_start(thread); });
        scan->start_similar_analysis();
        QVERIFY(held.wait_reached());
    }
    if (with_folder)
        test::settings_page(window)->add_folder_paths({QDir::tempPath()});
    const bool rendering = flag == QLatin1String("is_rendering_results");
    if (rendering) {
        // A scan's two rows, not yet drawn.
        scan->finish_scan(group_scan(copies(2)));
        // The rendering goes on in the event loop, which has not run since the call before, so it
        // is still pending here.
        QVERIFY(test::analysis_page(window).is_rendering());
    }
    // A keep move that runs, held at its start.
    QTemporaryDir move_folder;
    // Optional, because just one of the four kinds needs the move, and building one starts it.
    std::optional<test::HeldKeepMove> move;
    if (flag == QLatin1String("delete_task_running")) {
        move.emplace(window, move_folder.path());
        QVERIFY(move->held());
    }
    // The precondition of the whole test: whichever kind was chosen, the window must regard itself
    // as busy.
    QVERIFY(!window.is_idle());
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    // A guarded pointer becomes null if the thread is deleted in the meantime, so the later
    // comparison never reads a dangling address. For kinds without a scan it is null from the
    // start.
    QPointer<QThread> scan_thread = scan->scan_runner().thread();
    const qsizetype records_before = scan->records().size();
    const int rows_before = test::child<ResultsModel>(window, "results_model")->rowCount();
    const QString phase_before = window.current_phase();
    // A rendering that runs draws its rows to their end meanwhile.
    const int rows_after = rendering ? 2 : rows_before;
    const QString phase_after = rendering ? QStringLiteral("Trefferliste bereit") : phase_before;

    {
        // The catcher lives for the attempted start alone. Processing the events within its scope
        // gives a message opened a little later the chance to be seen too.
        test::MessageBoxCatcher boxes;
        window.start_scan();
        QCoreApplication::processEvents();
        QVERIFY(boxes.seen.isEmpty());
    }
    QVERIFY(log_lines(window).isEmpty());
    // A second scan would have its own thread, so the same pointer as before shows that none was
    // begun.
    QCOMPARE(scan->scan_runner().thread(), scan_thread.data());
    // There must be a worker exactly when there is a thread; the comparison covers both the held
    // scan and the kinds without one.
    QCOMPARE(scan->scan_runner().worker<ScannerWorker>() != nullptr, !scan_thread.isNull());
    QCOMPARE(scan->records().size(), records_before);
    QTRY_COMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), rows_after);
    QCOMPARE(window.current_phase(), phase_after);

    QVERIFY(!test::analysis_page(window).is_rendering());
    if (move)
        QVERIFY(move->finish());
    // Asked for while the thread is still held, so the scan finds the request as soon as it is let
    // go and ends early.
    scan->cancel_scan();
    held.release.release();
    // The hooks refer to the local gate, so the threads must be gone before the test returns. The
    // time is generous, because real workers have to wind down.
    QTRY_VERIFY_WITH_TIMEOUT(!window.has_running_threads(), 20000);
}

void TestMainWindow::start_scan_without_folders_warns_and_keeps_results() {
    MainWindow window;
    ImageRecord record;
    record.path = QStringLiteral("/fotos/a.jpg");
    // Two records of equal content make one exact group, which gives the test records, groups and
    // table rows that the refused start could wrongly throw away.
    scan_of(window)->finish_scan(group_scan({record, record}));
    QTRY_VERIFY(!test::analysis_page(window).is_rendering());
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 2);
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    const QString progress_before = test::child<QLabel>(window, "progress_label")->text();

    // The warning is modal and would block the test; the catcher closes it and notes it as title
    // and text with a bar between them.
    test::MessageBoxCatcher boxes;
    test::child<QPushButton>(window, "scan_button")->click();
    QCOMPARE(boxes.seen,
             QStringList{QStringLiteral("Keine Ordner|Bitte zuerst mindestens einen Ordner auswählen.")});
    QCOMPARE(scan_of(window)->records().size(), 2);
    QCOMPARE(scan_of(window)->exact_groups().size(), 1);
    QCOMPARE(test::analysis_page(window).current_groups().size(), 1);
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 2);
    QVERIFY(!scan_of(window)->scan_task_running());
    // No thread was ever created, which is more than the task flag alone would show.
    QVERIFY(scan_of(window)->scan_runner().thread() == nullptr);
    QVERIFY(log_lines(window).isEmpty());
    // The label must not speak of a scan that never began.
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(), progress_before);
    QVERIFY(test::child<QPushButton>(window, "scan_button")->isEnabled());
}

void TestMainWindow::cancel_scan_refuses_without_a_running_scan_data() {
    QTest::addColumn<bool>("scan_running");
    QTest::addColumn<bool>("cancel_requested");
    QTest::newRow("no scan") << false << false;
    QTest::newRow("cancel already requested") << true << true;
    QTest::newRow("scan flag set but the worker is gone") << true << false;
}

// Covers three reasons for a cancellation to do nothing: no scan, a cancellation already asked
// for, and a worker that is done while its thread still winds down. In each of them a further call
// must leave log, phase and label as they were.
void TestMainWindow::cancel_scan_refuses_without_a_running_scan() {
    QFETCH(bool, scan_running);
    QFETCH(bool, cancel_requested);
    MainWindow window;
    ScanController* scan = scan_of(window);
    QTemporaryDir tree;
    test::Gate held;
    if (scan_running) {
        test::settings_page(window)->add_folder_paths({tree.path()});
        // Held at its start, or, with the worker gone, at the thread's end after its terminal signal.
        scan->set_scan_worker_created_hook([&](ScannerWorker&, QThread& thread) {
            // QThread emits both signals from the new thread, and the direct connection keeps the
            // hold there. Holding at finished stretches the short moment in which the worker is
            // gone but the task still counts as running.
            QObject::connect(&thread, cancel_requested ? &QThread::started : &QThread::finished, &thread,
                             [&] { held.hold(); }, Qt::DirectConnection);
        });
        window.start_scan();
        QVERIFY(held.wait_reached());
        // The first request is the valid one and sets the flag; the call further down is the
        // repetition that must be ignored. In the other row the test waits for the worker to
        // disappear instead.
        if (cancel_requested)
            scan->cancel_scan();
        else
            QTRY_VERIFY(scan->scan_runner().worker<ScannerWorker>() == nullptr);
        // Confirms that the state aimed for was reached: the task has to count as running in both
        // rows, or the call below would be refused for the simpler reason that there is no scan.
        QVERIFY(scan->scan_task_running());
    }
    QCOMPARE(scan->scan_cancel_requested(), cancel_requested);
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    const QString phase_before = window.current_phase();
    const QString progress_before = test::child<QLabel>(window, "progress_label")->text();
    // The call under test. The log was emptied and the texts were noted just before, so a trace of
    // it would stand out.
    scan->cancel_scan();
    QVERIFY(log_lines(window).isEmpty());
    QCOMPARE(scan->scan_cancel_requested(), cancel_requested);
    QCOMPARE(window.current_phase(), phase_before);
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(), progress_before);
    if (!scan_running) {
        QCOMPARE(window.current_phase(), QStringLiteral("Bereit"));
        QCOMPARE(test::child<QLabel>(window, "progress_label")->text(), QStringLiteral("Bereit"));
    }
    held.release.release();
    QTRY_VERIFY_WITH_TIMEOUT(!window.has_running_threads(), 20000);
}

// Without a trash, the button depends on the target: off for the trash, on for a quarantine with a
// folder, off for one without. With a trash, the plain target is enough.
void TestMainWindow::delete_button_and_trash_availability_data() {
    QTest::addColumn<bool>("trash_available");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("quarantine");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no trash, target trash") << false << QStringLiteral("trash") << QString() << false;
    QTest::newRow("no trash, quarantine set")
        << false << QStringLiteral("quarantine") << QStringLiteral("/q") << true;
    QTest::newRow("no trash, quarantine not set")
        << false << QStringLiteral("quarantine") << QString() << false;
    QTest::newRow("trash, target trash") << true << QStringLiteral("trash") << QString() << true;
}

void TestMainWindow::delete_button_and_trash_availability() {
    QFETCH(bool, trash_available);
    QFETCH(QString, mode);
    QFETCH(QString, quarantine);
    QFETCH(bool, enabled);

    // Set before the window is built, because the hint about the missing trash is logged during
    // construction and is looked for right after it.
    TRASH_AVAILABLE = trash_available;
    MainWindow window;
    const QStringList lines = log_lines(window);
    const bool hint_logged =
        !lines.isEmpty() && lines.last().endsWith(QStringLiteral("Papierkorb-Funktion ist deaktiviert."));
    QCOMPARE(hint_logged, !trash_available);
    // Also says that a start with a working trash logs nothing at all, and that the hint comes
    // once and not several times.
    QCOMPARE(lines.size(), trash_available ? 0 : 1);

    test::change_preparation(window, [&](PreparationState& prep) { prep.delete_action_mode = target_mode_from_key(mode); });
    test::change_preparation(window, [&](PreparationState& prep) { prep.quarantine_root = quarantine; });
    window.update_action_buttons();
    QVERIFY(!test::child<QPushButton>(window, "delete_selected_button")->isEnabled()); // no results yet
    show_rows(window, 3);
    // Putting rows straight into the model bypasses the usual end of a rendering, so the rules are
    // applied by hand before the button is read.
    window.update_action_buttons();
    QCOMPARE(test::child<QPushButton>(window, "delete_selected_button")->isEnabled(), enabled);
}

void TestMainWindow::buttons_follow_the_rules_after_table_changes() {
    MainWindow window;
    show_rows(window, 2);
    // Which of the two copies is ticked as the recommended one to delete is left to the model. If
    // row 0 is ticked, row 1 is taken, and otherwise row 0.
    const int unticked = test::child<ResultsModel>(window, "results_model")->is_checked(0) ? 1 : 0;
    QVERIFY(!test::child<ResultsModel>(window, "results_model")->is_checked(unticked));
    // The rows are there, but filling the model this way has not re-run the rules yet. The button
    // turning on below is therefore the effect of the tick.
    QVERIFY(!test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    // Any item change, such as the user's tick, re-runs the first rule.
    QVERIFY(test::child<ResultsModel>(window, "results_model")
                ->setData(test::child<ResultsModel>(window, "results_model")->index(unticked, 0), Qt::Checked,
                          Qt::CheckStateRole));
    QVERIFY(test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "mark_recommended_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "move_kept_button")->isEnabled());
    // A tick is not a selection: without a selected row there is no file that could be opened.
    QVERIFY(!test::child<QPushButton>(window, "open_file_button")->isEnabled());

    test::child<QTableView>(window, "results_table")->selectRow(0);
    window.update_action_buttons();
    QVERIFY(test::child<QPushButton>(window, "open_file_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "open_folder_button")->isEnabled());

    // The same rows in the similar view.
    scan_of(window)->finish_scan(group_scan(copies(2)));
    QTRY_VERIFY(!test::analysis_page(window).is_rendering());
    // Hands the result of an analysis straight to the controller, as its worker would at the end,
    // so no pictures have to be read.
    scan_of(window)->on_similar_finished({copies(2)}, test::preparation(window).similarity_threshold);
    test::analysis_page(window).show_similar_groups();
    QTRY_VERIFY(!test::analysis_page(window).is_rendering());
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::similar);
    test::child<QTableView>(window, "results_table")->selectRow(0);
    window.update_action_buttons();
    // Marking recommendations and moving kept files belong to the exact view, so both are off here
    // although the same two rows are shown, while resetting the selection stays possible.
    QVERIFY(!test::child<QPushButton>(window, "mark_recommended_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "move_kept_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "reset_selection_button")->isEnabled());

    // A real analysis, held at its start; the records it needs come as a scan leaves them.
    test::Gate analysis_held;
    // Set now, after the similar groups above were handed over without a worker; the hook takes
    // effect for the analysis started below.
    scan_of(window)->set_similar_worker_created_hook([&](SimilarWorker&, QThread& thread) {
        QObject::connect(&thread, &QThread::started, &thread, [&] { analysis_held.hold(); },
                         Qt::DirectConnection);
    });
    scan_of(window)->finish_scan(group_scan({ImageRecord{}}));
    QTRY_VERIFY(!test::analysis_page(window).is_rendering());
    // The similar groups are handed in again after the new scan result, so that the table has rows
    // when the analysis starts. The buttons checked below are then off because of the running work
    // and not because of an empty table.
    scan_of(window)->on_similar_finished({copies(2)}, test::preparation(window).similarity_threshold);
    test::analysis_page(window).show_similar_groups();
    QTRY_VERIFY(!test::analysis_page(window).is_rendering());
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 2);
    scan_of(window)->start_similar_analysis();
    QVERIFY(analysis_held.wait_reached());
    QVERIFY(scan_of(window)->similar_task_running());
    window.update_action_buttons();
    window.update_mode_buttons();
    QVERIFY(!test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "open_file_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "delete_selected_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "show_similar_button")->isEnabled());
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Ähnliche Bilder werden analysiert..."));

    analysis_held.release.release();
    QTRY_VERIFY_WITH_TIMEOUT(!window.has_running_threads() && window.is_idle(), 20000);
    // A keep move that runs, held at its start, while the target mode says trash.
    QTemporaryDir move_folder;
    test::HeldKeepMove move(window, move_folder.path());
    QVERIFY(move.held());
    // The target says trash while files are being moved to the keep folder. The button's text has
    // to name the operation that runs and not the one currently set.
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.delete_action_mode = TargetMode::trash; });
    window.update_action_buttons();
    window.update_mode_buttons();
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Behaltene Dateien werden verschoben..."));
    QVERIFY(test::child<QPushButton>(window, "stop_delete_button")->isEnabled());

    // The quarantine manager needs an existing folder and no file operation.
    QVERIFY(move.finish());
    // An existing folder enables the manager, and a missing one below it switches it off again.
    // Both cases are checked with no operation running, so the folder alone decides.
    QTemporaryDir quarantine;
    test::change_preparation(window,
                             [&](PreparationState& prep) { prep.quarantine_root = quarantine.path(); });
    window.update_mode_buttons();
    QVERIFY(test::child<QPushButton>(window, "manage_quarantine_button")->isEnabled());
    test::change_preparation(window, [&](PreparationState& prep) {
        prep.quarantine_root = quarantine.path() + QStringLiteral("/fehlt");
    });
    window.update_mode_buttons();
    QVERIFY(!test::child<QPushButton>(window, "manage_quarantine_button")->isEnabled());
}

// A Latin-1 name from an old card: the preview shows it and both open buttons reach it.
void TestMainWindow::selected_file_with_a_name_that_is_not_utf8() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    // The picture is encoded in memory because QImage saves to a path given as a QString, while
    // this file's name has to reach the disk as raw bytes.
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(picture.save(&buffer, "PNG"));
    // The byte FC is ü in Latin-1 but not valid in UTF-8. The escape ends after two digits, since
    // the n that follows is no hexadecimal digit.
    const QByteArray native = QFile::encodeName(dir.path()) + "/M\xFCnchen.png";
    QVERIFY(test::create_raw(native, png));
    // Runs on each way out of the test, a failed check included. It is declared after the
    // temporary folder and so runs before the folder is removed, taking away the file by its raw
    // name.
    const auto cleanup = qScopeGuard([&] { ::unlink(native.constData()); });

    MainWindow window;
    Group group;
    // The raw name is turned into the form the program uses for paths. The second file is never
    // created; it is there because a group needs two members to appear in the table.
    for (const QString& path : {path_from_native(native), dir.filePath(QStringLiteral("other.png"))}) {
        ImageRecord record;
        record.path = path;
        record.sha256 = QString(64, QLatin1Char('a'));
        group.append(record);
    }
    test::child<ResultsModel>(window, "results_model")
        ->start({group}, false, test::preparation(window).similarity_threshold);
    test::child<ResultsModel>(window, "results_model")->append_rows(2);
    // The model may order the rows of a group by its own rules, so the row is looked up by path
    // and not assumed to be the first.
    const int row =
        test::child<ResultsModel>(window, "results_model")->payload(0).path == group[0].path ? 0 : 1;
    test::child<QTableView>(window, "results_table")->selectRow(row);
    test::analysis_page(window).update_detail_panel();
    // An empty text means that a picture is shown; a file that can't be read would leave a message
    // in the label.
    QCOMPARE(test::child<PreviewLabel>(window, "preview_label")->text(), QString());
    // The pixel lies inside the picture and has its colour, so the picture shown is this file's
    // and not a blank one.
    QCOMPARE(test::child<PreviewLabel>(window, "preview_label")->pixmap().toImage().pixelColor(5, 5),
             QColor(Qt::darkGreen));

    test::RecordingDesktopServices& services = test::desktop_double();
    // The double that records opened paths is shared by the tests of this program, so earlier
    // entries have to go before the two calls are compared.
    services.reset();
    test::MessageBoxCatcher boxes;
    test::analysis_page(window).open_selected_file();
    test::analysis_page(window).open_selected_folder();
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(services.opened(), (QStringList{group[0].path, dir.path()}));
}

void TestMainWindow::scan_progress_texts() {
    MainWindow window;
    // Minimum and maximum both 0 is how Qt shows a busy bar without a known end. Each count must
    // bring back the range up to 100, with or without images found.
    test::child<QProgressBar>(window, "progress_bar")->setRange(0, 0);
    scan_of(window)->on_scan_counted(0);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->maximum(), 100);
    // With nothing to analyse the bar is full and not empty, since the work is already done.
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 100);
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             QStringLiteral("Keine Bilddateien gefunden"));

    test::child<QProgressBar>(window, "progress_bar")->setRange(0, 0);
    scan_of(window)->on_scan_counted(250);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->maximum(), 100);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 0);
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             QStringLiteral("250 Bilddateien gefunden. Analyse startet..."));

    scan_of(window)->update_progress(29, 100);
    // The expected 28 is what dividing first in floating point and cutting the fraction gives: 29
    // / 100 * 100 comes out just under 29. Integer arithmetic would give 29 and fail here.
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 28);
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             QStringLiteral("Analysiere Bild 29 von 100"));
    scan_of(window)->update_progress(250, 250);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 100);
    // A total of 0 must not be divided by; the bar goes to 0, and the text is the one for an empty
    // result.
    scan_of(window)->update_progress(1, 0);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 0);
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             QStringLiteral("Keine Bilddateien gefunden"));
}

void TestMainWindow::scan_failure_is_logged_and_shown() {
    MainWindow window;
    test::child<QProgressBar>(window, "progress_bar")->setRange(0, 0);
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    // The trace has two lines on purpose: the box must show it whole, while the log breaks it up
    // and puts a heading line before it.
    const QString trace = QStringLiteral("CatalogueError: Datenbank gesperrt\n  bei run()");
    test::MessageBoxCatcher boxes;
    scan_of(window)->on_scan_failed(trace);
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("Fehler|") + trace});
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(), QStringLiteral("Fehler beim Scan"));
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(), QStringLiteral("Phase: Fehler beim Scan"));
    QCOMPARE(log_lines(window), (QStringList{QStringLiteral("Fehler im Worker:"),
                                             QStringLiteral("CatalogueError: Datenbank gesperrt"),
                                             QStringLiteral("  bei run()")}));
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->maximum(), 0); // the bar keeps its state
}

void TestMainWindow::toolkit_dialogs_speak_german() {
    // The translation comes from the system's Qt packages. Where it is missing, the test is
    // skipped, because that says nothing about the program.
    if (!install_german_toolkit_texts(*QCoreApplication::instance()))
        QSKIP("The toolkit's German translation (qt6-translations-l10n) is not installed");
    // Asks the translator directly first, so that a failure can be told apart from a dialog that
    // doesn't use its texts.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    QFileDialog dialog(nullptr, QStringLiteral("Ordner auswählen"));
    // Switches the native dialog off, which gives the dialog buttons that can be found as child
    // widgets.
    configure_multi_directory_dialog(dialog);
    QStringList button_texts;
    const auto buttons = dialog.findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        button_texts << button->text();
    QVERIFY2(button_texts.contains(QStringLiteral("Abbrechen")),
             qPrintable(button_texts.join(QLatin1Char(','))));
}

void TestMainWindow::message_box_catcher_answers_with_the_default_button() {
    // Later tests rely on it to decline the program's questions, whose default is No.
    test::MessageBoxCatcher boxes;
    const auto answer = QMessageBox::question(nullptr, QStringLiteral("Frage"), QStringLiteral("Wirklich?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The question returns without a user, so the catcher has closed it, and the answer is the
    // default that was passed in.
    QCOMPARE(answer, QMessageBox::No);
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("Frage|Wirklich?")});
}

LICHTSIEB_WINDOW_TEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
