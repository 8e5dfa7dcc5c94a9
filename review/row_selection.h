#pragma once

#include "review/row_plan.h"

#include <QString>

namespace lichtsieb {

// The select helpers of the results table, on the prepared rows of a plan. They tick only what a
// hand could tick (never the same file as the kept one, never a protected file) and never the kept
// file itself, so every group keeps at least one file whatever the helper did. Each returns
// whether any tick changed. With a `filter` they leave the groups it hides as they are.

// Every member but the kept one.
bool tick_all_rows(RowPlan& plan, const QString& filter = {});
bool untick_all_rows(RowPlan& plan, const QString& filter = {});
// Each member but the kept one swaps its tick; a kept file that was ticked by hand is unticked.
bool invert_ticks(RowPlan& plan, const QString& filter = {});
// Ticks every member of the group but the kept one; when they all are ticked already, unticks the
// group instead.
bool toggle_group_ticks(RowPlan& plan, int group);

} // namespace lichtsieb
