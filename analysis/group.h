#pragma once

#include "catalogue/image_record.h"

#include <QList>
#include <QMetaType>

namespace lichtsieb {

// An ordered list of at least two records, held by value. Records are cheap to copy (their texts
// are implicitly shared), and a group holding its own copies stays valid on its own: the window
// can keep exact, similar and current groups side by side, hand them across threads and render
// them in batches without keeping a parallel record list in step. Groups are never edited in
// place; whenever the records change, the window computes its groups anew.
using Group = QList<ImageRecord>;

// Lists of groups are ordered by member count, descending, then by the lower-cased path of the
// first member (see sort_groups).
using GroupList = QList<Group>;

} // namespace lichtsieb

Q_DECLARE_METATYPE(lichtsieb::GroupList)
