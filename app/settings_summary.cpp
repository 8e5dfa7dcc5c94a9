/*
 * Builds the German texts of the settings tab and the rich-text summary of the current
 * preparation. settings_summary_html turns a state into one table of single values followed by
 * three folder lists, with paths shortened and escaped on the way in. The functions keep no state
 * and touch no widgets, so the same input gives the same text.
 */
#include "app/settings_summary.h"

#include "review/rotation_texts.h"

#include <algorithm>
#include <string>

namespace lichtsieb {

namespace {

// Limit in characters before escaping. A longer path keeps (96 - 3) / 2 = 46 characters at each
// end, which makes 95 with the dots.
constexpr int SUMMARY_PATH_LENGTH = 96;
// The toolkit's import of one list takes time quadratic in its items (20,000 folders took seconds
// per refresh); lists of this many items one after another look the same and load in linear time.
constexpr qsizetype SUMMARY_ITEMS_PER_LIST = 100;

QString folder_list_html(const QStringList& folders) {
    if (folders.isEmpty())
        return QStringLiteral("<div style=\"color: #708394;\">Keine Einträge</div>");
    QString html;
    // With 250 folders this makes three lists, of rows 0 to 99, 100 to 199 and 200 to 249. The
    // first alone has the 2px top margin, and the first two have their bottom margin removed so
    // that no gap shows.
    for (qsizetype first = 0; first < folders.size(); first += SUMMARY_ITEMS_PER_LIST) {
        const qsizetype end = std::min(folders.size(), first + SUMMARY_ITEMS_PER_LIST);
        // Only the outer edges of the run of lists keep a margin, as one list would.
        const QString top = first == 0 ? QStringLiteral("margin-top: 2px;") : QStringLiteral("margin-top: 0;");
        const QString bottom = end < folders.size() ? QStringLiteral(" margin-bottom: 0;") : QString();
        html += QStringLiteral("<ul style=\"%1%2 margin-left: 18px; padding: 0;\">").arg(top, bottom);
        // Shortening comes before escaping; the other way round, the cut could fall inside an
        // entity such as "&amp;" and leave broken text.
        for (qsizetype i = first; i < end; ++i)
            html += QStringLiteral("<li>%1</li>")
                        .arg(middle_ellipsize(folders[i], SUMMARY_PATH_LENGTH).toHtmlEscaped());
        html += QStringLiteral("</ul>");
    }
    return html;
}

// The result is ready to go into HTML, as row() below inserts its values unchanged.
QString folder_value(const QString& root) {
    if (root.isEmpty())
        return QStringLiteral("nicht gesetzt");
    return middle_ellipsize(root, SUMMARY_PATH_LENGTH).toHtmlEscaped();
}

} // namespace

QString middle_ellipsize(const QString& text, int max_length) {
    if (text.isEmpty())
        return QString();
    // Counted in UTF-32 because a QString counts UTF-16 units, in which one character outside the
    // basic plane takes two.
    const std::u32string chars = text.toStdU32String();
    const auto length = static_cast<qsizetype>(chars.size());
    if (length <= max_length)
        return text;
    // The minimum of 10 applies to limits below 23. For a limit of 20 the formula gives 8, so 10
    // are kept and a text of 30 characters becomes 23 long, more than the limit.
    const qsizetype keep = std::max<qsizetype>(10, (max_length - 3) / 2);
    if (2 * keep >= length)
        return text; // a tiny max_length: the kept ends would already cover the whole text
    const auto kept = static_cast<std::size_t>(keep);
    return QString::fromStdU32String(chars.substr(0, kept)) + QStringLiteral("...") +
           QString::fromStdU32String(chars.substr(chars.size() - kept));
}

QString search_focus_text(bool focus_similar) {
    return focus_similar ? QStringLiteral("Ähnliche Bilder") : QStringLiteral("Exakte Dubletten");
}

// Any mode other than quarantine reads as the recycle bin.
QString target_mode_text(TargetMode delete_action_mode) {
    return delete_action_mode == TargetMode::quarantine ? QStringLiteral("Quarantäne")
                                                             : QStringLiteral("Papierkorb");
}

// The braces fill FindModeTexts by position: the tool tip first, then the note.
FindModeTexts find_mode_texts(bool focus_similar) {
    if (focus_similar)
        return {QStringLiteral("Ähnliche Bilder werden visuell verglichen.\n\nDiese Treffer können "
                               "Serienaufnahmen oder bewusst ähnliche Motive enthalten. Bitte immer "
                               "sorgfältig prüfen."),
                QStringLiteral("Visuell ähnliche Bilder werden zusätzlich verglichen. Diese Treffer bitte "
                               "später besonders sorgfältig prüfen.")};
    return {QStringLiteral("Exakte Dubletten sind identische Dateien.\n\nDiese Treffer erlauben in der "
                           "Regel eine sichere Vorauswahl zum Entfernen."),
            QStringLiteral("Exakte Dubletten sind identische Dateien. Diese Suche ist schneller und erlaubt "
                           "eine sichere Vorauswahl zum Entfernen.")};
}

QString settings_summary_html(const PreparationState& in) {
    // Inserts label and value as they are, so callers must escape paths beforehand and may pass
    // markup such as the bold search focus. The one arg call with three strings replaces all
    // markers together, so a path containing "%1" is not altered by a later replacement. Only the
    // first row sets a width, which is enough for the whole column.
    const auto row = [](const QString& label, const QString& value, bool first) {
        const QString width = first ? QStringLiteral(" width=\"210\"") : QString();
        return QStringLiteral("<tr><td%1 style=\"padding-top: 3px; padding-bottom: 3px; color: #5B6E81;\">%2"
                              "</td><td style=\"padding-top: 3px; padding-bottom: 3px; padding-left: 10px;\">"
                              "%3</td></tr>")
            .arg(width, label, value);
    };
    const QString heading_style = QStringLiteral("font-weight: 700; color: #18324A;");

    QString html = QStringLiteral("<div style=\"font-family: Segoe UI, Arial, sans-serif; font-size: 13px; "
                                  "color: #23384A; line-height: 1.25;\">");
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" style=\"border-collapse: collapse; "
                           "margin-bottom: 10px;\">");
    html += row(QStringLiteral("Suchfokus"),
                QStringLiteral("<b>%1</b>").arg(search_focus_text(in.auto_analyze_similar)), true);
    html += row(QStringLiteral("Ähnlichkeitsschwelle"), QString::number(in.similarity_threshold), false);
    html += row(rotations_summary_label(), rotations_summary_value(in.include_rotations), false);
    html += row(QStringLiteral("Zielmodus"), target_mode_text(in.delete_action_mode), false);
    html += row(QStringLiteral("Quarantäneordner"), folder_value(in.quarantine_root), false);
    html += row(QStringLiteral("Zielordner für Behaltene"), folder_value(in.keep_target_root), false);
    html += QStringLiteral("</table>");
    // The style text contains no percent sign, so the second arg finds just the marker for the
    // count. The count covers the full list, and each list below it handles the empty case itself.
    html += QStringLiteral("<div style=\"margin-top: 6px; %1\">Scan-Ordner (%2)</div>")
                .arg(heading_style)
                .arg(in.scan_folders.size());
    html += folder_list_html(in.scan_folders);
    html += QStringLiteral("<div style=\"margin-top: 8px; %1\">Ausschlussordner (%2)</div>")
                .arg(heading_style)
                .arg(in.exclude_folders.size());
    html += folder_list_html(in.exclude_folders);
    html += QStringLiteral("<div style=\"margin-top: 8px; %1\">Geschützte Ordner (%2)</div>")
                .arg(heading_style)
                .arg(in.protected_folders.size());
    html += folder_list_html(in.protected_folders);
    // Closes the outer div opened at the start, whose font and colour apply to everything in
    // between.
    html += QStringLiteral("</div>");
    return html;
}

} // namespace lichtsieb
