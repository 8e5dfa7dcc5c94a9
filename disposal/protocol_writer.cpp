#include "disposal/protocol_writer.h"

#include "platform/native_names.h"

namespace lichtsieb {

ProtocolWriter::ProtocolWriter(const QString& path)
    : file_(path) {}

const QStringList& ProtocolWriter::header() {
    static const QStringList columns = {
        QStringLiteral("timestamp"),   QStringLiteral("mode"),        QStringLiteral("status"),
        QStringLiteral("source_path"), QStringLiteral("target_path"), QStringLiteral("size_bytes"),
        QStringLiteral("partition"),   QStringLiteral("message"),
    };
    return columns;
}

QString ProtocolWriter::escape_field(const QString& text) {
    // A name byte that is no UTF-8 would otherwise be written as a plain "?".
    const QString field = displayable_path(text);
    const bool needs_quotes =
        field.contains(u';') || field.contains(u'"') || field.contains(u'\r') || field.contains(u'\n');
    if (!needs_quotes)
        return field;
    QString quoted = field;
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

bool ProtocolWriter::open(QString* error) {
    // No QIODevice::Text: the CR LF row ends are written as they are on every platform.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("Protokolldatei %1 konnte nicht angelegt werden: %2")
                         .arg(file_.fileName(), file_.errorString());
        return false;
    }
    return write_row(header(), error);
}

bool ProtocolWriter::write_row(const QStringList& fields, QString* error) {
    const QByteArray row = format_row(fields);
    if (file_.write(row) != row.size() || !file_.flush()) {
        if (error)
            *error = QStringLiteral("Protokolldatei %1 konnte nicht geschrieben werden: %2")
                         .arg(file_.fileName(), file_.errorString());
        return false;
    }
    return true;
}

bool ProtocolWriter::close(QString* error) {
    if (!file_.isOpen())
        return true;
    const bool flushed = file_.flush();
    const QString reason = file_.errorString();
    file_.close();
    if (!flushed && error)
        *error = QStringLiteral("Protokolldatei %1 konnte nicht geschrieben werden: %2")
                     .arg(file_.fileName(), reason);
    return flushed;
}

} // namespace lichtsieb
