#pragma once

#include "catalogue/decode_memory_budget.h"
#include "catalogue/lanczos_resampler.h"
#include "catalogue/orientation_reduction.h"

#include <QByteArray>

#include <cstdint>

struct jpeg_decompress_struct;

namespace lichtsieb {

enum class JpegStreamStatus {
    Reduced,        // width, height and reduction are valid
    NeedsFullFrame, // CMYK, YCCK or another layout this path does not convert: use the full decoder
    Failed          // not a decodable JPEG, or larger than the pixel limit
};

struct JpegStreamResult {
    JpegStreamStatus status = JpegStreamStatus::Failed;
    int width = 0;
    int height = 0;
    LumaImage reduction;
    std::optional<OrientationReductions> oriented; // with_orientations: those of the other orientations
};

// Decodes a JPEG with libjpeg-turbo using the settings of Qt's own JPEG reader (RGB output,
// accurate integer DCT, fancy upsampling), turns each scanline into luminance and feeds it to the
// horizontal resampling pass at once, so no full frame is ever kept. The result equals that of
// the full-frame path bit for bit. Warnings (corrupt or truncated data) are not fatal; errors
// never leave the function. A progressive or multi-scan file keeps all its DCT coefficients
// while it is decoded; with a `budget`, that memory is reserved there first.
JpegStreamResult reduce_jpeg_streaming(const QByteArray& file_bytes, int out_width, int out_height,
                                       std::int64_t max_pixels, DecodeMemoryBudget* budget = nullptr,
                                       bool with_orientations = false);

// What Qt's JPEG reader tells of a file before decoding it, read with libjpeg the way that reader
// reads it (the same marker handling, the default output settings). Asking the reader itself
// looks up its plugin under a lock that every thread of the process shares, once per file.
struct JpegHeaderFacts {
    bool readable = false; // false: the header cannot be read; the reader reports no size
    int width = 0;
    int height = 0;
    int output_components = 0; // 1 greyscale, 3 colour, 4 CMYK or YCCK; others have no layout
};
JpegHeaderFacts read_jpeg_header_facts(const QByteArray& file_bytes);

// Bytes of the coefficient buffer that libjpeg allocates for a file whose header has been read:
// zero for a single-scan baseline file, which is decoded one band of rows at a time.
std::int64_t jpeg_coefficient_buffer_bytes(const jpeg_decompress_struct& info);

} // namespace lichtsieb
