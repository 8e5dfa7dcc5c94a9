#pragma once

#include "analysis/group.h"
#include "catalogue/dismissed_pairs.h"
#include "catalogue/image_record.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace lichtsieb {

// The pairs "Kein Duplikat" marks for one member of a similar group: for the group's kept file
// every pair of the group's contents (the whole group), for another member its content against
// each other member's. Copies of the member's own content are no pair.
QList<ContentPair> dismissal_pairs(const Group& group, qsizetype member, bool member_is_kept);

// Every path of the records under each content, in record order, each path once.
QHash<QString, QStringList> paths_by_content(const ImageRecordList& records);

// "Als verschieden markiert: N Paare" ("1 Paar" for one).
QString dismissed_count_text(qsizetype count);

// The tool tip of the "Kein Duplikat" buttons.
QString dismiss_button_tool_tip();

// The log line of a marking: the whole group from its kept file, or one member against the others.
QString dismissal_log_text(int group_number, const QString& path, bool whole_group, qsizetype pairs);

} // namespace lichtsieb
