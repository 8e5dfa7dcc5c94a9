#pragma once

#include <QImage>

#include <optional>

namespace lichtsieb {

// The pixel layouts on which dimensions and dHash are computed.
enum class PixelMode {
    L,    // 8-bit greyscale: Grayscale8
    RGB,  // 8-bit RGB: RGB888, RGB32
    RGBA, // 8-bit RGB with straight alpha: ARGB32, RGBA8888
    Other // everything else: indexed, mono, 16-bit, float, premultiplied, ...
};

PixelMode pixel_mode_of(QImage::Format format);

// L, RGB and RGBA images are used as decoded (a copy, implicitly shared); every other layout is
// converted to straight RGBA8888, which keeps the colour of transparent pixels. Absent when the
// image is empty or the conversion fails.
std::optional<QImage> normalize_image_for_processing(const QImage& image);
// The same for a frame that is no longer needed as it is: one of 32 bits or more per pixel is
// converted inside its own buffer, row by row through the toolkit's own conversion, so that a
// large frame (a 16-bit PNG near the pixel limit holds 1.35 GB) is not held twice. The pixels
// are those of the copying form.
std::optional<QImage> normalize_image_for_processing(QImage&& image);

} // namespace lichtsieb
