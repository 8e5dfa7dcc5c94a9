/*
 * Builds the German note shown for an image that resembles the kept one. The distance is first
 * turned into a confidence label, then hints on folder, capture time and resolution are gathered
 * from both records, and everything is joined into one line. The overloads without a path flavour
 * and working directory fill in those of the host.
 */
#include "analysis/review_notes.h"

#include "analysis/hamming.h"
#include "analysis/similar_match.h"
#include "analysis/text_order.h"
#include "catalogue/paths.h"

#include <QStringList>
#include <QStringView>

#include <algorithm>

namespace lichtsieb {

namespace {

// Smaller resolution divided by larger; below this the note mentions it. 6,000,000 against
// 12,000,000 gives 0.5 and is noted, 8,000,000 against 12,000,000 gives about 0.67 and is not.
constexpr double REVIEW_RESOLUTION_RATIO = 0.55;

bool has_text(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

// The parent is taken from the normalised path, so spellings that normalise alike yield the same
// key.
QString folder_key(const QString& path, PathFlavour flavour, const QString& cwd) {
    return lower_case_key(
        normalize_path(parent_path(normalize_path(path, flavour, cwd), flavour), flavour, cwd));
}

// The first `count` characters, a character beyond the Basic Multilingual Plane counting once.
QStringView first_characters(QStringView text, qsizetype count) {
    qsizetype end = 0;
    for (; count > 0 && end < text.size(); --count) {
        // A surrogate pair advances by two units but uses up one count; a lone surrogate counts as
        // one character. Text shorter than `count` is returned whole.
        if (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate())
            ++end;
        ++end;
    }
    return text.first(end);
}

// Rounds towards negative infinity, where C++ division truncates towards zero: -1 / 3 gives 0 with
// a remainder, and the differing signs lower it to -1. The denominator must not be zero.
int floor_div(int numerator, int denominator) {
    const int quotient = numerator / denominator;
    return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
}

} // namespace

bool same_parent_folder(const QString& path_a, const QString& path_b, PathFlavour flavour,
                        const QString& cwd) {
    return folder_key(path_a, flavour, cwd) == folder_key(path_b, flavour, cwd);
}

bool same_parent_folder(const QString& path_a, const QString& path_b) {
    return same_parent_folder(path_a, path_b, host_path_flavour(), current_working_directory());
}

bool same_capture_day(const ImageRecord& a, const ImageRecord& b) {
    // Two missing dates are no match, so images without metadata never count as taken on the same
    // day.
    if (!has_text(a.exif_datetime) || !has_text(b.exif_datetime))
        return false;
    return first_characters(*a.exif_datetime, 10) == first_characters(*b.exif_datetime, 10);
}

QString similar_confidence_label(std::optional<int> distance, int threshold) {
    if (!distance)
        return QStringLiteral("Visuell ähnlich");
    // Threshold 10 gives strict 3 and medium 6: distances up to 3 are "Sehr ähnlich", 4 to 6
    // "Ähnlich", larger ones "Locker ähnlich". The lower bounds keep the steps apart for small
    // thresholds: threshold 1 gives 1 and 2.
    const int strict = std::max(1, floor_div(threshold, 3));
    const int medium = std::max(strict + 1, floor_div(2 * threshold, 3));
    if (*distance <= strict)
        return QStringLiteral("Sehr ähnlich");
    if (*distance <= medium)
        return QStringLiteral("Ähnlich");
    return QStringLiteral("Locker ähnlich");
}

QString build_similar_reason_text(const ImageRecord& record, const ImageRecord* keep, int threshold,
                                  PathFlavour flavour, const QString& cwd, bool orientations) {
    if (!keep)
        return QStringLiteral("Visuell ähnlich — bitte manuell prüfen");

    const SimilarMatch match = similar_match(record, *keep, orientations);
    const std::optional<int> distance = match.distance;
    QString text = similar_confidence_label(distance, threshold);
    if (match.orientation != Orientation::Upright)
        text += QStringLiteral(" (%1)").arg(orientation_note(match.orientation));

    QStringList notes;
    if (same_parent_folder(record.path, keep->path, flavour, cwd))
        notes << QStringLiteral("gleicher Ordner, mögliche Serie");
    if (same_capture_day(record, *keep))
        notes << QStringLiteral("gleiches Aufnahmedatum");
    // The whole strings are compared, so two shots from one day at different times get both this
    // note and the one above.
    if (has_text(record.exif_datetime) && has_text(keep->exif_datetime) &&
        *record.exif_datetime != *keep->exif_datetime)
        notes << QStringLiteral("abweichende Aufnahmezeit");
    const qint64 resolution = record.resolution();
    const qint64 keep_resolution = keep->resolution();
    // Both values must be positive, which rules out a division by zero and skips images of unknown
    // size.
    if (resolution > 0 && keep_resolution > 0 &&
        double(std::min(resolution, keep_resolution)) / double(std::max(resolution, keep_resolution)) <
            REVIEW_RESOLUTION_RATIO)
        notes << QStringLiteral("deutlich andere Auflösung");

    if (distance)
        text += QStringLiteral(", ") + dhash_distance_text(*distance);
    text += QStringLiteral(" — bitte manuell prüfen");
    // The hints go last, in one pair of brackets separated by semicolons; without hints the
    // brackets are left out.
    if (!notes.isEmpty())
        text += QStringLiteral(" (%1)").arg(notes.join(QStringLiteral("; ")));
    return text;
}

QString build_similar_reason_text(const ImageRecord& record, const ImageRecord* keep, int threshold,
                                  bool orientations) {
    return build_similar_reason_text(record, keep, threshold, host_path_flavour(), current_working_directory(),
                                     orientations);
}

} // namespace lichtsieb
