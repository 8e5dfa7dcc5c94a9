#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace lichtsieb {

// EXIF tag numbers the analysis reads.
constexpr int EXIF_TAG_DATETIME_ORIGINAL = 36867;
constexpr int EXIF_TAG_DATETIME = 306;
constexpr int EXIF_TAG_MODEL = 272;
constexpr int EXIF_TAG_GPS_INFO = 34853;
constexpr int GPS_TAG_LATITUDE_REF = 1;
constexpr int GPS_TAG_LATITUDE = 2;
constexpr int GPS_TAG_LONGITUDE_REF = 3;
constexpr int GPS_TAG_LONGITUDE = 4;

struct ExifRational {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};

// One numeric component of an EXIF value: rationals stay exact, other numbers become reals.
using ExifNumber = std::variant<ExifRational, double>;

// One EXIF entry: its text form (ASCII values as stored, up to the first NUL) and, for numeric
// types, its components in order.
struct ExifValue {
    QString text;
    std::vector<ExifNumber> numbers;

    bool empty() const { return text.isEmpty() && numbers.empty(); }
};

// Tag number → value of one EXIF directory.
using ExifDirectory = std::map<int, ExifValue>;

// The primary directory (IFD0) and the GPS directory its tag 34853 points to.
struct ExifDirectories {
    ExifDirectory ifd0;
    ExifDirectory gps;
};

} // namespace lichtsieb
