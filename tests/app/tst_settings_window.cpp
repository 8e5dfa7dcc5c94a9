// The settings tab, the help tab, the store behind them and the theme, through the window: start-up
// with stored values, pending and committed values, the target folders, reset, close and restart.
#include "analysis/similarity_buckets.h"
#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/quarantine_manager_dialog.h"
#include "app/scan_controller.h"
#include "catalogue/paths.h"
#include "review/worker_runner.h"
#include "support_window_test.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lichtsieb;
using namespace lichtsieb::test;

namespace {

// Finds the controller by its object name below the window, so a test can read scan results and
// feed in finished ones without going through the buttons. The pointer is for use while that
// window lives.
lichtsieb::ScanController* scan_of(const lichtsieb::MainWindow& window) {
    return lichtsieb::test::child<lichtsieb::ScanController>(window, "scan_controller");
}

// Splits the log at line breaks and drops empty parts, so an empty log gives an empty list and not
// a list holding one empty string. The tests rely on that for isEmpty() and for exact comparisons.
// A message that itself holds a line break would count as several lines.
QStringList log_lines(const MainWindow& window) {
    return test::child<QPlainTextEdit>(window, "log_output")
        ->toPlainText()
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A function-local static, so the helpers and tests share one QSettings object, made at the first
// call. Its fileName() is also how the tests learn which file on disk to damage, replace or
// remove.
QSettings& store() {
    static QSettings settings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME));
    return settings;
}

// Syncs before reading, so that values written through another QSettings object are picked up. The
// key is given without its group: "geometry" reads "ui/geometry". A key that is not there gives an
// invalid QVariant, which some tests ask for with isValid(); toInt() on it gives 0, toBool() false
// and toString() an empty string.
QVariant stored(const QString& key) {
    store().sync();
    return store().value(QStringLiteral("ui/") + key);
}

// The sync puts the empty state on disk at once, so a window built next starts without stored
// values. Several tests also call this after the start: whatever is in the store later must then
// come from the action under test.
void clear_store() {
    store().clear();
    store().sync();
}

// Has to run before the window is built, because the stored values are read at its start. Keys
// come without the group, so {"similarity_threshold", 20} is written as "ui/similarity_threshold",
// and the sync puts them on disk before the window looks.
void seed(const QVariantMap& values) {
    for (auto it = values.begin(); it != values.end(); ++it)
        store().setValue(QStringLiteral("ui/") + it.key(), it.value());
    store().sync();
}

// In the plain text a heading and its value stand on lines of their own, which is why the tests
// look for pairs such as "Zielmodus\nPapierkorb".
QString summary_text(const MainWindow& window) {
    return test::child<QTextEdit>(window, "settings_summary")->toPlainText();
}

// Pads "/fotos/", which is 7 characters, with the letters a to z over and over until the length is
// reached. For 120 that adds 113 letters, the last an "i", so the two ends of the path differ and
// a wrongly cut middle is noticed. A length of 7 or less gives "/fotos/" unchanged.
QString long_path(int length) {
    QString path = QStringLiteral("/fotos/");
    for (int i = 0; path.size() < length; ++i)
        path += QChar(u'a' + i % 26);
    return path;
}

// Makes the folder chooser answer with the given paths in turn and remembers what it was asked.
struct ChooserScript {
    // Used up from the front, one per question. A test may refill it at any time after install().
    QStringList answers;
    // Grows in step with starts: entry n of both lists belongs to the n-th question.
    QStringList titles;
    QStringList starts;
    // The lambda keeps a pointer to this script, so the script has to be alive at each later
    // choice made in that window. With the chooser replaced, no real folder dialog opens and holds
    // up the test.
    void install(MainWindow& window) {
        test::settings_page(window)->set_directory_chooser(
            [this](QWidget*, const QString& title, const QString& start) {
                // Noted before the answer is taken, so that a cancelled choice leaves its trace
                // too.
                titles << title;
                starts << start;
                // With no answer left the result is an empty path, which the page takes as a
                // cancelled dialog. Tests use this to cancel simply by supplying nothing.
                return answers.isEmpty() ? QString() : answers.takeFirst();
            });
    }
};

// A file that cannot be opened gives the same empty result as an empty file, so a comparison is
// telling when the expected bytes are not empty.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Watches a named pipe for a reader: a write end opened without waiting succeeds only while
// someone has the pipe open for reading, and closing it at once lets that reader go on.
class PipeReaderWatch {
public:
    // The thread starts in the initialiser list and at once uses the path and both flags. They are
    // declared before it and so are already initialised by then.
    explicit PipeReaderWatch(const QString& pipe)
        : pipe_(QFile::encodeName(pipe))
        , thread_([this] {
            // Polls until stop() is called. A reader that blocks in opening the pipe waits there
            // for a writer, so the pause between two tries does not let it slip by.
            while (!stop_.load()) {
                // Without O_NONBLOCK this call would itself wait for a reader, and stop() would
                // then hang in join(). With it, a pipe without a reader fails at once. A folder
                // fails as well, since it cannot be opened for writing, and without O_CREAT a
                // missing path is not created.
                const int fd = ::open(pipe_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    // The flag is not taken back, so one reader at any moment of the watch is
                    // enough to be reported at the end.
                    read_.store(true);
                    ::close(fd);
                }
                // Keeps the loop from taking a whole processor core while it waits.
                QThread::msleep(2);
            }
        }) {}
    // A failed check returns from the test at once, past any explicit stop(). The destructor then
    // joins the thread, because destroying a std::thread that is still joinable ends the program.
    ~PipeReaderWatch() { stop(); }
    PipeReaderWatch(const PipeReaderWatch&) = delete;
    PipeReaderWatch& operator=(const PipeReaderWatch&) = delete;

    // May be called twice, as happens when a test stops the watch and the destructor does so
    // again: after the first join the thread is no longer joinable.
    void stop() {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    // Final after stop(), when the thread has ended; before that a reader may still turn up.
    bool was_read() const { return read_.load(); }

private:
    QByteArray pipe_;
    // Atomic because the test's thread writes it while the watching thread reads it; read_ goes
    // the other way.
    std::atomic<bool> stop_{false};
    std::atomic<bool> read_{false};
    // Has to stay the last member, since members are initialised in the order of their declaration
    // and the thread uses the others from its first step.
    std::thread thread_;
};

// First row, from the top at the column `x`, whose colour differs from the row above it.
int first_edge_row(const QImage& image, int x) {
    // Compares with row 0 throughout. For the first change that is the same as comparing with the
    // row just above, because the rows in between still equal row 0.
    for (int y = 1; y < image.height(); ++y)
        if (image.pixelColor(x, y) != image.pixelColor(x, 0))
            return y;
    // No change of colour in the whole column, or an image of fewer than two rows. The value
    // matches no expected row, so the calling check fails.
    return -1;
}

} // namespace

// Qt Test finds the private slots through the meta-object, runs init() before each test and each
// data row, and takes the rows of a test from the slot of the same name with "_data" added. A test
// builds its own window or page; the store, the trash flag and the desktop double outlive it,
// which is why init() puts them back.
class TestSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void init();

    void first_start_writes_the_defaults();
    void stored_threshold_and_mode_data();
    void stored_threshold_and_mode();
    void stored_folders_are_cleaned_up();
    void rotations_setting_is_stored_applied_and_shown_data();
    void rotations_setting_is_stored_applied_and_shown();
    void rotations_check_box_wraps_in_the_smallest_window_data();
    void rotations_check_box_wraps_in_the_smallest_window();
    void unreadable_store_gives_defaults_and_a_log_line();
    void damaged_store_keeps_its_readable_values();
    void store_that_is_no_regular_file_is_left_alone_data();
    void store_that_is_no_regular_file_is_left_alone();
    void unreadable_store_is_copied_aside_before_it_is_written_data();
    void unreadable_store_is_copied_aside_before_it_is_written();
    void damaged_store_that_cannot_be_copied_is_not_replaced();
    void damaged_organisation_file_leaves_the_own_file_alone_data();
    void damaged_organisation_file_leaves_the_own_file_alone();
    void store_file_with_a_byte_order_mark_is_sound();

    void tab_layout_and_looks();
    void focus_selector_commits_at_once();
    void threshold_and_mode_stay_pending_until_applied();
    void leaving_the_tab_discards_pending_values();
    void applying_without_change_saves_and_logs();
    void start_from_settings_without_folders();

    void choose_target_folder_data();
    void choose_target_folder();
    void target_folders_may_not_nest();
    void stored_target_folders_that_nest_data();
    void stored_target_folders_that_nest();
    void target_folder_inside_a_scan_folder_warns();
    void protected_folders_are_listed_stored_and_shown();
    void protected_folder_nesting_with_target_folders_data();
    void protected_folder_nesting_with_target_folders();
    void open_target_folder();
    void clear_target_folder();
    void path_labels_are_shortened_and_plain();

    void reset_answered_no_changes_nothing();
    void reset_answered_yes_restores_defaults();
    void close_saves_and_next_start_restores_geometry();

    void help_page_follows_focus_and_mode();
    void theme_keeps_accent_and_compact_looks();
    void focus_is_seen_and_every_question_mark_is_reached_by_tab();
    void long_target_path_and_buttons_at_the_minimum_size();
    void scan_skips_the_target_folders();
    void page_reports_through_its_signals();
};

void TestSettingsWindow::init() {
    // Empties the program's own settings. Copies with the ending ".beschaedigt" and the
    // organisation's shared file are not touched here, so the tests that create them have to
    // remove them.
    clear_store();
    // Set by hand so that the expected captions and modes do not depend on whether the machine has
    // a trash.
    TRASH_AVAILABLE = true;
    // Folders opened in an earlier test must not count in this one, as the tests compare the whole
    // list of opened folders.
    test::desktop_double().reset();
}

void TestSettingsWindow::first_start_writes_the_defaults() {
    MainWindow window;
    // The size used when the store holds no geometry.
    QCOMPARE(window.size(), QSize(1600, 920));
    store().sync();
    // The group stays set on the shared object until endGroup(). Left open, it would make the
    // later stored() calls read "ui/ui/..." and find nothing.
    store().beginGroup(QStringLiteral("ui"));
    QStringList keys = store().childKeys();
    store().endGroup();
    // The expected list is in alphabetical order, so the keys are sorted to match it whatever
    // order childKeys() gives.
    keys.sort();
    // An exact comparison: a new setting written at the start has to be added here in its
    // alphabetical place, and a key no longer written has to go.
    QCOMPARE(keys, (QStringList{QStringLiteral("auto_analyze_similar"), QStringLiteral("delete_action_mode"),
                                QStringLiteral("exclude_folders"), QStringLiteral("geometry"),
                                QStringLiteral("include_rotations"),
                                QStringLiteral("keep_target_root"), QStringLiteral("preferred_keep_roots"),
                                QStringLiteral("quarantine_root"), QStringLiteral("scan_folders"),
                                QStringLiteral("settings_version"), QStringLiteral("similarity_threshold")}));
    QCOMPARE(stored(QStringLiteral("similarity_threshold")).toInt(), 6);
    QCOMPARE(stored(QStringLiteral("delete_action_mode")).toString(), QStringLiteral("trash"));
    QCOMPARE(stored(QStringLiteral("auto_analyze_similar")).toBool(), false);
    QCOMPARE(stored(QStringLiteral("include_rotations")).toBool(), false);
    // An unset folder is stored as an empty text, and its key is among those listed above.
    QCOMPARE(stored(QStringLiteral("quarantine_root")).toString(), QString());
    QCOMPARE(stored(QStringLiteral("scan_folders")).toStringList(), QStringList());

    QCOMPARE(test::child<QComboBox>(window, "settings_find_combo")->currentIndex(), 0);
    // isHidden() asks whether the widget itself was hidden. isVisible() would be false for all
    // widgets here, because the window has not been shown.
    QVERIFY(test::child<QWidget>(window, "settings_similarity_container")->isHidden());
    QCOMPARE(test::child<QSlider>(window, "settings_similarity_slider")->value(), 6);
    QCOMPARE(test::child<QComboBox>(window, "settings_delete_mode_combo")->currentIndex(), 0);
    QCOMPARE(test::child<QLabel>(window, "settings_quarantine_label")->text(),
             QStringLiteral("Quarantäneordner: nicht gesetzt"));
    QCOMPARE(test::child<QLabel>(window, "settings_keep_target_label")->text(),
             QStringLiteral("Zielordner für Behaltene: nicht gesetzt"));
    QCOMPARE(test::child<QPushButton>(window, "delete_selected_button")->text(),
             QStringLiteral("Markierte Dateien in Papierkorb verschieben"));
    // An empty list is still shown, with its count of 0 and a placeholder line under the heading.
    QVERIFY(summary_text(window).contains(QStringLiteral("Scan-Ordner (0)\nKeine Einträge")));
    // A store without values is a normal first start and leaves no message in the log.
    QVERIFY(log_lines(window).isEmpty());
}

void TestSettingsWindow::stored_threshold_and_mode_data() {
    // A QVariant, so that a row can hold text where a number belongs.
    QTest::addColumn<QVariant>("threshold");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("expected_threshold");
    QTest::addColumn<QString>("expected_mode");
    // The number is held to the upper end: 20 becomes 12. "keep_move" is not taken as a target
    // mode from the store, so the mode falls back to the trash.
    QTest::newRow("20, keep_move") << QVariant(20) << QStringLiteral("keep_move") << 12
                                   << QStringLiteral("trash");
    // The lower end is 0, so -3 becomes 0. The word shown in the window is not the stored key, so
    // "Quarantäne" falls back to the trash where "quarantine" would be accepted.
    QTest::newRow("-3, German word") << QVariant(-3) << QStringLiteral("Quarantäne") << 0
                                     << QStringLiteral("trash");
    // Text that is no number gives the default 6 and not 0. The mode beside it is still taken, so
    // one bad value does not spoil the other.
    QTest::newRow("abc, quarantine") << QVariant(QStringLiteral("abc")) << QStringLiteral("quarantine") << 6
                                     << QStringLiteral("quarantine");
    QTest::newRow("9, trash") << QVariant(9) << QStringLiteral("trash") << 9 << QStringLiteral("trash");
}

// Follows one stored value to the places that show it: the committed state, the slider and its
// number, the mode selector and the caption of the move button. They have to agree right after the
// start, without the tab being opened or applied.
void TestSettingsWindow::stored_threshold_and_mode() {
    QFETCH(QVariant, threshold);
    QFETCH(QString, mode);
    QFETCH(int, expected_threshold);
    QFETCH(QString, expected_mode);
    seed({{QStringLiteral("similarity_threshold"), threshold}, {QStringLiteral("delete_action_mode"), mode}});
    MainWindow window;
    QCOMPARE(test::preparation(window).similarity_threshold, expected_threshold);
    // Compared through the stored key rather than the enum value, so the data rows can use the
    // same words for what is seeded and what is expected.
    QCOMPARE(target_mode_key(test::preparation(window).delete_action_mode), expected_mode);
    QCOMPARE(test::child<QSlider>(window, "settings_similarity_slider")->value(), expected_threshold);
    QCOMPARE(test::child<QLabel>(window, "settings_similarity_value_label")->text(),
             QString::number(expected_threshold));
    const bool quarantine = expected_mode == QLatin1String("quarantine");
    // Position 0 of the selector is the trash, position 1 the quarantine.
    QCOMPARE(test::child<QComboBox>(window, "settings_delete_mode_combo")->currentIndex(),
             quarantine ? 1 : 0);
    QCOMPARE(test::child<QPushButton>(window, "delete_selected_button")->text(),
             quarantine ? QStringLiteral("Markierte Dateien in Quarantäne verschieben")
                        : QStringLiteral("Markierte Dateien in Papierkorb verschieben"));
    // The start wrote the values as read back to the store.
    QCOMPARE(stored(QStringLiteral("similarity_threshold")).toInt(), expected_threshold);
    QCOMPARE(stored(QStringLiteral("delete_action_mode")).toString(), expected_mode);
}

// An invalid QVariant stands for "seed nothing". The first row therefore checks the default of a
// missing key, the third a key stored as false.
void TestSettingsWindow::rotations_setting_is_stored_applied_and_shown_data() {
    QTest::addColumn<QVariant>("seeded");
    QTest::addColumn<bool>("expected");
    QTest::newRow("not stored") << QVariant() << false;
    QTest::newRow("stored on") << QVariant(true) << true;
    QTest::newRow("stored off") << QVariant(false) << false;
}

void TestSettingsWindow::rotations_setting_is_stored_applied_and_shown() {
    QFETCH(QVariant, seeded);
    QFETCH(bool, expected);
    if (seeded.isValid())
        seed({{QStringLiteral("include_rotations"), seeded}});
    // Heading and value are matched together across the line break. "Bilder\neinbezogen" does not
    // occur in "Bilder\nnicht einbezogen", so the text for on cannot match by accident when the
    // setting is off.
    const auto summary_says = [](bool on) {
        return on ? QStringLiteral("Gedrehte und gespiegelte Bilder\neinbezogen")
                  : QStringLiteral("Gedrehte und gespiegelte Bilder\nnicht einbezogen");
    };
    MainWindow window;
    auto* check = test::child<QCheckBox>(window, "settings_rotations_check");
    QCOMPARE(check->text(), QStringLiteral("Gedrehte und gespiegelte Bilder einbeziehen"));
    QVERIFY(test::child<QToolButton>(window, "settings_rotations_info_button")
                ->toolTip()
                .startsWith(QStringLiteral("Findet auch Kopien, die um 90°, 180° oder 270° gedreht")));
    // The box has to sit in the group about what is to be found, because that is where the
    // question mark explaining it stands.
    QVERIFY(test::child<QGroupBox>(window, "settings_find_group")->isAncestorOf(check));
    QCOMPARE(check->isChecked(), expected);
    QCOMPARE(test::preparation(window).include_rotations, expected);
    QVERIFY2(summary_text(window).contains(summary_says(expected)), qPrintable(summary_text(window)));
    QVERIFY(test::child<QTextEdit>(window, "help_text")
                ->toPlainText()
                .contains(QStringLiteral("Gedrehte und gespiegelte Bilder\nWirkt nur bei Ähnlichen Bildern.")));

    // Pending until applied, like the threshold; leaving the tab discards it.
    check->setChecked(!expected);
    // The box has changed but the committed state has not: a scan started now would still use the
    // old value.
    QCOMPARE(test::preparation(window).include_rotations, expected);
    // Going to another tab and back is what discards the pending change, so both steps are needed
    // before the box is looked at again.
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "settings_tab"));
    QCOMPARE(check->isChecked(), expected);
    // The first change was discarded, so the box has to be switched once more before it can be
    // applied.
    check->setChecked(!expected);
    test::child<QPushButton>(window, "apply_settings_button")->click();
    QCOMPARE(test::preparation(window).include_rotations, !expected);
    // Applying commits and saves in one step; no close of the window is needed for the value to
    // reach the store.
    QCOMPARE(stored(QStringLiteral("include_rotations")).toBool(), !expected);
    QVERIFY(summary_text(window).contains(summary_says(!expected)));

    // A reset turns it off and stores that.
    {
        // Answers the question that the reset asks. The braces end its life here, so it does not
        // answer boxes later in the test.
        MessageBoxCatcher yes(QMessageBox::Yes);
        // In the rows that began with off, applying has just switched the setting on and the reset
        // has to switch it off. In the row that began with on, it is already off and has to stay
        // so.
        test::child<QPushButton>(window, "reset_app_settings_button")->click();
    }
    QVERIFY(!check->isChecked());
    QVERIFY(!test::preparation(window).include_rotations);
    QVERIFY(summary_text(window).contains(summary_says(false)));
    QCOMPARE(stored(QStringLiteral("include_rotations")).toBool(), false);
}

void TestSettingsWindow::stored_folders_are_cleaned_up() {
    // Four entries become two: "/fotos" stays, the empty text is dropped, "/fotos/" is the same
    // folder once its slash is gone, and "/alben/x/.." resolves to "/alben". The order of first
    // appearance is kept.
    seed({{QStringLiteral("scan_folders"),
           QStringList{QStringLiteral("/fotos"), QString(), QStringLiteral("/fotos/"),
                       QStringLiteral("/alben/x/..")}},
          {QStringLiteral("exclude_folders"), QStringList{QStringLiteral("/fotos/tmp")}},
          {QStringLiteral("quarantine_root"), QStringLiteral("/daten/q/")},
          {QStringLiteral("auto_analyze_similar"), true},
          {QStringLiteral("preferred_keep_roots"), QStringList{QStringLiteral("/alt/"), QStringLiteral("/alt")}}});
    MainWindow window;
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")),
             (QStringList{QStringLiteral("/fotos"), QStringLiteral("/alben")}));
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "exclude_list")),
             QStringList{QStringLiteral("/fotos/tmp")});
    // A single folder gets the same treatment as the lists, so "/daten/q/" loses its closing
    // slash.
    QCOMPARE(test::preparation(window).quarantine_root, QStringLiteral("/daten/q"));
    // The stored flag selects "similar images" at position 1, and the container with the threshold
    // has to appear with it.
    QCOMPARE(test::child<QComboBox>(window, "settings_find_combo")->currentIndex(), 1);
    QVERIFY(!test::child<QWidget>(window, "settings_similarity_container")->isHidden());
    // The next heading follows directly after the two paths, which shows that the summary uses the
    // cleaned list and not the four stored entries.
    QVERIFY(summary_text(window).contains(
        QStringLiteral("Scan-Ordner (2)\n/fotos\n/alben\nAusschlussordner (1)")));
    // The folder lists survive the start, the protected folders normalised and once each.
    QCOMPARE(stored(QStringLiteral("scan_folders")).toStringList(),
             (QStringList{QStringLiteral("/fotos"), QStringLiteral("/alben")}));
    // The store's key is "preferred_keep_roots", while the state calls the same list
    // protected_folders. Both are checked, since the names alone do not show that they belong
    // together.
    QCOMPARE(test::preparation(window).protected_folders, QStringList{QStringLiteral("/alt")});
    QCOMPARE(stored(QStringLiteral("preferred_keep_roots")).toStringList(), QStringList{QStringLiteral("/alt")});
    QCOMPARE(stored(QStringLiteral("auto_analyze_similar")).toBool(), true);
}

void TestSettingsWindow::rotations_check_box_wraps_in_the_smallest_window_data() {
    QTest::addColumn<QPointF>("click_at"); // shares of the box's width and height
    QTest::newRow("on the box") << QPointF(0.02, 0.5);
    QTest::newRow("on the first line") << QPointF(0.5, 0.2);
    QTest::newRow("on the last line") << QPointF(0.2, 0.85);
}

// In the smallest window the text of the check box takes two lines rather than holding group 1 at
// the width of the whole text (and so narrowing group 2); every line is shown, and a click on any
// of them toggles the box.
void TestSettingsWindow::rotations_check_box_wraps_in_the_smallest_window() {
    QFETCH(QPointF, click_at);
    MainWindow window;
    // Resized before it is shown, so the first layout the window gets is already the narrow one.
    window.resize(window.minimumSize());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window system may apply the size a little later, hence the waiting comparison. The fixed
    // numbers also pin down the minimum size itself.
    QTRY_COMPARE(window.size(), QSize(900, 700));
    // The geometry read below is valid once pending layout work has been carried out.
    test::settle_layouts();
    auto* check = test::child<QCheckBox>(window, "settings_rotations_check");
    // The width of the text alone, without the little box beside it, so it is a cautious lower
    // limit for what one line would need.
    const int text_on_one_line = check->fontMetrics().horizontalAdvance(check->text());
    const int group_needs = test::child<QGroupBox>(window, "settings_find_group")->minimumSizeHint().width();
    // If the group asked for the text's full width, the wrapping would not help: the group would
    // stay wide and take the room from its neighbour.
    QVERIFY2(group_needs < text_on_one_line,
             qPrintable(
                 QStringLiteral("group 1 needs %1 px, the text %2").arg(group_needs).arg(text_on_one_line)));
    // Three steps: the box is narrower than it would like to be for one line, at that width it
    // needs more height than one line has, and it is given at least that height. Without the last
    // one, the second line would be cut off.
    QVERIFY(check->width() < check->sizeHint().width());
    QVERIFY(check->heightForWidth(check->width()) > check->sizeHint().height());
    QVERIFY(check->height() >= check->heightForWidth(check->width()));

    // The toggle is compared with the state before the click, so the test does not depend on the
    // default of the setting.
    const bool was_checked = check->isChecked();
    // Shares become pixels: for a box 200 px wide and 40 px high, (0.2, 0.85) is the point (40,
    // 34), well into the lower line. A click area that covered one line alone would miss it.
    QTest::mouseClick(check, Qt::LeftButton, {},
                      QPoint(int(check->width() * click_at.x()), int(check->height() * click_at.y())));
    QCOMPARE(check->isChecked(), !was_checked);
}

void TestSettingsWindow::unreadable_store_gives_defaults_and_a_log_line() {
    const QString file = store().fileName();
    // A file may be there from an earlier write, and a folder cannot be made under a name that is
    // taken.
    QFile::remove(file);
    // A folder where the store's file belongs can be neither read nor written.
    QVERIFY(QDir().mkpath(file));
    MainWindow window;
    // Done straight after the start and before the comparisons, because a failed check leaves the
    // test at once and the folder would then block the store for the tests that follow. That it
    // can be removed also shows that it stayed empty.
    QVERIFY(QDir().rmdir(file));
    QCOMPARE(test::preparation(window).similarity_threshold, 6);
    // With nothing readable, the same defaults hold as at a first start, and the window still
    // comes up.
    QCOMPARE(test::preparation(window).delete_action_mode, TargetMode::trash);
    const QStringList lines = log_lines(window);
    QCOMPARE(lines.filter(QStringLiteral("konnten nicht gelesen werden")).size(), 1);
    // The failed writes of the start are reported once, not once per write.
    QCOMPARE(lines.filter(QStringLiteral("konnten nicht gespeichert werden")).size(), 1);
}

void TestSettingsWindow::damaged_store_keeps_its_readable_values() {
    // The path is needed because the file is written past QSettings, with content that QSettings
    // itself would not produce.
    const QString file = store().fileName();
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    {
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The section header lacks its closing bracket. The line after it can still be read, and
        // the list in it holds two folders separated by a comma.
        damaged.write("[ui\nscan_folders=/fotos, /urlaub\n");
    }
    // A copy left over from before would take the name, and the check for this very file would
    // then say nothing about the present start.
    QFile::remove(file + QStringLiteral(".beschaedigt"));
    MainWindow window;
    // The start writes the store back; the folders the damaged file still held survive it.
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")),
             (QStringList{QStringLiteral("/fotos"), QStringLiteral("/urlaub")}));
    // A second object opened by the file's path, apart from the shared one, so the file is judged
    // by what now stands in it.
    QSettings reread(file, QSettings::IniFormat);
    QCOMPARE(reread.status(), QSettings::NoError);
    QCOMPARE(reread.value(QStringLiteral("ui/scan_folders")).toStringList(),
             (QStringList{QStringLiteral("/fotos"), QStringLiteral("/urlaub")}));
    QVERIFY(QFile::exists(file + QStringLiteral(".beschaedigt")));
    // The damage is reported once, although the values are both read and written during the start.
    QCOMPARE(log_lines(window).filter(QStringLiteral("sind beschädigt")).size(), 1);
    // init() does not remove copies, so the test clears up after itself.
    QFile::remove(file + QStringLiteral(".beschaedigt"));
}

// A named pipe in the store's place held the start until some program wrote into it, and the
// first save replaced it with a file; a folder there could not be read either. Such a store is
// neither opened nor written, also on close.
void TestSettingsWindow::store_that_is_no_regular_file_is_left_alone_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << QStringLiteral("pipe");
    QTest::newRow("link to a named pipe") << QStringLiteral("link");
    QTest::newRow("folder") << QStringLiteral("folder");
    // The organisation's shared file, which the store reads after the program's own.
    QTest::newRow("named pipe as the organisation's file") << QStringLiteral("organisation");
}

void TestSettingsWindow::store_that_is_no_regular_file_is_left_alone() {
    QFETCH(QString, kind);
    const QString own_file = store().fileName();
    // The folder of the store may not exist yet when nothing has been saved so far.
    QVERIFY(QDir().mkpath(QFileInfo(own_file).path()));
    // Making a pipe, a link or a folder fails when the name is already taken.
    QFile::remove(own_file);
    // The shared file lies one level up and bears the name of the program's folder. With an own
    // file "/c/org/app.conf", path() gives "/c/org" and the shared file is "/c/org.conf".
    const QString node =
        kind == u"organisation" ? QFileInfo(own_file).path() + QStringLiteral(".conf") : own_file;
    // Holds the real pipe in the row with the link, and removes it at the end of the test.
    QTemporaryDir elsewhere;
    // The same path as node except in the link row, where node is the link and this is what it
    // points to. The watch has to open the pipe, while the later checks look at the node.
    QString pipe = node;
    if (kind == u"link") {
        pipe = elsewhere.filePath(QStringLiteral("pipe"));
        // The link is made first and points to nothing until the pipe is created below.
        QVERIFY(QFile::link(pipe, node));
    }
    if (kind == u"folder")
        QVERIFY(QDir().mkpath(node));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    // The results are gathered in variables and compared at the very end. A check that failed in
    // between would leave the test with the pipe still in the store's place, where the next use of
    // the store would meet it.
    bool read = false;
    QStringList lines;
    {
        // Has to run before the window is built. Should the start open the pipe for reading, the
        // watch opens and closes the writing end, so that the start goes on and the test reports a
        // failure instead of hanging.
        PipeReaderWatch watch(pipe);
        MainWindow window;
        window.show();
        // Closing saves as well, so the rule is checked for the start and for the end of the
        // window's life.
        QVERIFY(window.close());
        // Joins the watching thread, after which the flag read next can no longer change.
        watch.stop();
        read = watch.was_read();
        // Taken while the window still exists, since the log goes with it.
        lines = log_lines(window);
        QCOMPARE(test::preparation(window).similarity_threshold, 6);
        QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")), QStringList());
    }
    struct stat status {};
    // lstat looks at the entry itself. stat would follow the link and report the pipe behind it,
    // so a link that had been replaced by a pipe could not be told from the original.
    const bool still_there = ::lstat(QFile::encodeName(node).constData(), &status) == 0;
    // Keeps the bits for the kind of entry and drops the permissions.
    const mode_t type = status.st_mode & S_IFMT;
    if (kind == u"folder")
        QVERIFY(QDir().rmdir(node));
    else
        QFile::remove(node);
    // Of interest in the row with the organisation's file, where the own file has a path of its
    // own; in the other rows the node just removed stood at this path. With a shared file that
    // must not be opened, the own one is not written either.
    const bool own_file_written = QFileInfo::exists(own_file);
    QFile::remove(own_file);
    // The clean-up is done by now, so a failure from here on leaves nothing behind.
    QVERIFY2(!read, "the pipe was opened for reading");
    QVERIFY(still_there);
    // The entry has to be of the kind it was before: replacing it with an ordinary file would
    // leave something at the path but change this type.
    QCOMPARE(type, kind == u"link" ? mode_t(S_IFLNK) : kind == u"folder" ? mode_t(S_IFDIR) : mode_t(S_IFIFO));
    QVERIFY(!own_file_written);
    // The message names the path where the store was expected, which for the link is the link and
    // not its target.
    QCOMPARE(lines.filter(QStringLiteral("%1 ist keine gewöhnliche Datei").arg(node)).size(), 1);
    // The start and the close each try to save, yet the log says so once.
    QCOMPARE(lines.filter(QStringLiteral("konnten nicht gespeichert werden")).size(), 1);
}

// A file that the store's parser could not read whole: random bytes were replaced by the first
// save without a copy, and the log said the settings could not be saved although they were.
void TestSettingsWindow::unreadable_store_is_copied_aside_before_it_is_written_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("kept_folders");
    // A simple xorshift generator fills the array from a fixed start value, so the 4096 bytes look
    // random but are the same at every run and a failure can be repeated. The start value must not
    // be 0, because shifting and combining 0 gives 0 for ever.
    QByteArray noise(4096, '\0');
    quint32 x = 2463534242u;
    for (char& byte : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Takes the lowest eight bits of the 32-bit state as the next byte.
        byte = char(x & 0xff);
    }
    // Nothing usable can be read from these bytes, so the folder list is expected to be empty,
    // while the copy still has to match byte for byte.
    QTest::newRow("random bytes") << noise << QStringList();
    QTest::newRow("a line without a value")
        << QByteArray("[ui]\nscan_folders=/fotos\nkein Wert\n") << QStringList{QStringLiteral("/fotos")};
    // The first line has no closing bracket, and both folders are nevertheless expected to be
    // read.
    QTest::newRow("a section that is not closed")
        << QByteArray("[ui\nscan_folders=/fotos, /urlaub\n")
        << QStringList{QStringLiteral("/fotos"), QStringLiteral("/urlaub")};
    // The damage comes after the sound part, so the value before it has to survive.
    QTest::newRow("a broken section after the values")
        << QByteArray("[ui]\nscan_folders=/fotos\n[x\n\x01\x02") << QStringList{QStringLiteral("/fotos")};
}

void TestSettingsWindow::unreadable_store_is_copied_aside_before_it_is_written() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, kept_folders);
    // The order matters in what follows: write the damaged file, run a window through start and
    // close, take the copy's bytes, remove the copy, then compare.
    const QString file = store().fileName();
    const QString copy = file + QStringLiteral(".beschaedigt");
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    // An older copy would occupy the name, and the new one would have to go elsewhere.
    QFile::remove(copy);
    {
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(bytes);
    }
    QStringList lines;
    {
        MainWindow window;
        QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")), kept_folders);
        // A second save after the one at the start. By then a sound file is in place, so this save
        // must neither make another copy nor report the damage again.
        QVERIFY(window.close());
        lines = log_lines(window);
    }
    // Read and removed before the first comparison, so that a failed check does not leave a copy
    // behind for the next row.
    const QByteArray copied = file_bytes(copy);
    QFile::remove(copy);
    // The copy is the damaged file byte for byte, including the parts that could not be read as
    // settings.
    QCOMPARE(copied, bytes);
    QCOMPARE(lines.filter(QStringLiteral("sind beschädigt")).size(), 1);
    // The log gives the full path of the copy, so the user can find it; on failure the whole log
    // is printed.
    QVERIFY2(lines.filter(QStringLiteral("Kopie der Datei: ") + copy).size() == 1, qPrintable(lines.join(u'\n')));
    // Damage on reading is not a failure to save, and the two messages must not be mixed up.
    QCOMPARE(lines.filter(QStringLiteral("konnten nicht gespeichert werden")).size(), 0);
    // What was written in its place is a sound store with the values still readable.
    QSettings reread(file, QSettings::IniFormat);
    // QSettings may put off reading a section until its keys are asked for. Asking for all of them
    // first makes a format error show in the status.
    reread.allKeys();
    QCOMPARE(reread.status(), QSettings::NoError);
    QCOMPARE(reread.value(QStringLiteral("ui/scan_folders")).toStringList(), kept_folders);
}

// When no copy can be made (every copy name is taken), the damaged file is not written over.
void TestSettingsWindow::damaged_store_that_cannot_be_copied_is_not_replaced() {
    const QString file = store().fileName();
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    // The first copy has no number and the next ones count from 2, so this list holds 100 names:
    // the plain one and "-2" to "-100".
    QStringList copies{file + QStringLiteral(".beschaedigt")};
    for (int i = 2; i <= 100; ++i)
        copies.append(file + QStringLiteral(".beschaedigt-%1").arg(i));
    for (const QString& copy : std::as_const(copies)) {
        QFile taken(copy);
        // The files are left empty, so a size above 0 later would show that one of them had been
        // written over.
        QVERIFY(taken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    const QByteArray damaged_bytes("[ui\nscan_folders=/fotos\n");
    {
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One readable folder is in the damaged bytes, so the test can tell that reading still
        // works while writing is refused.
        damaged.write(damaged_bytes);
    }
    QStringList lines;
    {
        MainWindow window;
        QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")),
                 QStringList{QStringLiteral("/fotos")});
        // Gives the save a value that differs from the stored state, so a file that is unchanged
        // afterwards cannot be explained by there having been nothing to write.
        test::change_preparation(window, [&](PreparationState& prep) { prep.similarity_threshold = 9; });
        // With the start before it and the close after it, this is the second of three occasions
        // to save. All of them have to leave the file alone, and together they give one line in
        // the log.
        test::settings_page(window)->save_app_settings();
        QVERIFY(window.close());
        lines = log_lines(window);
    }
    // Read before the files are removed; the comparisons follow after the clean-up.
    const QByteArray after = file_bytes(file);
    // Gathers one verdict over all copies, so that the loop can remove each of them before
    // anything is checked.
    bool copies_untouched = true;
    for (const QString& copy : std::as_const(copies)) {
        copies_untouched = copies_untouched && QFileInfo(copy).size() == 0;
        QFile::remove(copy);
    }
    QFile::remove(file);
    // Refusing to save keeps the only remaining version of the damaged settings.
    QCOMPARE(after, damaged_bytes);
    QVERIFY(copies_untouched);
    QCOMPARE(lines.filter(QStringLiteral("sind beschädigt")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("konnten nicht gespeichert werden")).size(), 1);
}

// The store also reads the organisation's shared file. Damage there made the program's own sound
// file count as damaged: it was copied aside and replaced at every start, keys of other groups
// dropped, until the copy names ran out and nothing was saved any more.
void TestSettingsWindow::damaged_organisation_file_leaves_the_own_file_alone_data() {
    // The damage is in the shared file in both rows; the program's own file is sound.
    QTest::addColumn<QByteArray>("shared_bytes");
    QTest::newRow("a section that is not closed") << QByteArray("[andere\nwert=1\n");
    QTest::newRow("a line without a value") << QByteArray("[andere]\nkein Wert\n");
}

void TestSettingsWindow::damaged_organisation_file_leaves_the_own_file_alone() {
    QFETCH(QByteArray, shared_bytes);
    const QString own_file = store().fileName();
    // The program's folder name with ".conf" added: "/c/org/app.conf" leads to "/c/org.conf".
    const QString shared_file = QFileInfo(own_file).path() + QStringLiteral(".conf");
    const QString copy = own_file + QStringLiteral(".beschaedigt");
    QVERIFY(QDir().mkpath(QFileInfo(own_file).path()));
    QFile::remove(copy);
    // Writes both files in one loop, each pair being a path and its content. The own file also has
    // a section "ausblick" that the window does not know, as a probe for whether foreign keys
    // survive a save.
    for (const auto& [path, bytes] :
         {std::pair{own_file, QByteArray("[ui]\nscan_folders=/fotos\nsimilarity_threshold=9\n"
                                         "[ausblick]\nneuer_schluessel=1\n")},
          std::pair{shared_file, shared_bytes}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QStringList lines;
    // Two full runs, because the second one reads what the first has written. A file wrongly taken
    // for damaged at each start would show as a second copy or as a second message.
    for (int start = 0; start < 2; ++start) {
        MainWindow window;
        QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")),
                 QStringList{QStringLiteral("/fotos")});
        // The value 9 differs from the default 6, so it must have come from the own file.
        QCOMPARE(test::preparation(window).similarity_threshold, 9);
        QVERIFY(window.close());
        // Collected over both runs; the checks at the end therefore ask for no such message in
        // either.
        lines += log_lines(window);
    }
    // The second name is looked for too, since a copy made in the second run would get the number
    // 2.
    const bool copied = QFileInfo::exists(copy) || QFileInfo::exists(copy + QStringLiteral("-2"));
    const QByteArray shared_after = file_bytes(shared_file);
    // Opened by path, QSettings reads this one file and does not fall back to the shared one, so
    // the values below are really the own file's.
    QSettings reread(own_file, QSettings::IniFormat);
    const QVariant other_group = reread.value(QStringLiteral("ausblick/neuer_schluessel"));
    const QStringList folders = reread.value(QStringLiteral("ui/scan_folders")).toStringList();
    // The shared file in particular has to go: init() does not clear it, and the store would read
    // it again in later tests.
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-2"));
    QFile::remove(shared_file);
    QFile::remove(own_file);
    QVERIFY(!copied);
    // The program may read the shared file but must leave its bytes as they are, damaged or not.
    QCOMPARE(shared_after, shared_bytes);
    // A save writes the keys of the "ui" group and leaves other groups in place.
    QCOMPARE(other_group.toInt(), 1);
    QCOMPARE(folders, QStringList{QStringLiteral("/fotos")});
    QCOMPARE(lines.filter(QStringLiteral("sind beschädigt")).size(), 0);
    QCOMPARE(lines.filter(QStringLiteral("konnten nicht gespeichert werden")).size(), 0);
}

// The toolkit reads a file that begins with a UTF-8 byte order mark whole, as editors save it,
// yet reports a format error for it; such a file was taken for damaged and replaced.
void TestSettingsWindow::store_file_with_a_byte_order_mark_is_sound() {
    const QString file = store().fileName();
    const QString copy = file + QStringLiteral(".beschaedigt");
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile::remove(copy);
    {
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first three bytes are the UTF-8 byte order mark, and the lines end in a carriage
        // return and a line feed. The escape for the last mark byte ends at the bracket, which is
        // no hexadecimal digit, so "[ui]" stays whole.
        written.write("\xef\xbb\xbf[ui]\r\nscan_folders=/fotos, /urlaub\r\nsimilarity_threshold=9\r\n"
                      "[ausblick]\r\nneuer_schluessel=1\r\n");
    }
    QStringList lines;
    {
        MainWindow window;
        QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")),
                 (QStringList{QStringLiteral("/fotos"), QStringLiteral("/urlaub")}));
        // Both the list and the number are read, so the section name right after the mark was
        // recognised.
        QCOMPARE(test::preparation(window).similarity_threshold, 9);
        QVERIFY(window.close());
        lines = log_lines(window);
    }
    // Noted before the clean-up. A copy would mean that the file had been treated as damaged.
    const bool copied = QFileInfo::exists(copy);
    QSettings reread(file, QSettings::IniFormat);
    const QVariant other_group = reread.value(QStringLiteral("ausblick/neuer_schluessel"));
    QFile::remove(copy);
    QFile::remove(file);
    QVERIFY(!copied);
    // The foreign key is still there after the start and the close, so the file was updated and
    // not begun afresh.
    QCOMPARE(other_group.toInt(), 1);
    QCOMPARE(lines.filter(QStringLiteral("sind beschädigt")).size(), 0);
    QCOMPARE(lines.filter(QStringLiteral("konnten nicht gespeichert werden")).size(), 0);
}

void TestSettingsWindow::tab_layout_and_looks() {
    MainWindow window;
    QSplitter* splitter = test::child<QSplitter>(window, "settings_splitter");
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    QCOMPARE(splitter->handleWidth(), 14);
    // Neither half can be dragged shut, so the lists above and the summary below both stay
    // reachable.
    QVERIFY(!splitter->childrenCollapsible());
    QCOMPARE(splitter->count(), 2);
    QVERIFY(splitter->widget(0)->isAncestorOf(test::child<QListWidget>(window, "folder_list")));
    QVERIFY(splitter->widget(1)->isAncestorOf(test::child<QTextEdit>(window, "settings_summary")));

    // Every group of the tab is compact, in this order from top to bottom and left to right.
    QStringList titles;
    // The groups of the whole tab, nested ones included, so a new group has to be compact and has
    // to be added to the list of titles.
    const auto groups = test::child<QWidget>(window, "settings_tab")->findChildren<QGroupBox*>();
    for (QGroupBox* group : groups) {
        // A dynamic property read by the style. A group without it gives an invalid value, which
        // counts as false and fails here.
        QVERIFY2(group->property("compact").toBool(), qPrintable(group->title()));
        titles << group->title();
    }
    // After sorting, the comparison is about which titles there are, whatever order findChildren()
    // returned them in.
    titles.sort();
    QCOMPARE(titles, (QStringList{QStringLiteral("1. Was möchtest du finden?"),
                                  QStringLiteral("2. Was soll mit den Funden passieren?"),
                                  QStringLiteral("3. In welchem Ordner soll gesucht werden?"),
                                  QStringLiteral("4. Gibt es Ordner, die ausgeschlossen werden sollen?"),
                                  QStringLiteral("5. Welche Ordner sind geschützt?"),
                                  QStringLiteral("Aktuelle Vorbereitung"), QStringLiteral("Vorbereitung")}));

    for (QPushButton* button : {test::child<QPushButton>(window, "apply_settings_button"),
                                test::child<QPushButton>(window, "settings_go_analysis_button")})
        QVERIFY(button->property("accent").toBool());
    // The accent marks the two actions that lead onwards; the reset is kept plain beside them.
    QVERIFY(!test::child<QPushButton>(window, "reset_app_settings_button")->property("accent").toBool());
    for (QToolButton* button : {test::child<QToolButton>(window, "settings_find_info_button"),
                                test::child<QToolButton>(window, "settings_action_info_button")}) {
        QCOMPARE(button->text(), QStringLiteral("?"));
        QCOMPARE(button->size(), QSize(26, 26));
        QVERIFY(button->autoRaise());
    }
    // The tool tip has paragraphs separated by an empty line, and splitting there has to give
    // three of them.
    QCOMPARE(test::child<QToolButton>(window, "settings_action_info_button")
                 ->toolTip()
                 .split(QStringLiteral("\n\n"))
                 .size(),
             3);
    QVERIFY(test::child<QTextEdit>(window, "settings_summary")->isReadOnly());
    QVERIFY(test::child<QTextEdit>(window, "help_text")->isReadOnly());
    QVERIFY(
        test::child<QWidget>(window, "help_tab")->isAncestorOf(test::child<QTextEdit>(window, "help_text")));
    // Holds a naming rule: a widget whose object name begins with "settings_" lives in the
    // settings tab. The tab itself bears such a name and is left out, because a widget is not its
    // own ancestor.
    const auto named = window.findChildren<QWidget*>();
    for (QWidget* widget : named)
        if (widget->objectName().startsWith(QLatin1String("settings_")) &&
            widget != test::child<QWidget>(window, "settings_tab"))
            QVERIFY2(test::child<QWidget>(window, "settings_tab")->isAncestorOf(widget),
                     qPrintable(widget->objectName()));

    // At the initial size nothing of the tab overlaps or is squeezed below what it needs.
    window.show();
    // Sizes and positions are meaningful once the window has been shown and laid out, so the
    // checks of the geometry come after this.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<QWidget*> row = {test::child<QPushButton>(window, "apply_settings_button"),
                                 test::child<QPushButton>(window, "reset_app_settings_button"),
                                 test::child<QPushButton>(window, "settings_go_analysis_button")};
    for (QWidget* widget : row)
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), qPrintable(widget->objectName()));
    // Positions are relative to the parent. The right edge of the reset button has to end before
    // the left edge of its neighbour, or the two would overlap.
    QVERIFY(test::child<QPushButton>(window, "reset_app_settings_button")->geometry().right() <
            test::child<QPushButton>(window, "settings_go_analysis_button")->geometry().left());
    QVERIFY(test::child<QPushButton>(window, "settings_go_analysis_button")->width() >= 280);
    for (QPushButton* button : {test::child<QPushButton>(window, "settings_choose_keep_target_button"),
                                test::child<QPushButton>(window, "settings_open_keep_target_button"),
                                test::child<QPushButton>(window, "settings_clear_keep_target_button")})
        QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(button->text()));
    QVERIFY(test::child<QTextEdit>(window, "settings_summary")->height() >= 128);
    // The word-wrapped note of the similar focus gets the lines it needs, and no pane of the
    // splitter is pressed below its minimum (the middle of the tab scrolls instead).
    test::child<QComboBox>(window, "settings_find_combo")->setCurrentIndex(1);
    // The longer note changes the height the group asks for, and that request is worked off in a
    // later layout pass.
    test::settle_layouts();
    QLabel* note = test::child<QLabel>(window, "settings_find_mode_note");

    // For text that wraps, the height needed depends on the width it was given, so it is asked for
    // at the present width.
    QVERIFY(note->height() >= note->heightForWidth(note->width()));
    for (int i = 0; i < splitter->count(); ++i)
        QVERIFY(splitter->widget(i)->height() >= splitter->widget(i)->minimumSizeHint().height());
}

void TestSettingsWindow::focus_selector_commits_at_once() {
    MainWindow window;
    // Taken before the switch, because the same tool button and label are reused for both kinds of
    // search and their old texts are gone afterwards.
    const QString exact_tip = test::child<QToolButton>(window, "settings_find_info_button")->toolTip();
    const QString exact_note = test::child<QLabel>(window, "settings_find_mode_note")->text();
    test::child<QComboBox>(window, "settings_find_combo")->setCurrentIndex(1);
    // No click on the apply button is needed for this selector, unlike the slider and the mode
    // beside it.
    QVERIFY(test::preparation(window).auto_analyze_similar);
    QVERIFY(!test::child<QWidget>(window, "settings_similarity_container")->isHidden());
    QVERIFY(test::child<QToolButton>(window, "settings_find_info_button")->toolTip() != exact_tip);
    QVERIFY(test::child<QLabel>(window, "settings_find_mode_note")
                ->text()
                .startsWith(QStringLiteral("Visuell ähnliche Bilder")));
    QVERIFY(exact_note.startsWith(QStringLiteral("Exakte Dubletten sind identische Dateien.")));
    QVERIFY(summary_text(window).contains(QStringLiteral("Suchfokus\nÄhnliche Bilder")));
    // Committed, but saved only with the next save.
    QCOMPARE(stored(QStringLiteral("auto_analyze_similar")).toBool(), false);
    QCOMPARE(stored(QStringLiteral("include_rotations")).toBool(), false);
    // The way back works at once too, and the threshold disappears again because it has no meaning
    // for exact duplicates.
    test::child<QComboBox>(window, "settings_find_combo")->setCurrentIndex(0);
    QVERIFY(test::child<QWidget>(window, "settings_similarity_container")->isHidden());
    QVERIFY(!test::preparation(window).auto_analyze_similar);
}

void TestSettingsWindow::threshold_and_mode_stay_pending_until_applied() {
    MainWindow window;
    // This part is committed straight away; the two changes after it wait. The test thus has both
    // kinds side by side.
    test::child<QComboBox>(window, "settings_find_combo")->setCurrentIndex(1);
    test::child<QSlider>(window, "settings_similarity_slider")->setValue(9);
    test::child<QComboBox>(window, "settings_delete_mode_combo")->setCurrentIndex(1);
    // The number beside the slider follows its movement, while the committed value and the summary
    // still say 6.
    QCOMPARE(test::child<QLabel>(window, "settings_similarity_value_label")->text(), QStringLiteral("9"));
    QCOMPARE(test::preparation(window).similarity_threshold, 6);
    QCOMPARE(test::preparation(window).delete_action_mode, TargetMode::trash);
    QVERIFY(summary_text(window).contains(QStringLiteral("Ähnlichkeitsschwelle\n6")));
    QVERIFY(summary_text(window).contains(QStringLiteral("Zielmodus\nPapierkorb")));
    // The caption on the main tab goes by the committed mode. Showing the pending one would
    // promise a move to a place that is not in force yet.
    QCOMPARE(test::child<QPushButton>(window, "delete_selected_button")->text(),
             QStringLiteral("Markierte Dateien in Papierkorb verschieben"));

    // Brings both pending values over in one go and then saves.
    test::child<QPushButton>(window, "apply_settings_button")->click();
    QCOMPARE(test::preparation(window).similarity_threshold, 9);
    QCOMPARE(test::preparation(window).delete_action_mode, TargetMode::quarantine);
    QVERIFY(summary_text(window).contains(QStringLiteral("Ähnlichkeitsschwelle\n9")));
    QVERIFY(summary_text(window).contains(QStringLiteral("Zielmodus\nQuarantäne")));
    QCOMPARE(test::child<QPushButton>(window, "delete_selected_button")->text(),
             QStringLiteral("Markierte Dateien in Quarantäne verschieben"));
    QCOMPARE(stored(QStringLiteral("similarity_threshold")).toInt(), 9);
    QCOMPARE(stored(QStringLiteral("delete_action_mode")).toString(), QStringLiteral("quarantine"));
    // Committed earlier by the selector and written now, since a save covers the whole state and
    // not just what was pending.
    QCOMPARE(stored(QStringLiteral("auto_analyze_similar")).toBool(), true);
    QCOMPARE(log_lines(window).last(), QStringLiteral("Einstellungen aus dem Reiter übernommen."));
}

void TestSettingsWindow::leaving_the_tab_discards_pending_values() {
    MainWindow window;
    test::child<QSlider>(window, "settings_similarity_slider")->setValue(9);
    test::child<QComboBox>(window, "settings_delete_mode_combo")->setCurrentIndex(1);
    // Switching away and back is the whole action here; no box asks whether the changes should be
    // kept.
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "settings_tab"));
    QCOMPARE(test::child<QSlider>(window, "settings_similarity_slider")->value(), 6);
    // The label has to go back together with the slider, otherwise it would show 9 beside a slider
    // at 6.
    QCOMPARE(test::child<QLabel>(window, "settings_similarity_value_label")->text(), QStringLiteral("6"));
    QCOMPARE(test::child<QComboBox>(window, "settings_delete_mode_combo")->currentIndex(), 0);
    QCOMPARE(test::preparation(window).similarity_threshold, 6);
    QCOMPARE(test::preparation(window).delete_action_mode, TargetMode::trash);
}

void TestSettingsWindow::applying_without_change_saves_and_logs() {
    MainWindow window;
    // Emptied after the start has written its defaults. The version found below must therefore
    // come from the apply, which saves even when no value has changed.
    clear_store();
    test::settings_page(window)->apply_settings_from_tab();
    QCOMPARE(stored(QStringLiteral("settings_version")).toInt(), SETTINGS_VERSION);
    // One line and no more: with the threshold unchanged, there is no message about groups that
    // need a new analysis.
    QCOMPARE(log_lines(window), QStringList{QStringLiteral("Einstellungen aus dem Reiter übernommen.")});
}

void TestSettingsWindow::start_from_settings_without_folders() {
    MainWindow window;
    // Left pending on purpose: the button has to apply it before it turns to the analysis.
    test::child<QSlider>(window, "settings_similarity_slider")->setValue(3);
    // Has to exist before the click, because the warning is a modal box that would otherwise wait
    // for a user.
    MessageBoxCatcher catcher;
    test::child<QPushButton>(window, "settings_go_analysis_button")->click();
    QCOMPARE(test::child<QTabWidget>(window, "tabs")->currentWidget(),
             test::child<QWidget>(window, "main_tab"));
    QCOMPARE(test::preparation(window).similarity_threshold, 3);
    // A box is recorded as its title, a bar and its text.
    QCOMPARE(catcher.seen,
             QStringList{QStringLiteral("Keine Ordner|Bitte zuerst mindestens einen Ordner auswählen.")});
    QVERIFY(log_lines(window).contains(QStringLiteral("Einstellungen aus dem Reiter übernommen.")));
    // The click stops at the warning. The tab has changed and the settings are applied, but
    // without a folder no scan is started.
    QVERIFY(!scan_of(window)->scan_task_running());
}

// The two target folders share one course of events and differ in their texts, so the rows hold
// the texts and a flag that picks the widgets.
void TestSettingsWindow::choose_target_folder_data() {
    QTest::addColumn<bool>("quarantine");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label_prefix");
    QTest::addColumn<QString>("log_text");
    QTest::newRow("quarantine") << true << QStringLiteral("Quarantäneordner auswählen")
                                << QStringLiteral("Quarantäneordner: ")
                                << QStringLiteral("Quarantäneordner gesetzt: ");
    QTest::newRow("keep target") << false << QStringLiteral("Zielordner für behaltene Dateien auswählen")
                                 << QStringLiteral("Zielordner für Behaltene: ")
                                 << QStringLiteral("Zielordner für behaltene Dateien gesetzt: ");
}

void TestSettingsWindow::choose_target_folder() {
    QFETCH(bool, quarantine);
    QFETCH(QString, title);
    QFETCH(QString, label_prefix);
    QFETCH(QString, log_text);
    QTemporaryDir dir;
    // Normalised in the same way as a chosen folder, so that the two can be compared as text.
    const QString folder = normalize_path(dir.path());
    MainWindow window;
    ChooserScript chooser;
    chooser.install(window);
    QPushButton* choose = quarantine ? test::child<QPushButton>(window, "settings_choose_quarantine_button")
                                     : test::child<QPushButton>(window, "settings_choose_keep_target_button");
    QPushButton* open = quarantine ? test::child<QPushButton>(window, "settings_open_quarantine_button")
                                   : test::child<QPushButton>(window, "settings_open_keep_target_button");
    QPushButton* clear = quarantine ? test::child<QPushButton>(window, "settings_clear_quarantine_button")
                                    : test::child<QPushButton>(window, "settings_clear_keep_target_button");
    QLabel* label = quarantine ? test::child<QLabel>(window, "settings_quarantine_label")
                               : test::child<QLabel>(window, "settings_keep_target_label");
    // A reference into the window's own state and not a copy, so the later comparisons see what
    // each click has changed.
    const QString& root =
        quarantine ? test::preparation(window).quarantine_root : test::preparation(window).keep_target_root;

    // Cancelled: nothing changes, nothing is logged or saved.
    clear_store();
    // No answer has been supplied, so the chooser returns an empty path as a cancelled dialog
    // would.
    choose->click();
    QCOMPARE(chooser.titles, QStringList{title});
    // No folder is set yet, so the dialog is given no place to start from.
    QCOMPARE(chooser.starts, QStringList{QString()});
    QVERIFY(root.isEmpty());
    QVERIFY(log_lines(window).isEmpty());
    // The store was emptied just before, so a version number in it would show that the cancelled
    // choice had saved.
    QVERIFY(!stored(QStringLiteral("settings_version")).isValid());

    // The slash at the end is there to show that the path is normalised before it is stored, shown
    // and logged.
    chooser.answers = {folder + QStringLiteral("/")};
    choose->click();
    QCOMPARE(root, folder);
    QCOMPARE(label->text(), label_prefix + folder);
    QCOMPARE(log_lines(window), QStringList{log_text + folder});
    // A chosen folder is saved at once, without the apply button.
    QCOMPARE(stored(quarantine ? QStringLiteral("quarantine_root") : QStringLiteral("keep_target_root"))
                 .toString(),
             folder);
    QVERIFY(open->isEnabled());
    QVERIFY(clear->isEnabled());
    // Managing needs a quarantine folder; a keep-target folder alone must not switch this button
    // on.
    QCOMPARE(test::child<QPushButton>(window, "manage_quarantine_button")->isEnabled(), quarantine);

    // The next choice starts in the folder set.
    choose->click();
    // The only answer was used up before, so this third question is cancelled again. It shows the
    // start folder and at the same time that a cancelled choice keeps the folder already set.
    QCOMPARE(chooser.starts.last(), folder);
    QCOMPARE(root, folder);
}

void TestSettingsWindow::target_folders_may_not_nest() {
    MainWindow window;
    ChooserScript chooser;
    chooser.install(window);
    // Taken in this order: the keep-target folder, then a quarantine inside it, then one that
    // contains it, then one beside it. The middle two are refused, and the last shares no more
    // than the parent "/daten".
    chooser.answers = {QStringLiteral("/daten/behalten"), QStringLiteral("/daten/behalten/quarantaene"),
                       QStringLiteral("/daten"), QStringLiteral("/daten/quarantaene")};
    test::settings_page(window)->choose_keep_target_folder();
    MessageBoxCatcher catcher;
    test::settings_page(window)->choose_quarantine_folder(); // inside the keep-target folder
    test::settings_page(window)->choose_quarantine_folder(); // holding it
    // Checked after both refusals, so neither has left a folder behind.
    QVERIFY(test::preparation(window).quarantine_root.isEmpty());
    QCOMPARE(catcher.seen.size(), 2);
    for (const QString& seen : catcher.seen)
        QVERIFY2(seen.startsWith(QStringLiteral("Ordner nicht geeignet|Der Quarantäneordner darf weder")),
                 qPrintable(seen));
    // The one line is from setting the keep-target folder. A refusal is told in a box and not in
    // the log.
    QCOMPARE(log_lines(window).size(), 1);
    test::settings_page(window)->choose_quarantine_folder();
    QCOMPARE(test::preparation(window).quarantine_root, QStringLiteral("/daten/quarantaene"));
    // Still two boxes, so the folder beside the other was taken without a question.
    QCOMPARE(catcher.seen.size(), 2);
}

void TestSettingsWindow::stored_target_folders_that_nest_data() {
    QTest::addColumn<QString>("keep"); // relative to the temporary folder; the quarantine is d/Q
    QTest::addColumn<bool>("refused");
    QTest::newRow("the same folder") << u"d/Q"_qs << true;
    QTest::newRow("inside the quarantine") << u"d/Q/kept"_qs << true;
    QTest::newRow("holding the quarantine") << u"d"_qs << true;
    // As text, this path lies nowhere near "d/Q". The clash is found only when the link is
    // followed to the folder behind it.
    QTest::newRow("a link to the quarantine") << u"Qalias"_qs << true;
    // The link is in the middle of the path here, so it is not enough to ask whether the last part
    // is one.
    QTest::newRow("below a link to the quarantine") << u"Qalias/kept"_qs << true;
    // Both folders are below "d", which by itself is no reason to refuse.
    QTest::newRow("apart") << u"d/Behalten"_qs << false;
}

// Set so in the settings file by hand or by another program: the keep-target folder is dropped at
// start, with a log line, before any keep move could put kept files where the quarantine is deleted.
void TestSettingsWindow::stored_target_folders_that_nest() {
    QFETCH(QString, keep);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString root = normalize_path(dir.path());
    // Real folders are needed, since a link can be followed only to something that exists.
    // Creating "kept" also creates "d/Q" above it.
    QVERIFY(QDir().mkpath(root + u"/d/Q/kept"_qs));
    QVERIFY(QDir().mkpath(root + u"/d/Behalten"_qs));
    QVERIFY(QFile::link(root + u"/d/Q"_qs, root + u"/Qalias"_qs));
    const QString quarantine = root + u"/d/Q"_qs;
    const QString keep_target = root + u'/' + keep;
    // Written past the page, so the check made when a folder is chosen has no part in this; the
    // start has to find the clash.
    seed({{u"quarantine_root"_qs, quarantine}, {u"keep_target_root"_qs, keep_target}});

    MainWindow window;
    QCOMPARE(test::preparation(window).quarantine_root, quarantine);
    // Of two folders that clash, the quarantine stays and the keep-target folder is given up.
    QCOMPARE(test::preparation(window).keep_target_root, refused ? QString() : keep_target);
    // The store is corrected in the same start, so the next one would not find the clash again.
    QCOMPARE(stored(u"keep_target_root"_qs).toString(), refused ? QString() : keep_target);
    QCOMPARE(stored(u"quarantine_root"_qs).toString(), quarantine);
    const QStringList refusals =
        log_lines(window).filter(u"Gespeicherter Zielordner für Behaltene nicht übernommen: "_qs + keep_target);
    QCOMPARE(refusals.size(), refused ? 1 : 0);
    // Dropping the setting does not touch the disk: the folder and its place inside the quarantine
    // remain.
    QVERIFY(QFileInfo(root + u"/d/Q/kept"_qs).isDir());
}

void TestSettingsWindow::target_folder_inside_a_scan_folder_warns() {
    MainWindow window;
    // The scan folder has to be known first, because the choice is compared with the folders
    // present at that moment.
    test::settings_page(window)->add_folder_paths({QStringLiteral("/fotos")});
    ChooserScript chooser;
    chooser.install(window);
    // The first answer lies inside the scan folder and brings the warning; the second lies
    // elsewhere and brings none.
    chooser.answers = {QStringLiteral("/fotos/Quarantaene"), QStringLiteral("/sicherung/Behalten")};
    MessageBoxCatcher catcher;
    test::settings_page(window)->choose_quarantine_folder();
    test::settings_page(window)->choose_keep_target_folder();
    // Set all the same, with a warning for the one inside the scan folder.
    QCOMPARE(test::preparation(window).quarantine_root, QStringLiteral("/fotos/Quarantaene"));
    QCOMPARE(test::preparation(window).keep_target_root, QStringLiteral("/sicherung/Behalten"));
    QCOMPARE(catcher.seen.size(), 1);
    QVERIFY(catcher.seen.first().startsWith(
        QStringLiteral("Ordner liegt im Scan-Bereich|Der Quarantäneordner liegt im Scan-Ordner /fotos.")));
}

void TestSettingsWindow::protected_folders_are_listed_stored_and_shown() {
    {
        MainWindow window;
        ChooserScript chooser;
        chooser.install(window);
        // The closing slash has to vanish, or the same folder given without it in the next step
        // would count as a new one.
        chooser.answers = {QStringLiteral("/fotos/Originale/")};
        test::child<QPushButton>(window, "add_protected_button")->click();
        QCOMPARE(chooser.titles, QStringList{QStringLiteral("Geschützten Ordner auswählen")});
        // One folder already known and one new in a single call: the first is reported as present,
        // the second is added, and neither stops the other.
        test::settings_page(window)->add_protected_paths(
            {QStringLiteral("/fotos/Originale"), QStringLiteral("/archiv")});
        const QStringList expected{QStringLiteral("/fotos/Originale"), QStringLiteral("/archiv")};
        QCOMPARE(list_widget_items(test::child<QListWidget>(window, "protected_list")), expected);
        QCOMPARE(test::preparation(window).protected_folders, expected);
        // Adding saves at once, like choosing a target folder.
        QCOMPARE(stored(QStringLiteral("preferred_keep_roots")).toStringList(), expected);
        QCOMPARE(log_lines(window),
                 (QStringList{QStringLiteral("Geschützter Ordner hinzugefügt: /fotos/Originale"),
                              QStringLiteral("Geschützter Ordner bereits vorhanden: /fotos/Originale"),
                              QStringLiteral("Geschützter Ordner hinzugefügt: /archiv")}));
        // The protected folders are the last block of the summary, so the text has to end with
        // them and their count of 2.
        QVERIFY2(
            summary_text(window).endsWith(QStringLiteral("Geschützte Ordner (2)\n/fotos/Originale\n/archiv")),
            qPrintable(summary_text(window)));
        test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "help_tab"));
        QVERIFY(test::child<QTextEdit>(window, "help_text")
                    ->toPlainText()
                    .contains(QStringLiteral("Geschützte Ordner")));

        // The remove button works on the selected row, so a row has to be selected first.
        test::child<QListWidget>(window, "protected_list")->setCurrentRow(0);
        test::child<QPushButton>(window, "remove_protected_button")->click();
        // Removing is saved at once as well; row 0 was "/fotos/Originale", which leaves "/archiv".
        QCOMPARE(stored(QStringLiteral("preferred_keep_roots")).toStringList(),
                 QStringList{QStringLiteral("/archiv")});
        QCOMPARE(log_lines(window).last(), QStringLiteral("Geschützter Ordner entfernt: /fotos/Originale"));

        // A scan or a file operation keeps the list as it is.
        test::settings_page(window)->set_folder_buttons_enabled(false);
        QVERIFY(!test::child<QPushButton>(window, "add_protected_button")->isEnabled());
        QVERIFY(!test::child<QPushButton>(window, "remove_protected_button")->isEnabled());
        // Switched back on, so the window ends in its normal state.
        test::settings_page(window)->set_folder_buttons_enabled(true);
    }
    // The next start shows what was stored.
    MainWindow next;
    // A window of its own, built after the first is gone, so the list can have come from the store
    // alone.
    QCOMPARE(list_widget_items(test::child<QListWidget>(next, "protected_list")),
             QStringList{QStringLiteral("/archiv")});
    QCOMPARE(test::preparation(next).protected_folders, QStringList{QStringLiteral("/archiv")});
}

void TestSettingsWindow::protected_folder_nesting_with_target_folders_data() {
    QTest::addColumn<bool>("protected_first"); // else the target folder is there first
    QTest::addColumn<bool>("quarantine");
    QTest::addColumn<QString>("protected_folder");
    QTest::addColumn<bool>("refused");
    // The rule in these six rows: a protected folder may not be a target folder or lie inside one,
    // whichever of the two was set first. The other way round is allowed, so "/daten" may be
    // protected while "/daten/q" inside it is the quarantine.
    QTest::newRow("protected inside the quarantine") << true << true << u"/daten/q/alt"_qs << true;
    QTest::newRow("protected is the keep-target folder") << true << false << u"/daten/k"_qs << true;
    QTest::newRow("protected holds the quarantine") << true << true << u"/daten"_qs << false;
    QTest::newRow("quarantine chosen around a protected one") << false << true << u"/daten/q/alt"_qs << true;
    QTest::newRow("keep-target chosen as a protected one") << false << false << u"/daten/k"_qs << true;
    QTest::newRow("keep-target chosen inside a protected one") << false << false << u"/daten"_qs << false;
}

void TestSettingsWindow::protected_folder_nesting_with_target_folders() {
    QFETCH(bool, protected_first);
    QFETCH(bool, quarantine);
    QFETCH(QString, protected_folder);
    QFETCH(bool, refused);
    const QString target = quarantine ? u"/daten/q"_qs : u"/daten/k"_qs;
    MainWindow window;
    ChooserScript chooser;
    chooser.install(window);
    chooser.answers = {target};
    // Picks the page's method by the flag, so that both orders below can use the same call. The
    // single answer suffices, since it is called once in either branch.
    const auto choose_target = [&] {
        if (quarantine)
            test::settings_page(window)->choose_quarantine_folder();
        else
            test::settings_page(window)->choose_keep_target_folder();
    };
    MessageBoxCatcher catcher;
    if (protected_first) {
        choose_target();
        test::settings_page(window)->add_protected_paths({protected_folder});
        // A refused folder leaves the list empty; the target folder set before it is not given up
        // for its sake.
        QCOMPARE(test::preparation(window).protected_folders,
                 refused ? QStringList() : QStringList{protected_folder});
    } else {
        test::settings_page(window)->add_protected_paths({protected_folder});
        choose_target();
        // Read after the choice. Here the target folder is the late-comer, so it is the one that
        // stays unset on a refusal.
        const PreparationState& prep = test::preparation(window);
        QCOMPARE(quarantine ? prep.quarantine_root : prep.keep_target_root, refused ? QString() : target);
    }
    // Other boxes may appear as well, so those with this title are picked out before counting.
    const QStringList refusals = boxes_titled(catcher, QStringLiteral("Ordner nicht geeignet"));
    QCOMPARE(refusals.size(), refused ? 1 : 0);
    // The message ends with the folder that stood in the way, which is the one set first: the
    // target when it came first, else the protected folder.
    if (refused)
        QVERIFY2(refusals.first().endsWith(protected_first ? target : protected_folder),
                 qPrintable(refusals.first()));
}

void TestSettingsWindow::open_target_folder() {
    QTemporaryDir dir;
    MainWindow window;
    MessageBoxCatcher catcher;
    test::child<QPushButton>(window, "settings_open_quarantine_button")
        ->setEnabled(true); // a click as if the folder existed a moment ago
    // Three calls, three boxes, in the order of the list below. The manager has a text of its own,
    // although its title is the same as that of the first box.
    test::settings_page(window)->open_quarantine_folder();
    test::settings_page(window)->open_keep_target_folder();
    window.open_quarantine_manager();
    QCOMPARE(
        catcher.seen,
        (QStringList{
            QStringLiteral("Quarantäne nicht verfügbar|Es ist noch kein gültiger Quarantäneordner gesetzt."),
            QStringLiteral("Kein Zielordner|Es wurde noch kein gültiger Zielordner gesetzt."),
            QStringLiteral(
                "Quarantäne nicht verfügbar|Bitte zuerst einen gültigen Quarantäneordner auswählen.")}));
    // A folder that is set but gone is no folder to open either.
    test::change_preparation(window, [&](PreparationState& prep) {
        // A path inside the temporary folder that is not created, so it is set but does not exist.
        prep.keep_target_root = normalize_path(dir.path()) + QStringLiteral("/weg");
    });
    test::settings_page(window)->open_keep_target_folder();
    QCOMPARE(catcher.seen.size(), 4);
    // None of the four refused calls has handed a path to the desktop.
    QVERIFY(test::desktop_double().opened().isEmpty());

    // Sets the folder directly in the state, without the chooser. The temporary folder exists, so
    // this one can be opened.
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.quarantine_root = normalize_path(dir.path()); });
    test::settings_page(window)->open_quarantine_folder();
    QCOMPARE(test::desktop_double().opened(), QStringList{test::preparation(window).quarantine_root});
    QCOMPARE(catcher.seen.size(), 4);
    // No application takes the folder: a box names it.
    test::desktop_double().refuse_opening();
    test::settings_page(window)->open_quarantine_folder();
    // Taken back straight after the one call that needs it, so later openings are accepted again.
    test::desktop_double().refuse_opening(false);
    QCOMPARE(catcher.seen.size(), 5);
    QCOMPARE(catcher.seen.last(),
             QStringLiteral("Ordner nicht geöffnet|Für diesen Ordner ist kein Programm zum "
                            "Öffnen verfügbar:\n\n") +
                 test::preparation(window).quarantine_root);

    // With a folder, the manager opens on it as a modal dialog of the window.
    QString shown_root;
    QWidget* shown_parent = nullptr;
    QTimer poll;
    // The dialog is modal, so the click further down does not return until it is closed. The timer
    // fires inside the dialog's own event loop, notes what it shows and closes it.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        // The cast gives null when no modal widget is open yet or when it is of another kind; the
        // timer then simply tries again.
        if (auto* dialog = qobject_cast<QuarantineManagerDialog*>(QApplication::activeModalWidget())) {
            shown_root = dialog->quarantine_root();
            shown_parent = dialog->parentWidget();
            // Comes after the two notes, because the dialog may be gone once the click has
            // returned.
            dialog->reject();
        }
    });
    poll.start(10);
    // Enabled by hand, as the folder was put into the state directly and not through the choice
    // that updates the buttons.
    test::child<QPushButton>(window, "manage_quarantine_button")->setEnabled(true);
    // Returns when the timer has closed the dialog, so both noted values are final on the next
    // line.
    test::child<QPushButton>(window, "manage_quarantine_button")->click();
    QCOMPARE(shown_root, test::preparation(window).quarantine_root);
    QCOMPARE(shown_parent, &window);
}

void TestSettingsWindow::clear_target_folder() {
    MainWindow window;
    clear_store();
    // With nothing set there is nothing to clear: no line in the log and, as the emptied store
    // shows, no save.
    test::settings_page(window)->clear_quarantine_folder();
    test::settings_page(window)->clear_keep_target_folder();
    QVERIFY(log_lines(window).isEmpty());
    QVERIFY(!stored(QStringLiteral("settings_version")).isValid());

    ChooserScript chooser;
    chooser.install(window);
    chooser.answers = {QStringLiteral("/daten/q"), QStringLiteral("/daten/k")};
    test::settings_page(window)->choose_quarantine_folder();
    test::settings_page(window)->choose_keep_target_folder();
    // Removes the two lines from setting the folders, so that the next comparison can be exact.
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    test::child<QPushButton>(window, "settings_clear_keep_target_button")->click();
    QVERIFY(test::preparation(window).keep_target_root.isEmpty());
    // Clearing one of the two folders leaves the other as it is.
    QCOMPARE(test::preparation(window).quarantine_root, QStringLiteral("/daten/q"));
    QCOMPARE(test::child<QLabel>(window, "settings_keep_target_label")->text(),
             QStringLiteral("Zielordner für Behaltene: nicht gesetzt"));
    // A clear button without a folder to clear is switched off.
    QVERIFY(!test::child<QPushButton>(window, "settings_clear_keep_target_button")->isEnabled());
    QCOMPARE(log_lines(window),
             QStringList{QStringLiteral("Zielordner für behaltene Dateien entfernt: /daten/k")});
    QCOMPARE(stored(QStringLiteral("keep_target_root")).toString(), QString());
    test::child<QPushButton>(window, "settings_clear_quarantine_button")->click();
    QCOMPARE(log_lines(window).last(), QStringLiteral("Quarantäneordner entfernt: /daten/q"));
    QCOMPARE(stored(QStringLiteral("quarantine_root")).toString(), QString());

    // While a file operation runs, both clear buttons stay off: a keep move that runs, held at its
    // start.
    QTemporaryDir move_folder;
    // The move stays at its start until finish() is called, so the window is in the middle of a
    // file operation for all the checks in between.
    test::HeldKeepMove move(window, move_folder.path());
    QVERIFY(move.held());
    // Both answers were used before, so this choice is cancelled; the one after the refill sets
    // the folder. Neither may switch the clear button on, although a folder is then set.
    test::settings_page(window)->choose_quarantine_folder();
    chooser.answers = {QStringLiteral("/daten/q")};
    test::settings_page(window)->choose_quarantine_folder();
    window.update_mode_buttons();
    QVERIFY(!test::child<QPushButton>(window, "settings_clear_quarantine_button")->isEnabled());
    // The label update works out the button again from the folder, a second way by which it could
    // be switched on too early. It has to respect the running move just like the update before it.
    test::settings_page(window)->update_quarantine_label();
    QVERIFY(!test::child<QPushButton>(window, "settings_clear_quarantine_button")->isEnabled());
    // Nor does showing the tab again switch them on.
    chooser.answers = {QStringLiteral("/daten/k")};
    test::settings_page(window)->choose_keep_target_folder();
    auto* tabs = test::child<QTabWidget>(window, "tabs");
    // Showing the tab refreshes its controls, the third way. The keep-target folder has been set
    // by now, so both buttons would be on if no move were running.
    tabs->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    tabs->setCurrentWidget(test::child<QWidget>(window, "settings_tab"));
    QVERIFY(!test::child<QPushButton>(window, "settings_clear_quarantine_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "settings_clear_keep_target_button")->isEnabled());
    // Only the clearing is held back; another folder may still be chosen during the move.
    QVERIFY(test::child<QPushButton>(window, "settings_choose_quarantine_button")->isEnabled());
    QVERIFY(move.finish());
    // With the move over, the same call that kept the buttons off switches them on, since both
    // folders are set.
    window.update_mode_buttons();
    QVERIFY(test::child<QPushButton>(window, "settings_clear_quarantine_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "settings_clear_keep_target_button")->isEnabled());
}

void TestSettingsWindow::path_labels_are_shortened_and_plain() {
    const QString path = long_path(120);
    // A valid folder name that reads as markup: shown as rich text, it would lose its tags and
    // display a bold x.
    const QString hostile = QStringLiteral("/fotos/<b>x</b>");
    MainWindow window;
    ChooserScript chooser;
    chooser.install(window);
    // The first path is for the quarantine, the second for the keep-target folder.
    chooser.answers = {path, hostile};
    test::settings_page(window)->choose_quarantine_folder();
    // The label update writes the whole path ...
    QCOMPARE(test::child<QLabel>(window, "settings_quarantine_label")->text(),
             QStringLiteral("Quarantäneordner: ") + path);
    QCOMPARE(
        test::child<QLabel>(window, "settings_quarantine_label")->toolTip(),
        QStringLiteral(
            "Hierhin werden markierte Dateien verschoben, wenn du als Zielmodus Quarantäne verwendest."));
    // ... the refresh of the tab the shortened one, with the whole path as tool tip.
    test::settings_page(window)->refresh_settings_controls();
    // Of the 120 characters the label keeps 37 at each end with three dots between, 77 in all.
    QCOMPARE(test::child<QLabel>(window, "settings_quarantine_label")->text(),
             QStringLiteral("Quarantäneordner: ") + path.left(37) + QStringLiteral("...") + path.right(37));
    QCOMPARE(test::child<QLabel>(window, "settings_quarantine_label")->toolTip(), path);
    // The summary has more room and keeps 46 at each end, which makes 95 characters with the dots.
    QVERIFY(summary_text(window).contains(path.left(46) + QStringLiteral("...") + path.right(46)));

    test::settings_page(window)->choose_keep_target_folder();
    test::settings_page(window)->refresh_settings_controls();
    // At 15 characters this path is short enough to be shown whole.
    QCOMPARE(test::child<QLabel>(window, "settings_keep_target_label")->text(),
             QStringLiteral("Zielordner für Behaltene: ") + hostile);
    // QLabel guesses the format by default and may take such a name for rich text, so both labels
    // have to be set to plain text.
    for (QLabel* label : {test::child<QLabel>(window, "settings_quarantine_label"),
                          test::child<QLabel>(window, "settings_keep_target_label")})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    // The tags are found in the plain text only if the summary treated them as characters. Read as
    // markup, they would leave "/fotos/x".
    QVERIFY(summary_text(window).contains(QStringLiteral("Zielordner für Behaltene\n") + hostile));

    test::settings_page(window)->clear_keep_target_folder();
    test::settings_page(window)->refresh_settings_controls();
    QCOMPARE(test::child<QLabel>(window, "settings_keep_target_label")->text(),
             QStringLiteral("Zielordner für Behaltene: nicht gesetzt"));
    // The tool tip of the old path has to go too, or the label would say "not set" while still
    // naming a folder.
    QCOMPARE(test::child<QLabel>(window, "settings_keep_target_label")->toolTip(), QString());
}

void TestSettingsWindow::reset_answered_no_changes_nothing() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({QStringLiteral("/fotos")});
    test::child<QSlider>(window, "settings_similarity_slider")->setValue(9);
    test::settings_page(window)->apply_settings_from_tab();
    // Leaves the log empty before the reset is tried, so that any line after it would come from
    // the reset.
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    MessageBoxCatcher catcher; // answers with the default button, No
    test::child<QPushButton>(window, "reset_app_settings_button")->click();
    QCOMPARE(catcher.seen,
             QStringList{QStringLiteral(
                 "Gespeicherte Einstellungen zurücksetzen|Sollen alle gespeicherten Einstellungen "
                 "zurückgesetzt werden? Die aktuelle Oberfläche wird sofort auf Standardwerte gesetzt.")});
    // The value applied before, not the default 6: the question was answered with no.
    QCOMPARE(test::preparation(window).similarity_threshold, 9);
    QCOMPARE(list_widget_items(test::child<QListWidget>(window, "folder_list")),
             QStringList{QStringLiteral("/fotos")});
    // The store is untouched as well, not just the window.
    QCOMPARE(stored(QStringLiteral("similarity_threshold")).toInt(), 9);
    QVERIFY(log_lines(window).isEmpty());
}

void TestSettingsWindow::reset_answered_yes_restores_defaults() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({QStringLiteral("/fotos")});
    test::settings_page(window)->add_exclusion_paths({QStringLiteral("/fotos/tmp")});
    ChooserScript chooser;
    chooser.install(window);
    chooser.answers = {QStringLiteral("/daten/q"), QStringLiteral("/daten/k")};
    test::settings_page(window)->choose_quarantine_folder();
    test::settings_page(window)->choose_keep_target_folder();
    test::child<QComboBox>(window, "settings_find_combo")->setCurrentIndex(1);
    test::child<QSlider>(window, "settings_similarity_slider")->setValue(9);
    test::child<QComboBox>(window, "settings_delete_mode_combo")->setCurrentIndex(1);
    test::settings_page(window)->apply_settings_from_tab();
    // A key outside the "ui" group, to find out how far the reset reaches. Unlike a save, it
    // clears the whole store, as the last check shows.
    store().setValue(QStringLiteral("other/key"), 1);
    // Compared after the reset, which puts the settings back but leaves the window as large as it
    // is.
    const QSize size = window.size();

    // With records, the threshold going back to 6 drops the similar groups and says so.
    scan_of(window)->apply_settled({ImageRecord{}}, {});
    // Reports an analysis as finished with no groups at the threshold in force, which is 9 here.
    // That makes the results count as ready without any image being analysed.
    scan_of(window)->on_similar_finished({}, test::preparation(window).similarity_threshold);
    // Makes sure that there is something to lose; without it the opposite check after the reset
    // would mean nothing.
    QVERIFY(scan_of(window)->similar_ready());

    MessageBoxCatcher catcher(QMessageBox::Yes);
    test::settings_page(window)->reset_saved_settings();
    QCOMPARE(catcher.seen.size(), 1);
    QVERIFY(!scan_of(window)->similar_ready());
    // The threshold goes from 9 to 6, and groups found at 9 are no longer right for it. The reset
    // has to announce this like any other change of the value.
    QVERIFY(log_lines(window).contains(QStringLiteral(
        "Ähnlichkeitsschwelle geändert auf 6. Ähnliche Bilder müssen neu analysiert werden.")));
    QCOMPARE(test::preparation(window).similarity_threshold, 6);
    QCOMPARE(test::preparation(window).delete_action_mode, TargetMode::trash);
    QVERIFY(!test::preparation(window).auto_analyze_similar);
    QVERIFY(test::preparation(window).quarantine_root.isEmpty());
    QVERIFY(test::preparation(window).keep_target_root.isEmpty());
    // The two lists shown are emptied along with the state behind them.
    QCOMPARE(test::child<QListWidget>(window, "folder_list")->count(), 0);
    QCOMPARE(test::child<QListWidget>(window, "exclude_list")->count(), 0);
    QCOMPARE(test::child<QComboBox>(window, "settings_find_combo")->currentIndex(), 0);
    QCOMPARE(test::child<QSlider>(window, "settings_similarity_slider")->value(), 6);
    QCOMPARE(test::child<QComboBox>(window, "settings_delete_mode_combo")->currentIndex(), 0);
    QCOMPARE(test::child<QPushButton>(window, "delete_selected_button")->text(),
             QStringLiteral("Markierte Dateien in Papierkorb verschieben"));
    QCOMPARE(test::child<QLabel>(window, "settings_quarantine_label")->text(),
             QStringLiteral("Quarantäneordner: nicht gesetzt"));
    QCOMPARE(window.size(), size);
    QCOMPARE(log_lines(window).last(),
             QStringLiteral("Gespeicherte Einstellungen wurden zurückgesetzt und die "
                            "Oberfläche wurde auf Standardwerte gesetzt."));
    // After clearing, the defaults are written again, so the store is not left empty.
    QCOMPARE(stored(QStringLiteral("auto_analyze_similar")).toBool(), false);
    QCOMPARE(stored(QStringLiteral("include_rotations")).toBool(), false);
    QCOMPARE(stored(QStringLiteral("similarity_threshold")).toInt(), 6);
    QCOMPARE(stored(QStringLiteral("delete_action_mode")).toString(), QStringLiteral("trash"));
    QCOMPARE(stored(QStringLiteral("scan_folders")).toStringList(), QStringList());
    QCOMPARE(stored(QStringLiteral("quarantine_root")).toString(), QString());
    // The geometry is stored anew too, so the next start keeps the present size.
    QVERIFY(!stored(QStringLiteral("geometry")).toByteArray().isEmpty());
    store().sync();
    QVERIFY(!store().contains(QStringLiteral("other/key")));
}

void TestSettingsWindow::close_saves_and_next_start_restores_geometry() {
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(1234, 777);
        // The resize has to have taken effect before the window is closed, since the size at that
        // moment is the one stored.
        QTRY_COMPARE(window.size(), QSize(1234, 777));
        test::settings_page(window)->add_folder_paths({QStringLiteral("/fotos")});
        // Adding the folder has already saved, so the store is emptied afterwards. What the next
        // window finds can then have been written by the close alone.
        clear_store();
        QVERIFY(window.close());
    }
    QCOMPARE(stored(QStringLiteral("scan_folders")).toStringList(), QStringList{QStringLiteral("/fotos")});
    MainWindow next;
    // The size is right before the window is shown, so it does not open at the default size and
    // jump.
    QCOMPARE(next.size(), QSize(1234, 777));
    QCOMPARE(list_widget_items(test::child<QListWidget>(next, "folder_list")),
             QStringList{QStringLiteral("/fotos")});
}

void TestSettingsWindow::help_page_follows_focus_and_mode() {
    MainWindow window;
    // Reads the page afresh at each call, so the lines below see its present text.
    const auto help = [&window] { return test::child<QTextEdit>(window, "help_text")->toPlainText(); };
    QVERIFY(help().contains(QStringLiteral("Aktuell ist Exakte Dubletten eingestellt.")));
    test::child<QComboBox>(window, "settings_find_combo")->setCurrentIndex(1);
    // This change stays pending, and going to the help tab in the next step discards it.
    test::child<QComboBox>(window, "settings_delete_mode_combo")->setCurrentIndex(1);
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "help_tab"));
    // The focus counts at once, the pending mode not before it is applied.
    QVERIFY(help().contains(QStringLiteral("Aktuell ist Ähnliche Bilder eingestellt.")));
    QVERIFY(help().contains(QStringLiteral("Aktuell ist Papierkorb eingestellt.")));
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "settings_tab"));
    // Chosen a second time, because the first choice was lost on leaving the settings tab.
    test::child<QComboBox>(window, "settings_delete_mode_combo")->setCurrentIndex(1);
    test::settings_page(window)->apply_settings_from_tab();
    // The text is up to date although the help tab is not opened again: applying renews it.
    QVERIFY(help().contains(QStringLiteral("Aktuell ist Quarantäne eingestellt.")));
}

void TestSettingsWindow::theme_keeps_accent_and_compact_looks() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::child<QTabWidget>(window, "tabs")->setCurrentWidget(test::child<QWidget>(window, "main_tab"));
    QCoreApplication::processEvents();
    // Renders the button into an image and reads one point, 6 px from the left at half height. The
    // colour comes back as upper-case "#RRGGBB", so it can be compared as text.
    const auto centre_colour = [](QWidget* widget) {
        // Left of the text, inside the border: the button's own background.
        return widget->grab().toImage().pixelColor(6, widget->height() / 2).name(QColor::HexRgb).toUpper();
    };
    // Enabled, an accent or warning button shows its colours; disabled, every button has one muted
    // look, so a button that cannot be pressed never looks as if it could.
    auto* scan = test::child<QPushButton>(window, "scan_button");
    auto* stop_scan = test::child<QPushButton>(window, "stop_scan_button");
    auto* stop_delete = test::child<QPushButton>(window, "stop_delete_button");
    QVERIFY(scan->isEnabled());
    // Kept for the comparison with the disabled button further down, as the whole image can differ
    // where a single point does not.
    const QImage scan_enabled = scan->grab().toImage();
    QCOMPARE(centre_colour(scan), QStringLiteral("#2A6F97"));
    // Enabled by hand, as no scan is running; the look depends on the enabled state alone.
    stop_scan->setEnabled(true);
    QCOMPARE(centre_colour(stop_scan), QStringLiteral("#C96A50"));
    scan->setEnabled(false);
    stop_scan->setEnabled(false);
    // These two are off from the start, with nothing running and nothing selected, so they need no
    // switching.
    QVERIFY(!stop_delete->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    QVERIFY(scan->grab().toImage() != scan_enabled);
    // An accent button, two for stopping and two plain ones end up with the same muted background.
    for (QPushButton* button : {scan, stop_scan, stop_delete,
                                test::child<QPushButton>(window, "delete_selected_button"),
                                test::child<QPushButton>(window, "reset_selection_button")})
        QVERIFY2(centre_colour(button) == QLatin1String("#F3F5F8"), qPrintable(button->objectName()));
    // The focus button that is not the present focus is as pressable as it looks.
    auto* similar = test::child<QPushButton>(window, "show_similar_button");
    QVERIFY(similar->isEnabled());
    QCOMPARE(centre_colour(similar), QStringLiteral("#F8FBFD"));
    // Both focus buttons are switched off, so the one for the present focus has to lose its
    // special look as well.
    similar->setEnabled(false);
    test::child<QPushButton>(window, "show_exact_button")->setEnabled(false);
    QCOMPARE(centre_colour(similar), QStringLiteral("#F3F5F8"));
    QCOMPARE(centre_colour(test::child<QPushButton>(window, "show_exact_button")), QStringLiteral("#F3F5F8"));

    // The frame of a compact group starts 15 px below its top, that of the log group 18 px.
    const auto frame_top = [](QGroupBox* group) {
        // The column 40 px from the right edge has to be free of the title's text, because the
        // first change of colour there is taken for the frame.
        return first_edge_row(group->grab().toImage(), group->width() - 40);
    };
    // Found through the log's direct parent. Should another widget come between the two, the cast
    // gives null and the check below stops the test before the pointer is used.
    auto* log_group =
        qobject_cast<QGroupBox*>(test::child<QPlainTextEdit>(window, "log_output")->parentWidget());
    QGroupBox* results_group = nullptr;
    // Searched by its title; without a match the pointer stays null and the same check reports it.
    const auto groups = test::child<QWidget>(window, "main_tab")->findChildren<QGroupBox*>();
    for (QGroupBox* group : groups)
        if (group->title() == QLatin1String("Trefferliste und Vorschau"))
            results_group = group;
    QVERIFY(log_group && results_group);
    // The log opens from its folded line.
    test::child<QToolButton>(window, "log_toggle_button")->click();
    // The group has to have its unfolded size before it is drawn, or its frame would be measured
    // in the wrong place.
    test::settle_layouts();
    QVERIFY(log_group->isVisible());
    QCOMPARE(frame_top(results_group), 15);
    QCOMPARE(frame_top(log_group), 18);
}

// A 175-character keep-target folder wraps in its label, whole in its tool tip, and widens
// nothing; at the window's minimum size the three buttons under the tab show their captions whole.
void TestSettingsWindow::long_target_path_and_buttons_at_the_minimum_size() {
    const QString folder =
        QStringLiteral("/tmp/Fotoziel/Behaltene_Fotos_aus_dem_grossen_Familienarchiv/Sortiert_nach_Jahren_und_Anlaessen/"
                       "2019_bis_2024_Urlaube_Feste_und_Ausfluege/Endgueltig_aufbewahren_nicht_loeschen");
    // Guards the sample itself, so an edit to the text cannot quietly make it short enough to fit.
    QCOMPARE(folder.size(), 175);
    MainWindow window;
    // Puts the path into the state directly; it need not exist, and the refresh that follows is
    // what brings it to the label.
    test::change_preparation(window, [&](PreparationState& prep) { prep.keep_target_root = folder; });
    test::settings_page(window)->refresh_settings_controls();
    auto* label = test::child<QLabel>(window, "settings_keep_target_label");
    QCOMPARE(label->toolTip(), folder);
    QVERIFY(label->wordWrap());
    window.resize(window.minimumSize());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window must really have reached this size. If the long path widened the tab, the minimum
    // would grow or the window would not get this small.
    QTRY_COMPARE(window.size(), window.minimumSize());
    test::settle_layouts();
    // The label asks for no more width than a part of the path between two slashes.
    QVERIFY2(label->minimumSizeHint().width() < 520, qPrintable(QString::number(label->minimumSizeHint().width())));
    // At the width it has, the label gets the height for all its lines, so none is cut off.
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    for (const char* name : {"apply_settings_button", "reset_app_settings_button", "settings_go_analysis_button"}) {
        auto* button = test::child<QPushButton>(window, name);
        // sizeHint() is the size at which the caption fits whole; the minimum would allow less.
        QVERIFY2(button->width() >= button->sizeHint().width(), name);
        // The position is turned into the window's coordinates, because a button can have its full
        // size and still hang over the window's edge.
        const QRect shown(button->mapTo(&window, QPoint(0, 0)), button->size());
        QVERIFY2(window.rect().contains(shown), name);
    }
}

void TestSettingsWindow::focus_is_seen_and_every_question_mark_is_reached_by_tab() {
    MainWindow window;
    window.show();
    // A widget can have the keyboard focus only in the active window, so the test waits for that
    // before it sets any focus.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Tab walks the settings tab from its tab bar; both "?" buttons are on the way.
    test::child<QTabWidget>(window, "tabs")->tabBar()->setFocus(Qt::TabFocusReason);
    QSet<QString> reached;
    // Tab goes round in a circle, so the walk has no end of its own and is limited to 60 steps. It
    // stops earlier if no widget has the focus.
    for (int step = 0; step < 60 && QApplication::focusWidget(); ++step) {
        // Noted before the key is pressed, so the starting point counts too. Names are collected
        // and not pointers, and widgets without a name share one entry.
        reached.insert(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (const char* name : {"settings_find_info_button", "settings_action_info_button"})
        QVERIFY2(reached.contains(QLatin1String(name)), name);

    // The button with the keyboard's focus has a frame of its own, of the same colour on every kind.
    for (const char* name : {"settings_find_info_button", "apply_settings_button", "reset_app_settings_button"}) {
        // The common base class, as the list mixes a tool button with push buttons.
        auto* button = test::child<QAbstractButton>(window, name);
        // The picture without the focus comes first; the button's frame is then judged by what has
        // changed.
        const QImage before = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        QVERIFY2(focused != before, name);
        // The point 1 px from the left edge at half height lies on the frame, where the colour has
        // to be the same for a plain, an accent and a tool button.
        QCOMPARE(focused.pixelColor(1, focused.height() / 2).name(QColor::HexRgb).toUpper(),
                 QStringLiteral("#1D4ED8"));
    }
}

void TestSettingsWindow::scan_skips_the_target_folders() {
    QTemporaryDir dir;
    const QString root = normalize_path(dir.path()) + QStringLiteral("/Fotos");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Alben")));
    // The quarantine keeps the former absolute path below "ROOT": for a root "/tmp/x/Fotos" this
    // is "/tmp/x/Fotos/Quarantaene/ROOT/tmp/x/Fotos/Alben". The folder lies inside the scan
    // folder, so a plain scan would come upon it.
    const QString quarantined = root + QStringLiteral("/Quarantaene/ROOT") + root + QStringLiteral("/Alben");
    QVERIFY(QDir().mkpath(quarantined));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(20, 120, 200));
    QVERIFY(image.save(root + QStringLiteral("/Alben/b.png"), "PNG"));
    // A copy with the same bytes. If the scan read it, there would be two records and a group of
    // exact duplicates made from a file that has already been put away.
    QVERIFY(QFile::copy(root + QStringLiteral("/Alben/b.png"), quarantined + QStringLiteral("/b.png")));

    MainWindow window;
    test::settings_page(window)->add_folder_paths({root});
    // Set directly in the state, so no warning about the place inside the scan folder appears.
    test::change_preparation(window, [&](PreparationState& prep) {
        prep.quarantine_root = root + QStringLiteral("/Quarantaene");
    });
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    window.start_scan();
    // A QPointer turns null when the thread object is deleted. A plain pointer would dangle at
    // that moment and could not be asked.
    QPointer<QThread> thread = scan_of(window)->scan_runner().thread();
    QVERIFY(thread);
    // Waits for two things, the deletion of the thread and the controller's own end of the task,
    // while events are still processed. The results are read after both, with 20 seconds as the
    // limit.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull() && !scan_of(window)->scan_task_running(), 20000);
    // One record, the original. Together with the missing group below it shows that the copy was
    // not read.
    QCOMPARE(scan_of(window)->records().size(), 1);
    QCOMPARE(scan_of(window)->records().first().path, root + QStringLiteral("/Alben/b.png"));
    QVERIFY(scan_of(window)->exact_groups().isEmpty());
    const QStringList lines = log_lines(window);
    QCOMPARE(lines
                 .filter(QStringLiteral("werden beim Scan übersprungen: ") +
                         test::preparation(window).quarantine_root)
                 .size(),
             1);
    // The exclusion list shown stays as the user made it.
    QCOMPARE(test::child<QListWidget>(window, "exclude_list")->count(), 0);
}

// The member defined after this line belongs to the tests as well, since the class above declares
// it as a slot.
LICHTSIEB_WINDOW_TEST_MAIN(TestSettingsWindow)
void TestSettingsWindow::page_reports_through_its_signals() {
    // The page on its own: what the window learns of it comes through its signals.
    SettingsPage page;
    // One list for all the signals, so that their order among each other can be checked and not
    // just their number.
    QStringList events;
    connect(&page, &SettingsPage::log_line, &page, [&](const QString& line) { events << line; });
    connect(&page, &SettingsPage::preparation_changed, &page, [&] { events << QStringLiteral("changed"); });
    connect(&page, &SettingsPage::targets_changed, &page, [&] { events << QStringLiteral("targets"); });
    connect(&page, &SettingsPage::similarity_threshold_committed, &page,
            [&](int threshold) { events << QStringLiteral("threshold %1").arg(threshold); });
    connect(&page, &SettingsPage::analysis_requested, &page, [&] { events << QStringLiteral("analysis"); });

    // Both entries are the same folder once the slash is gone. The first is added, the second
    // reported as present, and the change is announced once at the end of the call and not per
    // folder.
    page.add_folder_paths({QStringLiteral("/fotos/"), QStringLiteral("/fotos")});
    QCOMPARE(events,
             (QStringList{QStringLiteral("Ordner hinzugefügt: /fotos"),
                          QStringLiteral("Ordner bereits vorhanden: /fotos"), QStringLiteral("changed")}));
    QCOMPARE(page.preparation().scan_folders, QStringList{QStringLiteral("/fotos")});
    // The page saves by itself, without a window around it.
    QCOMPARE(stored(QStringLiteral("scan_folders")).toStringList(), QStringList{QStringLiteral("/fotos")});

    // A folder that is there already changes nothing and says only that.
    events.clear();
    page.add_exclusion_paths({QStringLiteral("/fotos/alt")});
    // The repeated call adds its log line but no second "changed", so a listener does not refresh
    // for nothing.
    page.add_exclusion_paths({QStringLiteral("/fotos/alt")});
    QCOMPARE(events, (QStringList{QStringLiteral("Ausschlussordner hinzugefügt: /fotos/alt"),
                                  QStringLiteral("changed"),
                                  QStringLiteral("Ausschlussordner bereits vorhanden: /fotos/alt")}));
    QCOMPARE(page.preparation().exclude_folders, QStringList{QStringLiteral("/fotos/alt")});

    // The focus selector commits at once; the threshold and the mode wait for "Einstellungen übernehmen".
    events.clear();
    test::child<QComboBox>(page, "settings_find_combo")->setCurrentIndex(1);
    QVERIFY(page.preparation().auto_analyze_similar);
    // The change of focus is announced by this one signal and leaves no line in the log.
    QCOMPARE(events, QStringList{QStringLiteral("changed")});
    events.clear();
    test::child<QSlider>(page, "settings_similarity_slider")->setValue(9);
    test::child<QComboBox>(page, "settings_delete_mode_combo")->setCurrentIndex(1);
    // Pending values are the page's own affair: moving the slider and choosing a mode send
    // nothing.
    QVERIFY(events.isEmpty());
    QCOMPARE(page.preparation().similarity_threshold, 6);
    QCOMPARE(page.preparation().delete_action_mode, TargetMode::trash);
    // Applies the pending values first and asks for the analysis last, so whoever starts it finds
    // the new threshold in force.
    test::child<QPushButton>(page, "settings_go_analysis_button")->click();
    QCOMPARE(page.preparation().similarity_threshold, 9);
    QCOMPARE(page.preparation().delete_action_mode, TargetMode::quarantine);
    // indexOf() gives -1 for a missing entry, so this check has to come first: otherwise the
    // comparison of the two positions could hold without "targets" having been sent.
    QVERIFY(events.indexOf(QStringLiteral("targets")) >= 0);
    QVERIFY(events.indexOf(QStringLiteral("threshold 9")) > events.indexOf(QStringLiteral("targets")));
    // The two last events are the log line and the request, so nothing is changed any more after
    // the analysis has been asked for.
    QCOMPARE(events.mid(events.size() - 2),
             (QStringList{QStringLiteral("Einstellungen aus dem Reiter übernommen."),
                          QStringLiteral("analysis")}));
    QCOMPARE(stored(QStringLiteral("similarity_threshold")).toInt(), 9);
    QCOMPARE(stored(QStringLiteral("delete_action_mode")).toString(), QStringLiteral("quarantine"));

    // Applying again without a change commits no threshold and no target.
    events.clear();
    test::child<QPushButton>(page, "apply_settings_button")->click();
    // The mode and the threshold are compared with the committed values before they are announced.
    // The save and its log line happen all the same.
    QVERIFY(!events.contains(QStringLiteral("targets")));
    QVERIFY(!events.contains(QStringLiteral("threshold 9")));
    QCOMPARE(events.last(), QStringLiteral("Einstellungen aus dem Reiter übernommen."));

    // A file operation keeps a set folder from being cleared; the chooser is asked with the page's window.
    QWidget* asked_parent = nullptr;
    // Replaces the page's chooser with one that remembers the parent it was given and accepts a
    // folder at once.
    page.set_directory_chooser([&](QWidget* parent, const QString&, const QString&) {
        asked_parent = parent;
        return QStringLiteral("/daten/q");
    });
    page.choose_quarantine_folder();
    // The page has no parent here, so window() is the page itself; inside the main window it would
    // be the window around it.
    QCOMPARE(asked_parent, page.window());
    auto* clear = test::child<QPushButton>(page, "settings_clear_quarantine_button");
    QVERIFY(clear->isEnabled());
    WorkState running;
    running.delete_running = true;
    // Passing the state is enough to update the button, although the folder itself has not
    // changed.
    page.set_work_state(running);
    QVERIFY(!clear->isEnabled());
    // A default state means that nothing is running, and the folder is still set, so the button
    // comes back.
    page.set_work_state(WorkState());
    QVERIFY(clear->isEnabled());
}

#include "tst_settings_window.moc"
