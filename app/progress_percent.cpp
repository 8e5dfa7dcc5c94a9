/*
 * Divides as doubles and cuts towards zero, without a cap: 150 of 100 gives 150.
 */
#include "app/progress_percent.h"

#include <cmath>

namespace lichtsieb {

int progress_percent(long long current, long long total) {
    if (total <= 0)
        return 0;
    const double ratio = static_cast<double>(current) / static_cast<double>(total);
    return static_cast<int>(std::trunc(ratio * 100.0));
}

} // namespace lichtsieb
