/*
 * Formats a record's figures as cell text and decides whether two records are one physical file.
 */
#include "review/row_payload.h"

namespace lichtsieb {

QString format_resolution(const ImageRecord& record) {
    if (!record.width || !record.height || *record.width == 0 || *record.height == 0)
        return QString();
    return QStringLiteral("%1 x %2").arg(*record.width).arg(*record.height);
}

QString format_gps(std::optional<double> lat, std::optional<double> lon) {
    if (!lat || !lon)
        return QString();
    return QStringLiteral("%1, %2").arg(*lat, 0, 'f', 6).arg(*lon, 0, 'f', 6);
}

QString format_size_mb(qint64 bytes) {
    // 1572864 bytes give "1.50"; a file of 5000 bytes shows "0.00".
    return QString::number(double(bytes) / 1048576.0, 'f', 2);
}

bool same_physical_file(const ImageRecord& a, const ImageRecord& b) {
    if (a.path == b.path)
        return true;
    // A missing identity on either side counts as different, so two records without one match by
    // path alone.
    return a.identity && b.identity && *a.identity == *b.identity;
}

QString same_file_reason_text() {
    return QStringLiteral("Dieselbe Datei wie die behaltene — wird nicht verarbeitet");
}

} // namespace lichtsieb
