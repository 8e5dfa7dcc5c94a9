/*
 * Builds the German status, hint and scan-end texts and the style sheet of the focus buttons. The
 * functions keep no state: a result follows from the arguments and, for the style, the theme's
 * shared declarations. A caller has to ask again whenever a count, the view or the threshold
 * changes.
 */
#include "app/mode_texts.h"

#include "app/theme.h"

namespace lichtsieb {

// Tests the cases in order and the first match wins: no records, a running similarity task, the
// exact view, the similar view with results and, as the rest, the similar view without them.
ModeInfoTexts decide_mode_info(const ModeInfoInputs& in) {
    if (!in.has_records)
        return {QStringLiteral("Noch keine Analyse durchgeführt"), QString()};
    // Comes before the view test, so a running calculation is announced even while the exact
    // groups are in view.
    if (in.similar_task_running)
        return {
            QStringLiteral(
                "Ansicht: Ähnliche Bilder werden gerade berechnet — Schwelle: Hamming-Distanz ≤ %1")
                .arg(in.threshold),
            QStringLiteral("Hinweis: Ähnliche Bilder werden nur als Prüfliste aufgebaut. Es erfolgt keine "
                           "automatische Lösch-Vorauswahl.")};
    if (!in.similar_view) {
        if (in.similar_ready)
            return {QStringLiteral("Ansicht: Exakte Dubletten — %1 Gruppen. Ähnliche Bilder sind berechnet.")
                        .arg(in.exact_group_count),
                    QString()};
        return {QStringLiteral(
                    "Ansicht: Exakte Dubletten — %1 Gruppen. Ähnliche Bilder können bei Bedarf separat "
                    "analysiert werden.")
                    .arg(in.exact_group_count),
                QString()};
    }
    if (in.similar_ready)
        return {
            // arg() fills the lowest numbered marker first, so the order of the two calls matters:
            // 12 groups and threshold 6 read "12 Gruppen, Schwelle: Hamming-Distanz ≤ 6".
            QStringLiteral("Ansicht: Ähnliche Bilder — %1 Gruppen, Schwelle: Hamming-Distanz ≤ %2. Keine "
                           "automatische Lösch-Vorauswahl.")
                .arg(in.similar_group_count)
                .arg(in.threshold),
            QStringLiteral("Warnung: Ähnliche Bilder können Serienaufnahmen, Sonnenuntergänge, Flugsequenzen "
                           "oder bewusst ähnliche Motive enthalten. Bitte jede Markierung manuell prüfen.")};
    return {
        QStringLiteral("Ähnliche Bilder sind noch nicht berechnet. Schwelle aktuell: Hamming-Distanz ≤ %1.")
            .arg(in.threshold),
        QStringLiteral("Hinweis: In der Ansicht 'Ähnliche Bilder' gibt es bewusst keine automatische "
                       "Lösch-Vorauswahl.")};
}

QString scan_finished_text(qsizetype record_count, qsizetype exact_group_count) {
    return QStringLiteral("Scan fertig: %1 Bilder analysiert, %2 exakte Dublettengruppen gefunden.")
        .arg(record_count)
        .arg(exact_group_count);
}

QString scan_canceled_text(qsizetype record_count, qsizetype exact_group_count) {
    // Without records the counts are left out; a scan stopped after 5 images with no duplicates
    // still names both, as 5 and 0.
    if (record_count == 0)
        return QStringLiteral("Scan abgebrochen.");
    return QStringLiteral("Scan abgebrochen: %1 Bilder analysiert, %2 exakte Dublettengruppen gefunden.")
        .arg(record_count)
        .arg(exact_group_count);
}

QString focus_button_style(bool active) {
    // Disabled, both take the muted look of every other button that cannot be pressed; enabled,
    // the other focus looks like any button that can be pressed, not greyed.
    const QString muted = QStringLiteral("QPushButton:disabled {%1}").arg(disabled_button_declarations());
    // The hover, focus and disabled rules are equally specific, so the later one wins where
    // several apply. Appending focus and then muted lets the disabled look override the other two.
    const QString focus = QStringLiteral("QPushButton:focus {%1}").arg(focus_frame_declarations());
    if (active)
        return QStringLiteral(
                   "QPushButton {background-color: #2E8B57; color: white; border: 1px solid #27764A; "
                   "border-radius: 10px; padding: 8px 14px; font-weight: 700;}"
                   "QPushButton:hover {background-color: #27764A; color: white; border: 1px solid #27764A;}") +
               focus + muted;
    return QStringLiteral("QPushButton {background-color: #F8FBFD; color: #1E3950; border: 1px solid #C7D6E4; "
                          "border-radius: 10px; padding: 8px 14px; font-weight: 600;}"
                          "QPushButton:hover {background-color: #EEF5FA; color: #1E3950; border: 1px solid "
                          "#C7D6E4;}") +
           focus + muted;
}

QString analysis_settings_hint_text(bool focus_similar, bool target_quarantine, int threshold) {
    // The two-string arg() fills %1 and %2 in one step and leaves %3 to the threshold: true, false
    // and 6 give "Suchfokus: Ähnliche Bilder | Zielmodus: Papierkorb | Schwelle: 6".
    return QStringLiteral("Suchfokus: %1 | Zielmodus: %2 | Schwelle: %3")
        .arg(focus_similar ? QStringLiteral("Ähnliche Bilder") : QStringLiteral("Exakte Dubletten"),
             target_quarantine ? QStringLiteral("Quarantäne") : QStringLiteral("Papierkorb"))
        .arg(threshold);
}

} // namespace lichtsieb
