/*
 * Tests the command line front end from argument parsing through scanning, reporting and undo up
 * to the built executable. Most tests call run_cli inside this process through run_in_process,
 * which collects both output streams and supplies a made-up clock; a few start the real program
 * with its home and data folder in a temporary place. Expected groups, reasons and preselections
 * are mostly computed by running the library functions on the same files, so the tests compare two
 * paths to one result. Marks and settings live in per-user storage, which initTestCase redirects
 * before the other tests run, and tests that write there clear it again.
 */
#include "analysis/exact_groups.h"
#include "analysis/similar_groups.h"
#include "catalogue/app_constants.h"
#include "catalogue/dismissed_pairs_store.h"
#include "catalogue/scan_cache.h"
#include "catalogue/scanner_worker.h"
#include "cli/cli_options.h"
#include "cli/cli_report.h"
#include "cli/cli_scan.h"
#include "cli/cli_undo.h"
#include "disposal/delete_worker.h"
#include "disposal/undo_texts.h"
#include "cli/progress_throttle.h"
#include "review/row_plan.h"
#include "review/settings_store.h"
#include "support/csv_rows.h"
#include "support/user_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace lichtsieb;

namespace {

// Red rises from left to right and is shifted by the seed, green rises from top to bottom, and
// blue is a checkerboard of 8 by 8 pixel cells whose phase flips with an odd seed. The same
// arguments give the same pixels. With width 64 and seed 1, x = 32 has red 32 * 255 / 64 = 127,
// plus 37, so 164; sums past 255 wrap round through the mask.
QImage picture(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 255 / width + seed * 37) & 0xff, (y * 255 / height) & 0xff,
                                ((x / 8 + y / 8 + seed) % 2) * 200));
    return image;
}

// Creates the missing parent folders first and replaces a file that is already there. A folder
// that could not be made shows up as a failed open, and a short write also gives false.
bool write_bytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison tells a
// missing file from an empty one.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A small tree: an exact pair in two folders, a second exact trio, a re-encoded variant that is
// only similar, a lone picture, and a text file named like an image.
void make_tree(const QString& root) {
    const QImage first = picture(64, 48, 1);
    QVERIFY(QDir().mkpath(root + u"/Urlaub"_qs) && QDir().mkpath(root + u"/Kopie/tief"_qs));
    QVERIFY(first.save(root + u"/Urlaub/a.png"_qs));
    // Copying the file instead of saving the picture again guarantees equal bytes, which is what
    // makes the two an exact pair.
    QVERIFY(QFile::copy(root + u"/Urlaub/a.png"_qs, root + u"/Kopie/a.png"_qs));
    // The JPEG has other bytes than the PNG, so its SHA-256 differs and it can join its original
    // only in the similar groups.
    QVERIFY(first.save(root + u"/Kopie/a_klein.jpg"_qs, "JPEG", 60));
    const QImage second = picture(48, 48, 5);
    QVERIFY(second.save(root + u"/Urlaub/b.png"_qs));
    QVERIFY(QFile::copy(root + u"/Urlaub/b.png"_qs, root + u"/Kopie/b.png"_qs));
    // The comma and the quotes in this name are there for the CSV test, which expects the path
    // back as one field.
    QVERIFY(QFile::copy(root + u"/Urlaub/b.png"_qs, root + u"/Kopie/tief/b, \"Kopie\".png"_qs));
    QVERIFY(picture(80, 40, 9).save(root + u"/Urlaub/c.png"_qs));
    // The name ends like a picture but the content cannot be decoded, so the scan meets a file
    // without usable image data.
    QVERIFY(write_bytes(root + u"/Kopie/notiz.jpg"_qs, "kein Bild"));
}

// The program's environment with its home and data folder in `folder`, so that it never touches
// the real user's cache.
QProcessEnvironment environment_with_data_in(const QString& folder) {
    // The system environment is the starting point, so the program still finds its libraries and
    // search paths; just the two variables that lead to user data are replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_qs, folder);
    environment.insert(u"HOME"_qs, folder);
    return environment;
}

// Every file below the root with its SHA-256, to see that nothing was moved or changed.
QMap<QString, QByteArray> snapshot(const QString& root) {
    // The map is sorted by path, so two snapshots compare equal regardless of the order in which
    // the folder is walked. A file that cannot be opened is left out, and so a file that became
    // unreadable shows up as a difference too.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return files;
}

ImageRecordList scan_records(const QStringList& folders) {
    ScannerWorker worker(folders, QStringList{});
    ImageRecordList records;
    QObject::connect(&worker, &ScannerWorker::finished, [&](const ImageRecordList& r) { records = r; });
    // The worker is run as a plain call on this thread, and the lambda is called directly when the
    // signal is emitted. The list is therefore filled by the time run returns; if finished were
    // not emitted, it would stay empty.
    worker.run();
    return records;
}

// Groups of made-up records with every kind of field: texts that JSON and CSV must escape,
// absent values, GPS, sizes past 2^31. No file is behind them.
GroupList made_up_groups(int count, const QString& folder) {
    GroupList groups;
    for (int g = 0; g < count; ++g) {
        Group group;
        // The group sizes go round through 2, 3 and 4, so pieces with the same number of groups
        // hold different numbers of rows.
        for (int m = 0; m < 2 + g % 3; ++m) {
            ImageRecord record;
            record.path = QStringLiteral("%1/Ordner %2/b\u00e4r \"%3\"; \\x.jpg").arg(folder).arg(g).arg(m);
            record.file_size = qint64(g + 1) * 3000000007LL;
            // One hex digit repeated 64 times has the length of a SHA-256 and is shared by the
            // whole group. The digits start again after 16 groups, so groups 0 and 16 carry the
            // same hash.
            record.sha256 = QString(64, QLatin1Char("0123456789abcdef"[g % 16]));
            // Members with an even index get the optional fields and the odd ones leave them
            // unset. As a group has at least two members, each group shows both the filled and the
            // absent form.
            if (m % 2 == 0) {
                record.width = 640 + m;
                record.height = 480;
                // The day stays between 01 and 28, which is valid in any month: g = 27 gives 28
                // and g = 28 starts again with 01.
                record.exif_datetime =
                    QStringLiteral("2020:01:%1 10:00:00").arg(g % 28 + 1, 2, 10, QLatin1Char('0'));
                record.camera_model = QStringLiteral("Kamera\t\u00b5 %1").arg(g);
                // The latitude begins below zero, so a negative number is written too; with the
                // largest count used here, 37 groups, it ends at -12.5 + 36 = 23.5 and stays a
                // valid coordinate.
                record.gps_lat = -12.5 + g;
                record.gps_lon = 100.25;
            }
            // Fourteen zeros and two hex digits make the 16 digits of a 64-bit hash; g = 10 gives
            // a value ending in 0a.
            record.dhash = QStringLiteral("00000000000000%1").arg(g % 256, 2, 16, QLatin1Char('0'));
            group.append(record);
        }
        groups.append(group);
    }
    return groups;
}

// Joins the pieces in the order in which the writer hands them over. The collector appends without
// a lock, so it relies on pieces coming one at a time and in sequence even when they are prepared
// on several threads. A lost, doubled or swapped piece changes the returned bytes.
QByteArray written_in_pieces(const CliResult& result, CliFormat format, qsizetype groups_per_piece) {
    QByteArray out;
    const CliOutput collect = [&](const QByteArray& piece) { out += piece; };
    if (format == CliFormat::Json)
        write_cli_result_json(result, collect, groups_per_piece);
    else
        write_cli_result_csv(result, collect, groups_per_piece);
    return out;
}

// The code starts at -1, which no test expects, so a result that was never filled in cannot pass
// for a success.
struct CliRun {
    int code = -1;
    QByteArray out;
    QStringList err;
};

CliRun run_in_process(const QStringList& arguments) {
    CliRun run;
    qint64 clock = 0;
    // The streams hold references to the locals of this function, so they are good for this one
    // call. The clock moves on by 10 each time it is read, which ties the time seen by a run to
    // the number of readings and not to the speed of the machine.
    const CliStreams streams{
        [&](const QByteArray& bytes) { run.out += bytes; },
        [&](const QString& line) { run.err.append(line); },
        [&] { return clock += 10; },
    };
    run.code = run_cli(arguments, streams);
    return run;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and so outlasts the single tests, which all share this
    // home. What one test stores there is seen by the next unless it is cleared.
    QTemporaryDir home_;

private slots:
    // Qt Test calls this before the first test function. Without it the settings and marks written
    // below would land in the folders of the person who runs the tests.
    void initTestCase() {
        QVERIFY(home_.isValid());
        test::isolate_user_folders(home_.path());
    }

    // The outcome column chooses the branch that arguments takes. Folders, excludes, threshold and
    // csv are compared for the rows with "ok" alone; in the other rows they are fillers.
    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("outcome"); // "ok", "usage", "help" or "version"
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("excludes");
        QTest::addColumn<int>("threshold"); // -1: no similar groups
        QTest::addColumn<bool>("csv");

        const QStringList none;
        QTest::newRow("one folder") << QStringList{u"scan"_qs, u"/f"_qs} << u"ok"_qs << QStringList{u"/f"_qs}
                                    << none << -1 << false;
        // Options and folders are mixed on purpose: a repeated --exclude adds to the list, folders
        // are collected from between the options, and both lists keep the order of the command
        // line. The threshold 12 is the highest value accepted, as the row with 13 shows.
        QTest::newRow("everything") << QStringList{u"scan"_qs,     u"--exclude"_qs, u"/f/x"_qs,
                                                   u"/f"_qs,       u"--similar"_qs, u"12"_qs,
                                                   u"--format"_qs, u"csv"_qs,       u"--exclude"_qs,
                                                   u"/g/y"_qs,     u"/g"_qs}
                                    << u"ok"_qs << QStringList{u"/f"_qs, u"/g"_qs}
                                    << QStringList{u"/f/x"_qs, u"/g/y"_qs} << 12 << true;
        // Threshold 0 is a valid choice and not the same as leaving --similar out, which the rows
        // write as -1.
        QTest::newRow("threshold 0, json")
            << QStringList{u"scan"_qs, u"--similar"_qs, u"0"_qs, u"--format"_qs, u"json"_qs, u"/f"_qs}
            << u"ok"_qs << QStringList{u"/f"_qs} << none << 0 << false;
        // After a bare -- an argument counts as a folder even when it begins with dashes.
        QTest::newRow("folder after --") << QStringList{u"scan"_qs, u"--"_qs, u"--seltsam"_qs} << u"ok"_qs
                                         << QStringList{u"--seltsam"_qs} << none << -1 << false;
        QTest::newRow("help") << QStringList{u"--help"_qs} << u"help"_qs << none << none << -1 << false;
        // Help is answered even when the scan around it would be valid, and the version option
        // further down behaves the same way.
        QTest::newRow("help among the scan options")
            << QStringList{u"scan"_qs, u"/f"_qs, u"-h"_qs} << u"help"_qs << none << none << -1 << false;
        QTest::newRow("version") << QStringList{u"--version"_qs} << u"version"_qs << none << none << -1
                                 << false;
        QTest::newRow("version among the scan options") << QStringList{u"scan"_qs, u"--version"_qs, u"/f"_qs}
                                                        << u"version"_qs << none << none << -1 << false;
        QTest::newRow("version as a folder after --")
            << QStringList{u"scan"_qs, u"--"_qs, u"--version"_qs} << u"ok"_qs << QStringList{u"--version"_qs}
            << none << -1 << false;
        QTest::newRow("nothing") << QStringList{} << u"usage"_qs << none << none << -1 << false;
        QTest::newRow("other command")
            << QStringList{u"delete"_qs, u"/f"_qs} << u"usage"_qs << none << none << -1 << false;
        // The 6 is taken as the value of --similar and not as a folder, so no folder is left to
        // scan.
        QTest::newRow("no folder") << QStringList{u"scan"_qs, u"--similar"_qs, u"6"_qs} << u"usage"_qs << none
                                   << none << -1 << false;
        QTest::newRow("threshold above 12") << QStringList{u"scan"_qs, u"--similar"_qs, u"13"_qs, u"/f"_qs}
                                            << u"usage"_qs << none << none << -1 << false;
        QTest::newRow("threshold below 0") << QStringList{u"scan"_qs, u"--similar"_qs, u"-1"_qs, u"/f"_qs}
                                           << u"usage"_qs << none << none << -1 << false;
        QTest::newRow("threshold not a number")
            << QStringList{u"scan"_qs, u"--similar"_qs, u"sechs"_qs, u"/f"_qs} << u"usage"_qs << none << none
            << -1 << false;
        // The option stands last, so there is nothing after it that could be its value.
        QTest::newRow("missing value") << QStringList{u"scan"_qs, u"/f"_qs, u"--exclude"_qs} << u"usage"_qs
                                       << none << none << -1 << false;
        QTest::newRow("unknown format") << QStringList{u"scan"_qs, u"--format"_qs, u"xml"_qs, u"/f"_qs}
                                        << u"usage"_qs << none << none << -1 << false;
        QTest::newRow("unknown option") << QStringList{u"scan"_qs, u"--delete"_qs, u"/f"_qs} << u"usage"_qs
                                        << none << none << -1 << false;
    }

    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, outcome);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, excludes);
        QFETCH(int, threshold);
        QFETCH(bool, csv);
        const CliParse parsed = parse_cli_arguments(arguments);
        if (outcome == u"help") {
            QVERIFY(std::holds_alternative<CliHelp>(parsed));
            return;
        }
        if (outcome == u"version") {
            QVERIFY(std::holds_alternative<CliVersion>(parsed));
            return;
        }
        // A refused command line is tested twice: on the parser, which must explain itself with a
        // message, and through a complete run.
        if (outcome == u"usage") {
            QVERIFY(std::holds_alternative<CliUsageError>(parsed));
            QVERIFY(!std::get<CliUsageError>(parsed).message.isEmpty());
            // Nothing is scanned: the usage line and code 2, nothing on the output.
            const CliRun run = run_in_process(arguments);
            QCOMPARE(run.code, CLI_EXIT_USAGE);
            QVERIFY(run.out.isEmpty());
            // Just the last line is compared, because the message about the particular mistake may
            // come before the usage line.
            QCOMPARE(run.err.last(), cli_usage_line());
            return;
        }
        QVERIFY(std::holds_alternative<CliOptions>(parsed));
        const CliOptions& options = std::get<CliOptions>(parsed);
        QCOMPARE(options.folders, folders);
        QCOMPARE(options.exclude_folders, excludes);
        // The -1 of the rows becomes an empty optional, while 0 stays an optional that holds 0. A
        // parser that treated 0 as not given would fail here.
        QCOMPARE(options.similar_threshold, threshold < 0 ? std::nullopt : std::optional<int>(threshold));
        QCOMPARE(options.format, csv ? CliFormat::Csv : CliFormat::Json);
    }

    void rotations_option() {
        // The folder directly follows --rotations and must still be found in the folder list,
        // which shows that the option takes no value of its own.
        const CliParse with = parse_cli_arguments({u"scan"_qs, u"--similar"_qs, u"6"_qs, u"--rotations"_qs, u"/f"_qs});
        QVERIFY(std::holds_alternative<CliOptions>(with));
        QVERIFY(std::get<CliOptions>(with).rotations);
        QCOMPARE(std::get<CliOptions>(with).folders, QStringList{u"/f"_qs});
        const CliParse without = parse_cli_arguments({u"scan"_qs, u"--similar"_qs, u"6"_qs, u"/f"_qs});
        QVERIFY(!std::get<CliOptions>(without).rotations);
        // The switch does not replace the folder: a scan with nothing else is refused.
        QVERIFY(std::holds_alternative<CliUsageError>(parse_cli_arguments({u"scan"_qs, u"--rotations"_qs})));
    }

    // With --rotations a turned and a mirrored copy join their original; each similar member says
    // how far it is from the recommended file and how it lies against it.
    void json_carries_distance_and_orientation() {
        QTemporaryDir tree;
        // Brighter to the right and downwards: no turn or mirroring of it looks like another.
        QImage original(96, 64, QImage::Format_RGB32);
        // The waves give the picture detail while the linear parts keep its overall direction. The
        // sums stay inside 0 to 255, so no channel wraps: red reaches at most 40 + 1.5 * 95 + 40 =
        // 222.5 and green at most 30 + 2 * 63 + 50 = 206.
        for (int y = 0; y < original.height(); ++y)
            for (int x = 0; x < original.width(); ++x)
                original.setPixel(x, y, qRgb(int(40 + 1.5 * x + 40 * std::sin(y / 5.0)),
                                             int(30 + 2.0 * y + 50 * std::cos(x * y / 300.0)),
                                             int(100 + 60 * std::sin((x - y) / 7.0))));
        // A quarter turn clockwise swaps the sides, so this file measures 64 by 96 pixels and must
        // be matched in spite of its other shape.
        QVERIFY(original.transformed(QTransform().rotate(90)).save(tree.filePath(u"gedreht.png"_qs)));
        QVERIFY(original.mirrored(true, false).save(tree.filePath(u"gespiegelt.png"_qs)));
        // Coarse noise is no copy of it in any orientation.
        QImage noise(96, 64, QImage::Format_RGB32);
        // A fixed start value makes the noise the same in each run, so the test cannot fail by
        // chance. The multiplication is meant to overflow; unsigned arithmetic wraps at 2^32.
        quint32 state = 7;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                noise.setPixel(x, y, qRgb(int(state >> 24), int(state >> 16) & 0xff, int(state >> 8) & 0xff));
            }
        // Shrinking to 9 by 8 and enlarging again leaves blocks of about 11 by 8 pixels.
        // Differences of that size remain when a picture is scaled down for comparison.
        QVERIFY(noise.scaled(9, 8).scaled(96, 64).save(tree.filePath(u"anderes.png"_qs)));
        // Stored without compression, the original is the largest file, so it is the one to keep.
        QVERIFY(original.save(tree.filePath(u"original.png"_qs), "PNG", 100));

        // Runs a scan at threshold 6 and gathers the members of all similar groups under their
        // bare file names, which are unique in this folder. Output that is not valid JSON gives an
        // empty map, so the check of the keys below fails instead of passing unnoticed.
        const auto similar_members = [&](const QStringList& options) {
            const CliRun run = run_in_process(QStringList{u"scan"_qs, u"--similar"_qs, u"6"_qs} + options +
                                              QStringList{tree.path()});
            QMap<QString, QJsonObject> members;
            for (const QJsonValue group : QJsonDocument::fromJson(run.out).object().value(u"similar_groups"_qs).toArray())
                for (const QJsonValue member : group.toObject().value(u"members"_qs).toArray())
                    members.insert(QFileInfo(member.toObject().value(u"path"_qs).toString()).fileName(),
                                   member.toObject());
            return members;
        };
        const QMap<QString, QJsonObject> without = similar_members({});
        // The counter-check: without the option neither copy may appear, or the run with it would
        // prove nothing.
        QVERIFY(!without.contains(u"gedreht.png"_qs) && !without.contains(u"gespiegelt.png"_qs));

        const QMap<QString, QJsonObject> with = similar_members({u"--rotations"_qs});
        // A QMap returns its keys in ascending order, so the expected list is alphabetical.
        // Comparing the complete list also shows that anderes.png was not taken in.
        QCOMPARE(with.keys(), (QStringList{u"gedreht.png"_qs, u"gespiegelt.png"_qs, u"original.png"_qs}));
        QVERIFY(with[u"original.png"_qs].value(u"keep"_qs).toBool());
        // The default of -1 keeps a missing distance from being read as 0, which is the very value
        // expected here.
        QCOMPARE(with[u"original.png"_qs].value(u"distance"_qs).toInt(-1), 0);
        QCOMPARE(with[u"original.png"_qs].value(u"orientation"_qs).toString(), u"upright"_qs);
        QCOMPARE(with[u"gedreht.png"_qs].value(u"distance"_qs).toInt(-1), 0);
        QCOMPARE(with[u"gedreht.png"_qs].value(u"orientation"_qs).toString(), u"turned_90"_qs);
        QCOMPARE(with[u"gespiegelt.png"_qs].value(u"orientation"_qs).toString(), u"mirrored"_qs);
        // Only the beginning is compared, so the reason may go on after this sentence. It has to
        // name the kind of match in words that agree with the orientation field.
        QVERIFY(with[u"gedreht.png"_qs].value(u"reason"_qs).toString().startsWith(
            u"Sehr ähnlich (gedreht), dHash-Distanz 0 — bitte manuell prüfen"_qs));
        QVERIFY(with[u"gespiegelt.png"_qs].value(u"reason"_qs).toString().startsWith(
            u"Sehr ähnlich (gespiegelt), dHash-Distanz 0 — bitte manuell prüfen"_qs));
    }

    // An empty protocol marks the rows that must be refused; their dry_run value is not compared.
    // The switch is accepted on either side of the file name.
    void undo_arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("protocol"); // empty: a usage error
        QTest::addColumn<bool>("dry_run");
        QTest::newRow("protocol") << QStringList{u"undo"_qs, u"p.csv"_qs} << u"p.csv"_qs << false;
        QTest::newRow("dry run") << QStringList{u"undo"_qs, u"--dry-run"_qs, u"p.csv"_qs} << u"p.csv"_qs << true;
        QTest::newRow("dry run after") << QStringList{u"undo"_qs, u"p.csv"_qs, u"--dry-run"_qs} << u"p.csv"_qs
                                       << true;
        QTest::newRow("protocol after --") << QStringList{u"undo"_qs, u"--"_qs, u"--p.csv"_qs} << u"--p.csv"_qs
                                           << false;
        QTest::newRow("no protocol") << QStringList{u"undo"_qs, u"--dry-run"_qs} << QString() << true;
        // One run takes back one protocol, so a second file name is an error and is not ignored.
        QTest::newRow("two protocols") << QStringList{u"undo"_qs, u"a.csv"_qs, u"b.csv"_qs} << QString() << false;
        QTest::newRow("unknown option") << QStringList{u"undo"_qs, u"--force"_qs, u"p.csv"_qs} << QString()
                                        << false;
    }

    void undo_arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, protocol);
        QFETCH(bool, dry_run);
        const CliParse parsed = parse_cli_arguments(arguments);
        // As with the scan, a refused command line is also run as a whole, to see that the usage
        // line shown last is that of undo and not that of scan.
        if (protocol.isEmpty()) {
            QVERIFY(std::holds_alternative<CliUsageError>(parsed));
            // Nothing is touched: the undo's usage line and code 2, nothing on the output.
            const CliRun run = run_in_process(arguments);
            QCOMPARE(run.code, CLI_EXIT_USAGE);
            QVERIFY(run.out.isEmpty());
            QCOMPARE(run.err.last(), cli_undo_usage_line());
            return;
        }
        QVERIFY(std::holds_alternative<CliUndoOptions>(parsed));
        QCOMPARE(std::get<CliUndoOptions>(parsed).protocol, protocol);
        QCOMPARE(std::get<CliUndoOptions>(parsed).dry_run, dry_run);
    }

    // A quarantine run taken back: a line per row, the summary, the undo's protocol in the
    // current folder, code 0; a dry run before it changes nothing; a conflict gives code 1.
    void undo_takes_a_run_back() {
        QTemporaryDir work;
        // The undo writes its protocol into the current folder, so the test moves into its
        // temporary one. The guard returns to the old folder even when a failed check leaves the
        // test early, and since it is declared after work it runs before that folder is removed.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const auto back_home = qScopeGuard([&] { QDir::setCurrent(previous); });
        QStringList photos;
        // Each file holds its own name as content, so a file put back in the wrong place would be
        // noticed. Two of them are called a.jpg in different folders, and one name contains a line
        // break, which has to survive the CSV protocol and must not break the output lines.
        for (const QString& name : {u"Urlaub/a.jpg"_qs, u"Urlaub/Zeile\nb.jpg"_qs, u"Kopie/a.jpg"_qs}) {
            photos.append(work.filePath(name));
            QVERIFY(write_bytes(photos.last(), name.toUtf8()));
        }
        // This file is never created, so the quarantine run has nothing to move for it and its
        // protocol row, the fourth, leaves the undo without a task.
        photos.append(work.filePath(u"fehlt.jpg"_qs));
        const QString protocol = work.filePath(u"quarantine_protocol_20261221_101500.csv"_qs);
        // Called directly and not on a thread of its own, so the files are in quarantine and the
        // protocol is written before the next line looks for them.
        DeleteWorker(photos, protocol, ACTION_MODE_QUARANTINE, work.filePath(u"q"_qs)).run();
        QVERIFY(!QFile::exists(photos[0]));
        // The undo takes files back from the quarantine folder the settings name.
        PreparationState prep;
        prep.quarantine_root = work.filePath(u"q"_qs);
        QVERIFY(SettingsStore(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME)).save(prep, {}));
        // The settings are shared by the whole test class, so they are cleared when this test
        // ends, also after a failed check.
        const auto forget_settings = qScopeGuard([] {
            SettingsStore(QString::fromLatin1(APP_ORG), QString::fromLatin1(APP_NAME)).clear();
        });

        const CliRun dry = run_in_process({u"undo"_qs, u"--dry-run"_qs, protocol});
        QCOMPARE(dry.code, CLI_EXIT_OK);
        QStringList lines = QString::fromUtf8(dry.out).split(u'\n', Qt::SkipEmptyParts);
        // Four rows and the summary. The count also proves that the line break in the second name
        // is written as a backslash and an n, since a real one would make it six lines.
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines[0].startsWith(u"Zeile 1: würde zurückgelegt: "_qs + photos[0] + u" (aus "_qs), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(u"Zeile\\nb.jpg"_qs), qPrintable(lines[1]));
        QVERIFY2(lines[3].startsWith(u"Zeile 4: Nichts zurückzulegen"_qs), qPrintable(lines[3]));
        QVERIFY2(lines[4].startsWith(u"Probelauf: 3 Datei(en) würden zurückgelegt"_qs), qPrintable(lines[4]));
        QVERIFY(!QFile::exists(photos[0]));
        // A dry run leaves no protocol behind, just as it leaves the photo in quarantine.
        QCOMPARE(QDir(work.path()).entryList({u"undo_protocol_*"_qs}), QStringList());

        // A new file now stands where the third photo came from. The undo must report a conflict
        // for that row and still put back the other two.
        QVERIFY(write_bytes(photos[2], "neu"));
        const CliRun undo = run_in_process({u"undo"_qs, protocol});
        QCOMPARE(undo.code, CLI_EXIT_FAILED);
        lines = QString::fromUtf8(undo.out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines[0].startsWith(u"Zeile 1: zurückgelegt: "_qs + photos[0]), qPrintable(lines[0]));
        QVERIFY2(lines[2].startsWith(u"Zeile 3: Konflikt: An "_qs + photos[2]), qPrintable(lines[2]));
        // The numbers add up to the four rows: two put back, the missing photo without a task, and
        // one conflict. The conflict alone is what turns the exit code into a failure.
        QVERIFY2(lines[4].startsWith(u"2 Datei(en) zurückgelegt, 0 schon zurück, 1 ohne Aufgabe, 0 fehlen, 1 "
                                     u"Konflikt(e), 0 Fehler. Protokoll: "_qs + work.path() + u"/undo_protocol_"_qs),
                 qPrintable(lines[4]));
        QCOMPARE(QDir(work.path()).entryList({u"undo_protocol_*.csv"_qs}).size(), 1);
        QCOMPARE(read_all(photos[0]), QByteArray("Urlaub/a.jpg"));
        // The newer file keeps its content; an undo does not overwrite what has taken a photo's
        // place.
        QCOMPARE(read_all(photos[2]), QByteArray("neu"));

        // With the obstacle gone, the same protocol can be run again and finishes the rest: the
        // third photo is put back, the first two are reported as already back, and the code is 0.
        // A row without a task does not count as a failure.
        QVERIFY(QFile::remove(photos[2]));
        const CliRun again = run_in_process({u"undo"_qs, protocol});
        QCOMPARE(again.code, CLI_EXIT_OK);
        lines = QString::fromUtf8(again.out).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines[0].startsWith(u"Zeile 1: schon zurück: "_qs + photos[0]), qPrintable(lines[0]));
        QVERIFY2(lines[4].startsWith(u"1 Datei(en) zurückgelegt, 2 schon zurück"_qs), qPrintable(lines[4]));

        // An undo's own protocol is refused, with nothing touched.
        const QString undo_protocol =
            work.filePath(QDir(work.path()).entryList({u"undo_protocol_*.csv"_qs}, QDir::Files, QDir::Name).first());
        // Undo runs have left protocols of their own in the folder; sorting by name settles which
        // of them is used. Passing it back must end in the refusal text and leave the restored
        // photo where it is.
        const CliRun of_undo = run_in_process({u"undo"_qs, undo_protocol});
        QCOMPARE(of_undo.code, CLI_EXIT_FAILED);
        QCOMPARE(of_undo.err.last(), undo_of_undo_refusal());
        QCOMPARE(read_all(photos[0]), QByteArray("Urlaub/a.jpg"));

        // A protocol that does not exist is a failed run with code 1 and not a usage error,
        // because the command line itself was correct.
        const CliRun none = run_in_process({u"undo"_qs, work.filePath(u"nichts.csv"_qs)});
        QCOMPARE(none.code, CLI_EXIT_FAILED);
        QVERIFY(none.out.isEmpty());
        QVERIFY2(none.err.last().startsWith(u"Protokoll nicht gefunden: "_qs), qPrintable(none.err.join(u'\n')));
    }

    // The help names every command and option the parser takes, each on a line of its own with
    // its explanation, and goes to stdout with code 0.
    void help_explains_every_option() {
        const CliRun run = run_in_process({u"--help"_qs});
        QCOMPARE(run.code, CLI_EXIT_OK);
        QVERIFY(run.err.isEmpty());
        const QString help = QString::fromUtf8(run.out);
        QVERIFY(help.startsWith(cli_usage_line() + u'\n'));
        const QStringList lines = help.split(u'\n');
        struct Entry {
            QString heading;         // the explained line starts with two spaces and this
            QStringList accepted_by; // arguments the parser takes with it
        };
        // The list is kept by hand: an option added to the parser is checked against the help only
        // after it has an entry here. The arguments are full command lines, as most options are
        // accepted only together with scan or undo and a path.
        const QList<Entry> entries{
            {u"scan ORDNER..."_qs, {u"scan"_qs, u"/f"_qs}},
            {u"--help, -h"_qs, {u"-h"_qs}},
            {u"--version"_qs, {u"--version"_qs}},
            {u"--exclude ORDNER"_qs, {u"scan"_qs, u"--exclude"_qs, u"/f/x"_qs, u"/f"_qs}},
            {u"--protect ORDNER"_qs, {u"scan"_qs, u"--protect"_qs, u"/f/x"_qs, u"/f"_qs}},
            {u"--similar SCHWELLE"_qs, {u"scan"_qs, u"--similar"_qs, u"12"_qs, u"/f"_qs}},
            {u"--rotations"_qs, {u"scan"_qs, u"--rotations"_qs, u"/f"_qs}},
            {u"--include-dismissed"_qs, {u"scan"_qs, u"--include-dismissed"_qs, u"/f"_qs}},
            {u"--format json|csv"_qs, {u"scan"_qs, u"--format"_qs, u"csv"_qs, u"/f"_qs}},
            {u"--"_qs, {u"scan"_qs, u"--"_qs, u"-f"_qs}},
            {u"undo PROTOKOLL.csv"_qs, {u"undo"_qs, u"p.csv"_qs}},
            {u"--dry-run"_qs, {u"undo"_qs, u"--dry-run"_qs, u"p.csv"_qs}},
        };
        for (const Entry& entry : entries) {
            const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const QString& text) {
                // The two spaces after the heading make the match exact. Without them the entry
                // for the bare -- would already be satisfied by the line for --help.
                return text.startsWith(u"  "_qs + entry.heading + u"  "_qs);
            });
            QVERIFY2(line != lines.cend(), qPrintable(entry.heading));
            // Cuts off the indent of two and the heading, then asks for more than ten characters
            // of explanation. For --version, which is nine characters long, the text is read from
            // position 11.
            QVERIFY2(line->mid(2 + entry.heading.size()).trimmed().size() > 10, qPrintable(*line));
            // The other direction: what the help offers must be accepted by the parser, so an
            // option that was removed cannot live on in the text.
            QVERIFY2(!std::holds_alternative<CliUsageError>(parse_cli_arguments(entry.accepted_by)),
                     qPrintable(entry.heading));
        }
        // Below the usage line, which an error repeats as it stands, the help fits a terminal.
        for (const QString& line : lines.mid(1))
            QVERIFY2(line.size() <= 80, qPrintable(line));
    }

    // The built program tells the version of its build, on stdout, with code 0.
    void version_of_the_build() {
        QTemporaryDir data;
        QProcess program;
        program.setProcessEnvironment(environment_with_data_in(data.path()));
        // The path of the executable and the expected version are macros given by the build, so
        // the test runs the program that was built with it.
        program.start(QStringLiteral(LICHTSIEB_CLI_BINARY), {u"--version"_qs});
        // Gives up after a minute, so a program that hangs fails the test and does not block the
        // run.
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), CLI_EXIT_OK);
        // Neighbouring string literals are joined by the compiler into one text. The comparison is
        // exact, with a single line break at the end and nothing after it.
        QCOMPARE(program.readAllStandardOutput(),
                 QByteArray("lichtsieb-cli " LICHTSIEB_EXPECTED_VERSION "\n"));
        QVERIFY(program.readAllStandardError().isEmpty());
    }

    void progress_at_most_once_a_second_data() {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<bool>>("due");
        QTest::newRow("short scan writes nothing")
            << QList<qint64>{0, 10, 500, 999} << QList<bool>{0, 0, 0, 0};
        // At 1000 a full second has passed, so a report is due; 1500 and 1999 are less than a
        // second after that one, 2000 is exactly a second after it, 2001 comes too early again,
        // and 3500 is due.
        QTest::newRow("dense reports") << QList<qint64>{0, 400, 1000, 1500, 1999, 2000, 2001, 3500}
                                       << QList<bool>{0, 0, 1, 0, 0, 1, 0, 1};
        // A long gap earns one report and does not save up several: 2000 is due, 2100 comes only
        // 100 later, and 9000 is due once although almost seven seconds have passed.
        QTest::newRow("sparse reports") << QList<qint64>{5, 2000, 2100, 9000} << QList<bool>{0, 1, 0, 1};
    }

    void progress_at_most_once_a_second() {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<bool>, due);
        // One throttle answers the whole row, since each answer depends on when the last report
        // was due. The times must be asked in rising order.
        ProgressThrottle throttle;
        QList<bool> got;
        for (const qint64 t : times)
            got.append(throttle.due(t));
        QCOMPARE(got, due);
    }

    // The JSON holds the window's groups of the same records: the same groups in the same order,
    // the same members, recommendation, reasons and preselection as the results table's rows.
    void json_matches_the_window_groups() {
        QTemporaryDir tree;
        make_tree(tree.path());
        const QMap<QString, QByteArray> before = snapshot(tree.path());

        const CliRun run = run_in_process({u"scan"_qs, u"--similar"_qs, u"6"_qs, tree.path()});
        QCOMPARE(run.code, CLI_EXIT_OK);
        QJsonParseError error;
        const QJsonObject json = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The scan only reads: every file must still be there with the same content, and no new
        // one may lie in the tree.
        QCOMPARE(snapshot(tree.path()), before);

        // A second scan of the same tree supplies the records from which the expected groups are
        // built with the functions the results table uses.
        const ImageRecordList records = scan_records({tree.path()});
        const GroupList exact = find_exact_duplicates(records);
        const GroupList similar = find_similar_groups(records, 6);
        // The pair of a.png and the three copies of b.png; the JPEG variant and the lone picture
        // have no file with equal bytes.
        QCOMPARE(exact.size(), 2);
        QVERIFY(!similar.isEmpty());
        QCOMPARE(json.value(u"similar_threshold"_qs).toInt(), 6);

        // Walks the groups of the JSON and the expected groups side by side. The row payloads form
        // one flat list, group after group, so the counter row runs on across the groups and is
        // not reset. With groups of 3 and 2 members, the first member of the second group is row
        // 3.
        const auto compare_view = [](const QJsonArray& groups_json, const GroupList& groups,
                                     bool similar_view) {
            QCOMPARE(groups_json.size(), groups.size());
            const QList<RowPayload> rows = build_row_payloads(groups, similar_view, 6);
            qsizetype row = 0;
            for (qsizetype g = 0; g < groups.size(); ++g) {
                const QJsonObject group = groups_json[g].toObject();
                // Groups are numbered from 1 in the output, while g counts from 0.
                QCOMPARE(group.value(u"group"_qs).toInt(), int(g + 1));
                const QJsonArray members = group.value(u"members"_qs).toArray();
                QCOMPARE(members.size(), groups[g].size());
                for (qsizetype m = 0; m < members.size(); ++m, ++row) {
                    const QJsonObject member = members[m].toObject();
                    const RowPayload& payload = rows[row];
                    const ImageRecord& record = groups[g][m];
                    QCOMPARE(member.value(u"path"_qs).toString(), record.path);
                    // Read as a 64-bit number, because the size of a file can exceed the range of
                    // int.
                    QCOMPARE(member.value(u"size_bytes"_qs).toInteger(), record.file_size);
                    // An unknown width is null in the JSON and an empty optional in the record;
                    // both are turned into -1 here, so the two forms of absent compare as equal.
                    QCOMPARE(member.value(u"width"_qs).toInt(-1), record.width.value_or(-1));
                    QCOMPARE(member.value(u"height"_qs).toInt(-1), record.height.value_or(-1));
                    QCOMPARE(member.value(u"resolution"_qs).toString(), payload.resolution);
                    QCOMPARE(member.value(u"exif_datetime"_qs).isNull(), !record.exif_datetime);
                    QCOMPARE(member.value(u"camera_model"_qs).isNull(), !record.camera_model);
                    QCOMPARE(member.value(u"keep"_qs).toBool(), payload.keep);
                    QCOMPARE(member.value(u"preselected"_qs).toBool(), payload.auto_checked);
                    QCOMPARE(member.value(u"reason"_qs).toString(), payload.reason_text);
                    // The group repeats path and reason of the file to keep, so both must agree
                    // with the member that carries the keep mark.
                    if (payload.keep) {
                        QCOMPARE(group.value(u"keep_path"_qs).toString(), record.path);
                        QCOMPARE(group.value(u"keep_reason"_qs).toString(), payload.reason_text);
                    }
                }
            }
        };
        compare_view(json.value(u"exact_groups"_qs).toArray(), exact, false);
        compare_view(json.value(u"similar_groups"_qs).toArray(), similar, true);
        // The three copies of b lead: groups sort by size first.
        QCOMPARE(json.value(u"exact_groups"_qs).toArray()[0].toObject().value(u"members"_qs).toArray().size(),
                 3);

        // Without --similar the key must be missing altogether. An empty array would mean that
        // similar pictures were looked for and none were found.
        const CliRun exact_only = run_in_process({u"scan"_qs, tree.path()});
        const QJsonObject exact_json = QJsonDocument::fromJson(exact_only.out).object();
        QVERIFY(exact_json.contains(u"exact_groups"_qs));
        QVERIFY2(!exact_json.contains(u"similar_groups"_qs), "similar groups only when asked for");
    }

    // --protect gives the window's recommendation and presets with the same protected folders:
    // every file below one is kept and never preset, and a folder named like it is not protected.
    void protected_folders_are_kept() {
        QTemporaryDir tree;
        make_tree(tree.path());
        const QString copies = tree.path() + u"/Kopie"_qs;
        // The option may be repeated, and the folders are kept in the order given. A protected
        // folder need not exist for parsing to succeed, nor lie below a scanned one.
        const CliParse parsed = parse_cli_arguments(
            {u"scan"_qs, u"--protect"_qs, copies, u"--protect"_qs, u"/x"_qs, tree.path()});
        QVERIFY(std::holds_alternative<CliOptions>(parsed));
        QCOMPARE(std::get<CliOptions>(parsed).protected_folders, (QStringList{copies, u"/x"_qs}));

        const GroupList exact = find_exact_duplicates(scan_records({tree.path()}));
        QCOMPARE(exact.size(), 2);
        // Three spellings: the folder itself, the same with a slash at the end, which must have
        // the same effect, and /Kop, which is merely the beginning of the name Kopie and must
        // protect nothing.
        for (const QString& protect : {copies, copies + u"/"_qs, tree.path() + u"/Kop"_qs}) {
            const CliRun run = run_in_process({u"scan"_qs, u"--protect"_qs, protect, tree.path()});
            QCOMPARE(run.code, CLI_EXIT_OK);
            const QJsonArray groups = QJsonDocument::fromJson(run.out).object().value(u"exact_groups"_qs).toArray();
            QCOMPARE(groups.size(), 2);
            const bool guarded = !protect.endsWith(u"/Kop"_qs);
            // Expected rows are built with the same protected folder, given directly to the
            // function behind the results table and not through the command line.
            KeepPlaces places;
            places.protected_folders = ProtectedFolders({protect});
            const QList<RowPayload> rows = build_row_payloads(exact, false, 6, places);
            qsizetype row = 0;
            for (const QJsonValue group : groups) {
                const QString keep_path = group.toObject().value(u"keep_path"_qs).toString();
                // The kept file changes sides with the protection: inside Kopie when the folder is
                // protected, and outside it, in Urlaub, when just /Kop is given.
                QCOMPARE(keep_path.startsWith(copies + u"/"_qs), guarded);
                QCOMPARE(group.toObject().value(u"keep_reason"_qs).toString() ==
                             u"Behalten, weil in einem geschützten Ordner"_qs,
                         guarded);
                for (const QJsonValue member : group.toObject().value(u"members"_qs).toArray()) {
                    const QJsonObject object = member.toObject();
                    const RowPayload& payload = rows[row++];
                    QCOMPARE(object.value(u"path"_qs).toString(), payload.path);
                    QCOMPARE(object.value(u"keep"_qs).toBool(), payload.keep);
                    QCOMPARE(object.value(u"preselected"_qs).toBool(), payload.auto_checked);
                    QCOMPARE(object.value(u"reason"_qs).toString(), payload.reason_text);
                    const bool inside = payload.path.startsWith(copies + u"/"_qs);
                    // Protection reaches beyond the one file that is kept. Of the three copies of
                    // b.png two lie below Kopie; one is recommended, and the other must not be
                    // preselected either, so Urlaub/b.png is the only one preset.
                    if (guarded && inside)
                        QVERIFY(!payload.auto_checked);
                    // Without a protected folder the Urlaub copies are kept; with one they are preset.
                    if (payload.path.contains(u"/Urlaub/"_qs))
                        QCOMPARE(payload.auto_checked, guarded);
                }
            }
            // The JSON has as many members as there are expected rows, so none was left out at the
            // end.
            QCOMPARE(row, rows.size());
        }
    }

    // The marks "Kein Duplikat" the window keeps in the scan cache hold for the command line too:
    // a similar group whose pairs are all marked is left out, the exact groups stay as they are;
    // --include-dismissed shows what the marks hide.
    void marks_are_honoured_unless_included() {
        QTemporaryDir tree;
        make_tree(tree.path());
        // Returns the complete document, so the tests below can compare single parts or all of it.
        // A failed run gives an empty object, which the first check for similar groups would
        // notice.
        const auto similar_of = [&](const QStringList& options) {
            const CliRun run = run_in_process(QStringList{u"scan"_qs, u"--similar"_qs, u"6"_qs} + options +
                                              QStringList{tree.path()});
            return run.code == CLI_EXIT_OK ? QJsonDocument::fromJson(run.out).object() : QJsonObject();
        };
        const QJsonObject unmarked = similar_of({});
        const QJsonArray similar = unmarked.value(u"similar_groups"_qs).toArray();
        QVERIFY(!similar.isEmpty());
        {
            // The block ends this connection before the next scan opens the cache for itself.
            CacheConnection connection = open_cache_connection_for_marks();
            // Starts from a cache without marks, so that the result does not depend on what was
            // stored there before.
            forget_dismissed_pairs(connection, read_dismissed_pairs(connection).pairs());
            QList<ContentPair> marks;
            // The groups come from a scan at the same threshold as the runs, so the marks cover
            // what the command line would show. A mark joins two contents by their SHA-256 and not
            // two paths; three different contents need three marks before their group disappears.
            for (const Group& group : find_similar_groups(scan_records({tree.path()}), 6)) {
                QStringList contents;
                for (const ImageRecord& member : group)
                    contents << member.sha256;
                marks += pairs_among(contents);
            }
            store_dismissed_pairs(connection, marks);
        }
        const QJsonObject marked = similar_of({});
        QVERIFY(marked.value(u"similar_groups"_qs).toArray().isEmpty());
        QCOMPARE(marked.value(u"exact_groups"_qs), unmarked.value(u"exact_groups"_qs));
        // With the option the whole document must equal the unmarked one, so the marks are merely
        // passed over for this run and change nothing else.
        QCOMPARE(similar_of({u"--include-dismissed"_qs}), unmarked);
        // Removes the marks again, as the cache belongs to the home shared by this class and other
        // tests expect to see the same similar groups.
        CacheConnection connection = open_cache_connection_for_marks();
        forget_dismissed_pairs(connection, read_dismissed_pairs(connection).pairs());
    }

    // The result is made in pieces on several threads; put together it is one document that
    // Qt's own writer would write byte for byte, whatever the size of the pieces.
    void output_in_pieces_is_one_document_data() {
        QTest::addColumn<int>("exact");
        QTest::addColumn<int>("similar"); // -1: no similar view
        QTest::newRow("nothing found") << 0 << -1;
        // Differs from the row above in the shape of the document: here the key for similar groups
        // is present with an empty list, there it is missing.
        QTest::newRow("nothing found, similar asked") << 0 << 0;
        QTest::newRow("one group") << 1 << -1;
        // 37 groups are no multiple of 2, 3 or 7, so the last piece is shorter than the others: in
        // sevens there are five full pieces and one of two. Separators between pieces and at the
        // end are where such output goes wrong.
        QTest::newRow("many groups, both views") << 37 << 11;
        QTest::newRow("only similar groups") << 0 << 5;
    }

    void output_in_pieces_is_one_document() {
        QFETCH(int, exact);
        QFETCH(int, similar);
        CliResult result;
        result.exact_groups = made_up_groups(exact, u"/fotos/exakt"_qs);
        if (similar >= 0) {
            result.similar_groups = made_up_groups(similar, u"/fotos/\u00e4hnlich"_qs);
            result.similar_threshold = 6;
        }
        // A piece size far above the number of groups gives the reference; the smaller sizes below
        // are compared with it.
        const QByteArray whole = written_in_pieces(result, CliFormat::Json, 100000);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(whole, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Parsing the bytes and writing them again with Qt must give the same bytes. That covers
        // the order of the keys, the indentation, the escapes and the form of the numbers, which a
        // mere check for valid JSON would not.
        QCOMPARE(whole, document.toJson(QJsonDocument::Indented));
        QCOMPARE(document.object().value(u"exact_groups"_qs).toArray().size(), exact);
        QCOMPARE(document.object().contains(u"similar_groups"_qs), similar >= 0);
        const QByteArray csv = written_in_pieces(result, CliFormat::Csv, 100000);
        // Size 1 puts a boundary after each group, while 256 is more than a view holds here.
        for (const int per_piece : {1, 2, 3, 7, 256}) {
            QCOMPARE(written_in_pieces(result, CliFormat::Json, per_piece), whole);
            QCOMPARE(written_in_pieces(result, CliFormat::Csv, per_piece), csv);
        }
        // The functions that return the result as one byte array must agree with the output in
        // pieces.
        QCOMPARE(cli_result_json(result), whole);
        QCOMPARE(cli_result_csv(result), csv);

        // Groups are numbered on through the pieces.
        bool well_formed = false;
        const QList<QStringList> rows = test::parse_csv(QString::fromUtf8(csv), &well_formed);
        QVERIFY(well_formed);
        int rows_of_exact = 0;
        // Adds up the members, one CSV row for each. As row 0 is the header, this sum is also the
        // index of the last exact row. For 37 groups it is 12 * (2 + 3 + 4) + 2 = 110, and row 110
        // must carry the number 37.
        for (const Group& group : result.exact_groups)
            rows_of_exact += int(group.size());
        if (exact > 0)
            QCOMPARE(rows[rows_of_exact][1], QString::number(exact));
        // The similar view is numbered from 1 again, so with 37 exact and 11 similar groups the
        // last row says 11 and not 48.
        if (similar > 0)
            QCOMPARE(rows.back()[1], QString::number(similar));
    }

    void csv_parses_as_csv() {
        QTemporaryDir tree;
        make_tree(tree.path());
        const CliRun run =
            run_in_process({u"scan"_qs, u"--format"_qs, u"csv"_qs, u"--similar"_qs, u"6"_qs, tree.path()});
        QCOMPARE(run.code, CLI_EXIT_OK);
        bool well_formed = false;
        const QList<QStringList> rows = test::parse_csv(QString::fromUtf8(run.out), &well_formed);
        QVERIFY(well_formed);
        const ImageRecordList records = scan_records({tree.path()});
        const GroupList exact = find_exact_duplicates(records);
        const GroupList similar = find_similar_groups(records, 6);
        const QList<RowPayload> exact_rows = build_row_payloads(exact, false, 6);
        const QList<RowPayload> similar_rows = build_row_payloads(similar, true, 6);
        // One header line, then the rows of the exact view, followed by those of the similar view.
        QCOMPARE(rows.size(), 1 + exact_rows.size() + similar_rows.size());
        for (const QStringList& row : rows)
            QCOMPARE(row.size(), rows.front().size());
        QCOMPARE(rows.front().front(), u"ansicht"_qs);
        for (qsizetype i = 0; i < exact_rows.size(); ++i) {
            // Shifted by one because of the header. The checked columns are the view, the group
            // number, the path at index 4 and the reason at index 11; a new column before one of
            // these moves the numbers here.
            const QStringList& row = rows[1 + i];
            QCOMPARE(row[0], u"exact"_qs);
            QCOMPARE(row[1].toInt(), exact_rows[i].group_index);
            QCOMPARE(row[4], exact_rows[i].path);
            QCOMPARE(row[11], exact_rows[i].reason_text);
        }
        // The last row belongs to the similar view, so that view comes second and its rows are
        // complete to the end.
        const QStringList& last = rows.back();
        QCOMPARE(last[0], u"similar"_qs);
        QCOMPARE(last[4], similar_rows.back().path);
        // A path with a comma and quotes survives as one field.
        QVERIFY(std::any_of(rows.cbegin(), rows.cend(),
                            [](const QStringList& row) { return row[4].endsWith(u"/b, \"Kopie\".png"_qs); }));
    }

    void missing_folder_fails_with_a_message() {
        QTemporaryDir tree;
        const QString missing = tree.filePath(u"gibt-es-nicht"_qs);
        QVERIFY(write_bytes(tree.filePath(u"datei.jpg"_qs), "x"));
        // Two ways to be wrong: a path that does not exist and one that names a file. In both
        // cases a good folder stands before it, and still nothing is scanned or written for that
        // one.
        for (const QString& folder : {missing, tree.filePath(u"datei.jpg"_qs)}) {
            const CliRun run = run_in_process({u"scan"_qs, tree.path(), folder});
            QCOMPARE(run.code, CLI_EXIT_FAILED);
            QVERIFY(run.out.isEmpty());
            // The entire error output is compared, so neither a progress line nor a usage line may
            // come along with the message.
            QCOMPARE(run.err, QStringList{u"Ordner nicht gefunden: "_qs + folder});
        }
    }

    // Files the scan could not read are counted in one line at the end; the result still comes.
    void skipped_files_are_counted() {
        QTemporaryDir tree;
        make_tree(tree.path());
        // A link whose target does not exist has the name of a picture but cannot be read. One
        // lies in each folder, so the count has to be added up over the whole scan.
        QVERIFY(QFile::link(tree.filePath(u"fehlt/x.jpg"_qs), tree.filePath(u"Urlaub/weg.jpg"_qs)));
        QVERIFY(QFile::link(tree.filePath(u"fehlt/y.png"_qs), tree.filePath(u"Kopie/weg.png"_qs)));
        const CliRun run = run_in_process({u"scan"_qs, tree.path()});
        QCOMPARE(run.code, CLI_EXIT_OK);
        QVERIFY(!run.out.isEmpty());
        // The filter keeps the lines that speak of skipped files, since progress lines are allowed
        // beside them. Comparing with a list of one shows that the files are not reported singly.
        QCOMPARE(run.err.filter(u"übersprungen"_qs), QStringList{u"2 Datei(en) übersprungen."_qs});
    }

    // A folder named in Latin-1 on the command line is scanned under its very bytes.
    void folder_argument_that_is_not_utf8() {
        QTemporaryDir tree;
        make_tree(tree.path());
        // The bytes FC and DF are not valid UTF-8. The literal is split because a hex escape takes
        // in all hex digits that follow, and the e would become part of the DF. The shell command
        // below writes the same two bytes in octal, as 374 and 337.
        const QByteArray latin = QFile::encodeName(tree.path()) + "/Gr\xFC\xDF"
                                                                  "e";
        // The C function takes the name as raw bytes, while Qt's own functions would encode it
        // from a QString.
        QCOMPARE(::rename(QFile::encodeName(tree.filePath(u"Urlaub"_qs)).constData(), latin.constData()), 0);
        // Gives the folder its old name before the temporary tree is removed, as the guard is
        // destroyed ahead of it. The removal then meets names that a QString can hold.
        const auto restore = qScopeGuard(
            [&] { ::rename(latin.constData(), QFile::encodeName(tree.filePath(u"Urlaub"_qs)).constData()); });
        QTemporaryDir data;
        QProcess program;
        program.setProcessEnvironment(environment_with_data_in(data.path()));
        // QProcess would encode the argument lossily; the shell writes its bytes.
        program.start(u"/bin/sh"_qs,
                      {u"-c"_qs, u"exec \"$0\" scan \"$1\"$(printf '/Gr\\374\\337e') \"$2\""_qs,
                       QStringLiteral(LICHTSIEB_CLI_BINARY), tree.path(), tree.filePath(u"Kopie"_qs)});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), CLI_EXIT_OK);
        const QJsonObject json = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
        // The count shows that the renamed folder was really read: Kopie alone still holds two
        // copies of b.png, but the pair of a.png needs the file from Urlaub.
        QCOMPARE(json.value(u"exact_groups"_qs).toArray().size(), 2);
    }

    // The real program: the window's scan cache, the result on stdout, exit codes.
    void the_program_shares_the_window_cache() {
        QTemporaryDir tree;
        make_tree(tree.path());
        QTemporaryDir data;
        QProcess program;
        // The data folder is fresh and empty, so a cache file found in it afterwards was made by
        // this run.
        program.setProcessEnvironment(environment_with_data_in(data.path()));
        program.start(QStringLiteral(LICHTSIEB_CLI_BINARY),
                      {u"scan"_qs, u"--similar"_qs, u"4"_qs, tree.path()});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), CLI_EXIT_OK);
        const QJsonObject json = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
        QCOMPARE(json.value(u"exact_groups"_qs).toArray().size(), 2);
        // The window (an executable named lichtsieb) keeps its cache in the data folder named so.
        QVERIFY(QFile::exists(data.filePath(u"lichtsieb/image_scan_cache.sqlite3"_qs)));

        // The same process object can be started again once the former run has finished. Here
        // --format lacks its value, so the real program must end with the usage code, leave stdout
        // empty and put the usage line on stderr.
        program.start(QStringLiteral(LICHTSIEB_CLI_BINARY), {u"scan"_qs, u"--format"_qs});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), CLI_EXIT_USAGE);
        QVERIFY(program.readAllStandardOutput().isEmpty());
        QVERIFY(program.readAllStandardError().contains("Aufruf: lichtsieb-cli scan"));
    }
};

// Runs without a graphical session, as just the core application is created. The include below
// brings in the generated meta-object code, which is needed here because the class with Q_OBJECT
// is defined in a source file.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
