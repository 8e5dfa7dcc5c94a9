/*
 * Exercises the quarantine manager dialog on real files in a sandbox folder and checks what it
 * shows, asks, moves, deletes and logs. Tests of a portion share one path: files are laid out
 * under the quarantine root, the dialog scans them, a scripted set of prompts answers its boxes,
 * and the disk, the table and the recorded boxes are compared afterwards. Changes behind the
 * dialog's back are made from two hooks, one run while the question is open and one run while a
 * portion lets events through. The process's working folder is shared state, because the portions
 * write their protocols there, so it is set again before each test. The program's own boxes are
 * checked at the end through timers.
 */
#include "app/quarantine_manager_dialog.h"
#include "app/quarantine_prompts.h"
#include "disposal/delete_worker.h"
#include "platform/native_names.h"
#include "support/file_contents.h"
#include "support/protocol_rows.h"
#include "support/quarantine_sandbox.h"
#include "support/raw_files.h"
#include "support/recording_desktop_services.h"
#include "support/small_volume.h"
#include "support/user_folders.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace lichtsieb;
using lichtsieb::test::create_raw;
using lichtsieb::test::parse_protocol;
using lichtsieb::test::raw_exists;
using lichtsieb::test::read_file;
using lichtsieb::test::read_raw;
using lichtsieb::test::RecordingDesktopServices;
using lichtsieb::test::SmallVolume;
using lichtsieb::test::write_file;

namespace {

// Answers the dialog's boxes as a test script says and remembers each as "title|text".
class ScriptedPrompts final : public QuarantinePrompts {
public:
    // Questions and notices share this list in the order they appear, so after an accepted portion
    // the question comes first and the closing box is back().
    QStringList boxes;
    // Kept apart from `boxes`, so a test can tell that a number was asked for even when no box
    // followed.
    QList<IntegerRequest> requests;
    // The number answered to the integer input; absent: the preset. Cancels when `cancel_input`.
    std::optional<int> count;
    bool cancel_input = false;
    // False declines the question. The portion has been chosen and listed by then, which lets a
    // test inspect the question without losing files.
    bool answer_yes = true;
    // Runs when the question is asked, before it is answered: the moment between choosing a
    // portion and handling it.
    std::function<void()> on_question;

    void information(QWidget*, const QString& title, const QString& text) override {
        boxes.append(title + u'|' + text);
    }
    // The box is recorded before the hook runs, and the hook runs before the answer is returned,
    // whichever answer that is. Whatever the hook changes on disk therefore happens after the
    // portion was chosen and before its first file is handled.
    bool question(QWidget*, const QString& title, const QString& text) override {
        boxes.append(title + u'|' + text);
        if (on_question)
            on_question();
        return answer_yes;
    }
    // The request is stored before the cancel check, so a cancelled input still counts as asked.
    // `count` is returned as it stands, without being held to the request's minimum and maximum; a
    // test has to pick a number that fits its files.
    std::optional<int> get_integer(QWidget*, const IntegerRequest& request) override {
        requests.append(request);
        if (cancel_input)
            return std::nullopt;
        return count.value_or(request.value);
    }
};

// Looks at the dialog each time a portion lets events through: a posted event that posts itself
// again is delivered once per round of event processing.
class PortionProbe : public QObject {
public:
    // Posting the first event here starts the chain; nothing is looked at until the event loop
    // runs. Qt owns posted events and drops those still pending when their receiver is destroyed,
    // so the chain ends with the probe and `look` may refer to locals that outlive it.
    explicit PortionProbe(std::function<void()> look)
        : look_(std::move(look)) {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

protected:
    // The next event is posted from within the delivery of this one. Qt leaves events posted
    // during a round for the following round, so this does not spin inside a single processEvents
    // call.
    void customEvent(QEvent*) override {
        look_();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

private:
    std::function<void()> look_;
};

// A cell without an item gives an empty string, so the list has one entry per column and a gap
// shows up as a failed comparison instead of a null pointer access.
QStringList row_texts(const QTableWidget* table, int row) {
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts.append(table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

// Gives -1 both for no selection and for more than one selected row, so comparing with a row
// number also proves that the selection is single.
int selected_row(const QTableWidget* table) {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}

// Writes into `folder` until its volume takes no more.
void fill(const QString& folder) {
    // The loop ends only when the volume refuses more data, so `folder` has to lie on a small
    // volume. Each block is flushed, because QFile buffers writes and a full disk would otherwise
    // go unnoticed until later. Opening with Append lets a second call continue the same file. A
    // failed QVERIFY leaves this helper, not the test that called it.
    QFile filler(folder + u"/filler"_qs);
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Append));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

// "title|text" of a box up to the text's first line break.
QString first_line(const QString& box) {
    return box.section(u'\n', 0, 0);
}

// Links are listed as entries and not followed, so files outside `root` are not counted through
// them. QDir::System brings in broken links too. Empty folders add nothing, which means an empty
// result says that no files are left, not that no folders are. Hidden entries are left out, as
// QDir::Hidden is not asked for.
QStringList all_files(const QString& root) {
    QStringList files;
    QDir dir(root);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (info.isDir() && !info.isSymLink())
            files += all_files(info.filePath());
        else
            files.append(info.filePath());
    }
    return files;
}

} // namespace

// Each test gets fresh folders from the sandbox base: root() is the quarantine, partition() its
// folder for local files, home() the place files come from and return to, and path() anything
// beside them. The checks leave a test at the first failure, so steps that must happen regardless
// stand before the checks or in a scope guard.
class TestQuarantineManagerDialog : public QObject, private test::QuarantineSandbox {
    Q_OBJECT

private:
    QString protocols() const { return path(u"protocols"_qs); }
    // Looks only in the folder that init() makes the working folder. The protocols the
    // file-operation worker writes in the round trips lie elsewhere and do not count here.
    QStringList protocol_files() const {
        return QDir(protocols()).entryList({u"*_protocol_*.csv"_qs}, QDir::Files, QDir::Name);
    }
    // Numbers are padded to four digits so that text order equals creation order: IMG_0002 sorts
    // before IMG_0010. Tests rely on this when they take files[n] as the n-th file of a portion.
    // The content is the number itself, so file 7 has one byte and file 12 has two.
    QStringList make_files(const QString& folder, int count) {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            files.append(folder + u"/IMG_"_qs + QString::number(i).rightJustified(4, u'0') + u".jpg"_qs);
            write_file(files.back(), QByteArray::number(i));
        }
        return files;
    }

    // The dialog works with the caller's object, so a test may still change the answers or the
    // hook after this call. `prompts` must outlive the dialog; declaring it first, as the tests
    // do, gives that order of destruction.
    std::unique_ptr<QuarantineManagerDialog> open(ScriptedPrompts& prompts) {
        auto dialog = std::make_unique<QuarantineManagerDialog>(root());
        dialog->set_prompts(&prompts);
        return dialog;
    }

private slots:
    // Qt Test calls this before each test and again before each data row, so rows of one test do
    // not see each other's files. The root is created empty after clearing, which is the starting
    // point the "empty" row below uses as it is.
    void init() {
        QVERIFY(valid());
        clear();
        QDir().mkpath(root());
        // The protocols of the portions go into the working folder.
        QVERIFY(QDir().mkpath(protocols()));
        QVERIFY(QDir::setCurrent(protocols()));
    }

    // The order of partitions ignores case: c, D, ROOT, where a plain comparison of characters
    // would put c last. The file lying directly in the root belongs to no partition, so five files
    // on disk are reported as 4 in 3 partitions. Partition c counts 2 because its subfolder x is
    // included. The root is passed with a trailing "/." and must come back without it.
    void layout_and_partition_order() {
        write_file(root() + u"/ROOT/a.jpg"_qs, "1");
        write_file(root() + u"/D/b.jpg"_qs, "22");
        write_file(root() + u"/c/x/y.jpg"_qs, "333");
        write_file(root() + u"/c/z.jpg"_qs, "4444");
        write_file(root() + u"/lying-in-root.jpg"_qs, "x");
        QuarantineManagerDialog dialog(root() + u"/."_qs);
        QCOMPARE(dialog.windowTitle(), u"Quarantäne-Manager"_qs);
        QCOMPARE(dialog.size(), QSize(920, 620));
        QCOMPARE(dialog.quarantine_root(), root());
        QCOMPARE(dialog.info_label()->text(), u"Quarantäneordner: "_qs + root());
        QVERIFY(dialog.info_label()->wordWrap());
        QCOMPARE(dialog.refresh_button()->text(), u"Aktualisieren"_qs);
        QCOMPARE(dialog.open_partition_button()->text(), u"Partition öffnen"_qs);
        QCOMPARE(dialog.restore_button()->text(), u"Portion wiederherstellen"_qs);
        QCOMPARE(dialog.delete_button()->text(), u"Portion endgültig löschen"_qs);
        QCOMPARE(dialog.close_button()->text(), u"Schließen"_qs);

        const QTableWidget* table = dialog.summary_table();
        QCOMPARE(table->columnCount(), 4);
        QStringList headers;
        for (int column = 0; column < 4; ++column)
            headers.append(table->horizontalHeaderItem(column)->text());
        QCOMPARE(headers, (QStringList{u"Partition"_qs, u"Dateien"_qs, u"Größe (GB)"_qs, u"Ordner"_qs}));
        for (int column = 0; column < 3; ++column)
            QCOMPARE(table->horizontalHeader()->sectionResizeMode(column), QHeaderView::ResizeToContents);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(table->verticalHeader()->isHidden());

        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(row_texts(table, 0), (QStringList{u"c"_qs, u"2"_qs, u"0.00"_qs, root() + u"/c"_qs}));
        QCOMPARE(row_texts(table, 1), (QStringList{u"D"_qs, u"1"_qs, u"0.00"_qs, root() + u"/D"_qs}));
        QCOMPARE(row_texts(table, 2), (QStringList{u"ROOT"_qs, u"1"_qs, u"0.00"_qs, root() + u"/ROOT"_qs}));
        // The dialog starts with its first row selected. Many tests below depend on this and call
        // an action without selecting anything.
        QCOMPARE(selected_row(table), 0);
        QCOMPARE(dialog.status_label()->text(),
                 u"Quarantäne enthält 4 Datei(en) in 3 Partition(en), Gesamtgröße 0.00 GB"_qs);
        for (QPushButton* button : {dialog.refresh_button(), dialog.open_partition_button(),
                                    dialog.restore_button(), dialog.delete_button(), dialog.close_button()})
            QVERIFY(button->isEnabled());

        // Without a selection only refreshing and closing remain.
        dialog.summary_table()->clearSelection();
        QVERIFY(!dialog.get_selected_partition_info());
        QVERIFY(!dialog.open_partition_button()->isEnabled());
        QVERIFY(!dialog.restore_button()->isEnabled());
        QVERIFY(!dialog.delete_button()->isEnabled());
        QVERIFY(dialog.refresh_button()->isEnabled());
        ScriptedPrompts prompts;
        dialog.set_prompts(&prompts);
        // Calling the method directly goes past the disabled button, so this checks that the
        // action itself notices the missing selection and says so.
        dialog.delete_batch();
        QCOMPARE(prompts.boxes, QStringList{u"Keine Partition gewählt|Bitte zuerst eine Partition in der "
                                            u"Quarantäne auswählen."_qs});
    }

    void no_quarantine_to_show_data() {
        QTest::addColumn<QString>("arrange");
        QTest::newRow("missing") << u"remove"_qs;
        QTest::newRow("empty") << u"none"_qs;
        QTest::newRow("a file, not a folder") << u"file"_qs;
    }

    void no_quarantine_to_show() {
        QFETCH(QString, arrange);
        // The folder is removed for the "file" row as well, since a file cannot be created at a
        // path where a folder stands.
        if (arrange != u"none")
            QVERIFY(QDir(root()).removeRecursively());
        if (arrange == u"file")
            write_file(root(), "x");
        QuarantineManagerDialog dialog(root());
        QCOMPARE(dialog.summary_table()->rowCount(), 0);
        QCOMPARE(dialog.status_label()->text(),
                 u"Quarantäne enthält 0 Datei(en) in 0 Partition(en), Gesamtgröße 0.00 GB"_qs);
        QVERIFY(!dialog.delete_button()->isEnabled());
        QVERIFY(!dialog.restore_button()->isEnabled());
        QVERIFY(!dialog.open_partition_button()->isEnabled());
        QVERIFY(dialog.close_button()->isEnabled());
    }

    // The preset is the number of files, but at most 500: 501 files give 500, 40 give 40 and 1
    // gives 1. The maximum stays the full count, so with 501 files the user can still raise the
    // number to 501.
    void portion_preset_and_bounds_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("preset");
        QTest::newRow("delete, more than 500") << u"delete"_qs << 501 << 500;
        QTest::newRow("delete, 40") << u"delete"_qs << 40 << 40;
        QTest::newRow("restore, 1") << u"restore"_qs << 1 << 1;
    }

    void portion_preset_and_bounds() {
        QFETCH(QString, action);
        QFETCH(int, files);
        QFETCH(int, preset);
        make_files(root() + u"/D/Fotos"_qs, files);
        ScriptedPrompts prompts;
        // `count` stays unset, so the input is answered with its preset, and the question is then
        // declined. That makes the number in the question equal to the preset.
        prompts.answer_yes = false;
        auto dialog = open(prompts);
        dialog->summary_table()->selectRow(0);
        action == u"delete" ? dialog->delete_batch() : dialog->restore_batch();
        QCOMPARE(prompts.requests.size(), 1);
        const IntegerRequest& request = prompts.requests.front();
        QCOMPARE(request.title,
                 action == u"delete" ? u"Portion endgültig löschen"_qs : u"Portion wiederherstellen"_qs);
        QCOMPARE(request.label, u"Wie viele Dateien aus Partition D sollen verarbeitet werden?"_qs);
        QCOMPARE(request.value, preset);
        QCOMPARE(request.minimum, 1);
        QCOMPARE(request.maximum, files);
        QCOMPARE(request.step, 1);
        const QString question =
            action == u"delete" ? u"Endgültig löschen|Sollen %1 Datei(en) aus der Quarantäne-Partition D "
                                  u"endgültig gelöscht werden?"_qs
                                : u"Wiederherstellen|Sollen %1 Datei(en) aus der Quarantäne-Partition D "
                                  u"wiederhergestellt werden?"_qs;
        // A declined question is the last box: no closing message follows it.
        QCOMPARE(prompts.boxes.size(), 1);
        // The text before the first blank line is the question itself; the list of files comes
        // after it and is checked in a test of its own.
        QCOMPARE(prompts.boxes.front().section(u"\n\n"_qs, 0, 0), question.arg(preset));
        // Declined: nothing touched.
        QCOMPARE(all_files(root()).size(), files);
    }

    void cancelled_input_touches_nothing() {
        make_files(root() + u"/D"_qs, 3);
        ScriptedPrompts prompts;
        prompts.cancel_input = true;
        auto dialog = open(prompts);
        dialog->delete_batch();
        dialog->restore_batch();
        // Two requests, one for each action, and no boxes: cancelling the number ends the action
        // before the question is asked.
        QCOMPARE(prompts.requests.size(), 2);
        QVERIFY(prompts.boxes.isEmpty());
        QCOMPARE(all_files(root()).size(), 3);
    }

    // The first N in case-insensitive order of the full paths, whatever the order on disk; the byte
    // sum is reported in gigabytes.
    void portion_is_the_first_files_in_path_order() {
        // Compared without case, the seven files run a.jpg, A/big.jpg, A/Y.jpg, b.jpg, B/z.jpg,
        // C.jpg, Ä.jpg. The dot sorts before the slash, which puts a.jpg ahead of the folder A and
        // b.jpg ahead of B. A portion of 4 therefore ends with b.jpg and leaves the last three.
        const QString d = root() + u"/D"_qs;
        const QStringList names = {u"b.jpg"_qs, u"C.jpg"_qs,   u"B/z.jpg"_qs,
                                   u"a.jpg"_qs, u"A/Y.jpg"_qs, u"Ä.jpg"_qs};
        for (const QString& name : names)
            write_file(d + u'/' + name, "x");
        // QFile does not create folders; A is there already because of A/Y.jpg. The size is 1.5
        // times 1024³ bytes, so a gigabyte is counted here as 1024³ bytes.
        QFile big(d + u"/A/big.jpg"_qs);
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(1610612736)); // sparse: 1.50 GB without the disk space
        big.close();

        ScriptedPrompts prompts;
        prompts.count = 4;
        auto dialog = open(prompts);
        // Columns 1 and 2 are the number of files and the size. The few bytes of the small files
        // vanish in the rounding to two decimals.
        QCOMPARE(row_texts(dialog->summary_table(), 0).mid(1, 2), (QStringList{u"7"_qs, u"1.50"_qs}));
        dialog->delete_batch();
        QStringList left = all_files(d);
        left.sort();
        QCOMPARE(left, (QStringList{d + u"/B/z.jpg"_qs, d + u"/C.jpg"_qs, d + u"/Ä.jpg"_qs}));
        QCOMPARE(
            first_line(prompts.boxes.back()),
            u"Löschvorgang abgeschlossen|4 Datei(en) endgültig gelöscht, 0 Fehler, 1.50 GB verarbeitet."_qs);
        QCOMPARE(row_texts(dialog->summary_table(), 0).mid(1, 2), (QStringList{u"3"_qs, u"0.00"_qs}));
    }

    void question_lists_the_first_files_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("count");
        // The counts lie below, at and above the limit of 10 names. Exactly 10 is the edge: all
        // names are listed and no line about further files may follow.
        for (const char* action : {"delete", "restore"}) {
            QTest::addRow("%s, 3 files", action) << QString::fromLatin1(action) << 3;
            QTest::addRow("%s, 10 files", action) << QString::fromLatin1(action) << 10;
            QTest::addRow("%s, 12 files", action) << QString::fromLatin1(action) << 12;
        }
    }

    // The question names the files it is about: the first 10 of the portion, then how many more.
    void question_lists_the_first_files() {
        QFETCH(QString, action);
        QFETCH(int, count);
        const QStringList files = make_files(quarantined(u"Fotos"_qs), 14);
        ScriptedPrompts prompts;
        prompts.count = count;
        prompts.answer_yes = false;
        auto dialog = open(prompts);
        action == u"delete" ? dialog->delete_batch() : dialog->restore_batch();
        QCOMPARE(prompts.boxes.size(), 1);
        const QStringList lines = prompts.boxes.front().section(u'|', 1).split(u'\n');
        const int listed = std::min(count, 10);
        QCOMPARE(lines.value(1), QString());
        QCOMPARE(lines.mid(2, listed), files.mid(0, listed));
        QCOMPARE(lines.size(), 2 + listed + (count > 10 ? 1 : 0));
        if (count > 10)
            QCOMPARE(lines.last(), u"… und 2 weitere"_qs);
        QCOMPARE(all_files(root()).size(), 14);
        // A declined portion leaves no protocol behind, not even an empty one.
        QVERIFY(protocol_files().isEmpty());
    }

    void portion_writes_its_protocol_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restore") << true;
        QTest::newRow("delete") << false;
    }

    // Every file of a portion gets a row, in the columns and dialect of the window's protocols:
    // handled, gone before its turn, a folder in its place.
    void portion_writes_its_protocol() {
        QFETCH(bool, restore);
        write_file(quarantined(u"album/a.jpg"_qs), "aaaa");
        write_file(quarantined(u"album/b.jpg"_qs), "bb");
        write_file(quarantined(u"album/c.jpg"_qs), "c");
        write_file(quarantined(u"album/d.jpg"_qs), "dd");
        write_file(home() + u"/album/b.jpg"_qs, "occupant");
        ScriptedPrompts prompts;
        // The portion of four is fixed when this runs. c.jpg then disappears and d.jpg becomes a
        // folder, so both are still handled by their old names, while inner.jpg was never chosen
        // and must not get a row.
        prompts.on_question = [&] {
            QVERIFY(QFile::remove(quarantined(u"album/c.jpg"_qs)));
            QVERIFY(QFile::remove(quarantined(u"album/d.jpg"_qs)));
            write_file(quarantined(u"album/d.jpg/inner.jpg"_qs), "inner");
        };
        auto dialog = open(prompts);
        restore ? dialog->restore_batch() : dialog->delete_batch();

        const QStringList written = protocol_files();
        QCOMPARE(written.size(), 1);
        // The mode is both the start of the file name and the second column of each row, followed
        // in the name by date and time.
        const QString mode = restore ? u"quarantine_restore"_qs : u"quarantine_delete"_qs;
        QVERIFY2(QRegularExpression(u"^%1_protocol_\\d{8}_\\d{6}\\.csv$"_qs.arg(mode))
                     .match(written[0])
                     .hasMatch(),
                 qPrintable(written[0]));
        const QString protocol = protocols() + u'/' + written[0];
        // The closing box ends with the full path of the protocol, although the file was created
        // in the working folder.
        QCOMPARE(prompts.boxes.back().section(u'\n', -1), u"Protokoll: "_qs + protocol);
        QString parse_error;
        QList<QStringList> rows = parse_protocol(read_file(protocol), &parse_error);
        QVERIFY2(parse_error.isEmpty(), qPrintable(parse_error));
        // One header row and four files, whatever became of each of them.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].join(u';'),
                 u"timestamp;mode;status;source_path;target_path;size_bytes;partition;message"_qs);
        const QRegularExpression time(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"_qs);
        for (QStringList& row : rows.mid(1)) {
            QVERIFY2(time.match(row[0]).hasMatch(), qPrintable(row[0]));
            QCOMPARE(row[1], mode);
        }
        const QString done = restore ? u"restored"_qs : u"deleted"_qs;
        // Skips the time and the mode, which were checked above. What remains is status, source,
        // target, size, partition and message.
        const auto tail = [&rows](int i) { return rows[i].mid(2); };
        // Deleting leaves the target column empty. Restoring fills it with the path really used,
        // which for b.jpg is b__001.jpg, because its old place is occupied.
        QCOMPARE(tail(1), (QStringList{done, quarantined(u"album/a.jpg"_qs),
                                       restore ? home() + u"/album/a.jpg"_qs : QString(), u"4"_qs, u"ROOT"_qs,
                                       QString()}));
        QCOMPARE(tail(2), (QStringList{done, quarantined(u"album/b.jpg"_qs),
                                       restore ? home() + u"/album/b__001.jpg"_qs : QString(), u"2"_qs,
                                       u"ROOT"_qs, QString()}));
        // A vanished file is an error when restoring, since nothing can be brought back, but
        // merely "missing" when deleting, since it is gone as wished. Rows of files that were not
        // handled report 0 bytes, even for d.jpg, which held 2 bytes when it was chosen.
        QCOMPARE(tail(3), (QStringList{restore ? u"error"_qs : u"missing"_qs, quarantined(u"album/c.jpg"_qs),
                                       QString(), u"0"_qs, u"ROOT"_qs, u"Datei existiert nicht mehr"_qs}));
        QCOMPARE(tail(4), (QStringList{u"error"_qs, quarantined(u"album/d.jpg"_qs), QString(), u"0"_qs,
                                       u"ROOT"_qs, u"Keine Datei, sondern ein Ordner"_qs}));
    }

    // Without a protocol no file is touched: the box says why.
    void portion_without_a_protocol_touches_nothing() {
        SmallVolume volume(path(u"full"_qs), 64 * 1024);
        if (!volume.mounted())
            QSKIP("needs a mountable tmpfs");
        // The volume is filled before the portion starts, so the protocol has no room from its
        // beginning. The quarantined files lie outside this volume and could still be deleted or
        // restored, which makes their survival meaningful.
        fill(volume.path());
        QVERIFY(QDir::setCurrent(volume.path()));
        make_files(quarantined(u"album"_qs), 3);
        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        dialog->delete_batch();
        dialog->restore_batch();
        // The working folder leaves the volume before the first check that may end the test, as a
        // process standing in a mounted folder keeps the mount busy.
        QVERIFY(QDir::setCurrent(protocols()));
        // Each action shows its question and then the refusal, so the refusals are boxes 1 and 3.
        QCOMPARE(prompts.boxes.size(), 4);
        for (const int box : {1, 3}) {
            QVERIFY2(prompts.boxes[box].startsWith(u"Kein Protokoll|"_qs), qPrintable(prompts.boxes[box]));
            QVERIFY(
                prompts.boxes[box].endsWith(u"\n\nOhne Protokoll wird die Portion nicht verarbeitet."_qs));
        }
        QCOMPARE(all_files(partition()).size(), 3);
    }

    // A protocol that stops taking rows ends the portion: the rest stays in the quarantine, and
    // the box names the last file handled, whose row is missing.
    void full_protocol_disk_ends_the_portion() {
        SmallVolume volume(path(u"full"_qs), 64 * 1024);
        if (!volume.mounted())
            QSKIP("needs a mountable tmpfs");
        QVERIFY(QDir::setCurrent(volume.path()));
        const QStringList files = make_files(quarantined(u"album"_qs), 200);
        ScriptedPrompts prompts;
        prompts.count = 200;
        auto dialog = open(prompts);
        bool filled = false;
        // Once the first events go through, the disk is full but for the page the protocol writes in.
        PortionProbe probe([&] {
            // A look while no portion is running does nothing: a disk filled before the protocol
            // is opened would give the case of the previous test. `filled` also proves later that
            // the disk really ran full during the portion.
            if (dialog->portion_running() && !filled) {
                fill(volume.path());
                filled = true;
            }
        });
        dialog->delete_batch();
        const QStringList written = QDir(volume.path()).entryList({u"*_protocol_*.csv"_qs}, QDir::Files);
        QVERIFY(QDir::setCurrent(protocols()));
        QVERIFY(filled);
        QCOMPARE(written.size(), 1);
        QString parse_error;
        const QList<QStringList> rows =
            parse_protocol(read_file(volume.path() + u'/' + written[0]), &parse_error);
        QVERIFY2(parse_error.isEmpty(), qPrintable(parse_error));
        // The header is not a file. If the protocol holds 41 rows, with_row is 40: the files 0 to
        // 39 have their rows, files[40] was deleted but its row was lost, and 200 - 40 - 1 = 159
        // files remain.
        const int with_row = int(rows.size()) - 1;
        // At least 25 rows, because the first events go through after 25 files and the disk is
        // filled only then. Below 199, because otherwise no file would be left over to show that
        // the portion stopped.
        QVERIFY2(with_row >= 25 && with_row < 199, qPrintable(QString::number(with_row)));
        // The files with a row and the one whose row failed are gone; the rest is untouched.
        QCOMPARE(all_files(partition()).size(), 200 - with_row - 1);
        const QString box = prompts.boxes.back();
        QVERIFY2(
            box.startsWith(
                u"Löschvorgang abgeschlossen|%1 Datei(en) endgültig gelöscht, 0 Fehler"_qs.arg(with_row + 1)),
            qPrintable(box));
        QVERIFY2(
            box.contains(u"%1 Datei(en) der Portion blieben deshalb unberührt"_qs.arg(200 - with_row - 1)),
            qPrintable(box));
        QVERIFY(box.endsWith(u"Zuletzt bearbeitet (Zeile fehlt im Protokoll): "_qs + files[with_row]));
    }

    // The status line after files 25, 50 and 60, each time with events processed; meanwhile every
    // control is disabled and closing is refused; afterwards all is as before.
    void portion_reports_every_25_files_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("status");
        QTest::newRow("delete") << u"delete"_qs << u"Endgültiges Löschen: %1 von 60 Dateien verarbeitet"_qs;
        QTest::newRow("restore") << u"restore"_qs << u"Wiederherstellen: %1 von 60 Dateien verarbeitet"_qs;
    }

    void portion_reports_every_25_files() {
        QFETCH(QString, action);
        QFETCH(QString, status);
        // 60 of 70 files are taken, so the last report falls on a number that is no multiple of
        // 25, and 10 files stay behind to be counted.
        make_files(quarantined(u"album"_qs), 70);
        ScriptedPrompts prompts;
        prompts.count = 60;
        auto dialog = open(prompts);
        // The dialog has to be visible, or the attempts to close it below would prove nothing.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

        QStringList seen;
        bool controls_disabled = true;
        PortionProbe probe([&] {
            if (!dialog->portion_running())
                return;
            // One entry for each round of events during the portion. The comparison below with
            // exactly three texts therefore also shows that events are let through at these points
            // and at no others.
            seen.append(dialog->status_label()->text());
            for (QWidget* w : std::initializer_list<QWidget*>{
                     dialog->summary_table(), dialog->refresh_button(), dialog->open_partition_button(),
                     dialog->restore_button(), dialog->delete_button(), dialog->close_button()})
                controls_disabled = controls_disabled && !w->isEnabled();
            // Escape, the window's close and reject() are three separate ways out of a dialog, and
            // each of them has to be refused while files are being handled.
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
            dialog->close();
            dialog->reject();
        });
        action == u"delete" ? dialog->delete_batch() : dialog->restore_batch();

        QCOMPARE(seen, (QStringList{status.arg(25), status.arg(50), status.arg(60)}));
        QVERIFY(controls_disabled);
        QVERIFY(dialog->isVisible());
        QCOMPARE(all_files(partition()).size(), 10);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 dialog->summary_table(), dialog->refresh_button(), dialog->open_partition_button(),
                 dialog->restore_button(), dialog->delete_button(), dialog->close_button()})
            QVERIFY(w->isEnabled());
        QCOMPARE(dialog->status_label()->text(),
                 u"Quarantäne enthält 10 Datei(en) in 1 Partition(en), Gesamtgröße 0.00 GB"_qs);
        // Closing works again once the portion is done.
        dialog->reject();
        QVERIFY(!dialog->isVisible());
    }

    // The partition folder stays when its last files go; it shows 0 files and then has no files
    // to offer.
    void last_files_of_a_partition() {
        make_files(root() + u"/D/Fotos/2020"_qs, 3);
        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        dialog->delete_batch();
        QCOMPARE(
            first_line(prompts.boxes.back()),
            u"Löschvorgang abgeschlossen|3 Datei(en) endgültig gelöscht, 0 Fehler, 0.00 GB verarbeitet."_qs);
        // Folders emptied by the portion are removed upwards, 2020 and then Fotos, but the
        // partition folder D itself is kept.
        QVERIFY(QFileInfo(root() + u"/D"_qs).isDir());
        QVERIFY(!QFileInfo::exists(root() + u"/D/Fotos"_qs));
        QCOMPARE(row_texts(dialog->summary_table(), 0),
                 (QStringList{u"D"_qs, u"0"_qs, u"0.00"_qs, root() + u"/D"_qs}));

        prompts.boxes.clear();
        dialog->restore_batch();
        QCOMPARE(prompts.boxes,
                 QStringList{u"Keine Dateien|In der ausgewählten Partition liegen keine Dateien mehr."_qs});
        // `requests` is not cleared, so the 1 is the request of the deletion. Restoring from the
        // empty partition stopped before asking for a number.
        QVERIFY(prompts.requests.size() == 1);
        QCOMPARE(dialog->summary_table()->rowCount(), 1);
    }

    void partition_folder_removed_behind_the_dialog_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("open") << u"open"_qs;
        QTest::newRow("delete") << u"delete"_qs;
        QTest::newRow("restore") << u"restore"_qs;
    }

    void partition_folder_removed_behind_the_dialog() {
        QFETCH(QString, action);
        make_files(root() + u"/C"_qs, 2);
        make_files(root() + u"/D"_qs, 2);
        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        // C is the selected first row when it disappears. After the message the table is read
        // again and shows only D, whose two files must be untouched: the action may not slide on
        // to the partition that takes the row.
        QVERIFY(QDir(root() + u"/C"_qs).removeRecursively());
        if (action == u"open")
            dialog->open_selected_partition();
        else
            action == u"delete" ? dialog->delete_batch() : dialog->restore_batch();
        QCOMPARE(prompts.boxes,
                 QStringList{u"Ordner nicht gefunden|Der ausgewählte Partition-Ordner existiert nicht."_qs});
        QVERIFY(prompts.requests.isEmpty());
        QCOMPARE(dialog->summary_table()->rowCount(), 1);
        QCOMPARE(dialog->summary_table()->item(0, 0)->text(), u"D"_qs);
        QCOMPARE(all_files(root()).size(), 2);
    }

    void open_partition_hands_the_folder_to_the_desktop() {
        make_files(root() + u"/C"_qs, 1);
        make_files(root() + u"/D"_qs, 1);
        RecordingDesktopServices desktop(path(u"trash"_qs));
        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        dialog->summary_table()->selectRow(1);
        dialog->open_partition_button()->click();
        QCOMPARE(desktop.opened(), QStringList{root() + u"/D"_qs});
        QVERIFY(prompts.boxes.isEmpty());

        // A desktop without an application for folders: a box names the folder.
        desktop.refuse_opening();
        dialog->open_partition_button()->click();
        // The refused attempt is recorded as well. The box appears because opening failed, not
        // because it was not tried.
        QCOMPARE(desktop.opened().size(), 2);
        QCOMPARE(prompts.boxes,
                 QStringList{u"Ordner nicht geöffnet|Für diesen Ordner ist kein Programm zum Öffnen "
                             u"verfügbar:\n\n"_qs +
                             root() + u"/D"_qs});
    }

    // After a portion the same partition is selected again, so the next click acts on the same
    // drive; only when it is gone does the first row take its place.
    void portion_keeps_the_partition_selected() {
        make_files(root() + u"/C"_qs, 2);
        make_files(root() + u"/D"_qs, 5);
        make_files(root() + u"/E"_qs, 2);
        ScriptedPrompts prompts;
        prompts.count = 2;
        auto dialog = open(prompts);
        dialog->summary_table()->selectRow(1);
        // Only the touched partition is counted again after a portion; the refresh button counts all.
        write_file(root() + u"/C/added meanwhile.jpg"_qs, "x");
        dialog->delete_button()->click();
        QCOMPARE(selected_row(dialog->summary_table()), 1);
        QCOMPARE(row_texts(dialog->summary_table(), 1).mid(0, 2), (QStringList{u"D"_qs, u"3"_qs}));
        QCOMPARE(row_texts(dialog->summary_table(), 0).mid(0, 2), (QStringList{u"C"_qs, u"2"_qs}));
        dialog->refresh_button()->click();
        QCOMPARE(row_texts(dialog->summary_table(), 0).mid(0, 2), (QStringList{u"C"_qs, u"3"_qs}));
        QCOMPARE(selected_row(dialog->summary_table()), 0);

        dialog->summary_table()->selectRow(2);
        // The whole partition E vanishes once its 2 files have been chosen. They count neither as
        // deleted nor as errors, E loses its row, and the selection falls back to row 0.
        prompts.on_question = [&] { QVERIFY(QDir(root() + u"/E"_qs).removeRecursively()); };
        dialog->delete_button()->click();
        QCOMPARE(
            first_line(prompts.boxes.back()),
            u"Löschvorgang abgeschlossen|0 Datei(en) endgültig gelöscht, 0 Fehler, 0.00 GB verarbeitet."_qs);
        QCOMPARE(dialog->summary_table()->rowCount(), 2);
        QCOMPARE(selected_row(dialog->summary_table()), 0);
    }

    // A file gone between choosing and deleting counts neither as deleted nor as failed; a folder
    // that took a file's place and a link that took a folder's place are failures, and nothing
    // they lead to is touched.
    void files_changed_between_choosing_and_handling() {
        const QStringList files = make_files(root() + u"/D/a"_qs, 4);
        const QString outside = path(u"outside"_qs);
        make_files(outside, 4);
        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        // Of the four chosen files, 0 is gone and 1 has become a folder, so 2 and 3 are deleted
        // and the folder is the one error. The folder must survive, as the check after the box
        // shows.
        prompts.on_question = [&] {
            QVERIFY(QFile::remove(files[0]));
            QVERIFY(QFile::remove(files[1]));
            QVERIFY(QDir().mkpath(files[1]));
        };
        dialog->delete_batch();
        QCOMPARE(
            first_line(prompts.boxes.back()),
            u"Löschvorgang abgeschlossen|2 Datei(en) endgültig gelöscht, 1 Fehler, 0.00 GB verarbeitet."_qs);
        QVERIFY(QFileInfo(files[1]).isDir());

        make_files(root() + u"/D/a"_qs, 4);
        // The folder of the chosen files is replaced by a link to a folder that holds files of the
        // same names. Deleting simply by path would reach those, so all three count as errors and
        // the four files outside must still be there.
        prompts.on_question = [&] {
            QVERIFY(QDir(root() + u"/D/a"_qs).removeRecursively());
            QVERIFY(QFile::link(outside, root() + u"/D/a"_qs));
        };
        prompts.count = 3; // the folder of the first round is the fourth entry now
        dialog->delete_batch();
        QCOMPARE(
            first_line(prompts.boxes.back()),
            u"Löschvorgang abgeschlossen|0 Datei(en) endgültig gelöscht, 3 Fehler, 0.00 GB verarbeitet."_qs);
        QCOMPARE(all_files(outside).size(), 4);
    }

    // An occupied place is not overwritten: the occupant keeps its name and the returning file
    // gets __001 before its extension. Folders missing on the way back are created again. The
    // partition then stays in the table with 0 files.
    void restore_onto_an_occupied_place_and_into_a_missing_folder() {
        write_file(quarantined(u"album/IMG.jpg"_qs), "quarantined");
        write_file(quarantined(u"gone/deeper/IMG.jpg"_qs), "from a removed folder");
        write_file(home() + u"/album/IMG.jpg"_qs, "new occupant");
        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        dialog->restore_batch();
        QCOMPARE(first_line(prompts.boxes.back()),
                 u"Wiederherstellung abgeschlossen|2 Datei(en) wiederhergestellt, 0 Fehler."_qs);
        QCOMPARE(read_file(home() + u"/album/IMG.jpg"_qs), QByteArray("new occupant"));
        QCOMPARE(read_file(home() + u"/album/IMG__001.jpg"_qs), QByteArray("quarantined"));
        QCOMPARE(read_file(home() + u"/gone/deeper/IMG.jpg"_qs), QByteArray("from a removed folder"));
        QCOMPARE(row_texts(dialog->summary_table(), 0).mid(0, 2), (QStringList{u"ROOT"_qs, u"0"_qs}));
        QVERIFY(all_files(partition()).isEmpty());
    }

    // A share's label cannot be mapped back: every file is a failure and stays in quarantine.
    void restore_of_a_share_partition_fails() {
        const QStringList files = make_files(root() + u"/servershare/Bilder"_qs, 2);
        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        dialog->restore_batch();
        QCOMPARE(first_line(prompts.boxes.back()),
                 u"Wiederherstellung abgeschlossen|0 Datei(en) wiederhergestellt, 2 Fehler."_qs);
        for (const QString& file : files)
            QVERIFY(QFileInfo::exists(file));
        QCOMPARE(row_texts(dialog->summary_table(), 0).mid(0, 2), (QStringList{u"servershare"_qs, u"2"_qs}));
    }

    // Files quarantined by the file-operation worker come back byte for byte where they were.
    void round_trip_with_the_file_operation_worker() {
        QStringList sources;
        QList<QByteArray> contents;
        for (int i = 0; i < 30; ++i) {
            // Every third file goes into Fotos and the others into its subfolder 2021, so 10 files
            // and 20 files have to find their way back to different levels.
            sources.append(home() + (i % 3 ? u"/Fotos/2021/"_qs : u"/Fotos/"_qs) + u"Bild "_qs +
                           QString::number(i) + u".jpg"_qs);
            QByteArray content;
            // The files are 300 to 329 bytes long. The step of 31 is odd, so 256 consecutive bytes
            // run through every byte value, zero and line breaks included, and `i` shifts the
            // pattern from file to file. A changed or swapped file would show.
            for (int b = 0; b < 300 + i; ++b)
                content.append(char((b * 31 + i) & 0xff));
            contents.append(content);
            write_file(sources.back(), content);
        }
        DeleteWorker worker(sources, path(u"protocol.csv"_qs), ACTION_MODE_QUARANTINE, root());
        std::optional<FileOperationResult> result;
        connect(&worker, &DeleteWorker::finished, this, [&](const FileOperationResult& r) { result = r; });
        // run() is called directly and not in a thread of its own. Worker and test object live in
        // the same thread, so the slot runs at once and `result` is set when the call returns.
        worker.run();
        QVERIFY(result);
        QVERIFY(result->errors.isEmpty());
        for (const QString& source : sources)
            QVERIFY(!QFileInfo::exists(source));

        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        QCOMPARE(row_texts(dialog->summary_table(), 0).mid(0, 2), (QStringList{u"ROOT"_qs, u"30"_qs}));
        dialog->restore_batch();
        QCOMPARE(first_line(prompts.boxes.back()),
                 u"Wiederherstellung abgeschlossen|30 Datei(en) wiederhergestellt, 0 Fehler."_qs);
        for (qsizetype i = 0; i < sources.size(); ++i)
            QCOMPARE(read_file(sources[i]), contents[i]);
        QVERIFY(all_files(root()).isEmpty());
        QVERIFY(QFileInfo(partition()).isDir());
    }

    // Names that are no valid UTF-8 show with a replacement character, and their files are still
    // found, deleted and put back byte for byte.
    void names_that_are_not_utf8() {
        const QByteArray home_bytes = native_path(home());
        // A partition mirrors the absolute path of a file's origin, so the home folder's full path
        // is appended to the partition's. The byte fc on its own, ü in Latin-1, is not valid
        // UTF-8.
        const QByteArray mirror = native_path(partition()) + home_bytes + "/M\xfcnchen";
        const QByteArray odd_partition = native_path(root()) + "/P\xfc";
        // The toolkit's own calls would encode such names lossily; the test makes them byte for byte.
        for (const QByteArray& folder : {mirror, odd_partition})
            for (qsizetype slash = 1; slash != -1; slash = folder.indexOf('/', slash + 1)) {
                ::mkdir(folder.left(slash).constData(), 0755);
                if (folder.indexOf('/', slash + 1) == -1)
                    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
            }
        // O_EXCL makes the call fail if the file exists, so the test cannot pass on a leftover. A
        // failed check inside leaves only the lambda.
        const auto write_native = [](const QByteArray& file, const QByteArray& content) {
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
            ::close(fd);
        };
        // The literal is split after \xdf because a hexadecimal escape takes in all hex digits
        // that follow, and the "e" of the name is one.
        write_native(mirror + "/Gr\xfc\xdf"
                              "e.jpg",
                     "legacy bytes");
        write_native(odd_partition + "/x.jpg", "x");

        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        QCOMPARE(dialog->summary_table()->rowCount(), 2);
        QCOMPARE(dialog->summary_table()->item(0, 0)->text(), u"P\uFFFD"_qs);
        QCOMPARE(dialog->summary_table()->item(0, 3)->text(), root() + u"/P\uFFFD"_qs);
        dialog->delete_batch();
        QCOMPARE(prompts.requests.back().label,
                 u"Wie viele Dateien aus Partition P\uFFFD sollen verarbeitet werden?"_qs);
        QCOMPARE(
            first_line(prompts.boxes.back()),
            u"Löschvorgang abgeschlossen|1 Datei(en) endgültig gelöscht, 0 Fehler, 0.00 GB verarbeitet."_qs);
        QVERIFY(!QFileInfo::exists(path_from_native(odd_partition + "/x.jpg")));

        // The emptied partition P keeps its row with 0 files, so ROOT is still row 1.
        dialog->summary_table()->selectRow(1);
        dialog->restore_batch();
        QCOMPARE(first_line(prompts.boxes.back()),
                 u"Wiederherstellung abgeschlossen|1 Datei(en) wiederhergestellt, 0 Fehler."_qs);
        struct stat st {};
        // The plain system call looks for the exact bytes of the name, without any conversion by
        // Qt. The 12 below is the length of "legacy bytes".
        QCOMPARE(::stat((home_bytes + "/M\xfcnchen/Gr\xfc\xdf"
                                      "e.jpg")
                            .constData(),
                        &st),
                 0);
        QCOMPARE(qint64(st.st_size), qint64(12));
        clear();
    }

    void round_trip_of_names_that_are_not_utf8_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restored") << true;
        QTest::newRow("deleted") << false;
    }

    // Latin-1 names from old cards: quarantined by the worker, then restored to the very bytes of
    // their names, or deleted, by the dialog.
    void round_trip_of_names_that_are_not_utf8() {
        QFETCH(bool, restore);
        const QByteArray home_bytes = QFile::encodeName(home());
        const QByteArray folder = home_bytes + "/Gr\xFC\xDF"
                                               "e";
        const QList<QByteArray> sources{home_bytes + "/M\xFCnchen.png", folder + "/K\xF6ln.png",
                                        folder + "/bild.png"};
        QVERIFY(QDir().mkpath(home()));
        // mkdir makes a single level, so home() has to exist before this.
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        QStringList paths;
        for (const QByteArray& source : sources) {
            // Each file contains its own path, so files that came back under each other's names
            // would be noticed.
            QVERIFY(create_raw(source, "bytes of " + source));
            paths.append(path_from_native(source));
        }
        // Clears the sandbox also when a failed check returns from the test early.
        const auto cleanup = qScopeGuard([&] { clear(); });

        DeleteWorker worker(paths, path(u"protocol.csv"_qs), ACTION_MODE_QUARANTINE, root());
        std::optional<FileOperationResult> result;
        connect(&worker, &DeleteWorker::finished, this, [&](const FileOperationResult& r) { result = r; });
        worker.run();
        QVERIFY(result);
        QCOMPARE(result->errors, QStringList());
        for (const QByteArray& source : sources) {
            QVERIFY(!raw_exists(source));
            // The quarantined name must equal the original bytes appended to the partition path,
            // with no replacement characters written to disk.
            QVERIFY(raw_exists(QFile::encodeName(partition()) + source));
        }

        ScriptedPrompts prompts;
        auto dialog = open(prompts);
        QCOMPARE(row_texts(dialog->summary_table(), 0).mid(0, 2), (QStringList{u"ROOT"_qs, u"3"_qs}));
        if (restore) {
            dialog->restore_batch();
            QCOMPARE(first_line(prompts.boxes.back()),
                     u"Wiederherstellung abgeschlossen|3 Datei(en) wiederhergestellt, 0 Fehler."_qs);
            for (const QByteArray& source : sources)
                QCOMPARE(read_raw(source), "bytes of " + source);
        } else {
            dialog->delete_batch();
            // Keeps the text up to the second comma and so leaves out the size that follows the
            // number of errors.
            QCOMPARE(prompts.boxes.back().section(u',', 0, 1),
                     u"Löschvorgang abgeschlossen|3 Datei(en) endgültig gelöscht, 0 Fehler"_qs);
        }
        // Nothing is left in quarantine, not even the emptied folders.
        QVERIFY(!raw_exists(QFile::encodeName(partition()) + home_bytes));
        QVERIFY(QFileInfo(partition()).isDir());
    }

    // Folder names may look like markup; they show as written.
    void names_show_as_plain_text() {
        // The sandbox root is replaced by one whose name looks like markup, which is why the
        // dialog is built here and not through open(). A closing tag could not appear in a folder
        // name because of its slash.
        QVERIFY(QDir(root()).removeRecursively());
        const QString odd_root = path(u"<b>q<br>"_qs);
        write_file(odd_root + u"/<i>P<br>/a.jpg"_qs, "1");
        ScriptedPrompts prompts;
        prompts.answer_yes = false;
        QuarantineManagerDialog dialog(odd_root);
        dialog.set_prompts(&prompts);
        QCOMPARE(dialog.info_label()->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.status_label()->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.info_label()->text(), u"Quarantäneordner: "_qs + odd_root);
        QCOMPARE(dialog.summary_table()->item(0, 0)->text(), u"<i>P<br>"_qs);
        dialog.delete_batch();
        QCOMPARE(prompts.requests.front().label,
                 u"Wie viele Dateien aus Partition <i>P<br> sollen verarbeitet werden?"_qs);
    }

    // The standard boxes show plain text, default to No, and bound the integer input.
    void standard_prompts() {
        QuarantinePrompts& prompts = standard_quarantine_prompts();
        QWidget parent;
        QString format_seen;
        QString default_seen;
        // question() blocks in an event loop of its own, so the timer has to be set before the
        // call. It fires inside that loop, when the box is the active modal widget, and reads and
        // answers it from there. Clicking the default button, No, makes question() return false.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            format_seen = box->textFormat() == Qt::PlainText ? u"plain"_qs : u"other"_qs;
            default_seen = box->defaultButton() == box->button(QMessageBox::No) ? u"No"_qs : u"other"_qs;
            box->defaultButton()->click();
        });
        QVERIFY(!prompts.question(&parent, u"Endgültig löschen"_qs, u"<b>x</b>"_qs));
        QCOMPARE(format_seen, u"plain"_qs);
        QCOMPARE(default_seen, u"No"_qs);

        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            format_seen = box->textFormat() == Qt::PlainText ? u"plain"_qs : u"other"_qs;
            box->button(QMessageBox::Ok)->click();
        });
        // The timer is already set, but it cannot fire until information() runs its event loop, so
        // clearing here only removes the value left by the question.
        format_seen.clear();
        prompts.information(&parent, u"Keine Dateien"_qs, u"<b>x</b>"_qs);
        QCOMPARE(format_seen, u"plain"_qs);

        QList<int> range;
        QTimer::singleShot(0, [&] {
            auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(input);
            range = {input->intValue(), input->intMinimum(), input->intMaximum(), input->intStep()};
            // Every label of the input is checked, since the request's text may contain folder
            // names and must not be shown as markup.
            const QList<QLabel*> labels = input->findChildren<QLabel*>();
            QVERIFY(!labels.isEmpty());
            for (const QLabel* label : labels)
                QCOMPARE(label->textFormat(), Qt::PlainText);
            // 7 differs from the preset 40, so the answer checked below proves that the entered
            // number is returned and not the preset.
            input->setIntValue(7);
            input->accept();
        });
        const std::optional<int> answer = prompts.get_integer(
            &parent, {u"Portion wiederherstellen"_qs, u"Partition <b>x</b>?"_qs, 40, 1, 40, 1});
        QCOMPARE(range, (QList<int>{40, 1, 40, 1}));
        QCOMPARE(answer, std::optional<int>(7));

        // Closing the input instead of accepting it must give no number at all, rather than the
        // preset 1.
        QTimer::singleShot(0, [&] { QApplication::activeModalWidget()->close(); });
        QCOMPARE(prompts.get_integer(&parent, {u"t"_qs, u"l"_qs, 1, 1, 3, 1}), std::optional<int>());
    }
};

// The user folders are redirected before QApplication exists, so nothing that starts with the
// application comes ahead of it. A full QApplication is needed because the tests create widgets.
// The arguments are passed on so that single tests can be named on the command line.
int main(int argc, char* argv[]) {
    test::isolate_user_folders();
    QApplication app(argc, argv);
    TestQuarantineManagerDialog tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_quarantine_manager_dialog.moc"
