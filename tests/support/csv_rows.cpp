/*
 * Splits the text in one pass, with `quoted` telling whether separators and line ends count as
 * content. A quote inside an unquoted field or a lone line end clears *well_formed, but parsing
 * goes on, so rows are still returned.
 */
#include "support/csv_rows.h"

namespace lichtsieb::test {

QList<QStringList> parse_csv(const QString& text, bool* well_formed) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    *well_formed = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The doubled quote must be tested before the closing one: `"b""c"` gives b"c.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else if (c == u';') {
            row.append(field);
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
            ++i;
        } else if (c == u'"' || c == u'\n' || c == u'\r') {
            *well_formed = false;
        } else {
            field += c;
        }
    }
    // A last row without CR LF, such as `a;b`, is missing from the result.
    if (quoted || !field.isEmpty() || !row.isEmpty())
        *well_formed = false;
    return rows;
}

} // namespace lichtsieb::test
