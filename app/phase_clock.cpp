/*
 * Reads the steady clock, turns two readings into whole seconds and formats those as a German
 * duration label.
 */
#include "app/phase_clock.h"

#include <chrono>
#include <cmath>

namespace lichtsieb {

double steady_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

qint64 elapsed_whole_seconds(double now, double started_at) {
    const double elapsed = std::floor(now - started_at);
    // Written as a negation so that NaN also gives 0 instead of reaching the cast.
    if (!(elapsed > 0.0))
        return 0;
    return static_cast<qint64>(elapsed);
}

QString format_elapsed_label(qint64 elapsed_seconds) {
    const qint64 elapsed = qMax<qint64>(0, elapsed_seconds);
    const qint64 seconds = elapsed % 60;
    const qint64 minutes = (elapsed / 60) % 60;
    // Hours are not wrapped at 24. 3725 seconds split into 5 seconds, 2 minutes and 1 hour:
    // "Dauer: 01:02:05".
    const qint64 hours = (elapsed / 60) / 60;
    const auto two_digits = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    if (hours > 0)
        return QStringLiteral("Dauer: %1:%2:%3")
            .arg(two_digits(hours), two_digits(minutes), two_digits(seconds));
    return QStringLiteral("Dauer: %1:%2").arg(two_digits(minutes), two_digits(seconds));
}

} // namespace lichtsieb
