#pragma once

#include "catalogue/dismissed_pairs.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace lichtsieb {

// The window's marks "Kein Duplikat": what the scan cache holds, kept at hand, and every change
// written through at once. Each call opens the cache for its few rows and closes it again, so no
// connection is held while scans run. Failures come back as the text for the log and the box;
// the marks at hand then stay as the cache holds them.
class DismissedMarkStore {
public:
    explicit DismissedMarkStore(std::chrono::milliseconds busy_timeout = std::chrono::seconds(3));

    const DismissedPairs& pairs() const { return pairs_; }
    // Reads the cache's marks; none and no file made when there is no cache yet.
    std::optional<QString> load();
    // Writes the pairs that are not marked yet; `added` receives how many those were.
    std::optional<QString> add(const QList<ContentPair>& pairs, qsizetype& added);
    std::optional<QString> remove(const QList<ContentPair>& pairs);

private:
    std::chrono::milliseconds busy_timeout_;
    DismissedPairs pairs_;
};

} // namespace lichtsieb
