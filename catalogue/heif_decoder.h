#pragma once

#include "catalogue/exif_values.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>

struct heif_context;
struct heif_image_handle;

namespace lichtsieb {

// One opened HEIC/HEIF file: its primary image, decoded with libheif, and its EXIF block.
class HeifImageFile {
public:
    // `bytes` are not copied and must outlive the object. Absent when libheif cannot read the
    // container or the primary image is larger than `max_pixels`.
    static std::unique_ptr<HeifImageFile> open(const QByteArray& bytes, std::int64_t max_pixels);

    ~HeifImageFile();
    HeifImageFile(const HeifImageFile&) = delete;
    HeifImageFile& operator=(const HeifImageFile&) = delete;

    // Size of the primary image as displayed (the container's rotation and crop applied).
    QSize size() const;
    // 8-bit RGB888, or RGBA8888 with straight alpha when the image has an alpha channel; a null
    // image when decoding fails.
    QImage decode() const;
    // IFD0 and GPS directory from the "Exif" metadata block: a 4-byte big-endian offset, then
    // the TIFF structure. Absent when there is no readable block.
    std::optional<ExifDirectories> read_exif() const;

private:
    struct ContextDeleter {
        void operator()(heif_context* context) const;
    };
    struct HandleDeleter {
        void operator()(heif_image_handle* handle) const;
    };

    HeifImageFile() = default;

    std::unique_ptr<heif_context, ContextDeleter> context_;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle_; // released before the context
};

// True when the bytes start like a HEIF container that libheif can read.
bool looks_like_heif(const QByteArray& bytes);

// Registers libheif's decoder plugins; call once before the first decode.
void initialize_heif();

} // namespace lichtsieb
