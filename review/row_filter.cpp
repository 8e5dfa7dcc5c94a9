/*
 * Tests a group's member paths one by one and stops at the first hit; a hidden group costs a look
 * at each.
 */
#include "review/row_filter.h"

namespace lichtsieb {

bool group_matches_filter(const RowPlan& plan, int group, const QString& text) {
    if (text.isEmpty())
        return true;
    const auto [first, count] = plan.rows_of_group(group);
    for (int row = first; row < first + count; ++row) {
        if (plan.record(row).path.contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace lichtsieb
