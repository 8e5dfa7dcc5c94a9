#include "app/status_texts.h"

#include <QStringList>

namespace lichtsieb {

QString rendering_progress_text(int shown, int total) {
    return RENDERING_PROGRESS_PREFIX + QStringLiteral("%1 von %2 Zeilen").arg(shown).arg(total);
}

QString phase_after_rendering(const QString& phase_before) {
    // The phases that end a cancelled run; "Scan wird abgebrochen" and the like still run.
    static const QStringList cancelled = {
        QStringLiteral("Scan abgebrochen"), QStringLiteral("Quarantäne abgebrochen"),
        QStringLiteral("Löschen abgebrochen"), QStringLiteral("Behaltene Dateien verschieben abgebrochen"),
        QStringLiteral("Rückgängigmachen abgebrochen")};
    const QString ready = QStringLiteral("Trefferliste bereit");
    if (cancelled.contains(phase_before))
        return phase_before + QStringLiteral(" – ") + ready;
    return ready;
}

} // namespace lichtsieb
