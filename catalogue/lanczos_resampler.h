#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace lichtsieb {

// An 8-bit single-channel image, rows stored one after another without padding.
struct LumaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(width); }
};

// Fixed-point Lanczos (a = 3) taps of one axis. These rules must never change: hashes read from
// the scan cache are compared with freshly computed ones.
//   scale = in/out; filterscale = max(scale, 1); support = 3 × filterscale
//   output i covers sources [first[i], first[i] + count[i]) around center = (i + 0.5) × scale;
//   each weight is lanczos((k − center + 0.5) / filterscale) normalised to sum 1, then × 2^22
//   rounded half away from zero.
struct LanczosTaps {
    int in_size = 0;
    int out_size = 0;
    int kernel_size = 0; // stride of `weights` per output index
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;
    // True when 255 × Σ|weight| plus the rounding offset stays below 2^31 for every output, so a
    // 32-bit accumulator gives the exact sum.
    bool fits_32_bit_accumulator = false;
    // Each weight split as high × 2^11 + low (low 0..2047), both 16 bits wide, for the row
    // kernel's 16-bit multiply-adds; filled when fits_32_bit_accumulator.
    std::vector<std::int16_t> weights_high;
    std::vector<std::int16_t> weights_low;
    // The weights themselves as 16-bit numbers, filled when fits_32_bit_accumulator and every
    // weight fits (a strong reduction, whose weights are small): one multiply-add per product.
    std::vector<std::int16_t> weights_16;
    // True when output i, read from the other end, puts the same integer weight on every sample as
    // output out_size − 1 − i does (zero weights aside): the reduction of a reversed sequence is
    // then the reduction of the sequence, reversed, bit for bit.
    bool mirror_symmetric = false;
};

constexpr int LANCZOS_PRECISION_BITS = 22;

// lanczos(x) = sinc(x) × sinc(x / 3) for |x| < 3, else 0.
double lanczos_kernel(double x);

// Both sizes must be positive.
LanczosTaps lanczos_taps(int in_size, int out_size);

// The taps of the same resampling read from the other end: output i of reversed_taps applied to
// a sequence equals output i of `taps` applied to that sequence reversed, bit for bit (the same
// integer weights, summed exactly).
LanczosTaps reversed_taps(const LanczosTaps& taps);

// Whether `taps` are mirror_symmetric, from their integer weights.
bool taps_mirror_symmetric(const LanczosTaps& taps);

// Taps that copy each sample: the pass that the resampling skips when a size stays unchanged,
// written as taps so that it can be read from the other end too.
LanczosTaps identity_taps(int size);

// lanczos_taps, or identity_taps when the size stays unchanged.
LanczosTaps resampling_taps(int in_size, int out_size);

enum class TapsDirection { Forwards, Backwards };
// resampling_taps, read backwards with reversed_taps, kept for the last sizes asked for on this
// thread.
std::shared_ptr<const LanczosTaps> recent_taps(int in_size, int out_size, TapsDirection direction);

// One output sample: accumulator starts at 2^21, result is (acc >> 22) clipped to 0..255.
// `stride` is the distance between consecutive source samples.
std::uint8_t apply_taps(const LanczosTaps& taps, int index, const std::uint8_t* source,
                        std::ptrdiff_t stride);

// The horizontal pass over one row: out_size samples into `out`. The vector form sums 16-bit
// products; the integer sum, and so every sample, is the same as the portable form's.
void apply_taps_to_row(const LanczosTaps& taps, const std::uint8_t* row, std::uint8_t* out);
void apply_taps_to_row_portable(const LanczosTaps& taps, const std::uint8_t* row, std::uint8_t* out);

using RowTapsForm = void (*)(const LanczosTaps& taps, const std::uint8_t* row, std::uint8_t* out);
struct NamedRowTapsForm {
    const char* name;
    RowTapsForm form;
};
// Every form of apply_taps_to_row that this processor can run, the portable one first;
// apply_taps_to_row runs the last (fastest) of them.
std::vector<NamedRowTapsForm> apply_taps_to_row_forms();

// Pure whole-image form: horizontal pass into an 8-bit intermediate, then the vertical pass; a
// pass whose size is unchanged is skipped. Empty result for an empty input or target size.
LumaImage resample_lanczos(const LumaImage& image, int out_width, int out_height);

// Whether a resampling between these sizes can be made at all; a stream of other sizes never
// completes.
constexpr bool resampling_sizes_usable(int in_width, int in_height, int out_width, int out_height) {
    return in_width > 0 && in_height > 0 && out_width > 0 && out_height > 0;
}

// The same resampling fed one source row at a time (top to bottom), so that a decoder can reduce
// an image without keeping its full frame: only the horizontally reduced rows are kept. Gives
// exactly the result of resample_lanczos.
class StreamingLanczos {
public:
    StreamingLanczos(int in_width, int in_height, int out_width, int out_height);

    // `row` holds in_width samples. Rows past in_height are ignored.
    void push_row(const std::uint8_t* row);
    int rows_pushed() const { return rows_pushed_; }
    // The rows pushed so far after the horizontal pass, out_width samples each.
    const std::vector<std::uint8_t>& horizontal_pass() const { return intermediate_; }
    // Valid once all in_height rows were pushed; empty otherwise.
    LumaImage finish() const;

private:
    int in_width_;
    int in_height_;
    int out_width_;
    int out_height_;
    int rows_pushed_ = 0;
    // Shared with other resamplings of the same sizes on this thread.
    std::shared_ptr<const LanczosTaps> horizontal_;
    std::shared_ptr<const LanczosTaps> vertical_;
    std::vector<std::uint8_t> intermediate_; // in_height × out_width
};

} // namespace lichtsieb
