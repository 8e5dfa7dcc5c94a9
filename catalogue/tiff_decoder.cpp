/*
 * Decodes two kinds of TIFF through libtiff from bytes in memory: single-channel 32-bit greyscale,
 * stretched to 8 bits, and RGB with unassociated alpha, kept unpremultiplied. A small source
 * object with a read position stands behind libtiff's callbacks and must outlive the handle opened
 * on it. Decoding goes from the opened handle to a layout, which decides whether the image is
 * taken and how large it is, then to one interleaved sample buffer, and from there to an RGBA
 * image. The layout can also be read by itself, without touching pixels. Failures come back as an
 * empty optional or a null image.
 */
#include "catalogue/tiff_decoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace lichtsieb {

namespace {

// The largest single allocation libtiff may make for one hostile file; strips and tiles of
// real images are far smaller.
constexpr tmsize_t MAX_TIFF_ALLOCATION = tmsize_t(256) * 1024 * 1024;

// libtiff reads from the file's bytes already in memory.
struct MemorySource {
    // Borrowed: the byte array must stay alive and unchanged while a TIFF handle uses this source.
    const QByteArray* bytes = nullptr;
    toff_t position = 0;
};

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* source = static_cast<MemorySource*>(handle);
    const toff_t length = toff_t(source->bytes->size());
    // A seek may have left the position beyond the end; without this check the subtraction below
    // would wrap to a huge count. Near the end the read is cut short: at position 90 of 100 bytes,
    // a request for 20 delivers 10.
    if (size <= 0 || source->position >= length)
        return 0;
    const tmsize_t count = tmsize_t(std::min<toff_t>(toff_t(size), length - source->position));
    std::memcpy(buffer, source->bytes->constData() + source->position, size_t(count));
    source->position += toff_t(count);
    return count;
}

// The source is read-only, so a write reports zero bytes written.
tmsize_t write_proc(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(handle);
    const toff_t length = toff_t(source->bytes->size());
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = source->position;
    else if (whence == SEEK_END)
        base = length;
    // libtiff passes negative offsets as their unsigned wrap-around.
    source->position = base + offset;
    return source->position;
}

// Nothing to release, since the bytes belong to the caller; the same holds for unmap_proc.
int close_proc(thandle_t) {
    return 0;
}

toff_t size_proc(thandle_t handle) {
    return toff_t(static_cast<MemorySource*>(handle)->bytes->size());
}

// Returning 1 lets libtiff read straight from the byte array instead of copying through read_proc.
int map_proc(thandle_t handle, void** base, toff_t* size) {
    const QByteArray* bytes = static_cast<MemorySource*>(handle)->bytes;
    // Read-only: libtiff never writes into a mapping it opened for reading.
    *base = const_cast<char*>(bytes->constData());
    *size = toff_t(bytes->size());
    return 1;
}

void unmap_proc(thandle_t, void*, toff_t) {}

// Diagnostics of damaged files are neither logged nor shown.
int quiet_handler(TIFF*, void*, const char*, const char*, va_list) {
    // A non-zero result marks the message as handled, so libtiff does not pass it on to its
    // process-wide handlers.
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Opens a handle that keeps a pointer to `source`, which therefore has to outlive it. The limit
// and the silent handlers are set on this handle alone, leaving other users of libtiff in the
// process unaffected. The options may go once the handle is open. A null handle means the bytes
// are not a readable TIFF or memory ran out.
TiffHandle open_tiff(MemorySource& source) {
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MAX_TIFF_ALLOCATION);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet_handler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet_handler, nullptr);
    return TiffHandle(TIFFClientOpenExt("memory", "r", &source, read_proc, write_proc, seek_proc, close_proc,
                                        size_proc, map_proc, unmap_proc, options.get()));
}

TiffLayout layout_of(TIFF* tiff) {
    TiffLayout layout;
    // TIFFGetField writes through untyped variadic pointers, so these variables must have exactly
    // the width libtiff uses for each tag: 32 bits for the dimensions, 16 for the others. An
    // absent dimension stays 0, which the decoder rejects later.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t photometric = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        layout.photometric = photometric;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    // The array belongs to libtiff and lives no longer than the handle, so the one value needed is
    // copied out.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 && extra)
        layout.first_extra_sample = extra[0];
    // Clamped because a value above 2147483647 would not fit an int and could turn negative; such
    // an image then fails the pixel limit or is simply reported as huge.
    layout.width = int(std::min<std::uint32_t>(width, std::numeric_limits<int>::max()));
    layout.height = int(std::min<std::uint32_t>(height, std::numeric_limits<int>::max()));
    layout.samples_per_pixel = samples;
    layout.bits_per_sample = bits;
    layout.sample_format = format;
    return layout;
}

bool is_wide_greyscale(const TiffLayout& layout) {
    return (layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE) &&
           layout.samples_per_pixel == 1 && layout.bits_per_sample == 32 &&
           (layout.sample_format == SAMPLEFORMAT_UINT || layout.sample_format == SAMPLEFORMAT_INT ||
            layout.sample_format == SAMPLEFORMAT_IEEEFP);
}

// Needs the first extra sample to be unassociated alpha, because the output format expects colours
// not multiplied by alpha. Samples after the fourth are permitted and later skipped.
bool is_straight_rgba(const TiffLayout& layout) {
    return layout.photometric == PHOTOMETRIC_RGB && layout.samples_per_pixel >= 4 &&
           layout.first_extra_sample == EXTRASAMPLE_UNASSALPHA && layout.sample_format == SAMPLEFORMAT_UINT &&
           (layout.bits_per_sample == 8 || layout.bits_per_sample == 16);
}

// The samples of the whole first directory, interleaved pixel by pixel in native byte order,
// from strips or tiles, contiguous or in separate planes. Empty on failure.
std::vector<std::uint8_t> read_samples(TIFF* tiff, const TiffLayout& layout) {
    // Whole bytes are assured by needs_own_tiff_reader, which lets through 8, 16 or 32 bits. The
    // caller must also have checked the dimensions against its pixel limit, since the buffer below
    // is sized from them: 100 × 50 pixels of 16-bit RGBA take 40000 bytes.
    const size_t sample_bytes = size_t(layout.bits_per_sample / 8);
    const size_t samples = size_t(layout.samples_per_pixel);
    const size_t width = size_t(layout.width);
    const size_t height = size_t(layout.height);
    const size_t pixel_bytes = sample_bytes * samples;
    std::vector<std::uint8_t> pixels(width * height * pixel_bytes);
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    const size_t planes = separate ? samples : 1;
    // Bytes of one pixel within what libtiff delivers: one sample per plane, or all of them.
    const size_t delivered_pixel_bytes = separate ? sample_bytes : pixel_bytes;

    // Copies `count` pixels of plane `plane` from libtiff's buffer into the interleaved image.
    const auto place = [&](const std::uint8_t* from, size_t x, size_t y, size_t count, size_t plane) {
        std::uint8_t* to = pixels.data() + (y * width + x) * pixel_bytes;
        if (!separate) {
            std::memcpy(to, from, count * pixel_bytes);
            return;
        }
        // Spreads one plane over the pixels, leaving gaps for the others. For 16-bit RGBA, plane 2
        // (blue) of pixel 3 lands at byte 3 * 8 + 2 * 2 = 28 from `to`.
        for (size_t i = 0; i < count; ++i)
            std::memcpy(to + i * pixel_bytes + plane * sample_bytes, from + i * sample_bytes, sample_bytes);
    };

    if (TIFFIsTiled(tiff)) {
        std::uint32_t tile_width = 0;
        std::uint32_t tile_height = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
        const tmsize_t tile_size = TIFFTileSize(tiff);
        // The copy below trusts the tile to hold full rows of the expected pixel size, so a
        // smaller tile buffer is refused before anything is read. Zero tile sides would also keep
        // the loops from advancing.
        if (tile_width == 0 || tile_height == 0 || tile_size <= 0 ||
            size_t(tile_size) < size_t(tile_width) * tile_height * delivered_pixel_bytes)
            return {};
        std::vector<std::uint8_t> tile(static_cast<size_t>(tile_size));
        for (size_t plane = 0; plane < planes; ++plane) {
            for (size_t y = 0; y < height; y += tile_height) {
                for (size_t x = 0; x < width; x += tile_width) {
                    if (TIFFReadTile(tiff, tile.data(), std::uint32_t(x), std::uint32_t(y), 0,
                                     std::uint16_t(plane)) < 0)
                        return {};
                    // Tiles at the right and bottom edges reach past the image, and just the part
                    // inside is copied. With width 300 and tiles of 256, the second column gives
                    // 44 pixels per row, yet its rows still lie a full tile width apart in the
                    // buffer.
                    const size_t columns = std::min<size_t>(tile_width, width - x);
                    const size_t rows = std::min<size_t>(tile_height, height - y);
                    for (size_t row = 0; row < rows; ++row)
                        place(tile.data() + row * tile_width * delivered_pixel_bytes, x, y + row, columns,
                              plane);
                }
            }
        }
        return pixels;
    }

    const tmsize_t line_size = TIFFScanlineSize(tiff);
    // Guards the copy in `place`, which takes a full row of pixels from the line buffer.
    if (line_size <= 0 || size_t(line_size) < width * delivered_pixel_bytes)
        return {};
    std::vector<std::uint8_t> line(static_cast<size_t>(line_size));
    // Planes go outside and rows run upwards inside, because libtiff decodes compressed strips
    // from their start; jumping between planes on each row would force it to decode again and
    // again.
    for (size_t plane = 0; plane < planes; ++plane) {
        for (size_t y = 0; y < height; ++y) {
            // One unreadable row fails the whole image; a partly filled buffer is never returned.
            if (TIFFReadScanline(tiff, line.data(), std::uint32_t(y), std::uint16_t(plane)) < 0)
                return {};
            place(line.data(), 0, y, width, plane);
        }
    }
    return pixels;
}

// Converts interleaved samples to 8-bit RGBA row by row, fetching each output row through
// scanLine. The first four samples of a pixel are taken, and the input steps over any further
// ones.
QImage straight_rgba(const TiffLayout& layout, const std::vector<std::uint8_t>& samples) {
    QImage image(layout.width, layout.height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    const size_t per_pixel = size_t(layout.samples_per_pixel);
    for (int y = 0; y < layout.height; ++y) {
        std::uint8_t* out = image.scanLine(y);
        const size_t first = size_t(y) * size_t(layout.width) * per_pixel;
        if (layout.bits_per_sample == 8) {
            const std::uint8_t* in = samples.data() + first;
            for (int x = 0; x < layout.width; ++x, in += per_pixel, out += 4)
                std::memcpy(out, in, 4);
        } else {
            const auto* in = reinterpret_cast<const std::uint16_t*>(samples.data()) + first;
            for (int x = 0; x < layout.width; ++x, in += per_pixel, out += 4) {
                for (int c = 0; c < 4; ++c)
                    out[c] = std::uint8_t((std::uint32_t(in[c]) * 255 + 32767) / 65535);
            }
        }
    }
    return image;
}

// Stretches the image's own range of values over 0..255 in two passes, one to find the finite
// extremes and one to map. With extremes 100 and 300, the value 150 gives 63.75 and so grey 64. A
// double holds each of the sample types used here exactly, so converting loses nothing.
template <typename Sample>
QImage stretched_greyscale(const TiffLayout& layout, const std::vector<std::uint8_t>& bytes) {
    const size_t count = size_t(layout.width) * size_t(layout.height);
    const auto value_at = [&bytes](size_t k) {
        Sample value;
        std::memcpy(&value, bytes.data() + k * sizeof(Sample), sizeof(Sample));
        return double(value);
    };
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < count; ++k) {
        const double v = value_at(k);
        // NaN and infinities stay out of the range, since a single infinite sample would make the
        // span infinite and flatten the rest of the picture.
        if (std::isfinite(v)) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    // Zero for a uniform image, and also when no finite value was found, where `highest` is still
    // below `lowest`.
    const double span = highest > lowest ? highest - lowest : 0.0;
    const bool white_is_zero = layout.photometric == PHOTOMETRIC_MINISWHITE;
    QImage image(layout.width, layout.height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    size_t k = 0;
    for (int y = 0; y < layout.height; ++y) {
        std::uint8_t* out = image.scanLine(y);
        for (int x = 0; x < layout.width; ++x, ++k, out += 4) {
            const double v = value_at(k);
            double level = 0.0;
            // The zero-span test comes first, so the division below never divides by zero.
            // Positive infinity then counts as the highest value and gives 255, negative infinity
            // stays at 0.
            if (std::isnan(v) || span == 0.0)
                level = 0.0;
            else if (v >= highest)
                level = 255.0;
            else if (v > lowest)
                level = std::round((v - lowest) / span * 255.0);
            std::uint8_t grey = std::uint8_t(level);
            // Inverted after the mapping, so the lowest value becomes white here; NaN and uniform
            // images turn white as well.
            if (white_is_zero)
                grey = std::uint8_t(255 - grey);
            out[0] = out[1] = out[2] = grey;
            out[3] = 255;
        }
    }
    return image;
}

} // namespace

bool needs_own_tiff_reader(const TiffLayout& layout) {
    return is_wide_greyscale(layout) || is_straight_rgba(layout);
}

// Counts the sample buffer and the 4-byte output pixel together, because both exist at once during
// conversion: 16-bit RGBA needs 4 * 2 + 4 = 12 bytes, 32-bit greyscale 8.
std::int64_t own_tiff_reader_bytes_per_pixel(const TiffLayout& layout) {
    return std::int64_t(layout.samples_per_pixel) * (layout.bits_per_sample / 8) + 4;
}

std::optional<TiffLayout> read_tiff_layout(const QByteArray& bytes) {
    // Declared before the handle, so it is destroyed after the handle has been closed.
    MemorySource source{&bytes, 0};
    const TiffHandle tiff = open_tiff(source);
    if (!tiff)
        return std::nullopt;
    return layout_of(tiff.get());
}

QImage decode_tiff_with_own_reader(const QByteArray& bytes, std::int64_t max_pixels) {
    MemorySource source{&bytes, 0};
    const TiffHandle tiff = open_tiff(source);
    if (!tiff)
        return {};
    const TiffLayout layout = layout_of(tiff.get());
    // Checked before read_samples allocates anything. The product is formed in 64 bits, where two
    // positive ints cannot overflow: 70000 × 70000 would already exceed 32 bits.
    if (!needs_own_tiff_reader(layout) || layout.width <= 0 || layout.height <= 0 ||
        std::int64_t(layout.width) * std::int64_t(layout.height) > max_pixels)
        return {};
    const std::vector<std::uint8_t> samples = read_samples(tiff.get(), layout);
    if (samples.empty())
        return {};
    if (is_straight_rgba(layout))
        return straight_rgba(layout, samples);
    // What is left is wide greyscale with one of three sample formats, so the default case means
    // unsigned integers. Reading the same four bytes as another type would give wrong values.
    switch (layout.sample_format) {
    case SAMPLEFORMAT_INT:
        return stretched_greyscale<std::int32_t>(layout, samples);
    case SAMPLEFORMAT_IEEEFP:
        return stretched_greyscale<float>(layout, samples);
    default:
        return stretched_greyscale<std::uint32_t>(layout, samples);
    }
}

} // namespace lichtsieb
