#pragma once

#include "analysis/group.h"
#include "catalogue/image_record.h"
#include "disposal/file_operation_result.h"
#include "review/processing_plan.h"
#include "review/processing_texts.h"

#include <QString>
#include <QStringList>

namespace lichtsieb {

// What the window takes over when a scan or a file operation has finished, worked out on the
// thread that delivers the result, so that a million records are grouped before the GUI thread
// sees them. Each is a pure function of its inputs; a failure is caught and handed on as text.

struct GroupedScan {
    ImageRecordList records;
    GroupList exact_groups; // of `records`
    QString failure;        // full description of a failure; then nothing else is meaningful
};

GroupedScan group_scan(const ImageRecordList& records);

struct SettledOperation {
    // The worker's result with the window's protocol path and mode where it gave none.
    FileOperationResult result;
    // Files went away or took new paths: `records` and `exact_groups` replace the window's.
    bool records_changed = false;
    ImageRecordList records;
    GroupList exact_groups;
    // Of the kept files computed before the run, those at which something still exists, in order.
    QStringList surviving_kept;
    // Links the scan listed that a keep move left leading nowhere, in the records' order.
    QStringList dangling_links;
    // Texts of the outcome, with a log line per surviving kept file and per dangling link.
    OperationReport report;
    QString failure;
};

// `records` are the window's records as they were when the run started, `exact_group_count` the
// number of their exact groups (nothing changes either while it runs); `kept` the kept files of
// the groups it touches; `files` what the plan knew of the handed paths.
SettledOperation settle_operation(const FileOperationResult& result, const ImageRecordList& records,
                                  qsizetype exact_group_count, const QStringList& kept,
                                  const QString& fallback_protocol_path, OperationMode fallback_mode,
                                  const EntryProbe& probe, const RunFiles& files = RunFiles());

} // namespace lichtsieb
