#include "catalogue/image_normalization.h"

#include <cstring>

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

std::optional<QImage> normalize_image_for_processing(QImage&& image) {
    if (image.isNull() || pixel_mode_of(image.format()) != PixelMode::Other || image.depth() < 32)
        return normalize_image_for_processing(std::as_const(image));
    const int width = image.width();
    const int height = image.height();
    const QImage::Format format = image.format();
    const qsizetype source_line = image.bytesPerLine();
    const qsizetype target_line = qsizetype(width) * 4;
    uchar* bits = image.bits(); // the frame's own buffer: detached, if it was shared
    if (!bits)
        return std::nullopt;
    // Row y is written at y × target_line, which never reaches a row not yet read (they begin at
    // (y + 1) × source_line or later), and each row is converted aside before it is written.
    for (int y = 0; y < height; ++y) {
        const QImage row(const_cast<const uchar*>(bits) + y * source_line, width, 1, source_line, format);
        const QImage converted = row.convertToFormat(QImage::Format_RGBA8888);
        if (converted.isNull())
            return std::nullopt;
        std::memcpy(bits + y * target_line, converted.constBits(), std::size_t(target_line));
    }
    auto* keeper = new QImage(std::move(image));
    return QImage(
        keeper->bits(), width, height, target_line, QImage::Format_RGBA8888,
        [](void* frame) { delete static_cast<QImage*>(frame); }, keeper);
}

} // namespace lichtsieb
