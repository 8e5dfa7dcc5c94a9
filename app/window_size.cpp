/*
 * Fits a window and its frame into the screen's free area and centres them there.
 */
#include "app/window_size.h"

#include <algorithm>

namespace lichtsieb {

QSize first_start_size(QSize available, QSize minimum, QSize preferred) {
    const QSize room = (available - WINDOW_FRAME_ALLOWANCE).expandedTo(QSize(0, 0));
    // The minimum comes last and wins: 1280 free leaves 1264, which a minimum of 1300 raises to
    // 1300.
    return preferred.boundedTo(room).expandedTo(minimum);
}

QRect first_start_geometry(const QRect& available, QSize minimum, QSize preferred) {
    const QSize size = first_start_size(available.size(), minimum, preferred);
    QRect geometry(QPoint(0, 0), size);
    // The frame's top lies above the window's own top.
    geometry.moveCenter(available.center() + QPoint(0, WINDOW_FRAME_ALLOWANCE.height() / 2));
    // A window too large for the area runs over at the bottom and right, not the top.
    geometry.moveTop(std::max(geometry.top(), available.top() + WINDOW_FRAME_ALLOWANCE.height()));
    geometry.moveLeft(std::max(geometry.left(), available.left()));
    return geometry;
}

} // namespace lichtsieb
