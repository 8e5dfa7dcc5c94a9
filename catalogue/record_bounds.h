#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace lichtsieb {

// What file analysis can put into a record, checked where a value is made and again where the
// scan cache hands a row back: a cached row outside these bounds was not written by the analysis
// and counts as damage, so that its file is analysed again. Without them one hostile row could
// carry a 50 MB camera model into the table or a latitude of 1e308 onto the screen.

// Larger images count as images that cannot be opened.
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 178956970;
// The longest EXIF date or camera model kept, in UTF-8 bytes. Cameras write dates of 19
// characters and models of a few dozen; a longer text is neither.
inline constexpr qsizetype MAX_EXIF_TEXT_BYTES = 256;
inline constexpr qsizetype SHA256_HEX_DIGITS = 64;
inline constexpr qsizetype DHASH_HEX_DIGITS = 16;

// Both dimensions at least 1, together no more pixels than a decode gives.
constexpr bool dimensions_in_bounds(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= MAX_IMAGE_PIXELS && height <= MAX_IMAGE_PIXELS &&
           width * height <= MAX_IMAGE_PIXELS;
}

// Degrees south or north of the equator, west or east of the prime meridian; no NaN.
constexpr bool latitude_in_bounds(double degrees) {
    return degrees >= -90.0 && degrees <= 90.0;
}
constexpr bool longitude_in_bounds(double degrees) {
    return degrees >= -180.0 && degrees <= 180.0;
}

// A non-empty text of at most MAX_EXIF_TEXT_BYTES as UTF-8.
bool exif_text_in_bounds(const QString& text);
// The same for stored UTF-8 bytes, which must be valid UTF-8 as the program writes it.
bool exif_text_bytes_in_bounds(QByteArrayView utf8);

// The text forms of the SHA-256 and the dHash: 64 and 16 lowercase hexadecimal digits.
bool is_sha256_form(QByteArrayView text);
bool is_dhash_form(QByteArrayView text);

} // namespace lichtsieb
