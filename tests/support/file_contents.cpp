/*
 * Reads and writes whole files for tests; neither function reports a failure to its caller.
 */
#include "support/file_contents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lichtsieb::test {

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The parent folder is made first, since opening for writing creates only the file itself.
void write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

} // namespace lichtsieb::test
