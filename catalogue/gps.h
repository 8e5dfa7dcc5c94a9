#pragma once

#include "catalogue/exif_values.h"

#include <optional>

namespace lichtsieb {

struct GpsCoordinates {
    std::optional<double> latitude;  // south negative
    std::optional<double> longitude; // west negative
};

// A missing or empty value or reference leaves that coordinate absent. Throws CatalogueError when
// a conversion fails or gives a position off the globe, so the caller keeps neither coordinate.
GpsCoordinates extract_gps(const ExifDirectory& gps_ifd);

// degrees + minutes / 60 + seconds / 3600 of the first three components, negated for a reference
// of "S" or "W" in either case. Throws CatalogueError for fewer than three components.
double dms_to_decimal(const std::vector<ExifNumber>& values, const QString& ref);

// A rational as numerator / denominator, a real as it is. Throws CatalogueError for a zero
// denominator.
double rational_to_float(const ExifNumber& value);

} // namespace lichtsieb
