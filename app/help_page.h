#pragma once

#include "review/modes.h"

#include <QString>

namespace lichtsieb {

// The help tab's page as rich text; two of its sentences name the current search focus and target
// mode.
QString help_page_html(bool focus_similar, TargetMode delete_action_mode);

} // namespace lichtsieb
