#pragma once

#include "analysis/group.h"
#include "catalogue/image_record.h"

namespace lichtsieb {

// Groups records with the same sha256. Members keep their input order; groups are sorted by
// sort_groups, groups that tie keep the order in which their hash first appeared. One pass over
// the records plus one sort of the groups.
GroupList find_exact_duplicates(const ImageRecordList& records);

} // namespace lichtsieb
