/*
 * Reduces a frame to small images for its seven other orientations while the rows arrive one at a
 * time, without keeping the frame. push_row reduces each row read from the right when needed, and
 * gathers rows in pairs that ColumnPass adds into accumulators along the columns, which are the
 * rows of the turned frames. finish then borrows the upright rows from a StreamingLanczos and runs
 * a vertical pass for each image, or reverses an already finished one where the taps are
 * symmetric. Both objects must have received the whole frame before finish gives a result.
 */
#include "catalogue/orientation_reduction.h"

#include "catalogue/vector_forms.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lichtsieb {

namespace {

constexpr std::int64_t ROUNDING = std::int64_t(1) << (LANCZOS_PRECISION_BITS - 1);

// Negative Lanczos lobes can take a sum below 0 or above 255 × 2^22, so the shifted value is
// limited before it is narrowed to a byte.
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

// The rows of `image` in reverse order.
LumaImage flipped(const LumaImage& image) {
    LumaImage result = image;
    for (int y = 0; y < image.height; ++y)
        std::copy(image.row(image.height - 1 - y), image.row(image.height - 1 - y) + image.width,
                  result.pixels.begin() + std::ptrdiff_t(y) * image.width);
    return result;
}

// Each row of `width` samples reversed.
std::vector<std::uint8_t> reversed_rows(const std::uint8_t* rows, std::size_t size, int width) {
    std::vector<std::uint8_t> result(rows, rows + size);
    for (std::size_t at = 0; at < size; at += std::size_t(width))
        std::reverse(result.begin() + std::ptrdiff_t(at), result.begin() + std::ptrdiff_t(at) + width);
    return result;
}

// w0 × first[x] + w1 × second[x] added to acc[x], from the interleaved 16-bit samples, for the
// columns [0, end) that the form does; returns end. One multiply-add per two rows and column.
using PairedColumns = int (*)(const std::int16_t* pairs, std::uint32_t* acc, int width, std::uint32_t weights);

// Reports no columns done, which leaves the whole row to the scalar loop in add_rows.
[[maybe_unused]] int paired_columns_none(const std::int16_t*, std::uint32_t*, int, std::uint32_t) {
    return 0;
}

#if defined(__SSE2__)
int paired_columns_sse2(const std::int16_t* pairs, std::uint32_t* acc, int width, std::uint32_t weights) {
    // Each 32-bit lane holds w0 in its lower half and w1 in its upper half, matching the order
    // first, second within a pair. With width 10 the loop handles columns 0 to 7 and returns 8.
    const __m128i factors = _mm_set1_epi32(std::int32_t(weights));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 2 * x));
        __m128i* sums = reinterpret_cast<__m128i*>(acc + x);
        _mm_storeu_si128(sums, _mm_add_epi32(_mm_loadu_si128(sums), _mm_madd_epi16(samples, factors)));
    }
    return x;
}
#endif

#if defined(LICHTSIEB_HAS_AVX2_FORMS)
__attribute__((target("avx2"))) int paired_columns_avx2(const std::int16_t* pairs, std::uint32_t* acc, int width,
                                                         std::uint32_t weights) {
    const __m256i factors = _mm256_set1_epi32(std::int32_t(weights));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 2 * x));
        __m256i* sums = reinterpret_cast<__m256i*>(acc + x);
        _mm256_storeu_si256(sums,
                            _mm256_add_epi32(_mm256_loadu_si256(sums), _mm256_madd_epi16(samples, factors)));
    }
    return x;
}
#endif

PairedColumns paired_columns_of(ColumnForm form) {
    switch (form) {
#if defined(__SSE2__)
    case ColumnForm::Sse2:
        return paired_columns_sse2;
#endif
#if defined(LICHTSIEB_HAS_AVX2_FORMS)
    case ColumnForm::Avx2:
        return paired_columns_avx2;
#endif
    default:
        return paired_columns_none;
    }
}

} // namespace

bool column_form_available(ColumnForm form) {
    switch (form) {
    case ColumnForm::Portable:
        return true;
    case ColumnForm::Sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case ColumnForm::Avx2:
#if defined(LICHTSIEB_HAS_AVX2_FORMS)
        return processor_has_avx2();
#else
        return false;
#endif
    }
    return false;
}

ColumnForm fastest_column_form() {
    for (const ColumnForm form : {ColumnForm::Avx2, ColumnForm::Sse2})
        if (column_form_available(form))
            return form;
    return ColumnForm::Portable;
}

std::int32_t StreamingOrientations::ColumnPass::weight(int c, int y) const {
    // Output c covers a window of source rows. With first 4 and count 6, y = 9 gives k = 5 and a
    // stored weight, while y = 10 lies outside and counts as zero.
    const int k = y - taps->first[std::size_t(c)];
    if (k < 0 || k >= taps->count[std::size_t(c)])
        return 0;
    return taps->weights[std::size_t(c) * std::size_t(taps->kernel_size) + std::size_t(k)];
}

// Adds source row y, and row y + 1 when `second` is given, to the accumulator row of every output
// c whose window touches them. Accumulators are laid out output by output, `width` columns each.
// `pairs` must hold the two rows interleaved whenever `second` is non-null.
void StreamingOrientations::ColumnPass::add_rows(int y, const std::uint8_t* first, const std::uint8_t* second,
                                                 const std::vector<std::int16_t>& pairs, int width) {
    for (int c = 0; c < taps->out_size; ++c) {
        const std::int32_t w0 = weight(c, y);
        const std::int32_t w1 = second ? weight(c, y + 1) : 0;
        if (w0 == 0 && w1 == 0)
            continue;
        const std::size_t offset = std::size_t(c) * std::size_t(width);
        // The constructor fills exactly one of the two accumulator arrays, so an empty `narrow`
        // means the sums need 64 bits.
        if (narrow.empty()) {
            std::int64_t* acc = wide.data() + offset;
            for (int x = 0; x < width; ++x)
                acc[x] += std::int64_t(first[x]) * w0 + (second ? std::int64_t(second[x]) * w1 : 0);
            continue;
        }
        // Wraps like the row kernel's 32-bit sums; the true sum fits, so the result is exact.
        std::uint32_t* acc = narrow.data() + offset;
        // The 16-bit multiply-add needs weights that fit 16 bits; the sum of a pair then fits 32.
        int x = 0;
        // Without a second row `pairs` does not hold the current samples, so a lone last row takes
        // the scalar path. The casts through uint16 keep a negative w0 from spilling into w1's
        // half: w0 = −1 and w1 = 2 pack to 0x0002ffff.
        if (!taps->weights_16.empty() && second)
            x = paired_columns_of(form)(pairs.data(), acc, width,
                                        std::uint32_t(std::uint16_t(w0)) | (std::uint32_t(std::uint16_t(w1)) << 16));
        const std::uint32_t f0 = std::uint32_t(w0);
        const std::uint32_t f1 = std::uint32_t(w1);
        for (; x < width; ++x)
            acc[x] += std::uint32_t(first[x]) * f0 + (second ? std::uint32_t(second[x]) * f1 : 0u);
    }
}

// Turns the accumulators on their side: sums lie by output then column, the returned samples by
// column then output. With 9 outputs, column 2 of output 3 lands at 2 × 9 + 3 = 21, so each source
// column becomes one reduced row of a turned frame.
std::vector<std::uint8_t> StreamingOrientations::ColumnPass::results(int width) const {
    const int out = taps->out_size;
    std::vector<std::uint8_t> values(std::size_t(width) * std::size_t(out));
    for (int c = 0; c < out; ++c) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(c) * std::size_t(width) + std::size_t(x);
            // The rounding half was put in at the start, so only shift and clip remain; going
            // through int32 restores the sign of a wrapped sum.
            const std::int64_t acc = narrow.empty() ? wide[at] : std::int64_t(std::int32_t(narrow[at]));
            values[std::size_t(x) * std::size_t(out) + std::size_t(c)] = clipped(acc);
        }
    }
    return values;
}

StreamingOrientations::StreamingOrientations(int in_width, int in_height, int out_width, int out_height,
                                             ColumnForm form, TapSymmetry symmetry)
    : in_width_(in_width)
    , in_height_(in_height)
    , out_width_(out_width)
    , symmetry_(symmetry) {
    if (!resampling_sizes_usable(in_width, in_height, out_width, out_height)) {
        // push_row then ignores each row and finish gives nullopt, so the taps that are not set up
        // here are not read.
        in_height_ = -1; // never complete
        return;
    }
    // Symmetric taps let finish get the mirrored rows by reversing the upright ones, so the second
    // horizontal pass and its storage are needed only without symmetry.
    if (!mirrors(*recent_taps(in_width, out_width, TapsDirection::Forwards))) {
        mirrored_rows_ = recent_taps(in_width, out_width, TapsDirection::Backwards);
        mirrored_.resize(std::size_t(in_height) * std::size_t(out_width));
    }
    upright_columns_ = recent_taps(in_height, out_height, TapsDirection::Forwards);
    turned_columns_ = recent_taps(in_width, out_height, TapsDirection::Forwards);
    held_.resize(std::size_t(in_width));
    pairs_.resize(2 * std::size_t(in_width));
    // A turned frame is in_height wide: its rows are this frame's columns.
    down_.taps = recent_taps(in_height, out_width, TapsDirection::Forwards);
    if (!mirrors(*down_.taps))
        up_.taps = recent_taps(in_height, out_width, TapsDirection::Backwards);
    for (ColumnPass* pass : {&down_, &up_}) {
        if (!pass->taps)
            continue;
        pass->form = column_form_available(form) ? form : ColumnForm::Portable;
        // One sum per output and source column: a frame 4000 wide reduced to width 9 needs 36000,
        // whatever its height.
        const std::size_t size = std::size_t(out_width) * std::size_t(in_width);
        if (pass->taps->fits_32_bit_accumulator)
            pass->narrow.assign(size, std::uint32_t(ROUNDING));
        else
            pass->wide.assign(size, ROUNDING);
    }
}

bool StreamingOrientations::mirrors(const LanczosTaps& taps) const {
    return symmetry_ == TapSymmetry::Used && taps.mirror_symmetric;
}

void StreamingOrientations::push_row(const std::uint8_t* row) {
    if (rows_pushed_ >= in_height_)
        return;
    if (mirrored_rows_)
        apply_taps_to_row(*mirrored_rows_, row,
                          mirrored_.data() + std::size_t(rows_pushed_) * std::size_t(out_width_));
    // Even rows wait for their partner in a copy, so the caller's buffer is not needed after the
    // call. With height 5, rows 0-1 and 2-3 go in as pairs and row 4 goes in alone.
    if (rows_pushed_ % 2 == 0) {
        std::copy(row, row + in_width_, held_.begin());
        if (rows_pushed_ == in_height_ - 1)
            add_held_rows(nullptr);
    } else {
        add_held_rows(row);
    }
    // Must come last: the code above and add_held_rows take rows_pushed_ as the index of the
    // current row.
    ++rows_pushed_;
}

void StreamingOrientations::add_held_rows(const std::uint8_t* row) {
    // Index of the held row, which is one before the current row in a pair and the current row
    // itself when it is alone.
    const int y = row ? rows_pushed_ - 1 : rows_pushed_;
    if (row) {
        for (int x = 0; x < in_width_; ++x) {
            pairs_[std::size_t(2 * x)] = std::int16_t(held_[std::size_t(x)]);
            pairs_[std::size_t(2 * x + 1)] = std::int16_t(row[x]);
        }
    }
    down_.add_rows(y, held_.data(), row, pairs_, in_width_);
    if (up_.taps)
        up_.add_rows(y, held_.data(), row, pairs_, in_width_);
}

std::optional<OrientationReductions> StreamingOrientations::finish(const StreamingLanczos& upright) const {
    const std::size_t reduced_rows = std::size_t(std::max(in_height_, 0)) * std::size_t(out_width_);
    // `upright` must have been fed the same frame; row count and reduced size are what is compared
    // here.
    if (in_height_ <= 0 || rows_pushed_ != in_height_ || upright.rows_pushed() != in_height_ ||
        upright.horizontal_pass().size() != reduced_rows)
        return std::nullopt;
    const std::ptrdiff_t last_row = std::ptrdiff_t(in_height_ - 1) * out_width_;
    const std::uint8_t* upright_rows = upright.horizontal_pass().data();
    const std::vector<std::uint8_t> mirrored =
        mirrored_rows_ ? mirrored_ : reversed_rows(upright_rows, reduced_rows, out_width_);
    // Rows of the turned frames: row x is this frame's column x, reduced top to bottom (down)
    // or bottom to top (up).
    const std::vector<std::uint8_t> down = down_.results(in_width_);
    const std::vector<std::uint8_t> up =
        up_.taps ? up_.results(in_width_) : reversed_rows(down.data(), down.size(), out_width_);
    const std::ptrdiff_t last_column = std::ptrdiff_t(in_width_ - 1) * out_width_;

    OrientationReductions reductions;
    const auto put = [&](Orientation orientation, LumaImage image) {
        reductions[std::size_t(other_orientation_index(orientation))] = std::move(image);
    };
    const auto got = [&](Orientation orientation) -> const LumaImage& {
        return reductions[std::size_t(other_orientation_index(orientation))];
    };
    // Turned by 90° clockwise, the left column read upwards becomes the top row.
    put(Orientation::Turned90, vertical_pass(*turned_columns_, up.data(), 1, out_width_));
    put(Orientation::Transposed, vertical_pass(*turned_columns_, down.data(), 1, out_width_));
    put(Orientation::Mirrored, vertical_pass(*upright_columns_, mirrored.data(), 1, out_width_));
    put(Orientation::Flipped, vertical_pass(*upright_columns_, upright_rows + last_row, -1, out_width_));
    // The same rows read from the bottom.
    if (mirrors(*turned_columns_)) {
        put(Orientation::Turned270, flipped(got(Orientation::Transposed)));
        put(Orientation::Transversed, flipped(got(Orientation::Turned90)));
    } else {
        put(Orientation::Turned270,
            vertical_pass(*turned_columns_, down.data() + last_column, -1, out_width_));
        put(Orientation::Transversed,
            vertical_pass(*turned_columns_, up.data() + last_column, -1, out_width_));
    }
    // Half a turn is the mirrored frame upside down, so the shortcut relies on Mirrored having
    // been put above.
    put(Orientation::Turned180,
        mirrors(*upright_columns_)
            ? flipped(got(Orientation::Mirrored))
            : vertical_pass(*upright_columns_, mirrored.data() + last_row, -1, out_width_));
    return reductions;
}

} // namespace lichtsieb
