#pragma once

#include "platform/file_identity.h"

#include <QString>

#include <optional>

namespace lichtsieb {

struct FileStatus {
    qint64 size = 0;
    qint64 mtime_ns = 0; // whole nanoseconds since the Unix epoch
    FileIdentity identity;
    bool is_directory = false;
    bool is_regular_file = false;
};

// Status of the entry at `path`, symbolic links followed. Absent with `error` set (the
// system's message) when it cannot be read.
std::optional<FileStatus> read_file_status(const QString& path, QString* error = nullptr);

// The same for the entry at `path` itself: a link is not followed.
std::optional<FileStatus> read_entry_status(const QString& path, QString* error = nullptr);

} // namespace lichtsieb
