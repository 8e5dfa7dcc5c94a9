#pragma once

#include <QString>

namespace lichtsieb {

// SHA-256 of the file's raw bytes as 64 lowercase hexadecimal digits, read in 1 MiB chunks so
// memory use does not grow with the file. Throws CatalogueError (the system's message) when the
// file cannot be opened or read.
QString compute_sha256(const QString& file_path);

// SHA-256 of bytes already in memory, same text form.
QString sha256_of_bytes(const QByteArray& bytes);

} // namespace lichtsieb
