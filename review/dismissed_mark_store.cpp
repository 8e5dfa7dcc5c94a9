/*
 * Keeps a set of dismissed pairs in memory in step with the scan cache. Each operation opens its
 * own connection, and a standard exception comes back as text, while nullopt means success. The
 * set changes only after the cache calls have returned, so a failure leaves it as it was. Since
 * add filters against this set, load should run first.
 */
#include "review/dismissed_mark_store.h"

#include "catalogue/dismissed_pairs_store.h"
#include "catalogue/scan_cache.h"
#include "platform/exception_text.h"

namespace lichtsieb {

DismissedMarkStore::DismissedMarkStore(std::chrono::milliseconds busy_timeout)
    : busy_timeout_(busy_timeout) {}

std::optional<QString> DismissedMarkStore::load() {
    try {
        std::optional<CacheConnection> connection = open_existing_cache_connection_for_marks(busy_timeout_);
        // Without a cache the set becomes empty, which also drops marks held from an earlier load.
        pairs_ = connection ? read_dismissed_pairs(*connection) : DismissedPairs();
    } catch (const std::exception& error) {
        return exception_text(error);
    }
    return std::nullopt;
}

std::optional<QString> DismissedMarkStore::add(const QList<ContentPair>& pairs, qsizetype& added) {
    added = 0;
    QList<ContentPair> fresh;
    // With A-B marked already and C-D given twice, only one C-D is written and added becomes 1.
    for (const ContentPair& pair : pairs)
        if (!pairs_.contains(pair.low, pair.high) && !fresh.contains(pair))
            fresh.append(pair);
    if (fresh.isEmpty())
        return std::nullopt;
    try {
        CacheConnection connection = open_cache_connection_for_marks(busy_timeout_);
        store_dismissed_pairs(connection, fresh);
    } catch (const std::exception& error) {
        return exception_text(error);
    }
    for (const ContentPair& pair : fresh)
        pairs_.insert(pair);
    added = fresh.size();
    return std::nullopt;
}

std::optional<QString> DismissedMarkStore::remove(const QList<ContentPair>& pairs) {
    try {
        // Unlike add, this does not filter: pairs missing from the set are passed on too, and even
        // an empty list opens the cache.
        CacheConnection connection = open_cache_connection_for_marks(busy_timeout_);
        forget_dismissed_pairs(connection, pairs);
    } catch (const std::exception& error) {
        return exception_text(error);
    }
    for (const ContentPair& pair : pairs)
        pairs_.remove(pair);
    return std::nullopt;
}

} // namespace lichtsieb
