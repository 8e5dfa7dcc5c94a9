/*
 * Turns a decoded image into a 64-bit difference hash in two stages. The image's luminance rows
 * are pushed one at a time through a Lanczos reduction, and on request through a second reducer
 * for the other orientations; then neighbouring pixels of each small result are compared for the
 * bits. Failures travel as empty reductions, which the size check in dhash_bits_from_reduction()
 * turns into an absent hash.
 */
#include "catalogue/dhash.h"

#include "catalogue/luminance.h"

#include <cstdint>
#include <vector>

namespace lichtsieb {

DhashReductions dhash_reductions_of_image(const QImage& image, bool with_orientations) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    // Row by row, so no luminance copy of the whole frame is made.
    StreamingLanczos stream(image.width(), image.height(), DHASH_COLUMNS, DHASH_ROWS);
    std::optional<StreamingOrientations> orientations;
    if (with_orientations)
        orientations.emplace(image.width(), image.height(), DHASH_COLUMNS, DHASH_ROWS);
    std::vector<std::uint8_t> row(std::size_t(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        // One unreadable row discards the whole result, as a reduction from part of the rows would
        // give a plausible but wrong hash.
        if (!luminance_row(image, y, row.data()))
            return {};
        stream.push_row(row.data());
        if (orientations)
            orientations->push_row(row.data());
    }
    DhashReductions reductions;
    reductions.upright = stream.finish();
    if (orientations)
        reductions.others = orientations->finish(stream);
    return reductions;
}

LumaImage dhash_reduction_of_image(const QImage& image) {
    return dhash_reductions_of_image(image, false).upright;
}

std::optional<std::uint64_t> dhash_bits_from_reduction(const LumaImage& reduction) {
    if (reduction.width != DHASH_COLUMNS || reduction.height != DHASH_ROWS ||
        reduction.pixels.size() != std::size_t(DHASH_COLUMNS * DHASH_ROWS))
        return std::nullopt;
    std::uint64_t bits = 0;
    for (int r = 0; r < DHASH_ROWS; ++r) {
        const std::uint8_t* row = reduction.row(r);
        // Nine columns give eight comparisons, so eight rows fill the 64 bits exactly. A row
        // starting 9, 5, 5, 7 yields 1, 0, 0: equal neighbours count as not brighter.
        for (int c = 0; c < DHASH_COLUMNS - 1; ++c)
            bits = (bits << 1) | (row[c] > row[c + 1] ? 1u : 0u);
    }
    return bits;
}

std::optional<QString> dhash_from_reduction(const LumaImage& reduction) {
    const std::optional<std::uint64_t> bits = dhash_bits_from_reduction(reduction);
    if (!bits)
        return std::nullopt;
    // Padded with zeros to a fixed width: the bits 0x1f become 000000000000001f.
    return QStringLiteral("%1").arg(*bits, 16, 16, QLatin1Char('0'));
}

std::optional<OrientationHashes> orientation_hashes_from_reductions(const OrientationReductions& reductions) {
    OrientationHashes hashes{};
    for (std::size_t k = 0; k < reductions.size(); ++k) {
        const std::optional<std::uint64_t> bits = dhash_bits_from_reduction(reductions[k]);
        if (!bits)
            return std::nullopt;
        // The hashes keep the order of the reductions, so index k means the same orientation in
        // both arrays.
        hashes[k] = *bits;
    }
    return hashes;
}

std::optional<QString> compute_dhash_from_image(const QImage& image) {
    return dhash_from_reduction(dhash_reduction_of_image(image));
}

} // namespace lichtsieb
