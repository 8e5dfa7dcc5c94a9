/*
 * Runs whole scans of an image-scanning worker over throwaway folder trees and checks its signals,
 * its records and the rows it leaves in the SQLite scan cache. A test prepares a fresh data home
 * and a file tree, then a static helper builds the worker, attaches a recorder, lets the test hook
 * in its own handlers and calls the run directly on the test's thread. The recorder turns signals
 * into text lines, so that two runs can be compared as plain string lists. Many tests run once
 * with one analysis thread and once with a pool of four, against the same expectations. The cache
 * location follows the HOME variable, which is shared state of the process: a test must set it
 * before it scans or asks for the cache path.
 */
#include "catalogue/build_record.h"
#include "catalogue/cache_writer.h"
#include "catalogue/catalogue_error.h"
#include "catalogue/decode_memory_budget.h"
#include "catalogue/image_file_listing.h"
#include "catalogue/scan_cache.h"
#include "catalogue/scanner_worker.h"
#include "platform/file_status.h"
#include "platform/native_names.h"
#include "support/user_folders.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lichtsieb;
using namespace std::chrono_literals;

namespace {

// Flattens a record into one line with '|' between the fields, so that comparing two strings
// compares the records and a failure prints something readable. The order of the fields matters:
// the rescan test takes index 2 as the SHA-256. The orientation hashes are left out, which lets
// records made with and without that setting compare equal.
QString describe(const ImageRecord& r) {
    // One lambda serves optionals of text and of numbers. The branch must be `if constexpr`,
    // because QString::number has no form that takes a QString. Numbers get 17 significant digits,
    // enough for two different doubles to give different text, so a coordinate that lost precision
    // in the cache would show up.
    const auto opt = [](const auto& value) {
        if (!value)
            return QStringLiteral("-");
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, QString>)
            return *value;
        else
            return QString::number(*value, 'g', 17);
    };
    const QString identity = r.identity
                                 ? QStringLiteral("%1:%2").arg(r.identity->device).arg(r.identity->file)
                                 : QStringLiteral("-");
    const QString mtime = r.mtime_ns ? QString::number(*r.mtime_ns) : QStringLiteral("-");
    return QStringList{r.path,
                       QString::number(r.file_size),
                       r.sha256,
                       opt(r.width),
                       opt(r.height),
                       opt(r.exif_datetime),
                       opt(r.camera_model),
                       opt(r.gps_lat),
                       opt(r.gps_lon),
                       opt(r.dhash),
                       identity,
                       mtime}
        .join(u'|');
}

// Every signal of one run, in order, as text.
struct Recorder {
    // Lines carry a prefix naming their signal, such as "log: " or "progress: ", and the tests
    // filter by it. Records follow their end line as separate lines, indented by two spaces.
    QStringList events;
    ImageRecordList result;
    // The typed reports of skipped files: path and reason.
    QList<QPair<QString, QString>> skips;

    // The lambdas keep a pointer to this recorder, so it has to stay in place while the worker
    // runs. With the worker as context object they run on the worker's thread, which in scan() is
    // the calling thread; the lists therefore need no lock.
    void attach(ScannerWorker& worker) {
        // Typed skips go into a list of their own and not into the events. The expected event
        // lists thus stay free of them, and skips_match_log() can hold the two reports against
        // each other.
        QObject::connect(&worker, &ScannerWorker::skipped, &worker,
                         [this](const QString& path, const QString& why) { skips.append({path, why}); });
        QObject::connect(&worker, &ScannerWorker::log, &worker,
                         [this](const QString& t) { events.append(QStringLiteral("log: ") + t); });
        QObject::connect(&worker, &ScannerWorker::counted, &worker,
                         [this](int n) { events.append(QStringLiteral("counted: %1").arg(n)); });
        QObject::connect(&worker, &ScannerWorker::progress, &worker, [this](int c, int t) {
            events.append(QStringLiteral("progress: %1/%2").arg(c).arg(t));
        });
        QObject::connect(&worker, &ScannerWorker::finished, &worker,
                         [this](const ImageRecordList& r) { end(QStringLiteral("finished"), r); });
        QObject::connect(&worker, &ScannerWorker::canceled, &worker,
                         [this](const ImageRecordList& r) { end(QStringLiteral("canceled"), r); });
        QObject::connect(&worker, &ScannerWorker::failed, &worker,
                         [this](const QString& t) { events.append(QStringLiteral("failed: ") + t); });
    }

    // Shared by finished and canceled, since both deliver a record list. The header line comes
    // before the records, so after a run with results the last event is a record line and not the
    // end signal.
    void end(const QString& kind, const ImageRecordList& records) {
        result = records;
        events.append(QStringLiteral("%1: %2 records").arg(kind).arg(records.size()));
        for (const ImageRecord& r : records)
            events.append(QStringLiteral("  record: ") + describe(r));
    }

    // Cuts the five characters of "log: " off each matching line and keeps the order, so tests can
    // address log lines by position or take the last one.
    QStringList logs() const {
        QStringList out;
        for (const QString& e : events) {
            if (e.startsWith(QStringLiteral("log: ")))
                out.append(e.mid(5));
        }
        return out;
    }

    // Each skip is told once in the log, in the log's words, and in the same order.
    bool skips_match_log() const {
        // The typed report carries the path itself while the log shows a readable form, so each
        // path goes through displayable_path() before the comparison. List equality also catches a
        // missing, doubled or reordered skip.
        QStringList told;
        for (const auto& [path, why] : skips)
            told.append(QStringLiteral("Übersprungen: %1 -> %2").arg(displayable_path(path), why));
        return told == logs().filter(QStringLiteral("Übersprungen: "));
    }

    int count_prefix(const QString& prefix) const {
        return int(std::count_if(events.begin(), events.end(),
                                 [&](const QString& e) { return e.startsWith(prefix); }));
    }
};

// Creates missing parent folders and replaces the contents of a file that already exists. The
// checks return from this helper alone: on failure the test is marked as failed, but its body goes
// on after the call.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Builds an encoded picture whose pixels depend on the size and the seed alone, so a test can
// create the same content again, or different content by changing the seed.
QByteArray image_bytes(int width, int height, quint32 seed, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    // Red rises from left to right and green from top to bottom, with seeded noise in blue. In an
    // image 40 pixels wide, column 20 gets red 20 * 255 / 40 = 127; the last column gets 248, as x
    // stops at width - 1.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, int(random.bounded(256))));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// Opens for reading and writing because setFileTime() needs an open file and WriteOnly alone would
// empty it. Whole seconds make it possible to set exactly the same time again later.
void set_mtime(const QString& path, qint64 seconds) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
}

// Counts through a read-only connection of its own, so it sees committed rows and not those of a
// transaction still open in the scan. Returns -1 when the query cannot run, for instance when
// there is no database yet, which differs from an empty table. The condition is pasted into the
// SQL as it stands.
qint64 count_rows(const QString& db_path, const char* where = "1") {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(db_path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray sql = QByteArray("SELECT count(*) FROM image_cache WHERE ") + where;
    sqlite3_stmt* statement = nullptr;
    qint64 rows = -1;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        rows = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// A fast stand-in analysis with a recognisable record, for runs that test bookkeeping only.
ImageRecord fake_record(const QString& path) {
    // A missing file has to fail here as a real analysis would, so that vanished files and
    // dangling links become skips. The hash below is taken over the path and not over the
    // contents, which gives each path its own recognisable value without reading the file.
    const std::optional<FileStatus> status = read_file_status(path);
    if (!status)
        throw CatalogueError(QStringLiteral("weg"));
    ImageRecord record;
    record.path = path;
    record.file_size = status->size;
    record.sha256 = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex());
    record.dhash = QStringLiteral("0123456789abcdef");
    return record;
}

} // namespace

// The private slots are the test cases. Qt Test calls the slot with the suffix _data first and
// then runs the test once for each row it added, so a test and its data slot must keep matching
// names.
class TestScannerWorker : public QObject {
    Q_OBJECT

private:
    // Holds the data homes of the tests as subfolders, named after the test and mostly the thread
    // count, so that the rows of one data table do not meet each other's cache. Removed together
    // with the test object.
    QTemporaryDir data_home_;

    // Worked out anew on each call, because the answer moves with HOME. A stored copy would point
    // to the previous test's cache.
    QString cache_path() const { return get_cache_db_path(); }

    // Points the data folder at a fresh place, so that each run starts with the cache it wants.
    // In test mode the toolkit keeps the data location below the home folder.
    void fresh_data_home(const QString& name) {
        // Removes what an earlier use of the same name left behind before creating the folder. The
        // variable is set for the whole process and is not put back; the next test sets its own.
        const QString dir = data_home_.filePath(name);
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        qputenv("HOME", QFile::encodeName(dir));
    }

    // Makes one complete run and returns what was observed. An empty analyser leaves the worker
    // with the one it has by default, and setup is the place for a test's own connections or
    // worker settings. The call blocks until run() returns.
    static Recorder scan(const QStringList& folders, int threads, const QStringList& excludes = {},
                         const ScannerWorker::RecordAnalyser& analyser = {},
                         const std::function<void(ScannerWorker&)>& setup = {}) {
        ScannerWorker worker(folders, excludes);
        worker.set_analysis_threads(threads);
        if (analyser)
            worker.set_analyser(analyser);
        Recorder recorder;
        // The recorder connects before setup does. Qt calls slots in the order of connection, so
        // an event is already noted when a test's own handler reacts to it, for instance by asking
        // for a cancel.
        recorder.attach(worker);
        if (setup)
            setup(worker);
        // A plain call and not a queued one: worker and receivers live on this thread, so handlers
        // run inside the emit. Tests rely on this to change files or raise the cancel flag at an
        // exact point of the run.
        worker.run();
        return recorder;
    }

    // Two runs with separate data homes differ in the cache path they log. Replacing it makes
    // their events comparable, but this must happen before the next fresh_data_home(), since
    // cache_path() reports the current home.
    QString replace_cache_path(QString text) const {
        return text.replace(cache_path(), QStringLiteral("<cache>"));
    }

private slots:
    // Runs before all tests and moves the user folders below the temporary directory, so that no
    // test meets the cache of the person running it.
    void initTestCase() {
        QVERIFY(data_home_.isValid());
        test::isolate_user_folders(data_home_.filePath(QStringLiteral("home")));
    }

    // The shared table of the tests that must hold in both modes. A single thread and a pool get
    // the same expectations; where a test allows the pool some slack, it works this out from the
    // thread count.
    void modes_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("pool of four") << 4;
    }

    void empty_tree_data() { modes_data(); }
    // The text file shows that other file types are not counted. Even with nothing to analyse the
    // cache is opened and its table created: count_rows() must give 0 and not the -1 of a missing
    // table.
    void empty_tree() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("empty%1").arg(threads));
        QTemporaryDir tree;
        write_file(tree.filePath(QStringLiteral("notes.txt")), "x");
        const Recorder r = scan({tree.path()}, threads);
        QCOMPARE(
            r.events,
            (QStringList{
                QStringLiteral("counted: 0"),
                QStringLiteral("log: 0 Bilddateien gefunden."),
                QStringLiteral("log: Scan-Cache aktiv: ") + cache_path(),
                QStringLiteral("log: Scan-Cache: 0 unverändert aus Cache, 0 neu oder geändert analysiert."),
                QStringLiteral("finished: 0 records"),
            }));
        QVERIFY(QFile::exists(cache_path()));
        QCOMPARE(count_rows(cache_path()), 0);
    }

    void first_scan_then_rescan_data() { modes_data(); }
    // Follows one tree through five scans: all new, all cached, content changed unnoticed, time
    // changed, file renamed. The steps build on each other, as each scan starts from the rows and
    // file times the one before left.
    void first_scan_then_rescan() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("rescan%1").arg(threads));
        QTemporaryDir tree;
        QStringList files;
        for (int i = 0; i < 6; ++i) {
            // Alternates between two folders and mixes formats: files 0 and 3 become JPEG, the
            // other four PNG. The same i % 3 test picks the encoder below, so name and content
            // agree.
            const QString path = tree.filePath(
                QStringLiteral("f%1/bild%2.%3").arg(i % 2).arg(i).arg(i % 3 ? u"png"_qs : u"jpg"_qs));
            write_file(path, image_bytes(40 + i, 30, quint32(i), i % 3 ? "PNG" : "JPEG"));
            // Each file gets a fixed time of its own, base plus index. File 2 therefore has
            // 1600000002, which is the value restored later to hide a change.
            set_mtime(path, 1600000000 + i);
            files.append(path);
        }
        std::atomic<int> analysed{0};
        // Counts real analyses and passes the path on to the normal one. The counter is atomic
        // because pool threads call this at the same time.
        const ScannerWorker::RecordAnalyser counting = [&](const QString& path) {
            ++analysed;
            return build_record(path);
        };

        const Recorder first = scan({tree.path()}, threads, {}, counting);
        QCOMPARE(analysed.load(), 6);
        QCOMPARE(first.result.size(), 6);
        QCOMPARE(first.logs().last(),
                 QStringLiteral("Scan-Cache: 0 unverändert aus Cache, 6 neu oder geändert analysiert."));
        QCOMPARE(count_rows(cache_path()), 6);
        // The record must carry the identity and the nanosecond time that the file system reports
        // now, as these tell a later scan whether the file is still the same.
        for (const ImageRecord& record : first.result) {
            QVERIFY(files.contains(record.path));
            const std::optional<FileStatus> status = read_file_status(record.path);
            QVERIFY(record.identity && status);
            QCOMPARE(*record.identity, status->identity);
            QCOMPARE(record.mtime_ns, std::optional<qint64>(status->mtime_ns));
            QVERIFY2(record.width && record.dhash, qPrintable(describe(record)));
        }
        {
            // Hits write nothing: updated_at keeps what it had.
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(cache_path()).constData(), &db);
            // The value 7 serves as a marker. A row that a later scan writes again gets a
            // different time, so counting the rows that still hold 7 tells how many were left
            // alone.
            QCOMPARE(sqlite3_exec(db, "UPDATE image_cache SET updated_at = 7", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }

        analysed = 0;
        const Recorder second = scan({tree.path()}, threads, {}, counting);
        QCOMPARE(analysed.load(), 0);
        QCOMPARE(second.logs().last(),
                 QStringLiteral("Scan-Cache: 6 unverändert aus Cache, 0 neu oder geändert analysiert."));
        QCOMPARE(count_rows(cache_path(), "updated_at = 7"), 6);
        QCOMPARE(second.result.size(), 6);
        // Compares by index, so this also demands that a scan answered from the cache lists the
        // records in the order of the first scan.
        for (qsizetype i = 0; i < 6; ++i)
            QCOMPARE(describe(second.result[i]), describe(first.result[i]));

        // A file whose content changed behind an unchanged size and time is believed: the
        // cache answers with the old record.
        const QString rewritten = files[2];
        QByteArray changed;
        {
            QFile file(rewritten);
            QVERIFY(file.open(QIODevice::ReadOnly));
            changed = file.readAll();
        }
        // XOR with a value other than zero is certain to change the byte, and the length stays the
        // same. The contents now differ while the size does not.
        changed[changed.size() - 1] = char(changed.back() ^ 0x5A);
        // Writing in place keeps the same file, and so its identity. With the old time put back,
        // size, identity and modification time all match the cached row.
        write_file(rewritten, changed);
        set_mtime(rewritten, 1600000002);
        const Recorder believed = scan({tree.path()}, threads, {}, counting);
        QCOMPARE(analysed.load(), 0);
        QCOMPARE(believed.logs().last(),
                 QStringLiteral("Scan-Cache: 6 unverändert aus Cache, 0 neu oder geändert analysiert."));
        // Gives an empty string when the path is not among the records. That is why the first
        // result is checked for not being empty before the two are compared: two missing records
        // would otherwise count as equal.
        const auto record_of = [&rewritten](const ImageRecordList& records) {
            const auto found = std::find_if(records.begin(), records.end(),
                                            [&](const ImageRecord& r) { return r.path == rewritten; });
            return found == records.end() ? QString() : describe(*found);
        };
        QVERIFY(!record_of(first.result).isEmpty());
        QCOMPARE(record_of(believed.result), record_of(first.result));
        // Field 2 of the description is the SHA-256. That it differs from the hash of the new
        // bytes proves that the answer came from the cache and the file was not read again.
        QVERIFY(record_of(believed.result).split(u'|')[2] !=
                QString::fromLatin1(QCryptographicHash::hash(changed, QCryptographicHash::Sha256).toHex()));

        // Touching a file (a new modification time) makes exactly that file new.
        const QString touched = files[2];
        set_mtime(touched, 1700000000);
        const Recorder third = scan({tree.path()}, threads, {}, counting);
        QCOMPARE(analysed.load(), 1);
        QCOMPARE(third.logs().last(),
                 QStringLiteral("Scan-Cache: 5 unverändert aus Cache, 1 neu oder geändert analysiert."));
        // Five rows keep the marker and the total stays at six, so the touched file's row was
        // replaced and no second row was added for the same path.
        QCOMPARE(count_rows(cache_path(), "updated_at = 7"), 5);
        QCOMPARE(count_rows(cache_path()), 6);

        // A renamed file is new under its new path; the old row stays.
        QVERIFY(QFile::rename(files[0], files[0] + QStringLiteral(".jpeg")));
        const Recorder fourth = scan({tree.path()}, threads, {}, counting);
        // The counter was not reset after the previous scan: one analysis for the touched file and
        // one for the renamed file make 2.
        QCOMPARE(analysed.load(), 2);
        QCOMPARE(fourth.logs().last(),
                 QStringLiteral("Scan-Cache: 5 unverändert aus Cache, 1 neu oder geändert analysiert."));
        QCOMPARE(count_rows(cache_path()), 7);
    }

    // Names in a legacy encoding: the bytes are no valid UTF-8, and the files must still be
    // found, read, shown readably and answered from the cache the next time.
    void names_that_are_not_utf8_data() { modes_data(); }
    // The names hold Latin-1 bytes such as FC for ü, so files are created through POSIX calls with
    // raw bytes, and paths in Qt strings come from path_from_native(). The test follows such names
    // through listing, reading, logging and caching.
    void names_that_are_not_utf8() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("legacy%1").arg(threads));
        QTemporaryDir tree;
        const QByteArray root = QFile::encodeName(tree.path());
        // Qt cannot remove what it cannot name.
        const std::shared_ptr<void> cleanup(nullptr, [root](void*) {
            // A shared_ptr runs its deleter even for a null pointer, which makes it a simple scope
            // guard. It is declared after the temporary directory and therefore runs before that
            // directory's own removal. The error code overload keeps a failed removal from
            // throwing out of a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(root.toStdString()), ignored);
        });
        const QByteArray picture = image_bytes(48, 36, 3, "PNG");
        const QByteArray other = image_bytes(40, 30, 4, "JPEG");
        // The literal is split after \xDF because a hex escape takes in as many hex digits as
        // follow. The letter e is one, so "\xDFe" would be read as a single number too large for a
        // char.
        QVERIFY(::mkdir((root + "/Gr\xFC\xDF"
                                "e")
                            .constData(),
                        0755) == 0);
        const QList<QPair<QByteArray, QByteArray>> files{
            {"/M\xFCnchen.png", picture},
            {"/Gr\xFC\xDF"
             "e/bild.png",
             picture},
            {"/Gr\xFC\xDF"
             "e/K\xF6ln.jpg",
             other},
        };
        QStringList expected_paths;
        for (const auto& [name, bytes] : files) {
            // O_EXCL makes the open fail if the name exists already, so two of the listed names
            // that ended up as one file would be noticed here.
            const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
            ::close(fd);
            expected_paths.append(path_from_native(root + name));
        }
        // A link without a target and with a legacy name. It is listed by its ending, which gives
        // four counted files, but it cannot be read and so exercises the path through the skip
        // reports.
        QCOMPARE(::symlink("/nonexistent/x.jpg", (root + "/kaputt\xE9.jpg").constData()), 0);

        const Recorder first = scan({tree.path()}, threads);
        QCOMPARE(first.events.first(), QStringLiteral("counted: 4"));
        const QStringList skipped = first.logs().filter(QStringLiteral("Übersprungen: "));
        QCOMPARE(skipped.size(), 1);
        // The log shows the byte E9 as the replacement character U+FFFD, while the typed report
        // below must keep the form that path_from_native() gives, from which the file can still be
        // found.
        QVERIFY2(skipped.front().startsWith(QStringLiteral("Übersprungen: ") + tree.path() +
                                            QStringLiteral("/kaputt\uFFFD.jpg -> ")),
                 qPrintable(skipped.front()));
        QCOMPARE(first.skips.size(), 1);
        QCOMPARE(first.skips.front().first, path_from_native(root + "/kaputt\xE9.jpg"));
        QVERIFY(first.skips_match_log());
        QCOMPARE(first.result.size(), 3);
        QStringList paths;
        QHash<QString, ImageRecord> by_path;
        for (const ImageRecord& record : first.result) {
            paths.append(record.path);
            by_path.insert(record.path, record);
            QVERIFY2(record.width && record.dhash, qPrintable(describe(record)));
        }
        // Both lists are sorted because the order of the listing is not the subject here, just
        // that the same three paths come back.
        paths.sort();
        expected_paths.sort();
        QCOMPARE(paths, expected_paths);
        const QString munich = path_from_native(root + "/M\xFCnchen.png");
        const QString copy = path_from_native(root + "/Gr\xFC\xDF"
                                                     "e/bild.png");
        // The hash is compared with that of the bytes written, which proves that the file was
        // really opened under its converted name. The copy in the folder with the legacy name must
        // give the same hashes.
        QCOMPARE(by_path[munich].sha256,
                 QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(by_path[copy].sha256, by_path[munich].sha256);
        QCOMPARE(by_path[copy].dhash, by_path[munich].dhash);
        QCOMPARE(count_rows(cache_path()), 3);

        const Recorder second = scan({tree.path()}, threads);
        QCOMPARE(second.logs().last(),
                 QStringLiteral("Scan-Cache: 3 unverändert aus Cache, 0 neu oder geändert analysiert."));
        QCOMPARE(second.result.size(), 3);
        for (qsizetype i = 0; i < 3; ++i)
            QCOMPARE(describe(second.result[i]), describe(first.result[i]));
        QCOMPARE(count_rows(cache_path()), 3);
    }

    // Files that two scan folders reach are listed twice; the second lookup of a first scan
    // finds what the first one's analysis wrote, and a rescan answers both from the cache.
    void overlapping_folders_rescan_data() { modes_data(); }
    // The tree holds four files and the inner folder three of them. Scanning both lists 4 + 3 = 7
    // files, of which four are analysed and three answered by rows that the same run produced.
    void overlapping_folders_rescan() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("overlap%1").arg(threads));
        QTemporaryDir tree;
        const QString inner = tree.filePath(QStringLiteral("innen"));
        for (int i = 0; i < 3; ++i)
            write_file(inner + QStringLiteral("/b%1.jpg").arg(i),
                       image_bytes(20 + i, 20, quint32(i), "JPEG"));
        write_file(tree.filePath(QStringLiteral("aussen.jpg")), image_bytes(30, 20, 9, "JPEG"));
        std::atomic<int> analysed{0};
        const ScannerWorker::RecordAnalyser counting = [&](const QString& path) {
            ++analysed;
            return fake_record(path);
        };
        const Recorder first = scan({tree.path(), inner}, threads, {}, counting);
        QCOMPARE(first.result.size(), 7);
        // This must hold in the pool as well: a repeated path may not be analysed a second time
        // just because its first analysis runs on another thread.
        QCOMPARE(analysed.load(), 4);
        QCOMPARE(first.logs().last(),
                 QStringLiteral("Scan-Cache: 3 unverändert aus Cache, 4 neu oder geändert analysiert."));
        analysed = 0;
        const Recorder second = scan({tree.path(), inner}, threads, {}, counting);
        QCOMPARE(analysed.load(), 0);
        QCOMPARE(second.result.size(), 7);
        for (qsizetype i = 0; i < 7; ++i)
            QCOMPARE(describe(second.result[i]), describe(first.result[i]));
        // The inner folder alone: its rows come from the ones the wider scans wrote.
        const Recorder third = scan({inner}, threads, {}, counting);
        QCOMPARE(analysed.load(), 0);
        QCOMPARE(third.result.size(), 3);
    }

    // Two folders side by side, then one of them: the cache's rows are read by folder, and a
    // table that also holds the other folder's rows is read once the files are counted.
    void side_by_side_folders_rescan_data() { modes_data(); }
    // Scans both folders once and then in reverse order and one by one. None of these later scans
    // may analyse a file, whichever folders the table holds besides the ones asked for.
    void side_by_side_folders_rescan() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("side%1").arg(threads));
        QTemporaryDir tree;
        const QString left = tree.filePath(QStringLiteral("links"));
        // The name of the first folder is the beginning of the second one's. A lookup that matched
        // rows by the bare text "links", without the separator behind it, would take in the rows
        // of "links2" too.
        const QString right = tree.filePath(QStringLiteral("links2"));
        for (int i = 0; i < 3; ++i) {
            write_file(left + QStringLiteral("/a%1.jpg").arg(i), image_bytes(20 + i, 20, quint32(i), "JPEG"));
            write_file(right + QStringLiteral("/b%1.jpg").arg(i),
                       image_bytes(30 + i, 20, quint32(i), "JPEG"));
        }
        std::atomic<int> analysed{0};
        const ScannerWorker::RecordAnalyser counting = [&](const QString& path) {
            ++analysed;
            return fake_record(path);
        };
        const Recorder first = scan({left, right}, threads, {}, counting);
        QCOMPARE(analysed.load(), 6);
        analysed = 0;
        for (const QStringList& folders : {QStringList{right, left}, QStringList{left}, QStringList{right}}) {
            const Recorder again = scan(folders, threads, {}, counting);
            QCOMPARE(analysed.load(), 0);
            QCOMPARE(again.result.size(), 3 * folders.size());
            // The whole log is compared, so an extra line about the cache would fail the test as
            // well. Two folders give 6 files, a single one gives 3.
            QCOMPARE(again.logs(),
                     (QStringList{QStringLiteral("%1 Bilddateien gefunden.").arg(3 * folders.size()),
                                  QStringLiteral("Scan-Cache aktiv: ") + cache_path(),
                                  QStringLiteral("Scan-Cache: %1 unverändert aus Cache, 0 neu oder "
                                                 "geändert analysiert.")
                                      .arg(3 * folders.size())}));
            // Looks each record up among those of the first scan and does not compare by index,
            // since the folders now come in another order or one of them is left out.
            for (const ImageRecord& record : again.result)
                QVERIFY(std::any_of(first.result.begin(), first.result.end(),
                                    [&](const ImageRecord& r) { return describe(r) == describe(record); }));
        }
    }

    void cancel_while_listing_data() { modes_data(); }
    void cancel_while_listing() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("cancel-list%1").arg(threads));
        QTemporaryDir tree;
        write_file(tree.filePath(QStringLiteral("a.jpg")), "x");
        // Setup runs before run(), so the flag is already up when listing begins. No counted
        // signal may come, and the run still ends with canceled and an empty list.
        const Recorder r =
            scan({tree.path()}, threads, {}, fake_record, [](ScannerWorker& w) { w.request_cancel(); });
        QCOMPARE(r.events,
                 (QStringList{
                     QStringLiteral("log: Scan-Abbruch angefordert. Dateiliste wird nicht weiter aufgebaut."),
                     QStringLiteral("canceled: 0 records"),
                 }));
        QVERIFY2(!QFile::exists(cache_path()), "no cache is opened");
    }

    void cancel_after_three_files_data() { modes_data(); }
    // Raises the cancel flag from the progress signal of file 3 and checks both sides of the
    // promise: the three files reported so far keep their records and rows, and hardly any work
    // beyond them is begun.
    void cancel_after_three_files() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("cancel-three%1").arg(threads));
        QTemporaryDir tree;
        for (int i = 0; i < 12; ++i)
            write_file(tree.filePath(QStringLiteral("b%1.png").arg(i)),
                       image_bytes(16, 16, quint32(i), "PNG"));
        // The first three listed files are analysed freely; every later one is held until the
        // worker has announced the cancel, so that each pool thread is inside one analysis when the
        // flag is seen and nothing queued behind them may start afterwards.
        QStringList listed;
        {
            // The listing wants a cancel flag, so it gets one that stays false. Walking the same
            // folder beforehand tells the test in which order the worker will take the files.
            const std::atomic<bool> never{false};
            ImageFileIterator listing = iter_image_files({tree.path()}, {}, never);
            while (const std::optional<QString> path = listing.next())
                listed.append(*path);
        }
        QCOMPARE(listed.size(), 12);
        const QStringList first_three = listed.mid(0, 3);
        // Starts without permits, so each analysis behind the third file blocks. One release is
        // enough for all of them, because each thread that gets the permit hands it on at once.
        QSemaphore held;
        std::atomic<int> analysed{0};
        const Recorder r = scan(
            {tree.path()}, threads, {},
            [&](const QString& p) {
                ++analysed;
                if (!first_three.contains(p)) {
                    held.acquire();
                    held.release();
                }
                return build_record(p);
            },
            [&held](ScannerWorker& w) {
                // Direct call on the worker's thread: the flag is up while file 3 is analysed.
                QObject::connect(&w, &ScannerWorker::progress, &w, [&w](int current, int) {
                    // Progress is announced before the result of that file is taken over. A cancel
                    // at 3 therefore still includes file 3, and the run ends with three records
                    // and not two.
                    if (current == 3)
                        w.request_cancel();
                });
                QObject::connect(&w, &ScannerWorker::log, &w, [&held](const QString& line) {
                    if (line.startsWith(QStringLiteral("Scan vorzeitig abgebrochen.")))
                        held.release();
                });
            });
        QCOMPARE(r.count_prefix(QStringLiteral("progress: ")), 3);
        QCOMPARE(
            r.events.mid(3, 6),
            (QStringList{
                QStringLiteral("progress: 1/12"),
                QStringLiteral("progress: 2/12"),
                QStringLiteral("progress: 3/12"),
                QStringLiteral("log: Scan vorzeitig abgebrochen. 3 Bilddatei(en) wurden bereits analysiert."),
                QStringLiteral("log: Scan-Cache: 0 unverändert aus Cache, 3 neu oder geändert analysiert."),
                QStringLiteral("canceled: 3 records"),
            }));
        QCOMPARE(r.result.size(), 3);
        QVERIFY(r.events.last().startsWith(QStringLiteral("  record: ")));
        QCOMPARE(count_rows(cache_path()), 3);
        // One at a time nothing runs ahead; a pool has at most one analysis per thread running
        // when the cancel is seen, and none of the queued ones starts after it.
        const int running_at_cancel = threads > 1 ? threads : 0;
        QVERIFY2(analysed.load() <= 3 + running_at_cancel, qPrintable(QString::number(analysed.load())));
    }

    // Another instance sees the rows in commits of a hundred, never far behind the files
    // reported, so that a crash loses a bounded number of rows: one at a time, the hundredth
    // write is committed before the next file is reported; a pool's cache writer may still hold
    // the hundreds it was handed last.
    void commits_every_hundred_writes_data() { modes_data(); }
    // Looks at the database from outside each time a file is announced and checks how many rows
    // are committed by then. The files hold a bare signature, which is enough because
    // fake_record() does not read them.
    void commits_every_hundred_writes() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("commit%1").arg(threads));
        QTemporaryDir tree;
        for (int i = 0; i < 650; ++i)
            write_file(tree.filePath(QStringLiteral("c%1.gif").arg(i)), "GIF89a");
        QMap<int, qint64> visible; // rows another instance sees when file N is announced
        // The handler runs on the worker's thread before file N is dealt with, so the number noted
        // belongs to the N - 1 files reported before it.
        const Recorder r = scan({tree.path()}, threads, {}, fake_record, [&](ScannerWorker& w) {
            QObject::connect(&w, &ScannerWorker::progress, &w,
                             [&](int current, int) { visible.insert(current, count_rows(cache_path())); });
        });
        QCOMPARE(r.result.size(), 650);
        QCOMPARE(visible.size(), 650);
        const int backlog = threads > 1 ? CACHE_WRITE_BACKLOG : 0;
        for (auto it = visible.cbegin(); it != visible.cend(); ++it) {
            const int reported = it.key() - 1;
            // Integer division rounds down to full commits. When file 251 is announced, 250 are
            // reported, so at most 200 rows may be visible; one at a time it must be exactly 200,
            // while a pool may be behind by the backlog.
            const qint64 most = reported / CACHE_COMMIT_INTERVAL * CACHE_COMMIT_INTERVAL;
            const qint64 least = std::max<qint64>(0, most - backlog);
            QVERIFY2(it.value() % CACHE_COMMIT_INTERVAL == 0 && least <= it.value() && it.value() <= most,
                     qPrintable(QStringLiteral("%1 rows at file %2").arg(it.value()).arg(it.key())));
        }
        // The last 50 rows do not fill a commit of their own, so this also checks the final commit
        // at the end of the run.
        QCOMPARE(count_rows(cache_path()), 650);
    }

    // Another instance that holds the cache's write lock for a moment holds back the scan's
    // writes, not its analysis: files go on being analysed and reported meanwhile, and every row
    // is written once the lock is free.
    void analysis_goes_on_while_another_instance_holds_the_write_lock() {
        fresh_data_home(QStringLiteral("write-lock"));
        QTemporaryDir tree;
        // The cache is created in advance, right after these files, so that the scan itself finds
        // a finished schema and meets the foreign lock with its rows alone.
        for (int i = 0; i < 300; ++i)
            write_file(tree.filePath(QStringLiteral("w%1.gif").arg(i)), "GIF89a");
        { CacheConnection create = open_cache_connection(); }

        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(cache_path()).constData(), &other), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once and not at the first write, so it is
        // certainly held when the scan starts.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        bool held = true;
        // Can be called twice: the handler calls it at file 50, and the call after the scan ends
        // the transaction if the run did not get that far. The flag keeps the second call from
        // sending another ROLLBACK.
        const auto let_go = [&] {
            if (held)
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            held = false;
        };
        const Recorder r = scan({tree.path()}, 4, {}, fake_record, [&](ScannerWorker& w) {
            // The timeout has to outlast the time until file 50 is announced. If analysis waited
            // for the writer, the lock would still be there when the time ran out and the rows
            // would be reported as skipped.
            w.set_cache_busy_timeout(5s);
            QObject::connect(&w, &ScannerWorker::progress, &w, [&](int current, int) {
                if (current == 50)
                    let_go();
            });
        });
        let_go();
        sqlite3_close(other);

        QCOMPARE(r.skips, (QList<QPair<QString, QString>>{}));
        QCOMPARE(r.result.size(), 300);
        QVERIFY(r.events.contains(QStringLiteral("finished: 300 records")));
        QCOMPARE(count_rows(cache_path()), 300);
    }

    void bad_input_data() { modes_data(); }
    // Mixes files that deserve a record although they are no sound pictures with entries that
    // cannot be read at all. The first group is recorded with size and hash, the second is skipped
    // with a reason, and neither stops the run.
    void bad_input() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("bad%1").arg(threads));
        QTemporaryDir tree;
        const QString root = tree.path();
        const QByteArray jpeg = image_bytes(64, 48, 7, "JPEG");
        QByteArray png = image_bytes(32, 32, 8, "PNG");
        QByteArray noise(4096, '\0');
        // A fixed seed gives the same noise in each run, so a failure can be repeated.
        QRandomGenerator random(99);
        for (char& c : noise)
            c = char(random.bounded(256));
        QByteArray broken_png = png;
        // The chunk name takes four bytes, so offset 10 lies in the compressed data behind it. The
        // change breaks the chunk's checksum while the signature and header stay intact, so the
        // file still looks like a PNG.
        broken_png[png.indexOf("IDAT") + 10] = char(broken_png[png.indexOf("IDAT") + 10] ^ 0x5a);

        // Files that get a record (the hash is always read).
        const QList<QPair<QString, QByteArray>> recorded{
            {u"text.jpg"_qs, "Das ist kein Bild.\n"},
            {u"empty.png"_qs, QByteArray()},
            {u"truncated.jpg"_qs, jpeg.left(jpeg.size() / 2)},
            {u"random.webp"_qs, noise},
            {u"broken.png"_qs, broken_png},
            {u"jpeg.heic"_qs, jpeg},
        };
        for (const auto& [name, bytes] : recorded)
            write_file(root + u'/' + name, bytes);
        write_file(root + QStringLiteral("/vanishing.jpg"), jpeg);
        const QByteArray r8 = QFile::encodeName(root);
        // Four awkward entries follow: a link to nothing, a link to itself, a folder link back to
        // the root and a named pipe. Following the folder link would list the tree again. Opening
        // the pipe for reading would block, as nobody writes to it, so the scan has to recognise
        // it beforehand.
        QCOMPARE(::symlink("/nonexistent/target.jpg", (r8 + "/dangling.jpg").constData()), 0);
        QCOMPARE(::symlink("loop.jpg", (r8 + "/loop.jpg").constData()), 0);
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        QCOMPARE(::symlink("..", (r8 + "/sub/up").constData()), 0);
        QCOMPARE(::mkfifo((r8 + "/pipe.jpg").constData(), 0644), 0);

        const Recorder r = scan({root}, threads, {}, {}, [&](ScannerWorker& w) {
            // The counted signal comes after the listing and before the analysis. Removing the
            // file here makes it part of the total but gone when its turn comes.
            QObject::connect(&w, &ScannerWorker::counted, &w,
                             [&] { QFile::remove(root + QStringLiteral("/vanishing.jpg")); });
        });
        QVERIFY2(r.events.last().startsWith(QStringLiteral("  record: ")) ||
                     r.events.last().startsWith(u"finished"),
                 qPrintable(r.events.join(u'\n')));
        // Six recorded files, the vanishing one, two dangling or looping links and the pipe make
        // ten. The link in the subfolder adds none.
        QCOMPARE(r.events.first(), QStringLiteral("counted: 10"));
        QCOMPARE(r.count_prefix(QStringLiteral("progress: ")), 10);

        QStringList skipped;
        for (const QString& line : r.logs()) {
            // Takes the part before the arrow and drops the 14 characters of the prefix, which
            // leaves the path. The reasons are not compared here, since their wording may come
            // from the system.
            if (line.startsWith(QStringLiteral("Übersprungen: ")))
                skipped.append(line.section(QStringLiteral(" -> "), 0, 0).mid(14));
        }
        skipped.sort();
        QCOMPARE(skipped, (QStringList{root + u"/dangling.jpg"_qs, root + u"/loop.jpg"_qs,
                                       root + u"/pipe.jpg"_qs, root + u"/vanishing.jpg"_qs}));
        QStringList skipped_paths;
        for (const auto& skip : r.skips)
            skipped_paths.append(skip.first);
        skipped_paths.sort();
        QCOMPARE(skipped_paths, skipped);
        QVERIFY(r.skips_match_log());

        QCOMPARE(r.result.size(), recorded.size());
        for (const auto& [name, bytes] : recorded) {
            const auto it = std::find_if(r.result.begin(), r.result.end(), [&](const ImageRecord& rec) {
                return rec.path == root + u'/' + name;
            });
            QVERIFY2(it != r.result.end(), qPrintable(name));
            QCOMPARE(it->file_size, bytes.size());
            QCOMPARE(it->sha256, QString::fromLatin1(
                                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
            // These three hold nothing that could be decoded, so the picture fields must be absent
            // and not zero. For the cut, damaged and misnamed files the test asks for size and
            // hash alone.
            if (name == u"text.jpg" || name == u"empty.png" || name == u"random.webp")
                QVERIFY2(!it->width && !it->height && !it->dhash && !it->exif_datetime,
                         qPrintable(describe(*it)));
        }
        QCOMPARE(r.logs().last(),
                 QStringLiteral("Scan-Cache: 0 unverändert aus Cache, 6 neu oder geändert analysiert."));
    }

    // The pool changes nothing that can be observed: same signals, same order, same records,
    // also with analyses that finish out of order, repeated paths and a half-filled cache.
    void pool_matches_one_at_a_time() {
        // Runs the same tree once with one thread and once with six, each time from an equally
        // prepared cache, and compares the complete event lists.
        QTemporaryDir tree;
        const QString root = tree.path();
        // Files 0 to 19 go to "alt", the rest to "neu/sub0" to "neu/sub2" by i % 3. Sizes and
        // seeds differ from file to file, so a mixed-up result would be seen.
        for (int i = 0; i < 40; ++i) {
            const QString dir =
                root + (i < 20 ? QStringLiteral("/alt/") : QStringLiteral("/neu/sub%1/").arg(i % 3));
            const char* format = i % 4 == 0 ? "JPEG" : "PNG";
            write_file(dir + QStringLiteral("p%1.%2").arg(i).arg(i % 4 == 0 ? u"jpg"_qs : u"png"_qs),
                       image_bytes(20 + i, 18 + i % 5, quint32(i), format));
        }
        write_file(root + QStringLiteral("/neu/kaputt.jpg"), "kein Bild");
        write_file(root + QStringLiteral("/neu/leer.webp"), QByteArray());
        write_file(root + QStringLiteral("/neu/gone.png"), "weg");
        QCOMPARE(
            ::symlink("nowhere", QFile::encodeName(root + QStringLiteral("/alt/dangling.png")).constData()),
            0);

        // In the pool the first file to be analysed is held until three later ones are done, so
        // its result arrives after theirs and everything behind it must wait in order. The
        // timeout is only a safety valve; the other analyses run on the remaining threads.
        struct HeadHold {
            // Shared by the pool threads: a count of finished later analyses, a flag claimed by
            // the first caller, and the outcome of its wait. The outcome is checked at the end, so
            // the test cannot pass without the overtaking it is about.
            QSemaphore later_done;
            std::atomic<bool> taken{false};
            std::atomic<bool> overtaken{false};
        };
        const auto hold = std::make_shared<HeadHold>();
        const ScannerWorker::RecordAnalyser head_last = [hold](const QString& path) {
            // exchange() returns the old value, so exactly one thread sees false and becomes the
            // one that is held, even if several arrive together.
            if (!hold->taken.exchange(true)) {
                hold->overtaken = hold->later_done.tryAcquire(3, 10000);
                return build_record(path);
            }
            ImageRecord record = build_record(path);
            hold->later_done.release();
            return record;
        };
        // "neu" is reached directly and again through the root, and "sub1" a third time, while
        // "sub2" is excluded from all of them. This brings repeated paths into one run.
        const QStringList folders{root + QStringLiteral("/neu"), root, root + QStringLiteral("/neu/sub1")};
        const QStringList excludes{root + QStringLiteral("/neu/sub2")};

        QStringList runs[2];
        for (int mode = 0; mode < 2; ++mode) {
            fresh_data_home(QStringLiteral("equal%1").arg(mode));
            // The previous pass removed this file in its counted handler, so it has to be written
            // again for both passes to start from the same tree.
            write_file(root + QStringLiteral("/neu/gone.png"), "weg");
            // This scan writes the 20 rows of "alt" and its events are dropped. The dangling link
            // in there gives no row.
            scan({root + QStringLiteral("/alt")}, 1); // the cache knows half of the files
            const ScannerWorker::RecordAnalyser analyser =
                mode == 0 ? ScannerWorker::RecordAnalyser([](const QString& path) { return build_record(path); })
                          : head_last;
            const Recorder r = scan(folders, mode == 0 ? 1 : 6, excludes, analyser, [&](ScannerWorker& w) {
                QObject::connect(&w, &ScannerWorker::counted, &w,
                                 [&] { QFile::remove(root + QStringLiteral("/neu/gone.png")); });
            });
            for (const QString& event : r.events)
                runs[mode].append(replace_cache_path(event));
            QVERIFY(runs[mode].last().startsWith(QStringLiteral("  record: ")));
        }
        QVERIFY(hold->overtaken);
        QCOMPARE(runs[1], runs[0]);
        // A repeated path meets the cache row that its first occurrence wrote: 15 new files
        // under "neu", their repeats, the 20 cached files of "alt" and the third copy of "sub1".
        QCOMPARE(
            runs[0].filter(QStringLiteral("Scan-Cache: ")).last(),
            QStringLiteral("log: Scan-Cache: 41 unverändert aus Cache, 15 neu oder geändert analysiert."));
        // The removed file is met twice, through "neu" and through the root, and the dangling link
        // once, which makes three skips.
        QCOMPARE(runs[0].filter(QStringLiteral("Übersprungen")).size(), 3);
    }

    // A budget that holds one decode at a time makes the pool decode one at a time, and changes
    // nothing else.
    void pool_keeps_to_the_decode_budget() {
        QTemporaryDir tree;
        for (int i = 0; i < 12; ++i)
            write_file(tree.filePath(QStringLiteral("gross%1.png").arg(i)),
                       image_bytes(300, 200, quint32(i), "PNG"));
        QStringList runs[2];
        DecodeMemoryBudget& budget = DecodeMemoryBudget::shared();
        // The budget is one object for the whole process, so its capacity is kept here and put
        // back after the loop for the tests that follow.
        const std::int64_t capacity = budget.capacity();
        for (int mode = 0; mode < 2; ++mode) {
            fresh_data_home(QStringLiteral("budget%1").arg(mode));
            // 300 * 200 pixels at 4 bytes are 240000 bytes. A second frame does not fit beside the
            // first, so the six threads have to take turns.
            if (mode == 1)
                budget.set_capacity(300 * 200 * 4); // one frame
            // The peaks last beyond a run. Without the reset the second pass would still show the
            // peak of the first.
            budget.reset_peaks();
            const Recorder r = scan({tree.path()}, mode == 0 ? 1 : 6);
            for (const QString& event : r.events)
                runs[mode].append(replace_cache_path(event));
            // After the run all reservations must be returned, or a later scan would find less
            // room. The peak of one holder shows that no two decodes overlapped, in the pool too.
            QCOMPARE(budget.reserved(), 0);
            QCOMPARE(budget.peak_holders(), 1);
        }
        budget.set_capacity(capacity);
        QCOMPARE(runs[1], runs[0]);
        QVERIFY(runs[0].contains(QStringLiteral("finished: 12 records")));
    }

    // Small files go to the pool several at a time and large ones alone; neither may change
    // what a run reports: tiny files among files too large to share a batch, failures inside a
    // batch, and analyses finishing out of order give the same signals and records as one file
    // at a time.
    void batches_match_one_at_a_time_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("pool of two") << 2;
        QTest::newRow("pool of eight") << 8;
    }
    // Takes the run with one thread as the reference and compares the pool's events with it line
    // by line, for a small and for a large pool.
    void batches_match_one_at_a_time() {
        QFETCH(int, threads);
        QTemporaryDir tree;
        const QString root = tree.path();
        QRandomGenerator random(5);
        for (int i = 0; i < 400; ++i) {
            // Every 50th file is large enough to form a batch of its own.
            const qsizetype size = i % 50 == 7 ? (qsizetype(3) << 20) + i : 40 + qsizetype(random.bounded(2000));
            write_file(root + QStringLiteral("/d%1/f%2.jpg").arg(i / 100).arg(i), QByteArray(size, char('a' + i % 26)));
        }
        // Some files fail inside their batch, and some take longer, so that later files of other
        // batches are done first.
        const ScannerWorker::RecordAnalyser uneven = [](const QString& path) {
            // The number comes from the name, "f57" giving 57. Failure and delay thus depend on
            // the file alone and not on thread or order, which both passes need to be comparable.
            const int number = QFileInfo(path).baseName().mid(1).toInt();
            if (number % 13 == 5)
                throw CatalogueError(QStringLiteral("kaputt: %1").arg(number));
            if (number % 17 == 3)
                QThread::usleep(2000);
            return fake_record(path);
        };
        QStringList runs[2];
        for (int mode = 0; mode < 2; ++mode) {
            fresh_data_home(QStringLiteral("batches%1-%2").arg(threads).arg(mode));
            const Recorder r = scan({root}, mode == 0 ? 1 : threads, {}, uneven);
            for (const QString& event : r.events)
                runs[mode].append(replace_cache_path(event));
        }
        QCOMPARE(runs[1], runs[0]);
        // Numbers 5, 18, 31 up to 395 fail, which are 31 files. The other 400 - 31 = 369 give a
        // record and a row.
        QCOMPARE(runs[0].filter(QStringLiteral("Übersprungen: ")).size(), 31);
        QVERIFY(runs[0].contains(QStringLiteral("finished: 369 records")));
        QCOMPARE(count_rows(cache_path()), 369);
    }

    // A cancel that comes while a batch is half done: the file whose turn has come is finished,
    // no later file of any batch is begun afterwards, and the run does not wait for the rest of
    // its batch, which here would only end with the cancel.
    void cancel_in_the_middle_of_a_batch() {
        // Like the cancel after three files, but with enough small files for batches to form, so
        // that a thread has further files of its own batch in front of it when the flag goes up.
        fresh_data_home(QStringLiteral("cancel-batch"));
        QTemporaryDir tree;
        for (int i = 0; i < 300; ++i)
            write_file(tree.filePath(QStringLiteral("k%1.png").arg(i)), QByteArray(100 + i, 'k'));
        QStringList listed;
        {
            const std::atomic<bool> never{false};
            ImageFileIterator listing = iter_image_files({tree.path()}, {}, never);
            while (const std::optional<QString> path = listing.next())
                listed.append(*path);
        }
        // Batches grow 1, 2, 4 ... 64 files: file 40 lies in the middle of the sixth batch.
        constexpr int cancel_at = 40;
        // The files up to the cancel run freely. If one of them were held, the run could not reach
        // file 40 before the timeout.
        const std::set<QString> free_files(listed.begin(), listed.begin() + cancel_at);
        QSemaphore held;
        std::atomic<int> analysed{0};
        // Counts held analyses that ran into their timeout. A run that waited for them before
        // announcing the cancel would leave this above zero, because the announcement is what
        // releases them.
        std::atomic<int> waited_out{0};
        constexpr int threads = 4;
        const Recorder r = scan(
            {tree.path()}, threads, {},
            [&](const QString& p) {
                ++analysed;
                if (!free_files.count(p)) {
                    // Released once the cancel is announced; the timeout only keeps a faulty
                    // build from hanging the test.
                    if (!held.tryAcquire(1, 10000))
                        ++waited_out;
                    // Hands the permit on, so that a single release frees all waiting threads one
                    // after the other. This also happens after a timeout, which lets the remaining
                    // ones go sooner.
                    held.release();
                }
                return fake_record(p);
            },
            [&held](ScannerWorker& w) {
                QObject::connect(&w, &ScannerWorker::progress, &w, [&w](int current, int) {
                    if (current == cancel_at)
                        w.request_cancel();
                });
                QObject::connect(&w, &ScannerWorker::log, &w, [&held](const QString& line) {
                    if (line.startsWith(QStringLiteral("Scan vorzeitig abgebrochen.")))
                        held.release();
                });
            });
        QCOMPARE(waited_out.load(), 0);
        QCOMPARE(r.count_prefix(QStringLiteral("progress: ")), cancel_at);
        QVERIFY(r.events.contains(QStringLiteral(
            "log: Scan vorzeitig abgebrochen. 40 Bilddatei(en) wurden bereits analysiert.")));
        QVERIFY(r.events.contains(QStringLiteral("canceled: 40 records")));
        QCOMPARE(r.result.size(), cancel_at);
        // The records must be the first forty of the listing in its order, although batches on
        // four threads may finish in another one.
        for (int i = 0; i < cancel_at; ++i)
            QCOMPARE(r.result[i].path, listed[i]);
        // Each thread may be inside one held file when the cancel is seen; nothing after it.
        QVERIFY2(analysed.load() <= cancel_at + threads, qPrintable(QString::number(analysed.load())));
    }

    void cache_that_cannot_be_opened_data() { modes_data(); }
    // Without a cache the scan must still deliver all records. It says so once in the log and
    // counts both files as analysed.
    void cache_that_cannot_be_opened() {
        QFETCH(int, threads);
        QTemporaryDir tree;
        write_file(tree.filePath(QStringLiteral("a.png")), image_bytes(8, 8, 1, "PNG"));
        write_file(tree.filePath(QStringLiteral("b.png")), image_bytes(8, 8, 2, "PNG"));
        const QString blocker = data_home_.filePath(QStringLiteral("blocker%1").arg(threads));
        write_file(blocker, "eine Datei, kein Ordner");
        // HOME now names a regular file, so no folder can be created below it and the database has
        // no place to go.
        qputenv("HOME", QFile::encodeName(blocker));
        const Recorder r = scan({tree.path()}, threads);
        const QStringList logs = r.logs();
        QCOMPARE(logs.size(), 3);
        QVERIFY2(logs[1].startsWith(QStringLiteral(
                     "Scan-Cache konnte nicht geöffnet werden. Es wird ohne Cache gearbeitet: ")),
                 qPrintable(logs[1]));
        QCOMPARE(logs[2],
                 QStringLiteral("Scan-Cache: 0 unverändert aus Cache, 2 neu oder geändert analysiert."));
        QCOMPARE(r.result.size(), 2);
    }

    // A row no analysis writes (a 1 MiB camera model, a negative width, a latitude of 1e308) is
    // damage: its file is analysed again and the row written anew; the sound row stays a hit.
    void row_outside_the_bounds_is_analysed_again_data() { modes_data(); }
    // Damages a single row in the database and leaves the file itself alone, so size and time
    // still match. A new analysis can therefore only come from the check of the row's values.
    void row_outside_the_bounds_is_analysed_again() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("bounds%1").arg(threads));
        QTemporaryDir tree;
        const QString damaged = tree.filePath(QStringLiteral("a.png"));
        write_file(damaged, image_bytes(24, 16, 3, "PNG"));
        write_file(tree.filePath(QStringLiteral("b.png")), image_bytes(16, 24, 4, "PNG"));
        std::atomic<int> analysed{0};
        const ScannerWorker::RecordAnalyser counting = [&](const QString& path) {
            ++analysed;
            return build_record(path);
        };
        const Recorder first = scan({tree.path()}, threads, {}, counting);
        QCOMPARE(analysed.load(), 2);
        {
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(cache_path()).constData(), &db);
            // With a precision, SQLite's printf repeats the character, here 1048576 times, which
            // gives the text of 1 MiB without putting it into the statement.
            const QByteArray sql = "UPDATE image_cache SET camera_model = printf('%.1048576c', 'K'), width = -5, "
                                   "gps_lat = 1e308 WHERE path = '" +
                                   QFile::encodeName(damaged) + "'";
            QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            // Makes sure that the path in the condition matched a row. Otherwise nothing would be
            // damaged and the test would fail later in a less obvious place.
            QCOMPARE(sqlite3_changes(db), 1);
            sqlite3_close(db);
        }

        analysed = 0;
        const Recorder second = scan({tree.path()}, threads, {}, counting);
        QCOMPARE(analysed.load(), 1);
        QCOMPARE(second.logs().last(),
                 QStringLiteral("Scan-Cache: 1 unverändert aus Cache, 1 neu oder geändert analysiert."));
        QCOMPARE(second.result.size(), 2);
        for (qsizetype i = 0; i < 2; ++i)
            QCOMPARE(describe(second.result[i]), describe(first.result[i]));
        // Asks the database itself whether the bad values are gone, as a correct result list alone
        // would not show that the row was repaired.
        QCOMPARE(count_rows(cache_path(), "width < 0 OR length(camera_model) > 256 OR gps_lat > 90"), 0);

        analysed = 0;
        const Recorder third = scan({tree.path()}, threads, {}, counting);
        QCOMPARE(analysed.load(), 0);
        QCOMPARE(third.logs().last(),
                 QStringLiteral("Scan-Cache: 2 unverändert aus Cache, 0 neu oder geändert analysiert."));
    }

    // Rows written without the hashes of the turned frames answer scans without the setting; a
    // scan with it analyses each such file once more (a file without a dHash has none to make),
    // and from then on the rows answer both.
    void rows_without_orientations_are_analysed_again_once_data() { modes_data(); }
    // Switches the setting off, on, on and off again over the same files and checks the counts of
    // hits and analyses each time. Writing the richer rows must not cost the scans without the
    // setting their hits.
    void rows_without_orientations_are_analysed_again_once() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("orientations%1").arg(threads));
        QTemporaryDir tree;
        write_file(tree.filePath(QStringLiteral("a.png")), image_bytes(24, 16, 3, "PNG"));
        write_file(tree.filePath(QStringLiteral("b.jpg")), image_bytes(16, 24, 4, "JPG"));
        write_file(tree.filePath(QStringLiteral("kein_bild.png")), "kein Bild");
        const auto counts = [](int hits, int misses) {
            return QStringLiteral("Scan-Cache: %1 unverändert aus Cache, %2 neu oder geändert analysiert.")
                .arg(hits)
                .arg(misses);
        };
        const auto with_setting = [](ScannerWorker& worker) { worker.set_orientations(true); };
        // Counts the records that carry orientation hashes, which describe() does not show.
        const auto oriented = [](const Recorder& recorder) {
            return std::count_if(recorder.result.cbegin(), recorder.result.cend(),
                                 [](const ImageRecord& r) { return r.orientation_dhashes.has_value(); });
        };

        const Recorder first = scan({tree.path()}, threads);
        QCOMPARE(first.logs().last(), counts(0, 3));
        QCOMPARE(oriented(first), 0);
        QCOMPARE(scan({tree.path()}, threads).logs().last(), counts(3, 0));

        const Recorder upgraded = scan({tree.path()}, threads, {}, {}, with_setting);
        // The two pictures are analysed again. The hit is the file without a picture: its row
        // lacks the hashes as well, but an analysis could not add them.
        QCOMPARE(upgraded.logs().last(), counts(1, 2));
        QCOMPARE(oriented(upgraded), 2);
        // All other fields must come out as before, so the second analysis adds to the record and
        // changes nothing that was known.
        for (qsizetype i = 0; i < first.result.size(); ++i)
            QCOMPARE(describe(upgraded.result[i]), describe(first.result[i]));

        const Recorder again = scan({tree.path()}, threads, {}, {}, with_setting);
        QCOMPARE(again.logs().last(), counts(3, 0));
        QCOMPARE(oriented(again), 2);
        QCOMPARE(scan({tree.path()}, threads).logs().last(), counts(3, 0));
        QCOMPARE(count_rows(cache_path(), "orientation_dhashes IS NOT NULL"), 2);
    }

    void damaged_cache_is_replaced_data() { modes_data(); }
    void damaged_cache_is_replaced() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("damaged%1").arg(threads));
        QTemporaryDir tree;
        write_file(tree.filePath(QStringLiteral("a.png")), image_bytes(8, 8, 1, "PNG"));
        // Puts 2100 bytes of plain text where the database belongs. The file exists and is not
        // empty, but it has no SQLite header.
        write_file(cache_path(), QByteArray("kaputt ").repeated(300));
        const Recorder first = scan({tree.path()}, threads);
        // Entry 0 is the number of files found. The replacement has to be reported before the
        // cache is called active, and once each.
        QCOMPARE(
            first.logs().mid(1, 2),
            (QStringList{QStringLiteral("Scan-Cache war beschädigt und wurde neu angelegt: ") + cache_path(),
                         QStringLiteral("Scan-Cache aktiv: ") + cache_path()}));
        // No database at all: whatever marks "Kein Duplikat" it held are gone, and the log says so.
        QVERIFY2(
            first.logs().value(3).startsWith(QStringLiteral(
                "Die Markierungen „Kein Duplikat“ des beschädigten Scan-Caches ließen sich nicht lesen")),
            qPrintable(first.logs().value(3)));
        // The damaged file must be kept beside the new one under another name, and exactly one
        // such copy may appear.
        QCOMPARE(QDir(QFileInfo(cache_path()).path()).entryList({QStringLiteral("*.damaged-*")}).size(), 1);
        const Recorder second = scan({tree.path()}, threads);
        // The second scan shows that the replacement is a working cache: the file is a hit and the
        // lines about damage do not come back.
        QCOMPARE(second.logs(),
                 (QStringList{QStringLiteral("1 Bilddateien gefunden."),
                              QStringLiteral("Scan-Cache aktiv: ") + cache_path(),
                              QStringLiteral(
                                  "Scan-Cache: 1 unverändert aus Cache, 0 neu oder geändert analysiert.")}));
    }

    void cache_locked_by_another_instance_data() { modes_data(); }
    // Here the foreign lock lasts for the whole scan, unlike the test in which it is released at
    // file 50. The writes have to give up, but the analysis results must not be lost with them.
    void cache_locked_by_another_instance() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("locked%1").arg(threads));
        QTemporaryDir tree;
        write_file(tree.filePath(QStringLiteral("a.png")), image_bytes(8, 8, 1, "PNG"));
        write_file(tree.filePath(QStringLiteral("b.png")), image_bytes(8, 8, 2, "PNG"));
        { CacheConnection create = open_cache_connection(); }

        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(cache_path()).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The short timeout keeps the test quick, since the lock will not be released before the
        // scan has returned.
        const Recorder r =
            scan({tree.path()}, threads, {}, {}, [](ScannerWorker& w) { w.set_cache_busy_timeout(30ms); });
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);

        // Writes fail, the records stay; the run still finishes.
        const QStringList skipped = r.logs().filter(QStringLiteral("Übersprungen: "));
        // A file whose row could not be written appears twice: as a skip with SQLite's message and
        // as a record in the result. The counters treat it as analysed.
        QCOMPARE(skipped.size(), 2);
        QVERIFY2(skipped[0].endsWith(QStringLiteral(" -> database is locked")), qPrintable(skipped[0]));
        QCOMPARE(r.skips.size(), 2);
        QCOMPARE(r.skips[0].second, QStringLiteral("database is locked"));
        QVERIFY(r.skips_match_log());
        QCOMPARE(r.logs().last(),
                 QStringLiteral("Scan-Cache: 0 unverändert aus Cache, 2 neu oder geändert analysiert."));
        QCOMPARE(r.result.size(), 2);
        QVERIFY(r.events.contains(QStringLiteral("finished: 2 records")));
        // The cache stays empty, so a later scan has to analyse both files again.
        QCOMPARE(count_rows(cache_path()), 0);
    }

    // A final commit that cannot write (the file-size limit stops the write-ahead log from
    // growing) fails the run as a whole: no counters line, no finished.
    void final_commit_failure_fails_the_run_data() { modes_data(); }
    // Of 150 rows the first hundred are committed on the way and the last 50 wait for the final
    // commit. The test lets the first commit pass and then takes away the room for the second.
    void final_commit_failure_fails_the_run() {
        QFETCH(int, threads);
        fresh_data_home(QStringLiteral("commit-fails%1").arg(threads));
        QTemporaryDir tree;
        for (int i = 0; i < 150; ++i)
            write_file(tree.filePath(QStringLiteral("d%1.gif").arg(i)), "GIF89a");
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Exceeding the file-size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored the write returns an error instead, and SQLite can report it.
        const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        const Recorder r = scan({tree.path()}, threads, {}, fake_record, [&](ScannerWorker& w) {
            QObject::connect(&w, &ScannerWorker::progress, &w, [&](int current, int total) {
                if (current != total)
                    return;
                // The commit of the first hundred is made, wherever the writes are made.
                QElapsedTimer waited;
                waited.start();
                // A pool writes on a separate thread and may be behind the progress signal, so the
                // limit must wait for the hundredth row. The 20 seconds keep the test from hanging
                // if that row does not come.
                while (count_rows(cache_path()) < 100 && waited.elapsed() < 20000)
                    QThread::msleep(1);
                rlimit limit = saved;
                // Sets the limit to the present size of the write-ahead log, so what is written so
                // far stays valid and appending fails. Only the soft limit goes down; a process
                // may raise it again up to the hard one, which the restore below needs.
                limit.rlim_cur = rlim_t(QFileInfo(cache_path() + QStringLiteral("-wal")).size());
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The handler comes back after the limit was lifted, so no write can meet the limit with
        // the default action in force.
        std::signal(SIGXFSZ, previous_handler);

        QCOMPARE(r.events.filter(QStringLiteral("Übersprungen")).size(), 0);
        // The failure directly follows the last progress signal, which shows that neither a
        // counters line nor an end signal with records came in between.
        QCOMPARE(r.events[r.events.size() - 2], QStringLiteral("progress: 150/150"));
        QVERIFY2(r.events.last().startsWith(QStringLiteral("failed: Scan fehlgeschlagen")),
                 qPrintable(r.events.last()));
        QVERIFY(r.events.last().contains(QStringLiteral("CatalogueError")));
        // The 50 rows of the failed commit are absent as a whole, while the hundred committed
        // before are still readable.
        QCOMPARE(count_rows(cache_path()), 100);
    }

    // The one test that uses the worker through an event loop and a second thread. The others call
    // run() directly and so would not notice a signal that cannot be queued.
    void runs_on_its_own_thread() {
        fresh_data_home(QStringLiteral("thread"));
        QTemporaryDir tree;
        write_file(tree.filePath(QStringLiteral("a.jpg")), image_bytes(30, 20, 3, "JPEG"));
        // Created without a parent, because Qt refuses to move an object that has one to another
        // thread. Its deletion is tied to the end of the thread below.
        auto* worker = new ScannerWorker({tree.path()}, std::nullopt);
        QThread thread;
        worker->moveToThread(&thread);
        connect(&thread, &QThread::started, worker, &ScannerWorker::run);
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        // The spies are attached before the thread starts, so that no early signal is missed.
        QSignalSpy finished(worker, &ScannerWorker::finished);
        QSignalSpy progress(worker, &ScannerWorker::progress);
        QSignalSpy logs(worker, &ScannerWorker::log);
        thread.start();
        QVERIFY(finished.wait(10000));
        // The worker's end does not stop the thread, whose event loop goes on until quit().
        // Waiting for it afterwards matters, as a QThread may not be destroyed while it is
        // running.
        thread.quit();
        QVERIFY(thread.wait(10000));
        QCOMPARE(progress.size(), 1);
        QCOMPARE(logs.size(), 3);
        // The list travels inside a QVariant here, so this also checks that its type can be passed
        // through Qt's meta-object system.
        const auto records = finished.first().first().value<ImageRecordList>();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().path, tree.filePath(QStringLiteral("a.jpg")));
        QCOMPARE(records.first().width, std::optional<int>(30));
    }
};

// Starts a QCoreApplication without a GUI, so the tests run without a display; QImage can load and
// save without one. The moc output is included below because the class with Q_OBJECT is defined in
// a source file.
QTEST_GUILESS_MAIN(TestScannerWorker)
#include "tst_scanner_worker.moc"
