#pragma once

#include "analysis/group.h"
#include "catalogue/text_compare.h"

namespace lichtsieb {

// Stable sort of a group list: member count descending, then the lower-cased path of the first
// member ascending; groups that tie in both keep their order.
void sort_groups(GroupList& groups);

// Stable sort of the members of one group by lower-cased path.
void sort_members_by_path(Group& group);

} // namespace lichtsieb
