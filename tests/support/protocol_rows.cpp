/*
 * Parses strictly in one pass: the first breach of the format drops all rows and returns an empty
 * list with a reason. Empty input also gives an empty list but leaves `error` untouched, so a
 * caller tells the two apart by `error`, which success never clears.
 */
#include "support/protocol_rows.h"

namespace lichtsieb::test {

QList<QStringList> parse_protocol(const QByteArray& bytes, QString* error) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Tells an opened but empty field from none at all: `""` at the end of the text leaves `field`
    // empty, yet still counts as an unfinished row.
    bool field_started = false;
    qsizetype i = 0;
    auto fail = [&](const QString& why) {
        // `i` is captured by reference, so this is the current position, counted in UTF-16 units
        // of the decoded text, not in bytes.
        if (error)
            *error = QStringLiteral("%1 at offset %2").arg(why).arg(i);
        return QList<QStringList>();
    };
    while (i < text.size()) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    i += 2;
                    continue;
                }
                quoted = false;
                ++i;
                // At the end of the text this passes, and the check after the loop reports the
                // missing CR LF.
                if (i < text.size() && text[i] != u';' && text[i] != u'\r')
                    return fail(QStringLiteral("text after closing quote"));
                continue;
            }
            field += c;
            ++i;
            continue;
        }
        if (c == u'"') {
            if (field_started)
                return fail(QStringLiteral("quote inside unquoted field"));
            quoted = true;
            field_started = true;
            ++i;
        } else if (c == u';') {
            row.append(field);
            field.clear();
            field_started = false;
            ++i;
        } else if (c == u'\r') {
            if (i + 1 >= text.size() || text[i + 1] != u'\n')
                return fail(QStringLiteral("CR without LF"));
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            field_started = false;
            i += 2;
        } else if (c == u'\n') {
            return fail(QStringLiteral("bare LF outside quotes"));
        } else {
            field += c;
            field_started = true;
            ++i;
        }
    }
    if (quoted || field_started || !row.isEmpty())
        return fail(QStringLiteral("last row not ended by CR LF"));
    return rows;
}

} // namespace lichtsieb::test
