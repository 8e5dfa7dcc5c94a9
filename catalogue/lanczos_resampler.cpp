/*
 * Resizes 8-bit luminance images with a separable Lanczos filter in fixed-point arithmetic. The
 * taps, which are the weights of each output sample and the input position where they start,
 * depend only on the sizes and are kept in a small cache per thread. StreamingLanczos resamples
 * each pushed row horizontally at once into an intermediate image; after exactly in_height rows,
 * finish() runs the vertical pass down its columns. The row pass has portable, SSE2 and AVX2 forms
 * that must agree bit for bit, and the choice between them is made once, at the first call.
 */
#include "catalogue/lanczos_resampler.h"

#include "catalogue/vector_forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lichtsieb {

namespace {

// Reach of the kernel on either side of its centre, in input samples; lanczos_taps widens it when
// reducing.
constexpr double LANCZOS_SUPPORT = 3.0;
// A weight is split as high × 2^11 + low, so that both parts fit the signed 16-bit operands of the
// SSE2 multiply-add; low lies in 0..2047.
constexpr int LOW_WEIGHT_BITS = 11;

double sinc(double x) {
    // The limit at zero, where the division below would give NaN.
    if (x == 0.0)
        return 1.0;
    const double px = x * std::numbers::pi;
    return std::sin(px) / px;
}

} // namespace

// The windowed sinc: 1 at the centre, with negative lobes further out, and exactly 0 from a
// distance of 3 onwards.
double lanczos_kernel(double x) {
    if (-LANCZOS_SUPPORT < x && x < LANCZOS_SUPPORT)
        return sinc(x) * sinc(x / LANCZOS_SUPPORT);
    return 0.0;
}

// Both sizes must be positive. Example for 100 to 50 samples: scale is 2, support 6 and
// kernel_size 13. Output 10 is centred at 21 and reads 12 samples from 15 up to 26; output 0 is
// centred at 1, and the left edge cuts its run to the 7 samples from 0 to 6.
LanczosTaps lanczos_taps(int in_size, int out_size) {
    LanczosTaps taps;
    taps.in_size = in_size;
    taps.out_size = out_size;
    const double scale = double(in_size) / double(out_size);
    // Reducing stretches the kernel so that all input samples contribute; enlarging keeps it at
    // its natural width.
    const double filterscale = std::max(scale, 1.0);
    const double support = LANCZOS_SUPPORT * filterscale;
    // Also the fixed distance between the runs of neighbouring outputs in the weight arrays;
    // entries beyond an output's count stay 0.
    taps.kernel_size = int(std::ceil(support)) * 2 + 1;
    taps.first.resize(std::size_t(out_size));
    taps.count.resize(std::size_t(out_size));
    taps.weights.assign(std::size_t(out_size) * std::size_t(taps.kernel_size), 0);

    std::vector<double> real_weights(std::size_t(taps.kernel_size));
    std::int64_t largest_abs_sum = 0;
    for (int i = 0; i < out_size; ++i) {
        const double center = (i + 0.5) * scale;
        const int xmin = std::max(0, int(center - support + 0.5));
        const int xmax = std::min(in_size, int(center + support + 0.5));
        // The cap at kernel_size keeps a run from spilling into that of the next output.
        const int count = std::max(0, std::min(xmax - xmin, taps.kernel_size));
        double sum = 0.0;
        for (int k = 0; k < count; ++k) {
            const double w = lanczos_kernel((k + xmin - center + 0.5) / filterscale);
            real_weights[std::size_t(k)] = w;
            sum += w;
        }
        std::int32_t* out = taps.weights.data() + std::size_t(i) * std::size_t(taps.kernel_size);
        std::int64_t abs_sum = 0;
        for (int k = 0; k < count; ++k) {
            double w = real_weights[std::size_t(k)];
            // Scaling the weights to a sum of 1 keeps a flat area at its value, up to rounding,
            // even where an edge cuts the kernel.
            if (sum != 0.0)
                w /= sum;
            const double fixed = w * double(1 << LANCZOS_PRECISION_BITS);
            // The cast truncates towards zero, so the half is added away from zero: -2.6 becomes
            // -3.1 and then -3.
            out[k] = std::int32_t(fixed < 0 ? fixed - 0.5 : fixed + 0.5);
            abs_sum += out[k] < 0 ? -std::int64_t(out[k]) : std::int64_t(out[k]);
        }
        largest_abs_sum = std::max(largest_abs_sum, abs_sum);
        taps.first[std::size_t(i)] = xmin;
        taps.count[std::size_t(i)] = count;
    }
    // The worst case is every sample at 255 under weights of one sign, plus the rounding half.
    // Staying below 2^31 lets the row forms sum in 32 bits.
    taps.fits_32_bit_accumulator =
        255 * largest_abs_sum + (std::int64_t(1) << (LANCZOS_PRECISION_BITS - 1)) < (std::int64_t(1) << 31);
    if (taps.fits_32_bit_accumulator) {
        // |weight| < 2^31 / 255, so the high part stays below 2^13.
        taps.weights_high.resize(taps.weights.size());
        taps.weights_low.resize(taps.weights.size());
        for (std::size_t k = 0; k < taps.weights.size(); ++k) {
            // The shift rounds down and the mask keeps the rest non-negative, so negative weights
            // recombine too: -1 gives high -1 and low 2047, and -2048 + 2047 = -1.
            taps.weights_high[k] = std::int16_t(taps.weights[k] >> LOW_WEIGHT_BITS);
            taps.weights_low[k] = std::int16_t(taps.weights[k] & ((1 << LOW_WEIGHT_BITS) - 1));
        }
        // Filled only if every single weight fits; the vector forms take a non-empty weights_16 as
        // the sign that one multiply-add is enough.
        if (std::all_of(taps.weights.cbegin(), taps.weights.cend(), [](std::int32_t w) {
                return w >= std::numeric_limits<std::int16_t>::min() &&
                       w <= std::numeric_limits<std::int16_t>::max();
            }))
            taps.weights_16.assign(taps.weights.cbegin(), taps.weights.cend());
    }
    // Exact arithmetic makes every resampling symmetric; the rounded weights may not be.
    taps.mirror_symmetric = taps_mirror_symmetric(taps);
    return taps;
}

// Tells whether resampling a mirrored line gives exactly the mirrored result. Weights are compared
// by input position, not by place in the run, so runs that differ only by zero weights at their
// ends still match. For 100 to 50, the weight of input 99 in output 49 must equal that of input 0
// in output 0.
bool taps_mirror_symmetric(const LanczosTaps& taps) {
    // The weight of input j in output i, which is 0 outside the stored run.
    const auto weight = [&taps](int i, int j) -> std::int32_t {
        const int k = j - taps.first[std::size_t(i)];
        if (k < 0 || k >= taps.count[std::size_t(i)])
            return 0;
        return taps.weights[std::size_t(i) * std::size_t(taps.kernel_size) + std::size_t(k)];
    };
    for (int i = 0; i < taps.out_size; ++i) {
        const int m = taps.out_size - 1 - i;
        // The samples that either output touches, seen from output m's end.
        const int low = std::min(taps.first[std::size_t(m)],
                                 taps.in_size - taps.first[std::size_t(i)] - taps.count[std::size_t(i)]);
        const int high = std::max(taps.first[std::size_t(m)] + taps.count[std::size_t(m)],
                                  taps.in_size - taps.first[std::size_t(i)]);
        for (int j = low; j < high; ++j)
            if (weight(m, j) != weight(i, taps.in_size - 1 - j))
                return false;
    }
    return true;
}

namespace {

// Reverses the first `count` weights of each output's run of kernel_size.
template <typename Weight>
void reverse_runs(std::vector<Weight>& weights, const LanczosTaps& taps) {
    // The 16-bit arrays are left empty when the weights do not qualify, and iterators into them
    // would then be out of range.
    if (weights.empty())
        return;
    for (int i = 0; i < taps.out_size; ++i) {
        const auto run = weights.begin() + std::ptrdiff_t(i) * taps.kernel_size;
        // Only the used entries are turned round; the padding must stay at the end, because
        // readers start at the front of the run.
        std::reverse(run, run + taps.count[std::size_t(i)]);
    }
}

} // namespace

// Applied to a row as stored, the result gives what the forward taps give for the same row read
// backwards. Each run is reversed and moved to the mirrored position: with in_size 100, a run of
// 12 from 15 starts at 100 - 15 - 12 = 73.
LanczosTaps reversed_taps(const LanczosTaps& taps) {
    LanczosTaps reversed = taps;
    for (int i = 0; i < taps.out_size; ++i) {
        const std::size_t at = std::size_t(i);
        reversed.first[at] = taps.in_size - taps.first[at] - taps.count[at];
    }
    reverse_runs(reversed.weights, taps);
    reverse_runs(reversed.weights_high, taps);
    reverse_runs(reversed.weights_low, taps);
    reverse_runs(reversed.weights_16, taps);
    return reversed;
}

// Each output takes its one input at full weight, and the rounding half is shifted out again, so
// samples pass unchanged. weights_16 stays empty, which sends the vector forms to the split
// weights.
LanczosTaps identity_taps(int size) {
    LanczosTaps taps;
    taps.in_size = size;
    taps.out_size = size;
    taps.kernel_size = 1;
    taps.first.resize(std::size_t(size));
    for (int i = 0; i < size; ++i)
        taps.first[std::size_t(i)] = i;
    taps.count.assign(std::size_t(size), 1);
    taps.weights.assign(std::size_t(size), std::int32_t(1) << LANCZOS_PRECISION_BITS);
    taps.fits_32_bit_accumulator = true;
    // A weight of exactly one is a power of two with no low bits, so the high part carries all of
    // it.
    taps.weights_high.assign(std::size_t(size), std::int16_t(1 << (LANCZOS_PRECISION_BITS - LOW_WEIGHT_BITS)));
    taps.weights_low.assign(std::size_t(size), 0);
    taps.mirror_symmetric = taps_mirror_symmetric(taps);
    return taps;
}

// For equal sizes this matches StreamingLanczos, which copies along an axis that keeps its size.
LanczosTaps resampling_taps(int in_size, int out_size) {
    return in_size == out_size ? identity_taps(in_size) : lanczos_taps(in_size, out_size);
}

// Computes one output sample from a line of in_size samples that lie stride bytes apart: 1 along a
// row, the row width down a column.
std::uint8_t apply_taps(const LanczosTaps& taps, int index, const std::uint8_t* source,
                        std::ptrdiff_t stride) {
    const std::int32_t* weights = taps.weights.data() + std::size_t(index) * std::size_t(taps.kernel_size);
    const std::uint8_t* sample = source + std::ptrdiff_t(taps.first[std::size_t(index)]) * stride;
    // 64 bits: the sum of |weights| exceeds 1 for Lanczos, so 32 bits could overflow in theory.
    std::int64_t acc = std::int64_t(1) << (LANCZOS_PRECISION_BITS - 1);
    const int count = taps.count[std::size_t(index)];
    for (int k = 0; k < count; ++k, sample += stride)
        acc += std::int64_t(*sample) * weights[k];
    // The negative lobes can push a sum below 0 or above 255 beside a sharp edge, so the clamp is
    // needed before narrowing.
    return std::uint8_t(std::clamp<std::int64_t>(acc >> LANCZOS_PRECISION_BITS, 0, 255));
}

// Sets the result that the vector forms must reproduce. Taps whose sums might not fit 32 bits go
// sample by sample through the 64-bit apply_taps.
void apply_taps_to_row_portable(const LanczosTaps& taps, const std::uint8_t* row, std::uint8_t* out) {
    if (!taps.fits_32_bit_accumulator) {
        for (int x = 0; x < taps.out_size; ++x)
            out[x] = apply_taps(taps, x, row, 1);
        return;
    }
    for (int x = 0; x < taps.out_size; ++x) {
        const std::int32_t* weights = taps.weights.data() + std::size_t(x) * std::size_t(taps.kernel_size);
        const std::uint8_t* sample = row + taps.first[std::size_t(x)];
        const int count = taps.count[std::size_t(x)];
        // Unsigned arithmetic wraps instead of overflowing; the true sum fits in 32 bits, so the
        // wrapped sum equals it.
        std::uint32_t sum = std::uint32_t(1) << (LANCZOS_PRECISION_BITS - 1);
        for (int k = 0; k < count; ++k)
            sum += std::uint32_t(sample[k]) * std::uint32_t(weights[k]);
        // Read as signed again, a wrapped sum regains its negative value, which the clamp then
        // turns into 0.
        const std::int32_t acc = std::int32_t(sum);
        out[x] = std::uint8_t(std::clamp(acc >> LANCZOS_PRECISION_BITS, 0, 255));
    }
}

namespace {

// The sum of one output from its 32-bit lanes: all sums wrap modulo 2^32 and the true total fits
// in 32 bits, so the result is the portable form's exactly.
[[maybe_unused]] std::uint8_t clamp_sum(std::uint32_t sum) {
    // The rounding half is added here, so the callers start their lanes at zero.
    const std::int32_t acc = std::int32_t((std::uint32_t(1) << (LANCZOS_PRECISION_BITS - 1)) + sum);
    return std::uint8_t(std::clamp(acc >> LANCZOS_PRECISION_BITS, 0, 255));
}

#if defined(__SSE2__)
std::uint32_t lane_sum(__m128i sums) {
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Σ sample × weight = 2^11 × Σ sample × high + Σ sample × low, each product pair summed by one
// 16-bit multiply-add (SSE2, so every x86-64 processor runs it); with 16-bit weights one
// multiply-add is enough.
void apply_taps_to_row_sse2(const LanczosTaps& taps, const std::uint8_t* row, std::uint8_t* out) {
    if (!taps.fits_32_bit_accumulator) {
        apply_taps_to_row_portable(taps, row, out);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const bool single = !taps.weights_16.empty();
    for (int x = 0; x < taps.out_size; ++x) {
        const std::size_t offset = std::size_t(x) * std::size_t(taps.kernel_size);
        const std::uint8_t* sample = row + taps.first[std::size_t(x)];
        const int count = taps.count[std::size_t(x)];
        int k = 0;
        std::uint32_t sum = 0;
        if (single) {
            const std::int16_t* weights = taps.weights_16.data() + offset;
            __m128i sums = zero;
            // Only whole blocks of eight are loaded, so nothing past the run is read; a run of 12
            // takes one vector step and four single ones.
            for (; k + 8 <= count; k += 8) {
                const __m128i samples =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sample + k)), zero);
                // Samples widened with zeros are at most 255 and so stay positive as signed 16-bit
                // operands.
                sums = _mm_add_epi32(
                    sums,
                    _mm_madd_epi16(samples, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k))));
            }
            sum = lane_sum(sums);
            for (; k < count; ++k)
                sum += std::uint32_t(sample[k]) * std::uint32_t(std::int32_t(weights[k]));
            out[x] = clamp_sum(sum);
            continue;
        }
        const std::int16_t* high = taps.weights_high.data() + offset;
        const std::int16_t* low = taps.weights_low.data() + offset;
        __m128i high_sums = zero;
        __m128i low_sums = zero;
        for (; k + 8 <= count; k += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sample + k));
            const __m128i samples = _mm_unpacklo_epi8(bytes, zero);
            high_sums = _mm_add_epi32(
                high_sums,
                _mm_madd_epi16(samples, _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + k))));
            low_sums = _mm_add_epi32(
                low_sums,
                _mm_madd_epi16(samples, _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + k))));
        }
        std::uint32_t sum_high = lane_sum(high_sums);
        std::uint32_t sum_low = lane_sum(low_sums);
        for (; k < count; ++k) {
            sum_high += std::uint32_t(sample[k]) * std::uint32_t(std::int32_t(high[k]));
            sum_low += std::uint32_t(sample[k]) * std::uint32_t(low[k]);
        }
        // The shift may drop high bits, but only multiples of 2^32, which do not change the
        // wrapped total. For sample 10 and weight -1: -10 × 2048 + 10 × 2047 = -10.
        out[x] = clamp_sum((sum_high << LOW_WEIGHT_BITS) + sum_low);
    }
}
#endif

#if defined(LICHTSIEB_HAS_AVX2_FORMS)
// The 16-bit weights sixteen products a step; anything else takes the SSE2 form.
__attribute__((target("avx2"))) void apply_taps_to_row_avx2(const LanczosTaps& taps, const std::uint8_t* row,
                                                            std::uint8_t* out) {
    // Identity taps take this way too, since they carry no 16-bit weights.
    if (!taps.fits_32_bit_accumulator || taps.weights_16.empty()) {
        apply_taps_to_row_sse2(taps, row, out);
        return;
    }
    for (int x = 0; x < taps.out_size; ++x) {
        const std::int16_t* weights = taps.weights_16.data() + std::size_t(x) * std::size_t(taps.kernel_size);
        const std::uint8_t* sample = row + taps.first[std::size_t(x)];
        const int count = taps.count[std::size_t(x)];
        __m256i sums = _mm256_setzero_si256();
        int k = 0;
        for (; k + 16 <= count; k += 16) {
            const __m256i samples =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sample + k)));
            sums = _mm256_add_epi32(
                sums, _mm256_madd_epi16(samples,
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + k))));
        }
        // Folds the upper four lanes onto the lower four; the order of additions does not matter
        // for wrapping sums. Up to 15 samples are left for the loop below.
        std::uint32_t sum =
            lane_sum(_mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
        for (; k < count; ++k)
            sum += std::uint32_t(sample[k]) * std::uint32_t(std::int32_t(weights[k]));
        out[x] = clamp_sum(sum);
    }
}

#endif

} // namespace

// Lists the forms this processor can run, in rising order of preference: apply_taps_to_row takes
// the last, so a new form's place in the list decides whether it is used.
std::vector<NamedRowTapsForm> apply_taps_to_row_forms() {
    std::vector<NamedRowTapsForm> forms{{"portable", apply_taps_to_row_portable}};
#if defined(__SSE2__)
    forms.push_back({"sse2", apply_taps_to_row_sse2});
#endif
#if defined(LICHTSIEB_HAS_AVX2_FORMS)
    // The AVX2 form is compiled in whatever the processor is, and running it without AVX2 would
    // fault, hence the check at run time.
    if (processor_has_avx2())
        forms.push_back({"avx2", apply_taps_to_row_avx2});
#endif
    return forms;
}

void apply_taps_to_row(const LanczosTaps& taps, const std::uint8_t* row, std::uint8_t* out) {
    // Initialised once, even when several threads arrive together, and then shared by all of them.
    static const RowTapsForm fastest = apply_taps_to_row_forms().back().form;
    fastest(taps, row, out);
}

// Gives an empty image for sizes that are not positive or a pixel buffer that is too short. Going
// through StreamingLanczos makes whole-image and row-by-row use give the same pixels.
LumaImage resample_lanczos(const LumaImage& image, int out_width, int out_height) {
    if (image.width <= 0 || image.height <= 0 || out_width <= 0 || out_height <= 0 ||
        image.pixels.size() < std::size_t(image.width) * std::size_t(image.height))
        return {};
    StreamingLanczos stream(image.width, image.height, out_width, out_height);
    for (int y = 0; y < image.height; ++y)
        stream.push_row(image.row(y));
    return stream.finish();
}

// The taps of the sizes last asked for on this thread (both axes of landscape and portrait
// frames, upright and read backwards): photos of one camera share them, and computing them takes
// a sine per tap. The taps of given sizes never change.
std::shared_ptr<const LanczosTaps> recent_taps(int in_size, int out_size, TapsDirection direction) {
    struct Entry {
        int in_size = 0;
        int out_size = 0;
        TapsDirection direction = TapsDirection::Forwards;
        std::shared_ptr<const LanczosTaps> taps;
    };
    // One cache per thread needs no lock.
    thread_local std::array<Entry, 12> recent;
    const auto found = std::find_if(recent.begin(), recent.end(), [&](const Entry& entry) {
        // The test for null skips slots that have not been filled yet.
        return entry.taps && entry.in_size == in_size && entry.out_size == out_size &&
               entry.direction == direction;
    });
    // A hit leaves the order alone, so entries are dropped by when they were computed, not by when
    // they were last used.
    if (found != recent.end())
        return found->taps;
    // Backwards from the forward taps, which a frame of these sizes asks for too.
    LanczosTaps taps = direction == TapsDirection::Backwards
                           ? reversed_taps(*recent_taps(in_size, out_size, TapsDirection::Forwards))
                           : resampling_taps(in_size, out_size);
    // Brings the oldest entry to the front to be overwritten. This has to follow the computation
    // above, whose nested call may itself insert an entry. Callers still holding dropped taps keep
    // them alive through their shared pointer.
    std::rotate(recent.begin(), recent.end() - 1, recent.end());
    recent.front() = {in_size, out_size, direction, std::make_shared<const LanczosTaps>(std::move(taps))};
    return recent.front().taps;
}

// Unusable sizes are recorded as an in_height_ of -1, which makes push_row ignore every row and
// finish() return an empty image.
StreamingLanczos::StreamingLanczos(int in_width, int in_height, int out_width, int out_height)
    : in_width_(in_width)
    , in_height_(resampling_sizes_usable(in_width, in_height, out_width, out_height) ? in_height : -1)
    , out_width_(out_width)
    , out_height_(out_height) {
    if (in_height_ < 0)
        return;
    // The pointer stays null for an axis that keeps its size; push_row and finish() test the same
    // equality before they use it.
    if (out_width != in_width)
        horizontal_ = recent_taps(in_width, out_width, TapsDirection::Forwards);
    if (out_height != in_height)
        vertical_ = recent_taps(in_height, out_height, TapsDirection::Forwards);
    // Full height but already at output width, so the source rows themselves need not be kept.
    intermediate_.resize(std::size_t(in_height) * std::size_t(out_width));
}

// Expects in_width samples, top row first; rows beyond in_height are ignored rather than written
// past the buffer.
void StreamingLanczos::push_row(const std::uint8_t* row) {
    if (rows_pushed_ >= in_height_)
        return;
    std::uint8_t* out = intermediate_.data() + std::size_t(rows_pushed_) * std::size_t(out_width_);
    if (out_width_ == in_width_) {
        std::copy(row, row + in_width_, out);
    } else {
        apply_taps_to_row(*horizontal_, row, out);
    }
    ++rows_pushed_;
}

// Returns an empty image unless every row has arrived. It changes no state, so it may be called
// again.
LumaImage StreamingLanczos::finish() const {
    if (in_height_ <= 0 || rows_pushed_ != in_height_)
        return {};
    LumaImage result;
    result.width = out_width_;
    result.height = out_height_;
    if (out_height_ == in_height_) {
        result.pixels = intermediate_;
        return result;
    }
    result.pixels.resize(std::size_t(out_width_) * std::size_t(out_height_));
    // Each output pixel is taken from column x of the intermediate image, whose samples lie
    // out_width_ bytes apart.
    for (int y = 0; y < out_height_; ++y)
        for (int x = 0; x < out_width_; ++x)
            result.pixels[std::size_t(y) * std::size_t(out_width_) + std::size_t(x)] =
                apply_taps(*vertical_, y, intermediate_.data() + x, out_width_);
    return result;
}

} // namespace lichtsieb
