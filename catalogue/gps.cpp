/*
 * Turns the degree, minute and second values of a GPS directory into signed decimal degrees;
 * absent entries give no coordinate, unusable ones an exception.
 */
#include "catalogue/gps.h"

#include "catalogue/catalogue_error.h"
#include "catalogue/record_bounds.h"

#include <cmath>

namespace lichtsieb {

double rational_to_float(const ExifNumber& value) {
    if (const auto* rational = std::get_if<ExifRational>(&value)) {
        if (rational->denominator == 0)
            throw CatalogueError(QStringLiteral("EXIF-Bruch mit Nenner 0"));
        // Both sides become doubles first, as integer division would cut 1350/100 to 13 instead of
        // 13.5.
        return double(rational->numerator) / double(rational->denominator);
    }
    return std::get<double>(value);
}

double dms_to_decimal(const std::vector<ExifNumber>& values, const QString& ref) {
    if (values.size() < 3)
        throw CatalogueError(QStringLiteral("GPS-Wert hat weniger als drei Teile"));
    const double degrees = rational_to_float(values[0]);
    const double minutes = rational_to_float(values[1]);
    const double seconds = rational_to_float(values[2]);
    // 48, 8 and 13.5 give 48 + 0.13333 + 0.00375 = 48.13708; components after the third are
    // ignored.
    const double decimal = degrees + minutes / 60.0 + seconds / 3600.0;
    // EXIF doubles may carry NaN or infinity; no position is better than one that is no number.
    if (!std::isfinite(decimal))
        throw CatalogueError(QStringLiteral("GPS-Wert ist keine endliche Zahl"));
    const QString upper = ref.toUpper();
    if (upper == QStringLiteral("S") || upper == QStringLiteral("W"))
        return -decimal;
    return decimal;
}

namespace {

std::optional<double> coordinate(const ExifDirectory& gps_ifd, int value_tag, int ref_tag,
                                 bool (*in_bounds)(double)) {
    const auto value = gps_ifd.find(value_tag);
    const auto ref = gps_ifd.find(ref_tag);
    // empty() asks for neither text nor numbers, so a value with text alone gets past it and fails
    // in dms_to_decimal, which finds fewer than three numbers.
    if (value == gps_ifd.end() || ref == gps_ifd.end() || value->second.empty() || ref->second.text.isEmpty())
        return std::nullopt;
    const double degrees = dms_to_decimal(value->second.numbers, ref->second.text);
    // A position off the globe is a failed conversion, like a zero denominator.
    if (!in_bounds(degrees))
        throw CatalogueError(QStringLiteral("GPS-Wert außerhalb des Erdballs"));
    return degrees;
}

} // namespace

GpsCoordinates extract_gps(const ExifDirectory& gps_ifd) {
    GpsCoordinates result;
    result.latitude = coordinate(gps_ifd, GPS_TAG_LATITUDE, GPS_TAG_LATITUDE_REF, latitude_in_bounds);
    // An exception here also discards the latitude found above, because result is never returned;
    // a merely absent longitude leaves the latitude in place.
    result.longitude = coordinate(gps_ifd, GPS_TAG_LONGITUDE, GPS_TAG_LONGITUDE_REF, longitude_in_bounds);
    return result;
}

} // namespace lichtsieb
