#pragma once

#include <QByteArray>
#include <QString>

namespace lichtsieb::test {

// The whole content of a file; empty when it cannot be read.
QByteArray read_file(const QString& path);
// Writes a file with its missing parent folders, replacing what was there.
void write_file(const QString& path, const QByteArray& content);

} // namespace lichtsieb::test
