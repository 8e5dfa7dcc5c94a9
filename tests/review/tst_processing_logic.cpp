// The processing rules without widgets: confirmation, progress and report texts, the plan of
// the marked files (survivors, the same file twice, the last copy), the record update after a
// run, what the window takes over after it, and the naming of the protocol file.
#include "analysis/exact_groups.h"
#include "catalogue/paths.h"
#include "disposal/delete_worker.h"
#include "platform/file_moves.h"
#include "review/processing_plan.h"
#include "review/processing_protocol.h"
#include "review/processing_texts.h"
#include "review/result_settling.h"
#include "support/records.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Lets the struct travel as a column of a test table, which stores its values through Qt's
// meta-type system. The macro has to stand at global scope, so it comes before the using directive
// and takes the qualified name.
Q_DECLARE_METATYPE(lichtsieb::DeleteConfirmationInputs)

using namespace lichtsieb;

namespace {

// Size 10, as the fake disks below lay out every file unless a test says otherwise.
ImageRecord record(const QString& path, const QString& content = QStringLiteral("a")) {
    return test::record(path, content, 10);
}

// Gives every member the same content, as a group of exact copies has. Whether the members are
// treated as copies depends on the exact_view argument of plan_marked_files, so the same groups
// also serve for the similar view.
Group group(const QStringList& paths, const QString& sha = QStringLiteral("a")) {
    Group g;
    for (const QString& path : paths)
        g.append(record(path, sha));
    return g;
}

// A disk described by the test: path -> (size, inode); absent paths do not exist.
struct FakeDisk {
    QHash<QString, EntryStatus> entries;
    // All files sit on volume 1, so two paths are the same physical file exactly when their inode
    // numbers agree. No modification time is given; tests that need one insert the EntryStatus
    // themselves.
    void add(const QString& path, qint64 size, quint64 inode) {
        entries.insert(path, EntryStatus{true, size, FileIdentity{1, inode}, std::nullopt});
    }
    // The lambda holds a pointer to this disk: the disk has to outlive the probe, and entries
    // changed later show up in the next look. An unknown path yields a default EntryStatus, which
    // stands for a file that does not exist.
    EntryProbe probe() const {
        return [this](const QString& path) { return entries.value(path); };
    }
};

// Every member of the groups exists with size 10 and an inode of its own, except the `missing`
// ones; the `shared_inode` ones are one physical file.
FakeDisk disk_of(const GroupList& groups, const QStringList& missing, const QStringList& shared_inode = {}) {
    FakeDisk disk;
    quint64 inode = 100;
    for (const Group& g : groups) {
        for (const ImageRecord& r : g) {
            // Own inodes start at 101, so they never meet the shared number 1. A path listed twice
            // is added twice, the second entry replacing the first, and both rows then read the
            // same file.
            if (!missing.contains(r.path))
                disk.add(r.path, 10, shared_inode.contains(r.path) ? 1 : ++inode);
        }
    }
    return disk;
}

QStringList paths_of(const ImageRecordList& records) {
    QStringList paths;
    for (const ImageRecord& r : records)
        paths.append(r.path);
    return paths;
}

// Sets both target folders whatever the mode, so the report tests also show that a text names only
// the folder of its own mode. Counts, paths and errors stay at their defaults until a row fills
// them in.
FileOperationResult result_of(const QString& mode) {
    FileOperationResult result;
    result.action_mode = mode;
    result.protocol_path = QStringLiteral("/work/quarantine_protocol_20240131_174502.csv");
    result.quarantine_root = QStringLiteral("/mnt/q");
    result.target_root = QStringLiteral("/mnt/keep");
    return result;
}

} // namespace

// QTest runs each private slot on its own; a slot with a _data partner runs once per row of that
// table. The rows reach the test by column name through QFETCH and QTEST, so a renamed column has
// to be renamed in both places. The slots follow the order of a run: texts, plan, what is settled
// afterwards, protocol file.
class TestProcessingLogic : public QObject {
    Q_OBJECT

private slots:
    void confirmation_data();
    void confirmation();
    void keep_move_confirmation();
    void progress_text_data();
    void progress_text();
    void report_of_an_unknown_mode();
    void report_data();
    void report();
    void first_ten_paths_in_a_box();

    void plan_data();
    void plan();
    void plan_stops_when_cancelled();
    void plan_holds_back_for_the_quarantine_data();
    void plan_holds_back_for_the_quarantine();
    void plan_holds_back_protected_files_data();
    void plan_holds_back_protected_files();
    void plan_hands_over_what_to_check_before_each_move_data();
    void plan_hands_over_what_to_check_before_each_move();
    void same_file_on_a_real_disk_data();
    void same_file_on_a_real_disk();
    void keep_move_plan();
    void changed_since_scan_data();
    void changed_since_scan();
    void keep_move_holds_back_changed_files();
    void changed_since_scan_on_a_real_disk_data();
    void changed_since_scan_on_a_real_disk();

    void records_after_a_run_data();
    void records_after_a_run();
    void settled_run_data();
    void settled_run();
    void dangling_links_after_a_keep_move_data();
    void dangling_links_after_a_keep_move();
    void keep_move_across_volumes_then_the_copies();
    void one_file_under_several_names_data();
    void one_file_under_several_names();
    void report_counts_each_file_once_data();
    void report_counts_each_file_once();

    void protocol_names();
    void protocol_reservation_takes_the_next_free_name();
    void protocol_reservation_in_a_folder_without_write_access();
};

void TestProcessingLogic::confirmation_data() {
    QTest::addColumn<DeleteConfirmationInputs>("in");
    QTest::addColumn<QString>("expected");
    // 1.005 has no exact binary form and is stored slightly below, so two decimals give 1.00 and
    // not 1.01. The folder /q is passed although the run goes to the trash, and the text leaves it
    // out.
    QTest::newRow("exact, trash")
        << DeleteConfirmationInputs{3, false, false, 1.005 * 1.0, QStringLiteral("/q")}
        << QStringLiteral("Sollen 3 markierte Datei(en) in den Papierkorb verschoben werden?\n\n"
                          "Freizugebende Datenmenge: 1.00 MB\n\n"
                          "Der Vorgang läuft stapelweise und kann länger dauern.");
    QTest::newRow("exact, quarantine")
        << DeleteConfirmationInputs{1, true, false, 2048.0, QStringLiteral("/mnt/Quarantäne")}
        << QStringLiteral("Sollen 1 markierte Datei(en) in die Quarantäne verschoben werden?\n\n"
                          "Freizugebende Datenmenge: 2048.00 MB\n\nZielordner: /mnt/Quarantäne\n\n"
                          "Der Vorgang läuft stapelweise und kann länger dauern.");
    QTest::newRow("similar, trash")
        << DeleteConfirmationInputs{2, false, true, 0.0, QString()}
        << QStringLiteral("Sollen 2 manuell markierte Datei(en) aus der Prüfliste 'Ähnliche Bilder' in den "
                          "Papierkorb verschoben werden?\n\nFreizugebende Datenmenge: 0.00 MB\n\n"
                          "Bitte nur nach Sichtprüfung verschieben.\n\n"
                          "Der Vorgang läuft stapelweise und kann länger dauern.");
    // 0.125 is exact in binary, a true tie between 0.12 and 0.13, and it is rounded up. The
    // similar view adds the request to look at the pictures first, after the target folder.
    QTest::newRow("similar, quarantine")
        << DeleteConfirmationInputs{12, true, true, 0.125, QStringLiteral("/q")}
        << QStringLiteral(
               "Sollen 12 manuell markierte Datei(en) aus der Prüfliste 'Ähnliche Bilder' in die "
               "Quarantäne verschoben werden?\n\nFreizugebende Datenmenge: 0.13 MB\n\nZielordner: /q\n\n"
               "Bitte nur nach Sichtprüfung verschieben.\n\n"
               "Der Vorgang läuft stapelweise und kann länger dauern.");
}

void TestProcessingLogic::confirmation() {
    QFETCH(DeleteConfirmationInputs, in);
    QFETCH(QString, expected);
    QCOMPARE(delete_confirmation_text(in), expected);
}

void TestProcessingLogic::keep_move_confirmation() {
    // This size is handed over in gigabytes, unlike the megabytes of delete_confirmation_text, so
    // a caller converting from bytes needs another divisor.
    QCOMPARE(keep_move_confirmation_text(4, QStringLiteral("/mnt/Behalten"), 1.5),
             QStringLiteral("Sollen 4 zu behaltende Datei(en) in den Zielordner verschoben werden?\n\n"
                            "Zielordner: /mnt/Behalten\nGesamtgröße: 1.50 GB\n\n"
                            "Die Ordnerstruktur wird pro Laufwerk unterhalb des Zielordners beibehalten."));
}

void TestProcessingLogic::progress_text_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("quarantine") << ACTION_MODE_QUARANTINE
                                << QStringLiteral(
                                       "Quarantänevorgang: 250 von 600 Dateien verarbeitet, 3.50 MB "
                                       "verschoben");
    QTest::newRow("keep move") << ACTION_MODE_KEEP_MOVE
                               << QStringLiteral(
                                      "Verschiebe behaltene Dateien: 250 von 600 Dateien verarbeitet, "
                                      "3.50 MB verschoben");
    QTest::newRow("trash") << ACTION_MODE_TRASH
                           << QStringLiteral("Löschvorgang: 250 von 600 Dateien verarbeitet, 3.50 MB in den "
                                             "Papierkorb verschoben");
}

void TestProcessingLogic::progress_text() {
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    const std::optional<OperationMode> running = operation_mode_from_key(mode);
    // Has to come before the dereference below: QVERIFY leaves the function when the key is no
    // mode, and reading an empty optional is undefined.
    QVERIFY(running);
    QCOMPARE(delete_progress_text(*running, 250, 600, 3.5), expected);
}

// A result whose action mode is no file operation's is reported as a trash run.
void TestProcessingLogic::report_of_an_unknown_mode() {
    FileOperationResult result;
    result.action_mode = QStringLiteral("shred");
    result.protocol_path = QStringLiteral("/work/p.csv");
    result.processed = result.total = 1;
    result.deleted_paths = {QStringLiteral("/f/a.jpg")};
    const OperationReport report = build_operation_report(result, 3, {});
    QCOMPARE(report.title, QStringLiteral("Löschvorgang"));
    QCOMPARE(report.phase, QStringLiteral("Löschen abgeschlossen"));
    QCOMPARE(report.progress_label,
             QStringLiteral("Löschvorgang abgeschlossen: 1 Datei(en), 0.00 MB verarbeitet. 3 exakte Gruppen "
                            "verbleiben."));
}

// Each row pairs a finished run with the texts built from it. The group count of 7 in the labels
// is the argument that report() passes, not something derived from the row.
void TestProcessingLogic::report_data() {
    QTest::addColumn<FileOperationResult>("result");
    QTest::addColumn<QStringList>("survivors");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QStringList>("log_lines");
    QTest::addColumn<QString>("box_text");
    QTest::addColumn<QString>("error_box_text");

    const QString protocol = QStringLiteral("/work/quarantine_protocol_20240131_174502.csv");
    {
        FileOperationResult r = result_of(ACTION_MODE_QUARANTINE);
        r.deleted_paths = {QStringLiteral("/f/a.jpg"), QStringLiteral("/f/b.jpg")};
        r.moved_targets = {{QStringLiteral("/f/a.jpg"), QStringLiteral("/mnt/q/ROOT/f/a.jpg")},
                           {QStringLiteral("/f/b.jpg"), QStringLiteral("/mnt/q/ROOT/f/b.jpg")}};
        r.processed = r.total = 2;
        r.processed_bytes_mb = 1.0;
        const QString label = QStringLiteral(
            "Quarantänevorgang abgeschlossen: 2 Datei(en), 1.00 MB verarbeitet. 7 exakte Gruppen "
            "verbleiben.");
        QTest::newRow("quarantine, one survivor")
            << r << QStringList{QStringLiteral("/f/keep.jpg")} << QStringLiteral("Quarantänevorgang")
            << QStringLiteral("Quarantäne abgeschlossen")
            << QStringList{label, u"Protokoll gespeichert: "_qs + protocol,
                           QStringLiteral("Dateien in Quarantäne verschoben unter: /mnt/q"),
                           QStringLiteral("Behaltene Datei verbleibt auf der Festplatte: /f/keep.jpg")}
            << QStringLiteral(
                   "Verarbeitete Dateien: 2 von 2\nBetroffene Quelldateien: 2\nVerarbeitete "
                   "Datenmenge: 1.00 MB\nProtokoll: %1\nQuarantäneordner: /mnt/q\n\nBehaltene Dateien "
                   "existieren weiterhin und verschwinden nur aus der Liste, wenn sie keine passende "
                   "Gruppe mehr bilden.\n/f/keep.jpg")
                   .arg(protocol)
            << QString();
    }
    {
        FileOperationResult r = result_of(ACTION_MODE_TRASH);
        r.processed = 15;
        r.total = 15;
        // The summary counts all fifteen errors, the error box lists the first ten without saying
        // that more follow, and the log has none of them. All 15 files count as processed, yet the
        // label says 0, as it counts the files that really went.
        for (int i = 1; i <= 15; ++i)
            r.errors.append(QStringLiteral("/f/%1.jpg -> abgelehnt").arg(i));
        QStringList first_ten;
        for (int i = 1; i <= 10; ++i)
            first_ten.append(QStringLiteral("/f/%1.jpg -> abgelehnt").arg(i));
        const QString label =
            QStringLiteral("Löschvorgang abgeschlossen: 0 Datei(en), 0.00 MB verarbeitet. 7 exakte Gruppen "
                           "verbleiben.");
        QTest::newRow("trash, 15 errors, nothing moved")
            << r << QStringList() << QStringLiteral("Löschvorgang") << QStringLiteral("Löschen abgeschlossen")
            << QStringList{label, u"Protokoll gespeichert: "_qs + protocol}
            << QStringLiteral("Verarbeitete Dateien: 15 von 15\nBetroffene Quelldateien: 0\nVerarbeitete "
                              "Datenmenge: 0.00 MB\nProtokoll: %1\nFehler: 15")
                   .arg(protocol)
            << first_ten.join(u'\n');
    }
    {
        FileOperationResult r = result_of(ACTION_MODE_TRASH);
        r.cancelled = true;
        r.deleted_paths = {QStringLiteral("/f/a.jpg")};
        r.processed = 1;
        r.total = 1000;
        r.processed_bytes_mb = 0.5;
        QStringList survivors;
        // With eleven kept files the message box lists eight and sums up the rest, 11 - 8 = 3,
        // while the log names all eleven. Cancelling changes the phase and the label and adds one
        // sentence to the box.
        for (int i = 1; i <= 11; ++i)
            survivors.append(QStringLiteral("/f/k%1.jpg").arg(i));
        QStringList log{QStringLiteral("Löschvorgang abgebrochen: 1 Datei(en), 0.50 MB verarbeitet. 7 exakte "
                                       "Gruppen verbleiben."),
                        u"Protokoll gespeichert: "_qs + protocol};
        for (const QString& s : survivors)
            log.append(u"Behaltene Datei verbleibt auf der Festplatte: "_qs + s);
        QTest::newRow("trash cancelled, 11 survivors")
            << r << survivors << QStringLiteral("Löschvorgang") << QStringLiteral("Löschen abgebrochen")
            << log
            << QStringLiteral(
                   "Verarbeitete Dateien: 1 von 1000\nBetroffene Quelldateien: 1\nVerarbeitete "
                   "Datenmenge: 0.50 MB\nProtokoll: %1\nDer Vorgang wurde vorzeitig abgebrochen.\n\n"
                   "Behaltene Dateien existieren weiterhin und verschwinden nur aus der Liste, wenn sie "
                   "keine passende Gruppe mehr bilden.\n/f/k1.jpg\n/f/k2.jpg\n/f/k3.jpg\n/f/k4.jpg\n"
                   "/f/k5.jpg\n/f/k6.jpg\n/f/k7.jpg\n/f/k8.jpg\n... und 3 weitere")
                   .arg(protocol)
            << QString();
    }
    {
        FileOperationResult r = result_of(ACTION_MODE_KEEP_MOVE);
        // A keep move reports its files through moved_targets and leaves deleted_paths empty, so
        // the count of 1 comes from there. The second of the two processed files failed and shows
        // up only under the errors.
        r.moved_targets = {{QStringLiteral("/f/a.jpg"), QStringLiteral("/mnt/keep/ROOT/f/a.jpg")}};
        r.errors = {QStringLiteral("/f/b.jpg -> Datei existiert nicht mehr")};
        r.processed = r.total = 2;
        r.processed_bytes_mb = 2.25;
        QTest::newRow("keep move")
            << r << QStringList() << QStringLiteral("Behaltene Dateien verschieben")
            << QStringLiteral("Behaltene Dateien verschieben abgeschlossen")
            << QStringList{QStringLiteral("Behaltene Dateien verschieben abgeschlossen: 1 Datei(en), 2.25 MB "
                                          "verarbeitet. 7 exakte Gruppen verbleiben."),
                           u"Protokoll gespeichert: "_qs + protocol,
                           QStringLiteral("Behaltene Dateien verschoben unter: /mnt/keep")}
            << QStringLiteral(
                   "Verarbeitete Dateien: 2 von 2\nBetroffene Quelldateien: 1\nVerarbeitete "
                   "Datenmenge: 2.25 MB\nProtokoll: %1\nZielordner für behaltene Dateien: /mnt/keep\n"
                   "Fehler: 1")
                   .arg(protocol)
            << QStringLiteral("/f/b.jpg -> Datei existiert nicht mehr");
    }
}

void TestProcessingLogic::report() {
    QFETCH(FileOperationResult, result);
    QFETCH(QStringList, survivors);
    const OperationReport report = build_operation_report(result, 7, survivors);
    QTEST(report.title, "title");
    QTEST(report.phase, "phase");
    QTEST(report.log_lines, "log_lines");
    QCOMPARE(report.progress_label, report.log_lines.value(0));
    QTEST(report.box_text, "box_text");
    QTEST(report.error_box_text, "error_box_text");
}

void TestProcessingLogic::first_ten_paths_in_a_box() {
    QStringList paths;
    // Twelve paths give 13 lines: the sentence, an empty line, ten paths and the line for the
    // remaining two. The limit here is ten, against the eight kept files listed in a report.
    for (int i = 0; i < 12; ++i)
        paths.append(QStringLiteral("/p/%1").arg(i));
    const QStringList lines = path_list_box_text(QStringLiteral("Satz."), paths).split(u'\n');
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines.first(), QStringLiteral("Satz."));
    QCOMPARE(lines.at(1), QString());
    QCOMPARE(lines.mid(2, 10), paths.first(10));
    QCOMPARE(lines.last(), QStringLiteral("... und 2 weitere"));
    QCOMPARE(path_list_box_text(QStringLiteral("Satz."), paths.first(1)), QStringLiteral("Satz.\n\n/p/0"));
}

// A tick is given by path, once per ticked row: the same path in two rows counts as fully ticked
// only when it stands twice in `checked`. The expected columns split the ticks into those handed
// over and those held back, by reason.
void TestProcessingLogic::plan_data() {
    // The disk: every path of the rows exists with size 10 and an inode of its own, except where
    // a row says otherwise through `missing` and `shared_inode`.
    QTest::addColumn<GroupList>("groups");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("exact_view");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("shared_inode"); // these paths are one physical file
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<qint64>("bytes");
    // A kept file is named only when it is the one member of its group that stays while another
    // goes.
    QTest::addColumn<QStringList>("survivors");
    // Counts the ticks whose file exists, held back or not, so it can exceed the number of paths
    // handed over.
    QTest::addColumn<qsizetype>("existing_marked");
    QTest::addColumn<QStringList>("same_file");
    QTest::addColumn<QStringList>("last_copy");

    const GroupList three{group({u"/k"_qs, u"/a"_qs, u"/b"_qs})};
    QTest::newRow("three-file group, all but the kept one")
        << three << QStringList{u"/a"_qs, u"/b"_qs} << true << QStringList() << QStringList()
        << QStringList{u"/a"_qs, u"/b"_qs} << qint64(20) << QStringList{u"/k"_qs} << qsizetype(2)
        << QStringList() << QStringList();
    QTest::newRow("three-file group, all three")
        << three << QStringList{u"/k"_qs, u"/a"_qs, u"/b"_qs} << true << QStringList() << QStringList()
        << QStringList{u"/k"_qs, u"/a"_qs, u"/b"_qs} << qint64(30) << QStringList() << qsizetype(3)
        << QStringList() << QStringList();
    QTest::newRow("two unmarked files add no survivor")
        << three << QStringList{u"/b"_qs} << false << QStringList() << QStringList() << QStringList{u"/b"_qs}
        << qint64(10) << QStringList() << qsizetype(1) << QStringList() << QStringList();
    QTest::newRow("untouched group adds nothing, order is the table's")
        << GroupList{group({u"/x1"_qs, u"/x2"_qs}), group({u"/y1"_qs, u"/y2"_qs}),
                     group({u"/z1"_qs, u"/z2"_qs})}
        << QStringList{u"/x2"_qs, u"/z2"_qs} << true << QStringList() << QStringList()
        << QStringList{u"/x2"_qs, u"/z2"_qs} << qint64(20) << QStringList{u"/x1"_qs, u"/z1"_qs}
        << qsizetype(2) << QStringList() << QStringList();
    // A ticked file that is already gone is dropped without a reason: it is in neither same_file
    // nor last_copy, and the group, with nothing left to move, names no survivor.
    QTest::newRow("marked files deleted outside the program")
        << three << QStringList{u"/a"_qs, u"/b"_qs} << true << QStringList{u"/a"_qs, u"/b"_qs}
        << QStringList() << QStringList() << qint64(0) << QStringList() << qsizetype(0) << QStringList()
        << QStringList();
    // Only one of the two rows for /p is ticked. Moving it would take away the very file the other
    // row is to keep, so it is held back as the same file.
    QTest::newRow("same path in two rows, one ticked")
        << GroupList{group({u"/p"_qs, u"/p"_qs})} << QStringList{u"/p"_qs} << true << QStringList()
        << QStringList() << QStringList() << qint64(0) << QStringList() << qsizetype(1)
        << QStringList{u"/p"_qs} << QStringList();
    // With both rows ticked nothing is to be kept. The path is handed over once, since a second
    // move of it would find no file, and its 10 bytes count once; existing_marked still counts
    // both ticks.
    QTest::newRow("same path in two rows, both ticked: handed over once")
        << GroupList{group({u"/p"_qs, u"/p"_qs})} << QStringList{u"/p"_qs, u"/p"_qs} << true << QStringList()
        << QStringList() << QStringList{u"/p"_qs} << qint64(10) << QStringList() << qsizetype(2)
        << QStringList() << QStringList();
    // Both names have one inode, so they are one file and not two copies. The ticked name is held
    // back, since the unticked one gives no second copy of the content.
    QTest::newRow("link and its file, the file ticked")
        << GroupList{group({u"/urlaub_link.png"_qs, u"/Urlaub.png"_qs})} << QStringList{u"/Urlaub.png"_qs}
        << true << QStringList() << QStringList{u"/urlaub_link.png"_qs, u"/Urlaub.png"_qs} << QStringList()
        << qint64(0) << QStringList() << qsizetype(1) << QStringList{u"/Urlaub.png"_qs} << QStringList();
    // /k is a real copy, so both names of the other file may go. Both are handed over, but they
    // free one file: 10 bytes and not 20.
    QTest::newRow("one file twice beside a real copy: the rest goes on")
        << GroupList{group({u"/k"_qs, u"/a"_qs, u"/a_hard"_qs})} << QStringList{u"/a"_qs, u"/a_hard"_qs}
        << true << QStringList() << QStringList{u"/a"_qs, u"/a_hard"_qs}
        << QStringList{u"/a"_qs, u"/a_hard"_qs} << qint64(10) << QStringList{u"/k"_qs} << qsizetype(2)
        << QStringList() << QStringList();
    // /k_hard is /k under another name and stays, /b is a real copy and goes. Since /k and /k_hard
    // both remain, neither is named as the survivor.
    QTest::newRow("same file as the kept one, a real copy still goes")
        << GroupList{group({u"/k"_qs, u"/k_hard"_qs, u"/b"_qs})} << QStringList{u"/k_hard"_qs, u"/b"_qs}
        << true << QStringList() << QStringList{u"/k"_qs, u"/k_hard"_qs} << QStringList{u"/b"_qs}
        << qint64(10) << QStringList() << qsizetype(2) << QStringList{u"/k_hard"_qs} << QStringList();
    // In the first group /k is gone, so /a holds the content alone and is held back. The decision
    // is made per group: /n in the second one goes as usual.
    QTest::newRow("kept copy gone since the scan: the last copy stays")
        << GroupList{group({u"/k"_qs, u"/a"_qs}), group({u"/m"_qs, u"/n"_qs})}
        << QStringList{u"/a"_qs, u"/n"_qs} << true << QStringList{u"/k"_qs} << QStringList()
        << QStringList{u"/n"_qs} << qint64(10) << QStringList{u"/m"_qs} << qsizetype(2) << QStringList()
        << QStringList{u"/a"_qs};
    // Pictures that only look alike do not replace each other, so the missing /k does not hold
    // back /a. It is still listed as survivor; settle_operation later leaves out kept files that
    // are not on the disk.
    QTest::newRow("similar view: no copies, nothing held back")
        << GroupList{group({u"/k"_qs, u"/a"_qs})} << QStringList{u"/a"_qs} << false << QStringList{u"/k"_qs}
        << QStringList() << QStringList{u"/a"_qs} << qint64(10) << QStringList{u"/k"_qs} << qsizetype(1)
        << QStringList() << QStringList();
}

void TestProcessingLogic::plan() {
    QFETCH(GroupList, groups);
    QFETCH(QStringList, checked);
    QFETCH(bool, exact_view);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, shared_inode);

    const FakeDisk disk = disk_of(groups, missing, shared_inode);
    const MarkedFilesPlan plan = plan_marked_files(groups, checked, exact_view, disk.probe());
    QVERIFY(!plan.cancelled);
    QTEST(plan.paths, "paths");
    QTEST(plan.total_bytes, "bytes");
    QTEST(plan.survivors, "survivors");
    QTEST(plan.existing_marked, "existing_marked");
    QTEST(plan.same_file_dropped, "same_file");
    QTEST(plan.last_copy_dropped, "last_copy");
}

void TestProcessingLogic::plan_holds_back_for_the_quarantine_data() {
    // The disk as in plan_data; the quarantine is /q.
    QTest::addColumn<GroupList>("groups");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("exact_view");
    QTest::addColumn<QString>("quarantine");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QStringList>("held_back");
    const QString q = u"/q"_qs;
    const GroupList pair{group({u"/q/ROOT/a"_qs, u"/a"_qs})};
    // Without /a the content would be left only in the quarantine folder, which does not count as
    // a kept copy here. The next row shows that this also holds in the similar view, where the
    // last-copy rule does not apply.
    QTest::newRow("only the quarantined copy would stay")
        << pair << QStringList{u"/a"_qs} << true << q << QStringList() << QStringList() << qint64(0)
        << QStringList{u"/a"_qs};
    QTest::newRow("similar view as well")
        << pair << QStringList{u"/a"_qs} << false << q << QStringList() << QStringList() << qint64(0)
        << QStringList{u"/a"_qs};
    QTest::newRow("no quarantine set")
        << pair << QStringList{u"/a"_qs} << true << QString() << QStringList() << QStringList{u"/a"_qs}
        << qint64(10) << QStringList();
    QTest::newRow("a copy outside stays too")
        << GroupList{group({u"/q/x"_qs, u"/a"_qs, u"/b"_qs})} << QStringList{u"/a"_qs} << true << q
        << QStringList() << QStringList{u"/a"_qs} << qint64(10) << QStringList();
    // /k is the copy outside in the list but not on the disk. It therefore does not count, and /a
    // is held back just as if only the quarantined file were there.
    QTest::newRow("the copy outside that would stay is gone")
        << GroupList{group({u"/q/x"_qs, u"/k"_qs, u"/a"_qs})} << QStringList{u"/a"_qs} << true << q
        << QStringList{u"/k"_qs} << QStringList() << qint64(0) << QStringList{u"/a"_qs};
    // Only the file outside is held back. /q/y may go, because /q/x and /a, which now stays, still
    // hold the content.
    QTest::newRow("quarantined files marked with it still go")
        << GroupList{group({u"/q/x"_qs, u"/q/y"_qs, u"/a"_qs})} << QStringList{u"/a"_qs, u"/q/y"_qs} << true
        << q << QStringList() << QStringList{u"/q/y"_qs} << qint64(10) << QStringList{u"/a"_qs};
    QTest::newRow("group marked in full is the user's choice")
        << pair << QStringList{u"/q/ROOT/a"_qs, u"/a"_qs} << true << q << QStringList()
        << QStringList{u"/q/ROOT/a"_qs, u"/a"_qs} << qint64(20) << QStringList();
    // /q2/a begins with the characters of /q but lies in another folder, so membership has to be
    // tested at folder borders and not as a text prefix.
    QTest::newRow("name prefix of the quarantine is outside it")
        << GroupList{group({u"/q2/a"_qs, u"/a"_qs})} << QStringList{u"/a"_qs} << true << q << QStringList()
        << QStringList{u"/a"_qs} << qint64(10) << QStringList();
}

void TestProcessingLogic::plan_holds_back_for_the_quarantine() {
    QFETCH(GroupList, groups);
    QFETCH(QStringList, checked);
    QFETCH(bool, exact_view);
    QFETCH(QString, quarantine);
    QFETCH(QStringList, missing);
    const FakeDisk disk = disk_of(groups, missing);
    const MarkedFilesPlan plan =
        plan_marked_files(groups, checked, exact_view, disk.probe(), nullptr, FolderMembership(quarantine));
    QTEST(plan.paths, "paths");
    QTEST(plan.total_bytes, "bytes");
    QTEST(plan.quarantine_only_dropped, "held_back");
    // Held-back files still count here. They appear under quarantine_only_dropped alone: the list
    // of last copies stays empty, although both rules guard the content.
    QCOMPARE(plan.existing_marked, qsizetype(checked.size()));
    QVERIFY(plan.last_copy_dropped.isEmpty());
}

void TestProcessingLogic::plan_holds_back_protected_files_data() {
    // Every member exists; /p is protected.
    QTest::addColumn<GroupList>("groups");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("held_back");
    QTest::addColumn<QStringList>("survivors");
    const GroupList trio{group({u"/p/a"_qs, u"/b"_qs, u"/c"_qs})};
    // Held back, /p/a stays together with the unticked /c. That makes two files left in the group,
    // so no survivor is named.
    QTest::newRow("a protected tick is held back, the others go")
        << trio << QStringList{u"/p/a"_qs, u"/b"_qs} << QStringList{u"/b"_qs} << QStringList{u"/p/a"_qs}
        << QStringList();
    // All three are ticked, but /p/a does not go. It is thereby the one file left and is named as
    // the survivor, though it was ticked.
    QTest::newRow("the protected file counts as staying")
        << trio << QStringList{u"/p/a"_qs, u"/b"_qs, u"/c"_qs} << QStringList{u"/b"_qs, u"/c"_qs}
        << QStringList{u"/p/a"_qs} << QStringList{u"/p/a"_qs};
    QTest::newRow("only protected ticks: nothing goes")
        << GroupList{group({u"/p/a"_qs, u"/p/b"_qs})} << QStringList{u"/p/a"_qs, u"/p/b"_qs} << QStringList()
        << QStringList{u"/p/a"_qs, u"/p/b"_qs} << QStringList();
    QTest::newRow("ticked twice, held back once")
        << GroupList{group({u"/p/a"_qs, u"/p/a"_qs, u"/b"_qs})} << QStringList{u"/p/a"_qs, u"/p/a"_qs}
        << QStringList() << QStringList{u"/p/a"_qs} << QStringList();
    QTest::newRow("a sibling with the same prefix is not protected")
        << GroupList{group({u"/pp/a"_qs, u"/b"_qs})} << QStringList{u"/pp/a"_qs} << QStringList{u"/pp/a"_qs}
        << QStringList() << QStringList{u"/b"_qs};
    // /p/z belongs to no group, so the protection has to cover the list of ticks itself and not
    // just the members of the groups.
    QTest::newRow("a tick outside every group is held back as well")
        << GroupList{group({u"/b"_qs, u"/c"_qs})} << QStringList{u"/p/z"_qs} << QStringList()
        << QStringList{u"/p/z"_qs} << QStringList();
}

void TestProcessingLogic::plan_holds_back_protected_files() {
    QFETCH(GroupList, groups);
    QFETCH(QStringList, checked);
    FakeDisk disk = disk_of(groups, {});
    // disk_of lays out only members of groups, so the file for the last row is added here. Inode 7
    // lies outside the range from 101 on that disk_of gives out.
    disk.add(u"/p/z"_qs, 10, 7);
    // Protection does not depend on the view: both must give the same lists. Each file has 10
    // bytes, so the byte total follows from the number of paths.
    for (bool exact_view : {true, false}) {
        const MarkedFilesPlan plan = plan_marked_files(groups, checked, exact_view, disk.probe(), nullptr, {},
                                                       ProtectedFolders({u"/p"_qs}));
        QTEST(plan.paths, "paths");
        QTEST(plan.protected_dropped, "held_back");
        QTEST(plan.survivors, "survivors");
        QCOMPARE(plan.total_bytes, qint64(10 * plan.paths.size()));
    }
    // Without protected folders every tick goes.
    const MarkedFilesPlan unguarded = plan_marked_files(groups, checked, true, disk.probe());
    QVERIFY(unguarded.protected_dropped.isEmpty());
}

// Each row looks at one handed-over file, named in `handed`, and lists the copies that count as
// keeping its content, in the order of the group.
void TestProcessingLogic::plan_hands_over_what_to_check_before_each_move_data() {
    QTest::addColumn<GroupList>("groups");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("exact_view");
    QTest::addColumn<QString>("handed");
    QTest::addColumn<QStringList>("copies_that_stay");
    const QString q = u"/q"_qs;
    const Group with_quarantined = group({u"/q/x"_qs, u"/k"_qs, u"/a"_qs, u"/q/y"_qs});
    // /a lies outside the quarantine, so /q/x and /q/y do not count as copies that stay; only /k
    // does. For /q/y, which lies inside, the next row counts every other member.
    QTest::newRow("a copy outside counts only with copies outside")
        << GroupList{with_quarantined} << QStringList{u"/a"_qs} << true << u"/a"_qs << QStringList{u"/k"_qs};
    QTest::newRow("a quarantined copy counts with every copy")
        << GroupList{with_quarantined} << QStringList{u"/q/y"_qs} << true << u"/q/y"_qs
        << QStringList{u"/q/x"_qs, u"/k"_qs, u"/a"_qs};
    QTest::newRow("a copy gone since the scan does not count")
        << GroupList{group({u"/k"_qs, u"/gone"_qs, u"/a"_qs})} << QStringList{u"/a"_qs} << true << u"/a"_qs
        << QStringList{u"/k"_qs};
    // The file is still handed over with its own scanned state; the list of copies is empty, since
    // similar pictures do not hold the same content.
    QTest::newRow("similar pictures are no copies")
        << GroupList{with_quarantined} << QStringList{u"/q/y"_qs} << false << u"/q/y"_qs << QStringList();
    QTest::newRow("group marked in full")
        << GroupList{group({u"/k"_qs, u"/a"_qs})} << QStringList{u"/k"_qs, u"/a"_qs} << true << u"/a"_qs
        << QStringList();
}

// What the plan saw of each handed file and of the copies that keep its content goes to the
// worker, which looks again right before the move.
void TestProcessingLogic::plan_hands_over_what_to_check_before_each_move() {
    QFETCH(GroupList, groups);
    QFETCH(QStringList, checked);
    QFETCH(bool, exact_view);
    QFETCH(QString, handed);
    QFETCH(QStringList, copies_that_stay);
    // Time and identity are set in the records first and copied to the disk below, so the two
    // agree and no file there counts as changed since the scan.
    for (Group& g : groups) {
        for (ImageRecord& r : g) {
            r.mtime_ns = 1600000000000000000;
            r.identity = FileIdentity{1, quint64(qHash(r.path))};
        }
    }
    FakeDisk disk;
    for (const Group& g : groups) {
        for (const ImageRecord& r : g) {
            // /gone stays in the group but gets no disk entry, which is how a file deleted after
            // the scan looks to the plan.
            if (r.path != u"/gone"_qs)
                disk.entries.insert(r.path, EntryStatus{true, r.file_size, r.identity, r.mtime_ns});
        }
    }
    const MarkedFilesPlan plan =
        plan_marked_files(groups, checked, exact_view, disk.probe(), nullptr, FolderMembership(u"/q"_qs));
    QVERIFY(plan.paths.contains(handed));
    QCOMPARE(plan.run_files.guards.size(), plan.paths.size());
    const FileGuard guard = plan.run_files.guards.value(handed);
    QCOMPARE(guard.scanned.size, qint64(10));
    QCOMPARE(guard.scanned.mtime_ns, std::optional<qint64>(1600000000000000000));
    QCOMPARE(guard.scanned.identity, disk.entries.value(handed).identity);
    QStringList staying;
    // Each staying copy comes with the state the scan saw, so a copy replaced in the meantime can
    // be told from the one the plan relied on.
    for (const auto& [path, scanned] : guard.copies_that_stay) {
        staying.append(path);
        QCOMPARE(scanned.identity, disk.entries.value(path).identity);
    }
    QCOMPARE(staying, copies_that_stay);
}

void TestProcessingLogic::plan_stops_when_cancelled() {
    GroupList groups;
    QStringList checked;
    FakeDisk disk;
    for (int i = 0; i < 400; ++i) {
        const QString a = QStringLiteral("/g%1/a").arg(i);
        const QString b = QStringLiteral("/g%1/b").arg(i);
        groups.append(group({a, b}));
        checked.append(b);
        disk.add(a, 1, 2 * i + 1);
        disk.add(b, 1, 2 * i + 2);
    }
    std::atomic<bool> cancel{false};
    int looks = 0;
    const EntryProbe probe = [&](const QString& path) {
        // The probe itself raises the flag at the tenth look, so the cancellation falls inside the
        // planning at a fixed point and needs no second thread.
        if (++looks == 10)
            cancel.store(true);
        return disk.entries.value(path);
    };
    const MarkedFilesPlan plan = plan_marked_files(groups, checked, true, probe, &cancel);
    QVERIFY(plan.cancelled);
    // 400 groups of two are 800 files; fewer looks than that show that the flag is read during the
    // planning and not only at its end.
    QVERIFY(looks < 800);
}

// The same physical file reached by two names on a real disk: the ticked name is held back.
void TestProcessingLogic::same_file_on_a_real_disk_data() {
    QTest::addColumn<QString>("link_kind");
    QTest::newRow("symbolic link") << u"symlink"_qs;
    QTest::newRow("hard link") << u"hardlink"_qs;
    QTest::newRow("independent copy") << u"copy"_qs;
}

void TestProcessingLogic::same_file_on_a_real_disk() {
    QFETCH(QString, link_kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = normalize_path(dir.filePath(u"Urlaub.png"_qs));
    const QString other = normalize_path(dir.filePath(u"urlaub_link.png"_qs));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("pixels");
    out.close();
    // QFile::link makes a symbolic link on Unix, so the hard link needs the system call, which
    // takes encoded file names and returns 0 on success.
    if (link_kind == u"symlink")
        QVERIFY(QFile::link(file, other));
    else if (link_kind == u"hardlink")
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    else
        QVERIFY(QFile::copy(file, other));

    GroupList groups{group({other, file})};
    // Six bytes, the length of "pixels", so that the record agrees with the file on the disk;
    // another size would make the plan see a changed file.
    for (ImageRecord& r : groups[0])
        r.file_size = 6;
    // The probe is the real one here. For the symbolic link to be recognised, its entry has to
    // carry the identity of the file it leads to, not that of the link.
    const MarkedFilesPlan plan = plan_marked_files(groups, {file}, true, probe_entry);
    QCOMPARE(plan.existing_marked, qsizetype(1));
    if (link_kind == u"copy") {
        QCOMPARE(plan.paths, QStringList{file});
        QCOMPARE(plan.total_bytes, qint64(6));
        QVERIFY(plan.same_file_dropped.isEmpty());
    } else {
        QVERIFY(plan.paths.isEmpty());
        QCOMPARE(plan.same_file_dropped, QStringList{file});
    }
}

void TestProcessingLogic::keep_move_plan() {
    FakeDisk disk;
    disk.add(u"/fotos/a.jpg"_qs, 1024, 1);
    disk.add(u"/keep/ROOT/fotos/b.jpg"_qs, 2048, 2);
    disk.add(u"/keeper/c.jpg"_qs, 4096, 3);
    ImageRecordList kept;
    for (const auto& [path, size] : {std::pair{u"/fotos/a.jpg"_qs, 1024},
                                     {u"/keep/ROOT/fotos/b.jpg"_qs, 2048},
                                     {u"/fotos/gone.jpg"_qs, 10},
                                     {u"/keeper/c.jpg"_qs, 4096}}) {
        kept.append(record(path));
        kept.back().file_size = size;
    }
    const KeepMovePlan plan = plan_keep_move(kept, u"/keep"_qs, disk.probe());
    // b.jpg already lies in the target folder and gone.jpg does not exist, so two files remain:
    // 1024 + 4096 = 5120 bytes. /keeper only shares its first letters with /keep and counts as
    // outside.
    QCOMPARE(plan.paths, (QStringList{u"/fotos/a.jpg"_qs, u"/keeper/c.jpg"_qs}));
    QCOMPARE(plan.total_bytes, qint64(5120));

    // Nothing is taken from a protected folder, not even into the keep-target folder.
    const KeepMovePlan guarded =
        plan_keep_move(kept, u"/keep"_qs, disk.probe(), nullptr, ProtectedFolders({u"/keeper"_qs}));
    QCOMPARE(guarded.paths, QStringList{u"/fotos/a.jpg"_qs});
    // With /keeper protected, c.jpg moves from the plan to this list, while the file already in
    // the target folder and the one that is gone are in neither.
    QCOMPARE(guarded.protected_stay, QStringList{u"/keeper/c.jpg"_qs});
}

// Records as a scan leaves them (size 10, time 1000, an inode each) and a disk on which some
// of them changed since: `changes` holds "path:size", "path:time", "path:inode" or
// "path:unreadable" (the entry is there, its status cannot be read).
struct ScannedDisk {
    QHash<QString, quint64> inodes;
    FakeDisk disk;

    // Time and identity are filled in beside the size, since these three are what the plan
    // compares with the disk to see a change.
    ImageRecord scanned(const QString& path) {
        ImageRecord r = record(path);
        r.file_size = 10;
        r.mtime_ns = 1000;
        r.identity = FileIdentity{1, inode_of(path)};
        return r;
    }
    Group scanned_group(const QStringList& paths) {
        Group g;
        for (const QString& path : paths)
            g.append(scanned(path));
        return g;
    }
    quint64 inode_of(const QString& path) {
        auto it = inodes.find(path);
        // A new path gets the next number: the size is read before the path goes in, so the first
        // one gets 0 + 1 = 1. Asked again, a path keeps its number.
        if (it == inodes.end())
            it = inodes.insert(path, quint64(inodes.size() + 1));
        return *it;
    }
    // First puts each record on the disk exactly as scanned, then applies the changes on top. The
    // records themselves are not touched, so a difference arises only on the disk.
    void lay_out(const GroupList& groups, const QStringList& changes) {
        for (const Group& g : groups) {
            for (const ImageRecord& r : g)
                disk.entries.insert(r.path, EntryStatus{true, r.file_size, r.identity, r.mtime_ns});
        }
        for (const QString& change : changes) {
            // Splits at the colon, so a path in a row must not contain one: "/k:time" gives /k and
            // time.
            const QString path = change.section(u':', 0, 0);
            const QString kind = change.section(u':', 1);
            EntryStatus& entry = disk.entries[path];
            // Each of the first three words changes one value and leaves the others as scanned, so
            // a row shows that this value alone is enough. Any other word, even a mistyped one,
            // ends up as the unreadable entry.
            if (kind == u"size")
                entry.size = 11;
            else if (kind == u"time")
                entry.mtime_ns = 2000;
            else if (kind == u"inode")
                entry.identity = FileIdentity{1, 9000 + inode_of(path)};
            else
                entry = EntryStatus{true, 0, std::nullopt, std::nullopt};
        }
    }
};

void TestProcessingLogic::changed_since_scan_data() {
    QTest::addColumn<QList<QStringList>>("group_paths");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("exact_view");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("last_copy");
    QTest::addColumn<QStringList>("survivors");

    const QList<QStringList> pair{{u"/k"_qs, u"/a"_qs}};
    QTest::newRow("nothing changed") << pair << QStringList{u"/a"_qs} << true << QStringList()
                                     << QStringList{u"/a"_qs} << QStringList() << QStringList()
                                     << QStringList{u"/k"_qs};
    // /k is not ticked, yet it is looked at because its group has a ticked file. With another time
    // it no longer counts as a copy, so /a is the last one and stays. No survivor is named, as
    // nothing goes.
    QTest::newRow("kept file overwritten in place: its copy is the last one")
        << pair << QStringList{u"/a"_qs} << true << QStringList{u"/k:time"_qs} << QStringList()
        << QStringList{u"/k"_qs} << QStringList{u"/a"_qs} << QStringList();
    // Size and time agree with the scan; only the identity shows that another file now stands
    // under the name.
    QTest::newRow("kept file replaced by another one of the same size and time")
        << pair << QStringList{u"/a"_qs} << true << QStringList{u"/k:inode"_qs} << QStringList()
        << QStringList{u"/k"_qs} << QStringList{u"/a"_qs} << QStringList();
    QTest::newRow("kept file grown") << pair << QStringList{u"/a"_qs} << true << QStringList{u"/k:size"_qs}
                                     << QStringList() << QStringList{u"/k"_qs} << QStringList{u"/a"_qs}
                                     << QStringList();
    QTest::newRow("kept file no longer readable")
        << pair << QStringList{u"/a"_qs} << true << QStringList{u"/k:unreadable"_qs} << QStringList()
        << QStringList{u"/k"_qs} << QStringList{u"/a"_qs} << QStringList();
    // The change is in the ticked file itself, which is no longer the file the scan compared. It
    // is held back as changed and not as a last copy, since /k still holds the content.
    QTest::newRow("ticked file overwritten with new content")
        << pair << QStringList{u"/a"_qs} << true << QStringList{u"/a:size"_qs} << QStringList()
        << QStringList{u"/a"_qs} << QStringList() << QStringList();
    QTest::newRow("ticked file replaced, similar view")
        << pair << QStringList{u"/a"_qs} << false << QStringList{u"/a:inode"_qs} << QStringList()
        << QStringList{u"/a"_qs} << QStringList() << QStringList();
    // In the similar view /k is no copy that /a depends on, so its change is reported but holds
    // nothing back; /k is also still named as the survivor.
    QTest::newRow("similar view: a changed neighbour does not stop the ticked file")
        << pair << QStringList{u"/a"_qs} << false << QStringList{u"/k:time"_qs} << QStringList{u"/a"_qs}
        << QStringList{u"/k"_qs} << QStringList() << QStringList{u"/k"_qs};
    // /k2 is unchanged and holds the content, so /a may go. /k and /k2 both stay, hence no single
    // survivor.
    QTest::newRow("one of two unticked copies changed: the other holds the group")
        << QList<QStringList>{{u"/k"_qs, u"/k2"_qs, u"/a"_qs}} << QStringList{u"/a"_qs} << true
        << QStringList{u"/k:time"_qs} << QStringList{u"/a"_qs} << QStringList{u"/k"_qs} << QStringList()
        << QStringList();
    QTest::newRow("one of two ticked copies changed: the other goes")
        << QList<QStringList>{{u"/k"_qs, u"/a"_qs, u"/b"_qs}} << QStringList{u"/a"_qs, u"/b"_qs} << true
        << QStringList{u"/b:time"_qs} << QStringList{u"/a"_qs} << QStringList{u"/b"_qs} << QStringList()
        << QStringList();
    // Ticked in full, the group has no copy that was meant to stay, so /a goes although the
    // changed /k is all that remains. /k is thereby the survivor.
    QTest::newRow("a group marked in full with one member changed: that one stays")
        << pair << QStringList{u"/k"_qs, u"/a"_qs} << true << QStringList{u"/k:time"_qs}
        << QStringList{u"/a"_qs} << QStringList{u"/k"_qs} << QStringList() << QStringList{u"/k"_qs};
    // /m and /n differ on the disk, but no file of their group is ticked, so the plan does not
    // report them and they do not matter for /a.
    QTest::newRow("changes in untouched groups are not looked for")
        << QList<QStringList>{{u"/k"_qs, u"/a"_qs}, {u"/m"_qs, u"/n"_qs}} << QStringList{u"/a"_qs} << true
        << QStringList{u"/m:time"_qs, u"/n:size"_qs} << QStringList{u"/a"_qs} << QStringList()
        << QStringList() << QStringList{u"/k"_qs};
}

void TestProcessingLogic::changed_since_scan() {
    QFETCH(QList<QStringList>, group_paths);
    QFETCH(QStringList, checked);
    QFETCH(bool, exact_view);
    QFETCH(QStringList, changes);
    ScannedDisk scan;
    GroupList groups;
    for (const QStringList& paths : group_paths)
        groups.append(scan.scanned_group(paths));
    scan.lay_out(groups, changes);

    const MarkedFilesPlan plan = plan_marked_files(groups, checked, exact_view, scan.disk.probe());
    QVERIFY(!plan.cancelled);
    QTEST(plan.paths, "paths");
    QTEST(plan.changed_since_scan, "changed");
    QTEST(plan.last_copy_dropped, "last_copy");
    QTEST(plan.survivors, "survivors");
    QCOMPARE(plan.total_bytes, qint64(10) * plan.paths.size());
    QCOMPARE(plan.existing_marked, checked.size());
}

void TestProcessingLogic::keep_move_holds_back_changed_files() {
    ScannedDisk scan;
    const ImageRecordList kept{scan.scanned(u"/f/a.jpg"_qs), scan.scanned(u"/f/b.jpg"_qs),
                               scan.scanned(u"/f/c.jpg"_qs), scan.scanned(u"/f/d.jpg"_qs)};
    // b.jpg has another time and d.jpg another identity; each alone holds the file back. a.jpg and
    // c.jpg remain with 2 x 10 = 20 bytes.
    scan.lay_out({Group(kept)}, {u"/f/b.jpg:time"_qs, u"/f/d.jpg:inode"_qs});
    const KeepMovePlan plan = plan_keep_move(kept, u"/keep"_qs, scan.disk.probe());
    QCOMPARE(plan.paths, (QStringList{u"/f/a.jpg"_qs, u"/f/c.jpg"_qs}));
    QCOMPARE(plan.total_bytes, qint64(20));
    QCOMPARE(plan.changed_since_scan, (QStringList{u"/f/b.jpg"_qs, u"/f/d.jpg"_qs}));
}

// The real disk's status against what the scan would have recorded: content saved in place,
// the old time put back or not, and a file replaced under its name.
void TestProcessingLogic::changed_since_scan_on_a_real_disk_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("untouched") << u"none"_qs;
    QTest::newRow("saved in place, same size, new time") << u"rewrite"_qs;
    QTest::newRow("saved in place, longer, old time put back") << u"grow"_qs;
    QTest::newRow("replaced by rename, old time put back") << u"replace"_qs;
}

void TestProcessingLogic::changed_since_scan_on_a_real_disk() {
    QFETCH(QString, change);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString kept = normalize_path(dir.filePath(u"z_behalten.png"_qs));
    const QString copy = normalize_path(dir.filePath(u"a_kopie.png"_qs));
    const QDateTime then = QDateTime::fromSecsSinceEpoch(1600000000);
    for (const QString& path : {kept, copy}) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("pixels");
        QVERIFY(out.setFileTime(then, QFileDevice::FileModificationTime));
    }
    // What a scan records of each.
    GroupList groups{Group()};
    for (const QString& path : {kept, copy}) {
        const EntryStatus now = probe_entry(path);
        QVERIFY(now.identity && now.mtime_ns);
        ImageRecord r = record(path);
        r.file_size = now.size;
        r.identity = now.identity;
        r.mtime_ns = now.mtime_ns;
        groups[0].append(r);
    }

    if (change != u"none") {
        // The replacement is written beside the old file while that still exists, so the two
        // cannot have the same inode. Once renamed over the old name, it is the identity that
        // gives it away.
        const QString written = change == u"replace" ? kept + u".neu"_qs : kept;
        QFile out(written);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // "PIXELS" has as many bytes as "pixels", so rewrite and replace leave the size at 6; only
        // "other pixels" with its 12 bytes changes it.
        out.write(change == u"grow" ? "other pixels" : "PIXELS");
        // Only the rewrite gets a new time, one second later. Grow and replace are given the old
        // one, so size and identity have to show them.
        QVERIFY(out.setFileTime(change == u"rewrite" ? then.addSecs(1) : then,
                                QFileDevice::FileModificationTime));
        out.close();
        // The system call replaces an existing target; QFile::rename would refuse it.
        if (change == u"replace")
            QCOMPARE(::rename(QFile::encodeName(written).constData(), QFile::encodeName(kept).constData()),
                     0);
    }

    const MarkedFilesPlan plan = plan_marked_files(groups, {copy}, true, probe_entry);
    if (change == u"none") {
        QCOMPARE(plan.paths, QStringList{copy});
        QVERIFY(plan.changed_since_scan.isEmpty());
    } else {
        QVERIFY(plan.paths.isEmpty());
        QCOMPARE(plan.changed_since_scan, QStringList{kept});
        QCOMPARE(plan.last_copy_dropped, QStringList{copy});
    }
}

void TestProcessingLogic::records_after_a_run_data() {
    QTest::addColumn<FileOperationResult>("result");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QStringList>("paths_after");

    FileOperationResult quarantine = result_of(ACTION_MODE_QUARANTINE);
    // Written with a needless "/./", so it meets the record /f/b.jpg only when paths are compared
    // in normalised form. /f/d.jpg stands in the records twice and both go, leaving a.jpg and
    // c.jpg.
    quarantine.deleted_paths = {u"/f/./b.jpg"_qs, u"/f/d.jpg"_qs};
    quarantine.moved_targets = {{u"/f/b.jpg"_qs, u"/q/ROOT/f/b.jpg"_qs},
                                {u"/f/d.jpg"_qs, u"/q/ROOT/f/d.jpg"_qs}};
    QTest::newRow("quarantine drops every record of a moved file")
        << quarantine << true << QStringList{u"/f/a.jpg"_qs, u"/f/c.jpg"_qs};

    FileOperationResult failed = result_of(ACTION_MODE_TRASH);
    // No file went, so the function has to return false and leave the list as it was, the repeated
    // d.jpg included.
    failed.errors = {u"/f/a.jpg -> abgelehnt"_qs};
    QTest::newRow("trash run in which every file failed")
        << failed << false
        << QStringList{u"/f/a.jpg"_qs, u"/f/b.jpg"_qs, u"/f/c.jpg"_qs, u"/f/d.jpg"_qs, u"/f/d.jpg"_qs};

    FileOperationResult keep = result_of(ACTION_MODE_KEEP_MOVE);
    keep.moved_targets = {{u"/f/a.jpg"_qs, u"/keep/ROOT/f/a.jpg"_qs},
                          {u"/f/d.jpg"_qs, u"/keep/ROOT/f/d.jpg"_qs}};
    QTest::newRow("keep move gives the moved records their new paths")
        << keep << true
        << QStringList{u"/keep/ROOT/f/a.jpg"_qs, u"/f/b.jpg"_qs, u"/f/c.jpg"_qs, u"/keep/ROOT/f/d.jpg"_qs,
                       u"/keep/ROOT/f/d.jpg"_qs};

    FileOperationResult keep_nothing = result_of(ACTION_MODE_KEEP_MOVE);
    // A keep move is judged by moved_targets; a path in deleted_paths does not make its record go.
    keep_nothing.deleted_paths = {u"/f/a.jpg"_qs};
    QTest::newRow("keep move without a moved file changes nothing")
        << keep_nothing << false
        << QStringList{u"/f/a.jpg"_qs, u"/f/b.jpg"_qs, u"/f/c.jpg"_qs, u"/f/d.jpg"_qs, u"/f/d.jpg"_qs};
}

void TestProcessingLogic::records_after_a_run() {
    QFETCH(FileOperationResult, result);
    ImageRecordList records;
    for (const QString& path :
         {u"/f/a.jpg"_qs, u"/f/b.jpg"_qs, u"/f/c.jpg"_qs, u"/f/d.jpg"_qs, u"/f/d.jpg"_qs})
        records.append(record(path));
    QTEST(apply_operation_to_records(records, result), "changed");
    QTEST(paths_of(records), "paths_after");
}

// A run as the window takes it over: the records after it, their groups, the kept files still
// there, and the report built from them.
void TestProcessingLogic::settled_run_data() {
    QTest::addColumn<FileOperationResult>("result");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QStringList>("paths_after");
    QTest::addColumn<int>("groups_after");
    QTest::addColumn<QString>("progress_label");

    // With a2.jpg gone, a.jpg is alone and no group any more; b.jpg and b2.jpg remain as the one
    // group. The label shows this new count and not the 7 that settled_run passes in.
    FileOperationResult quarantine = result_of(ACTION_MODE_QUARANTINE);
    quarantine.deleted_paths = {u"/f/a2.jpg"_qs};
    quarantine.moved_targets = {{u"/f/a2.jpg"_qs, u"/q/ROOT/f/a2.jpg"_qs}};
    QTest::newRow("quarantine regroups the rest")
        << quarantine << true << QStringList{u"/f/a.jpg"_qs, u"/f/b.jpg"_qs, u"/f/b2.jpg"_qs} << 1
        << u"Quarantänevorgang abgeschlossen: 1 Datei(en), 0.00 MB verarbeitet. 1 exakte Gruppen verbleiben."_qs;

    FileOperationResult keep = result_of(ACTION_MODE_KEEP_MOVE);
    keep.moved_targets = {{u"/f/a.jpg"_qs, u"/keep/ROOT/f/a.jpg"_qs}};
    QTest::newRow("keep move keeps the groups under the new path")
        << keep << true
        << QStringList{u"/keep/ROOT/f/a.jpg"_qs, u"/f/a2.jpg"_qs, u"/f/b.jpg"_qs, u"/f/b2.jpg"_qs} << 2
        << u"Behaltene Dateien verschieben abgeschlossen: 1 Datei(en), 0.00 MB verarbeitet. 2 exakte Gruppen "
           "verbleiben."_qs;

    // The count of the groups as they stood is the window's, whatever the records would give.
    FileOperationResult failed = result_of(ACTION_MODE_TRASH);
    // No file went, so the label repeats the 7 passed in, although these records would give two
    // groups. The path column stays empty because settled_run looks at it only after a change.
    failed.errors = {u"/f/a2.jpg -> abgelehnt"_qs};
    failed.cancelled = true;
    QTest::newRow("nothing went away")
        << failed << false << QStringList() << 7
        << u"Löschvorgang abgebrochen: 0 Datei(en), 0.00 MB verarbeitet. 7 exakte Gruppen verbleiben."_qs;

    // Without a mode of its own the run counts as the window's mode, here the quarantine.
    FileOperationResult bare;
    // Neither mode nor protocol path is set, so the mode argument and the fallback path given to
    // settle_operation step in. b2.jpg goes, which leaves the group of a.jpg and a2.jpg.
    bare.deleted_paths = {u"/f/b2.jpg"_qs};
    QTest::newRow("mode and protocol taken from the window")
        << bare << true << QStringList{u"/f/a.jpg"_qs, u"/f/a2.jpg"_qs, u"/f/b.jpg"_qs} << 1
        << u"Quarantänevorgang abgeschlossen: 1 Datei(en), 0.00 MB verarbeitet. 1 exakte Gruppen verbleiben."_qs;
}

void TestProcessingLogic::settled_run() {
    QFETCH(FileOperationResult, result);
    QFETCH(bool, changed);
    QFETCH(int, groups_after);
    ImageRecordList records = {record(u"/f/a.jpg"_qs, u"a"_qs), record(u"/f/a2.jpg"_qs, u"a"_qs),
                               record(u"/f/b.jpg"_qs, u"b"_qs), record(u"/f/b2.jpg"_qs, u"b"_qs)};
    const ImageRecordList before = records;
    FakeDisk disk;
    // The disk holds two of the three kept paths. /f/b.jpg is missing, so it has to drop out of
    // surviving_kept, although its record is still in the list.
    disk.add(u"/f/a.jpg"_qs, 10, 1);
    disk.add(u"/keep/ROOT/f/a.jpg"_qs, 10, 2);
    const QStringList kept = {u"/f/a.jpg"_qs, u"/f/b.jpg"_qs, u"/keep/ROOT/f/a.jpg"_qs};

    const SettledOperation settled = settle_operation(result, records, 7, kept, u"/work/fallback.csv"_qs,
                                                      OperationMode::quarantine, disk.probe());
    QVERIFY2(settled.failure.isEmpty(), qPrintable(settled.failure));
    QCOMPARE(settled.records_changed, changed);
    if (changed) {
        QTEST(paths_of(settled.records), "paths_after");
        QCOMPARE(settled.exact_groups.size(), groups_after);
        // The same grouping function, run on the settled records, gives the expected groups, so
        // members and order are compared and not just their number.
        const GroupList expected = find_exact_duplicates(settled.records);
        for (qsizetype g = 0; g < expected.size(); ++g)
            QCOMPARE(paths_of(settled.exact_groups[g]), paths_of(expected[g]));
    }
    // The window's records are its own until it takes the settled ones.
    QCOMPARE(paths_of(records), paths_of(before));
    QCOMPARE(settled.surviving_kept, (QStringList{u"/f/a.jpg"_qs, u"/keep/ROOT/f/a.jpg"_qs}));
    QCOMPARE(settled.result.protocol_path,
             result.protocol_path.isEmpty() ? u"/work/fallback.csv"_qs : result.protocol_path);
    QTEST(settled.report.progress_label, "progress_label");
    // The lines on kept files close the log, one for each file found on the disk, in the order in
    // which they were passed in.
    QCOMPARE(settled.report.log_lines.mid(settled.report.log_lines.size() - 2),
             (QStringList{u"Behaltene Datei verbleibt auf der Festplatte: /f/a.jpg"_qs,
                          u"Behaltene Datei verbleibt auf der Festplatte: /keep/ROOT/f/a.jpg"_qs}));
}

void TestProcessingLogic::dangling_links_after_a_keep_move_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("moved");    // sources the run moved
    QTest::addColumn<QStringList>("dangling"); // paths that are links leading nowhere after the run
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QStringList>("unprobed"); // never looked at

    const QString keep = ACTION_MODE_KEEP_MOVE;
    QTest::newRow("link to the moved kept file")
        << keep << QStringList{u"/f/a.jpg"_qs} << QStringList{u"/f/link_a.jpg"_qs}
        << QStringList{u"/f/link_a.jpg"_qs} << QStringList{u"/f/b.jpg"_qs, u"/f/link_b.jpg"_qs};
    // link_b.jpg leads nowhere, but no file of its group moved, so this run did not cause it. It
    // is neither named nor looked at.
    QTest::newRow("a dangling link of a group that did not move")
        << keep << QStringList{u"/f/a.jpg"_qs} << QStringList{u"/f/link_b.jpg"_qs} << QStringList()
        << QStringList{u"/f/link_b.jpg"_qs};
    // Moves and links are both given as b, a; the names come out as a, b, because they follow the
    // records.
    QTest::newRow("links of two moved groups, in the records' order")
        << keep << QStringList{u"/f/b.jpg"_qs, u"/f/a.jpg"_qs}
        << QStringList{u"/f/link_b.jpg"_qs, u"/f/link_a.jpg"_qs}
        << QStringList{u"/f/link_a.jpg"_qs, u"/f/link_b.jpg"_qs} << QStringList();
    QTest::newRow("nothing moved") << keep << QStringList() << QStringList{u"/f/link_a.jpg"_qs}
                                   << QStringList() << QStringList{u"/f/link_a.jpg"_qs};
    QTest::newRow("a quarantine run says nothing of links")
        << QString(ACTION_MODE_QUARANTINE) << QStringList{u"/f/a2.jpg"_qs} << QStringList{u"/f/link_a.jpg"_qs}
        << QStringList() << QStringList{u"/f/link_a.jpg"_qs};
}

// A link the scan listed reads as its target, so it stands in its target's group; after a keep
// move only the moved files' groups are looked at.
void TestProcessingLogic::dangling_links_after_a_keep_move() {
    QFETCH(QString, mode);
    QFETCH(QStringList, moved);
    QFETCH(QStringList, dangling);
    QFETCH(QStringList, named);
    QFETCH(QStringList, unprobed);
    const ImageRecordList records = {record(u"/f/a.jpg"_qs, u"a"_qs), record(u"/f/link_a.jpg"_qs, u"a"_qs),
                                     record(u"/f/a2.jpg"_qs, u"a"_qs), record(u"/f/b.jpg"_qs, u"b"_qs),
                                     record(u"/f/link_b.jpg"_qs, u"b"_qs)};
    FakeDisk disk;
    quint64 inode = 1;
    for (const ImageRecord& r : records)
        disk.add(r.path, 10, inode++);
    FileOperationResult result = result_of(mode);
    for (const QString& source : moved) {
        const QString target = (mode == ACTION_MODE_KEEP_MOVE ? u"/keep/ROOT"_qs : u"/q/ROOT"_qs) + source;
        result.moved_targets.append({source, target});
        // take() removes the source and hands its entry to the target, as a move does, so the
        // probe finds the file at its new path only.
        disk.entries.insert(target, disk.entries.take(source));
        if (mode == ACTION_MODE_QUARANTINE)
            result.deleted_paths.append(source);
    }
    // An entry that exists but has no size, identity or time stands for a link whose target is
    // gone. It replaces the entry laid out above.
    for (const QString& link : dangling)
        disk.entries.insert(link, EntryStatus{true, 0, std::nullopt, std::nullopt});
    QSet<QString> probed;
    const EntryProbe probe = [&](const QString& path) {
        // Records each look, so a path wrongly looked at fails the test even when the result is
        // right.
        probed.insert(path);
        return disk.entries.value(path);
    };

    const SettledOperation settled =
        settle_operation(result, records, 2, {}, u"/work/p.csv"_qs, OperationMode::quarantine, probe);
    QVERIFY2(settled.failure.isEmpty(), qPrintable(settled.failure));
    QCOMPARE(settled.dangling_links, named);
    for (const QString& path : unprobed)
        QVERIFY2(!probed.contains(path), qPrintable(path));
    const QStringList box = settled.report.box_text.split(u'\n');
    QStringList logged = settled.report.log_lines.filter(u"Verknüpfung"_qs);
    if (named.isEmpty()) {
        QVERIFY(!settled.report.box_text.contains(u"Verknüpfung"_qs));
        QVERIFY(logged.isEmpty());
        return;
    }
    const QStringList heading{QString(), u"%1 Verknüpfung(en) zeigen jetzt ins Leere"_qs.arg(named.size())};
    // The names close the message box. Before them come an empty line and the heading, hence
    // named.size() + 2 lines from the end.
    QCOMPARE(box.mid(box.size() - named.size() - 2), heading + named);
    QStringList expected_log;
    for (const QString& link : named)
        expected_log << u"Verknüpfung zeigt jetzt ins Leere: "_qs + link;
    QCOMPARE(logged, expected_log);
}

// A keep move to another volume gives the kept file a new identity; what the next run compares
// with is the file in the keep-target folder, not the one that left.
void TestProcessingLogic::keep_move_across_volumes_then_the_copies() {
    ScannedDisk scan;
    const GroupList scanned{scan.scanned_group({u"/f/a.jpg"_qs, u"/f/a2.jpg"_qs}),
                            scan.scanned_group({u"/f/b.jpg"_qs, u"/f/b2.jpg"_qs})};
    ImageRecordList records = scanned[0] + scanned[1];
    // scanned_group gives every record the content "a"; without this the four files would form one
    // group. The groups in `scanned` serve for the disk layout only and keep the old value.
    for (qsizetype i = 2; i < 4; ++i)
        records[i].sha256 = u"b"_qs;
    scan.lay_out(scanned, {});
    FileOperationResult keep = result_of(ACTION_MODE_KEEP_MOVE);
    keep.moved_targets = {{u"/f/a.jpg"_qs, u"/keep/ROOT/f/a.jpg"_qs},
                          {u"/f/b.jpg"_qs, u"/keep/ROOT/f/b.jpg"_qs}};
    keep.processed = keep.total = 2;
    for (const QString& path : {u"/f/a.jpg"_qs, u"/f/b.jpg"_qs}) {
        EntryStatus moved = scan.disk.entries.take(path);
        // The file number stays and only the volume changes from 1 to 2, which is enough to make
        // it another identity.
        moved.identity = FileIdentity{2, moved.identity->file};
        // The second one was written to while it travelled.
        if (path == u"/f/b.jpg")
            moved.mtime_ns = 3000;
        scan.disk.entries.insert(u"/keep/ROOT"_qs + path, moved);
    }

    const SettledOperation settled =
        settle_operation(keep, records, 2, {}, u"/work/p.csv"_qs, OperationMode::quarantine, scan.disk.probe());
    QVERIFY2(settled.failure.isEmpty(), qPrintable(settled.failure));
    QCOMPARE(settled.exact_groups.size(), 2);
    const MarkedFilesPlan plan =
        plan_marked_files(settled.exact_groups, {u"/f/a2.jpg"_qs, u"/f/b2.jpg"_qs}, true, scan.disk.probe());
    // a2.jpg may go because settling took over the new identity of the moved a.jpg. The time is
    // not taken over: b.jpg has 3000 on the disk against the scanned 1000, counts as changed, and
    // b2.jpg is held back as the last copy. Taking over the new time as well would hide that
    // write.
    QCOMPARE(plan.paths, QStringList{u"/f/a2.jpg"_qs});
    QCOMPARE(plan.changed_since_scan, QStringList{u"/keep/ROOT/f/b.jpg"_qs});
    QCOMPARE(plan.last_copy_dropped, QStringList{u"/f/b2.jpg"_qs});
}

// One physical file reached under several paths beside a real copy that is kept. "folder:name"
// entries are laid out as name in one of two folders that are the same folder reached twice
// (/A and /B: a bind mount or a link), or in /f; entries of one `file` share an inode.
void TestProcessingLogic::one_file_under_several_names_data() {
    QTest::addColumn<QStringList>("members"); // after the kept /k/x
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<qsizetype>("files");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QStringList>("survivors");

    QTest::newRow("two real copies") << QStringList{u"/f/a"_qs, u"/f/b"_qs}
                                     << QStringList{u"/f/a"_qs, u"/f/b"_qs} << qsizetype(2) << qint64(20)
                                     << QStringList{u"/k/x"_qs};
    QTest::newRow("same path in two rows") << QStringList{u"/f/a"_qs, u"/f/a"_qs} << QStringList{u"/f/a"_qs}
                                           << qsizetype(1) << qint64(10) << QStringList{u"/k/x"_qs};
    // /A/x and /B/x are one name in one folder, so moving the first makes the second disappear as
    // well. If both were handed over, the second move would find no file.
    QTest::newRow("the same folder reached twice")
        << QStringList{u"/A/x"_qs, u"/B/x"_qs} << QStringList{u"/A/x"_qs} << qsizetype(1) << qint64(10)
        << QStringList{u"/k/x"_qs};
    QTest::newRow("overlapping folders and a second way in")
        << QStringList{u"/A/x"_qs, u"/A/x"_qs, u"/B/x"_qs} << QStringList{u"/A/x"_qs} << qsizetype(1)
        << qint64(10) << QStringList{u"/k/x"_qs};
    // Each name has to go for the file to go; the file is counted once.
    QTest::newRow("hard links") << QStringList{u"/f/a"_qs, u"/f/a_hard"_qs}
                                << QStringList{u"/f/a"_qs, u"/f/a_hard"_qs} << qsizetype(1) << qint64(10)
                                << QStringList{u"/k/x"_qs};
    // Three paths, two directory entries: /B/x is dropped as a second way to /A/x, while /f/x_hard
    // is an entry of its own and has to go too. The file is still one, with 10 bytes.
    QTest::newRow("hard links, one of them reached twice")
        << QStringList{u"/A/x"_qs, u"/f/x_hard"_qs, u"/B/x"_qs} << QStringList{u"/A/x"_qs, u"/f/x_hard"_qs}
        << qsizetype(1) << qint64(10) << QStringList{u"/k/x"_qs};
}

void TestProcessingLogic::one_file_under_several_names() {
    QFETCH(QStringList, members);
    FakeDisk disk;
    const auto place = [&](const QString& path, quint64 inode) {
        const QString folder = path.section(u'/', 1, 1);
        // /A and /B get one number and so are one folder. Others get 600 plus the code of their
        // first letter, /k 707 and /f 702, so further folders in the rows must not share a first
        // letter unless they are meant to be one.
        const quint64 folder_inode =
            folder == u"A" || folder == u"B" ? 500 : 600 + quint64(folder.at(0).unicode());
        disk.add(path, 10, inode);
        // The folder needs an entry of its own, because equal file inodes alone do not tell a hard
        // link from a second way into the same folder.
        disk.add(u'/' + folder, 0, folder_inode);
    };
    place(u"/k/x"_qs, 1);
    // Every member but the real copies is one file.
    for (const QString& path : members)
        place(path, path == u"/f/b" ? 3 : 2);
    Group g{record(u"/k/x"_qs)};
    for (const QString& path : members)
        g.append(record(path));

    const MarkedFilesPlan plan = plan_marked_files({g}, members, true, disk.probe());
    QTEST(plan.paths, "paths");
    QTEST(plan.file_count, "files");
    QTEST(plan.total_bytes, "bytes");
    QTEST(plan.survivors, "survivors");
    QCOMPARE(plan.existing_marked, members.size());
    QVERIFY(plan.same_file_dropped.isEmpty());
    QVERIFY(plan.last_copy_dropped.isEmpty());

    // After the run no record of the file is left, whichever name it was reached by.
    FileOperationResult result = result_of(ACTION_MODE_QUARANTINE);
    // The result names only the paths handed over. /B/x is not among them, yet its record has to
    // go: settle_operation can learn of it through plan.run_files.
    for (const QString& path : plan.paths) {
        result.deleted_paths.append(path);
        result.moved_targets.append({path, u"/q/ROOT"_qs + path});
    }
    result.processed = result.total = int(plan.paths.size());
    const SettledOperation settled = settle_operation(result, g, 1, plan.survivors, u"/work/p.csv"_qs,
                                                      OperationMode::quarantine, disk.probe(), plan.run_files);
    QVERIFY2(settled.failure.isEmpty(), qPrintable(settled.failure));
    QCOMPARE(paths_of(settled.records), QStringList{u"/k/x"_qs});
}

// The report of a run over one file under several names, each name handed to the worker
// (hard links) or one of them (the same folder reached twice).
void TestProcessingLogic::report_counts_each_file_once_data() {
    QTest::addColumn<bool>("cancelled_after_first");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("box_start");
    QTest::newRow("whole run")
        << false
        << u"Quarantänevorgang abgeschlossen: 2 Datei(en), 1.00 MB verarbeitet. 0 exakte Gruppen verbleiben."_qs
        << u"Verarbeitete Dateien: 2 von 2\nBetroffene Quelldateien: 2\nVerarbeitete Datenmenge: 1.00 MB\n"_qs;
    // The run stops after both names of the first file. /f/b is left with /k/y, so one group
    // remains, while the first file is done: 1 of 2 and 0.50 MB.
    QTest::newRow("cancelled after the first name")
        << true
        << u"Quarantänevorgang abgebrochen: 1 Datei(en), 0.50 MB verarbeitet. 1 exakte Gruppen verbleiben."_qs
        << u"Verarbeitete Dateien: 1 von 2\nBetroffene Quelldateien: 1\nVerarbeitete Datenmenge: 0.50 MB\n"_qs;
}

void TestProcessingLogic::report_counts_each_file_once() {
    QFETCH(bool, cancelled_after_first);
    // Half of 1048576 bytes, so one file shows as 0.50 MB and the two as 1.00 MB.
    constexpr qint64 HALF_MB = 524288;
    FakeDisk disk;
    // Two files: /f/a with its hard link /f/a_hard, and /f/b; /k/x and /k/y are kept.
    for (const auto& [path, inode] : {std::pair{u"/f/a"_qs, 1},
                                      {u"/f/a_hard"_qs, 1},
                                      {u"/f/b"_qs, 2},
                                      {u"/k/x"_qs, 3},
                                      {u"/k/y"_qs, 4}}) {
        disk.add(path, HALF_MB, quint64(inode));
    }
    // The folders have inodes apart from each other and from those of the files, 1 to 4, so no
    // path counts as a second way to the same place.
    disk.add(u"/f"_qs, 0, 77);
    disk.add(u"/k"_qs, 0, 78);
    ImageRecordList records;
    for (const QString& path : {u"/k/x"_qs, u"/f/a"_qs, u"/f/a_hard"_qs, u"/k/y"_qs, u"/f/b"_qs}) {
        // The last letter decides the content: y and b give "b", the others, a_hard included, give
        // "a". The groups are thus x, a, a_hard and y, b.
        records.append(record(path, path.endsWith(u'y') || path.endsWith(u'b') ? u"b"_qs : u"a"_qs));
        records.back().file_size = HALF_MB;
    }
    const GroupList groups = find_exact_duplicates(records);
    const QStringList ticked{u"/f/a"_qs, u"/f/a_hard"_qs, u"/f/b"_qs};
    const MarkedFilesPlan plan = plan_marked_files(groups, ticked, true, disk.probe());
    QCOMPARE(plan.paths, ticked);
    QCOMPARE(plan.file_count, qsizetype(2));
    QCOMPARE(plan.total_bytes, 2 * HALF_MB);

    // The worker's own count is per name.
    FileOperationResult result = result_of(ACTION_MODE_QUARANTINE);
    const qsizetype handled = cancelled_after_first ? 2 : 3;
    for (qsizetype i = 0; i < handled; ++i) {
        result.deleted_paths.append(ticked[i]);
        result.moved_targets.append({ticked[i], u"/q/ROOT"_qs + ticked[i]});
    }
    result.processed = int(handled);
    result.total = 3;
    result.cancelled = cancelled_after_first;
    // Counted per name this is 1.50 MB for the whole run and 1.00 MB for the cancelled one. The
    // report has to bring it down to 1.00 and 0.50, for which settle_operation gets
    // plan.run_files.
    result.processed_bytes_mb = double(handled * HALF_MB) / 1048576.0;
    const SettledOperation settled = settle_operation(result, records, 2, plan.survivors, u"/work/p.csv"_qs,
                                                      OperationMode::quarantine, disk.probe(), plan.run_files);
    QVERIFY2(settled.failure.isEmpty(), qPrintable(settled.failure));
    QTEST(settled.report.progress_label, "label");
    QFETCH(QString, box_start);
    QVERIFY2(settled.report.box_text.startsWith(box_start), qPrintable(settled.report.box_text));
}

void TestProcessingLogic::protocol_names() {
    const QDateTime at(QDate(2024, 1, 31), QTime(17, 45, 2));
    QCOMPARE(protocol_file_name(protocol_prefix(OperationMode::trash), at),
             QStringLiteral("delete_protocol_20240131_174502.csv"));
    QCOMPARE(protocol_file_name(protocol_prefix(OperationMode::quarantine), at),
             QStringLiteral("quarantine_protocol_20240131_174502.csv"));
    QCOMPARE(protocol_file_name(protocol_prefix(OperationMode::keep_move), at),
             QStringLiteral("keep_move_protocol_20240131_174502.csv"));
    // The parts of the time are padded with zeros, 7:05:09 giving 070509, and a number goes after
    // the time. The calls above pass no number and get no suffix.
    QCOMPARE(protocol_file_name(u"delete_protocol"_qs, QDateTime(QDate(2025, 12, 1), QTime(7, 5, 9)), 3),
             QStringLiteral("delete_protocol_20251201_070509_3.csv"));
}

void TestProcessingLogic::protocol_reservation_takes_the_next_free_name() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = normalize_path(dir.path());
    const QDateTime at(QDate(2024, 1, 31), QTime(17, 45, 2));
    const QString first = folder + u"/delete_protocol_20240131_174502.csv"_qs;
    {
        // A scope of its own, so that the file is closed and its text written out before the
        // reservation looks at the folder.
        QFile earlier(first);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier run\r\n");
    }
    // The plain name is taken, so this one carries _2. The file is created at once; that is why
    // the next call with the same time finds it there and goes on to _3.
    const ProtocolReservation second = reserve_protocol_file(folder, u"delete_protocol"_qs, at);
    QVERIFY(second.created);
    QCOMPARE(second.path, folder + u"/delete_protocol_20240131_174502_2.csv"_qs);
    const ProtocolReservation third = reserve_protocol_file(folder, u"delete_protocol"_qs, at);
    QCOMPARE(third.path, folder + u"/delete_protocol_20240131_174502_3.csv"_qs);
    QVERIFY(QFileInfo::exists(third.path));
    // The earlier run's protocol must not have been opened for writing: its bytes are still there,
    // line end included.
    QFile earlier(first);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier run\r\n"));
}

void TestProcessingLogic::protocol_reservation_in_a_folder_without_write_access() {
    // Root is not bound by the permission bits, so the reservation would succeed and the test
    // would prove nothing.
    if (::geteuid() == 0)
        QSKIP("root writes into any folder");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = normalize_path(dir.filePath(u"locked"_qs));
    QVERIFY(QDir().mkpath(folder));
    // Reading and entering are allowed, writing is not, so no new file can be made in the folder.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const QDateTime at(QDate(2024, 1, 31), QTime(17, 45, 2));
    const ProtocolReservation reservation = reserve_protocol_file(folder, u"quarantine_protocol"_qs, at);
    // Given back before the first check, because a failing QVERIFY leaves the function at once and
    // the folder would stay locked for the clean-up.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!reservation.created);
    // A refused file is told apart from running out of numbers. The path still names the first
    // choice, without a suffix, although no file was created.
    QVERIFY(!reservation.names_exhausted);
    QCOMPARE(reservation.path, folder + u"/quarantine_protocol_20240131_174502.csv"_qs);
}

// Runs the tests under a QCoreApplication, so they need no display. The moc include has to follow,
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProcessingLogic)
#include "tst_processing_logic.moc"
