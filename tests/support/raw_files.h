#pragma once

#include <QByteArray>

namespace lichtsieb::test {

// Files by their raw bytes, past every text conversion: names that are no valid UTF-8 are out of
// Qt's own reach.
bool create_raw(const QByteArray& path, const QByteArray& content);
// The file's content, or "(missing)" when it cannot be opened.
QByteArray read_raw(const QByteArray& path);
bool raw_exists(const QByteArray& path);
// rm -r of `path` by the bytes of the names, which QDir's own cannot reach when they are no UTF-8.
void remove_raw_tree(const QByteArray& path);

} // namespace lichtsieb::test
