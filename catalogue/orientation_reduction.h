#pragma once

#include "catalogue/lanczos_resampler.h"
#include "catalogue/orientation.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lichtsieb {

using OrientationReductions = std::array<LumaImage, OTHER_ORIENTATION_COUNT>;

// The reductions of a frame's seven other orientations, made from the frame's rows as they
// arrive, top to bottom, beside the upright StreamingLanczos fed the same rows. Each one is, bit
// for bit, what StreamingLanczos makes of the frame turned or mirrored that way: a pass over
// rows read backwards takes the reversed taps, a pass over columns sums the same integer
// weights down the columns, so no turned copy of the frame is ever made.
class StreamingOrientations {
public:
    StreamingOrientations(int in_width, int in_height, int out_width, int out_height);

    // `row` holds in_width samples. Rows past in_height are ignored.
    void push_row(const std::uint8_t* row);

    // In the order of OTHER_ORIENTATIONS; absent unless all rows were pushed here and to
    // `upright`, whose horizontal pass the flipped orientation shares.
    std::optional<OrientationReductions> finish(const StreamingLanczos& upright) const;

private:
    // Column sums of one direction: acc[c × in_width + x] for output c of column x.
    struct ColumnPass {
        LanczosTaps taps;
        std::vector<std::uint32_t> narrow; // wrapping sums, when the taps fit 32 bits
        std::vector<std::int64_t> wide;    // otherwise
        void add_row(int y, const std::uint8_t* row, int width);
        // [x × out + c]: the 8-bit results laid out as rows of the turned frame.
        std::vector<std::uint8_t> results(int width) const;
    };

    int in_width_;
    int in_height_;
    int out_width_;
    int rows_pushed_ = 0;
    LanczosTaps mirrored_rows_;   // in_width → out_width, read from the right
    LanczosTaps upright_columns_; // in_height → out_height, for the passes down the rows
    LanczosTaps turned_columns_;  // in_width → out_height, for the passes of turned frames
    std::vector<std::uint8_t> mirrored_;
    ColumnPass down_; // in_height → out_width, top to bottom
    ColumnPass up_;   // the same, bottom to top
};

} // namespace lichtsieb
