#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lichtsieb {

// File names on Linux are bytes, the program's paths are texts. Names copied from old cameras,
// archives or FAT cards often hold Latin-1 or other legacy bytes that are no valid UTF-8; a lossy
// decoding (U+FFFD) would name a different file on the way back. So each byte that is not part
// of a valid UTF-8 sequence is carried as the lone low surrogate U+DC80 + byte (bytes 0x80-0xFF,
// so U+DC80-U+DCFF), and encoding turns it back into that byte. Valid names decode to their
// ordinary text and encode to their UTF-8. Every file-system call of the program takes its
// bytes from native_path() and every listed name comes through path_from_native().

// The longest file name, in native bytes, that the file systems the program meets accept.
inline constexpr qsizetype MAX_NAME_BYTES = 255;

// The native bytes of a path text. Surrogates outside the carried range, which no decoded name
// holds, are encoded as Qt's UTF-8 encoder does.
QByteArray native_path(const QString& path);

// The path text of native bytes; native_path() gives the very bytes back.
QString path_from_native(QByteArrayView native);

// True when `path` carries at least one byte that is not valid UTF-8.
bool holds_undecodable_bytes(const QString& path);

// The form to show a user (log, table, dialogs, messages): each carried byte as U+FFFD. Never
// used to reach a file.
QString displayable_path(const QString& path);

// The file URI of an absolute path: "file://" and the path's native bytes, each byte but the
// letters, digits, "-", ".", "_", "~" and "/" as %XX (upper-case hex). It names every byte, and so
// every name, exactly, in plain ASCII.
QByteArray native_file_uri(const QString& path);

// The path of a file URI with an empty host: "file://" and an absolute path in which every "%" is
// followed by two hex digits and every other character is printable ASCII. Absent otherwise.
std::optional<QString> path_from_file_uri(QByteArrayView uri);

} // namespace lichtsieb
