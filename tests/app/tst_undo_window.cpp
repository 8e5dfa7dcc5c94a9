// Taking back a run from the window: the dialog of the working folder's protocols, its question,
// the run on its thread and what the window says afterwards.

#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/scan_controller.h"
#include "app/undo_controller.h"
#include "app/undo_dialog.h"
#include "catalogue/paths.h"
#include "disposal/delete_worker.h"
#include "disposal/undo_texts.h"
#include "support_window_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace lichtsieb;

namespace {

using test::boxes_titled;
using test::log_lines;
using test::wait_for;

// Waits for two conditions in the same check: the window reports itself idle and none of its
// threads is running. The tests call this after a scan, a rendering, a file operation or an undo,
// before they look at files or log lines, so that what they read is final.
bool wait_until_idle(MainWindow& window) {
    return wait_for([&] { return window.is_idle() && !window.has_running_threads(); });
}

// Saves a 40 x 30 image in one colour with a single differing pixel at (3, 4). Two different
// colours give two different pictures; where a test needs an exact duplicate it copies the saved
// file instead of calling this twice.
bool save_png(const QString& path, QRgb colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixel(3, 4, qRgb(1, 2, 3));
    return image.save(path, "PNG");
}

// A protocol of a run written by hand: one row per (mode, status, source, target, size).
void write_protocol(const QString& path, const QString& time, const QList<QStringList>& rows) {
    // Eight columns. A row's five fields follow the time, then come the partition ROOT and an
    // empty message. The fields are joined without quoting, so a name passed in here must not
    // contain a semicolon, or the columns after it would shift.
    QByteArray text = "timestamp;mode;status;source_path;target_path;size_bytes;partition;message\r\n";
    for (const QStringList& row : rows)
        text += (time + u';' + row.join(u';') + u";ROOT;\r\n"_qs).toUtf8();
    QFile file(path);
    // A failed check in this helper records the failure and returns from the helper alone; the
    // calling test carries on until it next checks something itself.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

// Clicks the window's undo button, finds the dialog among the window's children and waits until
// its protocols are counted. Returns null if no dialog appeared or the counts did not arrive in
// time, so a caller has to check the result before using it. The dialog belongs to the window; the
// caller must not delete it.
UndoDialog* open_dialog(MainWindow& window) {
    test::child<QPushButton>(window, "undo_run_button")->click();
    UndoDialog* dialog = window.findChild<UndoDialog*>(QStringLiteral("undo_dialog"));
    if (dialog && !wait_for([&] { return dialog->counts_ready(); }))
        return nullptr;
    return dialog;
}

} // namespace

// Each test builds its own MainWindow inside a fresh sandbox, works it through its named buttons
// and then compares files on disk, log lines and the message boxes caught on the way. Qt Test
// calls init() before and cleanup() after each test function, and again for each row of a _data
// table, so no files or settings of the sandbox carry over from one row to the next.
class TestUndoWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void quarantine_run_and_its_undo_data();
    void quarantine_run_and_its_undo();
    void list_order_and_counts();
    void idle_bar_and_long_paths();
    void only_the_set_quarantine_gives_back();
    void held_undo_data();
    void held_undo();

private:
    // Replaced in init() and destroyed in cleanup(); the folder behind root_ belongs to it.
    std::unique_ptr<test::WindowSandbox> sandbox_;
    // Path of the current sandbox, set in init(). It names the right folder only until cleanup()
    // runs. The tests use its subfolder cwd as the working folder in which the dialog looks for
    // protocols.
    QString root_;
};

// A failed check here makes Qt Test skip the test function, so no test runs with an invalid
// sandbox or an empty root_.
void TestUndoWindow::init() {
    sandbox_ = std::make_unique<test::WindowSandbox>();
    QVERIFY(sandbox_->valid());
    root_ = sandbox_->root();
}

// The windows are locals of the test functions, so they are already destroyed when the sandbox
// goes.
void TestUndoWindow::cleanup() {
    sandbox_.reset();
}

// The rows differ in the answer to the undo question alone. Both go through the same scan and the
// same move into the quarantine first.
void TestUndoWindow::quarantine_run_and_its_undo_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Yes: the files go back") << true;
    QTest::newRow("No: everything stays") << false;
}

// A real scan, the preselected copy into the quarantine, and the run taken back from the dialog.
void TestUndoWindow::quarantine_run_and_its_undo() {
    QFETCH(bool, confirm);
    MainWindow window;
    test::MessageBoxCatcher boxes;
    // The undo question is left out on purpose: its title joins the list further down, and just
    // for the row that confirms. Until then Yes is given to the file operation alone.
    boxes.yes_titles = {u"Dateien verarbeiten"_qs};
    const QString photos = root_ + u"/Fotos"_qs;
    const QString quarantine = root_ + u"/Quarantäne"_qs;
    QVERIFY(QDir().mkpath(photos + u"/Urlaub"_qs));
    QVERIFY(QDir().mkpath(quarantine));
    QVERIFY(save_png(photos + u"/a.png"_qs, qRgb(200, 30, 30)));
    // A byte copy makes the exact pair. Its name holds a semicolon, the separator of the protocol
    // columns, so if this is the copy that gets moved, the name has to survive being written to
    // the protocol and read back.
    QVERIFY(QFile::copy(photos + u"/a.png"_qs, photos + u"/Urlaub/a; Kopie.png"_qs));
    // A picture with other contents and no partner. It must stay unticked, which is why exactly
    // one path is expected after the scan.
    QVERIFY(save_png(photos + u"/c.png"_qs, qRgb(30, 30, 200)));
    test::change_preparation(window, [&](PreparationState& prep) {
        prep.delete_action_mode = TargetMode::quarantine;
        prep.quarantine_root = quarantine;
    });
    test::settings_page(window)->add_folder_paths({photos});
    window.start_scan();
    QVERIFY(wait_until_idle(window));
    // The ticks are read from the results page, so the groups are rendered first, and the window
    // has to come to rest again before they are asked for.
    test::analysis_page(window).render_current_groups();
    QVERIFY(wait_until_idle(window));
    const QStringList ticked = test::analysis_page(window).get_checked_paths();
    QCOMPARE(ticked.size(), 1);
    // Read before the move, to be compared byte for byte after the undo. If the file can't be
    // opened this is an empty array, which a restored PNG can't equal.
    const QByteArray content = [&] {
        QFile file(ticked.first());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    test::child<QPushButton>(window, "delete_selected_button")->click();
    QVERIFY(wait_until_idle(window));
    QVERIFY(!QFileInfo::exists(ticked.first()));
    // The quarantine mirrors the full old path below ROOT: /x/Fotos/a.png ends up as
    // <quarantine>/ROOT/x/Fotos/a.png. The parts are joined without a separator, so this relies on
    // the ticked path starting with a slash.
    const QString moved = quarantine + u"/ROOT"_qs + ticked.first();
    QVERIFY(QFileInfo::exists(moved));

    UndoDialog* dialog = open_dialog(window);
    QVERIFY(dialog);
    QCOMPARE(dialog->choices().size(), 1);
    const UndoChoice choice = dialog->choices().first();
    QCOMPARE(choice.kind, u"Quarantäne"_qs);
    QCOMPARE(choice.files, 1);
    QCOMPARE(choice.restorable, 1);
    QVERIFY(QFileInfo(choice.path).fileName().startsWith(u"quarantine_protocol_"_qs));
    // The dialog's data and its visible list are checked separately. Column 0 shows the kind and
    // column 3 the number of files that can still go back.
    const auto* list = test::child<QTreeWidget>(*dialog, "undo_protocol_list");
    QCOMPARE(list->topLevelItem(0)->text(0), u"Quarantäne"_qs);
    QCOMPARE(list->topLevelItem(0)->text(3), u"1"_qs);

    if (confirm)
        boxes.yes_titles << u"Vorgang rückgängig machen"_qs;
    test::child<QPushButton>(*dialog, "undo_start_button")->click();
    QVERIFY(wait_until_idle(window));
    // The question has to appear once in either row, since it is asked before the answer is known.
    // Its text must open with the count of one file and name the protocol.
    const QStringList questions = boxes_titled(boxes, u"Vorgang rückgängig machen"_qs);
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.first().startsWith(undo_question_text(1)), qPrintable(questions.first()));
    QVERIFY(questions.first().contains(choice.path));

    // Looked up before the branch because both outcomes depend on it: a refused undo must leave no
    // protocol of its own, a completed one exactly one.
    const QStringList undo_protocols =
        QDir(root_ + u"/cwd"_qs).entryList({u"undo_protocol_*.csv"_qs}, QDir::Files);
    // After a No the move stands: the file is still in the quarantine, its old place is empty, and
    // there is neither a line about stale results nor a closing report.
    if (!confirm) {
        QVERIFY(QFileInfo::exists(moved));
        QVERIFY(!QFileInfo::exists(ticked.first()));
        QVERIFY(undo_protocols.isEmpty());
        QVERIFY(!log_lines(window).contains(undo_stale_results_line()));
        QVERIFY(boxes_titled(boxes, u"Rückgängigmachen"_qs).isEmpty());
        return;
    }
    QVERIFY(!QFileInfo::exists(moved));
    QFile back(ticked.first());
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), content);
    QCOMPARE(undo_protocols.size(), 1);
    // The emptied mirror folders are pruned up to the quarantine folder, which stays.
    QVERIFY(!QFileInfo::exists(quarantine + u"/ROOT"_qs));
    QVERIFY(QFileInfo(quarantine).isDir());
    const QStringList lines = log_lines(window);
    QVERIFY(lines.contains(undo_stale_results_line()));
    QVERIFY(lines.contains(
        u"Rückgängigmachen abgeschlossen: 1 Datei(en) zurückgelegt, 0 schon zurück, 0 ohne Aufgabe, 0 fehlen, "
        "0 Konflikt(e), 0 Fehler."_qs));
    // The report offers a new scan; its default No leaves the stale results as they are.
    const QStringList reports = boxes_titled(boxes, u"Rückgängigmachen"_qs);
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports.first().contains(u"Zurückgelegte Dateien: 1"_qs));
    QVERIFY(reports.first().endsWith(u"Jetzt neu scannen?"_qs));
    // Counted anew: nothing of that run is left to put back.
    QVERIFY(wait_for([&] { return dialog->counts_ready(); }));
    // Still a single entry: the protocol just written by the undo is not offered as a run, and the
    // old run stays listed with nothing left to restore.
    QCOMPARE(dialog->choices().size(), 1);
    QCOMPARE(dialog->choices().first().restorable, 0);
}

// Newest first by the time of their rows, runs only, and the count of what can still go back.
void TestUndoWindow::list_order_and_counts() {
    const QString cwd = root_ + u"/cwd"_qs;
    const QString tree = root_ + u"/Q/ROOT"_qs;
    const QString photos = root_ + u"/Fotos"_qs;
    QVERIFY(QDir().mkpath(tree + photos));
    QVERIFY(QDir().mkpath(photos));
    const auto make = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // Two of three quarantined files are still in the tree; one of their places is taken again.
    QVERIFY(make(tree + photos + u"/eins.jpg"_qs, "1111"));
    QVERIFY(make(tree + photos + u"/zwei.jpg"_qs, "2222"));
    // Occupies the old place of zwei.jpg with other contents of the same length, four bytes, so
    // the size alone would not show that it is a different file.
    QVERIFY(make(photos + u"/zwei.jpg"_qs, "neu!"));
    // Builds one row with both paths derived from the file name. The size is fixed at 4, which
    // matches the four bytes written for eins.jpg and zwei.jpg above.
    const auto row = [&](const QString& mode, const QString& status, const QString& name) {
        return QStringList{mode, status, photos + u'/' + name, tree + photos + u'/' + name, u"4"_qs};
    };
    // Gives 3 files and 1 restorable. Three rows have the status moved; the missing one does not
    // count. Of the three, eins.jpg can go back, the place of zwei.jpg is taken, and drei.jpg is
    // not in the tree.
    write_protocol(cwd + u"/quarantine_protocol_20260101_100000.csv"_qs, u"2026-01-01 10:00:00"_qs,
                   {row(u"quarantine"_qs, u"moved"_qs, u"eins.jpg"_qs),
                    row(u"quarantine"_qs, u"moved"_qs, u"zwei.jpg"_qs),
                    row(u"quarantine"_qs, u"moved"_qs, u"drei.jpg"_qs),
                    row(u"quarantine"_qs, u"missing"_qs, u"vier.jpg"_qs)});
    // fünf.jpg was never created at its target, so this run counts 1 file and 0 restorable.
    write_protocol(cwd + u"/keep_move_protocol_20260301_090000.csv"_qs, u"2026-03-01 09:00:00"_qs,
                   {row(u"keep_move"_qs, u"moved_keep"_qs, u"fünf.jpg"_qs)});
    // Named older than it is: the time of its rows counts.
    write_protocol(cwd + u"/delete_protocol_20250101_000000.csv"_qs, u"2026-02-01 08:00:00"_qs,
                   {row(u"quarantine"_qs, u"moved"_qs, u"eins.jpg"_qs)});
    // Carries the latest time of all and would head the list if protocols of an undo were offered.
    // It has to be absent from the result.
    write_protocol(cwd + u"/undo_protocol_20260401_000000.csv"_qs, u"2026-04-01 00:00:00"_qs,
                   {row(u"undo"_qs, u"restored"_qs, u"eins.jpg"_qs)});
    // A CSV file in the same folder with none of the protocol columns; the dialog has to pass over
    // it without a message.
    QVERIFY(make(cwd + u"/notizen.csv"_qs, "a;b\r\n1;2\r\n"));

    MainWindow window;
    test::MessageBoxCatcher boxes;
    test::change_preparation(window, [&](PreparationState& prep) { prep.quarantine_root = root_ + u"/Q"_qs; });
    UndoDialog* dialog = open_dialog(window);
    QVERIFY(dialog);
    QStringList seen;
    for (const UndoChoice& choice : dialog->choices())
        seen << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(QFileInfo(choice.path).fileName(), choice.kind, choice.time)
                    .arg(choice.files)
                    .arg(choice.restorable);
    // The second entry is named delete_protocol but shown as Quarantäne, because its row has the
    // mode quarantine. eins.jpg appears in two protocols and counts as restorable in both, since
    // each run is counted by itself.
    QCOMPARE(seen, QStringList({u"keep_move_protocol_20260301_090000.csv|Behaltene verschoben|2026-03-01 09:00:00|1|0"_qs,
                                u"delete_protocol_20250101_000000.csv|Quarantäne|2026-02-01 08:00:00|1|1"_qs,
                                u"quarantine_protocol_20260101_100000.csv|Quarantäne|2026-01-01 10:00:00|3|1"_qs}));
    const auto* list = test::child<QTreeWidget>(*dialog, "undo_protocol_list");
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(2)->text(2), u"3"_qs);
    QCOMPARE(list->topLevelItem(2)->text(3), u"1"_qs);
    // Counting changed nothing.
    QVERIFY(QFileInfo::exists(tree + photos + u"/eins.jpg"_qs));
    QVERIFY(!QFileInfo::exists(photos + u"/eins.jpg"_qs));
    // The one match is the undo protocol written by hand above, so opening the dialog has not
    // written another.
    QVERIFY(QDir(cwd).entryList({u"undo_protocol_*.csv"_qs}, QDir::Files).size() == 1);
    QVERIFY(boxes.seen.isEmpty());
}

namespace {

// `count` quarantined files of four bytes below root_/Q and the protocol of their run in the
// working folder; the window's quarantine folder is root_/Q. Returns the files' old places.
QStringList quarantined_by_hand(MainWindow& window, const QString& root, const QString& protocol, int count) {
    const QString photos = root + u"/Fotos"_qs;
    const QString tree = root + u"/Q/ROOT"_qs + photos;
    // The results of both mkpath calls are not checked here. A missing tree shows up in the loop,
    // where the file can't be opened and an empty list is returned.
    QDir().mkpath(tree);
    QDir().mkpath(photos);
    QStringList places;
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i) {
        // Three digits with leading zeros, so the names sort in the same order as the rows:
        // f000.jpg, f001.jpg and so on to f019.jpg for twenty files.
        const QString name = QStringLiteral("f%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        QFile file(tree + u'/' + name);
        // An empty list stands for failure. The callers compare the size with the count they asked
        // for, which catches it.
        if (!file.open(QIODevice::WriteOnly) || file.write("ffff") != 4)
            return {};
        places << photos + u'/' + name;
        rows << QStringList{u"quarantine"_qs, u"moved"_qs, places.last(), tree + u'/' + name, u"4"_qs};
    }
    write_protocol(protocol, u"2026-01-01 10:00:00"_qs, rows);
    // This overwrites the window's quarantine folder. A test that wants another folder has to set
    // it after calling this helper.
    test::change_preparation(window, [&](PreparationState& prep) { prep.quarantine_root = root + u"/Q"_qs; });
    return places;
}

// Counts the paths that exist at this moment. On a list of old places that is the number of files
// an undo has put back.
int count_existing(const QStringList& paths) {
    return int(std::count_if(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo::exists(p); }));
}

} // namespace

// Nothing runs: the bar shows no percentage. A long protocol path is shortened in its middle,
// where folders tell least apart, and shown whole in its tool tip.
void TestUndoWindow::idle_bar_and_long_paths() {
    QString folder = root_;
    for (int i = 0; i < 8; ++i)
        folder += u"/ein recht langer Ordnername der Ablage "_qs + QString::number(i);
    // The folders must exist before the protocol is written, because opening a file for writing
    // does not create them. They lie outside the working folder, so the dialog has to be given
    // this protocol by add_protocol().
    QVERIFY(QDir().mkpath(folder));
    const QString protocol = folder + u"/quarantine_protocol_20260101_100000.csv"_qs;
    MainWindow window;
    test::MessageBoxCatcher boxes;
    QCOMPARE(quarantined_by_hand(window, root_, protocol, 1).size(), 1);
    UndoDialog* dialog = open_dialog(window);
    QVERIFY(dialog);
    const auto* bar = test::child<QProgressBar>(*dialog, "undo_progress_bar");
    // Checked twice: here after the dialog has opened, and at the end after a count has run, so
    // that a finished count does not leave a percentage behind either.
    QVERIFY2(!bar->isTextVisible(), qPrintable(bar->text()));
    QVERIFY(dialog->add_protocol(protocol));
    QVERIFY(wait_for([&] { return dialog->counts_ready(); }));
    const auto* list = test::child<QTreeWidget>(*dialog, "undo_protocol_list");
    QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
    // Column 4 holds the path. The tool tip has the separators of the platform, hence the
    // conversion before comparing.
    QCOMPARE(list->topLevelItem(0)->toolTip(4), QDir::toNativeSeparators(protocol));
    QCOMPARE(list->topLevelItem(0)->text(3), u"1"_qs);
    QVERIFY2(!bar->isTextVisible(), qPrintable(bar->text()));
}

// The window passes its own quarantine folder: a run's files in another one (the folder was
// changed since) are not counted as restorable and stay where they are, with the reason logged.
void TestUndoWindow::only_the_set_quarantine_gives_back() {
    MainWindow window;
    test::MessageBoxCatcher boxes;
    // The question would be answered with Yes, so a file that stays put was held back by the
    // folder rule and not by a declined question.
    boxes.yes_titles = {u"Vorgang rückgängig machen"_qs};
    const QStringList places =
        quarantined_by_hand(window, root_, root_ + u"/cwd/quarantine_protocol_20260101_100000.csv"_qs, 1);
    QCOMPARE(places.size(), 1);
    QVERIFY(QDir().mkpath(root_ + u"/Anders"_qs));
    // Set after the helper, which had pointed the window at Q. The run's file remains in Q while
    // the window now names an empty folder beside it.
    test::change_preparation(window, [&](PreparationState& prep) { prep.quarantine_root = root_ + u"/Anders"_qs; });
    UndoDialog* dialog = open_dialog(window);
    QVERIFY(dialog);
    QCOMPARE(dialog->choices().size(), 1);
    QCOMPARE(dialog->choices().first().restorable, 0);
    test::child<QPushButton>(*dialog, "undo_start_button")->click();
    QVERIFY(wait_until_idle(window));
    QCOMPARE(count_existing(places), 0);
    QVERIFY(QFileInfo::exists(root_ + u"/Q/ROOT"_qs + places.first()));
    const QStringList lines = log_lines(window);
    // One line has to carry both the refusal and its reason; two separate lines would not satisfy
    // this.
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(u"Nicht zurückgelegt: "_qs) && line.contains(u"nicht im eingestellten Quarantäneordner"_qs);
    }));
}

// Both rows hold the undo at the same point and expect the same five files back; they differ in
// how the cancel is requested.
void TestUndoWindow::held_undo_data() {
    QTest::addColumn<bool>("close_window");
    QTest::newRow("cancel from the dialog") << false;
    QTest::newRow("closing the window") << true;
}

// An undo held on its thread after its fifth row: no second undo can start meanwhile, neither
// from the window nor from the dialog. A cancel from the dialog, or closing the window (which
// waits for the undo and cancels it), ends it after that row; the rest stays in the quarantine.
void TestUndoWindow::held_undo() {
    QFETCH(bool, close_window);
    auto window = std::make_unique<MainWindow>();
    // Shown because the closing row checks visibility: first that the window stays open, later
    // that it disappears.
    window->show();
    test::MessageBoxCatcher boxes;
    boxes.yes_titles = {u"Vorgang rückgängig machen"_qs};
    const QString protocol = root_ + u"/cwd/quarantine_protocol_20260101_100000.csv"_qs;
    const QStringList places = quarantined_by_hand(*window, root_, protocol, 20);
    QCOMPARE(places.size(), 20);
    auto* controller = window->findChild<UndoController*>(QStringLiteral("undo_controller"));
    QVERIFY(controller);
    // Declared after the window and so destroyed before it. The hook set below keeps a reference
    // to this gate, which is why the test clears the hook at its end.
    test::Gate gate;
    // The direct connection runs the lambda on the thread that emits the signal, the worker's own,
    // so hold() stops the undo while the window stays responsive. A queued call would let the
    // worker run on past the row.
    controller->set_worker_created_hook([&gate](UndoWorker& worker, QThread&) {
        QObject::connect(
            &worker, &UndoWorker::step_done, &worker,
            [&gate](const UndoStep& step) {
                // Rows count from 1 and the signal comes once a row is done, so five files are
                // back at their places while the gate holds.
                if (step.row == 5)
                    gate.hold();
            },
            Qt::DirectConnection);
    });
    UndoDialog* dialog = open_dialog(*window);
    QVERIFY(dialog);
    test::child<QPushButton>(*dialog, "undo_start_button")->click();
    // Without this wait the checks below could run before the undo has reached its fifth row, or
    // after it has ended.
    QVERIFY(gate.wait_reached());

    QVERIFY(!test::child<QPushButton>(*window, "undo_run_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(*dialog, "undo_start_button")->isEnabled());
    QVERIFY(!test::child<QPushButton>(*dialog, "undo_close_button")->isEnabled());
    // Goes past the disabled buttons and asks the controller itself, which must also refuse while
    // an undo is running.
    QVERIFY(!controller->start(protocol, UndoTreeRoots{root_ + u"/Q"_qs, QString()}));
    QVERIFY(test::child<QProgressBar>(*dialog, "undo_progress_bar")->isTextVisible());
    if (close_window) {
        // close() returns false because the window puts off closing until the undo has ended. It
        // stays visible meanwhile and goes away by itself later.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
    } else {
        auto* stop = test::child<QPushButton>(*dialog, "undo_stop_button");
        QVERIFY(stop->isEnabled());
        stop->click();
        // One click is enough: the button goes dark as soon as the cancel is requested, though the
        // worker is still held.
        QVERIFY(!stop->isEnabled());
    }
    // Released only after the cancel has been requested in either row. The other way round the
    // worker could go on to row six and the counts below would vary.
    gate.release.release();
    if (close_window) {
        QVERIFY(wait_for([&] { return !window->isVisible(); }));
        QVERIFY(!window->has_running_threads());
        // Nothing waits for the user once the window is closing.
        QVERIFY(boxes_titled(boxes, u"Rückgängigmachen"_qs).isEmpty());
    } else {
        QVERIFY(wait_until_idle(*window));
        QVERIFY(log_lines(*window).contains(
            u"Rückgängigmachen abgebrochen: 5 Datei(en) zurückgelegt, 0 schon zurück, 0 ohne Aufgabe, 0 fehlen, "
            "0 Konflikt(e), 0 Fehler."_qs));
        const QStringList reports = boxes_titled(boxes, u"Rückgängigmachen"_qs);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().contains(u"Der Vorgang wurde vorzeitig abgebrochen."_qs), qPrintable(reports.first()));
        QVERIFY(wait_for([&] { return dialog->counts_ready(); }));
        // 20 quarantined files less the 5 put back leave 15, counted again after the cancelled
        // run.
        QCOMPARE(dialog->choices().first().restorable, 15);
    }
    QCOMPARE(count_existing(places), 5);
    controller->set_worker_created_hook({});
}

LICHTSIEB_WINDOW_TEST_MAIN(TestUndoWindow)
#include "tst_undo_window.moc"
