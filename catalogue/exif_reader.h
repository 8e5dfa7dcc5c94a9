#pragma once

#include "catalogue/exif_values.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lichtsieb {

// IFD0 and GPS directory of an image file whose bytes are in memory (JPEG, PNG, TIFF, WebP, ...).
// Absent when the library cannot read the file's metadata; Exiv2 errors never leave this function.
std::optional<ExifDirectories> read_exif_from_image_bytes(const QByteArray& file_bytes);

// The same for a bare TIFF-structured EXIF block (as HEIF stores it after its 4-byte offset).
std::optional<ExifDirectories> read_exif_from_tiff_block(const std::uint8_t* data, std::size_t size);

} // namespace lichtsieb
