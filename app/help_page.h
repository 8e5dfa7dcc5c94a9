#pragma once

#include <QString>

namespace lichtsieb {

// The help tab's page as rich text; two of its sentences name the current search focus and target
// mode ("trash" or "quarantine").
QString help_page_html(bool focus_similar, const QString& delete_action_mode);

} // namespace lichtsieb
