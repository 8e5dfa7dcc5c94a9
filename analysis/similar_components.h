#pragma once

#include "analysis/group.h"
#include "analysis/union_find.h"
#include "catalogue/image_record.h"

#include <QString>

#include <vector>

namespace lichtsieb {

// Turns the linked comparable records into the similar groups: components in order of their
// smallest position; components of one member or of one content only dropped; members sorted
// by lower-cased path; groups sorted by sort_groups. The groups are built on up to thread_count
// threads; the result does not depend on it.
GroupList assemble_similar_groups(const std::vector<const ImageRecord*>& comparable, UnionFind& links,
                                  unsigned thread_count = 1);

QString similar_analysis_started_text(qsizetype comparable_count, qsizetype bucket_count);
QString similar_analysis_finished_text(qsizetype group_count);

} // namespace lichtsieb
