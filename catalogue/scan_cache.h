#pragma once

#include "catalogue/image_record.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lichtsieb {

inline constexpr int CACHE_COMMIT_INTERVAL = 100;
inline constexpr std::u16string_view CACHE_DB_FILENAME = u"image_scan_cache.sqlite3";
// How long a statement waits for a database that another program instance has locked.
inline constexpr std::chrono::milliseconds CACHE_BUSY_TIMEOUT{30000};

// The data folder from its three candidate roots, in order of preference: the toolkit's
// application-local data location, then the LOCALAPPDATA folder, then the home folder (the last
// two with the program's own subfolder). Empty candidates are passed over.
QString choose_app_data_dir(const QString& standard_location, const QString& local_app_data,
                            const QString& home);
// The data folder, created with its missing parents. Throws CatalogueError when it cannot be made.
QString get_app_data_dir();
// The database file in the data folder (creating the folder as a side effect).
QString get_cache_db_path();

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// What became of the "Kein Duplikat" marks of a database set aside as damaged: whether they could
// be read and carried into the new one, and how many they were.
struct CarriedMarks {
    bool readable = false;
    qsizetype count = 0;
};

// One open scan cache, used by one thread. Its statements are prepared on first use and kept
// for the life of the connection. Destroying it closes the database; writes not yet committed
// are then discarded.
class CacheConnection {
public:
    CacheConnection(SqliteHandle db, QString path, std::optional<QString> damaged_backup);
    CacheConnection(CacheConnection&&) noexcept = default;
    CacheConnection& operator=(CacheConnection&&) noexcept = default;
    ~CacheConnection();

    const QString& path() const { return path_; }
    // Where a damaged database file was moved before this one was created in its place.
    const std::optional<QString>& damaged_backup() const { return damaged_backup_; }
    // Set together with damaged_backup.
    const std::optional<CarriedMarks>& carried_marks() const { return carried_marks_; }
    void set_carried_marks(CarriedMarks marks) { carried_marks_ = marks; }

    sqlite3* db() const { return db_.get(); }
    sqlite3_stmt* lookup_statement();
    sqlite3_stmt* upsert_statement();

    // Lookups between writes share one read transaction, ended after a bounded number of them
    // so that other instances' checkpoints and rows are not held back for long.
    void begin_lookup();
    // Begins the write transaction unless one is open.
    void begin_writes();
    // Commits the open write transaction, if any. Throws CatalogueError.
    void commit();
    // Closes the database; failures are ignored. Further use is an error.
    void close() noexcept;

private:
    SqliteHandle db_;
    SqliteStatement lookup_;
    SqliteStatement upsert_;
    QString path_;
    std::optional<QString> damaged_backup_;
    std::optional<CarriedMarks> carried_marks_;
    // An open transaction that has only read so far, and the lookups it served.
    bool reading_ = false;
    int lookups_in_read_ = 0;
};

// The cached rows of every file below some folders, read from the database in one ordered pass
// per folder, so that a rescan asks the database once per folder instead of once per file.
// Each path is meant to be looked up once: a hit hands its row over. Lookups of different paths
// may run on several threads at once.
class CachedRows {
public:
    // A row as read: the path and numbers decoded, the text columns kept as their bytes in one
    // buffer and turned into text only when the row is taken, on the thread that takes it.
    struct Row {
        QString path; // empty once taken
        qint64 file_size = 0;
        qint64 mtime_ns = 0;
        std::optional<int> width;
        std::optional<int> height;
        std::optional<double> gps_lat;
        std::optional<double> gps_lon;
        // Offset and length in the text buffer of sha256, exif_datetime, camera_model, dhash and
        // orientation_dhashes; a negative length stands for NULL.
        std::size_t text_offset = 0;
        std::array<int, 5> text_lengths{};
    };

    CachedRows() = default;
    CachedRows(QStringList prefixes, std::vector<Row> rows, std::vector<char> texts);

    // Whether `key` (a normalised path) lies below one of the folders, so that a path missing
    // here is missing from the database as well.
    bool covers(const QString& key) const;
    // The record of a covered path whose size and modification time match, handed over; absent
    // otherwise (also when it was taken before).
    std::optional<ImageRecord> take(const QString& key, qint64 file_size, qint64 mtime_ns);
    qsizetype size() const { return qsizetype(rows_.size()); }

private:
    QStringList prefixes_; // "folder/" of each folder
    std::vector<Row> rows_;
    std::vector<char> texts_;
    QHash<QString, qsizetype> index_;
};

// Reads the rows below the given normalised folders. `expected_rows`, the number of files to be
// looked up, sizes the table and tells whether one pass over the whole table is cheaper than a
// search per row. Throws CatalogueError.
CachedRows read_cached_rows_below(CacheConnection& connection, const QStringList& folders,
                                  qsizetype expected_rows);
// The same rows, read before the files are counted, when the way to read them does not depend on
// the count: several folders (searched by key) or one folder below which every row of the table
// lies (one pass). Absent when the count is needed. Throws CatalogueError.
std::optional<CachedRows> read_cached_rows_below_uncounted(CacheConnection& connection,
                                                           const QStringList& folders);

// Opens or creates the cache database and sets it up. A file that is not a valid database is
// renamed aside (with its -wal and -shm companions) and replaced by a new one, which receives the
// "Kein Duplikat" marks that can still be read from it (carried_marks() tells how that went). Throws
// CatalogueError with the database's own message on any other failure.
CacheConnection open_cache_connection(std::chrono::milliseconds busy_timeout = CACHE_BUSY_TIMEOUT);
// Same, for a given database file.
CacheConnection open_cache_connection_at(const QString& db_path,
                                         std::chrono::milliseconds busy_timeout = CACHE_BUSY_TIMEOUT);
// The cache database for a few small reads and writes (the "Kein Duplikat" marks): created and set
// up like the scan's, but without the look at every page, which only a scan's opening pays for. A
// damaged file is left where it is (the next scan sets it aside). Throws CatalogueError.
CacheConnection open_cache_connection_for_marks(std::chrono::milliseconds busy_timeout = CACHE_BUSY_TIMEOUT);
// The same, only when the database file exists: nothing is created otherwise.
std::optional<CacheConnection>
open_existing_cache_connection_for_marks(std::chrono::milliseconds busy_timeout = CACHE_BUSY_TIMEOUT);

// The cache database, opened only when it exists and is sound, and, with `read_rows`, its rows
// below `folders` where read_cached_rows_below_uncounted can read them. Touches nothing
// otherwise: no folder or file is created and nothing is moved aside. Absent on any trouble,
// which open_cache_connection then meets and reports.
struct EarlyCacheRead {
    CacheConnection connection;
    std::optional<CachedRows> rows;
};
std::optional<EarlyCacheRead> open_existing_cache_and_read(const QStringList& folders, bool read_rows,
                                                           std::chrono::milliseconds busy_timeout);

// The cached record of a file whose path, size and modification time all match. Throws
// CatalogueError when the lookup fails.
std::optional<ImageRecord> get_cached_record(CacheConnection& connection, const QString& file_path,
                                             qint64 file_size, qint64 mtime_ns);
// Inserts or replaces the file's row inside the open write transaction; does not commit.
// Throws CatalogueError.
void upsert_cached_record(CacheConnection& connection, const ImageRecord& record, qint64 mtime_ns);

// A record's row as the cache stores it, but for the modification time and the time of the
// write: made on any thread, so that the thread that writes it only binds the bytes.
struct CacheRow {
    QByteArray path; // the normalised path's native bytes
    qint64 file_size = 0;
    QByteArray sha256;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QByteArray> exif_datetime;
    std::optional<QByteArray> camera_model;
    std::optional<double> gps_lat;
    std::optional<double> gps_lon;
    std::optional<QByteArray> dhash;
    std::optional<QByteArray> orientation_dhashes;
};
CacheRow cache_row_of(const ImageRecord& record);
// As upsert_cached_record, for a row made ahead.
void upsert_cache_row(CacheConnection& connection, const CacheRow& row, qint64 mtime_ns);
// The record in a row of the lookup's eleven columns (ten in a cache of the older form), as stored: NULL
// columns become absent values. Lookups take it only from a row within the bounds of what the analysis
// writes.
ImageRecord record_from_cache_row(sqlite3_stmt* row);

} // namespace lichtsieb
