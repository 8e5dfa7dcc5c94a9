#pragma once

#include "catalogue/lanczos_resampler.h"
#include "catalogue/orientation_reduction.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace lichtsieb {

constexpr int DHASH_COLUMNS = 9;
constexpr int DHASH_ROWS = 8;

// dHash of a decoded image in a processing layout (see normalize_image_for_processing): luminance,
// Lanczos reduction to 9 × 8, one bit per row neighbour pair (left strictly brighter), row-major
// with the first comparison as the most significant bit, as 16 lowercase hex digits. Absent on any
// failure (empty image, unexpected layout).
std::optional<QString> compute_dhash_from_image(const QImage& image);

// The 9 × 8 luminance reduction of an image in a processing layout; empty on failure.
LumaImage dhash_reduction_of_image(const QImage& image);

// The hash text of a finished 9 × 8 reduction; absent when it has another size.
std::optional<QString> dhash_from_reduction(const LumaImage& reduction);
// The same hash as a number.
std::optional<std::uint64_t> dhash_bits_from_reduction(const LumaImage& reduction);

// The upright reduction and, when asked for, those of the seven other orientations, all from
// one pass over the image's rows.
struct DhashReductions {
    LumaImage upright;
    std::optional<OrientationReductions> others;
};
DhashReductions dhash_reductions_of_image(const QImage& image, bool with_orientations);

// The hashes of the other orientations; absent when any of their reductions is unusable.
std::optional<OrientationHashes> orientation_hashes_from_reductions(const OrientationReductions& reductions);

} // namespace lichtsieb
