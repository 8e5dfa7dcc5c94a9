#pragma once

#include "catalogue/image_record.h"
#include "platform/host.h"

#include <QString>

#include <optional>

namespace lichtsieb {

// Same folder ignoring letter case (unlike is_subpath): the normalised parents compared after
// lower-casing.
bool same_parent_folder(const QString& path_a, const QString& path_b, PathFlavour flavour,
                        const QString& cwd);
bool same_parent_folder(const QString& path_a, const QString& path_b);

// Both capture dates present and their first 10 characters (year:month:day) equal.
bool same_capture_day(const ImageRecord& a, const ImageRecord& b);

// "Sehr ähnlich", "Ähnlich" or "Locker ähnlich" by the distance's place among the threshold's
// thirds; "Visuell ähnlich" without a distance.
QString similar_confidence_label(std::optional<int> distance, int threshold);

// The review note of a similar row that is not the kept one: label, distance and the caution
// notes that ask for a careful look. keep == nullptr: no kept record known. With `orientations`
// (the setting for turned and mirrored copies) the distance is the smallest over the turned and
// mirrored frames, and a match through one of them says so after the label ("Sehr ähnlich
// (gedreht), dHash-Distanz 2 — ...").
QString build_similar_reason_text(const ImageRecord& record, const ImageRecord* keep, int threshold,
                                  PathFlavour flavour, const QString& cwd, bool orientations = false);
QString build_similar_reason_text(const ImageRecord& record, const ImageRecord* keep, int threshold,
                                  bool orientations = false);

} // namespace lichtsieb
