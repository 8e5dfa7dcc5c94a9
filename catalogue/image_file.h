#pragma once

#include "catalogue/decode_memory_budget.h"
#include "catalogue/exif_values.h"
#include "catalogue/lanczos_resampler.h"
#include "catalogue/orientation_reduction.h"
#include "catalogue/record_bounds.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace lichtsieb {

class HeifImageFile;

// Files larger than this are not read into memory for decoding.
constexpr qint64 MAX_IMAGE_FILE_BYTES = qint64(2) * 1024 * 1024 * 1024;

enum class ImageFormat { Unknown, Jpeg, Png, Gif, Bmp, Tiff, WebP, Heif };

// Format by content, never by name: a JPEG named .heic is a JPEG.
ImageFormat sniff_image_format(const QByteArray& bytes);

enum class JpegDecoding {
    Streaming, // libjpeg-turbo scanline by scanline, no full frame kept
    FullFrame  // Qt's reader, the reference the streaming path must equal
};

// What the analysis takes from the pixels: the stored size of the first frame in its processing
// layout and its 9 × 8 luminance reduction (empty when it could not be made).
struct PixelSummary {
    int width = 0;
    int height = 0;
    LumaImage reduction;
    // The reductions of the seven other orientations, when they were asked for and could be made.
    std::optional<OrientationReductions> oriented;
};

// One opening of one image file: the bytes are read once and serve the decode and the EXIF
// reading alike. JPEG, PNG, GIF, BMP, TIFF and WebP go through Qt's image readers (QImage only,
// safe off the GUI thread), the TIFFs that those get wrong or refuse through libtiff directly,
// HEIC/HEIF through libheif, EXIF through Exiv2.
class ImageFile {
public:
    // Absent when the file cannot be read, is no image of a known format, or its header already
    // shows more than MAX_IMAGE_PIXELS. The file's size is reserved in
    // DecodeMemoryBudget::shared_file_bytes() before it is read, for the object's lifetime.
    static std::unique_ptr<ImageFile> open(const QString& path);
    static std::unique_ptr<ImageFile> open_bytes(const QByteArray& bytes);

    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    ImageFormat format() const { return format_; }
    const QByteArray& bytes() const { return bytes_; }

    // Full decode of the first frame as the library delivers it, no EXIF orientation applied; a
    // null image on failure.
    QImage decode() const;
    // The first frame as it is meant to be seen (EXIF orientation applied), fitted within
    // `max_side` × `max_side` and never enlarged; JPEGs are decoded at a reduced scale where
    // libjpeg can. A null image on failure.
    QImage decode_within(int max_side) const;

    // Size and reduction of the normalised first frame; absent when decoding or normalising fails.
    // With `with_orientations`, also the reductions of its other orientations, from the same rows.
    std::optional<PixelSummary> summarize(JpegDecoding jpeg_decoding = JpegDecoding::Streaming,
                                          bool with_orientations = false) const;

    // What the header tells before decoding, as Qt's reader of the format reports it: an
    // invalid size when the reader does not tell, an invalid layout when it names none.
    QSize header_size() const { return header_size_; }
    QImage::Format header_layout() const { return header_layout_; }

    // IFD0 and GPS directory; absent when the metadata cannot be read.
    std::optional<ExifDirectories> read_exif() const;

    // What a full-frame decode of this file may hold at once besides the file's bytes: the
    // decoded frame, its conversion to a processing layout and the decoder's own buffers.
    // Reserved in DecodeMemoryBudget::shared() for the time of the decode.
    std::int64_t full_frame_decode_bytes() const;

private:
    ImageFile() = default;
    std::optional<PixelSummary> summarize_full_frame(bool with_orientations) const;
    // Qt's reader of the format; with `max_side` > 0 turned upright and scaled down towards it.
    QImage read_with_qt(int max_side) const;

    // Given back only once bytes_ are freed, so it is declared before them.
    DecodeMemoryBudget::Reservation bytes_reservation_;
    QByteArray bytes_;
    ImageFormat format_ = ImageFormat::Unknown;
    // From the header that open() reads; invalid when the reader does not tell.
    QSize header_size_;
    QImage::Format header_layout_ = QImage::Format_Invalid;
    // Bytes per pixel of a TIFF that our own libtiff reading decodes; 0 for every other file.
    std::int64_t own_tiff_bytes_per_pixel_ = 0;
    std::unique_ptr<HeifImageFile> heif_; // refers to bytes_, so it is declared after them
};

} // namespace lichtsieb
