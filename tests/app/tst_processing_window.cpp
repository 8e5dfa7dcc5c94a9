// Processing the marked files through the window: the guards before the question, the runs in
// both modes and the keep move on their worker thread, cancelling, closing, the report and the
// records afterwards, and a whole journey from a real scan to the quarantine.
#include "analysis/exact_groups.h"
#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/scan_controller.h"
#include "catalogue/paths.h"
#include "catalogue/sha256.h"
#include "disposal/delete_worker.h"
#include "disposal/move_journal.h"
#include "disposal/protocol_writer.h"
#include "platform/file_status.h"
#include "review/result_settling.h"
#include "review/worker_runner.h"
#include "support/bind_mount.h"
#include "support_window_test.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

using namespace lichtsieb;

namespace {

// Looks the controller up by object name on each call, so a test holds no pointer of its own.
// Through it the tests both read results (`records()`, `exact_groups()`) and feed in results of
// their own, as `show_records` does with `finish_scan`.
lichtsieb::ScanController* scan_of(const lichtsieb::MainWindow& window) {
    return lichtsieb::test::child<lichtsieb::ScanController>(window, "scan_controller");
}

// In milliseconds, so 30 seconds. It bounds how long `Gate::hold` may block the worker thread: a
// test that fails before it opens the gate then ends in a timeout, not in a hang.
constexpr int WAIT_MS = 30000;
// Column numbers in the model behind `results_table`. Two more columns are used by plain number
// further down: 3 reads "Ja" in the row of a kept file, and 10 holds the reason for keeping it.
constexpr int TICK_COLUMN = 0;
constexpr int PATH_COLUMN = 4;

using test::boxes_titled;
using test::log_lines;
using test::wait_for;

// Both conditions are needed: the window's own idea of being idle and the end of its threads are
// asked for separately. Tests call this after each start of a scan or a run and read boxes,
// records and protocols only afterwards, since the worker may still be changing them before that.
bool wait_until_idle(MainWindow& window) {
    return wait_for([&] { return window.is_idle() && !window.has_running_threads(); });
}

// Creates the parent folders as needed and returns the normalised path, so that the result
// compares equal to paths the window reports. An empty string stands for failure, and a short
// write counts as one. The file is closed, and so flushed, when `file` goes out of scope at the
// return.
QString write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return normalize_path(path);
}

// Builds a record from the bytes on disk without running a scan. Only path, size and hash are
// filled in; the other fields keep their defaults. Content need not be a picture here, since
// `group_scan` gets the hash ready-made. Tests that depend on the modification time of a scanned
// file run a real scan instead, see `scan_two_copies`.
ImageRecord record_of(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray content = file.readAll();
    ImageRecord record;
    record.path = normalize_path(path);
    record.file_size = content.size();
    record.sha256 = sha256_of_bytes(content);
    return record;
}

// Gives the window these records as a finished scan would, and waits for the table.
void show_records(MainWindow& window, const ImageRecordList& records) {
    // Enters where a scan would end: the records are grouped first and handed over as a finished
    // result, so no scan thread runs and no scan folder or exclusion is applied. Some tests rely
    // on that to put a file into the results which a scan would leave out.
    scan_of(window)->finish_scan(group_scan(records));
    // The table is filled after `finish_scan` has returned, so ticks and rows may only be read
    // once rendering is over. When the wait fails, QVERIFY marks the test as failed but returns
    // from this helper only; the calling test runs on.
    QVERIFY(wait_for([&] { return !test::analysis_page(window).is_rendering(); }));
}

// Asks the view for its model at each call, which gives the one it shows at that moment. The tests
// read and change rows through the model interface, the way the view does.
QAbstractItemModel& table_model(MainWindow& window) {
    return *test::child<QTableView>(window, "results_table")->model();
}

// Paths in model row order, one entry per row. A file that the scan reached twice under the same
// path therefore appears twice, which lets tests compare the length with the number of rows.
QStringList table_paths(MainWindow& window) {
    QStringList paths;
    QAbstractItemModel& model = table_model(window);
    for (int row = 0; row < model.rowCount(); ++row)
        paths.append(model.index(row, PATH_COLUMN).data().toString());
    return paths;
}

// Sets the check state through `setData`, the call a click in the view ends in. The loop does not
// stop at the first hit, so each row showing this path is changed, and an unknown path changes
// nothing without a word. Tests that must tell two rows of one path apart set the row by its
// index.
void set_ticked(MainWindow& window, const QString& path, bool ticked) {
    QAbstractItemModel& model = table_model(window);
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, PATH_COLUMN).data().toString() == path)
            model.setData(model.index(row, TICK_COLUMN), ticked ? Qt::Checked : Qt::Unchecked,
                          Qt::CheckStateRole);
    }
}

// A keep-target folder below `root`, set in the window.
QString set_keep_target(MainWindow& window, const QString& root) {
    // The folder is created before it is entered as the target, because a keep move refuses a
    // target that does not exist; `missing_target_folder_is_refused` covers that refusal.
    const QString keep_target = root + u"/Behalten"_qs;
    QDir().mkpath(keep_target);
    test::change_preparation(window, [&](PreparationState& prep) { prep.keep_target_root = keep_target; });
    return keep_target;
}

// A small picture at `folder`/b/Urlaub.png and a copy of it at `folder`/z/Kopie.png, whose path
// sorts last so that it is the recommended file. Returns the picture's path.
QString photo_with_a_copy(const QString& folder) {
    // Both folders have to exist first, as neither `QImage::save` nor `QFile::copy` creates any.
    // The second file is copied and not saved again, so the two are identical byte by byte and
    // fall into one exact group.
    QDir().mkpath(folder + u"/b"_qs);
    QDir().mkpath(folder + u"/z"_qs);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 200));
    const QString photo = folder + u"/b/Urlaub.png"_qs;
    // An empty return value reports that either file could not be made; callers check it before
    // they go on, or a later failure would point at the wrong place.
    if (!image.save(photo, "PNG") || !QFile::copy(photo, folder + u"/z/Kopie.png"_qs))
        return QString();
    return photo;
}

// Splits the protocol at line ends and semicolons without regard to quoting, so it suits only rows
// whose fields contain no semicolon themselves. Row 0 is the header, hence a run over n files
// yields n + 1 rows. A protocol that cannot be opened yields an empty list, which the size checks
// then catch.
QList<QStringList> protocol_rows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    const QString text = QString::fromUtf8(file.readAll());
    // The last line ends in a line break too; skipping empty parts keeps that from counting as one
    // more row.
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows.append(line.split(u';'));
    return rows;
}

// Quarantine mode with an existing quarantine folder under `root`.
bool quarantine_into(MainWindow& window, const QString& root) {
    // Sets the mode first and the folder second, then creates the folder. `mkpath` also returns
    // true for a folder that is there already, so the result only turns false when no usable
    // folder could be made.
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.delete_action_mode = TargetMode::quarantine; });
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.quarantine_root = root + u"/Quarantäne"_qs; });
    return QDir().mkpath(test::preparation(window).quarantine_root);
}

// Lets a test stop the worker thread inside one trash call and go on when it says so.
struct Gate {
    // Two semaphores, one for each direction: the worker releases `reached` and the test waits for
    // it, then the test releases `release` and the worker waits for that. Permits are counted, so
    // it does not matter which side arrives first.
    QSemaphore reached;
    QSemaphore release;
    bool wait_reached() {
        // `tryAcquire` without a timeout returns at once, so the test thread polls instead of
        // blocking on the semaphore. The successful call takes the permit, which makes a second
        // wait need a second arrival.
        return wait_for([&] { return reached.tryAcquire(); });
    }
    void hold() {
        // Runs on the worker thread. The arrival has to be announced before the wait: the other
        // way round the test would wait for the worker and the worker for the test until the
        // timeouts end both.
        reached.release();
        release.tryAcquire(1, WAIT_MS);
    }
};

} // namespace

// Each test function, and each row of a data table, runs between `init` and `cleanup` and so gets
// its own sandbox folder. Tests build files below `root_`, give the window records or let it scan,
// start a run, wait until it is idle, and then compare four things: the boxes seen, the log, the
// protocol files and the disk. A `_data` slot supplies the rows for the slot of the same name.
class TestProcessingWindow : public QObject {
    Q_OBJECT

private slots:
    // Set once for the whole test program, so that trash runs are offered whatever desktop the
    // tests run on. The trash calls themselves end in `desktop_double`, which records them.
    void initTestCase() { TRASH_AVAILABLE = true; }
    void init();
    void cleanup();

    void marked_files_gone_before_processing();
    void survivors_of_a_three_file_group_data();
    void survivors_of_a_three_file_group();
    void eleven_survivors_in_the_report();
    void trash_run_in_which_every_file_fails();
    void cancelling_a_run_of_1000_files();
    void closing_the_window_cancels_the_run();
    void keep_move_rewrites_the_records();
    void keep_move_names_the_links_it_leaves_dangling();
    void folder_chooser_cancelled_in_keep_move();
    void missing_target_folder_is_refused_data();
    void missing_target_folder_is_refused();
    void same_file_twice_after_a_scan_data();
    void same_file_twice_after_a_scan();
    void last_copy_is_kept();
    void protected_copy_is_kept_and_never_processed();
    void protecting_a_folder_in_the_tab_redraws_the_rows();
    void changed_after_the_scan_data();
    void changed_after_the_scan();
    void changed_while_the_question_is_open_data();
    void changed_while_the_question_is_open();
    void one_file_reached_three_times();
    void journey_from_scan_to_quarantine();
    void quarantine_spelt_another_way_data();
    void quarantine_spelt_another_way();
    void quarantined_copy_is_never_the_kept_one_data();
    void quarantined_copy_is_never_the_kept_one();
    void quarantine_mounted_elsewhere();
    void keep_target_spelt_another_way();
    void killed_run_is_completed_and_logged();

private:
    // `alias` leads to `real` below the test's folder: a link, or a bind mount; false (and the
    // test skipped) when no bind mount can be made.
    bool spell_alias(bool bind, const QString& alias, const QString& real);

    // A group of `copies` byte-identical files under `folder`, named c0, c1, ...
    QStringList make_copies(const QString& folder, int copies, const QByteArray& content);
    // Names without a folder, found in the sandbox's working folder. An empty list is how tests
    // show that no run was started.
    QStringList protocols() const;
    // Two copies under Fotos, both last saved at `then`, scanned by the window: false on failure.
    bool scan_two_copies(MainWindow& window, const QDateTime& then, QString& kept, QString& ticked);
    // Writes other content of the same size into `path`, saved a second after `then`.
    static bool save_anew(const QString& path, const QDateTime& then);

    // Null except in tests that make a bind mount. `cleanup` resets it before the sandbox; left to
    // the destructor, the order would be the opposite, since members are destroyed in reverse
    // order of declaration and `sandbox_` comes after this one.
    std::unique_ptr<test::BindMount> mount_;
    std::unique_ptr<test::WindowSandbox> sandbox_;
    QString root_;
};

// Called by Qt Test before each test function and each data row. The sandbox comes first, as
// `root_` is read from it, and the desktop double starts afresh, so that trash calls and refusals
// of the test before do not count in the next.
void TestProcessingWindow::init() {
    sandbox_ = std::make_unique<test::WindowSandbox>();
    QVERIFY(sandbox_->valid());
    root_ = sandbox_->root();
    test::desktop_double().reset();
}

void TestProcessingWindow::cleanup() {
    // The handlers installed by tests capture a `Gate` on the test's stack by reference, and that
    // gate is gone by now. Clearing the handler keeps a later trash call from reaching into it.
    test::desktop_double().on_trash_call = nullptr;
    // The mount has to go before the sandbox folder is removed. While it is up, one folder of the
    // sandbox shows the content of another, and a mount point cannot be deleted.
    mount_.reset();
    sandbox_.reset();
}

// Both names are relative to the sandbox: `spell_alias(false, "Kalias", "K")` makes `Kalias` lead
// to the folder `K`. The two kinds are tested apart because they behave differently: resolving a
// path follows a link to its target but passes through a bind mount without noticing it.
bool TestProcessingWindow::spell_alias(bool bind, const QString& alias, const QString& real) {
    if (!bind)
        return QFile::link(root_ + u'/' + real, root_ + u'/' + alias);
    // Kept in a member so that the mount outlasts this call and stays up until `cleanup`.
    mount_ = std::make_unique<test::BindMount>(root_ + u'/' + real, root_ + u'/' + alias);
    return mount_->mounted();
}

// The number is padded to four digits, as in `c0000.png` and `c0012.png`, so text order and number
// order agree up to 10,000 files. The group's order, and with it the recommended file, then
// follows the number. Content shared by all copies makes them one exact group.
QStringList TestProcessingWindow::make_copies(const QString& folder, int copies, const QByteArray& content) {
    QStringList paths;
    for (int i = 0; i < copies; ++i)
        paths.append(write_file(
            root_ + u'/' + folder + QStringLiteral("/c%1.png").arg(i, 4, 10, QLatin1Char('0')), content));
    return paths;
}

// The pattern matches all three prefixes that occur in these tests: `delete_protocol_`,
// `quarantine_protocol_` and `keep_move_protocol_`. The window writes them to its working folder,
// which is `cwd` below the sandbox.
QStringList TestProcessingWindow::protocols() const {
    return QDir(root_ + u"/cwd"_qs).entryList({u"*_protocol_*.csv"_qs}, QDir::Files, QDir::Name);
}

bool TestProcessingWindow::scan_two_copies(MainWindow& window, const QDateTime& then, QString& kept,
                                           QString& ticked) {
    // 3000 bytes, the same length that `save_anew` writes, so a later change cannot be told from
    // the size.
    const QStringList copies = make_copies(u"Fotos"_qs, 2, QByteArray(3000, 'a'));
    for (const QString& path : copies) {
        QFile file(path);
        // A file time can only be set on an open file, and ReadWrite opens it without truncating
        // it, as WriteOnly alone would. Both copies get the fixed time before the scan, so the
        // scan records `then` and not the moment the test wrote them.
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(then, QFileDevice::FileModificationTime))
            return false;
    }
    test::settings_page(window)->add_folder_paths({root_ + u"/Fotos"_qs});
    window.start_scan();
    // Anything but exactly one exact group means the scan did not see the two files as copies, and
    // then neither output parameter is set.
    if (!wait_until_idle(window) || scan_of(window)->exact_groups().size() != 1)
        return false;
    // `value(0)` yields an empty string when nothing is kept, where `at(0)` would abort. The check
    // in the return statement then turns that case into false.
    kept = test::analysis_page(window).get_keep_paths().value(0);
    // Picks the copy that is not kept: index 1 when the first copy is the kept one, otherwise
    // index 0. No assumption is made here about which of the two the window prefers.
    ticked = copies.at(copies.at(0) == kept ? 1 : 0);
    return copies.contains(kept);
}

bool TestProcessingWindow::save_anew(const QString& path, const QDateTime& then) {
    QFile file(path);
    // 'b' instead of 'a', 3000 times: the content differs while the size stays. The conditions run
    // in this order because the write has to precede the setting of the time.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QByteArray(3000, 'b')) == 3000 &&
           file.setFileTime(then.addSecs(1), QFileDevice::FileModificationTime);
}

void TestProcessingWindow::marked_files_gone_before_processing() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    // Names the question the catcher would answer with yes. Should the guard fail to stop the run,
    // the question would be accepted and the file and protocol checks below would notice.
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    const QStringList paths = make_copies(u"a"_qs, 3, "same");
    ImageRecordList records;
    for (const QString& path : paths)
        records.append(record_of(path));
    show_records(window, records);
    const QStringList ticked = test::analysis_page(window).get_checked_paths();
    // Three copies, one of them recommended, so two are preset for deletion. Exactly these two are
    // removed from the disk next, while the recommended one stays.
    QCOMPARE(ticked.size(), 2);
    for (const QString& path : ticked)
        QVERIFY(QFile::remove(path));

    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    // Comparing the whole list proves that this box was the only one: no question and no report.
    // Entries have the form title, bar, text.
    QCOMPARE(boxes.seen,
             QStringList{u"Keine Dateien gefunden|Die markierten Dateien existieren nicht mehr."_qs});
    QVERIFY(protocols().isEmpty());
    QVERIFY(test::desktop_double().trashed().isEmpty());
    // A run that does not start leaves the analysis as it was, including the records of the files
    // that are gone.
    QCOMPARE(scan_of(window)->records().size(), 3);
}

void TestProcessingWindow::survivors_of_a_three_file_group_data() {
    // One flag decides all expected numbers of the test: false stands for two processed files and
    // one survivor, true for three processed files and none.
    QTest::addColumn<bool>("tick_all");
    QTest::newRow("all but the recommended file") << false;
    QTest::newRow("all three files") << true;
}

void TestProcessingWindow::survivors_of_a_three_file_group() {
    QFETCH(bool, tick_all);
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    const QStringList paths = make_copies(u"a"_qs, 3, QByteArray(2048, 'x'));
    ImageRecordList records;
    for (const QString& path : paths)
        records.append(record_of(path));
    show_records(window, records);
    const QString kept = test::analysis_page(window).get_keep_paths().value(0);
    QVERIFY(!kept.isEmpty());
    // Ticking the recommended file as well is the user's explicit choice and is carried out: all
    // three files go. The guard for the last copy, tested in `last_copy_is_kept`, is about a copy
    // that went missing, not about this choice.
    if (tick_all)
        set_ticked(window, kept, true);

    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    const QStringList questions = boxes_titled(boxes, u"Dateien verarbeiten"_qs);
    QCOMPARE(questions.size(), 1);
    // 2 × 2048 bytes are 0.0039 MB, 3 × 2048 bytes 0.0059 MB.
    QVERIFY2(
        questions.first().startsWith(QStringLiteral("Sollen %1 markierte Datei(en) in den Papierkorb "
                                                    "verschoben werden?\n\nFreizugebende Datenmenge: %2 MB")
                                         .arg(tick_all ? 3 : 2)
                                         .arg(tick_all ? u"0.01"_qs : u"0.00"_qs)),
        qPrintable(questions.first()));
    QCOMPARE(test::desktop_double().trashed().size(), tick_all ? 3 : 2);
    const QStringList reports = boxes_titled(boxes, u"Löschvorgang"_qs);
    QCOMPARE(reports.size(), 1);
    const QString survivor_line = u"Behaltene Datei verbleibt auf der Festplatte: "_qs + kept;
    // With all three ticked nothing survives, so neither the log nor the report may name a kept
    // file; otherwise both must name it.
    QCOMPARE(log_lines(window).contains(survivor_line), !tick_all);
    QCOMPARE(reports.first().contains(u'\n' + kept), !tick_all);
    QVERIFY(reports.first().startsWith(
        QStringLiteral("Verarbeitete Dateien: %1 von %1\nBetroffene Quelldateien: %1\n")
            .arg(tick_all ? 3 : 2)));
    // No box used rich text. Paths go into these texts as they are, and rich text would interpret
    // characters such as `<` in a file name.
    QVERIFY(boxes.rich_text_titles.isEmpty());
    // The trashed records are gone; a single remaining copy forms no group.
    QCOMPARE(scan_of(window)->records().size(), tick_all ? 0 : 1);
    QVERIFY(scan_of(window)->exact_groups().isEmpty());
    QCOMPARE(table_model(window).rowCount(), 0);
    // One run writes one protocol, and its name starts with the kind of run. `protocol_path()`
    // must point to this very file, since the other tests read their rows through it.
    const QStringList written = protocols();
    QCOMPARE(written.size(), 1);
    QVERIFY(written.first().startsWith(u"delete_protocol_"_qs));
    QCOMPARE(test::processing(window).protocol_path(), root_ + u"/cwd/"_qs + written.first());
}

void TestProcessingWindow::eleven_survivors_in_the_report() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    ImageRecordList records;
    // The group number serves as the content, so the hashes differ between groups and agree within
    // one: folders `g00` to `g10` with two files each give eleven groups and eleven kept files.
    for (int group = 0; group < 11; ++group) {
        for (const QString& path : make_copies(QStringLiteral("g%1").arg(group, 2, 10, QLatin1Char('0')), 2,
                                               QByteArray::number(group)))
            records.append(record_of(path));
    }
    show_records(window, records);
    const QStringList kept = test::analysis_page(window).get_keep_paths();
    QCOMPARE(kept.size(), 11);

    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    const QStringList reports = boxes_titled(boxes, u"Löschvorgang"_qs);
    QCOMPARE(reports.size(), 1);
    const QStringList lines = reports.first().split(u'\n');
    // Position of the first kept path in the report; everything from there to the end must be the
    // list of survivors. It has to be greater than zero, as the counts stand before it and -1
    // would mean the path is missing.
    const qsizetype first = lines.indexOf(kept.first());
    QVERIFY(first > 0);
    // The report lists eight names and sums up the others: 11 - 8 = 3, hence "... und 3 weitere".
    // The log, counted below, has no such limit and names all eleven.
    QCOMPARE(lines.mid(first), kept.first(8) + QStringList{u"... und 3 weitere"_qs});
    int logged = 0;
    for (const QString& line : log_lines(window))
        logged += line.startsWith(u"Behaltene Datei verbleibt auf der Festplatte: "_qs);
    QCOMPARE(logged, 11);
}

// 15 refusals: ten of them in the box, all of them in the log, and the analysis untouched.
void TestProcessingWindow::trash_run_in_which_every_file_fails() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    // Each trash call fails with this text, which must come back unchanged behind the path in both
    // the warning box and the log.
    test::desktop_double().refuse_every_trash_call(u"Papierkorb voll"_qs);
    ImageRecordList records;
    for (const QString& path : make_copies(u"a"_qs, 16, "copy"))
        records.append(record_of(path));
    show_records(window, records);
    const QStringList ticked = test::analysis_page(window).get_checked_paths();
    // 16 copies less the recommended one.
    QCOMPARE(ticked.size(), 15);

    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    const QStringList reports = boxes_titled(boxes, u"Löschvorgang"_qs);
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports.first().contains(u"\nBetroffene Quelldateien: 0\n"_qs));
    QVERIFY(reports.first().contains(u"\nFehler: 15\n"_qs));
    const QStringList warnings = boxes_titled(boxes, u"Nicht alle Dateien verarbeitet"_qs);
    QCOMPARE(warnings.size(), 1);
    QStringList expected;
    for (const QString& path : ticked)
        expected.append(path + u" -> Papierkorb voll"_qs);
    // The box holds the first ten failures, in the order of the ticked rows, one line each as
    // `path -> reason`.
    QCOMPARE(warnings.first(), expected.first(10).join(u'\n'));
    const QStringList log = log_lines(window);
    // The last 15 log lines are the complete list, in the same order. Nothing may be logged after
    // them, or this slice would shift.
    QCOMPARE(log.mid(log.size() - 15), expected);
    // The warning comes after the report.
    QCOMPARE(boxes.seen.size(), 3);
    QVERIFY(boxes.seen.at(1).startsWith(u"Löschvorgang|"_qs));
    QVERIFY(boxes.seen.at(2).startsWith(u"Nicht alle Dateien verarbeitet|"_qs));
    // Records are dropped only for files that were really moved. After 15 failures all 16 records,
    // the group and the ticks are as before, so the user can try again without another scan.
    QCOMPARE(scan_of(window)->records().size(), 16);
    QCOMPARE(scan_of(window)->exact_groups().size(), 1);
    QCOMPARE(test::analysis_page(window).get_checked_paths(), ticked);
}

void TestProcessingWindow::cancelling_a_run_of_1000_files() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    ImageRecordList records;
    // 1001 copies form a single group, of which one is kept, so a round number of 1000 files is
    // ticked.
    for (const QString& path : make_copies(u"many"_qs, 1001, "one photo"))
        records.append(record_of(path));
    show_records(window, records);
    QCOMPARE(test::analysis_page(window).get_checked_paths().size(), 1000);
    Gate gate;
    // Runs on the worker thread inside the trash call. Blocking in call 300 stops the run at a
    // known point; without that the number of files processed before the cancel would depend on
    // timing.
    test::desktop_double().on_trash_call = [&gate](int call) {
        if (call == 300)
            gate.hold();
    };

    test::processing(window).delete_checked_files();
    QVERIFY(gate.wait_reached());
    QVERIFY(test::child<QPushButton>(window, "stop_delete_button")->isEnabled());
    // Requested while the worker is blocked in the gate. The texts and the button checked next
    // must therefore change at once on the window's side, without waiting for an answer from the
    // worker.
    test::processing(window).cancel_delete_task();
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             u"Abbruch angefordert... laufender Stapel wird beendet"_qs);
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(),
             u"Phase: Löschvorgang wird abgebrochen..."_qs);
    QVERIFY(!test::child<QPushButton>(window, "stop_delete_button")->isEnabled());
    // Lets call 300 finish. The file in progress is completed and counted, and the cancel takes
    // effect before call 301, which gives the 300 of 1000 in the report.
    gate.release.release();
    QVERIFY(wait_until_idle(window));

    const QStringList reports = boxes_titled(boxes, u"Löschvorgang"_qs);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(
        reports.first().startsWith(u"Verarbeitete Dateien: 300 von 1000\nBetroffene Quelldateien: 300\n"_qs),
        qPrintable(reports.first()));
    QVERIFY(reports.first().contains(u"\nDer Vorgang wurde vorzeitig abgebrochen."_qs));
    // 300 files of 9 bytes are 2700 bytes, about 0.0026 MB, and appear as 0.00. The 701 copies
    // left still form one group.
    QVERIFY(log_lines(window).contains(
        u"Löschvorgang abgebrochen: 300 Datei(en), 0.00 MB verarbeitet. 1 exakte Gruppen verbleiben."_qs));
    QCOMPARE(test::desktop_double().trashed().size(), 300);
    // 1001 - 300 = 701: the files not reached keep their records, and the table is rebuilt to
    // match them.
    QCOMPARE(scan_of(window)->records().size(), 701);
    const QStringList shown = table_paths(window);
    QCOMPARE(shown.size(), 701);
    for (const QString& gone : test::desktop_double().trashed())
        QVERIFY(!shown.contains(gone));
    // Header and one row per handled file.
    QCOMPARE(protocol_rows(test::processing(window).protocol_path()).size(), 301);
}

void TestProcessingWindow::closing_the_window_cancels_the_run() {
    auto window = std::make_unique<MainWindow>();
    window->show();
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    ImageRecordList records;
    // 20 copies, 19 of them ticked, so after the fifth call 14 files are still to come and the run
    // cannot have ended by itself.
    for (const QString& path : make_copies(u"many"_qs, 20, "photo"))
        records.append(record_of(path));
    show_records(*window, records);
    Gate gate;
    test::desktop_double().on_trash_call = [&gate](int call) {
        if (call == 5)
            gate.hold();
    };
    test::processing(*window).delete_checked_files();
    QVERIFY(gate.wait_reached());
    // The first close is refused while the worker is inside a trash call, but it requests the
    // cancel. The window stays visible until the thread has ended and then closes on its own,
    // without a second call.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    gate.release.release();
    QVERIFY(wait_for([&] { return !window->isVisible(); }));
    QVERIFY(!window->has_running_threads());
    const QString protocol = test::processing(*window).protocol_path();
    // Header and five rows. The file in progress when the window was closed is still completed and
    // written to the protocol, so protocol and trash agree.
    QCOMPARE(protocol_rows(protocol).size(), 6);
    QCOMPARE(test::desktop_double().trashed().size(), 5);
    // Nothing waits for the user once the window is closing.
    QVERIFY(boxes_titled(boxes, u"Löschvorgang"_qs).isEmpty());
}

void TestProcessingWindow::keep_move_rewrites_the_records() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Behaltene Dateien verschieben"_qs};
    const QString keep_target = set_keep_target(window, root_);
    ImageRecordList records;
    // Two groups of two and three copies: five records, two kept files to move and three ticked
    // copies that stay where they are.
    for (const QString& path : make_copies(u"src/x"_qs, 2, "first") + make_copies(u"src/y"_qs, 3, "second"))
        records.append(record_of(path));
    show_records(window, records);
    const QStringList kept = test::analysis_page(window).get_keep_paths();
    QCOMPARE(kept.size(), 2);

    test::processing(window).move_kept_files();
    QVERIFY(wait_until_idle(window));
    const QStringList questions = boxes_titled(boxes, u"Behaltene Dateien verschieben"_qs);
    QCOMPARE(questions.size(), 2); // the question and the report
    QVERIFY(questions.first().startsWith(
        u"Sollen 2 zu behaltende Datei(en) in den Zielordner verschoben werden?"_qs));
    QVERIFY(questions.last().contains(u"\nZielordner für behaltene Dateien: "_qs + keep_target));
    QStringList moved;
    for (const QString& path : kept) {
        // Below the target the full source path is repeated under `ROOT`. For a sandbox `/tmp/s`,
        // the file `/tmp/s/src/x/c0001.png` ends up at
        // `/tmp/s/Behalten/ROOT/tmp/s/src/x/c0001.png`. Files of the same name from different
        // folders thus do not collide.
        const QString target = keep_target + u"/ROOT"_qs + path;
        QVERIFY2(QFileInfo::exists(target), qPrintable(target));
        QVERIFY(!QFileInfo::exists(path));
        moved.append(target);
    }
    // A keep move removes no record, it changes the path in it. So there are still five records in
    // two groups, and the groups remain usable without a new scan.
    QCOMPARE(scan_of(window)->records().size(), 5);
    QCOMPARE(scan_of(window)->exact_groups().size(), 2);
    // The moved files are the kept ones of their groups and stay unticked.
    for (const QString& target : moved) {
        QVERIFY(test::analysis_page(window).get_keep_paths().contains(target));
        QVERIFY(table_paths(window).contains(target));
        QVERIFY(!test::analysis_page(window).get_checked_paths().contains(target));
    }
    QCOMPARE(test::analysis_page(window).get_checked_paths().size(), 3);
    const QStringList written = protocols();
    QCOMPARE(written.size(), 1);
    QVERIFY(written.first().startsWith(u"keep_move_protocol_"_qs));

    // A second move finds nothing left to move.
    boxes.seen.clear();
    // The kept files now lie in the target folder, and those are left out of a further move.
    // Starting it again is therefore harmless and ends before any question.
    test::processing(window).move_kept_files();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(boxes.seen, QStringList{u"Keine Dateien|Es wurden keine zu behaltenden Dateien gefunden."_qs});
}

// Links the scan listed beside the kept file now lead nowhere once it moved; the report says so and
// names them. A link to a file that stays is not named.
void TestProcessingWindow::keep_move_names_the_links_it_leaves_dangling() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Behaltene Dateien verschieben"_qs};
    const QString keep_target = set_keep_target(window, root_);
    const QString folder = root_ + u"/Fotos"_qs;
    const QString photo = photo_with_a_copy(folder);
    QVERIFY(!photo.isEmpty());
    const QString kept = folder + u"/z/Kopie.png"_qs;
    const QString absolute_link = folder + u"/a_link.png"_qs;
    const QString relative_link = folder + u"/r_link.png"_qs;
    // Three links lie beside the files: an absolute and a relative one to the file that will be
    // moved, and `u_link.png` to the copy that stays.
    QVERIFY(QFile::link(kept, absolute_link));
    // A relative target is resolved against the folder of the link, so `z/Kopie.png` means the
    // file below `Fotos`. The report must recognise this link just as it does the absolute one.
    QCOMPARE(::symlink("z/Kopie.png", QFile::encodeName(relative_link).constData()), 0);
    QVERIFY(QFile::link(photo, folder + u"/u_link.png"_qs));
    test::settings_page(window)->add_folder_paths({folder});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(scan_of(window)->exact_groups().size(), 1);
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{kept});
    boxes.seen.clear();

    test::processing(window).move_kept_files();
    QVERIFY(wait_until_idle(window));
    QVERIFY(QFileInfo::exists(keep_target + u"/ROOT"_qs + kept));
    const QStringList report = boxes_titled(boxes, u"Behaltene Dateien verschieben"_qs).last().split(u'\n');
    // The section is found by its heading, with an empty line before it and one line per link
    // after it. The total of `heading + 3` lines proves that the two names end the report and that
    // `u_link.png` is not among them.
    const qsizetype heading = report.indexOf(u"2 Verknüpfung(en) zeigen jetzt ins Leere"_qs);
    QVERIFY2(heading > 0, qPrintable(report.join(u'\n')));
    QCOMPARE(report[heading - 1], QString());
    QStringList named = report.mid(heading + 1, 2);
    // Sorted before comparing, since the test makes no demand on the order in which the links are
    // named.
    named.sort();
    QCOMPARE(named, (QStringList{absolute_link, relative_link}));
    QCOMPARE(report.size(), heading + 3);
    QStringList logged = log_lines(window).filter(u"Verknüpfung zeigt jetzt ins Leere: "_qs);
    logged.sort();
    QCOMPARE(logged, (QStringList{u"Verknüpfung zeigt jetzt ins Leere: "_qs + absolute_link,
                                  u"Verknüpfung zeigt jetzt ins Leere: "_qs + relative_link}));
}

void TestProcessingWindow::folder_chooser_cancelled_in_keep_move() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    ImageRecordList records;
    for (const QString& path : make_copies(u"src"_qs, 2, "first"))
        records.append(record_of(path));
    show_records(window, records);
    int asked = 0;
    // Stands in for the folder dialog and counts its calls. An empty string is what a cancelled
    // dialog returns.
    test::settings_page(window)->set_directory_chooser([&asked](QWidget*, const QString&, const QString&) {
        ++asked;
        return QString();
    });
    // Without a target folder the keep move has to ask for one first.
    test::change_preparation(window, [&](PreparationState& prep) { prep.keep_target_root.clear(); });
    test::processing(window).move_kept_files();
    QVERIFY(wait_until_idle(window));
    // Asked once and then given up silently: no box, no protocol, and the empty answer leaves the
    // setting empty.
    QCOMPARE(asked, 1);
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(protocols().isEmpty());
    QVERIFY(test::preparation(window).keep_target_root.isEmpty());
}

void TestProcessingWindow::missing_target_folder_is_refused_data() {
    QTest::addColumn<bool>("keep_move");
    QTest::newRow("quarantine") << false;
    QTest::newRow("keep move") << true;
}

// A folder on a disk that is not mounted is not created anew.
void TestProcessingWindow::missing_target_folder_is_refused() {
    QFETCH(bool, keep_move);
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs, u"Behaltene Dateien verschieben"_qs};
    ImageRecordList records;
    for (const QString& path : make_copies(u"src"_qs, 2, "first"))
        records.append(record_of(path));
    show_records(window, records);
    // Two levels are missing, `usb` and `Sammlung` below it, like the mount point of a drive that
    // is not plugged in. The check on `usb` further down shows that not even the upper level was
    // created.
    const QString missing = root_ + u"/usb/Sammlung"_qs;
    if (keep_move) {
        test::change_preparation(window, [&](PreparationState& prep) { prep.keep_target_root = missing; });
        test::processing(window).move_kept_files();
    } else {
        test::change_preparation(
            window, [&](PreparationState& prep) { prep.delete_action_mode = TargetMode::quarantine; });
        test::change_preparation(window, [&](PreparationState& prep) { prep.quarantine_root = missing; });
        test::processing(window).delete_checked_files();
    }
    QVERIFY(wait_until_idle(window));
    // The refusal is the only box. Both questions are set to be answered with yes, so a run that
    // got past the guard would go on and be noticed.
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY(boxes.seen.first().startsWith(keep_move ? u"Zielordner nicht gefunden|"_qs
                                                    : u"Quarantäneordner nicht gefunden|"_qs));
    QVERIFY(boxes.seen.first().contains(missing));
    QVERIFY(!QFileInfo::exists(root_ + u"/usb"_qs));
    QVERIFY(protocols().isEmpty());
}

void TestProcessingWindow::same_file_twice_after_a_scan_data() {
    // Three ways for one file to get into the results twice: the same folder scanned twice, a link
    // that leads to it, and a second directory entry for the same data.
    QTest::addColumn<QString>("layout");
    QTest::newRow("overlapping scan folders") << u"overlap"_qs;
    QTest::newRow("symbolic link") << u"symlink"_qs;
    QTest::newRow("hard link") << u"hardlink"_qs;
}

// A file inside a protected folder is kept, cannot be ticked, and a tick it got before its folder
// was protected does not reach the trash.
void TestProcessingWindow::protected_copy_is_kept_and_never_processed() {
    // Without protection z/Kopie.png would be the recommended file; b is protected, and the
    // sibling folder bb, named like it, is not.
    const QString folder = root_ + u"/Fotos"_qs;
    const QString photo = photo_with_a_copy(folder);
    QVERIFY(!photo.isEmpty());
    // `bb` begins with the name of the protected folder `b`. Comparing paths as plain text would
    // count it as protected, while a comparison by whole folder names does not.
    QVERIFY(QDir().mkpath(folder + u"/bb"_qs) && QFile::copy(photo, folder + u"/bb/Noch.png"_qs));
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    test::change_preparation(window, [&](PreparationState& prep) { prep.protected_folders = {folder + u"/b"_qs}; });
    test::settings_page(window)->add_folder_paths({folder});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    // Protection outweighs the usual choice: z/Kopie.png sorts last, yet the protected file is
    // kept.
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{photo});
    QAbstractItemModel& model = table_model(window);
    QCOMPARE(model.rowCount(), 3);
    const int protected_row = int(table_paths(window).indexOf(photo));
    QVERIFY(protected_row >= 0);
    const QModelIndex tick = model.index(protected_row, TICK_COLUMN);
    QCOMPARE(model.index(protected_row, 3).data().toString(), u"Ja"_qs);
    QCOMPARE(model.index(protected_row, 10).data().toString(), u"Behalten, weil in einem geschützten Ordner"_qs);
    QCOMPARE(tick.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The tick is barred in two ways: the cell is not offered as checkable, and the model refuses
    // the change when it is set directly. The second matters for code that does not go through a
    // click.
    QVERIFY(!(model.flags(tick) & Qt::ItemIsUserCheckable));
    QVERIFY(!model.setData(tick, Qt::Checked, Qt::CheckStateRole));
    QStringList checked = test::analysis_page(window).get_checked_paths();
    checked.sort();
    QCOMPARE(checked, (QStringList{folder + u"/bb/Noch.png"_qs, folder + u"/z/Kopie.png"_qs}));
    // Marks all recommended candidates again; this path has to pass over the protected row as
    // well.
    test::analysis_page(window).mark_recommended_candidates();
    QCOMPARE(tick.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Ticks made before the folder was protected: processing holds the protected file back.
    test::change_preparation(window, [&](PreparationState& prep) { prep.protected_folders.clear(); });
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{folder + u"/z/Kopie.png"_qs});
    set_ticked(window, folder + u"/bb/Noch.png"_qs, false);
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{photo});
    // Changes the setting directly and not through the tab, so the existing tick survives, as the
    // box naming `photo` shows. That leaves the guard in processing as the one thing between this
    // tick and the trash.
    test::change_preparation(window, [&](PreparationState& prep) { prep.protected_folders = {folder + u"/b"_qs}; });
    boxes.seen.clear();
    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    // The only ticked file is held back, so nothing is left to ask about and this notice is the
    // single box.
    QCOMPARE(boxes.seen,
             QStringList{u"Geschützte Dateien bleiben|Diese Dateien liegen in einem geschützten Ordner. Sie "
                         "werden immer behalten und nicht verarbeitet.\n\n"_qs +
                         photo});
    QVERIFY(log_lines(window).contains(u"Nicht verarbeitet, in einem geschützten Ordner: "_qs + photo));
    QVERIFY(QFileInfo::exists(photo));
    QVERIFY(test::desktop_double().trashed().isEmpty());
    QVERIFY(protocols().isEmpty());
}

// Protected after the scan, through the settings tab: the rows shown are drawn again, so the
// protected copy is kept and no longer preset; removing the folder brings the old preset back.
void TestProcessingWindow::protecting_a_folder_in_the_tab_redraws_the_rows() {
    const QString folder = root_ + u"/Fotos"_qs;
    const QString photo = photo_with_a_copy(folder);
    QVERIFY(!photo.isEmpty());
    MainWindow window;
    test::settings_page(window)->add_folder_paths({folder});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{photo});

    // Takes the way through the settings tab, which draws the rows again. The wait is needed
    // because the ticks are preset anew during that rendering.
    test::settings_page(window)->add_protected_paths({folder + u"/b"_qs});
    QVERIFY(wait_for([&] { return !test::analysis_page(window).is_rendering(); }));
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{photo});
    // The roles are swapped: the picture in b is now kept, and z/Kopie.png, kept until now,
    // becomes the candidate.
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{folder + u"/z/Kopie.png"_qs});

    // The removal acts on the selected entry of the list, so the row has to be selected first.
    test::child<QListWidget>(window, "protected_list")->setCurrentRow(0);
    test::settings_page(window)->remove_selected_protected();
    QVERIFY(wait_for([&] { return !test::analysis_page(window).is_rendering(); }));
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{photo});
}

// The scan reaches one file twice beside a real copy that is kept. The user spares one of the two
// names and leaves the other ticked: moving it would take the data from under the spared name.
void TestProcessingWindow::same_file_twice_after_a_scan() {
    QFETCH(QString, layout);
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    QVERIFY(quarantine_into(window, root_));
    const QString folder = root_ + u"/Fotos"_qs;
    // The independent copy is the recommended one.
    const QString photo = photo_with_a_copy(folder);
    QVERIFY(!photo.isEmpty());
    QStringList scan_folders{folder};
    // With `b` scanned a second time inside `Fotos`, the picture is listed twice under one path.
    // The other two layouts give it a second name, `urlaub_link.png`.
    if (layout == u"overlap")
        scan_folders.append(folder + u"/b"_qs);
    else if (layout == u"symlink")
        QVERIFY(QFile::link(photo, folder + u"/urlaub_link.png"_qs));
    else
        QCOMPARE(::link(QFile::encodeName(photo).constData(),
                        QFile::encodeName(folder + u"/urlaub_link.png"_qs).constData()),
                 0);
    test::settings_page(window)->add_folder_paths(scan_folders);
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(scan_of(window)->exact_groups().size(), 1);
    // Three entries for two files: the picture twice and its independent copy once.
    QCOMPARE(scan_of(window)->exact_groups().first().size(), 3);
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{folder + u"/z/Kopie.png"_qs});
    QAbstractItemModel& model = table_model(window);
    QCOMPARE(model.rowCount(), 3);
    QList<int> candidates;
    for (int row = 0; row < 3; ++row) {
        // Column 3 reads "Ja" for the kept copy. The two rows without it are the two ways to the
        // same picture.
        if (model.index(row, 3).data().toString() != u"Ja")
            candidates.append(row);
    }
    QCOMPARE(candidates.size(), 2);
    // Set by row and not with `set_ticked`: in the overlap case both rows show the same path, and
    // a change by path would untick both.
    QVERIFY(model.setData(model.index(candidates.first(), TICK_COLUMN), Qt::Unchecked, Qt::CheckStateRole));
    const QString ticked = model.index(candidates.last(), PATH_COLUMN).data().toString();
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{ticked});
    boxes.seen.clear();

    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(boxes.seen.size(), 1);
    // Holding the ticked name back leaves nothing to process, so the notice is the only box and no
    // question follows. `one_file_reached_three_times` shows the contrast: there all names are
    // ticked and the file may go.
    QCOMPARE(
        boxes.seen.first(),
        u"Gleiche Datei mehrfach gefunden|Diese Pfade zeigen auf dieselbe Datei wie eine Datei, die behalten "
        "wird, und werden nicht verarbeitet.\n\n"_qs +
            ticked);
    QVERIFY(log_lines(window).contains(u"Nicht verarbeitet, dieselbe Datei wie eine behaltene Datei: "_qs +
                                       ticked));
    QVERIFY(QFileInfo::exists(photo));
    QVERIFY(QDir(test::preparation(window).quarantine_root).isEmpty());
    QVERIFY(protocols().isEmpty());
}

void TestProcessingWindow::last_copy_is_kept() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    ImageRecordList records;
    const QStringList lonely = make_copies(u"lonely"_qs, 2, "lonely");
    const QStringList fine = make_copies(u"fine"_qs, 2, "fine");
    for (const QString& path : lonely + fine)
        records.append(record_of(path));
    show_records(window, records);
    const QStringList kept = test::analysis_page(window).get_keep_paths();
    // The order of the kept paths is not assumed; the test looks up which of them belongs to the
    // group `lonely` and takes the other file of that group as the ticked one.
    const QString lonely_kept = lonely.contains(kept.at(0)) ? kept.at(0) : kept.at(1);
    const QString lonely_ticked = lonely.at(0) == lonely_kept ? lonely.at(1) : lonely.at(0);
    // The recommended copy went elsewhere after the scan.
    QVERIFY(QFile::remove(lonely_kept));

    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    const QStringList warnings = boxes_titled(boxes, u"Letzte Kopie bleibt erhalten"_qs);
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().endsWith(u"\n\n"_qs + lonely_ticked));
    QVERIFY(log_lines(window).contains(u"Nicht verarbeitet, letzte vorhandene Kopie ihrer Gruppe: "_qs +
                                       lonely_ticked));
    QVERIFY(!test::desktop_double().trashed().contains(lonely_ticked));
    // Only the group in trouble is held back. The ticked file of the group `fine` is processed as
    // usual, and the question counts this one file.
    QCOMPARE(test::desktop_double().trashed().size(), 1);
    QVERIFY(boxes_titled(boxes, u"Dateien verarbeiten"_qs)
                .first()
                .startsWith(u"Sollen 1 markierte Datei(en)"_qs));
}

void TestProcessingWindow::changed_after_the_scan_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("change_kept");
    QTest::newRow("kept file overwritten, trash run") << u"trash"_qs << true;
    QTest::newRow("ticked file overwritten, trash run") << u"trash"_qs << false;
    QTest::newRow("kept file overwritten, keep move") << u"keep_move"_qs << true;
}

// After a real scan one file of a group is saved anew, same size, one second later. Nothing of
// the group goes anywhere, and the user is told which file changed.
void TestProcessingWindow::changed_after_the_scan() {
    QFETCH(QString, action);
    QFETCH(bool, change_kept);
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs, u"Behaltene Dateien verschieben"_qs};
    // Set for all rows of the table, so that the check for an empty target folder at the end
    // applies to the trash runs too.
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.keep_target_root = root_ + u"/Behalten"_qs; });
    QVERIFY(QDir().mkpath(test::preparation(window).keep_target_root));
    const QDateTime then = QDateTime::fromSecsSinceEpoch(1600000000);
    QString kept;
    QString ticked;
    QVERIFY(scan_two_copies(window, then, kept, ticked));
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{ticked});
    const QString changed = change_kept ? kept : ticked;
    QVERIFY(save_anew(changed, then));
    // Drops boxes that the scan may have brought up; from here on the list holds only those of the
    // run.
    boxes.seen.clear();

    if (action == u"keep_move")
        test::processing(window).move_kept_files();
    else
        test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    const QStringList warnings = boxes_titled(boxes, u"Seit dem Scan verändert"_qs);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(u"seit dem Scan verändert"_qs), qPrintable(warnings.first()));
    QVERIFY(warnings.first().endsWith(u"\n\n"_qs + changed));
    QVERIFY(log_lines(window).contains(u"Seit dem Scan verändert, bleibt unberührt: "_qs + changed));
    // With the kept file changed, the ticked one can no longer be taken for a spare copy and is
    // held back as the last one. In the other trash case the ticked file itself has changed, so
    // the first warning is enough.
    if (action == u"trash" && change_kept) {
        // The kept file is still there; the box must not say it is gone.
        const QStringList last_copy = boxes_titled(boxes, u"Letzte Kopie bleibt erhalten"_qs);
        QCOMPARE(last_copy.size(), 1);
        QVERIFY2(last_copy.first().contains(u"seit dem Scan verändert"_qs), qPrintable(last_copy.first()));
    }
    // Both files were sorted out during planning. With nothing left the question does not come up,
    // and neither trash nor protocol is touched.
    QVERIFY(boxes_titled(boxes, u"Dateien verarbeiten"_qs).isEmpty());
    QVERIFY(test::desktop_double().trashed().isEmpty());
    QVERIFY(protocols().isEmpty());
    QVERIFY(QFileInfo::exists(kept) && QFileInfo::exists(ticked));
    QVERIFY(QDir(test::preparation(window).keep_target_root).isEmpty());
}

// Overlapping scan folders and a link to one of them reach one file of 744,777 bytes three
// times beside a real copy that is kept: the run asks for one file and moves it once.
void TestProcessingWindow::one_file_reached_three_times() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    QVERIFY(quarantine_into(window, root_));
    const QByteArray content(744777, 'x');
    const QString photo = write_file(root_ + u"/Fotos/b/Urlaub.png"_qs, content);
    const QString copy = write_file(root_ + u"/Fotos/z/Kopie.png"_qs, content);
    // A link to the folder, not to the file. The picture is reached as `Fotos/b/Urlaub.png` from
    // two scan folders and as `Anderer Weg/Urlaub.png` through the link.
    const QString second_way = root_ + u"/Anderer Weg"_qs;
    QVERIFY(QFile::link(root_ + u"/Fotos/b"_qs, second_way));
    test::settings_page(window)->add_folder_paths({root_ + u"/Fotos"_qs, root_ + u"/Fotos/b"_qs, second_way});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(scan_of(window)->exact_groups().size(), 1);
    QCOMPARE(scan_of(window)->exact_groups().first().size(), 4);
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{copy});
    // All three entries of the picture are ticked, so no spared name would lose its data and the
    // file may be moved. The question must count it as one file all the same.
    QCOMPARE(test::analysis_page(window).get_checked_paths().size(), 3);
    boxes.seen.clear();

    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    const QStringList questions = boxes_titled(boxes, u"Dateien verarbeiten"_qs);
    QCOMPARE(questions.size(), 1);
    // 744777 / 1048576 = 0.7103, shown as 0.71. Counted three times it would read 2.13.
    QVERIFY2(questions.first().startsWith(u"Sollen 1 markierte Datei(en) in die Quarantäne verschoben "
                                          "werden?\n\nFreizugebende Datenmenge: 0.71 MB"_qs),
             qPrintable(questions.first()));
    const QStringList reports = boxes_titled(boxes, u"Quarantänevorgang"_qs);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(u"Verarbeitete Dateien: 1 von 1\nBetroffene Quelldateien: 1\n"
                                        "Verarbeitete Datenmenge: 0.71 MB\n"_qs),
             qPrintable(reports.first()));
    // Had the run tried the same file again after the first move, it would have found it gone and
    // reported errors.
    QVERIFY(!reports.first().contains(u"Fehler"_qs));
    QVERIFY(boxes_titled(boxes, u"Nicht alle Dateien verarbeitet"_qs).isEmpty());
    const QList<QStringList> rows = protocol_rows(test::processing(window).protocol_path());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).at(2), u"moved"_qs);
    QVERIFY(!QFileInfo::exists(photo));
    QVERIFY(QFileInfo::exists(copy));
    // No record of the moved file is left under any of its three paths.
    QCOMPARE(scan_of(window)->records().size(), 1);
    QCOMPARE(scan_of(window)->records().first().path, copy);
}

void TestProcessingWindow::changed_while_the_question_is_open_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("change_kept");
    QTest::newRow("kept file saved anew, trash run") << u"trash"_qs << true;
    QTest::newRow("ticked file saved anew, trash run") << u"trash"_qs << false;
    QTest::newRow("kept file saved anew, quarantine run") << u"quarantine"_qs << true;
    QTest::newRow("ticked file saved anew, quarantine run") << u"quarantine"_qs << false;
    QTest::newRow("kept file saved anew, keep move") << u"keep_move"_qs << true;
}

// The files are still as scanned when the run is planned, and one of the group is saved anew
// while the question is open. The worker finds it right before the move: nothing of the group
// goes, and the protocol says why.
void TestProcessingWindow::changed_while_the_question_is_open() {
    QFETCH(QString, action);
    QFETCH(bool, change_kept);
    MainWindow window;
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.keep_target_root = root_ + u"/Behalten"_qs; });
    QVERIFY(QDir().mkpath(test::preparation(window).keep_target_root));
    if (action == u"quarantine") {
        test::change_preparation(window,
                                 [&](PreparationState& prep) { prep.delete_action_mode = TargetMode::quarantine; });
        test::change_preparation(
            window, [&](PreparationState& prep) { prep.quarantine_root = root_ + u"/Quarantaene"_qs; });
        QVERIFY(QDir().mkpath(test::preparation(window).quarantine_root));
    }
    const QDateTime then = QDateTime::fromSecsSinceEpoch(1600000000);
    QString kept;
    QString ticked;
    QVERIFY(scan_two_copies(window, then, kept, ticked));
    const QString changed = change_kept ? kept : ticked;

    // Created only after the scan, so its list starts with the boxes of the run and needs no
    // clearing.
    test::MessageBoxCatcher boxes;
    const QString question =
        action == u"keep_move" ? u"Behaltene Dateien verschieben"_qs : u"Dateien verarbeiten"_qs;
    boxes.yes_titles = {question};
    bool saved = false;
    // Called while a box is open, which places the change between planning and the worker's start.
    // The flag limits it to one save: in a keep move the question and the report share a title,
    // and the file would otherwise be written again at the report.
    boxes.while_open = [&](const QString& title) {
        if (title == question && !saved)
            saved = save_anew(changed, then);
    };
    if (action == u"keep_move")
        test::processing(window).move_kept_files();
    else
        test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    QVERIFY(saved);
    // The planning found both files unchanged, so its own warning must be absent. This shows that
    // the later refusal comes from the worker.
    QVERIFY(boxes_titled(boxes, u"Seit dem Scan verändert"_qs).isEmpty());

    QVERIFY(test::desktop_double().trashed().isEmpty());
    QVERIFY(QFileInfo::exists(kept) && QFileInfo::exists(ticked));
    QVERIFY(QDir(test::preparation(window).keep_target_root).isEmpty());
    if (action == u"quarantine")
        QVERIFY(QDir(test::preparation(window).quarantine_root).isEmpty());
    const QList<QStringList> rows = protocol_rows(test::processing(window).protocol_path());
    // Header and one row for the one file handed to the worker. Unlike files sorted out during
    // planning, a file refused by the worker is written to the protocol.
    QCOMPARE(rows.size(), 2);
    // A keep move hands over the kept file, the other two actions the ticked one. The row names
    // this file even where its partner is the one that changed.
    const QString handed = action == u"keep_move" ? kept : ticked;
    QCOMPARE(rows.at(1).value(2), u"error"_qs);
    QCOMPARE(rows.at(1).value(3), handed);
    // Column 4 is the target path. It stays empty because nothing was moved; column 7 holds the
    // message with the reason.
    QCOMPARE(rows.at(1).value(4), QString());
    QVERIFY2(rows.at(1).value(7).contains(u"seit dem Scan verändert"_qs), qPrintable(rows.at(1).value(7)));
    QCOMPARE(boxes_titled(boxes, u"Nicht alle Dateien verarbeitet"_qs).size(), 1);
}

// A real scan of a generated tree, its preselected duplicates into the quarantine, and the
// table rebuilt from what remains.
void TestProcessingWindow::journey_from_scan_to_quarantine() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    const QString photos = root_ + u"/Fotos"_qs;
    const QString quarantine = root_ + u"/Quarantäne"_qs;
    QVERIFY(QDir().mkpath(photos + u"/Urlaub/Strand"_qs));
    QVERIFY(QDir().mkpath(quarantine));
    // A plain area with one pixel of another colour. The colour argument makes the three pictures
    // differ, while the duplicates are made with `QFile::copy` and so match byte by byte.
    const auto save = [](const QString& path, QRgb colour) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        image.setPixel(3, 4, qRgb(1, 2, 3));
        return image.save(path, "PNG");
    };
    QVERIFY(save(photos + u"/a.png"_qs, qRgb(200, 30, 30)));
    QVERIFY(QFile::copy(photos + u"/a.png"_qs, photos + u"/Urlaub/a Kopie.png"_qs));
    QVERIFY(save(photos + u"/b.png"_qs, qRgb(30, 200, 30)));
    QVERIFY(QFile::copy(photos + u"/b.png"_qs, photos + u"/Urlaub/b.png"_qs));
    QVERIFY(QFile::copy(photos + u"/b.png"_qs, photos + u"/Urlaub/Strand/b; am Meer.png"_qs));
    QVERIFY(save(photos + u"/c.png"_qs, qRgb(30, 30, 200)));
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.delete_action_mode = TargetMode::quarantine; });
    test::change_preparation(window, [&](PreparationState& prep) { prep.quarantine_root = quarantine; });
    test::settings_page(window)->add_folder_paths({photos});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    test::analysis_page(window).render_current_groups();
    QVERIFY(wait_until_idle(window));
    // Two of a, three of b and one of c make six records. The single c forms no group, so the
    // table shows 2 + 3 = 5 rows, of which 1 + 2 = 3 are preset.
    QCOMPARE(scan_of(window)->records().size(), 6);
    QCOMPARE(scan_of(window)->exact_groups().size(), 2);
    QVERIFY(wait_for([&] { return table_model(window).rowCount() == 5; }));
    QStringList ticked = test::analysis_page(window).get_checked_paths();
    QCOMPARE(ticked.size(), 3);
    // One of the three b copies stays ticked off, so a group of two remains.
    const QString spared = ticked.contains(photos + u"/Urlaub/Strand/b; am Meer.png"_qs)
                               ? photos + u"/Urlaub/Strand/b; am Meer.png"_qs
                               : ticked.last();
    set_ticked(window, spared, false);
    ticked.removeAll(spared);

    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    const QStringList questions = boxes_titled(boxes, u"Dateien verarbeiten"_qs);
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions.first().contains(u"\n\nZielordner: "_qs + quarantine + u"\n\n"_qs));

    const QList<QStringList> rows = protocol_rows(test::processing(window).protocol_path());
    QVERIFY(QFileInfo(test::processing(window).protocol_path())
                .fileName()
                .startsWith(u"quarantine_protocol_"_qs));
    // Header and the two files still ticked.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).join(u';'),
             u"timestamp;mode;status;source_path;target_path;size_bytes;partition;message"_qs);
    for (int i = 0; i < ticked.size(); ++i) {
        const QStringList& row = rows.at(i + 1);
        QCOMPARE(row.size(), 8);
        QCOMPARE(row.at(1), u"quarantine"_qs);
        QCOMPARE(row.at(2), u"moved"_qs);
        // The rows follow the order of the ticked paths, so row i + 1 belongs to entry i.
        QCOMPARE(row.at(3), ticked.at(i));
        QCOMPARE(row.at(4), quarantine + u"/ROOT"_qs + ticked.at(i));
        // The size is read from the file in the quarantine, since the source no longer exists.
        QCOMPARE(row.at(5), QString::number(QFileInfo(row.at(4)).size()));
        QCOMPARE(row.at(6), u"ROOT"_qs);
        QVERIFY(QFileInfo::exists(row.at(4)));
        QVERIFY(!QFileInfo::exists(ticked.at(i)));
    }
    // Remaining: c, the kept a, and the group of the two b copies left on disk.
    QCOMPARE(scan_of(window)->records().size(), 4);
    QCOMPARE(scan_of(window)->exact_groups().size(), 1);
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::exact);
    QVERIFY(wait_for([&] { return !test::analysis_page(window).is_rendering(); }));
    const QStringList shown = table_paths(window);
    // Only grouped files are listed: the two b copies. The kept a has lost its partner and, like
    // c, is in the records but not in the table.
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown.contains(spared));
    const QStringList reports = boxes_titled(boxes, u"Quarantänevorgang"_qs);
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports.first().contains(u"\nQuarantäneordner: "_qs + quarantine));
    QVERIFY(log_lines(window).contains(u"Dateien in Quarantäne verschoben unter: "_qs + quarantine));
    // The amount is worked out from the two files now in the quarantine and formatted with two
    // decimals, because the size of a PNG depends on the encoder and cannot be written down here.
    QVERIFY(log_lines(window).contains(
        u"Quarantänevorgang abgeschlossen: 2 Datei(en), "_qs +
        QString::number(double(QFileInfo(rows.at(1).at(4)).size() + QFileInfo(rows.at(2).at(4)).size()) /
                            1048576.0,
                        'f', 2) +
        u" MB verarbeitet. 1 exakte Gruppen verbleiben."_qs));
}

void TestProcessingWindow::quarantine_spelt_another_way_data() {
    QTest::addColumn<bool>("bind");
    QTest::newRow("link") << false;
    QTest::newRow("bind mount") << true;
}

// The scan folder alias/S is real/S under another name, and the quarantine real/S/Q lies inside it.
// A copy quarantined by the first run must not come back in the second scan, where it would be the
// kept file of its group (its path sorts last) and the last copy outside would be moved in beside
// it, for deleting the quarantine to take both.
void TestProcessingWindow::quarantine_spelt_another_way() {
    QFETCH(bool, bind);
    QVERIFY(QDir().mkpath(root_ + u"/real/S/Q"_qs));
    if (!spell_alias(bind, u"alias"_qs, u"real"_qs))
        QSKIP("bind mounts need root with CAP_SYS_ADMIN");
    const QString scan = root_ + u"/alias/S"_qs;
    // Both files are written through `real`, while the scan below goes through `alias`. The
    // quarantine is set as `real/S/Q`, so comparing the texts of the paths would not find it
    // inside the scan folder.
    const QString first = write_file(root_ + u"/real/S/a.png"_qs, "one photo");
    const QString second = write_file(root_ + u"/real/S/b.png"_qs, "one photo");
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.delete_action_mode = TargetMode::quarantine; });
    test::change_preparation(window,
                             [&](PreparationState& prep) { prep.quarantine_root = root_ + u"/real/S/Q"_qs; });
    test::settings_page(window)->add_folder_paths({scan});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(scan_of(window)->exact_groups().size(), 1);
    // b.png sorts last and is kept, so a.png is the one to go. Its path is spelt as the scan
    // folder was given.
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{scan + u"/a.png"_qs});
    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    // The target repeats the path as scanned, with `alias` in it, below `ROOT`.
    QVERIFY(QFileInfo::exists(test::preparation(window).quarantine_root + u"/ROOT"_qs + scan + u"/a.png"_qs));

    window.start_scan();
    QVERIFY(wait_until_idle(window));
    // Only b.png is left in the scan folder itself; the moved copy lies below the same folder but
    // inside the quarantine and must not be listed.
    QCOMPARE(scan_of(window)->records().size(), 1);
    QCOMPARE(scan_of(window)->records().first().path, scan + u"/b.png"_qs);
    QVERIFY(scan_of(window)->exact_groups().isEmpty());
    // Nothing is ticked any more, so this run ends without moving anything. The protocol count of
    // one below is that of the first run.
    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    QVERIFY(QFileInfo::exists(second));
    QCOMPARE(protocols().size(), 1);
}

void TestProcessingWindow::quarantined_copy_is_never_the_kept_one_data() {
    // The same two rows, link and bind mount, since both tests depend on the same two ways of
    // spelling a folder.
    quarantine_spelt_another_way_data();
}

// Whatever the exclusions: a group of a copy outside and a copy inside the quarantine (spelt through
// `z`, so that its path sorts last) keeps the copy outside, and a run that would leave only the
// quarantined copy holds the other back.
void TestProcessingWindow::quarantined_copy_is_never_the_kept_one() {
    QFETCH(bool, bind);
    QVERIFY(QDir().mkpath(root_ + u"/real/Q"_qs));
    if (!spell_alias(bind, u"z"_qs, u"real"_qs))
        QSKIP("bind mounts need root with CAP_SYS_ADMIN");
    const QString outside = write_file(root_ + u"/a/b.png"_qs, "one photo");
    // Written through `z`, the file physically lies in `real/Q`, the quarantine set below.
    const QString quarantined = write_file(root_ + u"/z/Q/ROOT/a/b.png"_qs, "one photo");
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.delete_action_mode = TargetMode::quarantine; });
    test::change_preparation(window,
                             [&](PreparationState& prep) { prep.quarantine_root = root_ + u"/real/Q"_qs; });
    // Handed over directly, because a scan would leave the quarantined copy out and this rule
    // could not be reached.
    show_records(window, {record_of(outside), record_of(quarantined)});
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{outside});
    QCOMPARE(test::analysis_page(window).get_checked_paths(), QStringList{quarantined});

    // Reverses the preset: the copy outside is ticked and the quarantined one is spared. If the
    // run went ahead, the only copy left would be in the quarantine.
    set_ticked(window, quarantined, false);
    set_ticked(window, outside, true);
    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    const QStringList held = boxes_titled(boxes, u"Nur noch Kopien in der Quarantäne"_qs);
    QCOMPARE(held.size(), 1);
    QVERIFY(held.first().endsWith(u"\n\n"_qs + outside));
    QVERIFY(log_lines(window).contains(
        u"Nicht verarbeitet, sonst bliebe nur eine Kopie im Quarantäneordner: "_qs + outside));
    QVERIFY(boxes_titled(boxes, u"Dateien verarbeiten"_qs).isEmpty());
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(QFileInfo::exists(quarantined));
    QVERIFY(protocols().isEmpty());
}

// Part of the quarantine mounted a second time at `zview`, which sorts after the copy outside: a
// scan of both must not list the quarantined copy, and where it is in the results anyway (a scan
// from before the mount) it is never the kept one.
void TestProcessingWindow::quarantine_mounted_elsewhere() {
    const QString outside = write_file(root_ + u"/home/a.png"_qs, "one photo");
    const QString quarantine = root_ + u"/Q"_qs;
    // Lays out the quarantine as an earlier run would have left it, with the full source path
    // below `ROOT`.
    QVERIFY(!write_file(quarantine + u"/ROOT"_qs + root_ + u"/home/a.png"_qs, "one photo").isEmpty());
    // Needs a bind mount, as a link would be followed to the quarantine by resolving the path.
    // Through the mount the path stays `zview/...`, and nothing in its text leads to `Q`.
    if (!spell_alias(true, u"zview"_qs, u"Q/ROOT"_qs))
        QSKIP("bind mounts need root with CAP_SYS_ADMIN");
    // The mount shows the content of `Q/ROOT`, so the source path follows directly after `zview`.
    // For a sandbox `/tmp/s` that is `/tmp/s/zview/tmp/s/home/a.png`.
    const QString shown = root_ + u"/zview"_qs + root_ + u"/home/a.png"_qs;
    QVERIFY(QFileInfo::exists(shown));
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    test::change_preparation(
        window, [&](PreparationState& prep) { prep.delete_action_mode = TargetMode::quarantine; });
    test::change_preparation(window, [&](PreparationState& prep) { prep.quarantine_root = quarantine; });
    test::settings_page(window)->add_folder_paths({root_ + u"/home"_qs, root_ + u"/zview"_qs});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    // Both folders were scanned and both hold a copy, yet only the one in `home` may be listed.
    QCOMPARE(scan_of(window)->records().size(), 1);
    QCOMPARE(scan_of(window)->records().first().path, outside);

    // Puts the quarantined copy into the results regardless. Its path sorts last, so order alone
    // would make it the kept one.
    show_records(window, {record_of(outside), record_of(shown)});
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{outside});
    set_ticked(window, shown, false);
    set_ticked(window, outside, true);
    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(boxes_titled(boxes, u"Nur noch Kopien in der Quarantäne"_qs).size(), 1);
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(protocols().isEmpty());
}

// The keep-target folder K spelt as `Kalias`: a copy there is the kept one, a keep move leaves it
// in place, and a keep-target that leads into the quarantine is refused before anything moves.
void TestProcessingWindow::keep_target_spelt_another_way() {
    const QString keep_target = root_ + u"/K"_qs;
    QVERIFY(QDir().mkpath(keep_target));
    QVERIFY(spell_alias(false, u"Kalias"_qs, u"K"_qs));
    const QString outside = write_file(root_ + u"/zz/c.png"_qs, "kept photo");
    // Looks like the result of an earlier keep move, spelt through the link. `zz` sorts after
    // `Kalias`, so the copy is kept for its place in the target folder and not for its path.
    const QString moved_before = write_file(root_ + u"/Kalias/ROOT/zz/c.png"_qs, "kept photo");
    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Behaltene Dateien verschieben"_qs};
    test::change_preparation(window, [&](PreparationState& prep) { prep.keep_target_root = keep_target; });
    show_records(window, {record_of(outside), record_of(moved_before)});
    QCOMPARE(test::analysis_page(window).get_keep_paths(), QStringList{moved_before});
    test::processing(window).move_kept_files();
    QVERIFY(wait_until_idle(window));
    // The kept file is already in the target folder, although its path does not begin with the
    // name that was set, so there is nothing to move.
    QCOMPARE(boxes.seen, QStringList{u"Keine Dateien|Es wurden keine zu behaltenden Dateien gefunden."_qs});

    boxes.seen.clear();
    QVERIFY(QDir().mkpath(root_ + u"/Q"_qs));
    QVERIFY(spell_alias(false, u"Qalias"_qs, u"Q"_qs));
    test::change_preparation(window,
                             [&](PreparationState& prep) { prep.quarantine_root = root_ + u"/Q"_qs; });
    // The target is a link into the quarantine folder. Kept files moved there would be lost when
    // the quarantine is emptied, hence the refusal.
    test::change_preparation(window,
                             [&](PreparationState& prep) { prep.keep_target_root = root_ + u"/Qalias"_qs; });
    // Fresh records with both copies outside either folder, so that there is a kept file to move
    // and the refusal cannot be due to an empty list.
    show_records(window, {record_of(outside), record_of(write_file(root_ + u"/b/c.png"_qs, "kept photo"))});
    test::processing(window).move_kept_files();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen.first().startsWith(u"Ordner nicht geeignet|Der Zielordner für Behaltene darf weder"_qs),
             qPrintable(boxes.seen.first()));
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(protocols().isEmpty());
    QVERIFY(QDir(root_ + u"/Q"_qs).isEmpty());
}

// The generated code included below needs only the class definition, so the body of a test may
// also follow these two lines, as the next one does.
LICHTSIEB_WINDOW_TEST_MAIN(TestProcessingWindow)
#include "tst_processing_window.moc"

// A run killed after a move and before its row left its protocol and journal in the working
// folder: the next run of the window writes the row first and says so in the log.
void TestProcessingWindow::killed_run_is_completed_and_logged() {
    const QString moved = write_file(root_ + u"/old/IMG.jpg"_qs, "photo");
    // `moved` is an absolute path and starts with a slash, so it can be appended to `ROOT`
    // directly.
    const QString target = root_ + u"/q/ROOT"_qs + moved;
    const QString old_protocol = root_ + u"/cwd/quarantine_protocol_20260101_000000.csv"_qs;
    MoveIntent intent;
    intent.source = moved;
    intent.target = target;
    // Read before the rename further down, while the file is still at its source. A rename within
    // one file system keeps identity, size and modification time, so these values describe the
    // file at its target too.
    const std::optional<FileStatus> status = read_entry_status(moved);
    QVERIFY(status);
    intent.identity = status->identity;
    intent.size = status->size;
    intent.mtime_ns = status->mtime_ns;
    QString error;
    // Opened and closed without a row, the protocol is left with nothing but its header, which is
    // the state of a run that was killed before its first row.
    ProtocolWriter writer(old_protocol);
    QVERIFY(writer.open(&error));
    writer.close(&error);
    MoveJournal journal(old_protocol);
    // The journal belongs to this protocol and notes the kind of run. The intent is recorded
    // before the move, in the order a real run has to keep for an interrupted move to leave a
    // trace.
    QVERIFY(journal.open(ACTION_MODE_QUARANTINE, &error));
    QVERIFY(journal.record(intent, &error));
    // Lets go of the journal but leaves its file behind, as a killed process would. The next run
    // finds the interrupted move through it.
    journal.abandon();
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    // The move itself happens, but its row is left out: the gap the next run has to fill.
    QVERIFY(QFile::rename(moved, target));

    MainWindow window;
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    ImageRecordList records;
    for (const QString& path : make_copies(u"a"_qs, 2, "same"))
        records.append(record_of(path));
    show_records(window, records);
    // This run has files of its own and goes to the trash, not to the quarantine. The old run is
    // completed all the same, whatever the new one does.
    test::processing(window).delete_checked_files();
    QVERIFY(wait_until_idle(window));
    QVERIFY2(
        log_lines(window).contains(u"Unterbrochener Vorgang nachgetragen: 1 Zeile(n) in "_qs + old_protocol),
        qPrintable(log_lines(window).join(u'\n')));
    const QList<QStringList> rows = protocol_rows(old_protocol);
    // Header and the one row added later. It reports the file as moved, because it was found at
    // the target named in the journal.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].value(2), u"moved"_qs);
    QCOMPARE(rows[1].value(4), target);
    // Once the row is written the journal is removed; otherwise a further run would take the old
    // one for interrupted again.
    QVERIFY(!QFileInfo::exists(journal_path_for(old_protocol)));
}
