#pragma once

#include <QString>

#include <functional>

namespace lichtsieb {

// A monotonic clock reading in seconds; only differences between two readings mean anything.
using MonotonicClock = std::function<double()>;

// The process's steady clock, in seconds since an arbitrary fixed point.
double steady_clock_seconds();

// Whole seconds from `started_at` to `now`, truncated, never below 0 (a clock reading from before
// the phase start, as an injected clock may give, counts as 0).
qint64 elapsed_whole_seconds(double now, double started_at);

// "Dauer: mm:ss", or "Dauer: hh:mm:ss" from one hour on.
QString format_elapsed_label(qint64 elapsed_seconds);

} // namespace lichtsieb
