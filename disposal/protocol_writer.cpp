/*
 * Writes the CSV protocol row by row and can resume one that an earlier run left behind. A row
 * passes through format_protocol_row, which makes the path columns exact, then format_row and
 * escape_field, and is appended to the RecordFile. Open or reopen has to come before write_row.
 * whole_rows_end defines what a complete row is, both for reopen here and for the protocol reader.
 */
#include "disposal/protocol_writer.h"

#include "disposal/protocol_paths.h"
#include "platform/native_names.h"

#include <QDateTime>

namespace lichtsieb {

ProtocolWriter::ProtocolWriter(const QString& path)
    : path_(path) {}

const QStringList& ProtocolWriter::header() {
    // The order is part of the file format: PROTOCOL_SOURCE_COLUMN and PROTOCOL_TARGET_COLUMN
    // index into it, and read_protocol accepts only a file whose first row equals it.
    static const QStringList columns = {
        QStringLiteral("timestamp"),   QStringLiteral("mode"),        QStringLiteral("status"),
        QStringLiteral("source_path"), QStringLiteral("target_path"), QStringLiteral("size_bytes"),
        QStringLiteral("partition"),   QStringLiteral("message"),
    };
    return columns;
}

QString ProtocolWriter::timestamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ProtocolWriter::escape_field(const QString& text) {
    // A name byte that is no UTF-8 would otherwise be written as a plain "?".
    const QString field = displayable_path(text);
    const bool needs_quotes =
        field.contains(u';') || field.contains(u'"') || field.contains(u'\r') || field.contains(u'\n');
    if (!needs_quotes)
        return field;
    QString quoted = field;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray ProtocolWriter::format_row(const QStringList& fields) {
    QStringList escaped;
    escaped.reserve(fields.size());
    for (const QString& field : fields)
        escaped.append(escape_field(field));
    return escaped.join(u';').toUtf8() + "\r\n";
}

// For a CR LF b CR LF c the result is 6 with two rows, and the trailing c lies outside. If a quote
// is never closed, everything after it counts as field text and the end stays at the row before.
qsizetype ProtocolWriter::whole_rows_end(const QByteArray& bytes, int* rows) {
    // Inside quotes a CR LF belongs to a field; a doubled quote toggles twice and changes nothing.
    bool quoted = false;
    qsizetype end = 0;
    int count = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            end = i + 2;
            ++count;
            ++i;
        }
    }
    if (rows)
        *rows = count;
    return end;
}

QString ProtocolWriter::failure_text(const QString& reason) const {
    // Both values go in with a single arg call, so a "%2" within the path stays as it is.
    return QStringLiteral("Protokolldatei %1 konnte nicht geschrieben werden: %2").arg(path_, reason);
}

bool ProtocolWriter::open(QString* error) {
    QString reason;
    if (!file_.open(path_, RecordFile::Opening::Emptied, &reason)) {
        if (error)
            *error = QStringLiteral("Protokolldatei %1 konnte nicht angelegt werden: %2").arg(path_, reason);
        return false;
    }
    return write_row(header(), error);
}

bool ProtocolWriter::reopen(int* rows, QString* error) {
    QString reason;
    std::optional<QByteArray> bytes;
    // read_all runs only if opening succeeded; either failure fills `reason` and ends in the same
    // branch.
    if (!file_.open(path_, RecordFile::Opening::Existing, &reason) || !(bytes = file_.read_all(&reason))) {
        if (error)
            *error = QStringLiteral("Protokolldatei %1 konnte nicht geöffnet werden: %2").arg(path_, reason);
        file_.close(nullptr);
        return false;
    }
    int whole = 0;
    const qsizetype end = whole_rows_end(*bytes, &whole);
    // The cut-off rest must go before anything is appended, or the next row would be joined onto
    // it.
    if (end != bytes->size() && !file_.truncate(end, &reason)) {
        if (error)
            *error = failure_text(reason);
        return false;
    }
    // No whole row means the file was empty or its header was cut off, so the header is written
    // anew and counted as the one whole row.
    if (whole == 0) {
        if (!write_row(header(), error))
            return false;
        whole = 1;
    }
    // The header is not counted: four whole rows give 3.
    if (rows)
        *rows = whole - 1;
    return true;
}

// The paths are converted before format_row, because escape_field would turn undecodable bytes
// into U+FFFD and lose the name; the URI form is plain ASCII and passes unchanged. Rows too short
// to have a path column are let through.
QByteArray ProtocolWriter::format_protocol_row(QStringList fields) {
    for (const int column : {PROTOCOL_SOURCE_COLUMN, PROTOCOL_TARGET_COLUMN}) {
        if (column < fields.size())
            fields[column] = protocol_path_text(fields[column]);
    }
    return format_row(fields);
}

bool ProtocolWriter::write_row(const QStringList& fields, QString* error) {
    QString reason;
    if (!file_.append(format_protocol_row(fields), false, &reason)) {
        if (error)
            *error = failure_text(reason);
        return false;
    }
    return true;
}

bool ProtocolWriter::sync(QString* error) {
    QString reason;
    if (!file_.sync(&reason)) {
        if (error)
            *error = failure_text(reason);
        return false;
    }
    return true;
}

bool ProtocolWriter::close(QString* error) {
    QString reason;
    if (!file_.close(&reason)) {
        if (error)
            *error = failure_text(reason);
        return false;
    }
    return true;
}

} // namespace lichtsieb
