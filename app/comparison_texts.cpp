/*
 * Turns facts, matches and positions into the German texts of the comparison, without keeping any
 * state. The facts and the legend take their sign from the same function, so the legend explains
 * the sign in use.
 */
#include "app/comparison_texts.h"

#include "app/detail_texts.h"

#include <QStringList>

namespace lichtsieb {

QString difference_mark() {
    return QStringLiteral("≠");
}

QString difference_legend() {
    return QStringLiteral("%1 weicht von der anderen Datei ab").arg(difference_mark());
}

QString comparison_facts_html(const QList<ComparisonFact>& facts, bool kept_side) {
    QStringList lines;
    for (const ComparisonFact& fact : facts) {
        // The lines are rich text: an unescaped angle bracket or ampersand in a value would be
        // read as markup.
        const QString value = (kept_side ? fact.kept : fact.shown).toHtmlEscaped();
        const QString label = fact.label.toHtmlEscaped();
        if (fact.differs)
            lines << QStringLiteral("<span style=\"color: #9A3412; background: #FFF7ED; font-weight: 700;\">"
                                    "%1 %2: %3</span>")
                         .arg(difference_mark(), label, value);
        else
            lines << QStringLiteral("<span style=\"color: #334B5C;\">%1: %2</span>").arg(label, value);
    }
    return lines.join(QStringLiteral("<br>"));
}

QString comparison_match_text(bool similar_view, const std::optional<SimilarMatch>& match) {
    if (!similar_view)
        return QStringLiteral("Zur empfohlenen Datei: gleicher Inhalt (SHA-256)");
    // The similar view without a match leaves the line empty; the exact view never looks at the
    // match.
    if (!match)
        return QString();
    return QStringLiteral("Zur empfohlenen Datei: %1").arg(match_text(*match));
}

QString comparison_position_text(int group_number, int index, int count) {
    return QStringLiteral("Gruppe %1 — Bild %2 von %3 neben der behaltenen Datei")
        .arg(group_number)
        .arg(index)
        .arg(count);
}

QString comparison_title(int group_number) {
    return QStringLiteral("Vergleichen — Gruppe %1").arg(group_number);
}

} // namespace lichtsieb
