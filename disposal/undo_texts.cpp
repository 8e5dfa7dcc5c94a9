/*
 * Derives the kind, the file count and the undo check of a protocol from its rows' modes and
 * statuses, and supplies the German sentences shown around an undo.
 */
#include "disposal/undo_texts.h"

#include "disposal/delete_worker.h"
#include "disposal/undo_worker.h"

#include <algorithm>

namespace lichtsieb {

QString protocol_kind_text(const QList<ProtocolRow>& rows) {
    // The first row with one of the three modes decides; rows of other modes before it are passed
    // over.
    for (const ProtocolRow& row : rows) {
        if (row.mode == ACTION_MODE_TRASH)
            return QStringLiteral("Papierkorb");
        if (row.mode == ACTION_MODE_QUARANTINE)
            return QStringLiteral("Quarantäne");
        if (row.mode == ACTION_MODE_KEEP_MOVE)
            return QStringLiteral("Behaltene verschoben");
    }
    return QString();
}

int moved_file_count(const QList<ProtocolRow>& rows) {
    int count = 0;
    // Each comparison adds 0 or 1: rows "moved", "error", "deleted" count 2.
    for (const ProtocolRow& row : rows)
        count += row.status == u"moved" || row.status == u"moved_keep" || row.status == u"deleted";
    return count;
}

bool holds_an_undo(const QList<ProtocolRow>& rows) {
    // all_of is true for an empty list, so without the first test a protocol with no rows would
    // pass as an undo's own.
    return !rows.isEmpty() &&
           std::all_of(rows.begin(), rows.end(), [](const ProtocolRow& row) { return row.mode == ACTION_MODE_UNDO; });
}

QString undo_of_undo_refusal() {
    return QStringLiteral("Dieses Protokoll hält ein Rückgängigmachen fest; es lässt sich nicht rückgängig machen. "
                          "Sollen die Dateien wieder weg, scanne neu und wähle sie im Reiter „Analyse“ aus.");
}

QString undo_question_text(int files) {
    return QStringLiteral("%1 Datei(en) an ihren alten Platz zurücklegen?").arg(files);
}

QString undo_stale_results_line() {
    return QStringLiteral("Die Ergebnisse entsprechen nach dem Rückgängigmachen nicht mehr den Dateien; bitte "
                          "neu scannen.");
}

} // namespace lichtsieb
