#include "catalogue/scan_cache.h"

#include "catalogue/app_constants.h"
#include "catalogue/catalogue_error.h"
#include "catalogue/dismissed_pairs_store.h"
#include "catalogue/orientation.h"
#include "catalogue/paths.h"
#include "catalogue/record_bounds.h"
#include "catalogue/work_pool.h"
#include "platform/native_names.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <variant>

namespace lichtsieb {

namespace {

constexpr int LOOKUPS_PER_READ_TRANSACTION = 1000;

const char* const CREATE_TABLE_SQL = "CREATE TABLE IF NOT EXISTS image_cache ("
                                     "path TEXT PRIMARY KEY, "
                                     "file_size INTEGER NOT NULL, "
                                     "mtime_ns INTEGER NOT NULL, "
                                     "sha256 TEXT NOT NULL, "
                                     "width INTEGER, "
                                     "height INTEGER, "
                                     "exif_datetime TEXT, "
                                     "camera_model TEXT, "
                                     "gps_lat REAL, "
                                     "gps_lon REAL, "
                                     "dhash TEXT, "
                                     "updated_at INTEGER NOT NULL, "
                                     "orientation_dhashes TEXT)";

// Caches written before the hashes of turned and mirrored frames existed lack their column; it
// is added in place, and their rows stay.
const char* const ORIENTATION_COLUMN = "orientation_dhashes";
const char* const ADD_ORIENTATION_COLUMN_SQL = "ALTER TABLE image_cache ADD COLUMN orientation_dhashes TEXT";

const char* const LOOKUP_SQL = "SELECT path, file_size, sha256, width, height, exif_datetime, camera_model, "
                               "gps_lat, gps_lon, dhash, orientation_dhashes FROM image_cache "
                               "WHERE path = ?1 AND file_size = ?2 AND mtime_ns = ?3";

// The rows of one folder's subtree: every key from "folder/" up to, not including, "folder0"
// ('0' follows '/'). Through the key's index each row costs a second search in the table, so
// when the subtree holds a good part of the table one pass over the whole table is faster
// ("+path" keeps SQLite off the index).
const char* const ROWS_BY_KEY_SQL = "SELECT path, file_size, sha256, width, height, exif_datetime, "
                                    "camera_model, gps_lat, gps_lon, dhash, mtime_ns, orientation_dhashes FROM image_cache "
                                    "WHERE path >= ?1 AND path < ?2";
const char* const ROWS_BY_PASS_SQL = "SELECT path, file_size, sha256, width, height, exif_datetime, "
                                     "camera_model, gps_lat, gps_lon, dhash, mtime_ns, orientation_dhashes FROM image_cache "
                                     "WHERE +path >= ?1 AND +path < ?2";
// Rows are never deleted and an update keeps its row id, so the greatest row id is close to the
// number of rows, and found without reading them.
const char* const ROW_ESTIMATE_SQL = "SELECT max(rowid) FROM image_cache";
const char* const LOWEST_KEY_SQL = "SELECT min(path) FROM image_cache";
const char* const HIGHEST_KEY_SQL = "SELECT max(path) FROM image_cache";
// One pass pays when the files to look up are at least this share of the table's rows.
constexpr qint64 PASS_SHARE_DIVISOR = 4;

const char* const UPSERT_SQL =
    "INSERT INTO image_cache (path, file_size, mtime_ns, sha256, width, height, "
    "exif_datetime, camera_model, gps_lat, gps_lon, dhash, updated_at, orientation_dhashes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT(path) DO UPDATE SET "
    "file_size = excluded.file_size, mtime_ns = excluded.mtime_ns, "
    "sha256 = excluded.sha256, width = excluded.width, height = excluded.height, "
    "exif_datetime = excluded.exif_datetime, camera_model = excluded.camera_model, "
    "gps_lat = excluded.gps_lat, gps_lon = excluded.gps_lon, dhash = excluded.dhash, "
    "updated_at = excluded.updated_at, orientation_dhashes = excluded.orientation_dhashes";

// Where the selections put orientation_dhashes: after dhash in a lookup, after mtime_ns in a
// selection of rows.
constexpr int LOOKUP_ORIENTATION_COLUMN = 10;
constexpr int ROWS_ORIENTATION_COLUMN = 11;

QString sqlite_message(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

[[noreturn]] void throw_sqlite(sqlite3* db) {
    throw CatalogueError(sqlite_message(db));
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw_sqlite(db);
}

SqliteStatement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        throw_sqlite(db);
    return SqliteStatement(statement);
}

// Leaves a statement reset after each use, so that no read snapshot stays open between files.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement)
        : statement_(statement) {}
    ~StatementUse() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement_;
};

// Paths are stored as their native bytes, so that a name that is no valid UTF-8 finds its row
// again and comes back as the same file; every other path is stored as its UTF-8 as before.
void bind_path(sqlite3_stmt* statement, int index, const QString& path) {
    const auto transient = reinterpret_cast<sqlite3_destructor_type>(std::intptr_t(-1));
    const QByteArray native = native_path(path);
    sqlite3_bind_text(statement, index, native.constData(), int(native.size()), transient);
}

template <typename T, typename Bind>
void bind_optional(sqlite3_stmt* statement, int index, const std::optional<T>& value, Bind bind) {
    if (value)
        bind(statement, index, *value);
    else
        sqlite3_bind_null(statement, index);
}

QByteArrayView column_bytes(sqlite3_stmt* row, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return QByteArrayView(bytes, sqlite3_column_bytes(row, column));
}

// A stored path is its native bytes (see bind_path).
QString column_path(sqlite3_stmt* row, int column) {
    if (sqlite3_column_type(row, column) == SQLITE_NULL)
        return QString();
    return path_from_native(column_bytes(row, column));
}

// One column of a selected row, read once: its type, and its value as that type holds it (a
// value read as another type would be converted, and its type with it).
struct StoredValue {
    int type = SQLITE_NULL;
    qint64 integer = 0;
    double real = 0;          // also for an INTEGER
    QByteArrayView text;      // a TEXT's bytes, valid until the statement steps on
};

StoredValue stored_value(sqlite3_stmt* row, int column) {
    StoredValue value;
    value.type = sqlite3_column_type(row, column);
    if (value.type == SQLITE_INTEGER) {
        value.integer = sqlite3_column_int64(row, column);
        value.real = double(value.integer);
    } else if (value.type == SQLITE_FLOAT) {
        value.real = sqlite3_column_double(row, column);
    } else if (value.type == SQLITE_TEXT) {
        value.text = column_bytes(row, column);
    }
    return value;
}

// The columns sha256 to dhash, in the order in which both row selections name them after path
// and file_size.
enum StoredField { SHA256, WIDTH, HEIGHT, EXIF_DATETIME, CAMERA_MODEL, GPS_LAT, GPS_LON, DHASH, FIELD_COUNT };
constexpr int FIRST_FIELD_COLUMN = 2;
using StoredFields = std::array<StoredValue, FIELD_COUNT>;

StoredFields stored_fields(sqlite3_stmt* row) {
    StoredFields fields;
    for (int field = 0; field < FIELD_COUNT; ++field)
        fields[std::size_t(field)] = stored_value(row, FIRST_FIELD_COLUMN + field);
    return fields;
}

bool text_in_form(const StoredValue& value, bool (*in_form)(QByteArrayView)) {
    return value.type == SQLITE_NULL || (value.type == SQLITE_TEXT && in_form(value.text));
}

bool coordinate_in_bounds(const StoredValue& value, bool (*in_bounds)(double)) {
    return value.type == SQLITE_NULL ||
           ((value.type == SQLITE_FLOAT || value.type == SQLITE_INTEGER) && in_bounds(value.real));
}

// Whether a row holds what the analysis can have written; a row that does not is damage.
bool fields_in_bounds(const StoredFields& fields) {
    const StoredValue& width = fields[WIDTH];
    const StoredValue& height = fields[HEIGHT];
    // Width and height come from one decode: both or neither.
    const bool dimensions = (width.type == SQLITE_NULL && height.type == SQLITE_NULL) ||
                            (width.type == SQLITE_INTEGER && height.type == SQLITE_INTEGER &&
                             dimensions_in_bounds(width.integer, height.integer));
    return fields[SHA256].type == SQLITE_TEXT && is_sha256_form(fields[SHA256].text) &&
           dimensions && text_in_form(fields[EXIF_DATETIME], exif_text_bytes_in_bounds) &&
           text_in_form(fields[CAMERA_MODEL], exif_text_bytes_in_bounds) &&
           coordinate_in_bounds(fields[GPS_LAT], latitude_in_bounds) &&
           coordinate_in_bounds(fields[GPS_LON], longitude_in_bounds) &&
           text_in_form(fields[DHASH], is_dhash_form);
}

// The hashes of the other orientations: absent, or in their stored form beside a dHash.
bool orientations_in_bounds(const StoredValue& orientations, const StoredFields& fields) {
    if (orientations.type == SQLITE_NULL)
        return true;
    return orientations.type == SQLITE_TEXT && fields[DHASH].type == SQLITE_TEXT &&
           parse_orientation_hashes(orientations.text).has_value();
}

StoredValue stored_orientations(sqlite3_stmt* row, int column) {
    if (sqlite3_column_count(row) <= column)
        return {};
    return stored_value(row, column);
}

std::optional<int> stored_int(const StoredValue& value) {
    if (value.type == SQLITE_NULL)
        return std::nullopt;
    return int(value.integer);
}

std::optional<double> stored_real(const StoredValue& value) {
    if (value.type == SQLITE_NULL)
        return std::nullopt;
    return value.real;
}

std::optional<QString> stored_text(const StoredValue& value) {
    if (value.type == SQLITE_NULL)
        return std::nullopt;
    return QString::fromUtf8(value.text);
}

ImageRecord record_from_fields(sqlite3_stmt* row, const StoredFields& fields, const StoredValue& orientations) {
    ImageRecord record;
    record.path = column_path(row, 0);
    record.file_size = sqlite3_column_int64(row, 1);
    record.sha256 = stored_text(fields[SHA256]).value_or(QString());
    record.width = stored_int(fields[WIDTH]);
    record.height = stored_int(fields[HEIGHT]);
    record.exif_datetime = stored_text(fields[EXIF_DATETIME]);
    record.camera_model = stored_text(fields[CAMERA_MODEL]);
    record.gps_lat = stored_real(fields[GPS_LAT]);
    record.gps_lon = stored_real(fields[GPS_LON]);
    record.dhash = stored_text(fields[DHASH]);
    if (orientations.type == SQLITE_TEXT)
        record.orientation_dhashes = parse_orientation_hashes(orientations.text);
    return record;
}

bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool has_orientation_column(sqlite3* db) {
    const SqliteStatement columns = prepare(db, "PRAGMA table_info(image_cache)");
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(columns.get())) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 1));
        if (name && std::string_view(name) == ORIENTATION_COLUMN)
            return true;
    }
    if (stepped != SQLITE_DONE)
        throw_sqlite(db);
    return false;
}

// The result code of a failure, SQLITE_OK once the column is there. Another instance may add
// it at the same moment; its column serves as well. Throws CatalogueError when the table's
// columns cannot be read.
int add_orientation_column(sqlite3* db, QString& message) {
    if (has_orientation_column(db))
        return SQLITE_OK;
    if (sqlite3_exec(db, ADD_ORIENTATION_COLUMN_SQL, nullptr, nullptr, nullptr) == SQLITE_OK)
        return SQLITE_OK;
    const int code = sqlite3_extended_errcode(db);
    message = sqlite_message(db);
    return has_orientation_column(db) ? SQLITE_OK : code;
}

struct SetupFailure {
    int code;
    QString message;
    // Still open: SQLite removes the -wal and -shm files when the last handle closes, so a
    // damaged database must be moved aside before this is released.
    SqliteHandle db;
};

enum OpenStep { SET_UP = 1, CHECK_PAGES = 2 };

// Opens and sets up the database; on failure returns the code and message instead of throwing,
// so that the caller can tell a damaged file from other trouble.
std::variant<SqliteHandle, SetupFailure> try_open(const QString& db_path,
                                                  std::chrono::milliseconds busy_timeout,
                                                  int create_flag = SQLITE_OPEN_CREATE,
                                                  int steps = SET_UP | CHECK_PAGES) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(db_path).constData(), &raw,
                                       SQLITE_OPEN_READWRITE | create_flag | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteHandle db(raw);
    if (opened != SQLITE_OK) {
        if (!db)
            return SetupFailure{opened, QString::fromUtf8(sqlite3_errstr(opened)), nullptr};
        const int code = sqlite3_extended_errcode(db.get());
        return SetupFailure{code, sqlite_message(db.get()), std::move(db)};
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), int(busy_timeout.count()));
    // The file is data, not code: triggers and views that it may carry never run here.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
#ifdef SQLITE_DBCONFIG_ENABLE_VIEW
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
#endif
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", CREATE_TABLE_SQL}) {
        if (!(steps & SET_UP))
            break;
        if (sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            const int code = sqlite3_extended_errcode(db.get());
            return SetupFailure{code, sqlite_message(db.get()), std::move(db)};
        }
    }
    // Both steps add the column: the check of an early opening runs beside the set-up on a
    // connection of its own, and must not take a cache of the older form for damage.
    {
        QString message;
        int code = SQLITE_OK;
        try {
            code = add_orientation_column(db.get(), message);
        } catch (const CatalogueError& error) {
            code = sqlite3_extended_errcode(db.get());
            message = error.message();
        }
        // A table the column cannot be added to (a view of that name) is damage, as a table the
        // statements cannot use is below.
        if (code != SQLITE_OK)
            return SetupFailure{(code & 0xff) == SQLITE_ERROR ? SQLITE_CORRUPT : code, message,
                                std::move(db)};
    }
    // The marks' table is made by the set-up alone: an early opening's check starts only once the
    // set-up is done, so the two never change the schema at the same moment.
    if (steps & SET_UP) {
        QString message;
        const int code = set_up_dismissed_pairs_table(db.get(), message);
        if (code != SQLITE_OK)
            return SetupFailure{(code & 0xff) == SQLITE_ERROR ? SQLITE_CORRUPT : code, message,
                                std::move(db)};
    }
    if (!(steps & CHECK_PAGES))
        return db;
    // A file whose header and schema are sound can still hold damaged pages; found only by the
    // lookups, they would skip every file of every scan. The check reads each page once.
    QString verdict;
    const auto first_line = [](void* out, int columns, char** values, char**) {
        if (columns > 0 && values[0] && static_cast<QString*>(out)->isEmpty())
            *static_cast<QString*>(out) = QString::fromUtf8(values[0]);
        return 0;
    };
    if (sqlite3_exec(db.get(), "PRAGMA quick_check", first_line, &verdict, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db.get());
        return SetupFailure{code, sqlite_message(db.get()), std::move(db)};
    }
    if (verdict != u"ok")
        return SetupFailure{SQLITE_CORRUPT, verdict, std::move(db)};
    // A table of that name whose columns the statements do not find (a damaged schema text, a
    // table of another shape) would fail every lookup of every scan; it counts as damage.
    std::vector<const char*> statements{LOOKUP_SQL, UPSERT_SQL, ROWS_BY_KEY_SQL, ROW_ESTIMATE_SQL};
    for (const char* const* mark_sql = dismissed_pairs_statements(); *mark_sql; ++mark_sql)
        statements.push_back(*mark_sql);
    for (const char* sql : statements) {
        sqlite3_stmt* statement = nullptr;
        const int prepared = sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr);
        sqlite3_finalize(statement);
        if (prepared != SQLITE_OK) {
            const int code = sqlite3_extended_errcode(db.get());
            return SetupFailure{(code & 0xff) == SQLITE_ERROR ? SQLITE_CORRUPT : code,
                                sqlite_message(db.get()), std::move(db)};
        }
    }
    return db;
}

// The "Kein Duplikat" marks that can be read from the damaged file, written into the new one.
CarriedMarks carry_marks_over(const QString& damaged_file, CacheConnection& connection) {
    const std::optional<DismissedPairs> marks = read_dismissed_pairs_of_damaged(damaged_file);
    if (!marks)
        return {false, 0};
    try {
        store_dismissed_pairs(connection, marks->pairs());
    } catch (const CatalogueError&) {
        return {false, 0};
    }
    return {true, marks->size()};
}

// Moves the damaged database and its companions aside under one free name, so that the three
// still belong together. Returns the new name of the database file.
QString move_damaged_aside(const QString& db_path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString base = db_path + QStringLiteral(".damaged-") + stamp;
    for (int counter = 2; QFile::exists(base) || QFile::exists(base + QStringLiteral("-wal")) ||
                          QFile::exists(base + QStringLiteral("-shm"));
         ++counter)
        base = db_path + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(counter);

    QFile main_file(db_path);
    if (!main_file.rename(base))
        throw CatalogueError(main_file.errorString());
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(db_path + suffix))
            QFile::rename(db_path + suffix, base + suffix);
    }
    return base;
}

} // namespace

void SqliteCloser::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

void SqliteFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

QString choose_app_data_dir(const QString& standard_location, const QString& local_app_data,
                            const QString& home) {
    if (!standard_location.isEmpty())
        return normalize_path(standard_location);
    const QString root = local_app_data.isEmpty() ? home : local_app_data;
    // Below LOCALAPPDATA or home the data folder is named after the program.
    return normalize_path(join_path(root, QString::fromLatin1(APP_NAME)));
}

namespace {

QString app_data_dir_path() {
    return choose_app_data_dir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                               qEnvironmentVariable("LOCALAPPDATA"), QDir::homePath());
}

QString cache_db_path_in(const QString& dir) {
    return normalize_path(join_path(dir, QStringView(CACHE_DB_FILENAME).toString()));
}

} // namespace

QString get_app_data_dir() {
    const QString dir = app_data_dir_path();
    if (!QDir().mkpath(dir))
        throw CatalogueError(QStringLiteral("Ordner kann nicht angelegt werden: %1").arg(dir));
    return dir;
}

QString get_cache_db_path() {
    return cache_db_path_in(get_app_data_dir());
}

CacheConnection::CacheConnection(SqliteHandle db, QString path, std::optional<QString> damaged_backup)
    : db_(std::move(db))
    , path_(std::move(path))
    , damaged_backup_(std::move(damaged_backup)) {}

CacheConnection::~CacheConnection() {
    close();
}

sqlite3_stmt* CacheConnection::lookup_statement() {
    if (!lookup_)
        lookup_ = prepare(db_.get(), LOOKUP_SQL);
    return lookup_.get();
}

sqlite3_stmt* CacheConnection::upsert_statement() {
    if (!upsert_)
        upsert_ = prepare(db_.get(), UPSERT_SQL);
    return upsert_.get();
}

// Asking the database whether a transaction is open rather than keeping a flag: SQLite may have
// rolled one back on its own after an I/O or disk-full error.

void CacheConnection::begin_lookup() {
    if (reading_ && lookups_in_read_ >= LOOKUPS_PER_READ_TRANSACTION && !sqlite3_get_autocommit(db_.get())) {
        exec(db_.get(), "COMMIT");
        reading_ = false;
    }
    if (sqlite3_get_autocommit(db_.get())) {
        exec(db_.get(), "BEGIN");
        reading_ = true;
        lookups_in_read_ = 0;
    }
    ++lookups_in_read_;
}

void CacheConnection::begin_writes() {
    // A read transaction is ended rather than upgraded: an upgrade fails at once, without the
    // busy wait, when another instance has written since it began.
    if (reading_ && !sqlite3_get_autocommit(db_.get()))
        exec(db_.get(), "COMMIT");
    reading_ = false;
    if (sqlite3_get_autocommit(db_.get()))
        exec(db_.get(), "BEGIN");
}

void CacheConnection::commit() {
    reading_ = false;
    if (!sqlite3_get_autocommit(db_.get()))
        exec(db_.get(), "COMMIT");
}

void CacheConnection::close() noexcept {
    lookup_.reset();
    upsert_.reset();
    db_.reset();
}

CacheConnection open_cache_connection(std::chrono::milliseconds busy_timeout) {
    return open_cache_connection_at(get_cache_db_path(), busy_timeout);
}

CacheConnection open_cache_connection_at(const QString& db_path, std::chrono::milliseconds busy_timeout) {
    auto opened = try_open(db_path, busy_timeout);
    std::optional<QString> backup;
    if (auto* failure = std::get_if<SetupFailure>(&opened)) {
        if (!is_damage(failure->code))
            throw CatalogueError(failure->message);
        backup = move_damaged_aside(db_path);
        failure->db.reset();
        opened = try_open(db_path, busy_timeout);
        if (auto* again = std::get_if<SetupFailure>(&opened))
            throw CatalogueError(again->message);
    }
    CacheConnection connection(std::get<SqliteHandle>(std::move(opened)), db_path, backup);
    if (backup)
        connection.set_carried_marks(carry_marks_over(*backup, connection));
    return connection;
}

CacheConnection open_cache_connection_for_marks(std::chrono::milliseconds busy_timeout) {
    const QString db_path = get_cache_db_path();
    auto opened = try_open(db_path, busy_timeout, SQLITE_OPEN_CREATE, SET_UP);
    if (auto* failure = std::get_if<SetupFailure>(&opened))
        throw CatalogueError(failure->message);
    return CacheConnection(std::get<SqliteHandle>(std::move(opened)), db_path, std::nullopt);
}

std::optional<CacheConnection>
open_existing_cache_connection_for_marks(std::chrono::milliseconds busy_timeout) {
    if (!QFile::exists(cache_db_path_in(app_data_dir_path())))
        return std::nullopt;
    return open_cache_connection_for_marks(busy_timeout);
}

std::optional<EarlyCacheRead> open_existing_cache_and_read(const QStringList& folders, bool read_rows,
                                                           std::chrono::milliseconds busy_timeout) {
    try {
        const QString db_path = cache_db_path_in(app_data_dir_path());
        if (!QFile::exists(db_path))
            return std::nullopt;
        // The set-up (which may upgrade the table) is done before the check starts: two
        // connections that both try to change the schema can refuse each other without waiting.
        auto opened = try_open(db_path, busy_timeout, 0, SET_UP);
        // The check of every page runs on a connection of its own while this one reads the rows.
        PoolResult<bool> sound = run_beside([db_path, busy_timeout] {
            return std::holds_alternative<SqliteHandle>(try_open(db_path, busy_timeout, 0, CHECK_PAGES));
        });
        std::optional<EarlyCacheRead> read;
        if (std::holds_alternative<SqliteHandle>(opened)) {
            read.emplace(EarlyCacheRead{
                CacheConnection(std::get<SqliteHandle>(std::move(opened)), db_path, std::nullopt),
                std::nullopt});
            if (read_rows) {
                try {
                    read->rows = read_cached_rows_below_uncounted(read->connection, folders);
                } catch (...) {
                    read->rows.reset();
                }
            }
        }
        if (!sound.get())
            return std::nullopt;
        return read;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ImageRecord> get_cached_record(CacheConnection& connection, const QString& file_path,
                                             qint64 file_size, qint64 mtime_ns) {
    sqlite3_stmt* statement = connection.lookup_statement();
    connection.begin_lookup();
    StatementUse use(statement);
    const QString key = normalize_path(file_path);
    bind_path(statement, 1, key);
    sqlite3_bind_int64(statement, 2, file_size);
    sqlite3_bind_int64(statement, 3, mtime_ns);
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_ROW) {
        // A row the analysis cannot have written is no hit; the file is analysed again and the
        // row written anew.
        const StoredFields fields = stored_fields(statement);
        const StoredValue orientations = stored_orientations(statement, LOOKUP_ORIENTATION_COLUMN);
        if (!fields_in_bounds(fields) || !orientations_in_bounds(orientations, fields))
            return std::nullopt;
        ImageRecord record = record_from_fields(statement, fields, orientations);
        // The stored path equals the key byte for byte; sharing the key's text spares a copy
        // per file on a rescan.
        if (record.path == key)
            record.path = key;
        return record;
    }
    if (stepped == SQLITE_DONE)
        return std::nullopt;
    throw_sqlite(connection.db());
}

void upsert_cached_record(CacheConnection& connection, const ImageRecord& record, qint64 mtime_ns) {
    upsert_cache_row(connection, cache_row_of(record), mtime_ns);
}

CacheRow cache_row_of(const ImageRecord& record) {
    const auto utf8 = [](const std::optional<QString>& text) -> std::optional<QByteArray> {
        if (!text)
            return std::nullopt;
        return text->toUtf8();
    };
    CacheRow row;
    row.path = native_path(normalize_path(record.path));
    row.file_size = record.file_size;
    row.sha256 = record.sha256.toUtf8();
    row.width = record.width;
    row.height = record.height;
    row.exif_datetime = utf8(record.exif_datetime);
    row.camera_model = utf8(record.camera_model);
    row.gps_lat = record.gps_lat;
    row.gps_lon = record.gps_lon;
    row.dhash = utf8(record.dhash);
    if (record.dhash && record.orientation_dhashes)
        row.orientation_dhashes = orientation_hashes_text(*record.orientation_dhashes).toUtf8();
    return row;
}

void upsert_cache_row(CacheConnection& connection, const CacheRow& row, qint64 mtime_ns) {
    sqlite3_stmt* statement = connection.upsert_statement();
    connection.begin_writes();
    StatementUse use(statement);
    // The row outlives the statement's use, which clears its bindings.
    const auto bytes = [](sqlite3_stmt* target, int index, const QByteArray& text) {
        sqlite3_bind_text(target, index, text.constData(), int(text.size()), nullptr);
    };
    bytes(statement, 1, row.path);
    sqlite3_bind_int64(statement, 2, row.file_size);
    sqlite3_bind_int64(statement, 3, mtime_ns);
    bytes(statement, 4, row.sha256);
    bind_optional(statement, 5, row.width, sqlite3_bind_int);
    bind_optional(statement, 6, row.height, sqlite3_bind_int);
    bind_optional(statement, 7, row.exif_datetime, bytes);
    bind_optional(statement, 8, row.camera_model, bytes);
    bind_optional(statement, 9, row.gps_lat, sqlite3_bind_double);
    bind_optional(statement, 10, row.gps_lon, sqlite3_bind_double);
    bind_optional(statement, 11, row.dhash, bytes);
    sqlite3_bind_int64(statement, 12, QDateTime::currentSecsSinceEpoch());
    bind_optional(statement, 13, row.orientation_dhashes, bytes);
    if (sqlite3_step(statement) != SQLITE_DONE)
        throw_sqlite(connection.db());
}

CachedRows::CachedRows(QStringList prefixes, std::vector<Row> rows, std::vector<char> texts)
    : prefixes_(std::move(prefixes))
    , rows_(std::move(rows))
    , texts_(std::move(texts)) {
    index_.reserve(qsizetype(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i)
        index_.insert(rows_[i].path, qsizetype(i));
}

bool CachedRows::covers(const QString& key) const {
    return std::any_of(prefixes_.cbegin(), prefixes_.cend(),
                       [&](const QString& prefix) { return key.startsWith(prefix); });
}

std::optional<ImageRecord> CachedRows::take(const QString& key, qint64 file_size, qint64 mtime_ns) {
    const auto found = index_.constFind(key);
    if (found == index_.cend())
        return std::nullopt;
    Row& row = rows_[std::size_t(found.value())];
    if (row.path.isEmpty() || row.file_size != file_size || row.mtime_ns != mtime_ns)
        return std::nullopt;
    // As record_from_cache_row turns the same columns into a record.
    std::size_t at = row.text_offset;
    const auto text = [&](int column) -> std::optional<QString> {
        const int length = row.text_lengths[std::size_t(column)];
        if (length < 0)
            return std::nullopt;
        QString value = QString::fromUtf8(texts_.data() + at, length);
        at += std::size_t(length);
        return value;
    };
    ImageRecord record;
    record.path = std::move(row.path);
    row.path.clear();
    record.file_size = row.file_size;
    record.sha256 = text(0).value_or(QString());
    record.width = row.width;
    record.height = row.height;
    record.exif_datetime = text(1);
    record.camera_model = text(2);
    record.gps_lat = row.gps_lat;
    record.gps_lon = row.gps_lon;
    record.dhash = text(3);
    const int orientations_length = row.text_lengths[4];
    if (orientations_length >= 0)
        record.orientation_dhashes =
            parse_orientation_hashes(QByteArrayView(texts_.data() + at, orientations_length));
    return record;
}

namespace {

// "folder/" of each folder, a folder inside another one left to that one.
QStringList row_prefixes(const QStringList& folders) {
    const QChar separator = path_separator(host_path_flavour());
    QStringList prefixes;
    for (const QString& folder : folders) {
        const QString prefix = folder.endsWith(separator) ? folder : folder + separator;
        if (std::any_of(prefixes.cbegin(), prefixes.cend(),
                        [&](const QString& other) { return prefix.startsWith(other); }))
            continue;
        prefixes.removeIf([&](const QString& other) { return other.startsWith(prefix); });
        prefixes.append(prefix);
    }
    return prefixes;
}

// The key just past a prefix's subtree ('0' follows '/').
QString prefix_end(const QString& prefix) {
    QString end = prefix;
    end.back() = QChar(end.back().unicode() + 1);
    return end;
}

qint64 single_number(sqlite3* db, const char* sql) {
    const SqliteStatement statement = prepare(db, sql);
    const int stepped = sqlite3_step(statement.get());
    if (stepped == SQLITE_ROW)
        return sqlite3_column_int64(statement.get(), 0);
    if (stepped != SQLITE_DONE)
        throw_sqlite(db);
    return 0;
}

// The smallest or greatest key of the table, found through the key's index without reading rows.
std::optional<QByteArray> end_key(sqlite3* db, const char* sql) {
    const SqliteStatement statement = prepare(db, sql);
    const int stepped = sqlite3_step(statement.get());
    if (stepped == SQLITE_ROW) {
        if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)),
                          sqlite3_column_bytes(statement.get(), 0));
    }
    if (stepped != SQLITE_DONE)
        throw_sqlite(db);
    return std::nullopt;
}

CachedRows read_rows(CacheConnection& connection, QStringList prefixes, bool whole_pass,
                     std::size_t reserve) {
    sqlite3* db = connection.db();
    std::vector<CachedRows::Row> rows;
    rows.reserve(reserve);
    std::vector<char> texts;
    // Hash, date, camera and dHash take about a hundred bytes a row.
    texts.reserve(reserve * 128);
    const SqliteStatement statement = prepare(db, whole_pass ? ROWS_BY_PASS_SQL : ROWS_BY_KEY_SQL);
    sqlite3_stmt* const row_data = statement.get();
    for (const QString& prefix : std::as_const(prefixes)) {
        StatementUse use(row_data);
        bind_path(row_data, 1, prefix);
        bind_path(row_data, 2, prefix_end(prefix));
        int stepped = SQLITE_ROW;
        while ((stepped = sqlite3_step(row_data)) == SQLITE_ROW) {
            // Left out, a damaged row's file counts as not cached and is analysed again.
            const StoredFields fields = stored_fields(row_data);
            const StoredValue orientations = stored_orientations(row_data, ROWS_ORIENTATION_COLUMN);
            if (!fields_in_bounds(fields) || !orientations_in_bounds(orientations, fields))
                continue;
            CachedRows::Row& row = rows.emplace_back();
            row.path = column_path(row_data, 0);
            row.file_size = sqlite3_column_int64(row_data, 1);
            row.width = stored_int(fields[WIDTH]);
            row.height = stored_int(fields[HEIGHT]);
            row.gps_lat = stored_real(fields[GPS_LAT]);
            row.gps_lon = stored_real(fields[GPS_LON]);
            row.mtime_ns = sqlite3_column_int64(row_data, 10);
            row.text_offset = texts.size();
            const std::array<const StoredValue*, 5> text_fields{&fields[SHA256], &fields[EXIF_DATETIME],
                                                                &fields[CAMERA_MODEL], &fields[DHASH],
                                                                &orientations};
            for (std::size_t i = 0; i < text_fields.size(); ++i) {
                const StoredValue& value = *text_fields[i];
                if (value.type == SQLITE_NULL) {
                    row.text_lengths[i] = -1;
                    continue;
                }
                texts.insert(texts.end(), value.text.begin(), value.text.end());
                row.text_lengths[i] = int(value.text.size());
            }
        }
        if (stepped != SQLITE_DONE)
            throw_sqlite(db);
    }
    return CachedRows(std::move(prefixes), std::move(rows), std::move(texts));
}

} // namespace

CachedRows read_cached_rows_below(CacheConnection& connection, const QStringList& folders,
                                  qsizetype expected_rows) {
    QStringList prefixes = row_prefixes(folders);
    const qint64 table_rows = single_number(connection.db(), ROW_ESTIMATE_SQL);
    const bool whole_pass = prefixes.size() == 1 && qint64(expected_rows) * PASS_SHARE_DIVISOR >= table_rows;
    return read_rows(connection, std::move(prefixes), whole_pass,
                     std::size_t(std::min(qint64(expected_rows), table_rows)));
}

std::optional<CachedRows> read_cached_rows_below_uncounted(CacheConnection& connection,
                                                           const QStringList& folders) {
    QStringList prefixes = row_prefixes(folders);
    if (prefixes.size() != 1)
        return read_rows(connection, std::move(prefixes), false, 0);
    sqlite3* db = connection.db();
    const std::optional<QByteArray> lowest = end_key(db, LOWEST_KEY_SQL);
    const std::optional<QByteArray> highest = end_key(db, HIGHEST_KEY_SQL);
    // Keys compare as their bytes, as the table orders them.
    if ((lowest || highest) && (!lowest || !highest || *lowest < native_path(prefixes.front()) ||
                                !(*highest < native_path(prefix_end(prefixes.front())))))
        return std::nullopt;
    // The greatest row id only sizes the buffers; a damaged one must not ask for the impossible.
    const qint64 table_rows = std::clamp<qint64>(single_number(db, ROW_ESTIMATE_SQL), 0, qint64(1) << 20);
    return read_rows(connection, std::move(prefixes), true, std::size_t(table_rows));
}

ImageRecord record_from_cache_row(sqlite3_stmt* row) {
    return record_from_fields(row, stored_fields(row), stored_orientations(row, LOOKUP_ORIENTATION_COLUMN));
}

} // namespace lichtsieb
