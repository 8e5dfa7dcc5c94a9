#pragma once

#include "catalogue/image_record.h"
#include "disposal/file_operation_result.h"
#include "review/processing_plan.h"
#include "review/processing_texts.h"

#include <QStringList>

namespace lichtsieb {

// The scan lists a link to an image file as a file of its own, read through to its target, so a
// link to a kept file stands in that file's exact group. After a keep move, the members of the
// moved files' groups that are now links leading nowhere are the links the move left dangling.
// Only those members are looked at, whatever the size of the collection. `records` are the
// records as they were when the run started; the result is in their order, each path once.
QStringList dangling_links_after_keep_move(const ImageRecordList& records, const FileOperationResult& result,
                                           const EntryProbe& probe);

// Adds the dangling links to the report: a log line each, and in the box after an empty line
// "N Verknüpfung(en) zeigen jetzt ins Leere" with the first 8 of them.
void report_dangling_links(OperationReport& report, const QStringList& links);

} // namespace lichtsieb
