// The results through the window: batched rendering with its ticks, selection and detail panel,
// opening, preselection, the similar workflow with its texts and focus buttons, threshold
// changes at awkward moments, the same file reached twice by a real scan, and a close that
// waits for a scan.
#include "analysis/similar_worker.h"
#include "app/app_globals.h"
#include "app/eliding_button.h"
#include "app/main_window.h"
#include "app/scan_controller.h"
#include "review/result_settling.h"
#include "review/worker_runner.h"
#include "app/mode_texts.h"
#include "app/preview_label.h"
#include "app/results_column_widths.h"
#include "app/results_model.h"
#include "catalogue/paths.h"
#include "catalogue/scanner_worker.h"
#include "support/records.h"
#include "support_window_test.h"
#include "tests/catalogue/image_fixtures.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace lichtsieb;

namespace {

// The controller is looked up in the window by name and belongs to it, so the pointer must not be
// used after the window is gone. Most tests go through it to hand over finished records directly,
// which skips the folder scan and its thread.
lichtsieb::ScanController* scan_of(const lichtsieb::MainWindow& window) {
    return lichtsieb::test::child<lichtsieb::ScanController>(window, "scan_controller");
}

// This is a ceiling in milliseconds and not a delay: the waits below return as soon as their
// condition holds, and the 20 seconds pass in full only when something hangs.
constexpr int WAIT_MS = 20000;

// Empty parts are skipped, so a cleared log gives an empty list and not a list with one empty
// text; tests rely on that with isEmpty(). A message with a line break becomes several entries,
// and last() needs at least one line to be there.
QStringList log_lines(const MainWindow& window) {
    return test::child<QPlainTextEdit>(window, "log_output")
        ->toPlainText()
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Two records with equal content count as exact copies, and the number of differing bits between
// two dhash values is their distance. The resolution is fixed at 640 x 480, so it does not
// influence which file is recommended unless a test changes it.
ImageRecord record(const QString& path, const QString& content, qint64 size, quint64 dhash) {
    return test::similar_record(path, content, 640, 480, test::hex_hash(dhash), size);
}

// Two byte-equal copies (one exact group) and two look-alikes at distance 1 from them: one
// similar group of four at the default threshold.
ImageRecordList small_collection() {
    // Only the last hash byte differs: 00 against 01 or 02 is one bit, 01 against 02 is two bits.
    // Both are within the default threshold of 6, and a threshold of 0 rejects the look-alikes.
    return {record(QStringLiteral("/fotos/a.jpg"), QStringLiteral("a"), 3000, 0xff00ff00ff00ff00ULL),
            record(QStringLiteral("/fotos/Kopie/a.jpg"), QStringLiteral("a"), 3000, 0xff00ff00ff00ff00ULL),
            record(QStringLiteral("/fotos/b.jpg"), QStringLiteral("b"), 2000, 0xff00ff00ff00ff01ULL),
            record(QStringLiteral("/fotos/c.jpg"), QStringLiteral("c"), 1000, 0xff00ff00ff00ff02ULL)};
}

// Both conditions are needed, because the window can have no task left while a worker thread is
// still winding down. Pumping events is what moves things on: render batches and results from
// worker threads arrive through the event loop. A timeout returns false instead of failing here,
// so callers have to check the result.
bool wait_until_idle(MainWindow& window) {
    QDeadlineTimer deadline(WAIT_MS);
    while (!window.is_idle() || window.has_running_threads()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

using test::Gate;

// The yellow dots in each seventh column keep the picture from being one plain area; the modulo
// keeps their row inside the picture, so the height must be above 0. The QVERIFY leaves only this
// function: after a failed save the test is marked as failed, but the caller runs on.
void write_picture(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    for (int x = 0; x < width; x += 7)
        image.setPixel(x, (x * 3) % height, qRgb(250, 250, 0));
    QVERIFY(image.save(path));
}

// The widgets that the layouts of `pane` place, groups and splitter panes descended into.
void collect_placed(QLayout* layout, QList<QList<QWidget*>>& sibling_sets);

// Works hand in hand with collect_placed: this function decides how to enter a widget, the other
// walks the items of a layout. Each layout and each splitter adds one list of siblings, and only
// widgets within one list are later compared for overlap.
void collect_placed_in(QWidget* widget, QList<QList<QWidget*>>& sibling_sets) {
    // Scroll areas come first because their content is not an item of a layout of theirs. The
    // content widget itself is not listed, since being larger than the view is no fault for it.
    if (auto* scroll = qobject_cast<QScrollArea*>(widget); scroll && scroll->widget()) {
        // The scrolled content may be larger than its view; what it holds is placed by its layout.
        collect_placed_in(scroll->widget(), sibling_sets);
    } else if (auto* splitter = qobject_cast<QSplitter*>(widget)) {
        QList<QWidget*> panes;
        for (int i = 0; i < splitter->count(); ++i) {
            // A hidden pane (the folded log) is not placed, as a hidden widget in a layout is not.
            if (splitter->widget(i)->isHidden())
                continue;
            panes << splitter->widget(i);
            collect_placed_in(splitter->widget(i), sibling_sets);
        }
        // A splitter places its panes without a QLayout, so it has to be read through count() and
        // widget(). The panes form a sibling list of their own.
        sibling_sets << panes;
    } else if (widget->layout() && !qobject_cast<QAbstractScrollArea*>(widget)) {
        // Tables, text boxes and other scrolling widgets end the descent here. They count as one
        // placed widget, and what lies inside them is their own business.
        collect_placed(widget->layout(), sibling_sets);
    }
}

void collect_placed(QLayout* layout, QList<QList<QWidget*>>& sibling_sets) {
    QList<QWidget*> siblings;
    for (int i = 0; i < layout->count(); ++i) {
        // An item is a nested layout, a widget or a spacer. A nested layout gets a sibling list of
        // its own, and a spacer matches neither branch. Hidden widgets are left out because they
        // keep an old geometry that no layout maintains.
        QLayoutItem* item = layout->itemAt(i);
        if (item->layout())
            collect_placed(item->layout(), sibling_sets);
        else if (QWidget* widget = item->widget(); widget && !widget->isHidden()) {
            siblings << widget;
            collect_placed_in(widget, sibling_sets);
        }
    }
    sibling_sets << siblings;
}

// What a user would see as broken: a widget smaller than it needs (a wrapped text cut off, a group
// title drawn over its content), outside its parent, or lying over a neighbour.
QStringList layout_faults(QWidget* pane) {
    QList<QList<QWidget*>> sibling_sets;
    collect_placed_in(pane, sibling_sets);
    QStringList faults;
    // The name only serves the failure message. A group box goes by its visible title, anything
    // else by its object name, or by its class when it has none.
    const auto name = [](QWidget* widget) {
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            return group->title();
        return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                              : widget->objectName();
    };
    for (const QList<QWidget*>& siblings : sibling_sets) {
        for (qsizetype i = 0; i < siblings.size(); ++i) {
            QWidget* widget = siblings[i];
            // What a layout may not go below: the explicit minimum or the hint, and for wrapped
            // text the height it takes at the width it has.
            const QSize minimum = QWidgetItem(widget).minimumSize();
            int needed_height = minimum.height();
            // Wrapped text needs more height the narrower it gets, which the plain minimum size
            // does not tell. A widget with a layout asks that layout for the least height at the
            // present width; its own heightForWidth() would give the preferred height and report
            // faults where there are none.
            if (widget->hasHeightForWidth())
                needed_height =
                    std::max(needed_height,
                             widget->layout() ? widget->layout()->totalMinimumHeightForWidth(widget->width())
                                              : widget->heightForWidth(widget->width()));
            if (widget->height() < needed_height || widget->width() < minimum.width())
                faults << QStringLiteral("%1 is %2x%3, needs %4x%5")
                              .arg(name(widget))
                              .arg(widget->width())
                              .arg(widget->height())
                              .arg(minimum.width())
                              .arg(needed_height);
            // geometry() is given in the parent's coordinates, the same ones rect() of the parent
            // uses, so both can be compared without mapping.
            if (!widget->parentWidget()->rect().contains(widget->geometry()))
                faults << QStringLiteral("%1 leaves its parent").arg(name(widget));
            // Looking back at the earlier siblings only compares each pair once, so one overlap
            // gives one message.
            for (qsizetype j = 0; j < i; ++j)
                if (siblings[j]->geometry().intersects(widget->geometry()))
                    faults << QStringLiteral("%1 overlaps %2").arg(name(widget), name(siblings[j]));
        }
    }
    return faults;
}

// Every widget that the layouts of `pane` place, with the ones inside groups and splitter panes.
QList<QWidget*> placed_widgets(QWidget* pane) {
    // The sibling lists matter only for the overlap test; here they are joined into one flat list.
    QList<QList<QWidget*>> sibling_sets;
    collect_placed_in(pane, sibling_sets);
    QList<QWidget*> widgets;
    for (const QList<QWidget*>& siblings : sibling_sets)
        widgets << siblings;
    return widgets;
}

// What sticks out of the analysis tab's view sideways: the tab would have to scroll to show it.
QStringList sideways_faults(MainWindow& window) {
    // A missing scroll area comes back as a fault text. The callers check for an empty list, so
    // the test fails with that reason instead of following a null pointer.
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("analysis_scroll_area"));
    if (!scroll)
        return {QStringLiteral("no scroll area")};
    QStringList faults;
    if (scroll->horizontalScrollBar()->isVisible())
        faults << QStringLiteral("the tab scrolls sideways: %1 wide in a view of %2")
                      .arg(scroll->widget()->width())
                      .arg(scroll->viewport()->width());
    for (QWidget* widget : placed_widgets(test::child<QSplitter>(window, "analysis_vertical_splitter"))) {
        // The log pane stands beside the scrolled content, in the tab itself.
        QWidget* view = widget != scroll && scroll->isAncestorOf(widget)
                            ? scroll->viewport()
                            : test::child<QWidget>(window, "main_tab");
        // The left edge is measured in the view chosen above, which must be an ancestor of the
        // widget for mapTo(). For example, a widget starting at 900 with a width of 200 reaches
        // 1100 and is reported in a view 1000 wide.
        const int left = widget->mapTo(view, QPoint(0, 0)).x();
        if (left < 0 || left + widget->width() > view->width())
            faults << QStringLiteral("%1 reaches out of view sideways")
                          .arg(widget->objectName().isEmpty()
                                   ? QString::fromLatin1(widget->metaObject()->className())
                                   : widget->objectName());
    }
    return faults;
}

// Shows the window on its Analysis tab at its initial or its minimum size.
void show_analysis_tab(MainWindow& window, bool at_minimum_size) {
    // The checks in this function return from it alone. A caller that needs the window exposed has
    // to ask QTest::currentTestFailed() afterwards, or it would go on measuring a window that is
    // not ready.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    // A resize may take effect only after the window system has answered, so the size is waited
    // for. Measuring straight after resize() could still see the old layout.
    if (at_minimum_size) {
        window.resize(window.minimumSize());
        QTRY_COMPARE(window.size(), window.minimumSize());
    }
    test::settle_layouts();
}

// `records` as a finished scan leaves them and `groups` as the similarity analysis hands them over
// for the present threshold, with the exact view drawn.
bool take_similar_result(MainWindow& window, const ImageRecordList& records, const GroupList& groups) {
    // finish_scan() stores the records and their exact groups without starting the similarity
    // analysis, so no real result can arrive and replace the groups given here.
    scan_of(window)->finish_scan(group_scan(records));
    if (!wait_until_idle(window))
        return false;
    // The threshold must be the present one, since a result for another threshold is thrown away.
    // similar_ready() tells the caller whether the result was accepted.
    scan_of(window)->on_similar_finished(groups, test::preparation(window).similarity_threshold);
    return scan_of(window)->similar_ready();
}

// `group` as the only similar group, shown in the similar view once its rows are drawn.
bool show_as_similar(MainWindow& window, const Group& group) {
    // The group serves twice: as the list of scanned records and as the one similar group. The
    // exact view is drawn on the way, so the switch to the similar view starts from the same state
    // as in use.
    if (!take_similar_result(window, group, {group}))
        return false;
    test::analysis_page(window).show_similar_groups();
    if (!wait_until_idle(window))
        return false;
    // The exact view's texts on the way here can make the page scroll for a moment, and a page
    // keeps a scroll bar it once needed until its size changes: one resize lets the layout come to
    // rest as it is for the similar view alone.
    if (window.isVisible()) {
        // The height grows by 40 pixels and goes back, with the layouts settled after each step;
        // without the pause in between the two changes could cancel each other out. A window that
        // is not shown has no layout to bring to rest.
        const QSize size = window.size();
        window.resize(size + QSize(0, 40));
        test::settle_layouts();
        window.resize(size);
        test::settle_layouts();
    }
    return true;
}

// A similar group of real pictures of this shape, shown in the similar view with row 0 selected.
bool show_similar_pictures(MainWindow& window, const QTemporaryDir& dir, QSize picture) {
    // The contents "0", "1" and "2" differ, so the pictures form no exact group. The hashes end in
    // 00, 01 and 02 and are at most two bits apart, which fits the group that is handed over
    // ready-made.
    Group group;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("aehnlich_%1.png").arg(i));
        write_picture(path, picture.width(), picture.height());
        group << record(path, QString::number(i), 1000 + i, 0xff00ff00ff00ff00ULL + i);
    }
    // A picture in the preview proves more than drawn rows: row 0 is selected and its file was
    // found and decoded.
    return show_as_similar(window, group) &&
           !test::child<PreviewLabel>(window, "preview_label")->pixmap().isNull();
}

// Photos as a real collection names them: long folder paths, camera, date and position.
Group photo_group(const QString& folder, int copies, QSize picture) {
    Group group;
    for (int i = 0; i < copies; ++i) {
        // %2 stands twice in the pattern and one arg() call fills both places, so copy 1 becomes
        // "Florenz Tag 1/IMG_20230714_183011.jpg". Each copy gets a folder of its own.
        const QString path = QStringLiteral("%1/Urlaub 2023/Italien/Florenz Tag %2/IMG_20230714_18301%2.jpg")
                                 .arg(folder)
                                 .arg(i);
        // Saving an image does not create missing folders, so the path has to exist before
        // write_picture() is called.
        QDir().mkpath(QFileInfo(path).path());
        write_picture(path, picture.width(), picture.height());
        // Copies of one content have one size.
        ImageRecord r = record(path, QStringLiteral("florenz"), 4'812'345, 0xff00ff00ff00ff00ULL + i);
        // The record claims 6000 x 4000 although the file on disk is smaller. The table shows the
        // record's values, so the columns get the text widths of a real photo without large files
        // being written.
        r.width = 6000;
        r.height = 4000;
        r.exif_datetime = QStringLiteral("2023:07:14 18:30:1%1").arg(i);
        r.camera_model = QStringLiteral("Canon EOS 5D Mark IV");
        r.gps_lat = 43.769562;
        r.gps_lon = 11.255814;
        group << r;
    }
    return group;
}

// Shows the window at its initial size on its Analysis tab in `state` ("empty", "exact view",
// "similar view"), with the longest texts that state puts into the status group.
bool show_state(MainWindow& window, const QTemporaryDir& dir, const QString& state) {
    // show_analysis_tab() returns nothing, so a failure inside it is picked up through
    // currentTestFailed() and passed on as false.
    show_analysis_tab(window, false);
    if (QTest::currentTestFailed())
        return false;
    const Group group = photo_group(dir.path(), 3, QSize(900, 600));
    // The state "empty" matches neither branch and leaves the window without results. An unknown
    // state text would do the same, so a new state needs its own branch.
    if (state == QLatin1String("exact view")) {
        scan_of(window)->on_scan_finished(group);
        if (!wait_until_idle(window))
            return false;
    } else if (state == QLatin1String("similar view")) {
        if (!show_as_similar(window, group))
            return false;
        test::child<QLabel>(window, "progress_label")
            ->setText(QStringLiteral(
                "Ähnliche Bilder werden optimiert analysiert. Das kann bei großen Beständen dauern..."));
        // The warning label takes up height in the status group. If it were hidden, the tests
        // would measure an easier layout than the one they are meant for, so that counts as a
        // failure to set up the state.
        if (!test::child<QLabel>(window, "similar_warning_label")->isVisible())
            return false;
    }
    test::settle_layouts();
    return true;
}

// Widgets of the tab that a user cannot see whole as the window stands: cut by a frame around
// them or lying outside the visible part of a scrolled page.
QStringList not_in_view(MainWindow& window, const QList<QWidget*>& widgets) {
    QStringList faults;
    for (QWidget* widget : widgets) {
        // All rectangles are brought into window coordinates, so they can be intersected even
        // though the widgets have different parents.
        const QRect whole(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        QRect visible = whole;
        // The visible part is cut down by each ancestor in turn up to the window. A widget 100
        // high of which 30 lie below the edge of a scrolled page ends with a visible height of 70
        // and is reported.
        for (QWidget* outer = widget->parentWidget(); outer; outer = outer->parentWidget())
            visible &= QRect(outer->mapTo(&window, QPoint(0, 0)), outer->size());
        if (!widget->isVisible() || visible != whole)
            faults << QStringLiteral("%1: %2 of %3 px high in view")
                          .arg(widget->objectName())
                          .arg(widget->isVisible() ? visible.height() : 0)
                          .arg(whole.height());
    }
    return faults;
}

} // namespace

// These tests drive a complete MainWindow. Most put records in through on_scan_finished() or
// finish_scan(), then either draw batches by hand with render_next_batch() or let
// wait_until_idle() run the event loop, and read the outcome from widgets looked up by name. Calls
// to the controller take effect at once, while results from threads need the event loop; several
// tests depend on checking a state before any event was handled.
class TestResultsView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void exact_view_renders_in_three_batches();
    void empty_result_starts_no_timer();
    void first_row_selected_with_preview_and_details();
    void preview_follows_the_selection_at_equal_size_data();
    void preview_follows_the_selection_at_equal_size();
    void preview_label_replaces_a_picture_of_equal_size_data();
    void preview_label_replaces_a_picture_of_equal_size();
    void opening_the_selected_file_and_folder();
    void preselection_in_place_in_both_views();
    void similar_focus_run_and_threshold_change();
    void turned_copy_is_grouped_only_with_rotations_data();
    void turned_copy_is_grouped_only_with_rotations();
    void exact_focus_run_and_ready_result_reused();
    void threshold_change_while_the_analysis_runs();
    void threshold_change_while_rows_are_rendered();
    void failed_analysis_keeps_the_view();
    void similar_progress_data();
    void similar_progress();
    void threshold_change_without_records_only_saves();
    void same_file_reached_twice_by_a_scan();
    void scan_end_while_a_close_waits_starts_no_analysis();
    void destroying_the_window_during_an_analysis();
    void analysis_tab_fits_without_sideways_scrolling_data();
    void analysis_tab_fits_without_sideways_scrolling();
    void date_and_file_name_stay_readable_data();
    void date_and_file_name_stay_readable();
    void column_headers_are_never_clipped_data();
    void column_headers_are_never_clipped();
    void columns_are_dragged_and_a_new_list_starts_at_the_left();
    void preview_stays_inside_its_label_data();
    void preview_stays_inside_its_label();
    void analysis_tab_shows_everything_at_the_initial_size_data();
    void analysis_tab_shows_everything_at_the_initial_size();
    void path_column_is_readable_at_the_initial_size_data();
    void path_column_is_readable_at_the_initial_size();
};

void TestResultsView::init() {
    // QTest calls this before each test and before each data row. Windows load and save their
    // settings, so without the clearing a threshold of 8 saved by one test would be the starting
    // value of the next.
    QSettings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME)).clear();
    // The flag is global. Setting it keeps the target mode "Papierkorb" in the expected texts
    // independent of the machine the tests run on.
    TRASH_AVAILABLE = true;
}

void TestResultsView::exact_view_renders_in_three_batches() {
    ImageRecordList scanned;
    // All 250 records share one content and form a single group, and 250 rows need three batches
    // of up to 100.
    for (int i = 0; i < 250; ++i)
        scanned.append(record(QStringLiteral("/fotos/%1.jpg").arg(i, 3, 10, QLatin1Char('0')),
                              QStringLiteral("gleich"), 100, quint64(i)));
    // Copies have one size; the metadata makes this one the recommended file.
    scanned[17].camera_model = QStringLiteral("Kamera");
    MainWindow window;
    scan_of(window)->on_scan_finished(scanned);
    // The scan's end only prepares the list. No event has run yet, so rendering is under way and
    // the timer is waiting, but the table has no rows, and the buttons that work on rows are still
    // locked.
    QVERIFY(test::analysis_page(window).is_rendering());
    QVERIFY(test::analysis_page(window).render_pending());
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             QStringLiteral("Scan fertig: 250 Bilder analysiert, 1 exakte Dublettengruppen gefunden."));
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 0);
    QVERIFY(!test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Trefferliste wird aufgebaut..."));

    // One batch per call, as the timer runs them one per event-loop turn.
    QStringList labels;
    // Calling the batch function directly makes the steps visible one at a time: 100, 200, then
    // the rest of 50. The event loop is not run in between, so the timer cannot add a batch of its
    // own.
    for (int batch = 0; batch < 3; ++batch) {
        test::analysis_page(window).render_next_batch();
        labels.append(test::child<QLabel>(window, "progress_label")->text());
    }
    // Once the list is complete its count goes, and the scan's outcome is back in the status.
    QCOMPARE(labels, (QStringList{QStringLiteral("Trefferliste wird aufgebaut: 100 von 250 Zeilen"),
                                  QStringLiteral("Trefferliste wird aufgebaut: 200 von 250 Zeilen"),
                                  QStringLiteral("Scan fertig: 250 Bilder analysiert, 1 exakte "
                                                 "Dublettengruppen gefunden.")}));
    QVERIFY(!test::analysis_page(window).is_rendering());
    QVERIFY(!test::analysis_page(window).render_pending());
    QCOMPARE(window.current_phase(), QStringLiteral("Trefferliste bereit"));
    QCOMPARE(test::analysis_page(window).get_selected_row(), std::optional<int>(0));
    QVERIFY(test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "mark_recommended_button")->isEnabled());

    // Every row but the recommended file is ticked in advance.
    const QStringList checked = test::analysis_page(window).get_checked_paths();
    // 250 rows less the recommended one. That one is the file with a camera model, number 17,
    // since content and size are equal and give no preference.
    QCOMPARE(checked.size(), 249);
    QVERIFY(!checked.contains(QStringLiteral("/fotos/017.jpg")));
    QCOMPARE(checked.first(), QStringLiteral("/fotos/000.jpg"));
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{QStringLiteral("/fotos/017.jpg")});
    const QAbstractItemModel* model = test::child<QTableView>(window, "results_table")->model();
    QCOMPARE(model->data(model->index(17, 3)).toString(), QStringLiteral("Ja"));
    QVERIFY(model->data(model->index(17, 10)).toString().startsWith(QStringLiteral("Behalten, weil ")));
    QCOMPARE(model->data(model->index(18, 10)).toString(), QStringLiteral("Zum Löschen vorausgewählt"));
    // The row height is checked on the last row because it arrived with the third batch: the
    // height has to apply to rows that are added later, too.
    QCOMPARE(test::child<QTableView>(window, "results_table")->verticalHeader()->sectionSize(249), 82);
}

void TestResultsView::empty_result_starts_no_timer() {
    MainWindow window;
    // One record has no partner, so there is no group and nothing to draw. The window must still
    // reach its resting state, with the placeholder in the preview and no details.
    scan_of(window)->on_scan_finished({record(QStringLiteral("/fotos/a.jpg"), QStringLiteral("a"), 1, 1)});
    QVERIFY(!test::analysis_page(window).render_pending());
    QVERIFY(!test::analysis_page(window).is_rendering());
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 0);
    QCOMPARE(test::child<PreviewLabel>(window, "preview_label")->text(),
             QStringLiteral("Keine Datei ausgewählt"));
    QVERIFY(test::child<QTextEdit>(window, "details_text")->toPlainText().isEmpty());

    QVERIFY(test::analysis_page(window).current_groups().isEmpty());
    // Drawing an empty list on request ends directly in the ready phase. Without this case the
    // window could wait for a last batch that no timer delivers.
    test::analysis_page(window).render_current_groups();
    QCOMPARE(window.current_phase(), QStringLiteral("Trefferliste bereit"));
    QVERIFY(!test::analysis_page(window).render_pending());
    QVERIFY(!test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "open_file_button")->isEnabled());
}

void TestResultsView::first_row_selected_with_preview_and_details() {
    QTemporaryDir dir;
    const QString big = dir.path() + QStringLiteral("/gross.png");
    write_picture(big, 1000, 500);
    const QString broken = dir.path() + QStringLiteral("/kaputt.png");
    QFile file(broken);
    // The file has the ending of a picture but holds plain text. It exists and can be opened, so
    // what fails later is the decoding.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kein Bild");
    file.close();

    ImageRecord first = record(big, QStringLiteral("x"), 1048576, 1);
    // Without a width the resolution is unknown as a whole, and its line in the details stays
    // empty although the height is still set.
    first.width.reset();
    ImageRecord second = record(broken, QStringLiteral("x"), 0, 1);
    second.gps_lat = 1.5;
    second.gps_lon = 2.25;
    second.camera_model = QStringLiteral("K1");
    MainWindow window;
    window.show();
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The scan result is handed over with its group already formed. That allows two "copies" with
    // different sizes and resolutions, which the grouping by content would not be expected to
    // produce.
    scan_of(window)->finish_scan(GroupedScan{{first, second}, {{first, second}}, QString()});
    QVERIFY(wait_until_idle(window));

    // The kept one has the GPS position and comes second; row 0 is selected and shown.
    QCOMPARE(test::analysis_page(window).get_selected_row(), std::optional<int>(0));
    // Decoded at the size shown: within 420 × 420 and the label, aspect kept.
    const QSize shown = test::child<PreviewLabel>(window, "preview_label")->pixmap().size();
    QVERIFY2(shown.width() <= 420 &&
                 shown.width() <=
                     test::child<PreviewLabel>(window, "preview_label")->contentsRect().width() &&
                 shown.width() >= 100,
             qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    // The picture is 1000 x 500, so the width shown must be twice the height; two pixels are
    // allowed for rounding both sides to whole numbers.
    QVERIFY(qAbs(shown.width() - 2 * shown.height()) <= 2);
    QVERIFY(test::child<PreviewLabel>(window, "preview_label")->text().isEmpty());
    QCOMPARE(test::child<QLabel>(window, "info_label")->text(),
             QStringLiteral("Exakte Dubletten — Gruppe 1"));
    QCOMPARE(test::child<QTextEdit>(window, "details_text")->toPlainText(),
             QStringLiteral("Datei: gross.png\nPfad: %1\nModus: Exakte Dubletten\nBehalten: Nein\n"
                            "Größe: 1.00 MB\nAuflösung: \nEXIF-Datum: \nKamera: \nGPS: \n"
                            "Begründung: Zum Löschen vorausgewählt")
                 .arg(big));
    QVERIFY(test::child<QPushButton>(window, "open_file_button")->isEnabled());

    test::child<QTableView>(window, "results_table")->selectRow(1);
    // The picture of row 0 must disappear when the next file cannot be decoded. If it stayed, the
    // preview would show one file beside the details of another.
    QVERIFY(test::child<PreviewLabel>(window, "preview_label")->pixmap().isNull());
    QCOMPARE(test::child<PreviewLabel>(window, "preview_label")->text(),
             QStringLiteral("Keine Vorschau verfügbar"));
    const QStringList lines =
        test::child<QTextEdit>(window, "details_text")->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines[3], QStringLiteral("Behalten: Ja"));
    QCOMPARE(lines[4], QStringLiteral("Größe: 0.00 MB"));
    QCOMPARE(lines[5], QStringLiteral("Auflösung: 640 x 480"));
    QCOMPARE(lines[8], QStringLiteral("GPS: 1.500000, 2.250000"));

    // Without a selection the panel goes back to its empty state, and the button is locked because
    // there is no file it could open.
    test::child<QTableView>(window, "results_table")->clearSelection();
    QCOMPARE(test::child<PreviewLabel>(window, "preview_label")->text(),
             QStringLiteral("Keine Datei ausgewählt"));
    QVERIFY(test::child<QLabel>(window, "info_label")->text().isEmpty());
    QVERIFY(!test::child<QPushButton>(window, "open_file_button")->isEnabled());
}

void TestResultsView::preview_follows_the_selection_at_equal_size_data() {
    QTest::addColumn<QSize>("picture");
    QTest::newRow("photo, 2560 x 1600") << QSize(2560, 1600);
    QTest::newRow("small picture, 200 x 120") << QSize(200, 120);
}

// Two pictures of one size but other content: each selection shows its own picture, not the one
// shown before it.
void TestResultsView::preview_follows_the_selection_at_equal_size() {
    QFETCH(QSize, picture);
    QTemporaryDir dir;
    // The pictures are plain areas of one colour and PNG is lossless, so one pixel in the middle
    // is enough to tell them apart, and scaling does not change it.
    const QList<QColor> colours{QColor(200, 30, 30), QColor(30, 30, 200), QColor(30, 180, 30)};
    Group group;
    for (int i = 0; i < colours.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("gleich_gross_%1.png").arg(i));
        QImage image(picture, QImage::Format_RGB32);
        image.fill(colours[i]);
        QVERIFY(image.save(path));
        group << record(path, QStringLiteral("x"), 1000, 1);
    }
    MainWindow window;
    window.show();
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Room for the whole preview size, as on a large screen.
    test::child<QSplitter>(window, "analysis_vertical_splitter")->setSizes({2000, 72});
    test::child<QSplitter>(window, "results_splitter")->setSizes({200, 2000});
    test::settle_layouts();
    scan_of(window)->finish_scan(GroupedScan{group, {group}, QString()});
    QVERIFY(wait_until_idle(window));

    // Row 0 comes a second time at the end. That catches a preview which decides by size alone
    // whether it has to redraw, in both directions of the selection.
    for (const int row : {0, 1, 2, 0}) {
        test::child<QTableView>(window, "results_table")->selectRow(row);
        const QImage shown = test::child<PreviewLabel>(window, "preview_label")->pixmap().toImage();
        QVERIFY(!shown.isNull());
        QVERIFY(test::child<QTextEdit>(window, "details_text")->toPlainText().contains(group[row].path));
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), colours[row]);
    }
}

void TestResultsView::preview_label_replaces_a_picture_of_equal_size_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("label");
    // 420 x 262 is what a 2560 x 1600 picture becomes when fitted into 420 x 420, as 420 * 1600 /
    // 2560 is 262.5. The label is larger, so nothing is scaled.
    QTest::newRow("shown at its own size") << QSize(420, 262) << QSize(500, 500);
    // A square picture in a square label is reduced to exactly 300 x 300, so both pictures have
    // the same scaled size without any rounding.
    QTest::newRow("scaled down to the label") << QSize(1000, 1000) << QSize(300, 300);
}

// The label alone, in a room that leaves no rounding between the fitted size and the picture.
void TestResultsView::preview_label_replaces_a_picture_of_equal_size() {
    QFETCH(QSize, picture);
    QFETCH(QSize, label);
    PreviewLabel preview;
    preview.resize(label);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // The second round is the real test: same picture size, same label size, other content. The
    // label has to compare more than sizes before it keeps what it shows.
    for (const QColor& colour : {QColor(200, 30, 30), QColor(30, 30, 200)}) {
        QImage image(picture, QImage::Format_RGB32);
        image.fill(colour);
        preview.show_picture(image);
        const QImage shown = preview.pixmap().toImage();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), colour);
    }
}

void TestResultsView::opening_the_selected_file_and_folder() {
    QTemporaryDir dir;
    const QString kept = dir.path() + QStringLiteral("/a.png");
    // This file is not created, so the second row stands for a file that was deleted after the
    // scan.
    const QString gone = dir.path() + QStringLiteral("/weg.png");
    write_picture(kept, 20, 20);
    MainWindow window;
    const Group pair = {record(kept, QStringLiteral("x"), 10, 1), record(gone, QStringLiteral("x"), 1, 1)};
    scan_of(window)->finish_scan(GroupedScan{pair, {pair}, QString()});
    QVERIFY(wait_until_idle(window));
    test::RecordingDesktopServices& services = test::desktop_double();
    services.reset();

    test::child<QPushButton>(window, "open_file_button")->click();
    test::child<QPushButton>(window, "open_folder_button")->click();
    // The folder button opens the folder that contains the selected file. Its path is compared in
    // normalized form, as the temporary folder may be spelled differently.
    QCOMPARE(services.opened(), (QStringList{kept, normalize_path(dir.path())}));

    test::child<QTableView>(window, "results_table")->selectRow(1);
    // The catcher has to exist before the calls below: a modal box would otherwise wait for a
    // click that never comes.
    test::MessageBoxCatcher boxes;
    test::analysis_page(window).open_selected_file();
    test::analysis_page(window).open_selected_folder();
    QCOMPARE(
        boxes.seen,
        (QStringList{QStringLiteral("Datei nicht gefunden|Die ausgewählte Datei existiert nicht mehr."),
                     QStringLiteral("Ordner nicht gefunden|Die ausgewählte Datei existiert nicht mehr.")}));
    // The count is still the 2 from row 0, so a missing file is noticed before the desktop is
    // asked at all.
    QCOMPARE(services.opened().size(), 2);

    // A desktop without an application for them: a box names what could not be opened.
    test::child<QTableView>(window, "results_table")->selectRow(0);
    services.refuse_opening();
    // A failed check returns from the test at once. The guard switches the refusal off on that way
    // out, too; otherwise later tests would inherit a desktop that opens nothing.
    const auto restore = qScopeGuard([&services] { services.refuse_opening(false); });
    boxes.seen.clear();
    test::child<QPushButton>(window, "open_file_button")->click();
    test::child<QPushButton>(window, "open_folder_button")->click();
    // The first two entries belong to the earlier clicks and are skipped. The refused requests are
    // recorded as well, which shows that the box follows a real attempt.
    QCOMPARE(services.opened().mid(2), (QStringList{kept, normalize_path(dir.path())}));
    QCOMPARE(
        boxes.seen,
        (QStringList{u"Datei nicht geöffnet|Für diese Datei ist kein Programm zum Öffnen verfügbar:\n\n"_qs +
                         kept,
                     u"Ordner nicht geöffnet|Für diesen Ordner ist kein Programm zum Öffnen "
                     u"verfügbar:\n\n"_qs +
                         normalize_path(dir.path())}));
}

void TestResultsView::preselection_in_place_in_both_views() {
    MainWindow window;
    scan_of(window)->on_scan_finished(small_collection());
    QVERIFY(wait_until_idle(window));
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{QStringLiteral("/fotos/a.jpg")});
    QAbstractItemModel* model = test::child<QTableView>(window, "results_table")->model();
    test::child<QTableView>(window, "results_table")->selectRow(1);
    // The two ticks are swapped: the recommended file is now ticked and the candidate is not. The
    // buttons below have to turn both back.
    QVERIFY(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(test::analysis_page(window).get_checked_paths(),
             QStringList{QStringLiteral("/fotos/Kopie/a.jpg")});
    // The recommendation does not follow the ticks.
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{QStringLiteral("/fotos/Kopie/a.jpg")});

    // The spy watches the whole sequence in the exact view. Both buttons may change ticks only,
    // which is why row 1 is still selected afterwards.
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    test::child<QPushButton>(window, "mark_recommended_button")->click();
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{QStringLiteral("/fotos/a.jpg")});
    QCOMPARE(log_lines(window).last(),
             QStringLiteral("Empfohlene Kandidaten in der Ansicht 'Exakte Dubletten' markiert."));
    QVERIFY(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    test::child<QPushButton>(window, "reset_selection_button")->click();
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{QStringLiteral("/fotos/a.jpg")});
    QCOMPARE(log_lines(window).last(), QStringLiteral("Vorauswahl wiederhergestellt."));
    QCOMPARE(reset.size(), 0);
    QCOMPARE(test::analysis_page(window).get_selected_row(), std::optional<int>(1));

    // No similar result exists yet, so this click starts the analysis, and the view changes once
    // it is done. The table's model object stays the same, which is why the pointer taken above
    // can still be used.
    test::child<QPushButton>(window, "show_similar_button")->click();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::similar);
    QVERIFY(test::analysis_page(window).get_checked_paths().isEmpty());
    QVERIFY(model->setData(model->index(2, 0), Qt::Checked, Qt::CheckStateRole));
    test::MessageBoxCatcher boxes;
    test::analysis_page(window).mark_recommended_candidates();
    QCOMPARE(boxes.seen,
             QStringList{QStringLiteral(
                 "Nur für exakte Dubletten|Automatische Empfehlungen gibt es nur für exakte Dubletten. "
                 "Bei ähnlichen Bildern bitte manuell prüfen.")});
    // The tick set by hand survives the refused call: the message box is the only effect in the
    // similar view.
    QCOMPARE(test::analysis_page(window).get_checked_paths().size(), 1);
    test::child<QPushButton>(window, "reset_selection_button")->click();
    QVERIFY(test::analysis_page(window).get_checked_paths().isEmpty());
    QCOMPARE(log_lines(window).last(),
             QStringLiteral("Prüfliste für ähnliche Bilder zurückgesetzt. Es gibt bewusst "
                            "keine automatische Lösch-Vorauswahl."));
}

void TestResultsView::similar_focus_run_and_threshold_change() {
    MainWindow window;
    // The focus is chosen before the scan ends, because the end of the scan reads it to decide
    // whether the analysis follows by itself.
    test::analysis_page(window).set_search_focus(ViewMode::similar);
    QCOMPARE(test::child<QLabel>(window, "analysis_settings_hint")->text(),
             QStringLiteral("Suchfokus: Ähnliche Bilder | Zielmodus: Papierkorb | Schwelle: 6"));
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->styleSheet(), focus_button_style(true));
    QCOMPARE(test::child<QPushButton>(window, "show_exact_button")->styleSheet(), focus_button_style(false));

    scan_of(window)->on_scan_finished(small_collection());
    // The exact list is being built and the analysis runs at the same time.
    QVERIFY(scan_of(window)->similar_task_running());
    QVERIFY(test::analysis_page(window).is_rendering());
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::exact);
    QCOMPARE(
        test::child<QLabel>(window, "mode_info_label")->text(),
        QStringLiteral("Ansicht: Ähnliche Bilder werden gerade berechnet — Schwelle: Hamming-Distanz ≤ 6"));
    QCOMPARE(test::child<QLabel>(window, "similar_warning_label")->text(),
             QStringLiteral("Hinweis: Ähnliche Bilder werden nur als Prüfliste aufgebaut. Es erfolgt keine "
                            "automatische Lösch-Vorauswahl."));
    QVERIFY(!test::child<QLabel>(window, "similar_warning_label")->isHidden());
    // Both view buttons are locked while the analysis runs, so no second analysis can be started
    // and the view cannot be switched away under the result to come.
    QVERIFY(!test::child<QPushButton>(window, "show_exact_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "show_similar_button")->isEnabled());
    QVERIFY(log_lines(window).contains(
        QStringLiteral("Automatische Folgeanalyse aktiviert: Ähnliche Bilder werden jetzt berechnet.")));
    QVERIFY(log_lines(window).contains(
        QStringLiteral("Optimierte Analyse ähnlicher Bilder gestartet mit Schwelle 6.")));

    QVERIFY(wait_until_idle(window));
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::similar);
    QVERIFY(scan_of(window)->similar_ready());
    QCOMPARE(scan_of(window)->similar_groups().size(), 1);
    // The similar group holds the two exact copies together with both look-alikes, 2 + 2 rows.
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 4);
    QVERIFY(test::analysis_page(window).get_checked_paths().isEmpty());
    QCOMPARE(test::child<QLabel>(window, "mode_info_label")->text(),
             QStringLiteral("Ansicht: Ähnliche Bilder — 1 Gruppen, Schwelle: Hamming-Distanz ≤ 6. Keine "
                            "automatische Lösch-Vorauswahl."));
    QVERIFY(
        test::child<QLabel>(window, "similar_warning_label")->text().startsWith(QStringLiteral("Warnung: ")));
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Ähnliche Bilder prüfen"));
    QCOMPARE(test::child<QPushButton>(window, "show_exact_button")->text(),
             QStringLiteral("Exakte Dubletten"));
    QVERIFY(test::child<QPushButton>(window, "show_similar_button")->isEnabled());
    QCOMPARE(test::child<QLabel>(window, "info_label")->text(), QStringLiteral("Ähnliche Bilder — Gruppe 1"));
    QVERIFY(log_lines(window).contains(QStringLiteral("Ähnliche Bilder fertig: 1 Gruppen gefunden.")));
    QVERIFY(!test::child<QPushButton>(window, "mark_recommended_button")->isEnabled());

    // The groups were made for threshold 6 and say nothing about 8, so they are dropped at once
    // and the table is emptied. The view stays on similar pictures, and here the new analysis is
    // left to the user.
    window.on_similarity_threshold_changed(8);
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 0);
    QVERIFY(test::analysis_page(window).current_groups().isEmpty());
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::similar);
    QVERIFY(!scan_of(window)->similar_ready());
    QCOMPARE(test::child<PreviewLabel>(window, "preview_label")->text(),
             QStringLiteral("Keine Datei ausgewählt"));
    QCOMPARE(
        test::child<QLabel>(window, "mode_info_label")->text(),
        QStringLiteral("Ähnliche Bilder sind noch nicht berechnet. Schwelle aktuell: Hamming-Distanz ≤ 8."));
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Ähnliche Bilder analysieren"));
    QCOMPARE(test::child<QLabel>(window, "analysis_settings_hint")->text(),
             QStringLiteral("Suchfokus: Ähnliche Bilder | Zielmodus: Papierkorb | Schwelle: 8"));
    QCOMPARE(
        log_lines(window).last(),
        QStringLiteral("Ähnlichkeitsschwelle geändert auf 8. Ähnliche Bilder müssen neu analysiert werden."));
    // A second QSettings object with the same organisation and name reads the value back, so the
    // check covers what was stored and not what the window holds in memory.
    QCOMPARE(QSettings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME))
                 .value(QStringLiteral("ui/similarity_threshold"))
                 .toInt(),
             8);
}

void TestResultsView::exact_focus_run_and_ready_result_reused() {
    MainWindow window;
    scan_of(window)->on_scan_finished(small_collection());
    QVERIFY(wait_until_idle(window));
    // With the focus on exact copies the scan's end starts no analysis, so the runner has no
    // thread.
    QVERIFY(scan_of(window)->similar_runner().thread() == nullptr);
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Ähnliche Bilder"));
    QCOMPARE(test::child<QPushButton>(window, "show_exact_button")->styleSheet(), focus_button_style(true));

    // The threshold changes nothing in the exact view.
    window.on_similarity_threshold_changed(5);
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 2);
    QCOMPARE(
        test::child<QLabel>(window, "mode_info_label")->text(),
        QStringLiteral("Ansicht: Exakte Dubletten — 1 Gruppen. Ähnliche Bilder können bei Bedarf separat "
                       "analysiert werden."));

    test::child<QPushButton>(window, "show_similar_button")->click();
    // The click does more than start an analysis: it makes similar pictures the search focus and
    // saves that choice for the next start.
    QVERIFY(test::preparation(window).auto_analyze_similar);
    QVERIFY(QSettings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME))
                .value(QStringLiteral("ui/auto_analyze_similar"))
                .toBool());
    QVERIFY(scan_of(window)->similar_task_running());
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::exact); // until the analysis ends
    QVERIFY(!test::child<QPushButton>(window, "show_exact_button")->isEnabled());
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Ähnliche Bilder werden analysiert..."));
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->styleSheet(), focus_button_style(true));
    QVERIFY(wait_until_idle(window));
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::similar);
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 4);

    // Returning to the exact view builds its list anew, including the preset tick on the one file
    // that is not kept.
    test::child<QPushButton>(window, "show_exact_button")->click();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::exact);
    QCOMPARE(test::analysis_page(window).get_checked_paths().size(), 1);
    QCOMPARE(test::child<QLabel>(window, "mode_info_label")->text(),
             QStringLiteral("Ansicht: Exakte Dubletten — 1 Gruppen. Ähnliche Bilder sind berechnet."));
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Ähnliche Bilder prüfen"));

    // A ready result is shown again without a new analysis.
    test::child<QPushButton>(window, "show_similar_button")->click();
    // These checks run before any event is handled. An analysis would show up here as a running
    // thread, and the view has changed at once because the stored groups are enough.
    QVERIFY(scan_of(window)->similar_runner().thread() == nullptr);
    QVERIFY(!scan_of(window)->similar_task_running());
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::similar);
    QVERIFY(wait_until_idle(window));
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 4);
}

void TestResultsView::threshold_change_while_the_analysis_runs() {
    MainWindow window;
    test::analysis_page(window).set_search_focus(ViewMode::similar);
    scan_of(window)->on_scan_finished(small_collection());
    QVERIFY(scan_of(window)->similar_task_running());
    // No event has been handled since the start, so the result for 6 arrives after the change.
    window.on_similarity_threshold_changed(0);
    // This wait spans two analyses: the one for 6, whose result is thrown away on arrival, and the
    // one for 0, which the window then starts by itself.
    QVERIFY(wait_until_idle(window));

    const QStringList lines = log_lines(window);
    QVERIFY(lines.contains(QStringLiteral("Ergebnis für Schwelle 6 verworfen, die Schwelle ist jetzt 0.")));
    QVERIFY(lines.contains(QStringLiteral("Optimierte Analyse ähnlicher Bilder gestartet mit Schwelle 0.")));
    QVERIFY(scan_of(window)->similar_ready());
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::similar);
    // At distance 0 nothing is similar: the result for 6 (one group) was not shown.
    QVERIFY(scan_of(window)->similar_groups().isEmpty());
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 0);
    QCOMPARE(test::child<QLabel>(window, "mode_info_label")->text(),
             QStringLiteral("Ansicht: Ähnliche Bilder — 0 Gruppen, Schwelle: Hamming-Distanz ≤ 0. Keine "
                            "automatische Lösch-Vorauswahl."));
    // The warning belongs to the view and not to its rows, so it is shown even when no group was
    // found.
    QVERIFY(!test::child<QLabel>(window, "similar_warning_label")->isHidden());
}

void TestResultsView::threshold_change_while_rows_are_rendered() {
    ImageRecordList scanned;
    // i / 3 is an integer division: files 0 to 2 share content "0", files 3 to 5 content "1", and
    // so on. That gives 100 exact groups of three, while all 300 together are handed over as one
    // similar group.
    for (int i = 0; i < 300; ++i)
        scanned.append(
            record(QStringLiteral("/fotos/%1.jpg").arg(i), QStringLiteral("%1").arg(i / 3), 10, 7));
    MainWindow window;
    QVERIFY(take_similar_result(window, scanned, {scanned}));
    test::analysis_page(window).show_similar_groups();
    // One batch by hand leaves 200 rows pending, which is the state in the middle of drawing that
    // the threshold change has to cope with.
    test::analysis_page(window).render_next_batch();
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 100);
    QVERIFY(test::analysis_page(window).is_rendering());

    window.on_similarity_threshold_changed(3);
    QVERIFY(!test::analysis_page(window).render_pending());
    QVERIFY(!test::analysis_page(window).is_rendering());
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 0);
    // Emptying the table is not enough: the rows still waiting belong to the old threshold, and
    // the next batch would bring them back.
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->pending_rows(), 0);
    // A timer event that was already due gets its chance to run here, before the batch function is
    // called directly as well.
    QCoreApplication::processEvents();
    test::analysis_page(window).render_next_batch(); // a late tick finds nothing to draw
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 0);
    QVERIFY(!test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "show_similar_button")->isEnabled());
}

void TestResultsView::failed_analysis_keeps_the_view() {
    MainWindow window;
    scan_of(window)->on_scan_finished(small_collection());
    QVERIFY(wait_until_idle(window));
    // An empty result is accepted first, so similar_ready() is true before the failure. Only then
    // does the later check show that a failure withdraws an older result.
    scan_of(window)->on_similar_finished({}, test::preparation(window).similarity_threshold);
    QVERIFY(scan_of(window)->similar_ready());
    test::MessageBoxCatcher boxes;
    scan_of(window)->on_similar_failed(QStringLiteral("std::bad_alloc: kaputt"));
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("Fehler|std::bad_alloc: kaputt")});
    QVERIFY(!scan_of(window)->similar_ready());
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             QStringLiteral("Fehler bei der Analyse ähnlicher Bilder"));
    QCOMPARE(window.current_phase(), QStringLiteral("Fehler bei ähnlichen Bildern"));
    // The failure is logged with a line break between heading and message, which log_lines()
    // returns as two entries at the end.
    QCOMPARE(
        log_lines(window).mid(log_lines(window).size() - 2),
        (QStringList{QStringLiteral("Fehler in SimilarWorker:"), QStringLiteral("std::bad_alloc: kaputt")}));
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::exact);
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 2);
}

void TestResultsView::similar_progress_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    // The expected 28 fits a quotient taken first: 0.29 * 100 in double precision lies just below
    // 29, and dropping the fraction leaves 28. Integer arithmetic, 29 * 100 / 100, would give 29,
    // so a change of the formula shows up here.
    QTest::newRow("29 of 100") << 29 << 100 << 28
                               << QStringLiteral(
                                      "Ähnliche Bilder werden analysiert: 29 von 100 Kandidaten geprüft...");
    QTest::newRow("the last one") << 7 << 7 << 100
                                  << QStringLiteral(
                                         "Ähnliche Bilder werden analysiert: 7 von 7 Kandidaten geprüft...");
    // With a total of 0 there is no percentage to compute. The bar goes to 0 and the label keeps
    // its text.
    QTest::newRow("no total keeps the label") << 3 << 0 << 0 << QStringLiteral("vorher");
}

void TestResultsView::similar_progress() {
    QFETCH(int, current);
    QFETCH(int, total);
    MainWindow window;
    // The bar and the label start with values none of the rows expects from a real update, so an
    // update that does nothing is noticed.
    test::child<QProgressBar>(window, "progress_bar")->setValue(50);
    test::child<QLabel>(window, "progress_label")->setText(QStringLiteral("vorher"));
    scan_of(window)->update_similar_progress(current, total);
    QTEST(test::child<QProgressBar>(window, "progress_bar")->value(), "value");
    QTEST(test::child<QLabel>(window, "progress_label")->text(), "label");
}

void TestResultsView::threshold_change_without_records_only_saves() {
    MainWindow window;
    // Creating the window may already have logged something. The log is cleared so that the empty
    // log below speaks for the threshold change alone.
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    window.on_similarity_threshold_changed(9);
    // Without records there is no result to discard, so the change needs no message and leaves the
    // status text as it was; it is only taken over and saved.
    QCOMPARE(test::preparation(window).similarity_threshold, 9);
    QVERIFY(log_lines(window).isEmpty());
    QCOMPARE(test::child<QLabel>(window, "mode_info_label")->text(),
             QStringLiteral("Noch keine Analyse durchgeführt"));
    QCOMPARE(QSettings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME))
                 .value(QStringLiteral("ui/similarity_threshold"))
                 .toInt(),
             9);
}

void TestResultsView::same_file_reached_twice_by_a_scan() {
    QTemporaryDir dir;
    // The paths shown in the table are compared as text further down, so the base folder is
    // brought into the same normalized form first.
    const QString a = normalize_path(dir.path() + QStringLiteral("/a"));
    QVERIFY(QDir().mkpath(a + QStringLiteral("/b")));
    const QString original = a + QStringLiteral("/b/x.png");
    write_picture(original, 40, 30);
    QVERIFY(QFile::link(original, a + QStringLiteral("/link.png")));
    // Qt offers symbolic links only, so the hard link is made with the POSIX call, which takes the
    // names as encoded bytes and returns 0 on success.
    QCOMPARE(::link(QFile::encodeName(original).constData(),
                    QFile::encodeName(a + QStringLiteral("/hard.png")).constData()),
             0);
    QVERIFY(QFile::copy(original, a + QStringLiteral("/copy.png")));

    MainWindow window;
    // The second folder lies inside the first, so the scan reaches x.png through both. With
    // link.png, hard.png and copy.png that makes the five rows checked below.
    test::settings_page(window)->add_folder_paths({a, a + QStringLiteral("/b")});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(scan_of(window)->exact_groups().size(), 1);
    QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 5);

    // The link has the greatest path and is kept; the file behind it, reached three more times,
    // is neither ticked nor tickable, and only the real copy is handed to processing.
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{a + QStringLiteral("/link.png")});
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{a + QStringLiteral("/copy.png")});
    const QAbstractItemModel* model = test::child<QTableView>(window, "results_table")->model();
    int same_file_rows = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString path = model->data(model->index(row, 4)).toString();
        const QString reason = model->data(model->index(row, 10)).toString();
        // Rows are recognised by path, because x.png appears twice and its position is not
        // assumed. The count after the loop makes sure that the checks inside it ran: two rows for
        // x.png and one for hard.png.
        if (path == original || path == a + QStringLiteral("/hard.png")) {
            QCOMPARE(reason, QStringLiteral("Dieselbe Datei wie die behaltene — wird nicht verarbeitet"));
            QVERIFY(!(model->flags(model->index(row, 0)) & Qt::ItemIsUserCheckable));
            ++same_file_rows;
        }
    }
    QCOMPARE(same_file_rows, 3);
    // The button applies the same preset, so it must not tick the rows of the kept file either.
    test::analysis_page(window).mark_recommended_candidates();
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{a + QStringLiteral("/copy.png")});
}

void TestResultsView::turned_copy_is_grouped_only_with_rotations_data() {
    QTest::addColumn<bool>("rotations");
    QTest::newRow("setting on") << true;
    QTest::newRow("setting off") << false;
}

void TestResultsView::turned_copy_is_grouped_only_with_rotations() {
    QFETCH(bool, rotations);
    QTemporaryDir dir;
    // The picture is not square, 240 x 160, so the turned copy is 160 x 240, and its pattern gives
    // the turned hash something to recognise.
    const QImage photo = fixtures::patterned_image(240, 160, 7);
    const QString original = dir.path() + QStringLiteral("/original.png");
    const QString turned = dir.path() + QStringLiteral("/gedreht.png");
    QVERIFY(photo.save(original));
    QVERIFY(photo.transformed(QTransform().rotate(90)).save(turned));
    // A photo of its own: the negative differs in every gradient the dHash reads.
    QImage other = photo;
    other.invertPixels();
    QVERIFY(other.save(dir.path() + QStringLiteral("/anderes.png")));

    MainWindow window;
    test::analysis_page(window).set_search_focus(ViewMode::similar);
    test::child<QCheckBox>(window, "settings_rotations_check")->setChecked(rotations);
    // Changing the checkbox has no effect until the settings are applied, and it must be applied
    // before the scan, since the scan decides which hashes it makes.
    test::child<QPushButton>(window, "apply_settings_button")->click();
    QCOMPARE(test::preparation(window).include_rotations, rotations);
    test::settings_page(window)->add_folder_paths({dir.path()});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(scan_of(window)->records().size(), 3);
    // The turned hashes are made only when the setting asks for them.
    for (const ImageRecord& scanned : scan_of(window)->records())
        QCOMPARE(scanned.orientation_dhashes.has_value(), rotations);
    QVERIFY(scan_of(window)->similar_ready());
    // Without the setting the turned copy is just another picture, so nothing is grouped. The
    // branch returns early because the checks after it need a group.
    if (!rotations) {
        QVERIFY(scan_of(window)->similar_groups().isEmpty());
        // Switched on afterwards, the records lack what it needs: the log says a new scan is due.
        test::child<QCheckBox>(window, "settings_rotations_check")->setChecked(true);
        test::child<QPushButton>(window, "apply_settings_button")->click();
        // Applying the changed setting makes the finished result invalid, although neither the
        // records nor the threshold have changed.
        QVERIFY(!scan_of(window)->similar_ready());
        QVERIFY(log_lines(window).contains(
            QStringLiteral("Gedrehte und gespiegelte Bilder: Die Dateien wurden ohne sie gescannt. Starte "
                           "einen neuen Scan, damit sie gefunden werden.")));
        return;
    }
    QCOMPARE(scan_of(window)->similar_groups().size(), 1);
    QStringList grouped;
    for (const ImageRecord& member : scan_of(window)->similar_groups().first())
        grouped << base_name(member.path);
    // The order within the group is not what is tested here; sorting makes the comparison
    // independent of it.
    grouped.sort();
    QCOMPARE(grouped, (QStringList{QStringLiteral("gedreht.png"), QStringLiteral("original.png")}));

    // The member that is not kept: its distance and how it lies against the kept file.
    const ResultsModel* model = test::child<ResultsModel>(window, "results_model");
    QCOMPARE(model->rowCount(), 2);
    const int member_row = model->payload(0).keep ? 1 : 0;
    const SimilarMatch match = model->plan().match(member_row);
    QVERIFY(match.distance);
    QVERIFY(*match.distance <= test::preparation(window).similarity_threshold);
    // The direction depends on which of the two files is kept: seen from one the other is turned
    // by 90 degrees, seen from the other by 270.
    QVERIFY(match.orientation == Orientation::Turned90 || match.orientation == Orientation::Turned270);
    test::child<QTableView>(window, "results_table")->selectRow(member_row);
    const QString details = test::child<QTextEdit>(window, "details_text")->toPlainText();
    QVERIFY2(details.endsWith(QStringLiteral("\nZur empfohlenen Datei: dHash-Distanz %1, %2")
                                  .arg(*match.distance)
                                  .arg(orientation_text(match.orientation))),
             qPrintable(details));
    QVERIFY2(model->payload(member_row).reason_text.contains(QStringLiteral("(gedreht)")),
             qPrintable(model->payload(member_row).reason_text));
    // The kept file has no such line.
    test::child<QTableView>(window, "results_table")->selectRow(1 - member_row);
    QVERIFY(!test::child<QTextEdit>(window, "details_text")->toPlainText().contains(
        QStringLiteral("Zur empfohlenen Datei")));
}

void TestResultsView::scan_end_while_a_close_waits_starts_no_analysis() {
    QTemporaryDir dir;
    write_picture(dir.path() + QStringLiteral("/a.png"), 30, 30);
    QVERIFY(QFile::copy(dir.path() + QStringLiteral("/a.png"), dir.path() + QStringLiteral("/b.png")));
    MainWindow window;
    test::analysis_page(window).set_search_focus(ViewMode::similar);
    test::settings_page(window)->add_folder_paths({dir.path()});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Gate gate;
    // The hook reaches the worker before it starts. Through the direct connection the lambda runs
    // in the thread that emits finished(), so the scan thread itself is held there. The lambdas
    // capture by reference, so the gate must live until the signal has been handled.
    scan_of(window)->set_scan_worker_created_hook([&](ScannerWorker& scanner, QThread&) {
        QObject::connect(
            &scanner, &ScannerWorker::finished, &scanner, [&] { gate.hold(); }, Qt::DirectConnection);
    });
    window.start_scan();
    // Only when the gate is reached is the moment right: the worker has done its work, but its
    // thread still runs.
    QVERIFY(gate.wait_reached());
    QVERIFY(!window.close()); // waits for the scan, which has already finished its work
    gate.release.release();
    // No second close() is needed. The window remembers the refused one and closes by itself when
    // the thread has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), WAIT_MS);
    // The scan's records are still taken over although the window is closing; only the analysis
    // that the similar focus would normally start is left out.
    QCOMPARE(scan_of(window)->records().size(), 2);
    QVERIFY(scan_of(window)->similar_runner().thread() == nullptr);
    QVERIFY(!scan_of(window)->similar_task_running());
    QVERIFY(!log_lines(window).contains(
        QStringLiteral("Optimierte Analyse ähnlicher Bilder gestartet mit Schwelle 6.")));
}

void TestResultsView::destroying_the_window_during_an_analysis() {
    // The window is held by a pointer so that it can be destroyed in the middle of the test.
    auto window = std::make_unique<MainWindow>();
    scan_of(*window)->finish_scan(group_scan(small_collection()));
    scan_of(*window)->start_similar_analysis();
    // A QPointer becomes null when its object is deleted, which is how the test can ask about
    // worker and thread after the window is gone.
    QPointer<SimilarWorker> analysis = scan_of(*window)->similar_runner().worker<SimilarWorker>();
    QPointer<QThread> thread = scan_of(*window)->similar_runner().thread();
    // Worker must exist before the window is destroyed; otherwise the null checks at the end would
    // pass without having shown anything.
    QVERIFY(analysis);
    window.reset(); // waits for the analysis; nothing of it outlives the window
    QVERIFY(thread.isNull());
    QVERIFY(analysis.isNull());
}

void TestResultsView::analysis_tab_fits_without_sideways_scrolling_data() {
    QTest::addColumn<bool>("at_minimum_size");
    QTest::addColumn<QString>("state");
    // Two sizes times four states make eight rows, each named after both parts, such as "minimum
    // size, similar view".
    for (const bool minimum : {false, true}) {
        const char* size = minimum ? "minimum size" : "initial size";
        for (const char* state : {"empty", "similar view", "keep move running", "quarantine mode"})
            QTest::addRow("%s, %s", size, state) << minimum << QString::fromLatin1(state);
    }
}

// Whatever the view shows, the tab never scrolls sideways, and the wrapped status texts of the
// similar view keep the results below them their room (the tab scrolls down when the window is
// too low).
void TestResultsView::analysis_tab_fits_without_sideways_scrolling() {
    QFETCH(bool, at_minimum_size);
    QFETCH(QString, state);
    QTemporaryDir dir;
    MainWindow window;
    show_analysis_tab(window, at_minimum_size);
    if (QTest::currentTestFailed())
        return;
    // The tab is checked once before the state is set up. A fault that exists in the empty window
    // is then reported here and not blamed on the longer texts.
    QStringList faults =
        layout_faults(test::child<QSplitter>(window, "analysis_vertical_splitter")) + sideways_faults(window);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

    if (state == QLatin1String("similar view")) {
        QVERIFY(show_similar_pictures(window, dir, QSize(900, 600)));
        test::child<QLabel>(window, "progress_label")
            ->setText(QStringLiteral(
                "Ähnliche Bilder werden optimiert analysiert. Das kann bei großen Beständen dauern..."));
        QVERIFY(test::child<QLabel>(window, "similar_warning_label")->isVisible());
    } else if (state == QLatin1String("keep move running")) {
        // The longest caption the similar button takes, while kept files are moved.
        test::child<QPushButton>(window, "show_similar_button")
            ->setText(QStringLiteral("Behaltene Dateien werden verschoben..."));
    } else if (state == QLatin1String("quarantine mode")) {
        // The mode is changed in the shared settings and not through its widget, so the handler
        // has to be called by hand to refresh the captions that depend on it.
        test::change_preparation(
            window, [&](PreparationState& prep) { prep.delete_action_mode = TargetMode::quarantine; });
        test::settings_page(window)->on_delete_mode_changed();
        QCOMPARE(test::child<QPushButton>(window, "delete_selected_button")->text(),
                 QStringLiteral("Markierte Dateien in Quarantäne verschieben"));
    }
    test::settle_layouts();
    faults =
        layout_faults(test::child<QSplitter>(window, "analysis_vertical_splitter")) + sideways_faults(window);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

    // A caption that does not fit its button is drawn shortened with an ellipsis, not cut off at
    // both ends; one that fits is drawn whole.
    for (QPushButton* button : {test::child<QPushButton>(window, "scan_button"),
                                test::child<QPushButton>(window, "stop_scan_button"),
                                test::child<QPushButton>(window, "show_exact_button"),
                                test::child<QPushButton>(window, "show_similar_button")}) {
        // child() returns a plain QPushButton, but the text as drawn is known only to
        // ElidingButton. The cast also proves that these four buttons are of that class.
        const auto* eliding = dynamic_cast<const ElidingButton*>(button);
        QVERIFY(eliding);
        const QString shown = eliding->shown_text();
        // The size hint is the width the full caption needs. At or above it the text must be
        // unchanged; below it the drawn text has to be shorter and end with the ellipsis character
        // U+2026.
        if (button->width() >= button->sizeHint().width())
            QCOMPARE(shown, button->text());
        else
            QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() < button->text().size(),
                     qPrintable(shown));
    }
    // At the smallest width the longest caption does not fit.
    if (at_minimum_size && state == QLatin1String("keep move running"))
        QVERIFY(test::child<QPushButton>(window, "show_similar_button")->width() <
                test::child<QPushButton>(window, "show_similar_button")->sizeHint().width());
}

void TestResultsView::date_and_file_name_stay_readable_data() {
    QTest::addColumn<QSize>("window_size");
    QTest::newRow("1600x920") << QSize(1600, 920);
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1280x800") << QSize(1280, 800);
}

// On the screens people use, the date is shown whole and the file name beside its thumbnail keeps
// room for its start and end; the path gives way instead.
void TestResultsView::date_and_file_name_stay_readable() {
    QFETCH(QSize, window_size);
    QTemporaryDir dir;
    MainWindow window;
    // The photos of this state carry a full date and long paths, so the columns compete for room.
    // Each size is set afterwards, which also tests the redistribution on a resize.
    QVERIFY(show_state(window, dir, QStringLiteral("exact view")));
    window.resize(window_size);
    test::settle_layouts();
    auto* table = test::child<QTableView>(window, "results_table");
    const QHeaderView* header = table->horizontalHeader();
    const int date_column = table_column_of(ResultField::exif_datetime);
    // sizeHintForColumn() is public in QAbstractItemView but protected in QTableView, so the call
    // goes through the base class. It gives the width the cells need, without the header.
    const int date_text = static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(date_column);
    QVERIFY2(header->sectionSize(date_column) >= date_text,
             qPrintable(QStringLiteral("date %1 of %2").arg(header->sectionSize(date_column)).arg(date_text)));
    // The icon takes its width out of the file name column, so the least width for the text has to
    // be added to it.
    const int name_least = table->iconSize().width() + YIELDING_LEAST_WIDTH;
    QVERIFY2(header->sectionSize(ResultsModel::FILE_NAME_COLUMN) >= name_least,
             qPrintable(QStringLiteral("file name %1 of %2")
                            .arg(header->sectionSize(ResultsModel::FILE_NAME_COLUMN))
                            .arg(name_least)));
}

void TestResultsView::column_headers_are_never_clipped_data() {
    QTest::addColumn<bool>("at_minimum_size");
    QTest::addColumn<bool>("with_rows");
    QTest::newRow("empty table, initial size") << false << false;
    QTest::newRow("empty table, minimum size") << true << false;
    QTest::newRow("similar rows, initial size") << false << true;
    QTest::newRow("similar rows, minimum size") << true << true;
}

// Every column is at least as wide as its header text, before the first rows arrive as well as
// after, and the two columns that take the free room keep their header width when there is none.
void TestResultsView::column_headers_are_never_clipped() {
    QFETCH(bool, at_minimum_size);
    QFETCH(bool, with_rows);
    QTemporaryDir dir;
    MainWindow window;
    show_analysis_tab(window, at_minimum_size);
    if (QTest::currentTestFailed())
        return;
    if (with_rows)
        QVERIFY(show_similar_pictures(window, dir, QSize(60, 40)));
    test::settle_layouts();
    const QHeaderView* header = test::child<QTableView>(window, "results_table")->horizontalHeader();
    // The same checks run for the table as set up and once more after it was emptied. A failing
    // QVERIFY inside leaves only the lambda, but the test still counts as failed.
    const auto check_headers = [&] {
        QStringList clipped;
        for (int column = 0; column < header->count(); ++column) {
            if (header->sectionSize(column) < header->sectionSizeHint(column))
                clipped << QStringLiteral("%1 is %2 wide, its header needs %3")
                               .arg(test::child<ResultsModel>(window, "results_model")
                                        ->headerData(column, Qt::Horizontal)
                                        .toString())
                               .arg(header->sectionSize(column))
                               .arg(header->sectionSizeHint(column));
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        // With room to spare the path and reason columns share it and the table ends at its edge;
        // the path never goes below its readable width, the table scrolling sideways for it instead.
        QVERIFY(header->sectionSize(ResultsModel::PATH_COLUMN) >= PATH_READABLE_WIDTH);
        // The least total width counts the path with its readable width or its header, whichever
        // is wider, the reason with its header only, and the other columns as they stand.
        int least = 0;
        for (int column = 0; column < header->count(); ++column)
            least += column == ResultsModel::PATH_COLUMN
                         ? std::max(PATH_READABLE_WIDTH, header->sectionSizeHint(column))
                     : column == ResultsModel::REASON_COLUMN ? header->sectionSizeHint(column)
                                                             : header->sectionSize(column);
        // The table fills its view but does not shrink below that least width. With a least width
        // of 1100 it is 1100 long in a view of 1000 and scrolls, and 1300 long in a view of 1300.
        if (!at_minimum_size)
            QCOMPARE(header->length(), std::max(least, header->viewport()->width()));
    };
    check_headers();
    if (with_rows) {
        // A threshold change empties the similar view's table again.
        window.on_similarity_threshold_changed(test::preparation(window).similarity_threshold + 1);
        // The emptied table is a case of its own: the columns must not fall back to widths
        // narrower than their headers when the rows that were measured are gone.
        QCOMPARE(test::child<ResultsModel>(window, "results_model")->rowCount(), 0);
        test::settle_layouts();
        check_headers();
    }
}

// Every column can be dragged to another width, which it keeps when the window changes size and
// when a new list comes; the other columns make room around it. A new list shows its left end.
void TestResultsView::columns_are_dragged_and_a_new_list_starts_at_the_left() {
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(show_state(window, dir, QStringLiteral("exact view")));
    auto* table = test::child<QTableView>(window, "results_table");
    QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        QCOMPARE(header->sectionResizeMode(column), QHeaderView::Interactive);
    // The reason is read without scrolling sideways at the initial size.
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    const int reason_column = ResultsModel::REASON_COLUMN;
    QVERIFY(header->sectionSize(reason_column) >= header->sectionSizeHint(reason_column));

    // A drag of the path column's edge, as the header does it for the mouse.
    const int path_column = ResultsModel::PATH_COLUMN;
    // 500 pixels more than the layout gave it is more than the other columns can make up for, so
    // the table is certain to become wider than its view.
    const int dragged = header->sectionSize(path_column) + 500;
    header->resizeSection(path_column, dragged);
    window.resize(1500, 900);
    QTRY_COMPARE(window.size(), QSize(1500, 900));
    test::settle_layouts();
    // A width set by hand has priority over the distribution that a resize triggers. Without that,
    // the drag would be undone with the next change of the window.
    QCOMPARE(header->sectionSize(path_column), dragged);

    // Wider than the view now: scrolled to its right end, a new list starts at the left again.
    QVERIFY(table->horizontalScrollBar()->maximum() > 0);
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    // Drawing the current groups again stands for a new list. It passes through the timer, so the
    // end of rendering is waited for.
    test::analysis_page(window).render_current_groups();
    QTRY_VERIFY(!test::analysis_page(window).is_rendering());
    QCOMPARE(table->horizontalScrollBar()->value(), 0);
    QCOMPARE(header->sectionSize(path_column), dragged);
    // The selected first row does not scroll it sideways.
    QCOMPARE(test::analysis_page(window).get_selected_row(), std::optional<int>(0));
    // Selecting a cell makes a view scroll to it. Column 0 as the current one keeps the table at
    // its left end.
    QCOMPARE(table->currentIndex().column(), 0);
}

void TestResultsView::preview_stays_inside_its_label_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("move_the_splitter");
    QTest::newRow("landscape, window made smaller") << QSize(1600, 900) << false;
    QTest::newRow("portrait, window made smaller") << QSize(600, 1200) << false;
    QTest::newRow("landscape, log pane made taller") << QSize(1600, 900) << true;
}

// The picture shown in the similar view stays inside its frame when the panel gets smaller after
// it was loaded, so it never lies over the group line below it, and grows back with the panel.
void TestResultsView::preview_stays_inside_its_label() {
    QFETCH(QSize, picture);
    QFETCH(bool, move_the_splitter);
    QTemporaryDir dir;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    test::settle_layouts();
    // Room to grow first, so the picture is loaded large.
    test::child<QSplitter>(window, "analysis_vertical_splitter")->setSizes({2000, 72});
    test::settle_layouts();
    QVERIFY(show_similar_pictures(window, dir, picture));
    // This size is the reference for the end of the test, when the panel has its old room back.
    const QSize loaded = test::child<PreviewLabel>(window, "preview_label")->pixmap().size();

    // Both ways take height from the preview: a smaller window, or a splitter that gives nearly
    // everything to the log pane.
    if (move_the_splitter)
        test::child<QSplitter>(window, "analysis_vertical_splitter")->setSizes({1, 2000});
    else {
        window.resize(window.minimumSize());
        QTRY_COMPARE(window.size(), window.minimumSize());
    }
    test::settle_layouts();
    // The check runs after shrinking and after growing back. The upper limit catches a picture
    // that sticks out, the lower one a picture that stays small.
    const auto check_inside = [&window] {
        const QSize shown = test::child<PreviewLabel>(window, "preview_label")->pixmap().size();
        const QSize room = test::child<PreviewLabel>(window, "preview_label")->contentsRect().size();
        QVERIFY2(shown.width() <= room.width() && shown.height() <= room.height(),
                 qPrintable(QStringLiteral("picture %1 x %2 in a frame of %3 x %4")
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(room.width())
                                .arg(room.height())));
        // As large as the frame allows, up to 420 pixels.
        QVERIFY(shown.width() >= std::min(room.width(), 420) - 3 ||
                shown.height() >= std::min(room.height(), 420) - 3);
        // The two geometries can be compared directly only because both are given relative to the
        // same parent.
        QVERIFY(!test::child<PreviewLabel>(window, "preview_label")
                     ->geometry()
                     .intersects(test::child<QLabel>(window, "info_label")->geometry()));
    };
    check_inside();
    QStringList faults = layout_faults(test::child<QSplitter>(window, "analysis_vertical_splitter"));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

    // Back to the room it was loaded in: the picture is as large as before.
    if (move_the_splitter)
        test::child<QSplitter>(window, "analysis_vertical_splitter")->setSizes({2000, 72});
    else
        window.resize(1600, 920);
    // The size returns only after the layout has passed the new room on, so it is waited for.
    // Equality with the first size shows that shrinking costs the preview nothing lasting.
    QTRY_VERIFY(test::child<PreviewLabel>(window, "preview_label")->pixmap().size() == loaded);
    check_inside();
}

void TestResultsView::analysis_tab_shows_everything_at_the_initial_size_data() {
    QTest::addColumn<QString>("state");
    for (const char* state : {"empty", "exact view", "similar view"})
        QTest::newRow(state) << QString::fromLatin1(state);
}

// At the size the window opens with, the whole tab is in view without scrolling: scan control and
// status, the results with a few whole rows, the actions with the processing button, and the log.
// What gives up height is the table, which scrolls itself.
void TestResultsView::analysis_tab_shows_everything_at_the_initial_size() {
    QFETCH(QString, state);
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(show_state(window, dir, state));
    // The size is pinned because the test speaks about the window as it opens. Another default
    // size would otherwise change unnoticed what is measured here.
    QCOMPARE(window.size(), QSize(1600, 920));

    // The groups are looked up below the Analysis tab, so a widget of the same name on another tab
    // cannot be picked by mistake.
    const auto group = [&window](const char* name) {
        return test::child<QWidget>(window, "main_tab")->findChild<QWidget*>(QString::fromLatin1(name));
    };
    QList<QWidget*> shown = {group("control_group"),
                             group("status_group"),
                             test::child<QPushButton>(window, "scan_button"),
                             test::child<QPushButton>(window, "show_similar_button"),
                             test::child<QProgressBar>(window, "progress_bar"),
                             test::child<QLabel>(window, "mode_info_label"),
                             group("results_group"),
                             test::child<QTableView>(window, "results_table"),
                             test::child<PreviewLabel>(window, "preview_label"),
                             test::child<QPushButton>(window, "open_folder_button"),
                             group("selection_group"),
                             group("execute_group"),
                             test::child<QPushButton>(window, "delete_selected_button"),
                             test::child<QWidget>(window, "log_fold_line"),
                             group("details_group"),
                             test::child<QTextEdit>(window, "details_text")};
    if (state == QLatin1String("similar view"))
        shown << test::child<QLabel>(window, "similar_warning_label");
    QStringList faults = not_in_view(window, shown);
    faults << layout_faults(test::child<QSplitter>(window, "analysis_vertical_splitter"));
    // not_in_view() sees what is cut off; this loop also rejects a scroll bar that is shown while
    // the listed widgets happen to be whole.
    for (auto* scroll : test::child<QWidget>(window, "main_tab")->findChildren<QScrollArea*>())
        if (scroll->verticalScrollBar()->isVisible())
            faults << QStringLiteral("%1 scrolls: %2 high in a view of %3")
                          .arg(scroll->objectName())
                          .arg(scroll->widget()->height())
                          .arg(scroll->viewport()->height());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

    // Enough whole rows to compare the files of a few groups, with the details beside them.
    constexpr int USEFUL_ROWS = 7;
    // Rows are 82 pixels high, and the integer division drops a row that is cut off: a view 600
    // high holds 7 whole rows, which take 574.
    const int whole_rows = test::child<QTableView>(window, "results_table")->viewport()->height() / 82;
    // The similar view has its warning text above the table and may therefore show one row less, 6
    // rows or 492 pixels.
    if (state != QLatin1String("similar view"))
        QVERIFY2(whole_rows >= USEFUL_ROWS, qPrintable(QString::number(whole_rows)));
    else
        QVERIFY2(whole_rows >= USEFUL_ROWS - 1, qPrintable(QString::number(whole_rows)));

    // The log opens below the content with its lines in view; the table keeps a few rows.
    test::child<QToolButton>(window, "log_toggle_button")->click();
    test::settle_layouts();
    // The log is checked only now because it is folded at the start, and a folded pane is hidden
    // and would count as not in view.
    faults = not_in_view(window, {group("log_group"), test::child<QPlainTextEdit>(window, "log_output")});
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    QVERIFY(test::child<QPlainTextEdit>(window, "log_output")->height() >= 72);
    // The table pays for the opened log, but three whole rows, 246 pixels, must remain.
    QVERIFY(test::child<QTableView>(window, "results_table")->viewport()->height() / 82 >= 3);

    // On a taller window everything is in view, whole.
    window.resize(1600, 1200);
    QTRY_COMPARE(window.size(), QSize(1600, 1200));
    test::settle_layouts();
    faults = not_in_view(window, {test::child<QTextEdit>(window, "details_text"),
                                  test::child<PreviewLabel>(window, "preview_label"),
                                  test::child<QPlainTextEdit>(window, "log_output")});
    faults << layout_faults(test::child<QSplitter>(window, "analysis_vertical_splitter"));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

void TestResultsView::path_column_is_readable_at_the_initial_size_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("exact view") << QStringLiteral("exact view");
    QTest::newRow("similar view") << QStringLiteral("similar view");
}

// Beside the measured columns, the path still shows a good part of itself at the initial size;
// what does not fit is left out in the middle, so the drive and the file name stay, and the cell's
// tool tip holds the whole path.
void TestResultsView::path_column_is_readable_at_the_initial_size() {
    QFETCH(QString, state);
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(show_state(window, dir, state));

    const QHeaderView* header = test::child<QTableView>(window, "results_table")->horizontalHeader();
    // The photos have long nested folder names, so the column would need far more than it gets;
    // what is tested is the least width, not that the path fits.
    const int path_width = header->sectionSize(ResultsModel::PATH_COLUMN);
    QVERIFY2(path_width >= PATH_READABLE_WIDTH, qPrintable(QString::number(path_width)));
    // In view as the table opens, not behind a sideways scroll.
    QVERIFY(header->sectionViewportPosition(ResultsModel::PATH_COLUMN) + path_width <=
            header->viewport()->width());
    QVERIFY(!test::child<QTableView>(window, "results_table")->wordWrap());
    QCOMPARE(test::child<QTableView>(window, "results_table")->textElideMode(), Qt::ElideMiddle);
    const QModelIndex path_cell =
        test::child<ResultsModel>(window, "results_model")->index(0, ResultsModel::PATH_COLUMN);
    // The cell may be shortened, so the tool tip is compared with the path in the payload and not
    // with the text drawn.
    QCOMPARE(path_cell.data(Qt::ToolTipRole).toString(),
             test::child<ResultsModel>(window, "results_model")->payload(0).path);
    const QModelIndex reason_cell =
        test::child<ResultsModel>(window, "results_model")->index(0, ResultsModel::REASON_COLUMN);
    // The reason can be longer than its column as well and is treated the same way.
    QCOMPARE(reason_cell.data(Qt::ToolTipRole).toString(),
             test::child<ResultsModel>(window, "results_model")->payload(0).reason_text);
}

LICHTSIEB_WINDOW_TEST_MAIN(TestResultsView)
#include "tst_results_view.moc"
