#include "catalogue/dhash.h"

#include "catalogue/luminance.h"

#include <cstdint>
#include <vector>

namespace lichtsieb {

LumaImage dhash_reduction_of_image(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    // Row by row, so no luminance copy of the whole frame is made.
    StreamingLanczos stream(image.width(), image.height(), DHASH_COLUMNS, DHASH_ROWS);
    std::vector<std::uint8_t> row(std::size_t(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        if (!luminance_row(image, y, row.data()))
            return {};
        stream.push_row(row.data());
    }
    return stream.finish();
}

std::optional<QString> dhash_from_reduction(const LumaImage& reduction) {
    if (reduction.width != DHASH_COLUMNS || reduction.height != DHASH_ROWS ||
        reduction.pixels.size() != std::size_t(DHASH_COLUMNS * DHASH_ROWS))
        return std::nullopt;
    std::uint64_t bits = 0;
    for (int r = 0; r < DHASH_ROWS; ++r) {
        const std::uint8_t* row = reduction.row(r);
        for (int c = 0; c < DHASH_COLUMNS - 1; ++c)
            bits = (bits << 1) | (row[c] > row[c + 1] ? 1u : 0u);
    }
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

std::optional<QString> compute_dhash_from_image(const QImage& image) {
    return dhash_from_reduction(dhash_reduction_of_image(image));
}

} // namespace lichtsieb
