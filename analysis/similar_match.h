#pragma once

#include "catalogue/image_record.h"
#include "catalogue/orientation.h"

#include <QString>

#include <optional>

namespace lichtsieb {

// How a member of a similar group matches the group's reference file (the file to keep): the
// smallest dHash distance, and the orientation in which the member shows the reference (Turned90:
// the member is the reference turned by 90°). Upright wherever the upright distance is as small.
struct SimilarMatch {
    std::optional<int> distance; // absent when either dHash is absent or unreadable
    Orientation orientation = Orientation::Upright;
};

// With `orientations` off only the upright hashes count. With it on, each record's dHash is also
// compared with the other's turned and mirrored hashes where that one has them.
SimilarMatch similar_match(const ImageRecord& member, const ImageRecord& reference, bool orientations);

// "um 90° gedreht", "gespiegelt" ... for the detail panel and the comparison view; empty for
// Upright.
QString orientation_text(Orientation orientation);
// The short word of a review note: "gedreht" for the turns, "gespiegelt" for the mirrorings;
// empty for Upright.
QString orientation_note(Orientation orientation);
// "dHash-Distanz 3".
QString dhash_distance_text(int distance);
// The command line's name: "upright", "turned_90", "turned_180", "turned_270", "mirrored",
// "flipped", "transposed", "transversed".
QString orientation_identifier(Orientation orientation);

} // namespace lichtsieb
