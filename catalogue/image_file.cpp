#include "catalogue/image_file.h"

#include "catalogue/decode_memory_budget.h"
#include "catalogue/dhash.h"
#include "catalogue/exif_reader.h"
#include "catalogue/heif_decoder.h"
#include "catalogue/image_normalization.h"
#include "catalogue/jpeg_markers.h"
#include "catalogue/jpeg_stream_decoder.h"
#include "catalogue/png_chunks.h"
#include "catalogue/tiff_decoder.h"
#include "platform/read_only_file.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cstring>

namespace lichtsieb {

namespace {

bool starts_with(const QByteArray& bytes, const char* prefix, qsizetype length, qsizetype at = 0) {
    return bytes.size() >= at + length &&
           std::memcmp(bytes.constData() + at, prefix, std::size_t(length)) == 0;
}

QByteArray qt_format_name(ImageFormat format) {
    switch (format) {
    case ImageFormat::Jpeg:
        return QByteArrayLiteral("jpeg");
    case ImageFormat::Png:
        return QByteArrayLiteral("png");
    case ImageFormat::Gif:
        return QByteArrayLiteral("gif");
    case ImageFormat::Bmp:
        return QByteArrayLiteral("bmp");
    case ImageFormat::Tiff:
        return QByteArrayLiteral("tiff");
    case ImageFormat::WebP:
        return QByteArrayLiteral("webp");
    default:
        return {};
    }
}

// The layout Qt's JPEG reader decodes to, by the number of output components.
QImage::Format qt_jpeg_layout(int output_components) {
    switch (output_components) {
    case 1:
        return QImage::Format_Grayscale8;
    case 3:
    case 4:
        return QImage::Format_RGB32;
    default:
        return QImage::Format_Invalid;
    }
}

bool exceeds_pixel_limit(const QSize& size) {
    return std::int64_t(size.width()) * std::int64_t(size.height()) > MAX_IMAGE_PIXELS;
}

// Enough for every signature that sniff_image_format looks at.
constexpr qint64 SNIFF_BYTES = 4096;

// libheif keeps the decoded planes (two bytes per sample for more than 8 bits), their
// interleaved 8-bit conversion and our copy of it at the same time.
constexpr std::int64_t HEIF_DECODE_BYTES_PER_PIXEL = 16;
// A layout that the header does not announce is taken to be 16-bit RGBA.
constexpr std::int64_t UNKNOWN_LAYOUT_BYTES_PER_PIXEL = 8;
// RGBA8888, the layout every other one is converted to for the analysis.
constexpr std::int64_t CONVERTED_BYTES_PER_PIXEL = 4;
// libjpeg inside Qt's reader keeps every DCT coefficient of a progressive file: up to four
// full-resolution components of two bytes.
constexpr std::int64_t JPEG_COEFFICIENT_BYTES_PER_PIXEL = 8;

} // namespace

ImageFormat sniff_image_format(const QByteArray& bytes) {
    if (starts_with(bytes, "\xFF\xD8\xFF", 3))
        return ImageFormat::Jpeg;
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n", 8))
        return ImageFormat::Png;
    if (starts_with(bytes, "GIF87a", 6) || starts_with(bytes, "GIF89a", 6))
        return ImageFormat::Gif;
    if (starts_with(bytes, "BM", 2) && bytes.size() >= 26)
        return ImageFormat::Bmp;
    if (starts_with(bytes, "II*\0", 4) || starts_with(bytes, "MM\0*", 4) || starts_with(bytes, "II+\0", 4) ||
        starts_with(bytes, "MM\0+", 4))
        return ImageFormat::Tiff;
    if (starts_with(bytes, "RIFF", 4) && starts_with(bytes, "WEBP", 4, 8))
        return ImageFormat::WebP;
    if (looks_like_heif(bytes))
        return ImageFormat::Heif;
    return ImageFormat::Unknown;
}

ImageFile::~ImageFile() = default;

std::unique_ptr<ImageFile> ImageFile::open(const QString& path) {
    QFile file;
    if (!open_read_only(file, path))
        return nullptr;
    const qint64 size = file.size();
    if (size <= 0 || size > MAX_IMAGE_FILE_BYTES)
        return nullptr;
    // The signature is judged on the first bytes, so a large file that is no image (a video
    // given an image's name) is not read into memory in full only to be turned away.
    if (sniff_image_format(file.peek(SNIFF_BYTES)) == ImageFormat::Unknown)
        return nullptr;
    // Reserved before reading, so that analyses waiting for their share hold no file data.
    DecodeMemoryBudget::Reservation reservation = DecodeMemoryBudget::shared_file_bytes().acquire(size);
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || file.error() != QFileDevice::NoError)
        return nullptr;
    std::unique_ptr<ImageFile> image = open_bytes(bytes);
    if (image)
        image->bytes_reservation_ = std::move(reservation);
    return image;
}

std::unique_ptr<ImageFile> ImageFile::open_bytes(const QByteArray& bytes) {
    const ImageFormat format = sniff_image_format(bytes);
    if (format == ImageFormat::Unknown)
        return nullptr;
    std::unique_ptr<ImageFile> file(new ImageFile);
    file->bytes_ = bytes;
    file->format_ = format;
    if (format == ImageFormat::Heif) {
        file->heif_ = HeifImageFile::open(file->bytes_, MAX_IMAGE_PIXELS);
        if (!file->heif_)
            return nullptr;
        return file;
    }
    if (format == ImageFormat::Png && !png_chunks_fit(file->bytes_))
        return nullptr;
    if (format == ImageFormat::Jpeg) {
        if (jpeg_scan_count(file->bytes_) > MAX_JPEG_SCANS)
            return nullptr;
        // Qt's reader takes every file that starts like a JPEG; what it would say of the header
        // is read directly, outside the lock of its plugin lookup.
        const JpegHeaderFacts header = read_jpeg_header_facts(file->bytes_);
        if (header.readable) {
            file->header_size_ = QSize(header.width, header.height);
            if (exceeds_pixel_limit(file->header_size_))
                return nullptr;
            file->header_layout_ = qt_jpeg_layout(header.output_components);
        }
        return file;
    }
    if (format == ImageFormat::Tiff) {
        const std::optional<TiffLayout> layout = read_tiff_layout(file->bytes_);
        if (layout && needs_own_tiff_reader(*layout)) {
            const QSize size(layout->width, layout->height);
            if (size.isEmpty() || exceeds_pixel_limit(size))
                return nullptr;
            file->header_size_ = size;
            file->own_tiff_bytes_per_pixel_ = own_tiff_reader_bytes_per_pixel(*layout);
            return file;
        }
    }
    // Header only: refuse what the reader cannot handle or what is too large before decoding.
    QBuffer buffer;
    buffer.setData(file->bytes_);
    if (!buffer.open(QIODevice::ReadOnly))
        return nullptr;
    QImageReader reader(&buffer, qt_format_name(format));
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return nullptr;
    const QSize size = reader.size();
    if (size.isValid() && exceeds_pixel_limit(size))
        return nullptr;
    file->header_size_ = size;
    // Some readers answer with garbage for a file whose header is cut short; only a real layout
    // is kept.
    const QImage::Format layout = reader.imageFormat();
    if (layout > QImage::Format_Invalid && layout < QImage::NImageFormats)
        file->header_layout_ = layout;
    return file;
}

QImage ImageFile::decode() const {
    if (heif_)
        return heif_->decode();
    if (own_tiff_bytes_per_pixel_ > 0)
        return decode_tiff_with_own_reader(bytes_, MAX_IMAGE_PIXELS);
    return read_with_qt(0);
}

QImage ImageFile::read_with_qt(int max_side) const {
    QBuffer buffer;
    buffer.setData(bytes_);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, qt_format_name(format_));
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(max_side > 0);
    const QSize size = reader.size();
    if (size.isValid() && exceeds_pixel_limit(size))
        return {};
    QImage image;
    // The BMP reader leaves the rows of a file cut short as memory held them before; a frame
    // cleared beforehand, which the reader fills in place, makes them black every time.
    if (format_ == ImageFormat::Bmp && size.isValid() && header_layout_ != QImage::Format_Invalid) {
        image = QImage(size, header_layout_);
        image.fill(0);
    }
    // The scaled size is that of the stored frame, before the turn; the JPEG reader meets it
    // with libjpeg's DCT scaling, so a 24-megapixel photo is never decoded in full.
    if (max_side > 0 && size.isValid() && !size.isEmpty() && std::max(size.width(), size.height()) > max_side)
        reader.setScaledSize(size.scaled(max_side, max_side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    if (!reader.read(&image) || image.isNull() || exceeds_pixel_limit(image.size()))
        return {};
    return image;
}

QImage ImageFile::decode_within(int max_side) const {
    if (max_side <= 0)
        return {};
    // libheif applies the container's turn itself; our TIFF reading knows none.
    QImage image = heif_ || own_tiff_bytes_per_pixel_ > 0 ? decode() : read_with_qt(max_side);
    if (image.isNull() || exceeds_pixel_limit(image.size()))
        return {};
    if (std::max(image.width(), image.height()) > max_side)
        image = image.scaled(max_side, max_side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<PixelSummary> ImageFile::summarize(JpegDecoding jpeg_decoding, bool with_orientations) const {
    if (format_ == ImageFormat::Jpeg && jpeg_decoding == JpegDecoding::Streaming) {
        JpegStreamResult streamed = reduce_jpeg_streaming(bytes_, DHASH_COLUMNS, DHASH_ROWS, MAX_IMAGE_PIXELS,
                                                          &DecodeMemoryBudget::shared(), with_orientations);
        if (streamed.status == JpegStreamStatus::Reduced)
            return PixelSummary{streamed.width, streamed.height, std::move(streamed.reduction),
                                std::move(streamed.oriented)};
        // CMYK/YCCK, and anything the direct path refused, take the reference path.
    }
    return summarize_full_frame(with_orientations);
}

std::int64_t ImageFile::full_frame_decode_bytes() const {
    std::int64_t per_pixel = 0;
    QSize size = header_size_;
    if (heif_) {
        size = heif_->size();
        per_pixel = HEIF_DECODE_BYTES_PER_PIXEL;
    } else if (own_tiff_bytes_per_pixel_ > 0) {
        per_pixel = own_tiff_bytes_per_pixel_;
    } else if (header_layout_ == QImage::Format_Invalid) {
        per_pixel = UNKNOWN_LAYOUT_BYTES_PER_PIXEL + CONVERTED_BYTES_PER_PIXEL;
    } else {
        per_pixel = (QImage::toPixelFormat(header_layout_).bitsPerPixel() + 7) / 8;
        if (pixel_mode_of(header_layout_) == PixelMode::Other)
            per_pixel += CONVERTED_BYTES_PER_PIXEL;
    }
    if (format_ == ImageFormat::Jpeg)
        per_pixel += JPEG_COEFFICIENT_BYTES_PER_PIXEL;
    const std::int64_t pixels =
        size.isValid() ? std::int64_t(size.width()) * std::int64_t(size.height()) : std::int64_t(0);
    return pixels * per_pixel;
}

std::optional<PixelSummary> ImageFile::summarize_full_frame(bool with_orientations) const {
    const DecodeMemoryBudget::Reservation reservation =
        DecodeMemoryBudget::shared().acquire(full_frame_decode_bytes());
    const std::optional<QImage> processed = normalize_image_for_processing(decode());
    if (!processed)
        return std::nullopt;
    DhashReductions reductions = dhash_reductions_of_image(*processed, with_orientations);
    return PixelSummary{processed->width(), processed->height(), std::move(reductions.upright),
                        std::move(reductions.others)};
}

std::optional<ExifDirectories> ImageFile::read_exif() const {
    if (heif_)
        return heif_->read_exif();
    return read_exif_from_image_bytes(bytes_);
}

} // namespace lichtsieb
