#include "catalogue/luminance.h"

#include <cstring>

namespace lichtsieb {

void luminance_of_rgb(const std::uint8_t* rgb, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x, rgb += 3)
        out[x] = luminance(rgb[0], rgb[1], rgb[2]);
}

bool luminance_row(const QImage& image, int y, std::uint8_t* out) {
    const int width = image.width();
    const uchar* line = image.constScanLine(y);
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        std::memcpy(out, line, std::size_t(width));
        return true;
    case QImage::Format_RGB888:
        luminance_of_rgb(line, width, out);
        return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: {
        const QRgb* pixels = reinterpret_cast<const QRgb*>(line);
        for (int x = 0; x < width; ++x)
            out[x] = luminance(std::uint32_t(qRed(pixels[x])), std::uint32_t(qGreen(pixels[x])),
                               std::uint32_t(qBlue(pixels[x])));
        return true;
    }
    case QImage::Format_RGBA8888:
        for (int x = 0; x < width; ++x, line += 4)
            out[x] = luminance(line[0], line[1], line[2]);
        return true;
    default:
        return false;
    }
}

} // namespace lichtsieb
