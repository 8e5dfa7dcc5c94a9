#include "catalogue/orientation_reduction.h"

#include <algorithm>

namespace lichtsieb {

namespace {

constexpr std::int64_t ROUNDING = std::int64_t(1) << (LANCZOS_PRECISION_BITS - 1);

std::uint8_t clipped(std::int64_t acc) {
    return std::uint8_t(std::clamp<std::int64_t>(acc >> LANCZOS_PRECISION_BITS, 0, 255));
}

// The vertical pass of StreamingLanczos over rows of `width` samples starting at `first_row`,
// `step` rows apart (negative: read from the bottom).
LumaImage vertical_pass(const LanczosTaps& taps, const std::uint8_t* first_row, std::ptrdiff_t step,
                        int width) {
    LumaImage result;
    result.width = width;
    result.height = taps.out_size;
    result.pixels.resize(std::size_t(width) * std::size_t(taps.out_size));
    for (int y = 0; y < taps.out_size; ++y)
        for (int x = 0; x < width; ++x)
            result.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                apply_taps(taps, y, first_row + x, step * width);
    return result;
}

} // namespace

void StreamingOrientations::ColumnPass::add_row(int y, const std::uint8_t* row, int width) {
    for (int c = 0; c < taps.out_size; ++c) {
        const int k = y - taps.first[std::size_t(c)];
        if (k < 0 || k >= taps.count[std::size_t(c)])
            continue;
        const std::int32_t weight = taps.weights[std::size_t(c) * std::size_t(taps.kernel_size) + std::size_t(k)];
        if (weight == 0)
            continue;
        const std::size_t offset = std::size_t(c) * std::size_t(width);
        if (!narrow.empty()) {
            // Wraps like the row kernel's 32-bit sums; the true sum fits, so the result is exact.
            std::uint32_t* acc = narrow.data() + offset;
            const std::uint32_t factor = std::uint32_t(weight);
            for (int x = 0; x < width; ++x)
                acc[x] += std::uint32_t(row[x]) * factor;
        } else {
            std::int64_t* acc = wide.data() + offset;
            for (int x = 0; x < width; ++x)
                acc[x] += std::int64_t(row[x]) * weight;
        }
    }
}

std::vector<std::uint8_t> StreamingOrientations::ColumnPass::results(int width) const {
    const int out = taps.out_size;
    std::vector<std::uint8_t> values(std::size_t(width) * std::size_t(out));
    for (int c = 0; c < out; ++c) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(c) * std::size_t(width) + std::size_t(x);
            const std::int64_t acc = narrow.empty() ? wide[at] : std::int64_t(std::int32_t(narrow[at]));
            values[std::size_t(x) * std::size_t(out) + std::size_t(c)] = clipped(acc);
        }
    }
    return values;
}

StreamingOrientations::StreamingOrientations(int in_width, int in_height, int out_width, int out_height)
    : in_width_(in_width)
    , in_height_(in_height)
    , out_width_(out_width) {
    if (!resampling_sizes_usable(in_width, in_height, out_width, out_height)) {
        in_height_ = -1; // never complete
        return;
    }
    mirrored_rows_ = reversed_taps(resampling_taps(in_width, out_width));
    upright_columns_ = resampling_taps(in_height, out_height);
    turned_columns_ = resampling_taps(in_width, out_height);
    mirrored_.resize(std::size_t(in_height) * std::size_t(out_width));
    // A turned frame is in_height wide: its rows are this frame's columns.
    down_.taps = resampling_taps(in_height, out_width);
    up_.taps = reversed_taps(down_.taps);
    for (ColumnPass* pass : {&down_, &up_}) {
        const std::size_t size = std::size_t(out_width) * std::size_t(in_width);
        if (pass->taps.fits_32_bit_accumulator)
            pass->narrow.assign(size, std::uint32_t(ROUNDING));
        else
            pass->wide.assign(size, ROUNDING);
    }
}

void StreamingOrientations::push_row(const std::uint8_t* row) {
    if (rows_pushed_ >= in_height_)
        return;
    apply_taps_to_row(mirrored_rows_, row,
                      mirrored_.data() + std::size_t(rows_pushed_) * std::size_t(out_width_));
    down_.add_row(rows_pushed_, row, in_width_);
    up_.add_row(rows_pushed_, row, in_width_);
    ++rows_pushed_;
}

std::optional<OrientationReductions> StreamingOrientations::finish(const StreamingLanczos& upright) const {
    if (in_height_ <= 0 || rows_pushed_ != in_height_ || upright.rows_pushed() != in_height_ ||
        upright.horizontal_pass().size() != mirrored_.size())
        return std::nullopt;
    const std::ptrdiff_t last_row = std::ptrdiff_t(in_height_ - 1) * out_width_;
    const std::uint8_t* upright_rows = upright.horizontal_pass().data();
    // Rows of the turned frames: row x is this frame's column x, reduced top to bottom (down)
    // or bottom to top (up).
    const std::vector<std::uint8_t> down = down_.results(in_width_);
    const std::vector<std::uint8_t> up = up_.results(in_width_);
    const std::ptrdiff_t last_column = std::ptrdiff_t(in_width_ - 1) * out_width_;

    OrientationReductions reductions;
    const auto put = [&](Orientation orientation, LumaImage image) {
        reductions[std::size_t(other_orientation_index(orientation))] = std::move(image);
    };
    // Turned by 90° clockwise, the left column read upwards becomes the top row.
    put(Orientation::Turned90, vertical_pass(turned_columns_, up.data(), 1, out_width_));
    put(Orientation::Turned180, vertical_pass(upright_columns_, mirrored_.data() + last_row, -1, out_width_));
    put(Orientation::Turned270, vertical_pass(turned_columns_, down.data() + last_column, -1, out_width_));
    put(Orientation::Mirrored, vertical_pass(upright_columns_, mirrored_.data(), 1, out_width_));
    put(Orientation::Flipped, vertical_pass(upright_columns_, upright_rows + last_row, -1, out_width_));
    put(Orientation::Transposed, vertical_pass(turned_columns_, down.data(), 1, out_width_));
    put(Orientation::Transversed, vertical_pass(turned_columns_, up.data() + last_column, -1, out_width_));
    return reductions;
}

} // namespace lichtsieb
