/*
 * Returns the fixed German texts for the setting that includes turned and mirrored images.
 */
#include "review/rotation_texts.h"

namespace lichtsieb {

QString rotations_check_box_text() {
    return QStringLiteral("Gedrehte und gespiegelte Bilder einbeziehen");
}

// Promises a longer first scan and one fresh read of files already scanned, so it must follow any
// change in how scans reuse earlier results.
QString rotations_tool_tip() {
    return QStringLiteral("Findet auch Kopien, die um 90°, 180° oder 270° gedreht oder gespiegelt wurden. "
                          "Der erste Scan jeder Datei dauert dadurch etwas länger; Dateien, die du schon "
                          "gescannt hast, werden einmal neu gelesen.");
}

QString rotations_summary_label() {
    return QStringLiteral("Gedrehte und gespiegelte Bilder");
}

QString rotations_summary_value(bool include_rotations) {
    return include_rotations ? QStringLiteral("einbezogen") : QStringLiteral("nicht einbezogen");
}

QString rotations_help_term() {
    return QStringLiteral("Gedrehte und gespiegelte Bilder");
}

// Holds a bold tag, so it needs a place that renders rich text; shown plain, the tag would be
// visible.
QString rotations_help_text() {
    return QStringLiteral("Wirkt nur bei <b>Ähnlichen Bildern</b>. Eingeschaltet gilt auch ein Bild als ähnlich, "
                          "das um 90°, 180° oder 270° gedreht oder gespiegelt wurde; die Begründung sagt dann "
                          "„gedreht“ oder „gespiegelt“.");
}

} // namespace lichtsieb
