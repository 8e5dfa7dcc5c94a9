/*
 * Turns two image records into the rows that set a group's kept file against another member, each
 * with both texts ready for display and a flag for a difference. Values become text first, with an
 * empty string standing for a missing one, and text_fact compares these raw texts before it puts
 * in the absent wording. Size and path take their flags from the record values instead, because
 * their display texts can hide a difference.
 */
#include "review/comparison_facts.h"

#include "platform/native_names.h"
#include "review/row_payload.h"

#include <optional>

namespace lichtsieb {

namespace {

QString shown_or_absent(const QString& text) {
    return text.isEmpty() ? comparison_absent_text() : text;
}

QString optional_text(const std::optional<QString>& value) {
    return value ? *value : QString();
}

ComparisonFact text_fact(ComparisonField field, const QString& label, const QString& kept,
                         const QString& shown) {
    // The flag comes from the raw texts, so a value that happens to read like the absent wording
    // still differs from a missing one.
    return {field, label, shown_or_absent(kept), shown_or_absent(shown), kept != shown};
}

ComparisonFact size_fact(qint64 kept_bytes, qint64 shown_bytes) {
    ComparisonFact fact{ComparisonField::size, QStringLiteral("Größe"),
                        format_size_mb(kept_bytes) + QStringLiteral(" MB"),
                        format_size_mb(shown_bytes) + QStringLiteral(" MB"), kept_bytes != shown_bytes};
    // A difference the rounded sizes hide is shown in bytes, so that the mark has a reason in view.
    if (fact.differs && fact.kept == fact.shown) {
        // With 5000000 and 5000001 bytes both sides round to the same MB text, so they end in
        // "(5000000 Bytes)" and "(5000001 Bytes)".
        fact.kept += QStringLiteral(" (%1 Bytes)").arg(kept_bytes);
        fact.shown += QStringLiteral(" (%1 Bytes)").arg(shown_bytes);
    }
    return fact;
}

} // namespace

QString comparison_absent_text() {
    return QStringLiteral("keine Angabe");
}

QList<ComparisonFact> comparison_facts(const ImageRecord& kept, const ImageRecord& shown) {
    // The path has to stay last in this list, since its flag is set again through facts.back()
    // below.
    QList<ComparisonFact> facts{
        text_fact(ComparisonField::resolution, QStringLiteral("Auflösung"), format_resolution(kept),
                  format_resolution(shown)),
        size_fact(kept.file_size, shown.file_size),
        text_fact(ComparisonField::date, QStringLiteral("EXIF-Datum"), optional_text(kept.exif_datetime),
                  optional_text(shown.exif_datetime)),
        text_fact(ComparisonField::camera, QStringLiteral("Kamera"), optional_text(kept.camera_model),
                  optional_text(shown.camera_model)),
        text_fact(ComparisonField::gps, QStringLiteral("GPS"), format_gps(kept.gps_lat, kept.gps_lon),
                  format_gps(shown.gps_lat, shown.gps_lon)),
        text_fact(ComparisonField::path, QStringLiteral("Pfad"), displayable_path(kept.path),
                  displayable_path(shown.path)),
    };
    // Names whose bytes are no UTF-8 can look alike on screen.
    facts.back().differs = kept.path != shown.path;
    return facts;
}

} // namespace lichtsieb
