/*
 * Sets ticks in bulk: each helper passes a rule for the wanted tick down to set_ticks, which
 * applies it row by row and reports whether anything changed. With a filter, set_shown_ticks goes
 * group by group instead of running over all prepared rows at once. Rows not prepared yet are left
 * alone and later start from their preset.
 */
#include "review/row_selection.h"

#include "review/row_filter.h"

#include <algorithm>

namespace lichtsieb {

namespace {

bool can_tick(const RowPlan& plan, int row) {
    // Stricter than set_checked, which would let the kept row be ticked.
    return !plan.is_keep(row) && !plan.is_same_file_as_keep(row) && !plan.is_protected(row);
}

// The prepared rows of a group: [first, end).
std::pair<int, int> prepared_span(const RowPlan& plan, int group) {
    const auto [first, count] = plan.rows_of_group(group);
    // The last prepared group may be cut off partway.
    return {first, std::min(first + count, plan.prepared_rows())};
}

// Sets the tick of each row in [first, end) to what `wanted` says; a row whose tick cannot be set
// keeps it.
template <typename Wanted>
bool set_ticks(RowPlan& plan, int first, int end, Wanted wanted) {
    bool changed = false;
    for (int row = first; row < end; ++row) {
        // A row that cannot be ticked counts as wanted unticked, which clears a tick made by hand
        // on the kept file.
        const bool tick = wanted(row) && can_tick(plan, row);
        if (tick != plan.is_checked(row) && plan.set_checked(row, tick))
            changed = true;
    }
    return changed;
}

// The same on every prepared group the filter shows.
template <typename Wanted>
bool set_shown_ticks(RowPlan& plan, const QString& filter, Wanted wanted) {
    if (plan.prepared_rows() == 0)
        return false;
    if (filter.isEmpty())
        return set_ticks(plan, 0, plan.prepared_rows(), wanted);
    bool changed = false;
    const int last_group = plan.group_of_row(plan.prepared_rows() - 1);
    for (int group = 0; group <= last_group; ++group) {
        if (!group_matches_filter(plan, group, filter))
            continue;
        const auto [first, end] = prepared_span(plan, group);
        // set_ticks stands first, or the || would skip it once something had changed.
        changed = set_ticks(plan, first, end, wanted) || changed;
    }
    return changed;
}

} // namespace

bool tick_all_rows(RowPlan& plan, const QString& filter) {
    return set_shown_ticks(plan, filter, [](int) { return true; });
}

bool untick_all_rows(RowPlan& plan, const QString& filter) {
    return set_shown_ticks(plan, filter, [](int) { return false; });
}

bool invert_ticks(RowPlan& plan, const QString& filter) {
    return set_shown_ticks(plan, filter, [&plan](int row) { return !plan.is_checked(row); });
}

bool toggle_group_ticks(RowPlan& plan, int group) {
    // The zero check comes before group_of_row, which needs an existing row.
    if (group < 0 || plan.prepared_rows() == 0 || group > plan.group_of_row(plan.prepared_rows() - 1))
        return false;
    const auto [first, end] = prepared_span(plan, group);
    // Stays true when no row can be ticked; the pass below then only unticks.
    bool all_ticked = true;
    for (int row = first; row < end; ++row) {
        if (can_tick(plan, row) && !plan.is_checked(row))
            all_ticked = false;
    }
    return set_ticks(plan, first, end, [all_ticked](int) { return !all_ticked; });
}

} // namespace lichtsieb
