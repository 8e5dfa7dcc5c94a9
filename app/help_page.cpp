/*
 * Builds the help page as one HTML string: the numbered steps of a normal run, then a glossary.
 * The current search focus and target mode are written into the steps, so the page has to be built
 * again when either setting changes. The glossary does not depend on them; it comes from
 * help_terms(), and a loop at the end turns its entries into headings and paragraphs.
 */
#include "app/help_page.h"

#include "app/settings_summary.h"
#include "review/rotation_texts.h"

#include <QList>

namespace lichtsieb {

namespace {

// One entry of the glossary. Both parts are put into the HTML without escaping, so a literal "<"
// or "&" in a heading or a paragraph has to be written as an entity.
struct HelpTerm {
    QString heading;
    QString paragraph; // rich text
};

// The list is built at the first call and kept until the program ends, so the returned reference
// stays valid. Its order is the order on the page. The two rotation texts are asked for only once,
// while the list is built, and would not follow a later change.
const QList<HelpTerm>& help_terms() {
    static const QList<HelpTerm> terms = {
        {QStringLiteral("Suchfokus"),
         QStringLiteral(
             "Legt fest, ob nach <b>Exakten Dubletten</b> oder <b>Ähnlichen Bildern</b> gesucht wird.")},
        {QStringLiteral("Exakte Dubletten"),
         QStringLiteral("Technisch identische Dateien. Meist der sicherste Einstieg.")},
        {QStringLiteral("Ähnliche Bilder"),
         QStringLiteral("Bilder mit sehr ähnlichem Motiv, aber nicht zwingend dieselbe Datei. Diese Treffer "
                        "immer manuell prüfen.")},
        {QStringLiteral("Ähnlichkeitsschwelle"),
         QStringLiteral(
             "Wirkt nur bei <b>Ähnlichen Bildern</b>. Ein kleinerer Wert ist strenger, ein größerer "
             "lässt mehr Unterschiede noch als ähnlich gelten.")},
        {rotations_help_term(), rotations_help_text()},
        {QStringLiteral("Kein Duplikat"),
         QStringLiteral(
             "Bei <b>Ähnlichen Bildern</b> markiert <b>Kein Duplikat</b> die gewählte Datei als "
             "verschieden von den anderen Dateien ihrer Gruppe, in der Zeile der behaltenen Datei die "
             "ganze Gruppe. Lichtsieb merkt sich das am Inhalt der Dateien, auch nach Umbenennen, "
             "Verschieben und Neustart, und zeigt diese Bilder nicht mehr zusammen als ähnlich an. "
             "Exakte Dubletten bleiben Dubletten. Im Reiter <b>Einstellungen</b> unter <b>1.</b> "
             "siehst du die Markierungen und kannst sie wieder entfernen.")},
        {QStringLiteral("Scan-Ordner"),
         QStringLiteral("Ordner, die durchsucht werden. Ohne Scan-Ordner kann keine Analyse starten.")},
        {QStringLiteral("Ausschlussordner"),
         QStringLiteral("Ordner, die bewusst ausgelassen werden, zum Beispiel Archive oder Sicherungen.")},
        {QStringLiteral("Geschützte Ordner"),
         QStringLiteral(
             "Dateien in diesen Ordnern werden immer behalten: Sie sind die empfohlene Datei ihrer "
             "Gruppe, werden nie vorausgewählt und lassen sich nicht zum Löschen anhaken. Anders als "
             "Ausschlussordner werden sie mitgescannt, denn mit ihnen werden die Kopien "
             "verglichen.")},
        {QStringLiteral("Papierkorb"),
         QStringLiteral(
             "Markierte Dateien werden direkt in den System-Papierkorb verschoben. Eher für kleinere "
             "Bereinigungen.")},
        {QStringLiteral("Quarantäne"),
         QStringLiteral("Markierte Dateien landen zuerst in einem separaten Ordner. Das ist vorsichtiger.")},
        {QStringLiteral("Zielordner für Behaltene"),
         QStringLiteral(
             "Optionaler Sammelordner für Dateien, die du später in der Analyse bewusst mit "
             "<b>Behaltene Dateien verschieben</b> verschieben möchtest. Dieser Ordner beeinflusst "
             "nicht die automatische Vorauswahl.")},
        {QStringLiteral("Vergleichen"),
         QStringLiteral("Ein Doppelklick oder die Eingabetaste auf einer Zeile der Trefferliste zeigt die "
                        "Datei neben der Datei, die ihre Gruppe behält: beide Bilder mit demselben "
                        "Ausschnitt, darunter ihre Angaben, Unterschiede mit ≠ markiert. Die Pfeiltasten "
                        "gehen durch die Gruppe, <b>Zum Löschen markieren</b> setzt den Haken der gezeigten "
                        "Datei.")},
        {QStringLiteral("Analyse"),
         QStringLiteral("Im Reiter <b>Analyse</b> prüfst du die Treffer und entscheidest, was behalten oder "
                        "verschoben wird.")},
    };
    return terms;
}

} // namespace

QString help_page_html(bool focus_similar, TargetMode delete_action_mode) {
    // Templates with one place each. arg() returns a new string and leaves the template as it is,
    // so `h2` and `step` can be filled as often as needed.
    const QString h2 = QStringLiteral("<h2 style=\"color: #18324A; margin-bottom: 8px;\">%1</h2>");
    const QString step = QStringLiteral("<li style=\"margin-bottom: 5px;\">%1</li>");

    // Opens the block that the last append closes; whatever belongs to the page has to be added
    // between the two.
    QString html = QStringLiteral("<div style=\"font-family: Segoe UI, Arial, sans-serif; font-size: 13px; "
                                  "color: #23384A; line-height: 1.32;\">");
    html += h2.arg(QStringLiteral("Normaler Ablauf"));
    html += QStringLiteral("<ol style=\"margin-bottom: 14px; margin-left: 18px; padding: 0;\">");
    // The inner arg() runs first and puts the current focus into the sentence; the finished
    // sentence then fills the place in `step`. With `focus_similar` changed, only this word group
    // of the page differs.
    html += step.arg(QStringLiteral("<b>Suchfokus festlegen.</b> Für den Einstieg ist meist <b>Exakte "
                                    "Dubletten</b> die ruhigste Wahl. Aktuell ist <b>%1</b> eingestellt.")
                         .arg(search_focus_text(focus_similar)));
    html += step.arg(
        QStringLiteral("<b>Scan-Ordner auswählen.</b> Optional können Ausschlussordner ergänzt werden."));
    // Built like the first step, with the name of the target mode as the inner value.
    html += step.arg(QStringLiteral("<b>Zielmodus festlegen.</b> Aktuell ist <b>%1</b> eingestellt. Für "
                                    "vorsichtige Durchgänge ist Quarantäne meist sicherer.")
                         .arg(target_mode_text(delete_action_mode)));
    // The last step does without the bottom margin of `step`, so only the list's own 14 pixels
    // separate it from the next heading. A step added behind it should leave the plain form to the
    // new last one.
    html += QStringLiteral("<li>%1</li>")
                .arg(QStringLiteral("<b>Analyse prüfen.</b> Treffer und vorgeschlagene Markierungen immer "
                                    "bewusst kontrollieren."));
    html += QStringLiteral("</ol>");
    html += h2.arg(QStringLiteral("Begriffe in der App"));

    const QList<HelpTerm>& terms = help_terms();
    // Counts by index because the last entry is styled differently from the others.
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const bool last = i + 1 == terms.size();
        html +=
            QStringLiteral("<h3 style=\"color: #18324A; margin-bottom: 4px;\">%1</h3>").arg(terms[i].heading);
        // The margin separates an entry from the next one, so the last gets 0: of the fourteen
        // entries, those with i from 0 to 12 get 8 pixels and i = 13 gets none. Each arg() fills
        // the lowest place still open, so the margin has to come first. With the paragraph
        // inserted last, a percent sign followed by a digit in its text is not taken for a place.
        html += QStringLiteral("<p style=\"margin-bottom: %1px;\">%2</p>")
                    .arg(last ? 0 : 8)
                    .arg(terms[i].paragraph);
    }
    html += QStringLiteral("</div>");
    return html;
}

} // namespace lichtsieb
