/*
 * Reads a protocol back into rows that later steps can act on. read_protocol loads the file,
 * parse_protocol_rows splits its whole rows into fields, and row_of turns each data row into a
 * ProtocolRow. Broken dialect or a foreign header rejects the entire file, whereas a bad field
 * count, path or size marks just its own row through `defect`.
 */
#include "disposal/protocol_reader.h"

#include "disposal/protocol_paths.h"
#include "disposal/protocol_writer.h"
#include "platform/native_names.h"
#include "platform/read_only_file.h"

#include <QFile>

namespace lichtsieb {

namespace {

// Must equal the number of columns in ProtocolWriter::header().
constexpr int COLUMNS = 8;

// A row with a defect is still returned with its number, so the numbering has no gaps. If the
// field count is wrong nothing else is filled in, since the positions would mean nothing.
ProtocolRow row_of(const QStringList& fields, int number) {
    ProtocolRow row;
    row.number = number;
    if (fields.size() != COLUMNS) {
        row.defect = QStringLiteral("Zeile mit %1 statt %2 Feldern").arg(fields.size()).arg(COLUMNS);
        return row;
    }
    row.timestamp = fields[0];
    row.mode = fields[1];
    row.status = fields[2];
    row.partition = fields[6];
    row.message = fields[7];
    bool number_ok = false;
    row.size_bytes = fields[5].toLongLong(&number_ok);
    const std::optional<QString> source = path_from_protocol_text(fields[PROTOCOL_SOURCE_COLUMN]);
    const std::optional<QString> target = path_from_protocol_text(fields[PROTOCOL_TARGET_COLUMN]);
    if (source)
        row.source_path = *source;
    if (target)
        row.target_path = *target;
    // One defect is reported per row: the source path comes before the target path, and either
    // before the size.
    if (!source || !target)
        row.defect = QStringLiteral("Pfad im Protokoll nicht lesbar: %1")
                         .arg(source ? fields[PROTOCOL_TARGET_COLUMN] : fields[PROTOCOL_SOURCE_COLUMN]);
    else if (!number_ok)
        row.defect = QStringLiteral("Größe im Protokoll nicht lesbar: %1").arg(fields[5]);
    return row;
}

} // namespace

std::optional<QList<QStringList>> parse_protocol_rows(const QByteArray& bytes) {
    // Cutting at the last whole row first means the loop ends between rows, with `row` and `field`
    // empty and no quote open.
    const qsizetype end = ProtocolWriter::whole_rows_end(bytes);
    const QString text = QString::fromUtf8(bytes.constData(), end);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool after_quote = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The field "a;""b" in its quotes reads as a;"b: the semicolon is plain text here, the
            // doubled quote yields one, and the final quote closes the field.
            if (c != u'"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else {
                quoted = false;
                after_quote = true;
            }
            continue;
        }
        if (c == u';' || c == u'\r') {
            // Outside quotes a CR counts only together with its LF; the LF is skipped below once
            // the row is stored.
            if (c == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))
                return std::nullopt;
            row.append(field);
            field.clear();
            after_quote = false;
            if (c == u'\r') {
                rows.append(row);
                row.clear();
                ++i;
            }
        } else if (after_quote || c == u'\n') {
            // After a closing quote only a separator or the row's end may follow, and a bare LF
            // ends no row.
            return std::nullopt;
        } else if (c == u'"') {
            // A quote may open a field only at its very start; the writer quotes every field that
            // contains one.
            if (!field.isEmpty())
                return std::nullopt;
            quoted = true;
        } else {
            field += c;
        }
    }
    return rows;
}

std::optional<QList<ProtocolRow>> read_protocol(const QString& path, QString* error) {
    QFile file;
    QString reason;
    if (!open_read_only(file, path, &reason)) {
        if (error)
            *error = QStringLiteral("Protokoll %1 nicht lesbar: %2").arg(displayable_path(path), reason);
        return std::nullopt;
    }
    const std::optional<QList<QStringList>> fields = parse_protocol_rows(file.readAll());
    if (!fields || fields->isEmpty() || fields->front() != ProtocolWriter::header()) {
        if (error)
            *error = QStringLiteral("%1 ist kein Protokoll von Lichtsieb").arg(displayable_path(path));
        return std::nullopt;
    }
    QList<ProtocolRow> rows;
    rows.reserve(fields->size() - 1);
    // Index 0 is the header, so the index serves directly as the row number, from 1.
    for (qsizetype i = 1; i < fields->size(); ++i)
        rows.append(row_of(fields->at(i), int(i)));
    return rows;
}

} // namespace lichtsieb
