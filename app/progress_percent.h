#pragma once

namespace lichtsieb {

// Whole part of current ÷ total × 100 in double precision, division first (29 of 100 gives 28,
// because 0.29 × 100 is 28.999... in binary). Callers handle total ≤ 0 themselves; here it gives 0.
int progress_percent(long long current, long long total);

} // namespace lichtsieb
