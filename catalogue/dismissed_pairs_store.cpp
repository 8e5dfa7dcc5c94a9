/*
 * Keeps the dismissed pairs in a table of the scan cache's SQLite database. Storing and forgetting
 * share change_pairs(), which commits a whole list or rolls it back. Both ways of reading share
 * read_rows(), which reports separately whether anything was read and whether something failed:
 * the normal read throws on a failure, while the read of a damaged database keeps the rows that
 * came before it. Rows are checked on the way in, so the table's contents need not be well formed.
 */
#include "catalogue/dismissed_pairs_store.h"

#include "catalogue/catalogue_error.h"
#include "catalogue/scan_cache.h"

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace lichtsieb {

namespace {

// The primary key is the pair itself, and WITHOUT ROWID stores the rows in that key's order with
// no second index. As the lower hash comes first, a pair cannot occupy two rows under swapped
// names.
const char* const CREATE_SQL = "CREATE TABLE dismissed_pairs ("
                               "sha_low TEXT NOT NULL, "
                               "sha_high TEXT NOT NULL, "
                               "marked_at INTEGER NOT NULL, "
                               "PRIMARY KEY (sha_low, sha_high)) WITHOUT ROWID";
const char* const EXISTS_SQL =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'dismissed_pairs'";
const char* const SELECT_SQL = "SELECT sha_low, sha_high FROM dismissed_pairs";
// Marking a pair again is no error and leaves its first marked_at in place.
const char* const INSERT_SQL =
    "INSERT INTO dismissed_pairs (sha_low, sha_high, marked_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT DO NOTHING";
const char* const DELETE_SQL = "DELETE FROM dismissed_pairs WHERE sha_low = ?1 AND sha_high = ?2";
// The closing null lets a caller walk the list without knowing its length.
const char* const STATEMENTS[] = {SELECT_SQL, INSERT_SQL, DELETE_SQL, nullptr};

[[noreturn]] void throw_sqlite(sqlite3* db) {
    throw CatalogueError(QString::fromUtf8(sqlite3_errmsg(db)));
}

SqliteStatement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw_sqlite(db);
    }
    return SqliteStatement(statement);
}

bool table_exists(sqlite3* db) {
    const SqliteStatement statement = prepare(db, EXISTS_SQL);
    const int stepped = sqlite3_step(statement.get());
    if (stepped == SQLITE_ROW)
        return true;
    // Neither a row nor the end means the query itself failed; answering false here would pass an
    // unreadable database off as one without the table.
    if (stepped != SQLITE_DONE)
        throw_sqlite(db);
    return false;
}

void bind_text(sqlite3_stmt* statement, int index, const QString& text) {
    // SQLITE_TRANSIENT (the database copies the text), spelled without the header's C cast.
    const auto transient = reinterpret_cast<sqlite3_destructor_type>(std::intptr_t(-1));
    // These bytes are freed when the function returns, before the statement is stepped, which is
    // why the database needs its own copy.
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), transient);
}

QString column_text(sqlite3_stmt* row, int column) {
    // A NULL, number or blob becomes an empty text, which content_pair() rejects, so the row is
    // skipped.
    if (sqlite3_column_type(row, column) != SQLITE_TEXT)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
                             sqlite3_column_bytes(row, column));
}

// Reads rows until the table ends or a step fails; whether any step succeeded at all is `read_any`.
DismissedPairs read_rows(sqlite3* db, bool& read_any, bool& failed) {
    DismissedPairs pairs;
    read_any = false;
    failed = false;
    sqlite3_stmt* raw = nullptr;
    // Prepared here and not through prepare(), which would throw: a missing or unreadable table
    // has to come back as `failed` with no pairs.
    if (sqlite3_prepare_v2(db, SELECT_SQL, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        failed = true;
        return pairs;
    }
    const SqliteStatement statement(raw);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(raw)) == SQLITE_ROW) {
        read_any = true;
        const QString low = column_text(raw, 0);
        const QString high = column_text(raw, 1);
        // Stored by another program or damaged: only a pair as this program writes it counts.
        const std::optional<ContentPair> pair = content_pair(low, high);
        // content_pair() lowers and sorts its arguments, so this comparison drops a row in upper
        // case or with its sides swapped. Such a row could not be deleted later by its normal
        // form.
        if (pair && pair->low == low && pair->high == high)
            pairs.insert(*pair);
    }
    // Reaching the end counts as read even without a row, which tells an empty table from an
    // unreadable one.
    if (stepped == SQLITE_DONE)
        read_any = true;
    else
        failed = true;
    return pairs;
}

// Stores or deletes all the pairs in one transaction. Deleting a pair that has no row also ends in
// SQLITE_DONE and so counts as success.
void change_pairs(CacheConnection& connection, const QList<ContentPair>& pairs, bool inserting) {
    if (pairs.isEmpty())
        return;
    sqlite3* db = connection.db();
    const SqliteStatement statement = prepare(db, inserting ? INSERT_SQL : DELETE_SQL);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    try {
        connection.begin_writes();
        for (const ContentPair& pair : pairs) {
            bind_text(statement.get(), 1, pair.low);
            bind_text(statement.get(), 2, pair.high);
            // The DELETE statement has only two parameters; the time belongs to the INSERT alone,
            // and one value serves the whole list.
            if (inserting)
                sqlite3_bind_int64(statement.get(), 3, now);
            const int stepped = sqlite3_step(statement.get());
            // SQLite refuses new bindings on a stepped statement until it is reset. The reset
            // comes before the check so that a failed statement is not left active for the
            // rollback; the connection's error message still describes the failed step.
            sqlite3_reset(statement.get());
            if (stepped != SQLITE_DONE)
                throw_sqlite(db);
        }
        connection.commit();
    } catch (...) {
        // Some SQLite errors end the transaction by themselves, and ROLLBACK outside one is an
        // error, so it is issued only while one is open. It undoes everything uncommitted on this
        // connection.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace

int set_up_dismissed_pairs_table(sqlite3* db, QString& message) {
    try {
        if (table_exists(db))
            return SQLITE_OK;
        if (sqlite3_exec(db, CREATE_SQL, nullptr, nullptr, nullptr) == SQLITE_OK)
            return SQLITE_OK;
        // Code and message are fetched before table_exists() runs, because its own calls would
        // replace them.
        const int code = sqlite3_extended_errcode(db);
        message = QString::fromUtf8(sqlite3_errmsg(db));
        // Another connection may have created the table between the check and the CREATE; then the
        // failure does not matter. `message` is filled even so, and has meaning only beside a code
        // other than SQLITE_OK.
        return table_exists(db) ? SQLITE_OK : code;
    } catch (const CatalogueError& error) {
        message = error.message();
        return sqlite3_extended_errcode(db);
    }
}

const char* const* dismissed_pairs_statements() {
    return STATEMENTS;
}

DismissedPairs read_dismissed_pairs(CacheConnection& connection) {
    bool read_any = false;
    bool failed = false;
    DismissedPairs pairs = read_rows(connection.db(), read_any, failed);
    // A read that breaks off halfway throws, so the caller does not take part of the marks for all
    // of them.
    if (failed)
        throw_sqlite(connection.db());
    return pairs;
}

void store_dismissed_pairs(CacheConnection& connection, const QList<ContentPair>& pairs) {
    change_pairs(connection, pairs, true);
}

void forget_dismissed_pairs(CacheConnection& connection, const QList<ContentPair>& pairs) {
    change_pairs(connection, pairs, false);
}

std::optional<DismissedPairs> read_dismissed_pairs_of_damaged(const QString& db_file) {
    // Read-only, so the copy kept for the user stays as it was, companions included.
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(QFile::encodeName(db_file).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Wrapped before the result is checked, because SQLite usually hands out a handle even when
    // opening fails, and it has to be closed too.
    const SqliteHandle db(raw);
    if (opened != SQLITE_OK)
        return std::nullopt;
    // The file is data, not code.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    bool read_any = false;
    bool failed = false;
    DismissedPairs pairs = read_rows(db.get(), read_any, failed);
    // `failed` is ignored on purpose: if the read breaks after three rows, those three are
    // returned. Absent means that not even one step succeeded.
    if (!read_any)
        return std::nullopt;
    return pairs;
}

QString carried_marks_log_line(const CacheConnection& connection) {
    const std::optional<CarriedMarks>& marks = connection.carried_marks();
    if (!marks || !connection.damaged_backup())
        return QString();
    if (!marks->readable)
        return QStringLiteral(
                   "Die Markierungen „Kein Duplikat“ des beschädigten Scan-Caches ließen sich nicht "
                   "lesen und gelten nicht mehr. Die beschädigte Datei bleibt erhalten: %1")
            .arg(*connection.damaged_backup());
    // Nothing was lost and nothing carried over, so there is nothing to log. The unreadable case
    // is handled above, where a count would say nothing.
    if (marks->count == 0)
        return QString();
    return QStringLiteral("Markierungen „Kein Duplikat“ aus dem beschädigten Scan-Cache übernommen: %1 Paare")
        .arg(marks->count);
}

} // namespace lichtsieb
