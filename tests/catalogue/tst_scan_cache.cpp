/*
 * Exercises the SQLite scan cache on real files in temporary folders. Records are written with the
 * cache functions, committed, often read back through a fresh connection, by single lookup or in
 * bulk, and compared field by field. A raw SQLite connection plays the other program that
 * inspects, alters or locks the same file, and helpers build damaged or older files from it. Marks
 * for dismissed pairs live in the same database and are tested for surviving reopening, upgrade
 * and damage. Tests that use the application's data folder rely on `initTestCase` having
 * redirected the user folders, and those that change the environment put it back.
 */
#include "catalogue/catalogue_error.h"
#include "catalogue/dismissed_pairs_store.h"
#include "catalogue/scan_cache.h"
#include "support/records.h"
#include "support/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace lichtsieb;
using namespace std::chrono_literals;

namespace {

// Every field the cache keeps.
ImageRecord full_record(const QString& path) {
    // 4096 is the file size, and tests that look up such a record must pass it together with the
    // modification time used for the upsert.
    ImageRecord record =
        test::similar_record(path, QStringLiteral("full"), 4000, 3000, QStringLiteral("00ff00ff00ff00ff"), 4096);
    record.exif_datetime = QStringLiteral("2023:07:14 18:03:59");
    // The umlaut takes two bytes in UTF-8, so the round trip also covers text beyond ASCII.
    record.camera_model = QStringLiteral("Kamera Zwölf");
    // A negative latitude next to a positive longitude shows a lost sign or two swapped columns.
    record.gps_lat = -33.8568;
    record.gps_lon = 151.2153;
    return record;
}

// Only what every record has.
ImageRecord bare_record(const QString& path) {
    // 12 is the file size that lookups of such a record must give.
    return test::record(path, QStringLiteral("bare"), 12);
}

// A failing `QCOMPARE` returns from this helper only; the calling test is marked as failed but
// runs on. `identity` is left out because the cache does not keep it.
void compare_records(const ImageRecord& got, const ImageRecord& want) {
    QCOMPARE(got.path, want.path);
    QCOMPARE(got.file_size, want.file_size);
    QCOMPARE(got.sha256, want.sha256);
    QCOMPARE(got.width, want.width);
    QCOMPARE(got.height, want.height);
    QCOMPARE(got.exif_datetime, want.exif_datetime);
    QCOMPARE(got.camera_model, want.camera_model);
    QCOMPARE(got.gps_lat, want.gps_lat);
    QCOMPARE(got.gps_lon, want.gps_lon);
    QCOMPARE(got.dhash, want.dhash);
    QCOMPARE(got.orientation_dhashes, want.orientation_dhashes);
}

// The table as caches were written before the hashes of turned and mirrored frames.
const char* const OLDER_TABLE_SQL = "CREATE TABLE image_cache (path TEXT PRIMARY KEY, file_size INTEGER NOT NULL, "
                                    "mtime_ns INTEGER NOT NULL, sha256 TEXT NOT NULL, width INTEGER, "
                                    "height INTEGER, exif_datetime TEXT, camera_model TEXT, gps_lat REAL, "
                                    "gps_lon REAL, dhash TEXT, updated_at INTEGER NOT NULL)";

OrientationHashes some_orientations() {
    // Seven hashes of 16 hex digits make the 112 digits the column holds. Small values such as 2
    // need leading zeros to keep that length, and the last one has its top bit set, which a signed
    // conversion could spoil.
    return {0x0123456789abcdefULL, 2, 3, 4, 5, 6, 0xfedcba9876543210ULL};
}

// A second, independent connection, as another program instance would hold it.
class RawDb {
public:
    // SQLite creates the database when the path names no file, which the tests of older caches use
    // to build one from nothing.
    explicit RawDb(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db_); }
    // When the last connection to a database with a write-ahead log closes, SQLite moves the log
    // into the main file and deletes it. Tests therefore limit a `RawDb` to a block when the
    // file's bytes matter afterwards.
    ~RawDb() { sqlite3_close(db_); }
    // A copy would close the same handle a second time.
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Takes several statements separated by semicolons and stops at the first that fails;
    // statements before it keep their effect.
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Gives the first column of the first row, or -1 when no row comes. A query that fails is
    // thereby told apart from a count of 0.
    qint64 integer(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        qint64 value = -1;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        // An unfinished statement could hold its read transaction open and would make
        // `sqlite3_close` refuse to close the connection.
        sqlite3_finalize(statement);
        return value;
    }

    QString text(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        QString value;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        // Only after `fromUtf8` has copied the text, because finalizing frees the buffer that the
        // column pointer refers to.
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* db_ = nullptr;
};

// Works on the handle of the cache's own connection, since a `RawDb` would report its own
// settings.
qint64 pragma_integer(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    // Finalizing a null statement does nothing, so a failed prepare needs no branch of its own.
    sqlite3_finalize(statement);
    return value;
}

// Replaces existing content, because `WriteOnly` truncates. The file is closed when the function
// returns, so the bytes are there for the next opening.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A cache file with `rows` committed rows, closed, so that they are all in the main file.
void fill_cache(const QString& db, int rows) {
    CacheConnection connection = open_cache_connection_at(db);
    // The index is also the modification time: bild7.jpg has time 7 and size 4096. Lookups in
    // later tests depend on this pairing.
    for (int i = 0; i < rows; ++i)
        upsert_cached_record(connection, full_record(QStringLiteral("/fotos/bild%1.jpg").arg(i)), i);
    // Without the commit the rows would be discarded when the connection closes at the end of the
    // function.
    connection.commit();
}

// The bytes of a sound cache file of a few pages.
QByteArray sound_cache_bytes() {
    // The folder is deleted on return, so the file is handed back as bytes. An empty array means
    // that it could not be opened.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("sound.sqlite3"));
    fill_cache(db, 200);
    QFile file(db);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A sound cache file of a few pages, changed by `sql` as another program could change it.
QByteArray cache_bytes_after(const char* sql) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("changed.sqlite3"));
    fill_cache(db, 200);
    {
        // The block closes the raw connection before the file is read. Otherwise the change could
        // still be in the write-ahead log and be absent from the bytes returned.
        RawDb raw(db);
        // A statement that fails gives an empty array instead of an unchanged cache, so that a
        // caller can notice it.
        if (!raw.exec(sql))
            return {};
    }
    QFile file(db);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a cache of the form before orientations to `db` and opens it early.
void read_older_cache_early(const QString& db, int attempt) {
    // Each attempt needs a file that has not been upgraded yet. The connection of the attempt
    // before was closed when this function returned.
    QFile::remove(db);
    {
        RawDb raw(db);
        QVERIFY(raw.exec(OLDER_TABLE_SQL));
        // An INSERT without column names follows the table's order, so the twelve values must
        // match the twelve columns of the older form.
        QVERIFY(raw.exec("INSERT INTO image_cache VALUES ('/fotos/alt.jpg', 4096, 42, "
                         "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', NULL, NULL, "
                         "NULL, NULL, NULL, NULL, '00ff00ff00ff00ff', 1700000000)"));
    }
    std::optional<EarlyCacheRead> early =
        open_existing_cache_and_read({QStringLiteral("/fotos")}, true, CACHE_BUSY_TIMEOUT);
    // The attempt is named in the message because the outcome may depend on how two threads happen
    // to run.
    QVERIFY2(early, qPrintable(QStringLiteral("attempt %1").arg(attempt)));
    QVERIFY(early->rows);
    // Only the right size and time give a hit, so this also shows that the old row came through
    // the upgrade unchanged in both.
    QVERIFY(early->rows->take(QStringLiteral("/fotos/alt.jpg"), 4096, 42));
}

// A content key in the form of a SHA-256: 64 equal hex digits, so 'a' < 'b' < 'c' also holds for
// the whole strings.
QString content(char digit) {
    return QString(64, QLatin1Char(digit));
}

// Three marks: a–b, a–c and b–c.
QList<ContentPair> three_marks() {
    // The second pair is given as c, a and still stands for a–c. The order of the list matters,
    // because a test compares it as a whole with what is read back.
    return {*content_pair(content('a'), content('b')), *content_pair(content('c'), content('a')),
            *content_pair(content('b'), content('c'))};
}

} // namespace

class TestScanCache : public QObject {
    Q_OBJECT

private:
    // Serves as the user's home for the whole run, so tests working in the application's data
    // folder share it and must clear away what would disturb the next.
    QTemporaryDir home_;

private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip the tests of this class, so none of them runs against
        // the real home.
        QVERIFY(home_.isValid());
        test::isolate_user_folders(home_.path());
    }

    void data_folder_choice_data() {
        QTest::addColumn<QString>("standard");
        QTest::addColumn<QString>("local_app_data");
        QTest::addColumn<QString>("expected");
        // The toolkit's location is used as given, apart from the trailing slash. The two
        // fallbacks below get the program's folder name appended.
        QTest::newRow("toolkit location wins") << "/d/share/x/"
                                               << "/l"
                                               << "/d/share/x";
        QTest::newRow("LOCALAPPDATA next") << ""
                                           << "/l/AppData"
                                           << "/l/AppData/Lichtsieb";
        QTest::newRow("home last") << ""
                                   << ""
                                   << "/home/anna/Lichtsieb";
    }

    void data_folder_choice() {
        QFETCH(QString, standard);
        QFETCH(QString, local_app_data);
        QFETCH(QString, expected);
        // The three candidates are passed in, so the order of choice can be tested on a system
        // that has no LOCALAPPDATA.
        QCOMPARE(choose_app_data_dir(standard, local_app_data, QStringLiteral("/home/anna")), expected);
    }

    void cache_file_lives_in_the_created_data_folder() {
        const QString dir = get_app_data_dir();
        // Confirms that the redirection from `initTestCase` is in force before a cache is opened
        // there.
        QVERIFY2(dir.startsWith(home_.path()), qPrintable(dir));
        QVERIFY(QFileInfo(dir).isDir());
        QCOMPARE(get_cache_db_path(), dir + QStringLiteral("/image_scan_cache.sqlite3"));

        CacheConnection connection = open_cache_connection();
        QCOMPARE(connection.path(), get_cache_db_path());
        // A file created just now must not be reported as the replacement of a damaged one.
        QVERIFY(!connection.damaged_backup());
        QVERIFY(QFile::exists(connection.path()));
        RawDb raw(connection.path());
        QCOMPARE(raw.integer("SELECT count(*) FROM sqlite_master WHERE name = 'image_cache'"), 1);
        // Write-ahead logging is stored in the file; the other two settings belong to the connection.
        QCOMPARE(raw.text("PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(pragma_integer(connection.db(), "PRAGMA synchronous"), 1); // NORMAL
        // Thirty seconds in milliseconds. SQLite's default is 0, with which a lock held by another
        // instance would fail at once.
        QCOMPARE(pragma_integer(connection.db(), "PRAGMA busy_timeout"), 30000);
    }

    void data_folder_that_cannot_be_created_fails() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A plain file where a folder is needed makes the creation fail even for a user whom
        // permission bits would not stop.
        const QString blocker = dir.filePath(QStringLiteral("datei"));
        write_bytes(blocker, "kein Ordner");
        const QByteArray data_home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
        // In test mode QStandardPaths ignores XDG_DATA_HOME and uses a test folder of its own, so
        // the blocked path would not be reached.
        QStandardPaths::setTestModeEnabled(false);
        bool threw = false;
        try {
            get_app_data_dir();
        } catch (const CatalogueError& error) {
            threw = true;
            QVERIFY(!error.message().isEmpty());
        }
        // Mode and environment are put back before `threw` is checked, because a failing `QVERIFY`
        // leaves the function and later tests need the redirected folders.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_DATA_HOME", data_home);
        QVERIFY(threw);
    }

    void round_trip_data() {
        QTest::addColumn<bool>("full");
        QTest::newRow("all fields") << true;
        QTest::newRow("absent fields stay absent") << false;
    }

    void round_trip() {
        QFETCH(bool, full);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("c.sqlite3"));
        const QString path = QStringLiteral("/fotos/Urlaub/IMG_0001.JPG");
        const ImageRecord record = full ? full_record(path) : bare_record(path);
        {
            // The block closes the connection, so the lookup further down is answered from the
            // file and not from an open transaction.
            CacheConnection connection = open_cache_connection_at(db);
            // The time is in nanoseconds and has 19 digits, more than a double holds exactly.
            // Converted through one, it could no longer be told from the neighbouring value tried
            // below.
            upsert_cached_record(connection, record, 1700000000123456789LL);
            connection.commit();
        }
        CacheConnection connection = open_cache_connection_at(db);
        const std::optional<ImageRecord> hit =
            get_cached_record(connection, path, record.file_size, 1700000000123456789LL);
        QVERIFY(hit);
        compare_records(*hit, record);
        QVERIFY2(!hit->identity, "identity is never cached");

        // Size and time must both match. Here the size alone is wrong, in the next check the time
        // alone.
        QVERIFY(!get_cached_record(connection, path, record.file_size + 1, 1700000000123456789LL));
        QVERIFY2(!get_cached_record(connection, path, record.file_size, 1700000000123456788LL),
                 "one nanosecond of difference is a change");
        QVERIFY2(!get_cached_record(connection, QStringLiteral("/fotos/urlaub/IMG_0001.JPG"),
                                    record.file_size, 1700000000123456789LL),
                 "paths compare with letter case");
        QVERIFY2(get_cached_record(connection, QStringLiteral("/fotos/./Urlaub//IMG_0001.JPG"),
                                   record.file_size, 1700000000123456789LL),
                 "the lookup normalises the path");
    }

    void null_columns_become_absent() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("c.sqlite3"));
        { CacheConnection created = open_cache_connection_at(db); }
        {
            RawDb raw(db);
            // Thirteen values in table order. The orientations come last, after `updated_at`,
            // because a column added to an older table goes to the end and a new table keeps the
            // same order.
            QVERIFY(raw.exec("INSERT INTO image_cache VALUES ('/a.png', 5, 7, "
                             "'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855', NULL, NULL, "
                             "'2020:01:01 00:00:00', NULL, 1.5, NULL, NULL, 0, NULL)"));
        }
        CacheConnection connection = open_cache_connection_at(db);
        const std::optional<ImageRecord> hit = get_cached_record(connection, QStringLiteral("/a.png"), 5, 7);
        QVERIFY(hit);
        QVERIFY(!hit->width && !hit->height && !hit->dhash && !hit->camera_model && !hit->gps_lon);
        QCOMPARE(hit->exif_datetime, std::optional<QString>(QStringLiteral("2020:01:01 00:00:00")));
        QCOMPARE(hit->gps_lat, std::optional<double>(1.5));
        // With width and height absent the pixel count is 0, so callers can compare resolutions
        // without asking first whether the size is known.
        QCOMPARE(hit->resolution(), 0);
    }

    // Rows that the analysis cannot have written: a 50 MB camera model took the window 90 s and
    // 1.8 GB to show, a width of -5 was shown, a latitude of 1e308 printed as 309 digits. Such a
    // row is no hit, by lookup and by bulk read alike, so its file is analysed again; values at the
    // very bounds are still taken.
    void rows_outside_the_bounds_are_no_hits_data() {
        // Holds the part of an UPDATE that follows SET. The first row assigns a column to itself,
        // which shows that the UPDATE as such does not cost the hit.
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<bool>("hit");
        QTest::newRow("sound row") << QByteArray("width = width") << true;
        // SQLite's `printf` repeats the character as often as the precision says, here 256 times.
        // That length is accepted and 257 is not.
        QTest::newRow("camera model at the bound") << QByteArray("camera_model = printf('%.256c', 'x')") << true;
        QTest::newRow("camera model one byte over")
            << QByteArray("camera_model = printf('%.257c', 'x')") << false;
        QTest::newRow("camera model of 50 MB")
            << QByteArray("camera_model = printf('%.52428800c', 'K')") << false;
        // 129 umlauts are only 129 characters, but at two bytes each they make 258 bytes and
        // exceed the bound of 256.
        QTest::newRow("umlauts counted as their bytes")
            << QByteArray("camera_model = replace(printf('%.129c', 'x'), 'x', 'ü')") << false;
        QTest::newRow("empty camera model") << QByteArray("camera_model = ''") << false;
        // C3 opens a two-byte sequence that never ends. The CAST only relabels the bytes as text
        // and does not check them.
        QTest::newRow("camera model that is no UTF-8") << QByteArray("camera_model = CAST(X'4B61C3' AS TEXT)")
                                                       << false;
        // SQLite leaves a BLOB as it is in a TEXT column, so the stored type has to be checked as
        // well as the declared one.
        QTest::newRow("camera model as bytes") << QByteArray("camera_model = X'4B616D657261'") << false;
        QTest::newRow("date of 300 bytes") << QByteArray("exif_datetime = printf('%.300c', '1')") << false;
        QTest::newRow("width -5") << QByteArray("width = -5") << false;
        QTest::newRow("height 0") << QByteArray("height = 0") << false;
        // 4294967301 is 2^32 + 5. Cut down to 32 bits it would pass as a plausible width of 5.
        QTest::newRow("width past 32 bits") << QByteArray("width = 4294967301") << false;
        // The bound applies to the product: 20000 × 20000 gives 400,000,000 pixels and is refused,
        // while 178956970 × 1 in the next row is accepted, although that width alone is far
        // larger.
        QTest::newRow("more pixels than any decode gives") << QByteArray("width = 20000, height = 20000")
                                                           << false;
        QTest::newRow("pixels at the limit") << QByteArray("width = 178956970, height = 1") << true;
        // Width and height count only together; one without the other makes the row no hit.
        // Position is treated differently, as a latitude alone is accepted further down.
        QTest::newRow("width without height") << QByteArray("height = NULL") << false;
        QTest::newRow("width as text") << QByteArray("width = 'breit'") << false;
        // An INTEGER column converts a real only when nothing is lost, so 4000.5 stays a real in
        // the table.
        QTest::newRow("width as a real") << QByteArray("width = 4000.5") << false;
        QTest::newRow("latitude 1e308") << QByteArray("gps_lat = 1e308") << false;
        QTest::newRow("latitude past the pole") << QByteArray("gps_lat = 90.000001") << false;
        QTest::newRow("latitude at the pole") << QByteArray("gps_lat = -90") << true;
        QTest::newRow("longitude past the date line") << QByteArray("gps_lon = -180.5") << false;
        QTest::newRow("longitude at the date line") << QByteArray("gps_lon = 180") << true;
        // The literal is too large for a double, and SQLite stores infinity.
        QTest::newRow("infinite longitude") << QByteArray("gps_lon = 9e999") << false;
        QTest::newRow("latitude as text") << QByteArray("gps_lat = 'Nord'") << false;
        QTest::newRow("latitude alone") << QByteArray("gps_lon = NULL") << true;
        // `substr` from position 2 drops the first of 64 digits. The length must be exact, as the
        // row with 65 digits shows from the other side.
        QTest::newRow("SHA-256 of 63 digits") << QByteArray("sha256 = substr(sha256, 2)") << false;
        QTest::newRow("SHA-256 of 65 digits") << QByteArray("sha256 = sha256 || 'a'") << false;
        QTest::newRow("SHA-256 in capitals") << QByteArray("sha256 = upper(sha256)") << false;
        QTest::newRow("SHA-256 with a letter past f") << QByteArray("sha256 = 'g' || substr(sha256, 2)") << false;
        QTest::newRow("SHA-256 as bytes") << QByteArray("sha256 = CAST(sha256 AS BLOB)") << false;
        QTest::newRow("dHash of 15 digits") << QByteArray("dhash = substr(dhash, 2)") << false;
        QTest::newRow("dHash in capitals") << QByteArray("dhash = 'ABCDEF0123456789'") << false;
        // Still 16 characters long, but common number parsers skip leading space, so the digits
        // have to be checked one by one.
        QTest::newRow("dHash with a space") << QByteArray("dhash = ' 123456789abcdef'") << false;
        QTest::newRow("no dHash") << QByteArray("dhash = NULL") << true;
        // 112 digits are seven hashes of 16. The rows after it vary length, letter case and stored
        // type one at a time.
        QTest::newRow("orientations in their form")
            << QByteArray("orientation_dhashes = printf('%.112c', 'a')") << true;
        QTest::newRow("orientations of 111 digits")
            << QByteArray("orientation_dhashes = printf('%.111c', 'a')") << false;
        QTest::newRow("orientations in capitals")
            << QByteArray("orientation_dhashes = printf('%.112c', 'A')") << false;
        QTest::newRow("orientations as bytes")
            << QByteArray("orientation_dhashes = CAST(printf('%.112c', 'a') AS BLOB)") << false;
        // Orientations are only valid beside a dHash. Each column alone would pass here, and it is
        // the combination that is refused.
        QTest::newRow("orientations without a dHash")
            << QByteArray("dhash = NULL, orientation_dhashes = printf('%.112c', 'a')") << false;
    }

    void rows_outside_the_bounds_are_no_hits() {
        QFETCH(QByteArray, change);
        QFETCH(bool, hit);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("c.sqlite3"));
        const QString path = QStringLiteral("/fotos/Urlaub/IMG_0001.JPG");
        const QString neighbour = QStringLiteral("/fotos/Urlaub/IMG_0002.JPG");
        {
            CacheConnection connection = open_cache_connection_at(db);
            upsert_cached_record(connection, full_record(path), 42);
            // The neighbour is left alone by the UPDATE below and must stay readable, which shows
            // that one bad row does not spoil a bulk read.
            upsert_cached_record(connection, full_record(neighbour), 42);
            connection.commit();
        }
        {
            RawDb raw(db);
            // Changed through a raw connection, because the cache's own functions may not write
            // such values. The WHERE limits it to the one row.
            QVERIFY(raw.exec(QByteArray("UPDATE image_cache SET " + change + " WHERE path = '" +
                                        path.toUtf8() + "'")
                                 .constData()));
        }
        CacheConnection connection = open_cache_connection_at(db);
        const std::optional<ImageRecord> looked_up = get_cached_record(connection, path, 4096, 42);
        QCOMPARE(bool(looked_up), hit);
        // The expected count decides how the rows are read: 1 leads to a search by key, 100 to one
        // pass over the table. Both must judge a row like the single lookup does.
        for (const qsizetype expected_rows : {qsizetype(1), qsizetype(100)}) {
            CachedRows rows = read_cached_rows_below(connection, {QStringLiteral("/fotos")}, expected_rows);
            // True even when the row itself is refused: it says that the folder was read, so a
            // missing row means the file has to be analysed.
            QVERIFY(rows.covers(path));
            const std::optional<ImageRecord> taken = rows.take(path, 4096, 42);
            QCOMPARE(bool(taken), hit);
            if (taken)
                compare_records(*taken, *looked_up);
            // The damage of one row costs that row only.
            QVERIFY(rows.take(neighbour, 4096, 42));
        }
        QVERIFY(get_cached_record(connection, neighbour, 4096, 42));
    }

    void orientations_round_trip() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("c.sqlite3"));
        ImageRecord record = full_record(QStringLiteral("/fotos/a.jpg"));
        record.orientation_dhashes = some_orientations();
        // A record with orientations but no dHash, a combination that the reading side refuses.
        // The end of the test checks that the writing side leaves the orientations out, and the
        // row stays a hit.
        ImageRecord without_dhash = bare_record(QStringLiteral("/fotos/b.png"));
        without_dhash.orientation_dhashes = some_orientations();
        {
            CacheConnection connection = open_cache_connection_at(db);
            upsert_cached_record(connection, record, 5);
            upsert_cached_record(connection, without_dhash, 5);
            connection.commit();
        }
        CacheConnection connection = open_cache_connection_at(db);
        const std::optional<ImageRecord> hit = get_cached_record(connection, record.path, 4096, 5);
        QVERIFY(hit);
        compare_records(*hit, record);
        // The bulk read decodes the orientations as well, so it is compared with the same record
        // as the single lookup.
        CachedRows rows = read_cached_rows_below(connection, {QStringLiteral("/fotos")}, 100);
        const std::optional<ImageRecord> taken = rows.take(record.path, 4096, 5);
        QVERIFY(taken);
        compare_records(*taken, record);
        // Orientations belong to a dHash: without one none are written.
        const std::optional<ImageRecord> bare = get_cached_record(connection, without_dhash.path, 12, 5);
        QVERIFY(bare);
        QVERIFY(!bare->orientation_dhashes);
    }

    // A cache of the form before orientations: opened, it gains the column in place; its rows
    // stay and still answer, without orientations, and take them when written anew.
    void cache_of_the_older_form_is_upgraded_in_place() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("image_scan_cache.sqlite3"));
        {
            RawDb raw(db);
            QVERIFY(raw.exec("PRAGMA journal_mode=WAL"));
            QVERIFY(raw.exec(OLDER_TABLE_SQL));
            QVERIFY(raw.exec("INSERT INTO image_cache VALUES ('/fotos/alt.jpg', 4096, 42, "
                             "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 4000, 3000, "
                             "'2023:07:14 18:03:59', 'Kamera', NULL, NULL, '00ff00ff00ff00ff', 1700000000)"));
            // This row is not written again below, so what it holds at the end is what the upgrade
            // left.
            QVERIFY(raw.exec("INSERT INTO image_cache VALUES ('/fotos/zweit.jpg', 4096, 42, "
                             "'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', NULL, NULL, "
                             "NULL, NULL, NULL, NULL, NULL, 1700000000)"));
        }
        // The expected record starts from the full one and is then adjusted to the values of the
        // first INSERT above, including the missing position.
        ImageRecord old = full_record(QStringLiteral("/fotos/alt.jpg"));
        old.sha256 = QString(64, u'a');
        old.camera_model = QStringLiteral("Kamera");
        old.gps_lat.reset();
        old.gps_lon.reset();
        {
            CacheConnection connection = open_cache_connection_at(db);
            QVERIFY2(!connection.damaged_backup(), "an older cache is no damage");
            const std::optional<ImageRecord> hit = get_cached_record(connection, old.path, 4096, 42);
            QVERIFY(hit);
            compare_records(*hit, old);
            CachedRows rows = read_cached_rows_below(connection, {QStringLiteral("/fotos")}, 100);
            QCOMPARE(rows.size(), 2);
            ImageRecord renewed = old;
            renewed.orientation_dhashes = some_orientations();
            // The time moves from 42 to 43, so the lookup with 43 can only be answered by the new
            // version of the row.
            upsert_cached_record(connection, renewed, 43);
            connection.commit();
            compare_records(*get_cached_record(connection, old.path, 4096, 43), renewed);
        }
        RawDb raw(db);
        QCOMPARE(raw.integer("SELECT count(*) FROM image_cache"), 2);
        QCOMPARE(raw.integer("SELECT count(*) FROM pragma_table_info('image_cache') "
                             "WHERE name = 'orientation_dhashes'"),
                 1);
        // The upsert of the other row and the upgrade left this one's stored time alone; a table
        // rebuilt through the normal write path would carry the current time.
        QCOMPARE(raw.integer("SELECT updated_at FROM image_cache WHERE path = '/fotos/zweit.jpg'"), 1700000000);
        // Opened again, nothing more changes.
        { CacheConnection again = open_cache_connection_at(db); }
        // Twelve older columns and the one for orientations. The second opening must notice the
        // column, since SQLite refuses to add the same one twice.
        QCOMPARE(raw.integer("SELECT count(*) FROM pragma_table_info('image_cache')"), 13);
    }

    // Opened early (before the files are counted), an older cache is upgraded as well and its
    // rows read. The upgrade writes; the check of the pages beside it must not meet it, however
    // the two threads happen to run, so the opening is tried on many fresh older files.
    void cache_of_the_older_form_is_read_early() {
        // Creates the folder, without which SQLite could not create the older file in it.
        const QString data_dir = get_app_data_dir();
        const QString db = get_cache_db_path();
        // A failed check inside the helper only ends the helper, so the loop asks for the state of
        // the test and stops at the first failing attempt.
        for (int attempt = 0; attempt < 50 && !QTest::currentTestFailed(); ++attempt)
            read_older_cache_early(db, attempt);
        // The folder is shared through `home_`, so the file is removed rather than left for a test
        // that expects a fresh cache.
        QFile::remove(db);
    }

    void upsert_overwrites_the_row_of_the_path() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("c.sqlite3"));
        const QString path = QStringLiteral("/f/a.jpg");
        CacheConnection connection = open_cache_connection_at(db);
        upsert_cached_record(connection, full_record(path), 100);
        connection.commit();
        RawDb raw(db);
        // Sets the stored time far back, so the check for more than 1600000000 seconds below holds
        // only if the upsert writes the current time again.
        QVERIFY(raw.exec("UPDATE image_cache SET updated_at = 5"));

        // Going from a full to a bare record shows that absent fields overwrite the earlier
        // values. An update that only set the fields present would leave the old camera model
        // behind.
        ImageRecord changed = bare_record(path);
        changed.file_size = 999;
        upsert_cached_record(connection, changed, 200);
        connection.commit();
        QCOMPARE(raw.integer("SELECT count(*) FROM image_cache"), 1);
        QVERIFY(raw.integer("SELECT updated_at FROM image_cache") > 1600000000);
        // The row is replaced, not added to, so the former size and time must no longer give a
        // hit.
        QVERIFY(!get_cached_record(connection, path, full_record(path).file_size, 100));
        const std::optional<ImageRecord> hit = get_cached_record(connection, path, 999, 200);
        QVERIFY(hit);
        compare_records(*hit, changed);
    }

    void uncommitted_writes_are_discarded_on_close() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("c.sqlite3"));
        {
            CacheConnection connection = open_cache_connection_at(db);
            upsert_cached_record(connection, full_record(QStringLiteral("/kept.jpg")), 1);
            connection.commit();
            // Begins a new transaction after the commit, which nobody commits before the block
            // ends.
            upsert_cached_record(connection, full_record(QStringLiteral("/lost.jpg")), 1);
            QVERIFY2(get_cached_record(connection, QStringLiteral("/lost.jpg"), 4096, 1),
                     "the own connection sees its open transaction");
        }
        // A fresh connection sees only what was committed, so it is the one that decides what
        // reached the file.
        RawDb raw(db);
        QCOMPARE(raw.integer("SELECT count(*) FROM image_cache WHERE path = '/kept.jpg'"), 1);
        QCOMPARE(raw.integer("SELECT count(*) FROM image_cache WHERE path = '/lost.jpg'"), 0);
    }

    void damaged_file_is_moved_aside_data() {
        QTest::addColumn<QByteArray>("content");
        // Says whether a write-ahead log and its index lie beside the file. They must then move
        // with it, and no such files may appear beside the backup otherwise.
        QTest::addColumn<bool>("companions");
        QByteArray noise;
        // Looks random but is the same in each run: the first two values are 13 and 7932 % 251 =
        // 151.
        for (int i = 0; i < 8192; ++i)
            noise.append(char((i * 7919 + 13) % 251));
        QTest::newRow("random bytes") << noise << false;
        QTest::newRow("text with companions")
            << QByteArray("Dies ist keine Datenbank.\n").repeated(40) << true;
        // The format's identifying string is 16 bytes long with its closing zero, which is
        // appended separately because the constructor stops before it. With 4080 more bytes the
        // file is 4096 long, so it starts like a database and fails only on the header fields.
        QByteArray header_only("SQLite format 3");
        header_only.append('\0');
        header_only.append(QByteArray(4080, '\x7f'));
        QTest::newRow("bad database header") << header_only << false;
        // A real cache with rows, then damaged as a crash or a failing disk would.
        const QByteArray sound = sound_cache_bytes();
        QByteArray zeroed = sound;
        // The first 100 bytes are SQLite's file header; the pages after it remain intact.
        zeroed.replace(0, 100, QByteArray(100, '\0'));
        QTest::newRow("zeroed header") << zeroed << false;
        // Cut short by a crash, which leaves the write-ahead log and its index beside it.
        QTest::newRow("truncated to half") << sound.left(sound.size() / 2) << true;
        // 60 bytes do not even hold the complete 100-byte header.
        QTest::newRow("truncated inside the header") << sound.left(60) << true;
        // Sound pages, but a table whose columns the lookups and writes do not find: every file
        // of every scan would be skipped. Opening such a file makes its log, which goes with it.
        const auto changed = [](const char* name, const char* sql) {
            const QByteArray bytes = cache_bytes_after(sql);
            // A failure returns from the lambda only, so a row is added just when the statement
            // could be run.
            QVERIFY2(!bytes.isEmpty(), sql);
            QTest::newRow(name) << bytes << true;
        };
        changed("a column missing", "ALTER TABLE image_cache DROP COLUMN height");
        changed("a column renamed", "ALTER TABLE image_cache RENAME COLUMN dhash TO hash");
        // `CREATE TABLE … AS` carries over column names and values but not the primary key. The
        // columns all look right, yet nothing keeps a path unique any more.
        changed("the key missing", "CREATE TABLE copy AS SELECT * FROM image_cache; DROP TABLE image_cache; "
                                   "CREATE TABLE image_cache AS SELECT * FROM copy; DROP TABLE copy");
        // Here the column names and the key are both present and only the row ids are missing, so
        // checking names and key is not enough.
        changed("no row ids", "CREATE TABLE copy AS SELECT * FROM image_cache; DROP TABLE image_cache; "
                              "CREATE TABLE image_cache (path TEXT PRIMARY KEY, file_size, mtime_ns, sha256, "
                              "width, height, exif_datetime, camera_model, gps_lat, gps_lon, dhash, "
                              "updated_at, orientation_dhashes) WITHOUT ROWID; INSERT INTO image_cache SELECT * FROM copy; "
                              "DROP TABLE copy");
        // The name exists in the schema, but a view cannot take the cache's writes.
        changed("a view of that name", "DROP TABLE image_cache; CREATE VIEW image_cache AS SELECT 1 AS path");
    }

    void damaged_file_is_moved_aside() {
        QFETCH(QByteArray, content);
        QFETCH(bool, companions);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("image_scan_cache.sqlite3"));
        write_bytes(db, content);
        // These companions hold plain words and are no valid log or index. They only have to be
        // recognised by their names and moved.
        if (companions) {
            write_bytes(db + QStringLiteral("-wal"), "wal");
            write_bytes(db + QStringLiteral("-shm"), "shm");
        }

        CacheConnection connection = open_cache_connection_at(db);
        QVERIFY(connection.damaged_backup());
        const QString backup = *connection.damaged_backup();
        QVERIFY2(backup.startsWith(db + QStringLiteral(".damaged-")), qPrintable(backup));
        QFile moved(backup);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        // The backup must match byte for byte, so the opening may not repair or rewrite the file
        // before setting it aside.
        QCOMPARE(moved.readAll(), content);
        // Log and index go along with the file. Left under the old name, SQLite would find them
        // beside the new database.
        QCOMPARE(QFile::exists(backup + QStringLiteral("-wal")), companions);
        QCOMPARE(QFile::exists(backup + QStringLiteral("-shm")), companions);

        // The replacement under the old name must work at once, without a second opening.
        upsert_cached_record(connection, full_record(QStringLiteral("/x.jpg")), 3);
        connection.commit();
        QVERIFY(get_cached_record(connection, QStringLiteral("/x.jpg"), 4096, 3));

        // A second damaged file in the same second gets a name of its own.
        connection.close();
        // Written only after the connection is closed, as the bytes would otherwise change beneath
        // an open database.
        write_bytes(db, content);
        CacheConnection again = open_cache_connection_at(db);
        QVERIFY(again.damaged_backup());
        QVERIFY(*again.damaged_backup() != backup);
        QVERIFY(QFile::exists(backup));
    }

    // Statements that the file itself carries do not run in the program's connection: a file
    // that refuses or undoes every write would otherwise make every scan skip every file.
    void statements_stored_in_the_file_do_not_run_data() {
        QTest::addColumn<QByteArray>("sql");
        // RAISE(ABORT) undoes the statement and reports an error, so with the trigger active the
        // first upsert below would fail.
        QTest::newRow("refusing inserts") << QByteArray(
            "CREATE TRIGGER refuse BEFORE INSERT ON image_cache BEGIN SELECT RAISE(ABORT, 'nein'); END");
        QTest::newRow("refusing updates") << QByteArray(
            "CREATE TRIGGER refuse BEFORE UPDATE ON image_cache BEGIN SELECT RAISE(FAIL, 'nein'); END");
        // This one reports no error: the insert succeeds, and then the trigger empties the table.
        // Only reading the rows back reveals it.
        QTest::newRow("undoing inserts") << QByteArray(
            "CREATE TRIGGER undo AFTER INSERT ON image_cache BEGIN DELETE FROM image_cache; END");
    }

    void statements_stored_in_the_file_do_not_run() {
        QFETCH(QByteArray, sql);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("image_scan_cache.sqlite3"));
        write_bytes(db, cache_bytes_after(sql.constData()));
        CacheConnection connection = open_cache_connection_at(db);
        // A trigger is no damage; the file is kept and its statements are merely not run.
        QVERIFY(!connection.damaged_backup());
        upsert_cached_record(connection, full_record(QStringLiteral("/neu.jpg")), 5);
        // bild3.jpg is already in the filled cache, so this upsert takes the path of an update,
        // while /neu.jpg above takes that of an insert.
        upsert_cached_record(connection, full_record(QStringLiteral("/fotos/bild3.jpg")), 5);
        connection.commit();
        QVERIFY(get_cached_record(connection, QStringLiteral("/neu.jpg"), 4096, 5));
        QVERIFY(get_cached_record(connection, QStringLiteral("/fotos/bild3.jpg"), 4096, 5));
        // A row that was not touched. It would be gone if the deleting trigger had run.
        QVERIFY(get_cached_record(connection, QStringLiteral("/fotos/bild4.jpg"), 4096, 4));
    }

    // Header and schema intact, a page of the table damaged: the lookups alone would find it,
    // and fail for every file.
    void damaged_pages_are_found_when_opening() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("image_scan_cache.sqlite3"));
        // 2000 rows make the file larger than 16 pages, so the page overwritten below lies well
        // inside the table.
        fill_cache(db, 2000);
        QVERIFY(QFileInfo(db).size() > 16 * 4096);
        {
            QFile file(db);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Offset 8 × 4096 = 32768 is the start of page 9, since page 1 begins at 0.
            QVERIFY(file.seek(8 * 4096)); // a page of the table, far from the schema on page 1
            QCOMPARE(file.write(QByteArray(4096, '\xA5')), 4096);
        }
        CacheConnection connection = open_cache_connection_at(db);
        QVERIFY(connection.damaged_backup());
        QVERIFY(QFile::exists(*connection.damaged_backup()));
        // The image rows are not carried over into the new cache, so even an undamaged one is a
        // miss and its file is analysed again.
        QVERIFY(!get_cached_record(connection, QStringLiteral("/fotos/bild7.jpg"), 4096, 7));
        upsert_cached_record(connection, full_record(QStringLiteral("/fotos/bild7.jpg")), 7);
        connection.commit();
        QVERIFY(get_cached_record(connection, QStringLiteral("/fotos/bild7.jpg"), 4096, 7));

        connection.close();
        // The replacement written above passes the same check of its pages, so the opening does
        // not set aside a good file.
        CacheConnection sound = open_cache_connection_at(db);
        QVERIFY2(!sound.damaged_backup(), "a sound file is kept");
    }

    void locked_database_fails_to_open_and_is_kept() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("c.sqlite3"));
        RawDb other(db);
        QVERIFY(other.exec("CREATE TABLE t (x)"));
        // This file does not use write-ahead logging, and there an exclusive transaction shuts out
        // readers too. The cache cannot even look at the content.
        QVERIFY(other.exec("BEGIN EXCLUSIVE"));
        QVERIFY(other.exec("INSERT INTO t VALUES (1)"));
        bool threw = false;
        try {
            // 50 ms replace the usual 30 s, so the test does not wait long for a lock that it
            // holds itself.
            open_cache_connection_at(db, 50ms);
        } catch (const CatalogueError& error) {
            threw = true;
            // The message has to name the lock, so that the user can tell this case from a damaged
            // file.
            QVERIFY2(error.message().contains(QStringLiteral("locked")), qPrintable(error.message()));
        }
        QVERIFY(threw);
        QVERIFY2(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}).isEmpty(),
                 "a locked file is not damaged");
        QVERIFY(other.exec("COMMIT"));
        // After the lock is gone the same file opens. It has a foreign table and no image table,
        // which is not taken for damage either.
        CacheConnection connection = open_cache_connection_at(db, 50ms);
        QVERIFY(!connection.damaged_backup());
    }

    void write_lock_of_another_instance_fails_writes_not_reads() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("c.sqlite3"));
        CacheConnection connection = open_cache_connection_at(db, 50ms);
        upsert_cached_record(connection, full_record(QStringLiteral("/a.jpg")), 1);
        connection.commit();

        RawDb other(db);
        // Takes the write lock only. With write-ahead logging readers go on beside a writer, so
        // the lookup that follows succeeds.
        QVERIFY(other.exec("BEGIN IMMEDIATE"));
        QVERIFY(get_cached_record(connection, QStringLiteral("/a.jpg"), 4096, 1));
        QVERIFY_THROWS_EXCEPTION(CatalogueError,
                                 upsert_cached_record(connection, full_record(QStringLiteral("/b.jpg")), 1));
        QVERIFY(other.exec("ROLLBACK"));
        // The same upsert that failed now works, so a refused write must not leave the connection
        // in a broken transaction.
        upsert_cached_record(connection, full_record(QStringLiteral("/b.jpg")), 1);
        connection.commit();
        QVERIFY(get_cached_record(connection, QStringLiteral("/b.jpg"), 4096, 1));
    }

    // The rows of the folders' subtrees, whichever way they are read; names that merely begin
    // like a folder ("Urlaub2", "Urlaub-alt") belong to other folders.
    void rows_read_in_bulk_data() {
        // The number of files expected is what the reading function uses to choose its way; the
        // test gives both ways the same table and wants the same rows.
        QTest::addColumn<qsizetype>("expected_rows");
        QTest::newRow("search by key (few files of a large table)") << qsizetype(1);
        QTest::newRow("one pass over the table") << qsizetype(100);
    }

    void rows_read_in_bulk() {
        QFETCH(qsizetype, expected_rows);
        QTemporaryDir dir;
        CacheConnection connection = open_cache_connection_at(dir.filePath(QStringLiteral("c.sqlite3")));
        const QStringList below{QStringLiteral("/fotos/Urlaub/a.jpg"),
                                QStringLiteral("/fotos/Urlaub/tief/b.png"),
                                QStringLiteral("/fotos/Feier/c.jpg")};
        // In byte order '-' comes before '/' and '2' after it, so these names lie on both sides of
        // the subtree's keys. The others differ in letter case, only begin like a folder, or are
        // the folder's own path, which does not lie below it.
        const QStringList outside{QStringLiteral("/fotos/Urlaub2/d.jpg"),
                                  QStringLiteral("/fotos/Urlaub-alt/e.jpg"),
                                  QStringLiteral("/fotos/urlaub/f.jpg"),
                                  QStringLiteral("/fotos/Feierabend.jpg"), QStringLiteral("/fotos/Urlaub")};
        for (const QString& path : below + outside)
            upsert_cached_record(connection, full_record(path), 42);
        connection.commit();

        CachedRows rows = read_cached_rows_below(
            connection, {QStringLiteral("/fotos/Urlaub"), QStringLiteral("/fotos/Feier")}, expected_rows);
        QCOMPARE(rows.size(), below.size());
        for (const QString& path : below) {
            QVERIFY2(rows.covers(path), qPrintable(path));
            // A miss must leave the row in place, because the next call still takes it with the
            // right time.
            QVERIFY2(!rows.take(path, 4096, 43), "another modification time is no hit");
            const std::optional<ImageRecord> hit = rows.take(path, 4096, 42);
            QVERIFY2(hit, qPrintable(path));
            compare_records(*hit, full_record(path));
            QVERIFY2(!rows.take(path, 4096, 42), "a row is handed over once");
        }
        // For these paths the rows read say nothing, so a caller must not conclude that the cache
        // lacks them.
        for (const QString& path : outside)
            QVERIFY2(!rows.covers(path), qPrintable(path));
    }

    void rows_read_in_bulk_below_the_root_and_nested_folders() {
        QTemporaryDir dir;
        CacheConnection connection = open_cache_connection_at(dir.filePath(QStringLiteral("c.sqlite3")));
        upsert_cached_record(connection, bare_record(QStringLiteral("/a/b/c.gif")), 1);
        upsert_cached_record(connection, bare_record(QStringLiteral("/d.gif")), 1);
        connection.commit();
        // The root already ends in a separator, so its children must not be searched under "//".
        CachedRows everything = read_cached_rows_below(connection, {QStringLiteral("/")}, 2);
        QCOMPARE(everything.size(), 2);
        // Absent fields stay absent, as a lookup of the row would give them.
        const std::optional<ImageRecord> bare = everything.take(QStringLiteral("/d.gif"), 12, 1);
        QVERIFY(bare);
        compare_records(*bare, bare_record(QStringLiteral("/d.gif")));
        // A folder inside another one is read once, with it.
        CachedRows nested = read_cached_rows_below(
            connection, {QStringLiteral("/a/b"), QStringLiteral("/a"), QStringLiteral("/a/b")}, 2);
        QCOMPARE(nested.size(), 1);
        QVERIFY(nested.take(QStringLiteral("/a/b/c.gif"), 12, 1));
    }

    // Before the files are counted the rows are read only where the way to read them does not
    // depend on the count: several folders, or one folder below which the whole table lies.
    void rows_read_before_counting_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("folders");
        // False means that the function declines without a result, which differs from reading and
        // finding no rows as with the empty table.
        QTest::addColumn<bool>("read");
        QTest::addColumn<QStringList>("below");
        const QStringList urlaub{QStringLiteral("/fotos/Urlaub/a.jpg"),
                                 QStringLiteral("/fotos/Urlaub/tief/b.png")};
        const QStringList feier{QStringLiteral("/fotos/Feier/c.jpg")};
        QTest::newRow("empty table") << QStringList{} << QStringList{QStringLiteral("/fotos/Urlaub")} << true
                                     << QStringList{};
        QTest::newRow("the whole table below the folder")
            << urlaub << QStringList{QStringLiteral("/fotos/Urlaub")} << true << urlaub;
        QTest::newRow("below the root")
            << urlaub + feier << QStringList{QStringLiteral("/")} << true << urlaub + feier;
        QTest::newRow("rows of another folder after it")
            << urlaub + QStringList{QStringLiteral("/fotos/Urlaub2/d.jpg")}
            << QStringList{QStringLiteral("/fotos/Urlaub")} << false << QStringList{};
        // Feier sorts before Urlaub, while Urlaub2 in the row above sorts after it. Both ends of
        // the table must be examined to know that the whole of it lies below the folder.
        QTest::newRow("rows of another folder before it")
            << urlaub + feier << QStringList{QStringLiteral("/fotos/Urlaub")} << false << QStringList{};
        // The row's path equals the folder and so is not below it, which is enough for the table
        // not to lie wholly inside.
        QTest::newRow("the folder itself as a file name")
            << urlaub + QStringList{QStringLiteral("/fotos/Urlaub")}
            << QStringList{QStringLiteral("/fotos/Urlaub")} << false << QStringList{};
        // With several folders a row elsewhere, such as Feierabend.jpg, does not prevent the
        // reading; it is only missing from the result.
        QTest::newRow("several folders")
            << urlaub + feier + QStringList{QStringLiteral("/fotos/Feierabend.jpg")}
            << QStringList{QStringLiteral("/fotos/Urlaub"), QStringLiteral("/fotos/Feier")} << true
            << urlaub + feier;
    }

    void rows_read_before_counting() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, folders);
        QFETCH(bool, read);
        QFETCH(QStringList, below);
        QTemporaryDir dir;
        CacheConnection connection = open_cache_connection_at(dir.filePath(QStringLiteral("c.sqlite3")));
        for (const QString& path : stored)
            upsert_cached_record(connection, full_record(path), 42);
        connection.commit();

        std::optional<CachedRows> rows = read_cached_rows_below_uncounted(connection, folders);
        QCOMPARE(bool(rows), read);
        // Where the reading was rightly declined there are no rows left to compare.
        if (!rows)
            return;
        QCOMPARE(rows->size(), below.size());
        for (const QString& path : below) {
            const std::optional<ImageRecord> hit = rows->take(path, 4096, 42);
            QVERIFY2(hit, qPrintable(path));
            compare_records(*hit, full_record(path));
        }
    }

    // Opened while the files are still listed, the cache is taken only when it exists and is
    // sound; everything else is left as it was, for the run to meet and report.
    void early_opening_takes_only_a_sound_cache_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no cache file at all
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("taken");
        QTest::newRow("no data folder yet") << QByteArray() << false << false;
        QTest::newRow("no cache file yet") << QByteArray() << true << false;
        QTest::newRow("not a database")
            << QByteArray("Dies ist keine Datenbank.\n").repeated(40) << true << false;
        const QByteArray sound = sound_cache_bytes();
        QByteArray damaged_page = sound;
        damaged_page.replace(8 * 4096, 4096, QByteArray(4096, '\xA5'));
        QTest::newRow("a damaged page") << damaged_page << true << false;
        QTest::newRow("sound") << sound << true << true;
    }

    void early_opening_takes_only_a_sound_cache() {
        QFETCH(QByteArray, content);
        QFETCH(bool, folder);
        QFETCH(bool, taken);
        QTemporaryDir home;
        // Each row gets a home of its own, so the data folder starts out absent.
        qputenv("HOME", QFile::encodeName(home.path()));
        // Asked from the toolkit directly, because `get_app_data_dir` would create the folder
        // whose absence is part of the test.
        const QString data_dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        const QString db = data_dir + QStringLiteral("/image_scan_cache.sqlite3");
        if (folder)
            QVERIFY(QDir().mkpath(data_dir));
        if (!content.isEmpty())
            write_bytes(db, content);

        std::optional<EarlyCacheRead> early =
            open_existing_cache_and_read({QStringLiteral("/fotos")}, true, CACHE_BUSY_TIMEOUT);
        QCOMPARE(bool(early), taken);
        if (early) {
            QCOMPARE(early->connection.path(), db);
            QVERIFY(early->rows);
            // The sound file was filled with 200 rows below /fotos, so the whole table is
            // expected.
            QCOMPARE(early->rows->size(), 200);
            QVERIFY(early->rows->take(QStringLiteral("/fotos/bild7.jpg"), 4096, 7));
            // Closes the connection before the file is compared, so that no open log stands beside
            // it.
            early.reset();
        }
        // Looking for a cache early must not create the folder or, in the next check, an empty
        // database.
        QCOMPARE(QFileInfo::exists(data_dir), folder);
        QCOMPARE(QFileInfo::exists(db), !content.isEmpty());
        if (!content.isEmpty()) {
            QFile file(db);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == content, "the file is left as it was");
        }
        // Even a damaged file is not set aside here, since moving it is left to the regular
        // opening.
        if (folder)
            QCOMPARE(QDir(data_dir).entryList({QStringLiteral("*.damaged-*")}), QStringList());
        // Points the home back to the shared folder for the tests that follow.
        qputenv("HOME", QFile::encodeName(home_.path()));
    }

    // The "Kein Duplikat" marks: stored, read after the connection is closed and opened again,
    // forgotten; storing a pair twice keeps one row.
    void marks_survive_reopening_and_can_be_forgotten() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("image_scan_cache.sqlite3"));
        {
            CacheConnection connection = open_cache_connection_at(db);
            QVERIFY(read_dismissed_pairs(connection).isEmpty());
            store_dismissed_pairs(connection, three_marks());
            store_dismissed_pairs(connection, {three_marks().first()});
            // A scan's writes beside them are its own.
            upsert_cached_record(connection, full_record(QStringLiteral("/fotos/a.jpg")), 1);
            // Needed for the image row above. The marks commit themselves, as the forgetting
            // further down shows, where no commit follows.
            connection.commit();
        }
        {
            CacheConnection connection = open_cache_connection_at(db);
            // Compares the whole list, so a pair stored twice or read in another order would show.
            QCOMPARE(read_dismissed_pairs(connection).pairs(), three_marks());
            // Forgets a–c. The connection closes without a commit, and the pair must still be gone
            // when the file is opened again.
            forget_dismissed_pairs(connection, {three_marks()[1]});
        }
        CacheConnection connection = open_cache_connection_at(db);
        const DismissedPairs kept = read_dismissed_pairs(connection);
        QCOMPARE(kept.size(), 2);
        // The pair was stored as a, b and is asked for as b, a: a mark has no direction.
        QVERIFY(kept.contains(content('b'), content('a')));
        QVERIFY(!kept.contains(content('a'), content('c')));
        QVERIFY(kept.contains(content('c'), content('b')));
        RawDb raw(db);
        QCOMPARE(raw.integer("SELECT count(*) FROM dismissed_pairs"), 2);
        QCOMPARE(raw.integer("SELECT count(*) FROM image_cache"), 1);
    }

    // A cache written before the marks existed gains their table in place; its rows stay. Rows
    // another program put there that are no pair as this one writes them are passed over.
    void cache_without_marks_gains_their_table() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("image_scan_cache.sqlite3"));
        fill_cache(db, 3);
        {
            RawDb raw(db);
            // Turns the file into one from before the marks, while its image rows remain.
            QVERIFY(raw.exec("DROP TABLE dismissed_pairs"));
        }
        {
            CacheConnection connection = open_cache_connection_at(db);
            QVERIFY2(!connection.damaged_backup(), "a cache without marks is no damage");
            QVERIFY(get_cached_record(connection, QStringLiteral("/fotos/bild2.jpg"), 4096, 2));
            store_dismissed_pairs(connection, {three_marks().first()});
        }
        {
            RawDb raw(db);
            // Both halves are valid keys, but the greater one comes first, whereas the program
            // writes the smaller one first. Such a row is passed over, not turned round.
            const QByteArray reversed = "INSERT INTO dismissed_pairs VALUES ('" + content('b').toLatin1() +
                                        "', '" + content('a').toLatin1() + "', 1)";
            QVERIFY(raw.exec(reversed.constData()));
            QVERIFY(raw.exec("INSERT INTO dismissed_pairs VALUES ('zz', 'zzz', 1)"));
            QVERIFY(raw.exec("INSERT INTO dismissed_pairs VALUES (1, 2, 1)"));
            // One mark of its own and three foreign rows went in, so the single pair read below is
            // due to the reader and not to a failed insert.
            QCOMPARE(raw.integer("SELECT count(*) FROM dismissed_pairs"), 4);
        }
        CacheConnection connection = open_cache_connection_at(db);
        QCOMPARE(read_dismissed_pairs(connection).pairs(), QList<ContentPair>{three_marks().first()});
    }

    // A cache set aside as damaged hands its marks to the new one where they can be read; where
    // not, the log line says they no longer count and where the damaged file stays.
    void damaged_cache_keeps_its_marks_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("readable");
        QTest::newRow("a damaged page of the image rows") << QStringLiteral("page") << true;
        QTest::newRow("a damaged page, the marks still in the write-ahead log")
            << QStringLiteral("wal") << true;
        QTest::newRow("the header zeroed") << QStringLiteral("header") << false;
    }

    void damaged_cache_keeps_its_marks() {
        QFETCH(QString, damage);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        QString db = dir.filePath(QStringLiteral("image_scan_cache.sqlite3"));
        // With 2000 rows the page overwritten later belongs to the image rows and not to the marks
        // or the schema.
        fill_cache(db, 2000);
        if (damage == u"wal") {
            // The files as a crash leaves them: the marks written to the log and not yet into the
            // database, whose last connection never closed.
            RawDb holding(db);
            CacheConnection connection = open_cache_connection_at(db);
            store_dismissed_pairs(connection, three_marks());
            // The copies are taken while the connection is open. Once the last one closes, SQLite
            // folds the log into the database and deletes it, and the case to be tested is gone.
            const QString crashed = dir.filePath(QStringLiteral("crashed.sqlite3"));
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QVERIFY(QFile::copy(db + suffix, crashed + suffix));
            QVERIFY(QFileInfo(crashed + QStringLiteral("-wal")).size() > 0);
            // From here on the test works with the copy, which no connection has open.
            db = crashed;
        } else {
            CacheConnection connection = open_cache_connection_at(db);
            store_dismissed_pairs(connection, three_marks());
        }
        {
            QFile file(db);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (damage == u"header") {
                // Without its header the file is no longer recognised as a database, so the marks
                // cannot be read although their pages are untouched.
                QCOMPARE(file.write(QByteArray(100, '\0')), 100);
            } else {
                QVERIFY(file.seek(8 * 4096)); // a page of the image rows, far from the schema
                QCOMPARE(file.write(QByteArray(4096, '\xA5')), 4096);
            }
        }
        CacheConnection connection = open_cache_connection_at(db);
        QVERIFY(connection.damaged_backup());
        // Present whether or not the marks could be read; `readable` tells the two outcomes apart.
        QVERIFY(connection.carried_marks());
        QCOMPARE(connection.carried_marks()->readable, readable);
        const DismissedPairs marks = read_dismissed_pairs(connection);
        if (readable) {
            QCOMPARE(connection.carried_marks()->count, 3);
            // Counted in the new cache itself, so the reported number is checked against what was
            // really stored.
            QCOMPARE(marks.pairs().size(), 3);
            QCOMPARE(carried_marks_log_line(connection),
                     QStringLiteral(
                         "Markierungen „Kein Duplikat“ aus dem beschädigten Scan-Cache übernommen: 3 Paare"));
        } else {
            // The new cache starts without marks, and the log line has to say so and name the file
            // that stays behind.
            QVERIFY(marks.isEmpty());
            QCOMPARE(carried_marks_log_line(connection),
                     QStringLiteral(
                         "Die Markierungen „Kein Duplikat“ des beschädigten Scan-Caches ließen sich nicht "
                         "lesen und gelten nicht mehr. Die beschädigte Datei bleibt erhalten: ") +
                         *connection.damaged_backup());
        }
        QVERIFY(QFile::exists(*connection.damaged_backup()));
        // A sound cache that was opened says nothing of marks.
        connection.close();
        // The new file is sound, so this opening carries nothing over and the log line is empty,
        // even though a damaged backup still lies in the folder.
        CacheConnection sound = open_cache_connection_at(db);
        QVERIFY(carried_marks_log_line(sound).isEmpty());
    }

    void unusable_folder_fails_to_open() {
        QTemporaryDir dir;
        // The path names a folder, which SQLite cannot open as a database file.
        QVERIFY_THROWS_EXCEPTION(CatalogueError, open_cache_connection_at(dir.path(), 50ms));
        // Missing parent folders are not created for a path given explicitly; the opening fails
        // instead.
        QVERIFY_THROWS_EXCEPTION(
            CatalogueError,
            open_cache_connection_at(dir.filePath(QStringLiteral("no/such/folder/c.db")), 50ms));
    }
};

// As with the path tests, a QCoreApplication is enough, since nothing here draws a window.
QTEST_GUILESS_MAIN(TestScanCache)
#include "tst_scan_cache.moc"
