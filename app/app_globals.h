#pragma once

#include "catalogue/app_constants.h"

#include <QString>

namespace lichtsieb {

// Pixels: the thumbnail size that sets the results table's row height, and the box the detail
// preview fits into.
inline constexpr int THUMBNAIL_SIZE = 72;
inline constexpr int DETAIL_PREVIEW_SIZE = 420;

// Whether the desktop's trash can be used. Decided once in main() before the window is built and
// never changed by the program afterwards; tests set it before they build a window.
inline bool TRASH_AVAILABLE = false;

// The start-up log line shown when TRASH_AVAILABLE is false.
inline QString trash_unavailable_hint() {
    return QStringLiteral("Hinweis: Es ist kein nutzbarer Papierkorb des Desktops installiert. "
                          "Papierkorb-Funktion ist deaktiviert.");
}

} // namespace lichtsieb
