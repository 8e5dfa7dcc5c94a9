/*
 * Formats the German texts that describe one result row: the heading over the preview, the lines
 * of the detail box and the wording of a similarity match. The functions keep no state and work
 * only on what they are given. detail_lines() and detail_info_text() both take the view's name
 * from view_mode_text(), so a wording changed there changes in both places.
 */
#include "app/detail_texts.h"

#include "catalogue/paths.h"
#include "platform/native_names.h"

#include <QStringList>

namespace lichtsieb {

QString view_mode_text(bool similar_view) {
    return similar_view ? QStringLiteral("Ähnliche Bilder") : QStringLiteral("Exakte Dubletten");
}

QString detail_info_text(bool similar_view, const QString& group_text) {
    // One arg() call with both values fills the places in a single pass, so a "%1" inside the
    // group text would stay as it is.
    return QStringLiteral("%1 — Gruppe %2")
        .arg(view_mode_text(similar_view), group_text.isEmpty() ? QStringLiteral("-") : group_text);
}

QString match_text(const SimilarMatch& match) {
    // Without a distance the orientation is left out too.
    if (!match.distance)
        return QStringLiteral("dHash nicht lesbar");
    QString text = dhash_distance_text(*match.distance);
    const QString orientation = orientation_text(match.orientation);
    // An empty orientation text adds nothing, so the distance is not left with a comma behind it.
    if (!orientation.isEmpty())
        text += QStringLiteral(", ") + orientation;
    return text;
}

QString detail_lines(const RowPayload& row, bool similar_view, const std::optional<SimilarMatch>& match) {
    QStringList lines = {
        QStringLiteral("Datei: %1").arg(displayable_path(base_name(row.path))),
        QStringLiteral("Pfad: %1").arg(displayable_path(row.path)),
        QStringLiteral("Modus: %1").arg(view_mode_text(similar_view)),
        QStringLiteral("Behalten: %1").arg(row.keep ? QStringLiteral("Ja") : QStringLiteral("Nein")),
        QStringLiteral("Größe: %1 MB").arg(row.size_mb),
        QStringLiteral("Auflösung: %1").arg(row.resolution),
        QStringLiteral("EXIF-Datum: %1").arg(row.exif_datetime),
        QStringLiteral("Kamera: %1").arg(row.camera_model),
        QStringLiteral("GPS: %1").arg(row.gps),
        QStringLiteral("Begründung: %1").arg(row.reason_text),
    };
    // Only the presence of `match` decides on this line; `similar_view` is not asked.
    if (match)
        lines.append(QStringLiteral("Zur empfohlenen Datei: %1").arg(match_text(*match)));
    return lines.join(QLatin1Char('\n'));
}

} // namespace lichtsieb
