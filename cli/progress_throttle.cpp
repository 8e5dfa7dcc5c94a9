/*
 * Measures the time since the last report let through, or since the first call.
 */
#include "cli/progress_throttle.h"

namespace lichtsieb {

bool ProgressThrottle::due(qint64 now_ms) {
    if (!last_ms_) {
        last_ms_ = now_ms;
        return false;
    }
    if (now_ms - *last_ms_ < interval_ms_)
        return false;
    last_ms_ = now_ms;
    return true;
}

} // namespace lichtsieb
