#pragma once

#include "analysis/group.h"

#include <QByteArray>

#include <optional>

namespace lichtsieb {

// The groups of one scan as the window would show them: the exact view, and the similar view
// when a threshold is given (its groups, in the window's order).
struct CliResult {
    GroupList exact_groups;
    std::optional<GroupList> similar_groups;
    int similar_threshold = 0;
};

// One object: "exact_groups" (and "similar_groups" with "similar_threshold"), each group with
// its number, recommended path and reason and its members in table order.
QByteArray cli_result_json(const CliResult& result);

// One row per member, with a header row, in the program's CSV dialect (that of the protocols).
QByteArray cli_result_csv(const CliResult& result);

} // namespace lichtsieb
