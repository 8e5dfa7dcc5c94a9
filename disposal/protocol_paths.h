#pragma once

#include <QString>

#include <optional>

namespace lichtsieb {

// How the protocol's path columns (source_path, target_path) name a file. A path that is valid
// UTF-8 is written as it is: an absolute path, which begins with "/" (or a drive). A path with a
// byte that is no UTF-8 is written as its file URI, "file://" and the bytes percent-encoded
// (native_file_uri): no absolute path begins with "file:", so a reader always tells the two
// forms apart, and the URI gives the very bytes back.

inline constexpr int PROTOCOL_SOURCE_COLUMN = 3;
inline constexpr int PROTOCOL_TARGET_COLUMN = 4;

QString protocol_path_text(const QString& path);

// The path a path column names; absent for a "file:" text that is no well-formed URI. An empty
// column stays empty.
std::optional<QString> path_from_protocol_text(const QString& text);

} // namespace lichtsieb
