#pragma once

#include "catalogue/lanczos_resampler.h"
#include "catalogue/orientation.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lichtsieb {

using OrientationReductions = std::array<LumaImage, OTHER_ORIENTATION_COUNT>;

// The reductions of a frame's seven other orientations, made from the frame's rows as they
// arrive, top to bottom, beside the upright StreamingLanczos fed the same rows. Each one is, bit
// for bit, what StreamingLanczos makes of the frame turned or mirrored that way: a pass over
// rows read backwards takes the reversed taps, a pass over columns sums the same integer
// weights down the columns, so no turned copy of the frame is ever made.
// The forms of the sums down the columns: the same integers, summed with wider instructions.
enum class ColumnForm { Portable, Sse2, Avx2 };
bool column_form_available(ColumnForm form);
ColumnForm fastest_column_form();

// Whether passes whose taps are mirror_symmetric are skipped: a mirrored or flipped result is then
// the upright one reversed. Ignored makes every pass, so that tests can compare both ways.
enum class TapSymmetry { Used, Ignored };

class StreamingOrientations {
public:
    // A form this processor cannot run is replaced by the portable one.
    StreamingOrientations(int in_width, int in_height, int out_width, int out_height,
                          ColumnForm form = fastest_column_form(), TapSymmetry symmetry = TapSymmetry::Used);

    // `row` holds in_width samples. Rows past in_height are ignored.
    void push_row(const std::uint8_t* row);

    // In the order of OTHER_ORIENTATIONS; absent unless all rows were pushed here and to
    // `upright`, whose horizontal pass the flipped orientation shares.
    std::optional<OrientationReductions> finish(const StreamingLanczos& upright) const;

private:
    // Column sums of one direction: acc[c × in_width + x] for output c of column x.
    struct ColumnPass {
        std::shared_ptr<const LanczosTaps> taps;
        std::vector<std::uint32_t> narrow; // wrapping sums, when the taps fit 32 bits
        std::vector<std::int64_t> wide;    // otherwise
        ColumnForm form = ColumnForm::Portable;
        // Adds rows y and y + 1 (`second` null: y is the last row). `pairs` holds the two rows'
        // samples interleaved as 16-bit numbers, for the multiply-adds of 16-bit weights.
        void add_rows(int y, const std::uint8_t* first, const std::uint8_t* second,
                      const std::vector<std::int16_t>& pairs, int width);
        // [x × out + c]: the 8-bit results laid out as rows of the turned frame.
        std::vector<std::uint8_t> results(int width) const;

    private:
        std::int32_t weight(int c, int y) const;
    };

    // Feeds the held row and `row` (or the held row alone) to both column passes.
    void add_held_rows(const std::uint8_t* row);

    // Whether `taps` read backwards give their forward results reversed, and may be used so.
    bool mirrors(const LanczosTaps& taps) const;

    int in_width_;
    int in_height_;
    int out_width_;
    int rows_pushed_ = 0;
    TapSymmetry symmetry_;
    // in_width → out_width, read from the right; null when the upright rows, reversed, serve.
    std::shared_ptr<const LanczosTaps> mirrored_rows_;
    std::shared_ptr<const LanczosTaps> upright_columns_; // in_height → out_height, down the rows
    std::shared_ptr<const LanczosTaps> turned_columns_;  // in_width → out_height, for turned frames
    std::vector<std::uint8_t> mirrored_;
    ColumnPass down_; // in_height → out_width, top to bottom
    ColumnPass up_;   // the same, bottom to top; without taps when down's results, reversed, serve
    // Rows go to the column passes two at a time: an even row waits here for the next one.
    std::vector<std::uint8_t> held_;
    std::vector<std::int16_t> pairs_;
};

} // namespace lichtsieb
