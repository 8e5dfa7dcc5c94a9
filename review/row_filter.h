#pragma once

#include "review/row_plan.h"

#include <QString>

namespace lichtsieb {

// The results table's filter: a group is shown whole when the path of any of its members holds
// `text`, whatever the case; an empty text shows every group. Whole groups, so that a matching copy
// is never seen without the file kept in its place.
bool group_matches_filter(const RowPlan& plan, int group, const QString& text);

} // namespace lichtsieb
