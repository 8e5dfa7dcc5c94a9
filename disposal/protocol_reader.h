#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lichtsieb {

// One data row of a protocol as written (see ProtocolWriter): the paths as the program carries
// them, read back from their column form (protocol_paths.h).
struct ProtocolRow {
    int number = 0; // 1 for the first row after the header
    QString timestamp;
    QString mode;
    QString status;
    QString source_path;
    QString target_path;
    qint64 size_bytes = 0;
    QString partition;
    QString message;
    // Why the row cannot be acted on (a field missing, a path column that names no path); empty
    // when it reads.
    QString defect;
};

// The fields of each whole row of the protocol dialect (";" between fields, quotes around fields
// that need them, a quote inside doubled, CR LF after each row); a row cut off by a kill at the
// end is left out. Absent when the bytes break the dialect before that.
std::optional<QList<QStringList>> parse_protocol_rows(const QByteArray& bytes);

// The rows of the protocol at `path` after its header; absent with a German text in `error` when
// the file cannot be read or is no protocol of this program.
std::optional<QList<ProtocolRow>> read_protocol(const QString& path, QString* error);

} // namespace lichtsieb
