#pragma once

#include <QString>

namespace lichtsieb {

// The status line's start while the results table is being built.
inline constexpr QLatin1StringView RENDERING_PROGRESS_PREFIX("Trefferliste wird aufgebaut: ");

// The phase while the results table is being built.
inline constexpr QLatin1StringView RENDERING_PHASE("Trefferliste aufbauen");

// "Trefferliste wird aufgebaut: {} von {} Zeilen".
QString rendering_progress_text(int shown, int total);

// The phase at the end of a rendering that began in `phase_before`: a list built after a cancelled
// run says that the run was cancelled, not only that the list is ready.
QString phase_after_rendering(const QString& phase_before);

} // namespace lichtsieb
