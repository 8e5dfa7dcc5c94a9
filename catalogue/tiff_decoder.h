#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>

namespace lichtsieb {

// The sample layout of a TIFF's first directory, as far as the choice of reader needs it.
struct TiffLayout {
    int width = 0;
    int height = 0;
    int photometric = -1;
    int samples_per_pixel = 1;
    int bits_per_sample = 1;
    int sample_format = 1;       // 1 unsigned integer, 2 signed integer, 3 floating point
    int first_extra_sample = -1; // 0 unspecified, 1 associated alpha, 2 unassociated alpha; -1 none
};

// TIFFs that Qt's reader gets wrong or refuses go through our own reading with libtiff: RGB
// with unassociated (straight) alpha, which Qt hands over premultiplied, so that the colour of
// fully transparent pixels is lost before the alpha is dropped; and greyscale with 32-bit
// integer or floating-point samples, which Qt does not read at all. Every other TIFF stays with
// Qt, so that its hashes stay what they were.
bool needs_own_tiff_reader(const TiffLayout& layout);

// What decode_tiff_with_own_reader holds per pixel at once: the samples and the result.
std::int64_t own_tiff_reader_bytes_per_pixel(const TiffLayout& layout);

// The layout of the first directory; absent when libtiff cannot read the header.
std::optional<TiffLayout> read_tiff_layout(const QByteArray& bytes);

// Decodes the first directory of a TIFF for which needs_own_tiff_reader holds into straight
// RGBA8888: straight alpha kept with its colour values; 32-bit greyscale stretched from the
// lowest to the highest finite sample value onto 0…255 (the values of scientific data may
// lie anywhere in their type's range, and the stretch keeps the picture wherever they lie),
// inverted for white-is-zero, with opaque alpha. A null image on any failure or when the
// image holds more than `max_pixels` pixels.
QImage decode_tiff_with_own_reader(const QByteArray& bytes, std::int64_t max_pixels);

} // namespace lichtsieb
