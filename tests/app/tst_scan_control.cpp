// Real scans of small generated trees through the window: start, progress, end, cancel at two
// points, a late cancel, and closing or destroying the window while a scan runs.
#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/scan_controller.h"
#include "review/worker_runner.h"
#include "catalogue/paths.h"
#include "catalogue/scanner_worker.h"
#include "support_window_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using namespace lichtsieb;

namespace {

// Looks the controller up by object name in the window's object tree. The window comes in as
// const, yet the returned controller can be changed, so the tests use this one helper for reading
// state as well as for starting hooks and cancels.
lichtsieb::ScanController* scan_of(const lichtsieb::MainWindow& window) {
    return lichtsieb::test::child<lichtsieb::ScanController>(window, "scan_controller");
}

// Upper limit in milliseconds for a single wait. The waits return as soon as their condition
// holds, so the full 20 seconds pass only in a test that is failing.
constexpr int WAIT_MS = 20000;

// Empty parts are dropped, so a cleared log gives an empty list and not a list with one empty
// string. The isEmpty() and exact list comparisons in the tests depend on that.
QStringList log_lines(const MainWindow& window) {
    return test::child<QPlainTextEdit>(window, "log_output")
        ->toPlainText()
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The seed shifts the dotted line and changes its red value, so images with different seeds differ
// in more than their fill colour. Seed 1 gives red 37, seed 2 gives 74. A failing QVERIFY here
// leaves only this helper; the caller carries on, though the test is already marked as failed.
void write_image(const QString& path, QRgb colour, int seed = 0) {
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(colour);
    // Sets 16 pixels, one in every third column from 0 to 45. The modulo 32 keeps y inside the
    // image height: with x = 45 and seed = 4 the row is 49 % 32 = 17.
    for (int x = 0; x < 48; x += 3)
        image.setPixel(x, (x + seed) % 32, qRgb(seed * 37 % 256, x * 5 % 256, 200));
    QVERIFY(image.save(path, "PNG"));
}

// Five images, two of them byte-identical copies, and a text file the scan must pass over.
void make_tree(const QString& root) {
    // Creates both levels in one call. They must exist before the files below are written, because
    // neither QImage::save nor QFile::copy creates missing directories.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Urlaub/Strand")));
    write_image(root + QStringLiteral("/a.png"), qRgb(200, 30, 30), 1);
    // Copying the file makes the bytes equal without relying on the PNG encoder. This pair is the
    // single exact group with two members that the full scan expects.
    QVERIFY(QFile::copy(root + QStringLiteral("/a.png"), root + QStringLiteral("/Urlaub/a Kopie.png")));
    write_image(root + QStringLiteral("/b.png"), qRgb(30, 200, 30), 2);
    write_image(root + QStringLiteral("/Urlaub/c.png"), qRgb(30, 30, 200), 3);
    write_image(root + QStringLiteral("/Urlaub/Strand/d.png"), qRgb(90, 90, 20), 4);
    QFile notes(root + QStringLiteral("/notizen.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("keine Bilddatei");
}

using test::Gate;

// Waits until the scan thread is gone and the window has handled its end.
bool wait_for_scan_end(MainWindow& window) {
    // A QPointer turns null when the thread object is deleted, so it can be tested without
    // touching a dead object. A scan that is already over gives null here, and then only the idle
    // flag decides the result.
    QPointer<QThread> thread = scan_of(window)->scan_runner().thread();
    if (!thread)
        return !scan_of(window)->scan_task_running();
    // The spy has to be connected before the event loop runs again. Its wait() runs that loop,
    // which also delivers the worker's queued results to the window, and returns false when the
    // time limit passes.
    QSignalSpy gone(thread.data(), &QObject::destroyed);
    if (!gone.wait(WAIT_MS))
        return false;
    // The destroyed signal alone is not enough. By then the controller must also have cleared its
    // running flag and let go of the thread, otherwise a test would go on with a half-finished
    // end.
    return !scan_of(window)->scan_task_running() && scan_of(window)->scan_runner().thread() == nullptr;
}

} // namespace

// Each test builds its own window over the tree from init() and installs a hook before starting
// the scan. Most hooks connect a gate to a worker or thread signal with a direct connection, so
// the gate blocks the scan thread at a known point while the test thread checks the window. The
// test then releases the gate and waits for the end. The hook must be set before the start, since
// it is called when the worker is created.
class TestScanControl : public QObject {
    Q_OBJECT

private slots:
    void init();
    void scan_runs_end_to_end();
    void scan_without_image_files();
    void scan_with_exclusions_skips_them();
    void cancel_while_listing();
    void cancel_after_three_files();
    void cancel_after_the_terminal_signal_reaches_no_worker();
    void second_scan_while_one_runs_starts_nothing();
    void close_while_scanning_waits_then_closes();
    void destroying_the_window_during_a_scan_stops_it();

private:
    // Owns the directory on disk. Assigning a new one in init() deletes the previous tree, so no
    // test sees files left by another.
    std::unique_ptr<QTemporaryDir> tree_;
    // The normalized form of the tree's path. Record paths and the stored folder list are compared
    // with it as plain strings, so it has to have the same form as the paths the application
    // keeps.
    QString root_;
};

// Qt Test calls this before each test function. The stored settings are cleared first because
// closing a window saves its folders, and a window built in a later test would otherwise be able
// to pick them up.
void TestScanControl::init() {
    QSettings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME)).clear();
    TRASH_AVAILABLE = true;
    tree_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tree_->isValid());
    root_ = normalize_path(tree_->path());
    make_tree(root_);
}

// Follows one scan through five states: idle, just started, counted, analysing and finished. Two
// gates stop the worker after the count and at the second file, so that the short-lived texts in
// between can be read reliably.
void TestScanControl::scan_runs_end_to_end() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({root_});
    // Clears what was logged while the window was set up, so that the first line read after the
    // start belongs to the scan.
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    const QString exact_caption = test::child<QPushButton>(window, "show_exact_button")->text();
    const QString similar_caption = test::child<QPushButton>(window, "show_similar_button")->text();

    Gate counted_gate;
    Gate gate;
    // Filled by the scan thread, because the connection is direct, and read by the test only after
    // that thread has ended. That order is what makes a lock unnecessary.
    QList<int> progress_seen;
    scan_of(window)->set_scan_worker_created_hook([&](ScannerWorker& scanner, QThread&) {
        // The worker's log line that follows its count: the count has been handed to the window.
        QObject::connect(
            &scanner, &ScannerWorker::log, &scanner,
            [&](const QString& text) {
                if (text == QLatin1String("5 Bilddateien gefunden."))
                    counted_gate.hold();
            },
            Qt::DirectConnection);
        // The numbers are recorded before the hold, so 2 is already in the list while the worker
        // waits. With a queued connection the slot would not run in the emitting thread's call,
        // and the worker would not stop at this point.
        QObject::connect(
            &scanner, &ScannerWorker::progress, &scanner,
            [&](int current, int) {
                progress_seen.append(current);
                if (current == 2)
                    gate.hold();
            },
            Qt::DirectConnection);
    });

    // Before the start.
    QVERIFY(!scan_of(window)->scan_task_running());
    QVERIFY(test::child<QPushButton>(window, "scan_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "stop_scan_button")->isEnabled());
    QVERIFY(scan_of(window)->scan_runner().thread() == nullptr);
    test::child<QPushButton>(window, "scan_button")->click();

    // Right after the start.
    QVERIFY(scan_of(window)->scan_task_running());
    QVERIFY(!scan_of(window)->scan_cancel_requested());
    QVERIFY(scan_of(window)->scan_runner().worker<ScannerWorker>() != nullptr);
    QVERIFY(scan_of(window)->scan_runner().thread() != nullptr);
    // The thread belongs to the window, under its name.
    QCOMPARE(window.findChild<QThread*>(QStringLiteral("scan_thread")), scan_of(window)->scan_runner().thread());
    QVERIFY(!test::child<QPushButton>(window, "scan_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "add_folder_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "remove_folder_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "add_exclude_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "remove_exclude_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "reset_selection_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "delete_selected_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "show_exact_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "show_similar_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "stop_scan_button")->isEnabled());
    QCOMPARE(test::child<QPushButton>(window, "show_exact_button")->text(), exact_caption);
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(), similar_caption);
    // A maximum of 0 is how a QProgressBar shows a busy state without a percentage, which fits
    // here because the number of files is not known yet.
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->maximum(), 0);
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             QStringLiteral("Dateiliste wird aufgebaut..."));
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(), QStringLiteral("Phase: Scan läuft"));
    QCOMPARE(test::child<QLabel>(window, "mode_info_label")->text(), QStringLiteral("Analyse läuft..."));
    // value(0) returns an empty string for an empty log, so a missing line makes the comparison
    // fail instead of reading out of range.
    QCOMPARE(log_lines(window).value(0), QStringLiteral("Scan gestartet..."));

    // After the count.
    QVERIFY(counted_gate.wait_reached());
    // The worker's signal crosses threads and is shown only when the window's event loop handles
    // it. The macro runs that loop while it polls, so a plain comparison here could come too
    // early.
    QTRY_COMPARE_WITH_TIMEOUT(test::child<QLabel>(window, "progress_label")->text(),
                              QStringLiteral("5 Bilddateien gefunden. Analyse startet..."), WAIT_MS);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->maximum(), 100);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 0);
    counted_gate.release.release();

    // During the analysis: the worker is held before its second file.
    QVERIFY(gate.wait_reached());
    // The worker is stopped inside its announcement of file 2, and the display still shows file 1.
    // The bar is a percentage: 1 of 5 files gives 100 * 1 / 5 = 20.
    QTRY_COMPARE_WITH_TIMEOUT(test::child<QLabel>(window, "progress_label")->text(),
                              QStringLiteral("Analysiere Bild 1 von 5"), WAIT_MS);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->maximum(), 100);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 20);
    QVERIFY(scan_of(window)->scan_task_running());
    QVERIFY(!test::child<QPushButton>(window, "scan_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "stop_scan_button")->isEnabled());
    gate.release.release();

    QVERIFY(wait_for_scan_end(window));
    // Each file is announced once and in rising order, with no gap and no repeat. The five entries
    // also show that the text file was not counted.
    QCOMPARE(progress_seen, (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(scan_of(window)->records().size(), 5);
    QCOMPARE(scan_of(window)->exact_groups().size(), 1);
    QCOMPARE(scan_of(window)->exact_groups().first().size(), 2);
    QCOMPARE(test::analysis_page(window).current_groups().size(), 1);
    QCOMPARE(test::analysis_page(window).current_mode(), ViewMode::exact);
    // The slash is added to the root so that a sibling directory whose name merely begins with the
    // same characters would not pass as being inside the tree.
    for (const ImageRecord& record : std::as_const(scan_of(window)->records()))
        QVERIFY2(record.path.startsWith(root_ + QLatin1Char('/')), qPrintable(record.path));

    const QString summary =
        QStringLiteral("Scan fertig: 5 Bilder analysiert, 1 exakte Dublettengruppen gefunden.");
    // The summary is logged, and it stays in the status once the exact list is built.
    QTRY_VERIFY_WITH_TIMEOUT(!test::analysis_page(window).is_rendering(), WAIT_MS);
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(), summary);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->maximum(), 100);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 100);
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(),
             QStringLiteral("Phase: Trefferliste bereit"));
    QCOMPARE(test::child<QLabel>(window, "mode_info_label")->text(),
             QStringLiteral("Ansicht: Exakte Dubletten — 1 Gruppen. Ähnliche Bilder können bei Bedarf "
                            "separat analysiert werden."));
    const QStringList lines = log_lines(window);
    QVERIFY(lines.contains(QStringLiteral("5 Bilddateien gefunden.")));
    QVERIFY(lines.contains(summary));
    QCOMPARE(lines.last(),
             QStringLiteral("Ähnliche Bilder werden aus Performance-Gründen erst auf Knopfdruck berechnet."));
    // Both lines were found above, so neither index is -1 and the comparison really tells the
    // order.
    QVERIFY(lines.indexOf(summary) > lines.indexOf(QStringLiteral("5 Bilddateien gefunden.")));

    // After the thread end: idle again.
    QVERIFY(!scan_of(window)->scan_task_running());
    QVERIFY(!scan_of(window)->scan_cancel_requested());
    QVERIFY(scan_of(window)->scan_runner().worker<ScannerWorker>() == nullptr);
    QVERIFY(test::child<QPushButton>(window, "scan_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "add_folder_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "remove_folder_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "add_exclude_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "remove_exclude_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "stop_scan_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "show_exact_button")->isEnabled());
    QVERIFY(test::child<QPushButton>(window, "show_similar_button")->isEnabled());
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Ähnliche Bilder"));
}

// The folder holds only nested empty directories, so the scan has something to walk through but
// nothing to analyse. An empty result must still end as a normal finished scan with a full
// progress bar.
void TestScanControl::scan_without_image_files() {
    QTemporaryDir empty;
    QVERIFY(QDir().mkpath(empty.path() + QStringLiteral("/leer/tiefer")));
    MainWindow window;
    test::settings_page(window)->add_folder_paths({empty.path()});
    Gate gate;
    // Held at the worker's log line that follows its count, so the count's display can be seen.
    scan_of(window)->set_scan_worker_created_hook([&](ScannerWorker& scanner, QThread&) {
        QObject::connect(
            &scanner, &ScannerWorker::log, &scanner,
            [&](const QString& text) {
                if (text.endsWith(QStringLiteral("Bilddateien gefunden.")))
                    gate.hold();
            },
            Qt::DirectConnection);
    });
    window.start_scan();
    QVERIFY(gate.wait_reached());
    // This text is replaced by the summary with two zeros when the scan ends, which is why the
    // worker is held while it is checked.
    QTRY_COMPARE_WITH_TIMEOUT(test::child<QLabel>(window, "progress_label")->text(),
                              QStringLiteral("Keine Bilddateien gefunden"), WAIT_MS);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->maximum(), 100);
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 100);
    gate.release.release();
    QVERIFY(wait_for_scan_end(window));
    QVERIFY(scan_of(window)->records().isEmpty());
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 100);
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             QStringLiteral("Scan fertig: 0 Bilder analysiert, 0 exakte Dublettengruppen gefunden."));
    // With no records the label shows the same text as before a first analysis, although a scan
    // has run.
    QCOMPARE(test::child<QLabel>(window, "mode_info_label")->text(),
             QStringLiteral("Noch keine Analyse durchgeführt"));
}

void TestScanControl::scan_with_exclusions_skips_them() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({root_});
    test::settings_page(window)->add_exclusion_paths({root_ + QStringLiteral("/Urlaub")});
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    window.start_scan();
    // The whole log can be compared right after the start because lines queued by the worker need
    // the event loop, which has not run since.
    QCOMPARE(log_lines(window),
             (QStringList{QStringLiteral("Scan gestartet..."),
                          QStringLiteral("1 Ausschlussordner werden beim Scan berücksichtigt.")}));
    QVERIFY(wait_for_scan_end(window));
    QCOMPARE(scan_of(window)->records().size(), 2);
    QVERIFY(scan_of(window)->exact_groups().isEmpty());
    for (const ImageRecord& record : std::as_const(scan_of(window)->records()))
        QVERIFY2(!record.path.contains(QStringLiteral("/Urlaub/")), qPrintable(record.path));
}

void TestScanControl::cancel_while_listing() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({root_});
    Gate gate;
    // Holds the thread before the worker's run starts, so the cancel comes while nothing is listed.
    scan_of(window)->set_scan_worker_created_hook([&](ScannerWorker&, QThread& thread) {
        // QThread emits started from the new thread itself, so a direct connection blocks that
        // thread. The hook connects before the thread starts; a later connection could miss the
        // signal.
        QObject::connect(
            &thread, &QThread::started, &thread, [&] { gate.hold(); }, Qt::DirectConnection);
    });
    window.start_scan();
    QVERIFY(gate.wait_reached());
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    test::child<QPushButton>(window, "stop_scan_button")->click();

    // Cancelling is only a request. The flag is set at once, but the scan counts as running until
    // its thread has ended, and the stop button is disabled so that the request is not repeated.
    QVERIFY(scan_of(window)->scan_cancel_requested());
    QVERIFY(scan_of(window)->scan_task_running());
    QVERIFY(!test::child<QPushButton>(window, "stop_scan_button")->isEnabled());
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(),
             QStringLiteral("Scan-Abbruch angefordert..."));
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(),
             QStringLiteral("Phase: Scan wird abgebrochen"));
    QCOMPARE(log_lines(window), QStringList{QStringLiteral("Scan-Abbruch angefordert.")});
    // The enable rules ran: the focus buttons now tell that a scan runs.
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Scan läuft..."));
    QVERIFY(!test::child<QPushButton>(window, "show_similar_button")->isEnabled());

    // A second request changes nothing.
    scan_of(window)->cancel_scan();
    QCOMPARE(log_lines(window).size(), 1);

    gate.release.release();
    QVERIFY(wait_for_scan_end(window));
    QVERIFY(scan_of(window)->records().isEmpty());
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(), QStringLiteral("Scan abgebrochen."));
    QCOMPARE(test::child<QProgressBar>(window, "progress_bar")->value(), 100);
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(), QStringLiteral("Phase: Scan abgebrochen"));
    const QStringList lines = log_lines(window);
    // The list is searched for a whole line. The shorter request line logged by the click
    // therefore cannot satisfy this check; it needs the longer line that speaks of the file list.
    QVERIFY(
        lines.contains(QStringLiteral("Scan-Abbruch angefordert. Dateiliste wird nicht weiter aufgebaut.")));
    QCOMPARE(lines.last(), QStringLiteral("Scan abgebrochen."));
    // The request flag is cleared with the end of the scan, so that the next one does not begin as
    // already cancelled.
    QVERIFY(!scan_of(window)->scan_cancel_requested());
    QVERIFY(test::child<QPushButton>(window, "scan_button")->isEnabled());
    QCOMPARE(test::child<QPushButton>(window, "show_similar_button")->text(),
             QStringLiteral("Ähnliche Bilder"));
}

// A cancel during the analysis keeps what was done. File 3 was already announced and is still
// finished, file 4 is not begun, so three records remain and are grouped and listed like those of
// a full scan.
void TestScanControl::cancel_after_three_files() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({root_});
    Gate gate;
    // Held while it announces the third file: the cancel then arrives while file 3 is analysed.
    scan_of(window)->set_scan_worker_created_hook([&](ScannerWorker& scanner, QThread&) {
        QObject::connect(
            &scanner, &ScannerWorker::progress, &scanner,
            [&](int current, int) {
                if (current == 3)
                    gate.hold();
            },
            Qt::DirectConnection);
    });
    window.start_scan();
    QVERIFY(gate.wait_reached());
    scan_of(window)->cancel_scan();
    QVERIFY(scan_of(window)->scan_cancel_requested());
    gate.release.release();
    QVERIFY(wait_for_scan_end(window));

    QCOMPARE(scan_of(window)->records().size(), 3);
    // The number of groups is taken from the result because it depends on the order of the files:
    // one group if a.png and its copy are both among the first three, otherwise none.
    const QString expected =
        QStringLiteral("Scan abgebrochen: 3 Bilder analysiert, %1 exakte Dublettengruppen gefunden.")
            .arg(scan_of(window)->exact_groups().size());
    QTRY_VERIFY_WITH_TIMEOUT(!test::analysis_page(window).is_rendering(), WAIT_MS);
    const QStringList lines = log_lines(window);
    QVERIFY(lines.contains(
        QStringLiteral("Scan vorzeitig abgebrochen. 3 Bilddatei(en) wurden bereits analysiert.")));
    QCOMPARE(lines.last(), expected);
    // The list of what was found is ready, and the status still says the scan was cancelled.
    QCOMPARE(test::child<QLabel>(window, "phase_label")->text(),
             scan_of(window)->exact_groups().isEmpty()
                 ? QStringLiteral("Phase: Scan abgebrochen")
                 : QStringLiteral("Phase: Scan abgebrochen – Trefferliste bereit"));
    QCOMPARE(test::child<QLabel>(window, "progress_label")->text(), expected);
    QVERIFY(!scan_of(window)->scan_task_running());
    QVERIFY(test::child<QPushButton>(window, "scan_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(window, "stop_scan_button")->isEnabled());
}

void TestScanControl::cancel_after_the_terminal_signal_reaches_no_worker() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({root_});
    Gate gate;
    QPointer<ScannerWorker> scanner_seen;
    // Held at the thread's end: the worker's result has reached the window, its thread has not
    // ended yet, and the cancel button is still enabled.
    scan_of(window)->set_scan_worker_created_hook([&](ScannerWorker& scanner, QThread& thread) {
        scanner_seen = &scanner;
        // finished is emitted by the ending thread itself, so the direct connection keeps that
        // thread from ending. In this gap the controller has already dropped its worker pointer
        // but still reports a running task.
        QObject::connect(
            &thread, &QThread::finished, &thread, [&] { gate.hold(); }, Qt::DirectConnection);
    });
    window.start_scan();
    QVERIFY(gate.wait_reached());
    QTRY_VERIFY_WITH_TIMEOUT(scan_of(window)->scan_runner().worker<ScannerWorker>() == nullptr, WAIT_MS);
    QVERIFY(scan_of(window)->scan_task_running());
    QVERIFY(test::child<QPushButton>(window, "stop_scan_button")->isEnabled());
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    test::child<QPushButton>(window, "stop_scan_button")->click();
    // A click on the enabled button finds no worker to stop, so it leaves no log line and no
    // request flag. The complete result of five records is kept further down.
    QVERIFY(log_lines(window).isEmpty());
    QVERIFY(!scan_of(window)->scan_cancel_requested());
    gate.release.release();
    QVERIFY(wait_for_scan_end(window));
    QVERIFY(scanner_seen.isNull()); // the worker was deleted
    QCOMPARE(scan_of(window)->records().size(), 5);
}

// The first scan is held before its work begins, so both further attempts surely fall into its
// run. The hook's counter tells whether a second worker was ever made.
void TestScanControl::second_scan_while_one_runs_starts_nothing() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({root_});
    Gate gate;
    int workers_created = 0;
    scan_of(window)->set_scan_worker_created_hook([&](ScannerWorker&, QThread& thread) {
        ++workers_created;
        QObject::connect(
            &thread, &QThread::started, &thread, [&] { gate.hold(); }, Qt::DirectConnection);
    });
    window.start_scan();
    QVERIFY(gate.wait_reached());
    QPointer<QThread> first = scan_of(window)->scan_runner().thread();
    test::child<QPlainTextEdit>(window, "log_output")->clear();
    // The direct call passes by the button and meets the check inside the window's start path; the
    // click on the next line covers the disabled button.
    window.start_scan();
    test::child<QPushButton>(window, "scan_button")->click();
    QCOMPARE(workers_created, 1);
    QCOMPARE(scan_of(window)->scan_runner().thread(), first);
    QVERIFY(log_lines(window).isEmpty());
    gate.release.release();
    QVERIFY(wait_for_scan_end(window));
    // Counted again after the end, since an attempt that was merely put off until the first scan
    // finished would show up only now.
    QCOMPARE(workers_created, 1);
}

void TestScanControl::close_while_scanning_waits_then_closes() {
    MainWindow window;
    test::settings_page(window)->add_folder_paths({root_});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Gate gate;
    scan_of(window)->set_scan_worker_created_hook([&](ScannerWorker& scanner, QThread&) {
        QObject::connect(
            &scanner, &ScannerWorker::progress, &scanner,
            [&](int current, int) {
                if (current == 2)
                    gate.hold();
            },
            Qt::DirectConnection);
    });
    window.start_scan();
    QVERIFY(gate.wait_reached());
    // Emptied while the scan is held, so that a settings key found afterwards can only have been
    // written by the closing that follows.
    QSettings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME)).clear();

    // close() returns false when the window ignores the close event. The refused attempt must
    // request a cancel, keep the window visible and save nothing yet.
    QVERIFY(!window.close()); // refused for now
    QVERIFY(window.isVisible());
    QVERIFY(scan_of(window)->scan_cancel_requested());
    QVERIFY(log_lines(window).contains(QStringLiteral("Scan-Abbruch angefordert.")));
    QVERIFY(!QSettings(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME))
                 .contains(QStringLiteral("ui/settings_version")));

    gate.release.release();
    // There is no second close() call: the window has to close by itself once the scan has ended.
    // The object still lives on the stack, so its state can be read after it is hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), WAIT_MS);
    QVERIFY(!window.has_running_threads());
    QVERIFY(!scan_of(window)->scan_task_running());
    QCOMPARE(scan_of(window)->records().size(), 2); // the cancelled scan's records reached the window first
    // Closing saved the settings.
    QSettings store(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME));
    QCOMPARE(store.value(QStringLiteral("ui/scan_folders")).toStringList(), QStringList{root_});
}

// Here no event loop helps with the ending: the destructor alone has to stop the worker and wait
// for its thread. The window is held by a unique_ptr so that the test can choose the moment of its
// destruction.
void TestScanControl::destroying_the_window_during_a_scan_stops_it() {
    auto window = std::make_unique<MainWindow>();
    test::settings_page(*window)->add_folder_paths({root_});
    Gate gate;
    QPointer<ScannerWorker> scanner_seen;
    QPointer<QThread> thread_seen;
    scan_of(*window)->set_scan_worker_created_hook([&](ScannerWorker& scanner, QThread& thread) {
        scanner_seen = &scanner;
        thread_seen = &thread;
        QObject::connect(
            &scanner, &ScannerWorker::progress, &scanner,
            [&](int current, int) {
                if (current == 2)
                    gate.hold();
            },
            Qt::DirectConnection);
    });
    window->start_scan();
    QVERIFY(gate.wait_reached());
    // Must come before reset(). If the destructor waits for a thread still blocked in the gate,
    // this line would never be reached and both threads would hang.
    gate.release.release();
    window.reset();
    // Checked right after reset(), with no event loop run in between. Both objects must therefore
    // be gone when the destructor returns, not at some later deferred deletion.
    QVERIFY(thread_seen.isNull());
    QVERIFY(scanner_seen.isNull());
}

LICHTSIEB_WINDOW_TEST_MAIN(TestScanControl)
#include "tst_scan_control.moc"
