#include "catalogue/image_normalization.h"

namespace lichtsieb {

PixelMode pixel_mode_of(QImage::Format format) {
    switch (format) {
    case QImage::Format_Grayscale8:
        return PixelMode::L;
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
        return PixelMode::RGB;
    case QImage::Format_ARGB32:
    case QImage::Format_RGBA8888:
        return PixelMode::RGBA;
    default:
        return PixelMode::Other;
    }
}

std::optional<QImage> normalize_image_for_processing(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    if (pixel_mode_of(image.format()) != PixelMode::Other)
        return image;
    QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
    if (converted.isNull() || converted.size() != image.size())
        return std::nullopt;
    return converted;
}

} // namespace lichtsieb
