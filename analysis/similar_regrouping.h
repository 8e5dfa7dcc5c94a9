#pragma once

#include "analysis/group.h"
#include "analysis/similar_groups.h"

namespace lichtsieb {

// The similar groups once the marks in `options.dismissed` count, without a new analysis of every
// record: a mark only takes links away, so the members of a group never join another group, and
// only a group with a marked pair among its contents is grouped anew, from its own members. The
// result equals find_similar_groups over all records with the same threshold and options (groups
// that tie in size and lower-cased first path may change places).
GroupList regroup_with_dismissed(const GroupList& groups, int threshold, const SimilarSearchOptions& options);

} // namespace lichtsieb
