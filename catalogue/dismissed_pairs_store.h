#pragma once

#include "catalogue/dismissed_pairs.h"

#include <QString>

#include <optional>

struct sqlite3;

namespace lichtsieb {

class CacheConnection;

// The "Kein Duplikat" marks live in the scan cache's database, in a table of their own
// (dismissed_pairs), keyed by content: they follow a photo through renames, moves and rescans.

// Creates the table where it is missing; another instance may create it at the same moment, and
// its table serves as well. The SQLite result code of a failure, SQLITE_OK once the table is there.
int set_up_dismissed_pairs_table(sqlite3* db, QString& message);
// The statements the marks use, for the check that the database's schema serves them.
const char* const* dismissed_pairs_statements();

// Every mark; rows that are not two SHA-256 texts in order are passed over. Throws CatalogueError.
DismissedPairs read_dismissed_pairs(CacheConnection& connection);
// Adds or removes the pairs in one transaction of their own, committed before returning. Throws
// CatalogueError; nothing is changed then.
void store_dismissed_pairs(CacheConnection& connection, const QList<ContentPair>& pairs);
void forget_dismissed_pairs(CacheConnection& connection, const QList<ContentPair>& pairs);

// The marks that can still be read from a database file set aside as damaged; absent when none
// could be read at all (not a database, or its table unreadable from the first row). Reading stops
// at the first damaged row and keeps what came before. The file is opened read-only.
std::optional<DismissedPairs> read_dismissed_pairs_of_damaged(const QString& db_file);

// The log line on the marks of a database that was just set aside as damaged; empty when none was,
// or when it held no marks.
QString carried_marks_log_line(const CacheConnection& connection);

} // namespace lichtsieb
