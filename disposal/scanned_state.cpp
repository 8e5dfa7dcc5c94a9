/*
 * Decides whether a file still matches what a scan recorded: size first, then identity and time,
 * each compared where the scan has a value.
 */
#include "disposal/scanned_state.h"

#include "platform/file_status.h"

namespace lichtsieb {

bool still_as_scanned(const ScannedState& scanned, qint64 size, const std::optional<FileIdentity>& identity,
                      const std::optional<qint64>& mtime_ns) {
    if (size != scanned.size)
        return false;
    if ((scanned.identity || scanned.mtime_ns) && !identity)
        return false;
    if (scanned.identity && identity != scanned.identity)
        return false;
    return !scanned.mtime_ns || mtime_ns == scanned.mtime_ns;
}

bool still_as_scanned_on_disk(const QString& path, const ScannedState& scanned) {
    const std::optional<FileStatus> now = read_file_status(path);
    // A path that cannot be read, or that now names a folder, is no match.
    return now && !now->is_directory && still_as_scanned(scanned, now->size, now->identity, now->mtime_ns);
}

} // namespace lichtsieb
