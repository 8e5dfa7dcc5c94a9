/*
 * Derives the coarse aspect and resolution keys that sort records into buckets, and the finer
 * tests applied to a pair of records. The key functions mark a missing value with -1, while the
 * pair tests let it pass.
 */
#include "analysis/similarity_buckets.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lichtsieb {

namespace {

// Nearest integer, halves to even, independent of the floating-point rounding mode.
long long round_half_even(double value) {
    const double floor_value = std::floor(value);
    const double fraction = value - floor_value;
    long long result = static_cast<long long>(floor_value);
    // 26.67 has a fraction above 0.5 and goes up to 27. 22.5 stays at the even 22, while 27.5
    // moves from the odd 27 to 28.
    if (fraction > 0.5 || (fraction == 0.5 && (result % 2 != 0)))
        ++result;
    return result;
}

} // namespace

int aspect_bucket(const ImageRecord& record) {
    const std::optional<double> ratio = record.aspect_ratio();
    if (!ratio)
        return -1;
    return int(round_half_even(*ratio * ASPECT_BUCKET_FACTOR));
}

int resolution_bucket(const ImageRecord& record) {
    const qint64 resolution = record.resolution();
    if (resolution <= 0)
        return -1;
    // Each bucket spans one doubling: 1000 × 1000 needs 20 bits and lands in bucket 19, which
    // holds 524288 to 1048575.
    return std::bit_width(std::uint64_t(resolution)) - 1;
}

BucketKey bucket_key(const ImageRecord& record) {
    return {aspect_bucket(record), resolution_bucket(record)};
}

namespace {

ImageRecord turned_dimensions(const ImageRecord& record) {
    // Only the dimensions are set, so the result serves for aspect and resolution and must not
    // stand in for the record elsewhere.
    ImageRecord turned;
    turned.width = record.height;
    turned.height = record.width;
    return turned;
}

} // namespace

BucketKey turned_bucket_key(const ImageRecord& record) {
    return bucket_key(turned_dimensions(record));
}

double turned_aspect_ratio(const ImageRecord& record) {
    return turned_dimensions(record).aspect_ratio().value_or(0.0);
}

bool aspect_ratios_compatible(double ratio_a, double ratio_b) {
    if (ratio_a == 0.0 || ratio_b == 0.0)
        return true;
    // Dividing by the larger ratio makes the order of the arguments irrelevant: 1.5 and 1.4 differ
    // by 0.067 and pass, 1.5 and 1.33 by 0.11 and fail.
    return std::abs(ratio_a - ratio_b) / std::max(ratio_a, ratio_b) <= ASPECT_TOLERANCE;
}

bool resolutions_compatible(qint64 resolution_a, qint64 resolution_b) {
    if (resolution_a <= 0 || resolution_b <= 0)
        return true;
    // Converted before dividing, as integer division would give 0 for two different sizes.
    return double(std::min(resolution_a, resolution_b)) / double(std::max(resolution_a, resolution_b)) >=
           MIN_RESOLUTION_RATIO;
}

bool is_aspect_ratio_compatible(const ImageRecord& a, const ImageRecord& b) {
    return aspect_ratios_compatible(a.aspect_ratio().value_or(0.0), b.aspect_ratio().value_or(0.0));
}

bool is_resolution_compatible(const ImageRecord& a, const ImageRecord& b) {
    return resolutions_compatible(a.resolution(), b.resolution());
}

} // namespace lichtsieb
