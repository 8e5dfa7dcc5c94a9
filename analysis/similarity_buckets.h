#pragma once

#include "catalogue/image_record.h"

#include <QHashFunctions>

#include <array>

namespace lichtsieb {

inline constexpr int SIMILAR_HASH_MIN = 0;
inline constexpr int SIMILAR_HASH_MAX = 12;
inline constexpr int DEFAULT_SIMILAR_HASH_THRESHOLD = 6;

inline constexpr double ASPECT_BUCKET_FACTOR = 20.0;
inline constexpr double ASPECT_TOLERANCE = 0.08;
inline constexpr double MIN_RESOLUTION_RATIO = 0.18;
// A record is searched against its own aspect bucket at these resolution bucket distances.
inline constexpr std::array<int, 5> RESOLUTION_BUCKET_OFFSETS{-2, -1, 0, 1, 2};
inline constexpr int SIMILAR_PROGRESS_INTERVAL = 25;

// -1 without an aspect ratio; otherwise aspect ratio × 20 rounded to the nearest integer, an
// exact half to the even one (4:3 -> 27, 9:8 -> 22, 11:8 -> 28).
int aspect_bucket(const ImageRecord& record);
// -1 without a resolution; otherwise the position of its highest 1 bit (1920 × 1080 -> 20).
int resolution_bucket(const ImageRecord& record);

struct BucketKey {
    int aspect = -1;
    int resolution = -1;

    friend bool operator==(const BucketKey&, const BucketKey&) = default;
};

inline size_t qHash(const BucketKey& key, size_t seed = 0) noexcept {
    return qHashMulti(seed, key.aspect, key.resolution);
}

BucketKey bucket_key(const ImageRecord& record);
// The key of the record's frame turned by 90°: width and height change places.
BucketKey turned_bucket_key(const ImageRecord& record);
// The aspect ratio of the turned frame (height ÷ width), 0 when absent.
double turned_aspect_ratio(const ImageRecord& record);

// Relative aspect difference at most 0.08; true when either ratio is missing.
bool is_aspect_ratio_compatible(const ImageRecord& a, const ImageRecord& b);
// Smaller resolution at least 0.18 of the larger; true when either is missing.
bool is_resolution_compatible(const ImageRecord& a, const ImageRecord& b);

// The same tests on the derived values (aspect ratio absent as 0, resolution absent as 0).
bool aspect_ratios_compatible(double ratio_a, double ratio_b);
bool resolutions_compatible(qint64 resolution_a, qint64 resolution_b);

} // namespace lichtsieb
