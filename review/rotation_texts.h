#pragma once

#include <QString>

namespace lichtsieb {

// The texts of the setting for turned and mirrored copies, for the settings tab, its summary and
// the help page.
QString rotations_check_box_text();
QString rotations_tool_tip();
// The value of the summary's row "Gedrehte und gespiegelte Bilder".
QString rotations_summary_label();
QString rotations_summary_value(bool include_rotations);
// The help page's term and its explanation.
QString rotations_help_term();
QString rotations_help_text();

} // namespace lichtsieb
