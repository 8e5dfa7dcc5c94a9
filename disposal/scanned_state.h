#pragma once

#include "platform/file_identity.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace lichtsieb {

// What the scan saw of a file. Time and identity are absent where the scan did not read them.
struct ScannedState {
    qint64 size = 0;
    std::optional<qint64> mtime_ns;
    std::optional<FileIdentity> identity;
};

// What must still hold right before a file is moved: it is what the scan saw, and, when its group
// keeps other copies of it, at least one of `copies_that_stay` is too. A copy saved anew since
// holds other content, so it no longer counts.
struct FileGuard {
    ScannedState scanned;
    QList<QPair<QString, ScannedState>> copies_that_stay; // empty: none needs to stay
};

using FileGuards = QHash<QString, FileGuard>; // normalised path -> its guard

// Whether a file read now is still what the scan saw. `identity` and `mtime_ns` are absent when
// its status could not be read, which is no match unless the scan read neither.
bool still_as_scanned(const ScannedState& scanned, qint64 size, const std::optional<FileIdentity>& identity,
                      const std::optional<qint64>& mtime_ns);

// The same for the file at `path` as it is on the disk now, links followed.
bool still_as_scanned_on_disk(const QString& path, const ScannedState& scanned);

} // namespace lichtsieb
