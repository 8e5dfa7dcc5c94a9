#include "catalogue/display_image.h"

#include "catalogue/decode_memory_budget.h"
#include "catalogue/image_file.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

namespace lichtsieb {

namespace {

// What the metadata of a file's bytes says about its turn, read as the preview's reader reads it.
QImageIOHandler::Transformations stored_transformation(const ImageFile& file) {
    // libheif has already turned the frame it delivers.
    if (file.format() == ImageFormat::Heif)
        return QImageIOHandler::TransformationNone;
    QBuffer buffer;
    buffer.setData(file.bytes());
    if (!buffer.open(QIODevice::ReadOnly))
        return QImageIOHandler::TransformationNone;
    QImageReader reader(&buffer);
    return reader.transformation();
}

} // namespace

QImage apply_transformation(QImage image, QImageIOHandler::Transformations transformation) {
    if (image.isNull() || transformation == QImageIOHandler::TransformationNone)
        return image;
    if (transformation == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = std::move(image).mirrored(transformation.testFlag(QImageIOHandler::TransformationMirror),
                                      transformation.testFlag(QImageIOHandler::TransformationFlip));
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

QImage read_display_image(const QString& path) {
    const std::unique_ptr<ImageFile> file = ImageFile::open(path);
    if (!file)
        return QImage();
    // A shown picture is a full frame like the scan's: it waits for its share of the same budget.
    const DecodeMemoryBudget::Reservation reservation =
        DecodeMemoryBudget::shared().acquire(file->full_frame_decode_bytes());
    QImage image = file->decode();
    if (image.isNull())
        return image;
    return apply_transformation(std::move(image), stored_transformation(*file));
}

} // namespace lichtsieb
