#pragma once

#include <QtGlobal>

#include <optional>

namespace lichtsieb {

// Lets a report through at most once per interval, on a clock the caller passes in
// (milliseconds, any origin), so that a long scan writes a line per second and no more.
class ProgressThrottle {
public:
    explicit ProgressThrottle(qint64 interval_ms = 1000)
        : interval_ms_(interval_ms) {}

    // True when a report is due at `now_ms`; the first report waits a whole interval, so a
    // short scan writes no progress at all.
    bool due(qint64 now_ms);

private:
    qint64 interval_ms_;
    std::optional<qint64> last_ms_;
};

} // namespace lichtsieb
