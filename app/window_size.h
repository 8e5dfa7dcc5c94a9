#pragma once

#include <QRect>
#include <QSize>

namespace lichtsieb {

// The window's size when nothing is stored, where the screen has room for it.
inline constexpr QSize PREFERRED_WINDOW_SIZE(1600, 920);
// What a desktop's title bar and borders take around the window, beyond its own size.
inline constexpr QSize WINDOW_FRAME_ALLOWANCE(16, 48);

// The first start's size on a screen whose free area is `available`: the preferred size where it
// fits with its frame, otherwise as much as fits, and never below the window's minimum.
QSize first_start_size(QSize available, QSize minimum, QSize preferred = PREFERRED_WINDOW_SIZE);

// That size centred in the free area, so the title bar and both ends are on the screen.
QRect first_start_geometry(const QRect& available, QSize minimum, QSize preferred = PREFERRED_WINDOW_SIZE);

} // namespace lichtsieb
